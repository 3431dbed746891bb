// DOS names on the host: drive letters, either separator, and case-insensitive lookup.

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <sys/stat.h>

#include "platform/dos_names.h"
#include "platform/posix/posix_platform.h"

namespace kovarn {

namespace {

// A host path built in place, kept terminated after every change.
class PathBuilder {
 public:
  explicit PathBuilder(char (&buffer)[PATH_MAX]) : buffer_(buffer) { buffer_[0] = '\0'; }

  bool Add(std::string_view s) {
    if (s.size() >= PATH_MAX - length_) return false;
    std::memcpy(buffer_ + length_, s.data(), s.size());
    length_ += s.size();
    buffer_[length_] = '\0';
    return true;
  }
  void CutTo(std::size_t length) {
    length_ = length;
    buffer_[length_] = '\0';
  }
  std::size_t length() const { return length_; }
  bool EndsInSlash() const { return length_ > 0 && buffer_[length_ - 1] == '/'; }
  const char* c_str() const { return buffer_; }

 private:
  char* buffer_;
  std::size_t length_ = 0;
};

// Appends one component to path: the entry of that exact name when there is one, else the
// first entry of the directory that differs only in case, else the component as it stands.
bool AddComponent(PathBuilder& path, std::string_view component) {
  if (path.length() > 0 && !path.EndsInSlash() && !path.Add("/")) return false;
  const std::size_t parent_length = path.length();
  if (!path.Add(component)) return false;
  struct stat info;
  if (lstat(path.c_str(), &info) == 0) return true;

  path.CutTo(parent_length);
  DIR* dir = opendir(parent_length == 0 ? "." : path.c_str());
  bool found = false;
  if (dir != nullptr) {
    while (dirent* entry = readdir(dir)) {
      if (SameDosName(entry->d_name, component)) {
        found = path.Add(entry->d_name);
        if (!found) {
          closedir(dir);
          return false;
        }
        break;
      }
    }
    closedir(dir);
  }
  return found || path.Add(component);
}

}  // namespace

// A name the host cannot hold (too long, a loop of links) is one it cannot find; an unlocked
// file system's refusal is kNotSupported whichever code it gives.
Status StatusFromErrno(int error) {
  Status::Kind kind = Status::kIoError;
  switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      kind = Status::kNotFound;
      break;
    case EISDIR:
      kind = Status::kDirectory;
      break;
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY:
      kind = Status::kReadOnly;
      break;
    case ENOLCK:
    case EOPNOTSUPP:
#if ENOTSUP != EOPNOTSUPP
    case ENOTSUP:
#endif
      kind = Status::kNotSupported;
      break;
    default:
      break;
  }
  return Status(kind, std::strerror(error));
}

bool MapDosName(std::string_view name, char (&host)[PATH_MAX]) {
  PathBuilder path(host);
  // The host would end the name at the NUL and open another file than the one named.
  if (NamesNoFile(name)) return false;
  if (const char drive = DosDrive(name)) {
    char variable[] = "KOVARN_DRIVE_X";
    variable[sizeof variable - 2] = drive;
    const char* root = std::getenv(variable);
    if (root == nullptr || root[0] == '\0') return false;
    if (!path.Add(root)) return false;
    name.remove_prefix(2);
  } else if (!name.empty() && IsSeparator(name[0])) {
    path.Add("/");
  }

  // Most names are given as the host spells them. When the whole path is there as it stands,
  // every component would be found under its exact name, so one look at the whole path gives
  // the same result as the lookup one component at a time, which only a name that is not
  // there as it stands needs.
  const std::size_t root_length = path.length();
  bool fits = true;
  std::string_view component;
  for (std::string_view rest = name; fits && NextComponent(rest, &component);) {
    fits = (path.length() == 0 || path.EndsInSlash() || path.Add("/")) && path.Add(component);
  }
  struct stat info;
  if (fits && lstat(path.c_str(), &info) == 0) return true;
  path.CutTo(root_length);

  for (std::string_view rest = name; NextComponent(rest, &component);) {
    if (!AddComponent(path, component)) return false;
  }
  return true;
}

}  // namespace kovarn
