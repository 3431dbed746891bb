// kovarn_standin: a transfer program that stands in for BIMODEM.COM in tests and the demo.
//
// The door runs it as it runs the transfer program: the last argument is the command text
// ("/T" time " /" byte 16 and the full name of BILOG.BIN). The stand-in finds the log's name
// there, reads BIMODEM.CFG from the same directory, and plays the scenario file named by the
// environment variable KOVARN_STANDIN_SCENARIO, one command a line ('#' starts a comment):
//
//   receive NAME BYTES        store a file of BYTES bytes as NAME in ReceiveDir, as
//                             BIMODEM.CFG holds it while the program runs
//   receive-alt NAME BYTES    the same in AltReceiveDir
//   log DIR PATH [A|-] [DAY MONTH YEAR] [DESCRIPTION...]
//                             append a BILOG.BIN record: direction DIR (one character), PATH,
//                             'A' for an aborted transfer ('-' or nothing: completed), the
//                             date (today when not given) and the description
//   log-bytes FILE            append the bytes of the host file FILE to BILOG.BIN as they are
//                             (whole records, odd ones, a part of one), saying nothing
//   keep-log                  keep the records the log already holds (by default the log is
//                             emptied first, as it holds only the transfers of one run)
//   rewrite-log               write the records the log holds back over it, byte for byte: a
//                             log written in this run that holds what it held before (a
//                             missing log stays missing)
//   cfg-write OFFSET TEXT     write TEXT into BIMODEM.CFG at OFFSET, as the program saving
//                             its own settings would
//   record FILE               write the command text to FILE, every argument (each ending in
//                             a NUL) to FILE.args, BIMODEM.CFG's first 553 bytes to FILE.cfg,
//                             the path files present in its directory to FILE.pth, how it
//                             found its signals to FILE.signals ("HUP default", "PIPE ignored
//                             blocked", one line each) and its process to FILE.pid ("PID PGID"
//                             and "foreground" when its group has the terminal)
//   ignore-term               ignore SIGTERM from here on (on Windows: Ctrl-C and Ctrl-Break)
//   ignore-hup                ignore SIGHUP from here on (a hang-up; nothing on Windows)
//   raw                       set the terminal on standard input raw, as a DOS emulator does
//   wait-for FILE             wait until the host file FILE exists (20 seconds at most)
//   sleep MS                  wait MS milliseconds
//   exit N                    end at once with exit code N
//   spawn SCENARIO            start another stand-in with the same command text playing the
//                             host file SCENARIO, and go on without waiting for it (a program
//                             that leaves a process of its own behind)
//
// DOS names (drive letters through KOVARN_DRIVE_<X>, either separator, any letter case) are
// mapped onto the host as the door maps them; FILE of `record` is a host path. On Windows the
// signals are not recorded and `raw` is refused.

#if defined(_WIN32)
#include "platform/win32/win32_host.h"
#else
#include <signal.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "platform/posix/posix_platform.h"
#endif

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "handoff/bimodem_config.h"
#include "handoff/transfer_program.h"
#include "support/bytes.h"
#include "support/file_names.h"
#include "tools/tool_options.h"
#include "translog/transfer_log_record.h"

namespace {

constexpr std::string_view kUsage =
    "Usage: kovarn_standin COMMANDTEXT\n"
    "       kovarn_standin --help | --version\n"
    "\n"
    "Stands in for BIMODEM.COM: put it in place of BIMODEM.COM (or name it in KOVARN_LAUNCHER)\n"
    "and the door runs it with the command text \"/T<minutes> /^P<BILOG.BIN>\". It reads\n"
    "BIMODEM.CFG beside BILOG.BIN and plays the scenario file named by KOVARN_STANDIN_SCENARIO,\n"
    "one command a line ('#' starts a comment):\n"
    "  receive NAME BYTES          store a file in BIMODEM.CFG's receive directory\n"
    "  receive-alt NAME BYTES      the same in its alternate receive directory\n"
    "  log R|S PATH [A|-] [DAY MONTH YEAR] [DESCRIPTION...]\n"
    "                              append a BILOG.BIN record (A: aborted)\n"
    "  log-bytes FILE              append the bytes of FILE to BILOG.BIN as they are\n"
    "  keep-log                    keep BILOG.BIN's records (else it is emptied first)\n"
    "  rewrite-log                 write BILOG.BIN's records back over it unchanged\n"
    "  cfg-write OFFSET TEXT       write TEXT into BIMODEM.CFG at byte OFFSET\n"
    "  record FILE                 write what it was given and saw to FILE, FILE.args,\n"
    "                              FILE.cfg, FILE.pth, FILE.signals and FILE.pid\n"
    "  ignore-term                 ignore SIGTERM from here on\n"
    "  ignore-hup                  ignore SIGHUP from here on\n"
    "  raw                         set the terminal on standard input raw\n"
    "  wait-for FILE               wait until the host file FILE exists (20 s at most)\n"
    "  sleep MS                    wait MS milliseconds\n"
    "  exit N                      end at once with exit code N\n"
    "  spawn SCENARIO              start another stand-in playing SCENARIO, without waiting\n"
    "Without a scenario it empties BILOG.BIN and ends: a run without transfers.\n";

using namespace kovarn;

struct Run {
  std::string command_text;
  std::vector<std::string> args;
  std::string config_dir;  // DOS or host directory of BILOG.BIN, with its separator
  std::string log_name;    // as the command text gives it
};

void Say(const std::string& text) { std::cout << "standin: " << text << "\n" << std::flush; }

[[noreturn]] void Fail(const std::string& text) {
  std::cerr << "standin: " << text << "\n";
  std::exit(2);
}

namespace fs = std::filesystem;

fs::path HostName(const std::string& dos_name) {
#if defined(_WIN32)
  wchar_t host[kHostPathRoom];
#else
  char host[PATH_MAX];
#endif
  if (!MapDosName(dos_name, host)) Fail("cannot map " + dos_name);
  return fs::path(host);
}

std::string ReadAll(const fs::path& host_name) {
  std::ifstream in(host_name, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void WriteAll(const fs::path& host_name, const std::string& bytes) {
  std::ofstream out(host_name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) Fail("cannot write " + host_name.string());
}

std::string ConfigBytes(const Run& run) {
  return ReadAll(HostName(run.config_dir + std::string(kBimodemConfigName)));
}

// The directory as the door reads it: the length-prefixed field, every blank removed.
std::string ReceiveDir(const Run& run, std::size_t at) {
  std::string config = ConfigBytes(run);
  if (config.size() < kBimodemConfigSize) Fail("BIMODEM.CFG shorter than one record");
  Text255 dir = GetString<255>(reinterpret_cast<const std::uint8_t*>(config.data()) + at,
                               kReceiveDirLength);
  StripBlanks(dir);
  std::string path(dir.view());
  if (!path.empty() && path.back() != '\\' && path.back() != '/') path += '\\';
  return path;
}

void Receive(const Run& run, std::size_t at, const std::string& name, long bytes) {
  std::string dir = ReceiveDir(run, at);
  const fs::path host = HostName(dir + name);
  std::string content(static_cast<std::size_t>(bytes), '\0');
  for (std::size_t i = 0; i < content.size(); ++i) {
    content[i] = name[i % name.size()];
  }
  WriteAll(host, content);
  Say("received " + name + " (" + std::to_string(bytes) + " bytes) into " + dir);
}

bool IsNumber(const std::string& word) {
  if (word.empty()) return false;
  for (char c : word) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

void Log(const Run& run, std::istringstream& words) {
  std::string direction, path;
  words >> direction >> path;
  if (direction.size() != 1 || path.empty()) Fail("log needs a direction and a path");
  std::vector<std::string> rest;
  for (std::string word; words >> word;) rest.push_back(word);

  std::size_t next = 0;
  bool aborted = false;
  if (next < rest.size() && (rest[next] == "A" || rest[next] == "-")) {
    aborted = rest[next] == "A";
    ++next;
  }
  std::time_t now = std::time(nullptr);
  std::tm today = *std::localtime(&now);
  int day = today.tm_mday, month = today.tm_mon + 1, year = today.tm_year + 1900;
  if (next + 3 <= rest.size() && IsNumber(rest[next]) && IsNumber(rest[next + 1]) &&
      IsNumber(rest[next + 2])) {
    day = std::atoi(rest[next].c_str());
    month = std::atoi(rest[next + 1].c_str());
    year = std::atoi(rest[next + 2].c_str());
    next += 3;
  }
  std::string description;
  for (; next < rest.size(); ++next) description += (description.empty() ? "" : " ") + rest[next];

  std::uint8_t record[kTransferLogRecordSize] = {};
  record[kTransferDayAt] = static_cast<std::uint8_t>(day);
  record[kTransferMonthAt] = static_cast<std::uint8_t>(month);
  PutI16(record + kTransferYearAt, static_cast<std::int16_t>(year));
  record[kDirectionAt] = static_cast<std::uint8_t>(direction[0]);
  std::memcpy(record + kPathTextAt, path.data(), std::min(path.size(), kPathTextLength));
  if (aborted) record[kAbortMarkAt] = kAbortMarkAborted;
  std::memcpy(record + kDescTextAt, description.data(),
              std::min(description.size(), kDescTextLength));

  std::ofstream out(HostName(run.log_name), std::ios::binary | std::ios::app);
  out.write(reinterpret_cast<const char*>(record), sizeof record);
  if (!out) Fail("cannot append to " + run.log_name);
  Say("logged " + direction + " " + path + (aborted ? " (aborted)" : ""));
}

// Silent, so that a console without a reader cannot end the program before the log is written.
void LogBytes(const Run& run, const std::string& file) {
  const std::string bytes = ReadAll(file);
  std::ofstream out(HostName(run.log_name), std::ios::binary | std::ios::app);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) Fail("cannot append to " + run.log_name);
}

void CfgWrite(const Run& run, long offset, const std::string& text) {
  const fs::path host = HostName(run.config_dir + std::string(kBimodemConfigName));
  std::string config = ReadAll(host);
  if (config.size() < static_cast<std::size_t>(offset) + text.size()) {
    config.resize(static_cast<std::size_t>(offset) + text.size(), '\0');
  }
  config.replace(static_cast<std::size_t>(offset), text.size(), text);
  WriteAll(host, config);
}

#if defined(_WIN32)
std::string SignalText() { return ""; }
std::string ProcessText() { return std::to_string(GetCurrentProcessId()) + "\n"; }
BOOL WINAPI IgnoreStop(DWORD) { return TRUE; }
#else
// Each signal the door deals with, as it stands when the program records it.
std::string SignalText() {
  const struct {
    int sig;
    const char* name;
  } kSignals[] = {{SIGHUP, "HUP"},   {SIGINT, "INT"},   {SIGQUIT, "QUIT"}, {SIGPIPE, "PIPE"},
                  {SIGTERM, "TERM"}, {SIGXFSZ, "XFSZ"}, {SIGCHLD, "CHLD"}, {SIGUSR1, "USR1"}};
  sigset_t mask;
  sigprocmask(SIG_BLOCK, nullptr, &mask);
  std::string text;
  for (const auto& s : kSignals) {
    struct sigaction action = {};
    sigaction(s.sig, nullptr, &action);
    text += s.name;
    text += action.sa_handler == SIG_IGN ? " ignored" : action.sa_handler == SIG_DFL ? " default" : " caught";
    if (sigismember(&mask, s.sig) == 1) text += " blocked";
    text += "\n";
  }
  return text;
}

std::string ProcessText() {
  std::string process = std::to_string(getpid()) + " " + std::to_string(getpgrp());
  if (tcgetpgrp(STDIN_FILENO) == getpgrp()) process += " foreground";
  return process + "\n";
}
#endif

void Record(const Run& run, const std::string& file) {
  std::string args;
  for (const std::string& arg : run.args) args += arg + '\0';
  WriteAll(file + ".args", args);
  WriteAll(file + ".cfg", ConfigBytes(run).substr(0, kBimodemConfigSize));
  std::string present;
  for (std::string_view name : {kBimodemPathName, kDoorPathName, kOldPathName}) {
    std::error_code error;
    if (fs::exists(HostName(run.config_dir + std::string(name)), error)) {
      present += std::string(name) + "\n";
    }
  }
  WriteAll(file + ".pth", present);
  WriteAll(file + ".signals", SignalText());
  WriteAll(file + ".pid", ProcessText());
  // The command text last: a test that waits for this file finds the others complete.
  WriteAll(file + ".tmp", run.command_text);
  std::error_code error;
  fs::rename(file + ".tmp", file, error);
}

// Another stand-in, given what this one was given, with KOVARN_STANDIN_SCENARIO set to the
// scenario for it alone.
void Spawn(const Run& run, const std::string& scenario) {
#if defined(_WIN32)
  wchar_t self[kHostPathRoom];
  const DWORD n = GetModuleFileNameW(nullptr, self, kHostPathRoom);
  if (n == 0 || n >= kHostPathRoom) Fail("cannot name this program");
  wchar_t tail[kHostPathRoom];
  if (!WideFromDos(run.command_text, tail, kHostPathRoom)) Fail("command text too long");
  std::wstring line = L"\"" + std::wstring(self, n) + L"\" " + tail;
  SetEnvironmentVariableW(L"KOVARN_STANDIN_SCENARIO", fs::path(scenario).c_str());
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child = {};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &startup, &child)) {
    Fail("cannot start another stand-in");
  }
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);
#else
  setenv("KOVARN_STANDIN_SCENARIO", scenario.c_str(), 1);
  const pid_t child = fork();
  if (child == 0) {
    execl("/proc/self/exe", "kovarn_standin", run.command_text.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  if (child < 0) Fail("cannot start another stand-in");
#endif
  Say("started another stand-in playing " + scenario);
}

void Pause(long ms) {
#if defined(_WIN32)
  ::Sleep(static_cast<DWORD>(ms));
#else
  timespec wait = {ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
#endif
}

// The command text as a DOS program gets it. A POSIX host passes it as the last argument; on
// Windows it is the raw tail of the command line, behind the program's name and, when a
// launcher started the stand-in, behind the quoted program path the door put first.
std::string CommandText(const std::vector<std::string>& args) {
#if defined(_WIN32)
  (void)args;
  std::wstring_view line = GetCommandLineW();
  std::size_t i = 0;
  auto skip_word = [&] {
    if (i < line.size() && line[i] == L'"') {
      const std::size_t close = line.find(L'"', i + 1);
      i = close == std::wstring_view::npos ? line.size() : close + 1;
    } else {
      while (i < line.size() && line[i] != L' ' && line[i] != L'\t') ++i;
    }
    while (i < line.size() && (line[i] == L' ' || line[i] == L'\t')) ++i;
  };
  skip_word();
  if (i < line.size() && line[i] == L'"') skip_word();
  std::string text;
  DosFromWide(line.substr(i), &text);
  return text;
#else
  return args.back();
#endif
}

}  // namespace

int main(int argc, char** argv) {
  if (const int code = StandardOptionExit(argc, argv, "kovarn_standin", kUsage); code >= 0) {
    return code;
  }
  Run run;
  for (int i = 1; i < argc; ++i) run.args.push_back(argv[i]);
  if (run.args.empty()) Fail("no command text");
  run.command_text = CommandText(run.args);

  const std::string log_switch(kLogSwitch);
  std::size_t at = run.command_text.find(log_switch);
  if (at == std::string::npos) Fail("no log name in the command text");
  run.log_name = run.command_text.substr(at + log_switch.size());
  std::size_t cut = run.log_name.find_last_of("\\/");
  run.config_dir = cut == std::string::npos ? "" : run.log_name.substr(0, cut + 1);

  const char* scenario_name = std::getenv("KOVARN_STANDIN_SCENARIO");
  std::vector<std::string> lines;
  if (scenario_name != nullptr && scenario_name[0] != '\0') {
    std::ifstream scenario(scenario_name);
    if (!scenario) Fail(std::string("cannot read ") + scenario_name);
    for (std::string line; std::getline(scenario, line);) {
      std::size_t comment = line.find('#');
      if (comment != std::string::npos) line.erase(comment);
      lines.push_back(line);
    }
  }

  bool keep_log = false;
  for (const std::string& line : lines) {
    std::istringstream words(line);
    std::string command;
    words >> command;
    keep_log = keep_log || command == "keep-log" || command == "rewrite-log";
  }
  if (!keep_log) WriteAll(HostName(run.log_name), "");

  for (const std::string& line : lines) {
    std::istringstream words(line);
    std::string command;
    if (!(words >> command)) continue;
    if (command == "receive" || command == "receive-alt") {
      std::string name;
      long bytes = -1;
      words >> name >> bytes;
      if (name.empty() || bytes < 0) Fail("receive needs a name and a size");
      Receive(run, command == "receive" ? kReceiveDirAt : kAltReceiveDirAt, name, bytes);
    } else if (command == "log") {
      Log(run, words);
    } else if (command == "log-bytes") {
      std::string file;
      words >> file;
      if (file.empty()) Fail("log-bytes needs a file");
      LogBytes(run, file);
    } else if (command == "keep-log") {
    } else if (command == "rewrite-log") {
      std::error_code error;
      if (fs::exists(HostName(run.log_name), error)) {
        WriteAll(HostName(run.log_name), ReadAll(HostName(run.log_name)));
      }
    } else if (command == "cfg-write") {
      long offset = -1;
      std::string text;
      words >> offset >> text;
      if (offset < 0) Fail("cfg-write needs an offset and a text");
      CfgWrite(run, offset, text);
    } else if (command == "record") {
      std::string file;
      words >> file;
      if (file.empty()) Fail("record needs a file");
      Record(run, file);
    } else if (command == "wait-for") {
      std::string file;
      words >> file;
      if (file.empty()) Fail("wait-for needs a file");
      std::error_code error;
      for (int i = 0; i < 2000 && !fs::exists(file, error); ++i) Pause(10);
    } else if (command == "raw") {
#if defined(_WIN32)
      Fail("raw needs a POSIX terminal on standard input");
#else
      termios terminal = {};
      if (tcgetattr(STDIN_FILENO, &terminal) != 0) Fail("raw needs a terminal on standard input");
      cfmakeraw(&terminal);
      tcsetattr(STDIN_FILENO, TCSANOW, &terminal);
#endif
    } else if (command == "ignore-term") {
#if defined(_WIN32)
      SetConsoleCtrlHandler(IgnoreStop, TRUE);
#else
      signal(SIGTERM, SIG_IGN);
#endif
    } else if (command == "ignore-hup") {
#if !defined(_WIN32)
      signal(SIGHUP, SIG_IGN);
#endif
    } else if (command == "spawn") {
      std::string scenario;
      words >> scenario;
      if (scenario.empty()) Fail("spawn needs a scenario file");
      Spawn(run, scenario);
    } else if (command == "sleep") {
      long ms = 0;
      words >> ms;
      Pause(ms);
    } else if (command == "exit") {
      int code = 0;
      words >> code;
      return code;
    } else {
      Fail("unknown scenario command " + command);
    }
  }
  return 0;
}
