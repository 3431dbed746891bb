#include "handoff/path_files.h"

#include <cstddef>

#include "handoff/transfer_program.h"
#include "support/console.h"
#include "support/record_file.h"

namespace kovarn {

namespace {

inline constexpr std::size_t kCopyBlock = 2048;

// A move is a copy and a delete. The old name is deleted only when the copy went through
// whole: a path file that could not be copied stays where it was rather than being lost.
// True when the contents reached the new name.
bool MovePathFile(Platform& host, std::string_view source, std::string_view dest) {
  if (CopyFileTo(host, source, dest) != 0) return false;
  host.RemoveFile(source);
  return true;
}

// The name a copy is made under, beside its destination: the destination's name with its last
// character made "$" ("BMPATH.OL$").
FullName CopyName(std::string_view dest) {
  FullName name(dest.substr(0, dest.empty() ? 0 : dest.size() - 1));
  name.Append(!dest.empty() && dest.back() == '$' ? '~' : '$');
  return name;
}

}  // namespace

bool FileExists(Platform& host, std::string_view name, Status* failure) {
  SearchHandle search = kNoSearch;
  Text255 found;
  const Status listed = host.FindFirst(name, &search, &found);
  if (listed != Status::kOk) {
    if (failure != nullptr) *failure = listed;
    return false;
  }
  host.FindClose(search);
  return true;
}

std::uint8_t CopyFileTo(Platform& host, std::string_view source, std::string_view dest) {
  if (source == dest) return 1;
  FileHandle from = kNoFile;
  // A path file that is a symbolic link could hand any file the door may read (a root-only
  // one) to whoever may write the configuration directory: it is not copied.
  if (host.OpenExistingNoLink(source, &from) != Status::kOk) return 2;
  // The copy goes to a new file that takes the destination's name only once it is complete
  // and closed: a copy that fails leaves the destination as it was (an earlier BMPATH.OLD, say),
  // never a cut-off one in use, and a link planted under the destination's name is replaced,
  // never written through. A copy left by a run cut short gives way first.
  FullName copy = CopyName(dest);
  host.RemoveFile(copy);
  FileHandle to = kNoFile;
  if (copy == source || host.CreateOrEmpty(copy, &to) != Status::kOk) {
    host.Close(from);
    if (copy != source) host.RemoveFile(copy);  // a create that failed half-way
    return 3;
  }
  // The copy is the door's own until it has the source's permissions, never wider ones.
  if (host.CopyAccess(from, to) != Status::kOk) {
    host.Close(from);
    host.Close(to);
    host.RemoveFile(copy);
    return 3;
  }

  bool failed = false;
  std::uint8_t buffer[kCopyBlock];
  std::uint64_t offset = 0;
  std::size_t read = 0;
  std::size_t written = 0;
  for (;;) {
    Status status = host.ReadAt(from, offset, buffer, kCopyBlock, &read);
    // A block that could not be read is a copy that stopped short, like a short write:
    // the source must not be taken for copied.
    if (status != Status::kOk && status != Status::kShortRead) {
      failed = true;
      break;
    }
    written = 0;
    if (read > 0) host.WriteAt(to, offset, buffer, read, &written);
    if (read == 0 || written != read) break;
    offset += read;
  }

  host.Close(from);
  // A full disk may show only at the close: the copy is complete once that succeeded too.
  const bool complete = host.Close(to) == Status::kOk && !failed && read == written;
  // A destination that may not be replaced (read-only, a directory) is one not created.
  if (complete && host.RenameFile(copy, dest) == Status::kOk) return 0;
  host.RemoveFile(copy);
  return complete ? 3 : 4;
}

void FixPathFiles(DoorState& door) {
  Platform& host = *door.host;
  ConsoleLine(host, {"Searching for pesky BIMODEM.PTH files"});
  FullName bimodem_pth = JoinName(door.ConfigPath, kBimodemPathName);
  FullName kovarn_pth = JoinName(door.ConfigPath, kDoorPathName);

  // An old BIMODEM.PTH that could not be saved as BMPATH.OLD still holds its only copy, so
  // the prepared file is not copied over it; KO-VARN.PTH then waits for a later run.
  bool old_kept = false;
  if (FileExists(host, bimodem_pth)) {
    ConsoleLine(host, {"Renaming BIMODEM.PTH to BMPATH.OLD"});
    FullName old_pth = JoinName(door.ConfigPath, kOldPathName);
    old_kept = !MovePathFile(host, bimodem_pth, old_pth);
  }
  if (FileExists(host, kovarn_pth)) {
    ConsoleLine(host, {"Found KO-VARN.PTH...Renaming to Bimodem.pth"});
    if (!old_kept) MovePathFile(host, kovarn_pth, bimodem_pth);
  }
}

}  // namespace kovarn
