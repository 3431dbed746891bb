/*
 * Simulates a host in memory: files, locks, searches, console, clock, speaker and program launches
 * are all plain data that a caller sets up beforehand and reads back afterwards. A name is folded
 * by Key, which indexes entries_, while order_ keeps the same keys in the order they were added,
 * so the two must change together. Opening a file yields a slot number in open_, and later calls
 * go from that slot through EntryOf to the entry. The operations that can be made to fail pass
 * through Fails, which counts them and decides whether an injected fault strikes. Locks sit in
 * held_, tied to a key and a holder.
 */
#include "platform/memory/memory_platform.h"

#include <algorithm>
#include <cstring>

#include "platform/dos_names.h"
#include "platform/launcher.h"

namespace kovarn {

namespace {

// The directory part of a key, with its final separator: what a search pattern's directory
// is compared with.
std::string_view DirectoryOf(std::string_view key) {
  // For the key C:\DATA\A.TXT the last separator is at index 7, so the first 8 characters,
  // C:\DATA\, come back. A key with no separator gives an empty view, which equals the empty
  // directory of a pattern that names none.
  std::size_t cut = key.rfind('\\');
  return cut == std::string_view::npos ? std::string_view() : key.substr(0, cut + 1);
}

// Where a range of bytes ends, held at the largest offset.
std::uint64_t EndOf(std::uint64_t offset, std::uint64_t length) {
  // Compared by subtraction, because offset + length could wrap around to a small number. A lock
  // of UINT64_MAX bytes at offset 10 ends at UINT64_MAX, not at 9.
  return length > UINT64_MAX - offset ? UINT64_MAX : offset + length;
}

// The largest offset a host file can have.
constexpr std::uint64_t kMaxOffset = static_cast<std::uint64_t>(INT64_MAX);

// The last component of a name as it was given.
std::string_view BareOf(std::string_view name) {
  // NextComponent takes the components off the front of name one at a time, so what is left in
  // bare when it stops is the last one; a name with no components gives an empty view.
  std::string_view bare, component;
  while (NextComponent(name, &component)) bare = component;
  return bare;
}

}  // namespace

std::string MemoryPlatform::Key(std::string_view name) { return FoldedDosName(name); }

// The pointer stays good while other entries come and go, since a std::map does not move its
// nodes; it dies when this entry is erased.
MemoryPlatform::Entry* MemoryPlatform::Find(std::string_view name) {
  if (NamesNoFile(name)) return nullptr;
  auto it = entries_.find(Key(name));
  return it == entries_.end() ? nullptr : &it->second;
}

const MemoryPlatform::Entry* MemoryPlatform::Find(std::string_view name) const {
  if (NamesNoFile(name)) return nullptr;
  auto it = entries_.find(Key(name));
  return it == entries_.end() ? nullptr : &it->second;
}

// A name already present keeps its id and its place in order_, and its version goes on rising, so
// the replacement looks like a write to the same file. A new one starts at version 1. No operation
// is counted, which lets CreateOrEmpty and RenameFile use this without setting off another fault.
void MemoryPlatform::AddFile(std::string_view name, std::string_view bytes, bool read_only) {
  std::string key = Key(name);
  if (entries_.find(key) == entries_.end()) {
    order_.push_back(key);
    entries_[key].id = ++last_id_;
  }
  Entry& entry = entries_[key];
  ++entry.version;
  entry.name = std::string(name);
  entry.bytes = std::string(bytes);
  entry.read_only = read_only;
  entry.directory = false;
}

// The version is left alone here, so a directory that is new has version 0.
void MemoryPlatform::AddDirectory(std::string_view name) {
  std::string key = Key(name);
  if (entries_.find(key) == entries_.end()) {
    order_.push_back(key);
    entries_[key].id = ++last_id_;
  }
  Entry& entry = entries_[key];
  entry.name = std::string(name);
  entry.directory = true;
}

bool MemoryPlatform::HasFile(std::string_view name) const {
  const Entry* entry = Find(name);
  return entry != nullptr && !entry->directory;
}

std::string MemoryPlatform::FileBytes(std::string_view name) const {
  const Entry* entry = Find(name);
  return entry == nullptr ? std::string() : entry->bytes;
}

// The version does not change, so IdentityOf reports the same times as before. A directory can be
// marked too, and CheckDirectory then refuses it.
void MemoryPlatform::SetReadOnly(std::string_view name, bool read_only) {
  if (Entry* entry = Find(name)) entry->read_only = read_only;
}

// The read-only mark does not stop this, unlike an open through a handle. Missing names and
// directories are left as they are.
void MemoryPlatform::RewriteFile(std::string_view name, std::string_view bytes) {
  if (Entry* entry = Find(name); entry != nullptr && !entry->directory) {
    entry->bytes = std::string(bytes);
    ++entry->version;
  }
}

// A missing name gives the default identity. With fine times the version serves as both times, so
// two writes in a row differ by at least 1; with coarse times both are 0 and only the size or the
// id can tell a change.
FileIdentity MemoryPlatform::IdentityOf(std::string_view name) const {
  FileIdentity identity;
  const Entry* entry = Find(name);
  if (entry == nullptr) return identity;
  identity.exists = true;
  identity.size = entry->bytes.size();
  identity.modified = coarse_times ? 0 : static_cast<std::int64_t>(entry->version);
  identity.changed = identity.modified;
  identity.file_id = entry->id;
  identity.fine_times = !coarse_times;
  return identity;
}

void MemoryPlatform::LockElsewhere(std::string_view name) { LockElsewhere(name, 0, UINT64_MAX); }

void MemoryPlatform::LockElsewhere(std::string_view name, std::uint64_t offset,
                                   std::uint64_t length) {
  // kNoFile as the holder marks another process. No open handle has that value, so TryLockRange
  // finds this range in the way of whichever handle asks.
  held_.push_back({Key(name), kNoFile, offset, length});
}

// Drops all of the other process's ranges on the file at once, however many LockElsewhere calls
// made them; ranges held by this host's own handles stay.
void MemoryPlatform::ReleaseElsewhere(std::string_view name) {
  const std::string key = Key(name);
  std::erase_if(held_, [&](const HeldRange& r) { return r.holder == kNoFile && r.key == key; });
}

std::vector<std::string> MemoryPlatform::Names() const {
  std::vector<std::string> names;
  // at() throws for a key without an entry, so whatever erases from entries_ must erase the key
  // from order_ as well.
  for (const std::string& key : order_) names.push_back(entries_.at(key).name);
  return names;
}

int MemoryPlatform::OpenHandles() const {
  return static_cast<int>(
      std::count_if(open_.begin(), open_.end(), [](const OpenFile& f) { return f.in_use; }));
}

void MemoryPlatform::FailAt(Op op, int k, Fault fault) {
  int i = static_cast<int>(op);
  // The target is an absolute count: with 4 reads done, k = 2 stores 6, and the sixth read fails.
  // A second call for the same kind replaces the first.
  fail_at_[i] = k == 0 ? 0 : counts_[i] + k;
  fault_[i] = fault;
}

// Call this once per operation, since the call itself is what counts it. The fault strikes once:
// the count moves past the target and does not come back to it, so a retry succeeds unless FailAt
// is called again.
bool MemoryPlatform::Fails(Op op, std::string_view file) {
  int i = static_cast<int>(op);
  ++counts_[i];
  if (fail_at_[i] == 0 || counts_[i] != fail_at_[i]) return false;
  fault_file = std::string(file);
  return true;
}

Status MemoryPlatform::Failed(Status::Kind kind) {
  switch (kind) {
    case Status::kNotFound: return Status(kind, "No such file or directory");
    case Status::kDirectory: return Status(kind, "Is a directory");
    case Status::kReadOnly: return Status(kind, "Permission denied");
    case Status::kNotSupported: return Status(kind, "No locks available");
    case Status::kBusy: return Status(kind, kInUseWords);
    case Status::kNoMatch: return Status(kind, kNoMatchWords);
    case Status::kIoError: return Status(kind, "Input/output error");
    default: return Status(kind);
  }
}

bool MemoryPlatform::Unmapped(std::string_view name) const {
  const char drive = DosDrive(name);
  return drive != 0 && unmapped_drives.find(drive) != std::string::npos;
}

Status MemoryPlatform::FailedUnmapped(std::string_view name) {
  const char drive = DosDrive(name);
  const std::string words =
      std::string("drive ") + drive + ": is not mapped (set KOVARN_DRIVE_" + drive + ")";
  return Status(Status::kUnmapped, words);
}

bool MemoryPlatform::HostPath(std::string_view name, HostText* path) {
  // Cleared first, so that a false return leaves an empty path and not the one from an earlier
  // call.
  path->Assign("");
  if (Unmapped(name)) return false;
  // The in-memory host's own path of a name is its key: the name as the host folds it.
  path->Assign(Key(name));
  return true;
}

bool MemoryPlatform::GetEnvironment(std::string_view name, Text255* value) {
  // The variable's name is matched exactly, with no folding of case. When it is not set, *value is
  // left untouched.
  auto it = environment.find(std::string(name));
  if (it == environment.end()) return false;
  value->Assign(it->second);
  return true;
}

// The slot holds a key and not a pointer, so the entry is looked up again at each use. Once the
// file is removed or renamed away the handle gets nullptr, until an entry with the same key is
// added.
MemoryPlatform::Entry* MemoryPlatform::EntryOf(FileHandle file) {
  if (file < 0 || static_cast<std::size_t>(file) >= open_.size() || !open_[file].in_use) {
    return nullptr;
  }
  auto it = entries_.find(open_[file].key);
  return it == entries_.end() ? nullptr : &it->second;
}

Status MemoryPlatform::Open(std::string_view name, FileHandle* file) {
  *file = kNoFile;
  // Counted before the name is examined, so attempts on missing, read-only or unmapped files also
  // count towards the k-th open.
  if (Fails(Op::kOpen, name)) return Failed(Status::kIoError);
  if (Unmapped(name)) return FailedUnmapped(name);
  Entry* entry = Find(name);
  if (entry == nullptr) return Failed(Status::kNotFound);
  if (entry->directory) return Failed(Status::kDirectory);
  if (entry->read_only) return Failed(Status::kReadOnly);
  // The lowest free slot is taken, so handle numbers are reused: with 0, 1 and 2 open, closing 1
  // makes the next open return 1.
  std::size_t slot = 0;
  while (slot < open_.size() && open_[slot].in_use) ++slot;
  if (slot == open_.size()) open_.emplace_back();
  open_[slot].key = Key(name);
  open_[slot].in_use = true;
  *file = static_cast<FileHandle>(slot);
  return Status::kOk;
}

Status MemoryPlatform::OpenExisting(std::string_view name, FileHandle* file) {
  return Open(name, file);
}

Status MemoryPlatform::OpenForAppend(std::string_view name, FileHandle* file) {
  return Open(name, file);
}

Status MemoryPlatform::OpenExistingNoLink(std::string_view name, FileHandle* file) {
  return Open(name, file);
}

// One call counts as a kCreate and, through Open at the end, as a kOpen. A fault set on kOpen
// therefore strikes after the file has already been made or emptied.
Status MemoryPlatform::CreateOrEmpty(std::string_view name, FileHandle* file) {
  *file = kNoFile;
  if (Fails(Op::kCreate, name)) return Failed(Status::kIoError);
  if (Unmapped(name)) return FailedUnmapped(name);
  if (NamesNoFile(name)) return Failed(Status::kNotFound);
  Entry* entry = Find(name);
  if (entry != nullptr && entry->directory) return Failed(Status::kDirectory);
  if (entry != nullptr && entry->read_only) return Failed(Status::kReadOnly);
  if (entry == nullptr) AddFile(name, "");
  // The emptying raises the version even when the file was empty already. A file made just above
  // has version 1 from AddFile and leaves here with 2.
  Find(name)->bytes.clear();
  ++Find(name)->version;
  return Open(name, file);
}

Status MemoryPlatform::CopyAccess(FileHandle from, FileHandle to) {
  // Every file here is the tests' own: the access is all that a copy needs.
  if (EntryOf(from) == nullptr || EntryOf(to) == nullptr) {
    return Failed(Status::kIoError);
  }
  return Status::kOk;
}

Status MemoryPlatform::OpenNodeLock(std::string_view name, FileHandle* file) {
  return CreateOrEmpty(name, file);
}

Status MemoryPlatform::Sync(FileHandle file) {
  Entry* entry = EntryOf(file);
  // A sync is counted as a write: after FailAt(Op::kWrite, 2), one write followed by a sync makes
  // the sync fail. A handle with no entry is refused before anything is counted.
  if (entry == nullptr || Fails(Op::kWrite, entry->name)) {
    return Failed(Status::kIoError);
  }
  return Status::kOk;
}

Status MemoryPlatform::ReadAt(FileHandle file, std::uint64_t offset, void* data,
                              std::size_t count, std::size_t* moved) {
  *moved = 0;
  Entry* entry = EntryOf(file);
  if (entry == nullptr) return Failed(Status::kIoError);
  // The comparison guards the unsigned subtraction, which would wrap for an offset past the end.
  // With 10 bytes in the file, 4 wanted at offset 8 gives n = 2, and at offset 12 gives 0.
  std::size_t n = offset >= entry->bytes.size()
                      ? 0
                      : static_cast<std::size_t>(
                            std::min<std::uint64_t>(count, entry->bytes.size() - offset));
  if (Fails(Op::kRead, entry->name)) {
    // Of the 2 bytes in that case a short fault delivers 1 and sets the other 3 of the buffer to
    // 0xA5. It returns kShortRead, the status a read at the end of the file also has; a plain
    // fault returns kIoError. Neither adds to bytes_read.
    std::size_t kept = Short(Op::kRead) ? n / 2 : 0;
    std::memcpy(data, entry->bytes.data() + offset, kept);
    std::memset(static_cast<char*>(data) + kept, 0xA5, count - kept);
    *moved = kept;
    return Short(Op::kRead) ? Status::kShortRead : Failed(Status::kIoError);
  }
  if (n > 0) std::memcpy(data, entry->bytes.data() + offset, n);
  *moved = n;
  bytes_read[entry->name] += n;
  return n == count ? Status::kOk : Status::kShortRead;
}

Status MemoryPlatform::WriteAt(FileHandle file, std::uint64_t offset, const void* data,
                               std::size_t count, std::size_t* moved) {
  *moved = 0;
  Entry* entry = EntryOf(file);
  if (entry == nullptr) return Failed(Status::kIoError);
  bool fails = Fails(Op::kWrite, entry->name);
  // A short fault rounds down: of 5 bytes 2 are written, and of 1 byte none.
  std::size_t n = !fails ? count : Short(Op::kWrite) ? count / 2 : 0;
  if (n > 0) {
    // A write past the end fills the gap with zeros: 3 bytes at offset 6 of a 4-byte file make it
    // 9 long, with bytes 4 and 5 zero. A write of no bytes neither extends the file nor raises the
    // version.
    if (entry->bytes.size() < offset + n) entry->bytes.resize(offset + n, '\0');
    std::memcpy(entry->bytes.data() + offset, data, n);
    ++entry->version;
  }
  *moved = n;
  return fails ? Failed(Status::kIoError) : Status::kOk;
}

Status MemoryPlatform::Append(FileHandle file, const void* data, std::size_t count,
                              std::size_t* moved) {
  *moved = 0;
  Entry* entry = EntryOf(file);
  if (entry == nullptr) return Failed(Status::kIoError);
  // A short fault is a disk that fills up in the middle of the bytes.
  const bool fails = Fails(Op::kWrite, entry->name);
  *moved = !fails ? count : Short(Op::kWrite) ? count / 2 : 0;
  entry->bytes.append(static_cast<const char*>(data), *moved);
  if (*moved > 0) ++entry->version;
  return fails ? Failed(Status::kIoError) : Status::kOk;
}

Status MemoryPlatform::FileSize(FileHandle file, std::uint64_t* size) {
  *size = 0;
  Entry* entry = EntryOf(file);
  if (entry == nullptr || Fails(Op::kSize, entry->name)) {
    return Failed(Status::kIoError);
  }
  *size = entry->bytes.size();
  return Status::kOk;
}

Status MemoryPlatform::Truncate(FileHandle file, std::uint64_t size) {
  Entry* entry = EntryOf(file);
  if (entry == nullptr || Fails(Op::kTruncate, entry->name)) {
    return Failed(Status::kIoError);
  }
  // Also lengthens, adding zeros, when size is beyond the present end. The version rises even if
  // the length stays the same.
  entry->bytes.resize(size, '\0');
  ++entry->version;
  return Status::kOk;
}

Status MemoryPlatform::Close(FileHandle file) {
  if (file < 0 || static_cast<std::size_t>(file) >= open_.size() || !open_[file].in_use) {
    return Failed(Status::kIoError);
  }
  // A handle whose file was removed meanwhile is released all the same, as on a real host.
  Entry* entry = EntryOf(file);
  // The entry has to be looked up before this, because EntryOf gives nullptr for a slot not in
  // use. The slot and its locks are let go before the fault is tested, so a close that reports
  // failure has still closed the handle and must not be repeated.
  open_[file].in_use = false;
  std::erase_if(held_, [&](const HeldRange& r) { return r.holder == file; });
  if (entry != nullptr && Fails(Op::kClose, entry->name)) return Failed(Status::kIoError);
  return Status::kOk;
}

Status MemoryPlatform::RemoveFile(std::string_view name) {
  if (Fails(Op::kRemove, name)) return Failed(Status::kIoError);
  if (Unmapped(name)) return FailedUnmapped(name);
  // The key is a copy of its own, so it is still there to find the place in order_ after the entry
  // has been erased.
  std::string key = Key(name);
  auto it = entries_.find(key);
  if (it == entries_.end() || NamesNoFile(name)) return Failed(Status::kNotFound);
  if (it->second.directory) return Failed(Status::kDirectory);
  if (it->second.read_only) return Failed(Status::kReadOnly);
  entries_.erase(it);
  order_.erase(std::find(order_.begin(), order_.end(), key));
  return Status::kOk;
}

Status MemoryPlatform::RenameFile(std::string_view from, std::string_view to) {
  // The fault is recorded under the new name, so fault_file holds to and not from.
  if (Fails(Op::kRename, to)) return Failed(Status::kIoError);
  if (Unmapped(from)) return FailedUnmapped(from);
  if (Unmapped(to)) return FailedUnmapped(to);
  Entry* source = Find(from);
  Entry* target = Find(to);
  if (source == nullptr || NamesNoFile(to)) return Failed(Status::kNotFound);
  if (source->directory) return Failed(Status::kDirectory);
  if (target != nullptr && target->directory) return Failed(Status::kDirectory);
  if (target != nullptr && target->read_only) return Failed(Status::kReadOnly);
  // Two spellings of one name reach the same entry. Without this return the erase at the end would
  // delete the very file being renamed; as it is, even the old spelling stays.
  if (source == target) return Status::kOk;
  std::string bytes = std::move(source->bytes);
  bool read_only = source->read_only;
  const std::uint64_t id = source->id;
  // A replaced file keeps its place and spelling in the listing, as a host's directory does.
  if (target == nullptr) AddFile(to, "");
  target = Find(to);
  target->bytes = std::move(bytes);
  target->read_only = read_only;
  // The file brings its id along while the version goes on from the target's: renaming onto a file
  // at version 5 gives version 6 with the source's id. That is how IdentityOf shows that another
  // file now has the name.
  target->id = id;
  ++target->version;
  std::string key = Key(from);
  entries_.erase(key);
  order_.erase(std::find(order_.begin(), order_.end(), key));
  return Status::kOk;
}

// As on the real hosts, the bytes are locked against every other handle, of this process or
// another, and a handle's locks go with its close.
Status MemoryPlatform::TryLockRange(FileHandle file, std::uint64_t offset, std::uint64_t length) {
  // Runs before the entry is looked up and the held ranges are searched, because the hook may
  // remove the file or change held_.
  if (on_lock) on_lock(*this, offset, length);
  Entry* entry = EntryOf(file);
  if (entry == nullptr || Fails(Op::kLock, entry->name)) {
    return Failed(Status::kIoError);
  }
  if (length == 0) return Status::kOk;
  // The first test keeps the subtraction from wrapping. Together they ensure that offset + length
  // below cannot overflow, so it needs no EndOf, unlike the held ranges, which may reach
  // UINT64_MAX.
  if (offset > kMaxOffset || length > kMaxOffset - offset) {
    return Failed(Status::kIoError);
  }
  if (!locks_supported) return Failed(Status::kNotSupported);
  const std::string& key = open_[file].key;
  const std::uint64_t end = offset + length;
  for (const HeldRange& held : held_) {
    // Ends are exclusive: a range held at 0 for 10 bytes blocks a request at 9 but not one at 10.
    // The handle's own ranges are passed over, so it may lock the same bytes twice, and each grant
    // adds a range to held_.
    if (held.key == key && held.holder != file && held.offset < end &&
        offset < EndOf(held.offset, held.length)) {
      return Failed(Status::kBusy);
    }
  }
  held_.push_back({key, file, offset, length});
  ++lock_count;
  return Status::kOk;
}

void MemoryPlatform::DropLocks(FileHandle holder, const std::string& key, std::uint64_t offset,
                               std::uint64_t length) {
  // Unlocking 4 bytes at 3 out of a range of 10 at 0 leaves two ranges, 3 bytes at 0 and 3 bytes
  // at 7. The survivors go into a new vector because held_ cannot grow while it is being walked.
  const std::uint64_t end = EndOf(offset, length);
  std::vector<HeldRange> kept;
  for (const HeldRange& held : held_) {
    const std::uint64_t held_end = EndOf(held.offset, held.length);
    if (held.holder != holder || held.key != key || held_end <= offset || end <= held.offset) {
      kept.push_back(held);
      continue;
    }
    // What the unlocked bytes leave of the range on either side stays locked.
    if (held.offset < offset) kept.push_back({key, holder, held.offset, offset - held.offset});
    if (end < held_end) kept.push_back({key, holder, end, held_end - end});
  }
  held_ = std::move(kept);
}

Status MemoryPlatform::UnlockRange(FileHandle file, std::uint64_t offset, std::uint64_t length) {
  if (EntryOf(file) == nullptr) return Failed(Status::kIoError);
  if (length == 0) return Status::kOk;
  // Bytes the handle does not hold are no error: nothing is dropped, yet the call succeeds and is
  // counted. An unlock of length 0 is not counted.
  DropLocks(file, open_[file].key, offset, length);
  ++unlock_count;
  return Status::kOk;
}

// A missing file is a success with exists false; only an unmapped drive is reported as a failure.
Status MemoryPlatform::IdentifyFile(std::string_view name, FileIdentity* identity) {
  *identity = FileIdentity{};
  if (Unmapped(name)) return FailedUnmapped(name);
  *identity = IdentityOf(name);
  return Status::kOk;
}

Status MemoryPlatform::FindFirst(std::string_view pattern, SearchHandle* search, Text255* name) {
  *search = kNoSearch;
  if (NamesNoFile(pattern)) return Status::kNotFound;
  name->Clear();
  std::string_view dos_directory, mask;
  SplitDosPattern(pattern, &dos_directory, &mask);
  if (mask.empty() || mask.size() > Text255::kCapacity) return Failed(Status::kNoMatch);
  if (Unmapped(dos_directory)) return FailedUnmapped(dos_directory);
  std::string directory = Key(dos_directory);
  // DirectoryOf keeps the final separator, so the pattern's directory needs one as well or no key
  // would compare equal. An empty directory stays empty, to match keys that have none.
  if (!directory.empty() && directory.back() != '\\') directory.push_back('\\');
  // The matches are copied out now, in the order the entries were added, so files added or removed
  // while the caller steps through the search do not disturb it.
  Search found;
  for (const std::string& key : order_) {
    // The match keeps the spelling the name was given with, as a host listing does.
    const std::string_view given = BareOf(entries_.at(key).name);
    if (DirectoryOf(key) == directory && DosNameMatches(mask, given)) {
      found.matches.emplace_back(given);
    }
  }
  if (found.matches.empty()) return Failed(Status::kNoMatch);
  std::size_t slot = 0;
  while (slot < searches_.size() && searches_[slot].in_use) ++slot;
  if (slot == searches_.size()) searches_.emplace_back();
  // Overwrites the whole slot, which sets next back to 0 for a slot that an earlier search had
  // used.
  searches_[slot] = found;
  searches_[slot].in_use = true;
  *search = static_cast<SearchHandle>(slot);
  return FindNext(*search, name);
}

Status MemoryPlatform::FindNext(SearchHandle search, Text255* name) {
  if (search < 0 || static_cast<std::size_t>(search) >= searches_.size()) return Status::kNoMatch;
  Search& s = searches_[search];
  // Running out of matches does not free the slot; FindClose does that.
  if (!s.in_use || s.next == s.matches.size()) return Status::kNoMatch;
  name->Assign(s.matches[s.next++]);
  return Status::kOk;
}

void MemoryPlatform::FindClose(SearchHandle search) {
  if (search >= 0 && static_cast<std::size_t>(search) < searches_.size()) {
    searches_[search].in_use = false;
  }
}

void MemoryPlatform::Write(std::string_view text) {
  // Text goes to both transcripts, whereas colors, cursor moves and clearing go to console_trace
  // alone. A test can so compare the plain words without the marks.
  console.append(text);
  console_trace.append(text);
}

void MemoryPlatform::EndLine() { Write("\r\n"); }

void MemoryPlatform::EndHostLine() { Write("\n"); }

void MemoryPlatform::SetTextColor(int color) {
  console_trace += "{fg" + std::to_string(color) + "}";
}

void MemoryPlatform::SetBackground(int color) {
  console_trace += "{bg" + std::to_string(color) + "}";
}

void MemoryPlatform::RestoreColors() { console_trace += "{restore}"; }

void MemoryPlatform::MoveCursor(int column, int row) {
  console_trace += "{goto" + std::to_string(column) + "," + std::to_string(row) + "}";
}

void MemoryPlatform::ClearScreen() { console_trace += "{cls}"; }

void MemoryPlatform::ClearToEndOfLine() { console_trace += "{eol}"; }

void MemoryPlatform::TimeOfDay(int* h, int* m) {
  *h = hour;
  *m = minute;
  ++time_reads;
}

void MemoryPlatform::LocalDateTime(DateTime* now) {
  *now = date;
  // The hour and minute stored in date are overridden by the fields TimeOfDay uses, so the two
  // clocks agree; the seconds come from date. Only TimeOfDay adds to time_reads.
  now->hour = hour;
  now->minute = minute;
}

void MemoryPlatform::SleepMs(int milliseconds) {
  // Returns at once and does not move the clock. Sleeps share one list with the tones, so a tone
  // of 440 hertz held for 200 milliseconds reads as kOn 440, kSleep 200, kOff 0.
  sound.push_back({SoundEvent::kSleep, milliseconds});
}

void MemoryPlatform::SpeakerOn(int hertz) { sound.push_back({SoundEvent::kOn, hertz}); }

void MemoryPlatform::SpeakerOff() { sound.push_back({SoundEvent::kOff, 0}); }

// Parsed afresh at each call, so a change to environment takes effect at the next launch.
Launcher<char> MemoryPlatform::LauncherSetting() const {
  auto setting = environment.find(kLauncherVariable);
  if (setting == environment.end()) return Launcher<char>();
  return ParseLauncher(std::string_view(setting->second));
}

Status MemoryPlatform::CheckLaunch(std::string_view program, HostText* runs) {
  runs->Assign("");
  if (Unmapped(program)) return FailedUnmapped(program);
  // Set before the checks, so a failure for a missing program or a directory still tells the
  // caller which path was meant. A launcher's first word replaces it below.
  runs->Assign(Key(program));
  const Entry* entry = Find(program);
  if (entry == nullptr) return Failed(Status::kNotFound);
  if (entry->directory) return Failed(Status::kDirectory);
  // Through a launcher the program need only be there; this host finds every launcher.
  const Launcher<char> launcher = LauncherSetting();
  if (launcher.use == LauncherUse::kTooLong) {
    return Status(Status::kIoError, kLauncherTooLongWords);
  }
  std::string_view words = launcher.words, first;
  if (NextLauncherWord(&words, &first)) runs->Assign(first);
  return Status::kOk;
}

Status MemoryPlatform::CheckDirectory(std::string_view name) {
  if (Unmapped(name)) return FailedUnmapped(name);
  const std::string key = Key(name);
  // A key of three characters with a colon second, such as C:\, is a drive's root, accepted
  // without an entry of its own.
  if (key.size() == 3 && key[1] == ':') return Status::kOk;
  const Entry* entry = Find(name);
  if (entry == nullptr) return Failed(Status::kNotFound);
  if (!entry->directory) return Status(Status::kNotFound, "Not a directory");
  if (entry->read_only) return Failed(Status::kReadOnly);
  return Status::kOk;
}

// As on the real hosts: a command text that would have to be cut is not passed on, and a
// program run directly that is not there cannot be started; the words name it. Through a
// launcher, the program is the launcher's to find.
Status MemoryPlatform::Launch(std::string_view program, std::string_view command_text,
                              bool* started) {
  *started = false;
  // A requested stop is not a failure: the status is kOk and only *started, still false, tells
  // that nothing ran. Callers have to look at both.
  if (stop_requested) return Status::kOk;
  if (Unmapped(program)) return FailedUnmapped(program);
  const std::string path = Key(program);
  if (!CommandTextFits(command_text)) {
    return Status(Status::kIoError, path + ": " + std::string(kCommandTextTooLongWords));
  }
  const Launcher<char> launcher = LauncherSetting();
  if (launcher.use == LauncherUse::kTooLong) {
    return Status(Status::kIoError, kLauncherTooLongWords);
  }
  const Entry* entry = Find(program);
  if (launcher.use == LauncherUse::kNone && (entry == nullptr || entry->directory)) {
    const Status failed = Failed(entry == nullptr ? Status::kNotFound : Status::kDirectory);
    return Status(failed.kind(), path + ": " + std::string(failed.words()));
  }
  *started = true;
  // Recorded before the hook runs, so on_launch can read its own launch at the back of the list.
  // The hook may also remove files, so entry must not be used after it.
  launches.push_back({std::string(program), std::string(command_text)});
  if (on_launch) on_launch(*this);
  return Status::kOk;
}

}  // namespace kovarn
