#include "translog/download.h"

#include "bbsfiles/bbs_files.h"
#include "bbsfiles/file_record.h"
#include "bbsfiles/sysop_log.h"
#include "support/bytes.h"
#include "support/console.h"
#include "support/file_names.h"
#include "translog/transfer_log_record.h"
#include "support/sysop_report.h"

namespace kovarn {

namespace {

inline constexpr int kAbortColor = kRed + kBlink;

}  // namespace

void UpdateDownload(DoorState& door, FilebaseStorage& storage) {
  Platform& host = *door.host;
  storage.CurrentName = PathText(storage.LogEntry);
  storage.TransferOk = storage.LogEntry[kAbortMarkAt] == kAbortMarkAborted ? 0 : 1;
  StripPath(storage.CurrentName);
  PadFileName(storage.CurrentName);
  Text255 shown = Shown(storage.CurrentName);

  if (storage.TransferOk == 1) {
    ConsoleLine(host, {"Updating Download records for: ", OnConsole(host, storage.CurrentName)});
    WriteLogLine(door, LogMark::kBooked, {"Downloaded ", shown, " via Bimodem."});
    // Counted whether or not a directory lists the file.
    door.Totals.DownloadCount = Raised(door.Totals.DownloadCount, 1);
    UpdateNacc(door, storage);
    return;
  }

  host.Write("Download of ");
  host.Write(OnConsole(host, storage.CurrentName));
  host.Write(" was an ");
  host.SetTextColor(kAbortColor);
  host.Write("ABORT");
  host.EndLine();
  WriteLogLine(door, LogMark::kAborted, {"download of ", shown, " via Bimodem."});
  host.RestoreColors();
}

void UpdateNacc(DoorState& door, FilebaseStorage& storage) {
  Platform& host = *door.host;
  storage.MatchFound = 0;
  LookUpDownload(door, storage);
  SearchHandle search = kNoSearch;
  Text255 found;
  // No directory to look in costs this download its points, not the run its booking.
  if (host.FindFirst(JoinName(door.DataPath, kDirPattern), &search, &found) != Status::kOk) {
    ReportHostFailure(host, JoinName(door.DataPath, kDirPattern));
    ReportFailure(door, {"ERROR...Cant find any *.DIR files. {UpdateNacc}"},
                  {"<<KO-VARN ERROR>> No *.DIR files found."});
    return;
  }
  // The host's listing order, unsorted: a file listed twice is counted in the first only.
  storage.DirNumber = 0;
  do {
    storage.DirFileName = found;
    SearchDir(door, storage);
    ++storage.DirNumber;
  } while (storage.MatchFound == 0 && host.FindNext(search, &found) == Status::kOk);
  host.FindClose(search);
}

void SearchDir(DoorState& door, FilebaseStorage& storage) {
  Platform& host = *door.host;
  Text255 shown = Shown(storage.CurrentName);
  if (storage.ScanOn == 0 && !DirNoted(storage)) storage.ScanOn = 1;
  // Where the read of the file base answers and found the name elsewhere or nowhere, the file
  // is not opened: its line, and its error lines when it was not read whole, come from what
  // the read noted, when the search reaches it.
  if (storage.ScanOn == 0 && !DirToOpen(storage)) {
    ConsoleLine(host,
                {"Searching ", storage.DirFileName, " for ", OnConsole(host, storage.CurrentName)});
    LookUpInDir(door, storage, shown);
    return;
  }
  // Opened as a plain record file: a directory without a whole header is searched (it lists
  // nothing), and the search writes only an entry it has just read whole. One that cannot be
  // opened is said so, and the search goes on in the next one.
  FullName name = JoinName(door.DataPath, storage.DirFileName);
  if (OpenRecordFile(host, name, kFileRecordSize, &storage.DirFile) != Status::kOk) {
    ReportHostFailure(host, name);
    ReportFailure(door, {"ERROR...Couldnt reset ", door.DataPath, storage.DirFileName},
                  {"<<KO-VARN ERROR>> ", storage.DirFileName, " file not found."});
    return;
  }
  ConsoleLine(host,
              {"Searching ", storage.DirFileName, " for ", OnConsole(host, storage.CurrentName)});
  // A file the read of the file base could not open has nothing noted: it is scanned.
  if (storage.ScanOn == 1 ||
      storage.Table.dir_read[storage.DirNumber] == DownloadTable::DirRead::kNotOpened) {
    ScanDir(door, storage, 1, shown);
  } else {
    LookUpInDir(door, storage, shown);
  }
  CloseRecordFile(host, &storage.DirFile);
}

bool DirToOpen(const FilebaseStorage& storage) {
  const DownloadTable& table = storage.Table;
  // A file the read could not open is opened again: its error, or its entries, are today's.
  if (table.dir_read[storage.DirNumber] == DownloadTable::DirRead::kNotOpened) return true;
  return storage.TableName >= 0 && table.names[storage.TableName].dir == storage.DirNumber;
}

void ScanDir(DoorState& door, FilebaseStorage& storage, std::uint32_t first,
             std::string_view shown) {
  // Record numbers of 32 bits: a long directory is searched to its end. A directory that
  // cannot be read whole is said so, and the search goes on in the next one.
  std::uint32_t last = 0;
  bool read_whole = EntriesToSearch(*door.host, storage.DirFile, &last);
  while (read_whole && first <= last && storage.MatchFound == 0) {
    const std::uint32_t wanted = BlockEntries(first, last);
    const std::uint32_t block_whole = ReadDirBlock(*door.host, storage, first, wanted);
    for (std::uint32_t j = 0; j < block_whole && storage.MatchFound == 0; ++j) {
      if (!FileNameMatches(storage.DirBlock + std::size_t{j} * kFileRecordSize,
                           storage.CurrentName)) {
        continue;
      }
      BookMatch(door, storage, first + j, shown);
    }
    if (block_whole < wanted && storage.MatchFound == 0) read_whole = false;
    first += wanted;
  }
  if (!read_whole) {
    ReportHostFailure(*door.host, JoinName(door.DataPath, storage.DirFileName));
    ReportNotReadWhole(door, storage, shown);
  }
}

void LookUpInDir(DoorState& door, FilebaseStorage& storage, std::string_view shown) {
  const DownloadTable& table = storage.Table;
  const int at = storage.TableName;
  if (at >= 0 && table.names[at].dir == storage.DirNumber) {
    const std::uint32_t k = table.names[at].record;
    // Booked where the read found it, unless the file has since been cut short or the entry
    // no longer holds the name; then the search goes on behind it as a scan, in this file and
    // the next ones.
    std::uint32_t last = 0;
    if (EntriesToSearch(*door.host, storage.DirFile, &last) && k <= last) {
      BookMatch(door, storage, k, shown);
    }
    if (storage.MatchFound == 0) {
      storage.ScanOn = 1;
      ScanDir(door, storage, k + 1, shown);
    }
    return;
  }
  // The name is in none of its entries that could be read. The host's reason is the one the
  // read of the file base met.
  if (table.dir_read[storage.DirNumber] == DownloadTable::DirRead::kNotWhole) {
    HostText reason;
    reason.Assign(FailureWords(table.dir_failure[storage.DirNumber]));
    reason.Append(" when the file base was read for this run's downloads");
    ReportFileProblem(*door.host, JoinName(door.DataPath, storage.DirFileName), reason.view());
    ReportNotReadWhole(door, storage, shown);
  }
}

void ReportNotReadWhole(DoorState& door, FilebaseStorage& storage, std::string_view shown) {
  ReportFailure(door,
                {"ERROR...Could not read ", door.DataPath, storage.DirFileName, " {SearchDir}"},
                {"<<KO-VARN ERROR>> ", storage.DirFileName, " not read whole; ", shown,
                 " not looked up in all of it."});
}

void LookUpDownload(DoorState& door, FilebaseStorage& storage) {
  storage.ScanOn = 0;
  if (!TableAnswers(storage)) {
    FillDownloadTable(door, storage);
    ReadFileBase(door, storage);
  }
  // An upload of the run may have put the name ahead of what the read found: scanned.
  if (!TableAnswers(storage) ||
      (storage.TableName >= 0 && storage.Table.names[storage.TableName].uploaded == 1)) {
    storage.ScanOn = 1;
  }
}

bool TableAnswers(FilebaseStorage& storage) {
  if (!storage.Table.valid) return false;
  storage.TableName = FindName(storage.Table, storage.CurrentName);
  return storage.TableName >= 0 || storage.CurrentName.size() > kFileNameLength;
}

void FillDownloadTable(DoorState& door, FilebaseStorage& storage) {
  Platform& host = *door.host;
  DownloadTable& table = storage.Table;
  ClearTable(table);
  AddName(table, storage.CurrentName);
  // The completed downloads after this one, read a block of log records at a time; a block
  // not read whole ends the filling: its names get a table of their own when they come.
  constexpr std::uint32_t kBlockRecords = sizeof storage.DirBlock / kTransferLogRecordSize;
  std::uint32_t next = storage.LogRecordNumber + 1;
  bool room = true;
  while (room && next < storage.LogRecords) {
    const std::uint32_t wanted =
        storage.LogRecords - next < kBlockRecords ? storage.LogRecords - next : kBlockRecords;
    std::size_t moved = 0;
    Status read = host.ReadAt(storage.LogFile.handle, std::uint64_t{next} * kTransferLogRecordSize,
                              storage.DirBlock, std::size_t{wanted} * kTransferLogRecordSize,
                              &moved);
    if (read != Status::kOk) break;
    for (std::uint32_t r = 0; room && r < wanted; ++r) {
      const std::uint8_t* record = storage.DirBlock + std::size_t{r} * kTransferLogRecordSize;
      if (record[kDirectionAt] != kDirectionSent || record[kAbortMarkAt] == kAbortMarkAborted) {
        continue;
      }
      Text79 name = PathText(record);
      StripPath(name);
      PadFileName(name);
      room = AddName(table, name);
    }
    next += wanted;
  }
}

void ReadFileBase(DoorState& door, FilebaseStorage& storage) {
  Platform& host = *door.host;
  DownloadTable& table = storage.Table;
  table.valid = true;
  table.dir_count = 0;
  std::uint32_t unfound = table.name_count;
  SearchHandle search = kNoSearch;
  Text255 found;
  if (host.FindFirst(JoinName(door.DataPath, kDirPattern), &search, &found) != Status::kOk) return;
  // Once every name is found, the files after are not read: no download of this table needs
  // them but as a scan.
  do {
    storage.DirFileName = found;
    const std::uint32_t n = table.dir_count++;
    table.dir_hash[n] = DirNameHash(storage.DirFileName);
    table.dir_read[n] = NoteDirEntries(door, storage, n, &unfound);
  } while (unfound > 0 && table.dir_count < DownloadTable::kDirs &&
           host.FindNext(search, &found) == Status::kOk);
  host.FindClose(search);
}

DownloadTable::DirRead NoteDirEntries(DoorState& door, FilebaseStorage& storage, std::uint32_t n,
                                      std::uint32_t* unfound) {
  Platform& host = *door.host;
  DownloadTable& table = storage.Table;
  FullName name = JoinName(door.DataPath, storage.DirFileName);
  if (OpenRecordFile(host, name, kFileRecordSize, &storage.DirFile) != Status::kOk) {
    return DownloadTable::DirRead::kNotOpened;
  }
  std::uint32_t last = 0;
  bool read_whole = EntriesToSearch(host, storage.DirFile, &last);
  for (std::uint32_t first = 1; read_whole && first <= last;) {
    const std::uint32_t wanted = BlockEntries(first, last);
    const std::uint32_t block_whole = ReadDirBlock(host, storage, first, wanted);
    for (std::uint32_t j = 0; j < block_whole; ++j) {
      const std::uint8_t* entry = storage.DirBlock + std::size_t{j} * kFileRecordSize;
      if (!MayHoldName(table, entry)) continue;
      const int at = FindName(table, entry);
      if (at < 0 || table.names[at].dir != DownloadTable::kNoMatch) continue;
      table.names[at].dir = static_cast<std::uint16_t>(n);
      table.names[at].record = first + j;
      --*unfound;
    }
    read_whole = block_whole == wanted;
    first += wanted;
  }
  HostText reason;
  table.dir_failure[n] = read_whole ? Failure::kNone : host.LastFailure(&reason);
  CloseRecordFile(host, &storage.DirFile);
  return read_whole ? DownloadTable::DirRead::kWhole : DownloadTable::DirRead::kNotWhole;
}

bool DirNoted(FilebaseStorage& storage) {
  DownloadTable& table = storage.Table;
  if (storage.DirNumber >= table.dir_count) return false;
  if (table.dir_hash[storage.DirNumber] == DirNameHash(storage.DirFileName)) return true;
  table.valid = false;
  return false;
}

bool EntriesToSearch(Platform& host, const RecordFile& dir, std::uint32_t* last) {
  std::uint64_t size = 0;
  *last = 0;
  if (host.FileSize(dir.handle, &size) != Status::kOk) return false;
  const std::uint64_t whole_records = size / kFileRecordSize;
  if (whole_records > 0) {
    *last = static_cast<std::uint32_t>(whole_records - 1 > 0xFFFFFFFEu ? 0xFFFFFFFEu
                                                                      : whole_records - 1);
  }
  return true;
}

std::uint32_t BlockEntries(std::uint32_t first, std::uint32_t last) {
  return last - first + 1 < FilebaseStorage::kDirBlockEntries ? last - first + 1
                                                              : FilebaseStorage::kDirBlockEntries;
}

std::uint32_t ReadDirBlock(Platform& host, FilebaseStorage& storage, std::uint32_t first,
                           std::uint32_t wanted) {
  std::size_t moved = 0;
  Status read = host.ReadAt(storage.DirFile.handle, std::uint64_t{first} * kFileRecordSize,
                            storage.DirBlock, std::size_t{wanted} * kFileRecordSize, &moved);
  // A record not read whole ends the scan: it is neither compared nor written back.
  return read == Status::kOk || read == Status::kShortRead
             ? static_cast<std::uint32_t>(moved / kFileRecordSize)
             : 0;
}

void BookMatch(DoorState& door, FilebaseStorage& storage, std::uint32_t k,
               std::string_view shown) {
  Platform& host = *door.host;
  // The entry is read again under its lock and only its download count changes; the points
  // and size are taken from it as written back. An entry that another node has since appended
  // over is no match any more, and the search goes on behind it.
  Status raised = RaiseTimesDownloaded(host, storage.DirFile, k, storage.CurrentName,
                                       storage.DirRecord);
  if (storage.DirFile.lock_missing) {
    NoteLocksMissing(door, JoinName(door.DataPath, storage.DirFileName));
  }
  if (raised == Status::kNotFound) return;
  storage.MatchFound = 1;
  if (raised != Status::kOk) {
    // An entry that could not be updated books nothing, and says so.
    ReportHostFailure(host, JoinName(door.DataPath, storage.DirFileName));
    ReportFailure(door,
                  {"ERROR...Could not update ", OnConsole(host, storage.CurrentName), " in ",
                   door.DataPath, storage.DirFileName, " {SearchDir}"},
                  {"<<KO-VARN ERROR>> ", shown, " not updated in ", storage.DirFileName, "."});
    return;
  }
  TransferTotals& totals = door.Totals;
  totals.DownloadPoints = Raised(totals.DownloadPoints, GetI16(storage.DirRecord + kFilePointsAt));
  totals.DownloadKBytes =
      Raised(totals.DownloadKBytes, KBytesOfBlocks(GetU16(storage.DirRecord + kBlocksAt)));
  ConsoleLine(host, {"Found a Match...", OnConsole(host, storage.CurrentName), " located in ",
                     storage.DirFileName, "...Updating..."});
}

std::int64_t KBytesOfBlocks(std::uint16_t blocks) { return blocks / 8; }

}  // namespace kovarn
