// Files addressed by byte position, and the byte-range locks between nodes.

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/dos_names.h"
#include "platform/posix/posix_platform.h"

namespace kovarn {

namespace {

constexpr std::uint64_t kMaxOffset = static_cast<std::uint64_t>(INT64_MAX);

// DOS keeps a read-only attribute that binds everyone; the nearest host equivalent is a file
// nobody may write, which root could still open, so it is refused here by its mode.
bool IsReadOnly(const struct stat& info) { return (info.st_mode & 0222) == 0; }

// Locks of the open file description belong to the handle alone: closing another handle of the
// same file (BIMODEM.CFG opened again for its restore) must not drop them, as it would drop a
// classic POSIX lock. A host without them falls back to the classic kind.
int LockCall(int fd, struct flock* lock) {
#if defined(F_OFD_SETLK)
  const int result = fcntl(fd, F_OFD_SETLK, lock);
  if (result == 0 || errno != EINVAL) return result;
#endif
  return fcntl(fd, F_SETLK, lock);
}

// The host's words for a lock not had, with the process that holds it where the host tells
// it: any local user who may read a board file can lock it, and the sysop needs to know whom
// to stop. A lock of another door's handle names no process (the host keeps none for it).
HostText HolderWords(int fd, struct flock lock) {
  HostText words;
  words.Assign(kInUseWords);
  if (fcntl(fd, F_GETLK, &lock) != 0 || lock.l_type == F_UNLCK || lock.l_pid <= 0) return words;
  // The program's name is the holder's to choose: no byte of it may move the sysop's cursor.
  char name[32] = {};
#if defined(__linux__)
  char comm[64];
  std::snprintf(comm, sizeof comm, "/proc/%ld/comm", static_cast<long>(lock.l_pid));
  if (std::FILE* in = std::fopen(comm, "r")) {
    if (std::fgets(name, sizeof name, in) == nullptr) name[0] = '\0';
    std::fclose(in);
    name[std::strcspn(name, "\n")] = '\0';
    for (char* c = name; *c != '\0'; ++c) {
      const auto byte = static_cast<unsigned char>(*c);
      if (byte < 32 || byte >= 127) *c = '?';
    }
  }
#endif
  char text[128];
  std::snprintf(text, sizeof text, "in use by another process (locked by process %ld%s%s)",
                static_cast<long>(lock.l_pid), name[0] != '\0' ? ", " : "", name);
  words.Assign(text);
  return words;
}

}  // namespace

Status PosixPlatform::SetLock(int fd, short type, std::uint64_t offset, std::uint64_t length) {
  if (length == 0) return Status::kOk;  // fcntl would read 0 as "to the end and beyond"
  if (offset > kMaxOffset || length > kMaxOffset - offset) return Failed(EOVERFLOW, Status::kIoError);
  struct flock lock = {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(offset);
  lock.l_len = static_cast<off_t>(length);
  if (LockCall(fd, &lock) == 0) return Status::kOk;
  // A held lock shows as EAGAIN or EACCES: a lock not had. Everything else is the host's
  // failure to lock at all.
  const int error = errno;
  if (error == EAGAIN || error == EACCES) {
    return Status(Status::kBusy, HolderWords(fd, lock).view());
  }
  return Failed(error);
}

Status PosixPlatform::CheckDirectory(std::string_view name) {
  char path[PATH_MAX];
  if (!MapDosName(name, path)) return Unmapped(name);
  struct stat info;
  if (stat(path, &info) != 0) return Failed(errno);
  if (!S_ISDIR(info.st_mode)) return Failed(ENOTDIR, Status::kNotFound);
  // As for a file, no write bit at all makes it read-only, for root too.
  if (IsReadOnly(info)) return Failed(EACCES);
  if (access(path, W_OK | X_OK) != 0) return Failed(errno);
  return Status::kOk;
}

Status PosixPlatform::Failed(int error, Status::Kind kind) {
  return Status(kind, std::strerror(error));
}

Status PosixPlatform::Failed(int error) { return StatusFromErrno(error); }

Status PosixPlatform::Unmapped(std::string_view name) {
  if (const char drive = DosDrive(name)) {
    char variable[] = "KOVARN_DRIVE_X";
    variable[sizeof variable - 2] = drive;
    const char* root = std::getenv(variable);
    if (root == nullptr || root[0] == '\0') {
      char words[80];
      std::snprintf(words, sizeof words, "drive %c: is not mapped (set %s)", drive, variable);
      return Status(Status::kUnmapped, words);
    }
  }
  return Failed(ENAMETOOLONG);
}

bool PosixPlatform::HostPath(std::string_view name, HostText* path) {
  char host[PATH_MAX];
  path->Assign("");
  if (!MapDosName(name, host)) return false;
  path->Assign(host);
  return true;
}

Status PosixPlatform::OpenFile(std::string_view name, int flags, FileHandle* file) {
  *file = kNoFile;
  char path[PATH_MAX];
  if (!MapDosName(name, path)) return Unmapped(name);

  struct stat info;
  // An open that creates also empties, so it must refuse a directory or a read-only file
  // before it is made. Any other open changes nothing: the look after it is enough.
  if ((flags & O_CREAT) != 0 && lstat(path, &info) == 0) {
    if (S_ISDIR(info.st_mode)) return Failed(EISDIR);
    if (IsReadOnly(info) && !S_ISLNK(info.st_mode)) return Failed(EACCES, Status::kReadOnly);
  }

  // Without O_NONBLOCK the open of a FIFO or of a serial line could wait for its other end.
  // A file to be emptied is emptied only after the look at its handle below.
  // A file created is the door's user's alone: a copy of a file that others may not read is
  // never open to them, not even for the moment before CopyAccess.
  const int fd = open(path, (flags & ~O_TRUNC) | O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600);
  if (fd < 0) return Failed(errno);
  // Only a regular file is one of the board's files: a directory, a FIFO or a device in its
  // place counts as missing. The look is at the open handle, so a name replaced meanwhile
  // cannot slip past it. A read-only file opens for root and is refused here.
  Status status = Status::kOk;
  if (fstat(fd, &info) != 0) {
    status = Failed(errno);
  } else if (S_ISDIR(info.st_mode)) {
    status = Failed(EISDIR);
  } else if (!S_ISREG(info.st_mode)) {
    status = Status(Status::kNotFound, "not a regular file");
  } else if (IsReadOnly(info) && (flags & O_CREAT) == 0) {
    status = Failed(EACCES, Status::kReadOnly);
  } else if ((flags & O_TRUNC) != 0 && info.st_nlink > 1) {
    // A hard link planted under the name would have the door empty the file it shares.
    status = Status(Status::kReadOnly, "shared with other names (hard links)");
  } else if ((flags & O_TRUNC) != 0 && ftruncate(fd, 0) != 0) {
    status = Failed(errno);
  } else {
    const int mode = fcntl(fd, F_GETFL);
    if (mode < 0 || fcntl(fd, F_SETFL, mode & ~O_NONBLOCK) != 0) status = Failed(errno);
  }
  if (status != Status::kOk) {
    close(fd);
    return status;
  }
  *file = fd;
  return Status::kOk;
}

Status PosixPlatform::OpenExisting(std::string_view name, FileHandle* file) {
  return OpenFile(name, 0, file);
}

Status PosixPlatform::OpenForAppend(std::string_view name, FileHandle* file) {
  return OpenFile(name, O_APPEND, file);
}

Status PosixPlatform::OpenExistingNoLink(std::string_view name, FileHandle* file) {
  return OpenFile(name, O_NOFOLLOW, file);
}

// A link planted under the name would make the door create or empty the file it points to.
Status PosixPlatform::CreateOrEmpty(std::string_view name, FileHandle* file) {
  return OpenFile(name, O_CREAT | O_TRUNC | O_NOFOLLOW, file);
}

Status PosixPlatform::CopyAccess(FileHandle from, FileHandle to) {
  struct stat info;
  if (fstat(from, &info) != 0) return Failed(errno);
  if (fchmod(to, info.st_mode & 0777) != 0) return Failed(errno);
  return Status::kOk;
}

// Any user who may open a file may take a shared lock on it: a lock file that others can read
// would let them refuse every call on the node. It is made for the door's user alone, and one
// that grants others more is narrowed; one that another user owns is refused, since its owner
// could widen it again. Its descriptor stays open across the launch: the open file
// description, and with it the lock, lives while the transfer program or anything it started
// holds it, whatever becomes of the door.
Status PosixPlatform::OpenNodeLock(std::string_view name, FileHandle* file) {
  const Status status = OpenFile(name, O_CREAT | O_NOFOLLOW, file);
  if (status != Status::kOk) return status;
  struct stat info;
  int error = 0;
  if (fstat(*file, &info) != 0) {
    error = errno;
  } else if (info.st_uid != geteuid()) {
    close(*file);
    *file = kNoFile;
    return Status(Status::kReadOnly, "owned by another user, who could lock it");
  } else if ((info.st_mode & 077) != 0 && fchmod(*file, 0600) != 0) {
    error = errno;
  } else if (fcntl(*file, F_SETFD, 0) != 0) {
    error = errno;
  }
  if (error == 0) return Status::kOk;
  close(*file);
  *file = kNoFile;
  return Failed(error);
}

Status PosixPlatform::Sync(FileHandle file) {
  return fsync(file) == 0 ? Status::kOk : Failed(errno, Status::kIoError);
}

Status PosixPlatform::ReadAt(FileHandle file, std::uint64_t offset, void* data,
                             std::size_t count, std::size_t* moved) {
  *moved = 0;
  auto* bytes = static_cast<unsigned char*>(data);
  while (*moved < count) {
    if (offset + *moved > kMaxOffset) return Failed(EOVERFLOW, Status::kIoError);
    const ssize_t n = pread(file, bytes + *moved, count - *moved,
                            static_cast<off_t>(offset + *moved));
    if (n < 0) {
      if (errno == EINTR) continue;
      return Failed(errno);
    }
    if (n == 0) return Status::kShortRead;
    *moved += static_cast<std::size_t>(n);
  }
  return Status::kOk;
}

Status PosixPlatform::WriteAt(FileHandle file, std::uint64_t offset, const void* data,
                              std::size_t count, std::size_t* moved) {
  *moved = 0;
  const auto* bytes = static_cast<const unsigned char*>(data);
  while (*moved < count) {
    if (offset + *moved > kMaxOffset) return Failed(EOVERFLOW, Status::kIoError);
    const ssize_t n = pwrite(file, bytes + *moved, count - *moved,
                             static_cast<off_t>(offset + *moved));
    if (n < 0) {
      if (errno == EINTR) continue;
      return Failed(errno, Status::kIoError);
    }
    if (n == 0) return Failed(ENOSPC, Status::kIoError);
    *moved += static_cast<std::size_t>(n);
  }
  return Status::kOk;
}

Status PosixPlatform::Append(FileHandle file, const void* data, std::size_t count,
                             std::size_t* moved) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  *moved = 0;
  while (*moved < count) {
    const ssize_t n = write(file, bytes + *moved, count - *moved);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Failed(errno, Status::kIoError);
    }
    if (n == 0) return Failed(ENOSPC, Status::kIoError);
    *moved += static_cast<std::size_t>(n);
  }
  return Status::kOk;
}

Status PosixPlatform::FileSize(FileHandle file, std::uint64_t* size) {
  struct stat info;
  if (fstat(file, &info) != 0) {
    *size = 0;
    return Failed(errno);
  }
  *size = static_cast<std::uint64_t>(info.st_size);
  return Status::kOk;
}

Status PosixPlatform::Truncate(FileHandle file, std::uint64_t size) {
  if (size > kMaxOffset) return Failed(EFBIG, Status::kIoError);
  while (ftruncate(file, static_cast<off_t>(size)) != 0) {
    if (errno != EINTR) return Failed(errno);
  }
  return Status::kOk;
}

Status PosixPlatform::Close(FileHandle file) {
  // No retry after EINTR: the descriptor is gone either way on this host.
  return close(file) == 0 || errno == EINTR ? Status::kOk : Failed(errno);
}

Status PosixPlatform::RemoveFile(std::string_view name) {
  char path[PATH_MAX];
  if (!MapDosName(name, path)) return Unmapped(name);
  struct stat info;
  if (lstat(path, &info) != 0) return Failed(errno);
  if (S_ISDIR(info.st_mode)) return Failed(EISDIR);
  // As under DOS, a read-only file cannot be deleted.
  if (!S_ISLNK(info.st_mode) && IsReadOnly(info)) return Failed(EACCES, Status::kReadOnly);
  if (unlink(path) != 0) return Failed(errno);
  return Status::kOk;
}

Status PosixPlatform::RenameFile(std::string_view from, std::string_view to) {
  char source[PATH_MAX];
  char target[PATH_MAX];
  if (!MapDosName(from, source)) return Unmapped(from);
  if (!MapDosName(to, target)) return Unmapped(to);
  struct stat info;
  if (lstat(source, &info) != 0) return Failed(errno);
  if (lstat(target, &info) == 0) {
    if (S_ISDIR(info.st_mode)) return Failed(EISDIR);
    // As under DOS, a read-only file is not replaced; a link is replaced itself, never followed.
    if (!S_ISLNK(info.st_mode) && IsReadOnly(info)) return Failed(EACCES, Status::kReadOnly);
  }
  if (rename(source, target) != 0) return Failed(errno);
  return Status::kOk;
}

Status PosixPlatform::TryLockRange(FileHandle file, std::uint64_t offset, std::uint64_t length) {
  return SetLock(file, F_WRLCK, offset, length);
}

Status PosixPlatform::UnlockRange(FileHandle file, std::uint64_t offset, std::uint64_t length) {
  return SetLock(file, F_UNLCK, offset, length);
}

// The times to the nanosecond, the device and the inode: a log rewritten within the same second,
// even with the same bytes, shows as written.
Status PosixPlatform::IdentifyFile(std::string_view name, FileIdentity* identity) {
  *identity = FileIdentity{};
  char path[PATH_MAX];
  if (!MapDosName(name, path)) return Unmapped(name);
  struct stat info;
  if (stat(path, &info) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return Status::kOk;
    return Failed(errno);
  }
  identity->exists = true;
  identity->size = static_cast<std::uint64_t>(info.st_size);
  identity->modified = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
  identity->changed = static_cast<std::int64_t>(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
  identity->volume = static_cast<std::uint64_t>(info.st_dev);
  identity->file_id = static_cast<std::uint64_t>(info.st_ino);
  identity->fine_times = info.st_mtim.tv_nsec != 0 || info.st_ctim.tv_nsec != 0;
  return Status::kOk;
}

}  // namespace kovarn
