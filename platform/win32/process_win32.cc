// The door's process: command line, environment, stop requests and the transfer program's launch.

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "platform/launcher.h"
#include "platform/win32/win32_host.h"

namespace kovarn {

namespace {

// Set by the console's stop events; the door looks at it between steps. The handler runs on a
// thread of its own, and for close, logoff and shutdown Windows ends the process when it
// returns: it waits until the door has finished its bookings (g_door_done), a few seconds at most.
volatile LONG g_stop_requested = 0;
HANDLE g_door_done = nullptr;
constexpr DWORD kEndingWaitMs = 4500;

// The transfer program's process group (its process id) while it runs, else 0.
volatile LONG g_program_group = 0;

// How often the wait for the transfer program looks at the stop requests; once it has ended,
// how often it looks whether what it started has ended too.
constexpr DWORD kChildCheckMs = 100;
constexpr DWORD kGroupCheckMs = 20;
// How long a program whose job was ended is given to be gone before the door goes on: one in a
// DOS machine (NTVDM) that it shares with another program may be outside the job and live on.
constexpr DWORD kKilledGoneMs = 2000;

BOOL WINAPI NoteStop(DWORD event) {
  const DWORD group = static_cast<DWORD>(g_program_group);
  if (!ConsoleEventIsStop(event, group != 0)) {
    // Windows keeps Ctrl-C from a process group of its own: the program gets it as the
    // Ctrl-Break that can be aimed at its group. Ctrl-Break reaches it from the console itself.
    if (event == CTRL_C_EVENT) GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, group);
    return TRUE;
  }
  InterlockedExchange(&g_stop_requested, 1);
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
    if (g_door_done != nullptr) WaitForSingleObject(g_door_done, kEndingWaitMs);
  }
  return TRUE;
}

// A program path quoted for CreateProcessW's command line.
bool AddQuoted(std::wstring& line, const wchar_t* path) {
  if (std::wcschr(path, L'"') != nullptr) return false;
  line += L'"';
  line += path;
  line += L'"';
  return true;
}

// KOVARN_LAUNCHER as the host holds it, in its own characters; empty when not set.
std::wstring LauncherText() {
  wchar_t name[sizeof kLauncherVariable];
  WideFromDos(kLauncherVariable, name, sizeof kLauncherVariable);
  const DWORD room = GetEnvironmentVariableW(name, nullptr, 0);
  if (room == 0) return std::wstring();
  std::wstring setting(room, L'\0');
  const DWORD n = GetEnvironmentVariableW(name, setting.data(), room);
  setting.resize(n < room ? n : 0);
  return setting;
}

// Whether a process of the job is still running.
bool JobActive(HANDLE job) {
  JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting = {};
  return QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &accounting,
                                   sizeof accounting, nullptr) &&
         accounting.ActiveProcesses > 0;
}

// Whether this Windows is 64-bit: a 32-bit door may run on either.
bool OnWindows64() {
#if defined(_WIN64)
  return true;
#else
  BOOL wow64 = FALSE;
  return IsWow64Process(GetCurrentProcess(), &wow64) && wow64;
#endif
}

// Whether Windows itself can start the program, by its binary type: a DOS (or 16-bit Windows)
// program only on 32-bit Windows, which runs it in its DOS machine, NTVDM; a 64-bit program only
// on 64-bit Windows. Otherwise *why says so and what to do; *kind names a DOS program's kind.
bool WindowsStarts(const wchar_t* path, std::string_view* why, std::string_view* kind) {
  *why = "";
  *kind = "";
  DWORD type = 0;
  if (!GetBinaryTypeW(path, &type)) {
    *why = "not a program that Windows can start";
    return false;
  }
  switch (type) {
    case SCS_DOS_BINARY:
    case SCS_PIF_BINARY:
    case SCS_WOW_BINARY:
    case SCS_OS216_BINARY:
      if (OnWindows64()) {
        *why = "a 16-bit DOS program, which 64-bit Windows cannot start: set KOVARN_LAUNCHER to a "
               "launcher that runs it, or run the board on 32-bit Windows";
        return false;
      }
      *kind = ", a DOS program, in Windows' DOS machine (NTVDM)";
      return true;
    case SCS_64BIT_BINARY:
      if (!OnWindows64()) {
        *why = "a 64-bit program, which 32-bit Windows cannot start";
        return false;
      }
      return true;
    default:
      return true;
  }
}

}  // namespace

bool ConsoleEventIsStop(unsigned long event, bool program_running) {
  return !program_running || (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT);
}

long long MonotonicMs() { return static_cast<long long>(GetTickCount64()); }

Win32Platform::Win32Platform(const HostOptions& options) : Platform(options) {
  command_line_ = CommandLineFrom(GetCommandLineW());

  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (out != nullptr && out != INVALID_HANDLE_VALUE && GetConsoleMode(out, &mode) &&
      GetConsoleScreenBufferInfo(out, &info)) {
    console_ = out;
    saved_attributes_ = attributes_ = info.wAttributes;
    // NO_COLOR set to the empty text counts as not set: only a value turns the colours off.
    wchar_t no_color[2];
    const DWORD n = GetEnvironmentVariableW(L"NO_COLOR", no_color, 2);
    colors_ = n == 0;
  } else {
    // Text mode would turn the door's CR LF into CR CR LF.
    _setmode(_fileno(stdout), _O_BINARY);
  }

  InterlockedExchange(&g_stop_requested, 0);
  g_door_done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(NoteStop, TRUE);
  // Wine cannot deliver console stop events to a process: a named event is a second way to ask.
  wchar_t event_name[MAX_PATH];
  const DWORD n = GetEnvironmentVariableW(L"KOVARN_STOP_EVENT", event_name, MAX_PATH);
  if (n > 0 && n < MAX_PATH) {
    stop_event_ = CreateEventW(nullptr, TRUE, FALSE, event_name);
  }
}

Win32Platform::~Win32Platform() {
  std::fflush(stdout);
  if (colors_) RestoreColors();
  for (SearchSlot& slot : searches_) ReleaseSlot(slot);
  for (int file = 0; file < kFileSlots; ++file) {
    if (files_[file].in_use) Close(file);
  }
  if (stop_event_ != nullptr) CloseHandle(stop_event_);
  SetConsoleCtrlHandler(NoteStop, FALSE);
  if (g_door_done != nullptr) SetEvent(g_door_done);
}

std::string_view Win32Platform::CommandLine() { return command_line_; }

bool Win32Platform::GetEnvironment(std::string_view name, Text255* value) {
  value->Clear();
  wchar_t variable[256];
  if (name.size() >= 256 || name.find('\0') != std::string_view::npos ||
      !WideFromDos(name, variable, 256)) {
    return false;
  }
  wchar_t found[32768];
  SetLastError(ERROR_SUCCESS);
  const DWORD n = GetEnvironmentVariableW(variable, found, 32768);
  if (n == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return false;
  if (n >= 32768) return false;
  std::string bytes;
  DosFromWide(std::wstring_view(found, n), &bytes);
  value->Assign(bytes);
  return true;
}

bool Win32Platform::StopRequested() {
  if (g_stop_requested == 0) {
    if (stop_event_ == nullptr || WaitForSingleObject(stop_event_, 0) != WAIT_OBJECT_0) {
      return false;
    }
    InterlockedExchange(&g_stop_requested, 1);
  }
  // The lines so far are out before the door ends or waits out a stop.
  FlushConsole();
  return true;
}

// Windows keeps no write permission of a directory in its attributes (the read-only one asks
// Explorer for a custom look): one that is there counts as writable.
Status Win32Platform::CheckDirectory(std::string_view name) {
  wchar_t path[kHostPathRoom];
  if (!MapDosName(name, path)) return Unmapped(name);
  const DWORD attributes = GetFileAttributesW(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return Failed(GetLastError());
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return Status(Status::kNotFound, "Not a directory");
  }
  return Status::kOk;
}

Status Win32Platform::CheckLaunch(std::string_view program, HostText* runs) {
  runs->Assign("");
  wchar_t path[kHostPathRoom];
  if (!MapDosName(program, path)) return Unmapped(program);
  std::string shown;
  DosFromWide(path, &shown);
  runs->Assign(shown);
  const DWORD attributes = GetFileAttributesW(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return Failed(GetLastError());
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return Status(Status::kDirectory, "Is a directory");
  }
  // Without a launcher the program is started as it stands, and Windows must be able to start
  // it; with one, the launcher's first word must be a program the host finds, as CreateProcess
  // finds it, and can start.
  const std::wstring setting = LauncherText();
  const Launcher<wchar_t> launcher = ParseLauncher(std::wstring_view(setting));
  if (launcher.use == LauncherUse::kTooLong) {
    return Status(Status::kIoError, kLauncherTooLongWords);
  }
  std::string_view why, kind;
  std::wstring_view words = launcher.words, first_word;
  if (!NextLauncherWord(&words, &first_word)) {
    if (!WindowsStarts(path, &why, &kind)) return Status(Status::kIoError, why);
    runs->Append(kind);
    return Status::kOk;
  }
  const std::wstring first(first_word);
  DosFromWide(first, &shown);
  runs->Assign(shown);
  wchar_t found[kHostPathRoom];
  if (SearchPathW(nullptr, first.c_str(), L".exe", kHostPathRoom, found, nullptr) > 0) {
    DosFromWide(found, &shown);
    runs->Assign(shown);
    if (!WindowsStarts(found, &why, &kind)) {
      HostText reason;
      reason.Assign(shown);
      reason.Append(": ");
      reason.Append(why);
      return Status(Status::kIoError, reason.view());
    }
    runs->Append(kind);
    return Status::kOk;
  }
  const Status failed = Failed(GetLastError());
  HostText named;
  named.Assign(runs->view());
  named.Append(": ");
  named.Append(failed.words());
  return Status(failed.kind(), named.view());
}

Status Win32Platform::Launch(std::string_view program, std::string_view command_text,
                             bool* started) {
  *started = false;
  if (StopRequested()) return Status::kOk;
  wchar_t path[kHostPathRoom];
  if (!MapDosName(program, path)) return Unmapped(program);
  if (!CommandTextFits(command_text)) {
    std::string words;
    DosFromWide(path, &words);
    words += ": ";
    words += kCommandTextTooLongWords;
    return Status(Status::kIoError, words);
  }
  wchar_t tail[kMaxCommandText + 1];
  WideFromDos(command_text, tail, kMaxCommandText + 1);

  // The program's quoted path and the command text behind it, as DOS hands a program its tail;
  // KOVARN_LAUNCHER's words, when set, come first and start the program.
  const std::wstring setting = LauncherText();
  const Launcher<wchar_t> launcher = ParseLauncher(std::wstring_view(setting));
  if (launcher.use == LauncherUse::kTooLong) {
    return Status(Status::kIoError, kLauncherTooLongWords);
  }
  std::wstring line(launcher.words);
  if (!line.empty()) line += L' ';
  if (!AddQuoted(line, path)) return Failed(ERROR_INVALID_NAME, Status::kNotFound);
  line += L' ';
  line += tail;

  std::fflush(stdout);
  std::fflush(stderr);

  // Started suspended and put in a job that ends the whole tree when the door closes it, so
  // nothing the program started outlives the door; then resumed.
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  if (job != nullptr) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
  }
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child = {};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE,
                      CREATE_SUSPENDED | CREATE_NEW_PROCESS_GROUP, nullptr, nullptr, &startup,
                      &child)) {
    const DWORD error = GetLastError();
    if (job != nullptr) CloseHandle(job);
    // The words name the program that could not be run: the launcher's first word, or the
    // program's quoted path.
    const std::size_t word_end = line[0] == L'"' ? line.find(L'"', 1) + 1 : line.find(L' ');
    std::string program_words;
    DosFromWide(std::wstring_view(line).substr(0, word_end), &program_words);
    const Status failed = Failed(error);
    program_words += ": ";
    program_words += failed.words();
    return Status(failed.kind(), program_words);
  }
  *started = true;
  const bool in_job = job != nullptr && AssignProcessToJobObject(job, child.hProcess);
  InterlockedExchange(&g_program_group, static_cast<LONG>(child.dwProcessId));
  ResumeThread(child.hThread);
  CloseHandle(child.hThread);

  // The wait is for the program. A stop is passed on: first the program is asked (Ctrl-Break
  // to its process group), then after the kill wait its whole job is ended. What the program
  // left running in its job would still change the board's files after the restore: it gets
  // the kill wait to end as well, then the job is ended.
  bool asked = false;
  bool waiting_out = false;
  long long end_at = 0;
  for (;;) {
    const bool ended = WaitForSingleObject(child.hProcess, kChildCheckMs) != WAIT_TIMEOUT;
    if (ended && (!in_job || !JobActive(job))) break;
    if (!asked && StopRequested()) {
      asked = true;
      GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, child.dwProcessId);
    }
    if (!waiting_out && (ended || asked)) {
      waiting_out = true;
      end_at = MonotonicMs() + Options().kill_wait_ms;
    }
    if (waiting_out && MonotonicMs() >= end_at) {
      if (in_job) {
        TerminateJobObject(job, 1);
      } else {
        TerminateProcess(child.hProcess, 1);
      }
      WaitForSingleObject(child.hProcess, kKilledGoneMs);
      break;
    }
    if (ended) Sleep(kGroupCheckMs);
  }
  InterlockedExchange(&g_program_group, 0);
  CloseHandle(child.hProcess);
  if (job != nullptr) CloseHandle(job);
  return Status::kOk;
}

void Win32Platform::ReportLine(std::string_view line) {
  // After the console lines before it, where both streams go to one file.
  FlushConsole();
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

}  // namespace kovarn
