// Directory search by DOS pattern over a small fixed table of open directories.

#include <cstring>

#include <dirent.h>

#include "platform/dos_names.h"
#include "platform/posix/posix_platform.h"

namespace kovarn {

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

  std::string_view dos_directory, mask;
  SplitDosPattern(pattern, &dos_directory, &mask);
  if (mask.empty() || mask.size() > Text255::kCapacity) {
    return Status(Status::kNoMatch, kNoMatchWords);
  }

  char directory[PATH_MAX];
  if (!MapDosName(dos_directory, directory)) return Unmapped(dos_directory);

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
  if (slot->dir == nullptr) return Failed(errno);
  slot->mask.Assign(mask);
  slot->started = ++searches_started_;
  if (!NextMatch(*slot, name)) return Status(Status::kNoMatch, kNoMatchWords);
  *search = static_cast<SearchHandle>(slot - searches_);
  return Status::kOk;
}

Status PosixPlatform::FindNext(SearchHandle search, Text255* name) {
  name->Clear();
  if (search < 0 || search >= kSearchSlots || searches_[search].dir == nullptr) {
    return Status::kNoMatch;
  }
  return NextMatch(searches_[search], name) ? Status::kOk : Status::kNoMatch;
}

void PosixPlatform::FindClose(SearchHandle search) {
  if (search >= 0 && search < kSearchSlots) ReleaseSlot(searches_[search]);
}

}  // namespace kovarn
