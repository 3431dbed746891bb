// The process helpers of the whole-run tests on Windows: child processes with pipes, and
// temporary trees under the user's temporary directory.

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "platform/win32/win32_host.h"
#include "tests/door_process.h"

namespace kovarn::testing {

namespace {

namespace fs = std::filesystem;

// Goes through fs::path, as the file helpers do, so a narrow name converts the same way on a
// command line and on disk.
std::wstring Wide(const std::string& text) { return fs::path(text).wstring(); }

std::wstring NameOf(std::wstring_view entry) {
  // "=C:=C:\..." entries keep their leading "=" as part of the name.
  const std::size_t cut = entry.find(L'=', 1);
  // "=C:=C:\dir" is cut at index 3, giving "=C:"; without a later '=' the whole entry is the name.
  return std::wstring(entry.substr(0, cut));
}

// Windows ignores case in variable names, so an added "PATH" must replace an inherited "Path".
bool SameName(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}

// One word of a CreateProcessW command line: quoted only when it holds a blank, so that the
// door sees its parameters as a DOS program gets them.
void AddWord(std::wstring& line, const std::wstring& word) {
  if (!line.empty()) line += L' ';
  // An empty word is quoted as well, or the child would not see it as a parameter at all.
  if (!word.empty() && word.find_first_of(L" \t\"") == std::wstring::npos) {
    line += word;
    return;
  }
  line += L'"';
  std::size_t backslashes = 0;
  for (wchar_t c : word) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are special only before a quote: there each is doubled and one more escapes the
    // quote, so a\"b is written with three backslashes. Before other characters they stay as they
    // are.
    line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

// Takes over the handle and closes it. The loop ends when ReadFile fails because the last write
// end has closed.
void ReadAll(HANDLE pipe, std::string* sink) {
  char buffer[4096];
  DWORD n = 0;
  while (ReadFile(pipe, buffer, sizeof buffer, &n, nullptr) && n > 0) sink->append(buffer, n);
  CloseHandle(pipe);
}

// Shared by all trees of the process; atomic, so trees made on different threads get different
// numbers.
std::atomic<unsigned long> g_trees_made{0};

}  // namespace

ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::vector<std::string>& env, const std::vector<std::string>& unset,
                         const std::string& cwd) {
  ProcessResult result;

  std::vector<std::wstring> entries;
  if (wchar_t* block = GetEnvironmentStringsW()) {
    // The block is a row of NUL-terminated strings closed by an empty one, so length plus one
    // steps to the next entry.
    for (const wchar_t* e = block; *e != L'\0'; e += std::wcslen(e) + 1) {
      const std::wstring name = NameOf(e);
      bool replaced = false;
      for (const std::string& gone : unset) replaced = replaced || SameName(Wide(gone), name);
      for (const std::string& added : env) replaced = replaced || SameName(NameOf(Wide(added)), name);
      // Copies the text, which must outlive the block freed below.
      if (!replaced) entries.emplace_back(e);
    }
    FreeEnvironmentStringsW(block);
  }
  for (const std::string& added : env) entries.push_back(Wide(added));
  std::wstring block;
  for (const std::wstring& entry : entries) block += entry + L'\0';
  // The extra NUL ends the block: two entries are laid out as A=1, NUL, B=2, NUL, NUL.
  block += L'\0';

  std::wstring line;
  AddWord(line, Wide(program));
  for (const std::string& arg : args) AddWord(line, Wide(arg));

  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE out_read, out_write, err_read, err_write;
  if (!CreatePipe(&out_read, &out_write, &inherit, 0) ||
      !CreatePipe(&err_read, &err_write, &inherit, 0)) {
    ADD_FAILURE() << "CreatePipe: " << GetLastError();
    return result;
  }
  // CreatePipe made both ends inheritable; the read ends are meant for the parent alone.
  SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(err_read, HANDLE_FLAG_INHERIT, 0);
  // Reading NUL gives end of file at once, so a child that reads its input does not wait for a
  // console.
  HANDLE null_in = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                               OPEN_EXISTING, 0, nullptr);

  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = null_in;
  startup.hStdOutput = out_write;
  startup.hStdError = err_write;
  PROCESS_INFORMATION child = {};
  const std::wstring directory = Wide(cwd);
  const BOOL started =
      CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                     block.data(), cwd.empty() ? nullptr : directory.c_str(), &startup, &child);
  // The parent's write ends must go before reading starts, or ReadAll would wait forever after the
  // child has ended.
  CloseHandle(out_write);
  CloseHandle(err_write);
  if (null_in != INVALID_HANDLE_VALUE) CloseHandle(null_in);
  if (!started) {
    ADD_FAILURE() << "CreateProcessW " << program << ": " << GetLastError();
    CloseHandle(out_read);
    CloseHandle(err_read);
    return result;
  }
  CloseHandle(child.hThread);

  // Both pipes are read to their end together, so a child that fills one never stalls.
  std::thread err_reader(ReadAll, err_read, &result.errors);
  ReadAll(out_read, &result.output);
  // The reader thread appends to result.errors, a local, so it must finish before the function
  // returns.
  err_reader.join();
  WaitForSingleObject(child.hProcess, INFINITE);
  DWORD code = 0;
  // Codes above the int range turn negative: 0xC0000005, an access violation, becomes -1073741819.
  if (GetExitCodeProcess(child.hProcess, &code)) result.exit_code = static_cast<int>(code);
  CloseHandle(child.hProcess);
  return result;
}

std::string WindowsPath(std::string path) {
  // Tested before the slashes are turned: "/home/a" becomes "Z:\home\a", while a relative path
  // gets only its backslashes.
  if (!path.empty() && path[0] == '/') path = "Z:" + path;
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

TempTree::TempTree() {
  std::error_code error;
  const fs::path base = fs::temp_directory_path(error);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::ostringstream name;
    name << "kovarn-" << GetCurrentProcessId() << '-' << ++g_trees_made << '-' << GetTickCount64();
    const fs::path candidate = base / name.str();
    // Fails if the name already exists, so success means the directory is new and belongs to this
    // tree. Each attempt takes a fresh number from the counter.
    if (CreateDirectoryW(candidate.c_str(), nullptr)) {
      path = candidate.string();
      return;
    }
  }
  ADD_FAILURE() << "no temporary directory under " << base.string();
}

TempTree::~TempTree() {
  if (path.empty()) return;
  // Files the test made read-only must still be removed.
  std::error_code error;
  for (const auto& entry : fs::recursive_directory_iterator(path, error)) {
    SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
  }
  // Failure lands in error and is ignored, instead of a filesystem_error leaving the destructor.
  fs::remove_all(path, error);
}

std::string TempTree::Path(const std::string& rel) const { return path + "\\" + rel; }

void TempTree::Write(const std::string& rel, const std::string& bytes) {
  // Accepts both separators, so tests can share "bbs/data" style names with the POSIX helpers.
  const std::size_t slash = rel.find_last_of("/\\");
  if (slash != std::string::npos) MakeDir(rel.substr(0, slash));
  // Binary mode keeps "\n" from being written as "\r\n", so the bytes on disk are those given.
  std::ofstream file(fs::path(Path(rel)), std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!file) ADD_FAILURE() << "cannot write " << Path(rel);
}

std::string TempTree::Read(const std::string& rel) const {
  std::ifstream file(fs::path(Path(rel)), std::ios::binary);
  std::ostringstream bytes;
  // A missing or empty file inserts nothing, and the result is "".
  bytes << file.rdbuf();
  return bytes.str();
}

bool TempTree::Exists(const std::string& rel) const {
  return GetFileAttributesW(fs::path(Path(rel)).c_str()) != INVALID_FILE_ATTRIBUTES;
}

void TempTree::MakeDir(const std::string& rel) {
  std::error_code error;
  // Makes missing parents too; a directory that already exists is not an error.
  fs::create_directories(fs::path(Path(rel)), error);
  if (error) ADD_FAILURE() << "mkdir " << Path(rel) << ": " << error.message();
}

// Windows keeps a read-only attribute where POSIX keeps write bits: no write bit at all makes
// the file read-only.
void TempTree::SetMode(const std::string& rel, unsigned mode) {
  const fs::path file(Path(rel));
  DWORD attributes = GetFileAttributesW(file.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    ADD_FAILURE() << "no file " << Path(rel);
    return;
  }
  attributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
  // 0222 covers the write bits of owner, group and others: 0444 and 0500 give read-only, 0644 does
  // not.
  if ((mode & 0222) == 0) attributes |= FILE_ATTRIBUTE_READONLY;
  // Clearing the read-only bit can leave 0, and FILE_ATTRIBUTE_NORMAL is how Windows spells a file
  // with no other attributes.
  SetFileAttributesW(file.c_str(), attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes);
}

}  // namespace kovarn::testing
