// Directory search by DOS pattern over a small fixed table of open listings.

#include <cwchar>

#include "platform/dos_names.h"
#include "platform/win32/win32_host.h"

namespace kovarn {

namespace {

// Whether a listed entry is reported, with *name its code page 437 spelling. The door's own
// pattern match looks at the long name: Windows' own match also looks at the 8.3 short names,
// so "*.DIR" would find "A Long File Name.Directory" by its short name.
bool Reported(const WIN32_FIND_DATAW& entry, const Text255& mask, Text255* name) {
  const wchar_t* found = entry.cFileName;
  if (std::wcscmp(found, L".") == 0 || std::wcscmp(found, L"..") == 0) return false;
  std::string bytes;
  // A name without code page 437 spelling could not be opened again by the door.
  if (!DosFromWide(found, &bytes) || bytes.size() > Text255::kCapacity) return false;
  if (!DosNameMatches(mask.view(), bytes)) return false;
  name->Assign(bytes);
  return true;
}

}  // namespace

void Win32Platform::ReleaseSlot(SearchSlot& slot) {
  if (slot.find != nullptr) ::FindClose(slot.find);
  slot.find = nullptr;
}

bool Win32Platform::NextMatch(SearchSlot& slot, Text255* name) {
  WIN32_FIND_DATAW entry;
  while (FindNextFileW(slot.find, &entry)) {
    if (Reported(entry, slot.mask, name)) return true;
  }
  // The door need not close a search it has run to the end, so the slot is freed here.
  ReleaseSlot(slot);
  return false;
}

Status Win32Platform::FindFirst(std::string_view pattern, SearchHandle* search, Text255* name) {
  *search = kNoSearch;
  name->Clear();

  std::string_view dos_directory, mask;
  SplitDosPattern(pattern, &dos_directory, &mask);
  if (mask.empty() || mask.size() > Text255::kCapacity) return NoMatch();
  wchar_t listing[kHostPathRoom];
  if (!MapDosName(dos_directory, listing)) return Unmapped(dos_directory);
  std::size_t length = std::wcslen(listing);
  const bool needs_separator =
      length > 0 && listing[length - 1] != L'\\' && listing[length - 1] != L':';
  if (length + 3 > kHostPathRoom) return Unmapped(pattern);
  if (needs_separator) listing[length++] = L'\\';
  listing[length++] = L'*';
  listing[length] = L'\0';

  // A door that leaves searches open must not run out of them: the oldest gives way.
  SearchSlot* slot = &searches_[0];
  for (SearchSlot& candidate : searches_) {
    if (candidate.find == nullptr) {
      slot = &candidate;
      break;
    }
    if (candidate.started < slot->started) slot = &candidate;
  }
  ReleaseSlot(*slot);

  WIN32_FIND_DATAW entry;
  HANDLE find = FindFirstFileExW(listing, FindExInfoBasic, &entry, FindExSearchNameMatch,
                                 nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND ? NoMatch() : Failed(error);
  }
  slot->find = find;
  slot->mask.Assign(mask);
  slot->started = ++searches_started_;
  if (!Reported(entry, slot->mask, name) && !NextMatch(*slot, name)) return NoMatch();
  *search = static_cast<SearchHandle>(slot - searches_);
  return Status::kOk;
}

Status Win32Platform::FindNext(SearchHandle search, Text255* name) {
  name->Clear();
  if (search < 0 || search >= kSearchSlots || searches_[search].find == nullptr) {
    return Status::kNoMatch;
  }
  return NextMatch(searches_[search], name) ? Status::kOk : Status::kNoMatch;
}

void Win32Platform::FindClose(SearchHandle search) {
  if (search >= 0 && search < kSearchSlots) ReleaseSlot(searches_[search]);
}

}  // namespace kovarn
