// Files addressed by byte position, and the byte-range locks between nodes.

#include <cstdint>

#include "platform/win32/win32_host.h"

namespace kovarn {

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr std::uint64_t kMaxOffset = static_cast<std::uint64_t>(INT64_MAX);

// The attributes under a name, or INVALID_FILE_ATTRIBUTES with the error left for the caller.
DWORD AttributesOf(const wchar_t* path) { return GetFileAttributesW(path); }

OVERLAPPED At(std::uint64_t offset) {
  OVERLAPPED at = {};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return at;
}

// Runs a host call that what another process holds can refuse with the error held, waited for
// as a held lock is (WaitWhileHeld): TRUE once the call succeeds; FALSE with the call's error
// as the last error otherwise, the held error itself when the wait ran out.
template <typename Call>
BOOL WaitingOut(Platform& host, DWORD held, Call call) {
  DWORD error = ERROR_SUCCESS;
  const Status status = WaitWhileHeld(host, [&] {
    if (call()) return Status::kOk;
    error = GetLastError();
    return error == held ? Status::kBusy : Status::kIoError;
  });
  if (status == Status::kOk) return TRUE;
  SetLastError(error);
  return FALSE;
}

// Windows locks are mandatory: another node's lock on the bytes fails a read or write (error
// 33) where a POSIX lock would let it through. Such an access waits and tries again, as the
// node that holds the lock lets go within one record's update.
template <typename Access>
BOOL WaitingOutLocks(Platform& host, Access access) {
  return WaitingOut(host, ERROR_LOCK_VIOLATION, access);
}

// Another program that holds the file open without letting others write or delete it (a
// sysop's editor, a backup, a virus scanner: error 32) is waited for as another node's lock is.
template <typename Call>
BOOL WaitingOutOtherPrograms(Platform& host, Call call) {
  return WaitingOut(host, ERROR_SHARING_VIOLATION, call);
}

}  // namespace

void* Win32Platform::HandleOf(FileHandle file) const {
  if (file < 0 || file >= kFileSlots || !files_[file].in_use) return nullptr;
  return files_[file].handle;
}

Status Win32Platform::OpenNamed(std::string_view name, Open how, FileHandle* file) {
  *file = kNoFile;
  wchar_t path[kHostPathRoom];
  if (!MapDosName(name, path)) return Unmapped(name);
  int slot = 0;
  while (slot < kFileSlots && files_[slot].in_use) ++slot;
  if (slot == kFileSlots) return Status::kIoError;

  // Opening a directory fails with "access denied", which would read as a read-only file, and
  // Wine running as root opens read-only files for writing: the attributes are looked at first.
  const bool creates = how == Open::kCreate;
  const bool no_link = how == Open::kNoLink || creates;
  const DWORD before = AttributesOf(path);
  if (before == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    if (!creates || (error != ERROR_FILE_NOT_FOUND)) return Failed(error);
  } else {
    if ((before & FILE_ATTRIBUTE_DIRECTORY) != 0) return IsDirectory();
    if (no_link && (before & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return IsLink();
    if ((before & FILE_ATTRIBUTE_READONLY) != 0) return IsReadOnly();
  }

  const DWORD flags = FILE_ATTRIBUTE_NORMAL | (no_link ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  HANDLE handle = INVALID_HANDLE_VALUE;
  if (!WaitingOutOtherPrograms(*this, [&] {
        handle = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr,
                             creates ? OPEN_ALWAYS : OPEN_EXISTING, flags, nullptr);
        return handle != INVALID_HANDLE_VALUE;
      })) {
    return Failed(GetLastError());
  }

  // Only a regular file is one of the board's files: a device (NUL, COM1, CON) or a directory in
  // its place counts as missing, looked at on the open handle.
  Status status = Status::kOk;
  BY_HANDLE_FILE_INFORMATION info = {};
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    status = Status(Status::kNotFound, "not a regular file");
  } else if (!GetFileInformationByHandle(handle, &info)) {
    status = Failed(GetLastError());
  } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    status = IsDirectory();
  } else if (no_link && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    status = IsLink();
  } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
    status = IsReadOnly();
  } else if (creates && info.nNumberOfLinks > 1) {
    // A hard link planted under the name would have the door empty the file it shares.
    status = Status(Status::kReadOnly, "shared with other names (hard links)");
  } else if (creates) {
    FILE_END_OF_FILE_INFO empty = {};
    if (!SetFileInformationByHandle(handle, FileEndOfFileInfo, &empty, sizeof empty)) {
      status = Failed(GetLastError());
    }
  }
  // Appends go through a handle that may only append: each write lands whole at the end, also
  // while other nodes append to the same log.
  HANDLE append = nullptr;
  if (status == Status::kOk && how == Open::kAppend) {
    if (!WaitingOutOtherPrograms(*this, [&] {
          append = CreateFileW(path, FILE_APPEND_DATA | SYNCHRONIZE, kShareAll, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
          return append != INVALID_HANDLE_VALUE;
        })) {
      status = Failed(GetLastError());
    }
  }
  if (status != Status::kOk) {
    CloseHandle(handle);
    return status;
  }
  files_[slot] = {handle, append, true};
  *file = slot;
  return Status::kOk;
}

Status Win32Platform::OpenExisting(std::string_view name, FileHandle* file) {
  return OpenNamed(name, Open::kExisting, file);
}

Status Win32Platform::OpenForAppend(std::string_view name, FileHandle* file) {
  return OpenNamed(name, Open::kAppend, file);
}

Status Win32Platform::OpenExistingNoLink(std::string_view name, FileHandle* file) {
  return OpenNamed(name, Open::kNoLink, file);
}

Status Win32Platform::CreateOrEmpty(std::string_view name, FileHandle* file) {
  return OpenNamed(name, Open::kCreate, file);
}

// A new file takes the permissions that its directory passes on, as the source did when it
// was made there.
Status Win32Platform::CopyAccess(FileHandle from, FileHandle to) {
  return HandleOf(from) == nullptr || HandleOf(to) == nullptr ? Status::kIoError : Status::kOk;
}

Status Win32Platform::OpenNodeLock(std::string_view name, FileHandle* file) {
  return OpenNamed(name, Open::kCreate, file);
}

Status Win32Platform::Sync(FileHandle file) {
  HANDLE handle = HandleOf(file);
  if (handle == nullptr) return Status::kIoError;
  return FlushFileBuffers(handle) ? Status::kOk : Failed(GetLastError(), Status::kIoError);
}

Status Win32Platform::ReadAt(FileHandle file, std::uint64_t offset, void* data,
                             std::size_t count, std::size_t* moved) {
  *moved = 0;
  HANDLE handle = HandleOf(file);
  if (handle == nullptr) return Status::kIoError;
  auto* bytes = static_cast<unsigned char*>(data);
  while (*moved < count) {
    if (offset + *moved > kMaxOffset) return Status::kIoError;
    const DWORD want = static_cast<DWORD>(count - *moved > 0x40000000 ? 0x40000000 : count - *moved);
    DWORD got = 0;
    OVERLAPPED at = At(offset + *moved);
    if (!WaitingOutLocks(*this, [&] { return ReadFile(handle, bytes + *moved, want, &got, &at); })) {
      const DWORD error = GetLastError();
      if (error == ERROR_HANDLE_EOF) return Status::kShortRead;
      const Status status = Failed(error);
      return status == Status::kBusy ? Status(Status::kIoError, status.words()) : status;
    }
    if (got == 0) return Status::kShortRead;
    *moved += got;
  }
  return Status::kOk;
}

Status Win32Platform::WriteAt(FileHandle file, std::uint64_t offset, const void* data,
                              std::size_t count, std::size_t* moved) {
  *moved = 0;
  HANDLE handle = HandleOf(file);
  if (handle == nullptr) return Status::kIoError;
  const auto* bytes = static_cast<const unsigned char*>(data);
  while (*moved < count) {
    if (offset + *moved > kMaxOffset) return Status::kIoError;
    const DWORD want = static_cast<DWORD>(count - *moved > 0x40000000 ? 0x40000000 : count - *moved);
    DWORD put = 0;
    OVERLAPPED at = At(offset + *moved);
    if (!WaitingOutLocks(*this, [&] { return WriteFile(handle, bytes + *moved, want, &put, &at); })) {
      return Failed(GetLastError(), Status::kIoError);
    }
    if (put == 0) return Status(Status::kIoError, "nothing was written");
    *moved += put;
  }
  return Status::kOk;
}

Status Win32Platform::Append(FileHandle file, const void* data, std::size_t count,
                             std::size_t* moved) {
  *moved = 0;
  if (HandleOf(file) == nullptr || files_[file].append == nullptr) return Status::kIoError;
  if (count > 0x40000000) return Status::kIoError;
  // One write, so that a line never mixes with another node's.
  DWORD put = 0;
  if (!WaitingOutLocks(*this, [&] {
        return WriteFile(files_[file].append, data, static_cast<DWORD>(count), &put, nullptr);
      })) {
    *moved = put;
    return Failed(GetLastError(), Status::kIoError);
  }
  *moved = put;
  if (put != count) return Status(Status::kIoError, "the line was not written whole");
  return Status::kOk;
}

Status Win32Platform::FileSize(FileHandle file, std::uint64_t* size) {
  *size = 0;
  HANDLE handle = HandleOf(file);
  LARGE_INTEGER length = {};
  if (handle == nullptr) return Status::kIoError;
  if (!GetFileSizeEx(handle, &length)) return Failed(GetLastError());
  *size = static_cast<std::uint64_t>(length.QuadPart);
  return Status::kOk;
}

Status Win32Platform::Truncate(FileHandle file, std::uint64_t size) {
  HANDLE handle = HandleOf(file);
  if (handle == nullptr || size > kMaxOffset) return Status::kIoError;
  FILE_END_OF_FILE_INFO end = {};
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
  if (!SetFileInformationByHandle(handle, FileEndOfFileInfo, &end, sizeof end)) {
    return Failed(GetLastError());
  }
  return Status::kOk;
}

Status Win32Platform::Close(FileHandle file) {
  HANDLE handle = HandleOf(file);
  if (handle == nullptr) return Status::kIoError;
  FileSlot& slot = files_[file];
  bool closed = CloseHandle(handle) != 0;
  if (slot.append != nullptr) closed = CloseHandle(slot.append) != 0 && closed;
  slot = {};
  return closed ? Status::kOk : Status::kIoError;
}

Status Win32Platform::RemoveFile(std::string_view name) {
  wchar_t path[kHostPathRoom];
  if (!MapDosName(name, path)) return Unmapped(name);
  const DWORD attributes = AttributesOf(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return Failed(GetLastError());
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return IsDirectory();
  // As under DOS, a read-only file cannot be deleted.
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) return IsReadOnly();
  if (!WaitingOutOtherPrograms(*this, [&] { return DeleteFileW(path); })) {
    return Failed(GetLastError());
  }
  return Status::kOk;
}

Status Win32Platform::RenameFile(std::string_view from, std::string_view to) {
  wchar_t source[kHostPathRoom];
  wchar_t target[kHostPathRoom];
  if (!MapDosName(from, source)) return Unmapped(from);
  if (!MapDosName(to, target)) return Unmapped(to);
  const DWORD from_attributes = AttributesOf(source);
  if (from_attributes == INVALID_FILE_ATTRIBUTES) return Failed(GetLastError());
  if ((from_attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return IsDirectory();
  const DWORD to_attributes = AttributesOf(target);
  if (to_attributes != INVALID_FILE_ATTRIBUTES) {
    if ((to_attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return IsDirectory();
    // As under DOS, a read-only file is not replaced; a link is replaced itself, never followed.
    if ((to_attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
        (to_attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
      return IsReadOnly();
    }
  }
  if (!WaitingOutOtherPrograms(*this, [&] {
        return MoveFileExW(source, target, MOVEFILE_REPLACE_EXISTING);
      })) {
    return Failed(GetLastError());
  }
  return Status::kOk;
}

Status Win32Platform::TryLockRange(FileHandle file, std::uint64_t offset, std::uint64_t length) {
  HANDLE handle = HandleOf(file);
  if (handle == nullptr) return Status::kIoError;
  if (length == 0) return Status::kOk;
  if (offset > kMaxOffset || length > kMaxOffset - offset) {
    return Failed(ERROR_ARITHMETIC_OVERFLOW, Status::kIoError);
  }
  OVERLAPPED at = At(offset);
  if (LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                 static_cast<DWORD>(length), static_cast<DWORD>(length >> 32), &at)) {
    return Status::kOk;
  }
  const DWORD error = GetLastError();
  if (error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION) {
    return Failed(error, Status::kNotSupported);
  }
  if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING) return Failed(error);
  return Status(Status::kBusy, kInUseWords);
}

Status Win32Platform::UnlockRange(FileHandle file, std::uint64_t offset, std::uint64_t length) {
  HANDLE handle = HandleOf(file);
  if (handle == nullptr) return Status::kIoError;
  if (length == 0) return Status::kOk;
  OVERLAPPED at = At(offset);
  if (!UnlockFileEx(handle, 0, static_cast<DWORD>(length), static_cast<DWORD>(length >> 32),
                    &at)) {
    return Failed(GetLastError());
  }
  return Status::kOk;
}

// Taken from a handle that asks for no access to the contents, so that it never waits for or
// disturbs the transfer program's own handle; the change time comes with the basic information.
Status Win32Platform::IdentifyFile(std::string_view name, FileIdentity* identity) {
  *identity = FileIdentity{};
  wchar_t path[kHostPathRoom];
  if (!MapDosName(name, path)) return Unmapped(name);
  HANDLE handle = CreateFileW(path, FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return Status::kOk;
    return Failed(error);
  }
  BY_HANDLE_FILE_INFORMATION info = {};
  FILE_BASIC_INFO basic = {};
  const bool known = GetFileInformationByHandle(handle, &info) &&
                     GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic);
  const DWORD error = GetLastError();
  CloseHandle(handle);
  if (!known) return Failed(error);
  identity->exists = true;
  identity->size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  identity->modified = basic.LastWriteTime.QuadPart;
  identity->changed = basic.ChangeTime.QuadPart;
  identity->volume = info.dwVolumeSerialNumber;
  identity->file_id = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  constexpr std::int64_t kTicksPerSecond = 10000000;  // FILETIME counts 100 ns
  identity->fine_times = basic.LastWriteTime.QuadPart % kTicksPerSecond != 0 ||
                         basic.ChangeTime.QuadPart % kTicksPerSecond != 0;
  return Status::kOk;
}

}  // namespace kovarn
