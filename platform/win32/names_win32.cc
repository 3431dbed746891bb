// DOS names on Windows: code page 437 to UTF-16, drive mappings, either separator.

#include <cstdio>
#include <cstring>

#include "platform/dos_names.h"
#include "platform/win32/win32_host.h"

namespace kovarn {

namespace {

constexpr UINT kDosCodePage = 437;

// A host path built in place, kept terminated after every change.
class WidePath {
 public:
  explicit WidePath(wchar_t (&buffer)[kHostPathRoom]) : buffer_(buffer) { buffer_[0] = L'\0'; }

  bool Add(const wchar_t* s, std::size_t n) {
    if (n >= kHostPathRoom - length_) return false;
    std::memcpy(buffer_ + length_, s, n * sizeof(wchar_t));
    length_ += n;
    buffer_[length_] = L'\0';
    return true;
  }
  bool Add(std::wstring_view s) { return Add(s.data(), s.size()); }
  bool AddDos(std::string_view text) {
    if (!WideFromDos(text, buffer_ + length_, kHostPathRoom - length_)) return false;
    length_ += std::wcslen(buffer_ + length_);
    return true;
  }
  bool EndsInSeparator() const {
    return length_ > 0 && (buffer_[length_ - 1] == L'\\' || buffer_[length_ - 1] == L'/');
  }

 private:
  wchar_t* buffer_;
  std::size_t length_ = 0;
};

Status::Kind KindOfWin32Error(unsigned long error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_DRIVE:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_NOT_READY:
      return Status::kNotFound;
    case ERROR_DIRECTORY:
      return Status::kDirectory;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
      return Status::kReadOnly;
    case ERROR_LOCK_VIOLATION:
    case ERROR_SHARING_VIOLATION:
      return Status::kBusy;
    default:
      return Status::kIoError;
  }
}

// The system's own words for the error, without the line end it puts behind them; not the
// system's words for a sharing violation, which speak of "another process" as for another
// node's lock.
Status WithSystemWords(unsigned long error, Status::Kind kind) {
  if (error == ERROR_SHARING_VIOLATION) return Status(kind, "in use by another program");
  char words[512];
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           error, 0, words, sizeof words, nullptr);
  while (n > 0 && (words[n - 1] == '\r' || words[n - 1] == '\n' || words[n - 1] == ' ')) --n;
  if (n == 0) n = static_cast<DWORD>(std::snprintf(words, sizeof words, "error %lu", error));
  return Status(kind, std::string_view(words, n));
}

}  // namespace

Status StatusFromWin32Error(unsigned long error) {
  return WithSystemWords(error, KindOfWin32Error(error));
}

Status Win32Platform::Failed(unsigned long error, Status::Kind kind) {
  return WithSystemWords(error, kind);
}

Status Win32Platform::Failed(unsigned long error) { return StatusFromWin32Error(error); }

// On Windows every drive letter is a drive: only a name that holds a NUL byte or does not fit
// a host path maps to none.
Status Win32Platform::Unmapped(std::string_view name) {
  if (name.find('\0') != std::string_view::npos) {
    return Status(Status::kNotFound, "the name holds a NUL byte");
  }
  return Failed(ERROR_FILENAME_EXCED_RANGE);
}

Status Win32Platform::IsDirectory() {
  return Status(Status::kDirectory, "is a directory");
}

Status Win32Platform::IsLink() {
  return Status(Status::kNotFound, "is a symbolic link or junction");
}

Status Win32Platform::IsReadOnly() {
  return Status(Status::kReadOnly, "has the read-only attribute");
}

Status Win32Platform::NoMatch() { return Status(Status::kNoMatch, kNoMatchWords); }

bool Win32Platform::HostPath(std::string_view name, HostText* path) {
  path->Assign("");
  wchar_t host[kHostPathRoom];
  if (!MapDosName(name, host)) return false;
  std::string bytes;
  DosFromWide(host, &bytes);
  path->Assign(bytes);
  return true;
}

bool WideFromDos(std::string_view text, wchar_t* out, std::size_t room) {
  out[0] = L'\0';
  if (text.empty()) return true;
  if (text.size() >= room) return false;
  const int n = MultiByteToWideChar(kDosCodePage, 0, text.data(), static_cast<int>(text.size()),
                                    out, static_cast<int>(room - 1));
  if (n <= 0) return false;
  out[n] = L'\0';
  return true;
}

bool DosFromWide(std::wstring_view text, std::string* out) {
  out->clear();
  if (text.empty()) return true;
  out->resize(text.size() * 2);
  // Without best fit: Windows would otherwise spell a letter that code page 437 lacks as a
  // look-alike it has (\u0100 as A), and the door would open the look-alike's file. The '?' that
  // stands in names no file: it cannot be in a Windows name, nor in a directory of a search.
  BOOL used_default = FALSE;
  const int n = WideCharToMultiByte(kDosCodePage, WC_NO_BEST_FIT_CHARS, text.data(),
                                    static_cast<int>(text.size()),
                                    out->data(), static_cast<int>(out->size()), "?",
                                    &used_default);
  out->resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return n > 0 && !used_default;
}

bool MapDosName(std::string_view name, wchar_t (&host)[kHostPathRoom]) {
  WidePath path(host);
  if (name.find('\0') != std::string_view::npos) return false;
  if (const char drive = DosDrive(name)) {
    wchar_t variable[] = L"KOVARN_DRIVE_X";
    variable[sizeof variable / sizeof variable[0] - 2] = static_cast<wchar_t>(drive);
    wchar_t root[kHostPathRoom];
    const DWORD n = GetEnvironmentVariableW(variable, root, kHostPathRoom);
    if (n > 0 && n < kHostPathRoom) {
      if (!path.Add(root, n)) return false;
    } else {
      const wchar_t real[] = {static_cast<wchar_t>(drive), L':', L'\\'};
      if (!path.Add(real, 3)) return false;
    }
    name.remove_prefix(2);
  } else if (name.size() >= 2 && IsSeparator(name[0]) && IsSeparator(name[1])) {
    if (!path.Add(L"\\\\")) return false;  // a network share keeps its two separators
  } else if (!name.empty() && IsSeparator(name[0])) {
    if (!path.Add(L"\\")) return false;
  }
  // Components joined by one "\": a doubled or trailing separator means what it means on DOS.
  std::string_view component;
  for (std::string_view rest = name; NextComponent(rest, &component);) {
    if (host[0] != L'\0' && !path.EndsInSeparator() && !path.Add(L"\\")) return false;
    if (!path.AddDos(component)) return false;
  }
  return true;
}

std::string CommandLineFrom(std::wstring_view line) {
  // The program's name ends at its closing quote, or at the first blank when not quoted, as the
  // C runtime reads it.
  std::size_t i = 0;
  if (!line.empty() && line[0] == L'"') {
    i = line.find(L'"', 1);
    i = i == std::wstring_view::npos ? line.size() : i + 1;
  } else {
    while (i < line.size() && line[i] != L' ' && line[i] != L'\t') ++i;
  }

  std::string words;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == L' ' || line[i] == L'\t')) ++i;
    std::size_t end = i;
    while (end < line.size() && line[end] != L' ' && line[end] != L'\t') ++end;
    if (end == i) break;
    std::string word;
    DosFromWide(line.substr(i, end - i), &word);
    if (!words.empty()) words += ' ';
    words += word;
    i = end;
  }
  return words;
}

}  // namespace kovarn
