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

// The file base is read once for as many downloads as the table holds. LookUpDownload, at
// the start of each completed download's search, finds CurrentName in the table; when the
// table does not hold it, FillDownloadTable puts in it the names of this download and of the
// completed downloads after it, and ReadFileBase reads every *.DIR file once, in the directory
// search's order, noting for each name the first entry that holds it and for each file
// whether it was read whole (NoteDirEntries).
void LookUpDownload(DoorState& door, FilebaseStorage& storage);
// Whether the table answers for CurrentName; sets TableName.
bool TableAnswers(FilebaseStorage& storage);
void FillDownloadTable(DoorState& door, FilebaseStorage& storage);
void ReadFileBase(DoorState& door, FilebaseStorage& storage);
DownloadTable::DirRead NoteDirEntries(DoorState& door, FilebaseStorage& storage, std::uint32_t n,
                                      std::uint32_t* unfound);
// Whether the read noted the file being searched at this place of the listing, under this
// name. A listing that has changed since leaves the table to be filled again.
bool DirNoted(FilebaseStorage& storage);
// Whether the file being searched must be opened although the table answers: it holds the
// noted entry, or the read could not open it.
bool DirToOpen(const FilebaseStorage& storage);

// The last entry of the open *.DIR file (0 for none); false when its size cannot be had.
bool EntriesToSearch(Platform& host, const RecordFile& dir, std::uint32_t* last);
// How many entries from `first` to `last` the next block holds.
std::uint32_t BlockEntries(std::uint32_t first, std::uint32_t last);
// Reads that many entries from `first` into DirBlock; the number read whole.
std::uint32_t ReadDirBlock(Platform& host, FilebaseStorage& storage, std::uint32_t first,
                           std::uint32_t wanted);

// The kilobytes of an entry of that many 128-byte blocks, rounded down.
std::int64_t KBytesOfBlocks(std::uint16_t blocks);

}  // namespace kovarn
