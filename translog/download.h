#pragma once

#include <cstdint>
#include <string_view>

#include "support/door_state.h"
#include "translog/filebase.h"

namespace kovarn {

// Download accounting, for a log record whose Direction is 'S': notes the download and, unless
// it was aborted, counts it and raises the download count of the first matching entry among the
// *.DIR files of DataPath. A directory that cannot be found, opened or read costs only this
// download its booking: it is reported, and the door goes on.
void UpdateDownload(DoorState& door, FilebaseStorage& storage);
void UpdateNacc(DoorState& door, FilebaseStorage& storage);
void SearchDir(DoorState& door, FilebaseStorage& storage);
// Raises entry k of the open DirFile, which matched in the search, and books its points and
// size; sets MatchFound unless the entry no longer holds the name.
void BookMatch(DoorState& door, FilebaseStorage& storage, std::uint32_t k,
               std::string_view shown);

// The search of the open DirFile, read from entry `first` to its end until a match.
void ScanDir(DoorState& door, FilebaseStorage& storage, std::uint32_t first,
             std::string_view shown);
// The search of the open DirFile by what the read of the file base noted of it: the entry the
// name was found in, or nothing to read.
void LookUpInDir(DoorState& door, FilebaseStorage& storage, std::string_view shown);
void ReportNotReadWhole(DoorState& door, FilebaseStorage& storage, std::string_view shown);

// The file base is read once for as many downloads as the table holds. StartSearch, at the
// start of each completed download's search, asks the table for CurrentName; when the table
// does not answer, FillDownloadTable puts in it the names of this download and of the
// completed downloads after it, and ReadFileBase reads every *.DIR file once, in the directory
// search's order, noting for each name the first entry that holds it and for each file
// whether it was read whole (NoteDirEntries).
DownloadSearch StartSearch(DoorState& door, FilebaseStorage& storage);
// How a download of that padded name searches by what the table holds.
DownloadSearch SearchByTable(const DownloadTable& table, std::string_view padded_name);
void FillDownloadTable(DoorState& door, FilebaseStorage& storage);
void ReadFileBase(DoorState& door, FilebaseStorage& storage);
DownloadTable::DirRead NoteDirEntries(DoorState& door, FilebaseStorage& storage, std::uint32_t n,
                                      std::uint32_t* unfound);
// Whether the file being searched must be opened although the table answers: it holds the
// noted entry, or the read could not open it.
bool DirToOpen(const FilebaseStorage& storage);

// A read of the open DirFile's entries into DirBlock, a block at a time, from one entry to the
// last whole record: what the scan and the read of the file base both read by.
struct DirEntryRead {
  std::uint32_t next = 1;   // the record number of the next entry to read
  std::uint32_t last = 0;   // the last entry's
  std::uint32_t first = 0;  // the block's first entry's
  std::uint32_t count = 0;  // the block's entries read whole
  bool whole = true;        // false once the file's size or an entry could not be read whole
  Status failure;           // why not, from the host
};
DirEntryRead StartDirRead(Platform& host, const RecordFile& dir, std::uint32_t first);
// Reads the next block; false when there is none: the end was reached, or the last block was
// not read whole (a record not read whole is neither compared nor written back).
bool NextDirBlock(Platform& host, FilebaseStorage& storage, DirEntryRead* read);
// Entry j of the block just read.
inline const std::uint8_t* BlockEntry(const FilebaseStorage& storage, std::uint32_t j) {
  return storage.DirBlock + std::size_t{j} * kFileRecordSize;
}

// The kilobytes of an entry of that many 128-byte blocks, rounded down.
std::int64_t KBytesOfBlocks(std::uint16_t blocks);

}  // namespace kovarn
