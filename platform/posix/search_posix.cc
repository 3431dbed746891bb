// Directory search by DOS pattern over a small fixed table of open directories.

#include <cstring>

#include <dirent.h>

#include "platform/posix/posix_platform.h"

namespace kovarn {

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace

void PosixPlatform::ReleaseSlot(SearchSlot& slot) {
  if (slot.dir != nullptr) closedir(slot.dir);
  slot.dir = nullptr;
}

bool PosixPlatform::NextMatch(SearchSlot& slot, Text255* name) {
  while (dirent* entry = readdir(slot.dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    if (DosNameMatches(slot.mask, entry->d_name)) {
      name->Assign(entry->d_name);
      return true;
    }
  }
  // The door need not close a search it has run to the end, so the slot is freed here.
  ReleaseSlot(slot);
  return false;
}

Status PosixPlatform::FindFirst(std::string_view pattern, SearchHandle* search, Text255* name) {
  *search = kNoSearch;
  name->Clear();

  // Trailing separators are empty components and are skipped like any other.
  while (!pattern.empty() && IsSeparator(pattern.back())) pattern.remove_suffix(1);
  std::size_t mask_at = pattern.size();
  while (mask_at > 0 && !IsSeparator(pattern[mask_at - 1])) --mask_at;
  if (mask_at == 0 && pattern.size() >= 2 && pattern[1] == ':') mask_at = 2;
  const std::string_view mask = pattern.substr(mask_at);
  if (mask.empty() || mask.size() > Text255::kCapacity) return Status::kNotFound;

  char directory[PATH_MAX];
  if (!MapDosName(pattern.substr(0, mask_at), directory)) return Status::kNotFound;

  // A door that leaves searches open must not run out of them: the oldest gives way.
  SearchSlot* slot = &searches_[0];
  for (SearchSlot& candidate : searches_) {
    if (candidate.dir == nullptr) {
      slot = &candidate;
      break;
    }
    if (candidate.started < slot->started) slot = &candidate;
  }
  ReleaseSlot(*slot);

  slot->dir = opendir(directory[0] == '\0' ? "." : directory);
  if (slot->dir == nullptr) return Status::kNotFound;
  slot->mask.Assign(mask);
  slot->started = ++searches_started_;
  if (!NextMatch(*slot, name)) return Status::kNotFound;
  *search = static_cast<SearchHandle>(slot - searches_);
  return Status::kOk;
}

Status PosixPlatform::FindNext(SearchHandle search, Text255* name) {
  name->Clear();
  if (search < 0 || search >= kSearchSlots || searches_[search].dir == nullptr) {
    return Status::kNotFound;
  }
  return NextMatch(searches_[search], name) ? Status::kOk : Status::kNotFound;
}

void PosixPlatform::FindClose(SearchHandle search) {
  if (search >= 0 && search < kSearchSlots) ReleaseSlot(searches_[search]);
}

}  // namespace kovarn
