// Files addressed by byte position, and the byte-range locks between nodes.

#include <cerrno>
#include <cstdint>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/posix_platform.h"

namespace kovarn {

namespace {

constexpr std::uint64_t kMaxOffset = static_cast<std::uint64_t>(INT64_MAX);

// DOS keeps a read-only attribute that binds everyone; the nearest host equivalent is a file
// nobody may write, which root could still open, so it is refused here by its mode.
bool IsReadOnly(const struct stat& info) { return (info.st_mode & 0222) == 0; }

Status SetLock(int fd, short type, std::uint64_t offset, std::uint64_t length) {
  if (length == 0) return Status::kOk;  // fcntl would read 0 as "to the end and beyond"
  if (offset > kMaxOffset || length > kMaxOffset - offset) return Status::kIoError;
  struct flock lock = {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(offset);
  lock.l_len = static_cast<off_t>(length);
  while (fcntl(fd, F_SETLKW, &lock) != 0) {
    if (errno != EINTR) return StatusFromErrno(errno);
  }
  return Status::kOk;
}

}  // namespace

Status PosixPlatform::OpenFile(std::string_view name, int flags, FileHandle* file) {
  *file = kNoFile;
  char path[PATH_MAX];
  if (!MapDosName(name, path)) return Status::kNotFound;

  struct stat info;
  // An open that creates also empties, so it must refuse a directory or a read-only file
  // before it is made. Any other open changes nothing: the look after it is enough.
  if ((flags & O_CREAT) != 0 && stat(path, &info) == 0) {
    if (S_ISDIR(info.st_mode)) return Status::kNotFound;
    if (IsReadOnly(info)) return Status::kReadOnly;
  }

  const int fd = open(path, flags | O_RDWR | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) return StatusFromErrno(errno);
  // A directory fails the open itself; a read-only file opens for root and is refused here.
  // For a creating open, the name may also have been replaced since the look before it.
  Status status = Status::kOk;
  if (fstat(fd, &info) != 0) {
    status = StatusFromErrno(errno);
  } else if (S_ISDIR(info.st_mode)) {
    status = Status::kNotFound;
  } else if (IsReadOnly(info) && (flags & O_CREAT) == 0) {
    status = Status::kReadOnly;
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

Status PosixPlatform::CreateOrEmpty(std::string_view name, FileHandle* file) {
  return OpenFile(name, O_CREAT | O_TRUNC, file);
}

Status PosixPlatform::ReadAt(FileHandle file, std::uint64_t offset, void* data,
                             std::size_t count, std::size_t* moved) {
  *moved = 0;
  auto* bytes = static_cast<unsigned char*>(data);
  while (*moved < count) {
    if (offset + *moved > kMaxOffset) return Status::kIoError;
    const ssize_t n = pread(file, bytes + *moved, count - *moved,
                            static_cast<off_t>(offset + *moved));
    if (n < 0) {
      if (errno == EINTR) continue;
      return StatusFromErrno(errno);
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
    if (offset + *moved > kMaxOffset) return Status::kIoError;
    const ssize_t n = pwrite(file, bytes + *moved, count - *moved,
                             static_cast<off_t>(offset + *moved));
    if (n < 0) {
      if (errno == EINTR) continue;
      return Status::kIoError;
    }
    if (n == 0) return Status::kIoError;
    *moved += static_cast<std::size_t>(n);
  }
  return Status::kOk;
}

Status PosixPlatform::Append(FileHandle file, const void* data, std::size_t count) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = write(file, bytes + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Status::kIoError;
    }
    if (n == 0) return Status::kIoError;
    done += static_cast<std::size_t>(n);
  }
  return Status::kOk;
}

Status PosixPlatform::FileSize(FileHandle file, std::uint64_t* size) {
  struct stat info;
  if (fstat(file, &info) != 0) {
    *size = 0;
    return StatusFromErrno(errno);
  }
  *size = static_cast<std::uint64_t>(info.st_size);
  return Status::kOk;
}

Status PosixPlatform::Truncate(FileHandle file, std::uint64_t size) {
  if (size > kMaxOffset) return Status::kIoError;
  while (ftruncate(file, static_cast<off_t>(size)) != 0) {
    if (errno != EINTR) return StatusFromErrno(errno);
  }
  return Status::kOk;
}

Status PosixPlatform::Close(FileHandle file) {
  // No retry after EINTR: the descriptor is gone either way on this host.
  return close(file) == 0 || errno == EINTR ? Status::kOk : StatusFromErrno(errno);
}

Status PosixPlatform::RemoveFile(std::string_view name) {
  char path[PATH_MAX];
  if (!MapDosName(name, path)) return Status::kNotFound;
  struct stat info;
  if (lstat(path, &info) != 0) return StatusFromErrno(errno);
  if (S_ISDIR(info.st_mode)) return Status::kNotFound;
  // As under DOS, a read-only file cannot be deleted.
  if (!S_ISLNK(info.st_mode) && IsReadOnly(info)) return Status::kReadOnly;
  if (unlink(path) != 0) return StatusFromErrno(errno);
  return Status::kOk;
}

Status PosixPlatform::LockRange(FileHandle file, std::uint64_t offset, std::uint64_t length) {
  return SetLock(file, F_WRLCK, offset, length);
}

Status PosixPlatform::UnlockRange(FileHandle file, std::uint64_t offset, std::uint64_t length) {
  return SetLock(file, F_UNLCK, offset, length);
}

}  // namespace kovarn
