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
  storage.Search = StartSearch(door, storage);
  SearchHandle search = kNoSearch;
  Text255 found;
  // No directory to look in costs this download its points, not the run its booking.
  const Status listed = host.FindFirst(JoinName(door.DataPath, kDirPattern), &search, &found);
  if (listed != Status::kOk) {
    ReportHostFailure(host, JoinName(door.DataPath, kDirPattern), listed);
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
  DownloadSearch& search = storage.Search;
  DownloadTable& table = storage.Table;
  Text255 shown = Shown(storage.CurrentName);
  // A file the read did not note, or noted under another name, is scanned, and so is the rest
  // of this search; a listing that has changed since the read leaves the table to be filled
  // again.
  if (search.mode != DownloadSearch::Mode::kScan &&
      !NotedAs(table, storage.DirNumber, storage.DirFileName)) {
    if (storage.DirNumber < table.dir_count) table.valid = false;
    search.mode = DownloadSearch::Mode::kScan;
  }
  // Where the read of the file base answers and found the name elsewhere or nowhere, the file
  // is not opened: its line, and its error lines when it was not read whole, come from what
  // the read noted, when the search reaches it.
  if (search.mode != DownloadSearch::Mode::kScan && !DirToOpen(storage)) {
    ConsoleLine(host, {"Searching ", OnConsole(host, storage.DirFileName), " for ",
                       OnConsole(host, storage.CurrentName)});
    LookUpInDir(door, storage, shown);
    return;
  }
  // Opened as a plain record file: a directory without a whole header is searched (it lists
  // nothing), and the search writes only an entry it has just read whole. One that cannot be
  // opened is said so, and the search goes on in the next one.
  FullName name = JoinName(door.DataPath, storage.DirFileName);
  const Status opened = OpenRecordFile(host, name, kFileRecordSize, &storage.DirFile);
  if (opened != Status::kOk) {
    ReportHostFailure(host, name, opened);
    ReportFailure(door, {"ERROR...Couldnt reset ", OnConsole(host, door.DataPath),
                         OnConsole(host, storage.DirFileName)},
                  {"<<KO-VARN ERROR>> ", Shown(storage.DirFileName), " file not found."});
    return;
  }
  ConsoleLine(host, {"Searching ", OnConsole(host, storage.DirFileName), " for ",
                     OnConsole(host, storage.CurrentName)});
  // A file the read of the file base could not open has nothing noted: it is scanned.
  if (search.mode == DownloadSearch::Mode::kScan ||
      table.dir_read[storage.DirNumber] == DownloadTable::DirRead::kNotOpened) {
    ScanDir(door, storage, 1, shown);
  } else {
    LookUpInDir(door, storage, shown);
  }
  CloseRecordFile(host, &storage.DirFile);
}

bool DirToOpen(const FilebaseStorage& storage) {
  // A file the read could not open is opened again: its error, or its entries, are today's.
  if (storage.Table.dir_read[storage.DirNumber] == DownloadTable::DirRead::kNotOpened) {
    return true;
  }
  return storage.Search.mode == DownloadSearch::Mode::kFoundAt &&
         storage.Search.dir == storage.DirNumber;
}

void ScanDir(DoorState& door, FilebaseStorage& storage, std::uint32_t first,
             std::string_view shown) {
  // Record numbers of 32 bits: a long directory is searched to its end. A directory that
  // cannot be read whole is said so, and the search goes on in the next one.
  DirEntryRead read = StartDirRead(*door.host, storage.DirFile, first);
  while (storage.MatchFound == 0 && NextDirBlock(*door.host, storage, &read)) {
    for (std::uint32_t j = 0; j < read.count && storage.MatchFound == 0; ++j) {
      if (FileNameMatches(BlockEntry(storage, j), storage.CurrentName)) {
        BookMatch(door, storage, read.first + j, shown);
      }
    }
  }
  // Entries left unread behind a match cost nothing.
  if (!read.whole && storage.MatchFound == 0) {
    ReportHostFailure(*door.host, JoinName(door.DataPath, storage.DirFileName), read.failure);
    ReportNotReadWhole(door, storage, shown);
  }
}

void LookUpInDir(DoorState& door, FilebaseStorage& storage, std::string_view shown) {
  const DownloadTable& table = storage.Table;
  DownloadSearch& search = storage.Search;
  if (search.mode == DownloadSearch::Mode::kFoundAt && search.dir == storage.DirNumber) {
    const std::uint32_t k = search.record;
    // Booked where the read found it, unless the file has since been cut short or the entry
    // no longer holds the name; then the search goes on behind it as a scan, in this file and
    // the next ones.
    std::uint32_t entries = 0;
    if (CountEntries(*door.host, storage.DirFile, &entries) == Status::kOk && k <= entries) {
      BookMatch(door, storage, k, shown);
    }
    if (storage.MatchFound == 0) {
      search.mode = DownloadSearch::Mode::kScan;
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
  Platform& host = *door.host;
  ReportFailure(door,
                {"ERROR...Could not read ", OnConsole(host, door.DataPath),
                 OnConsole(host, storage.DirFileName), " {SearchDir}"},
                {"<<KO-VARN ERROR>> ", Shown(storage.DirFileName), " not read whole; ", shown,
                 " not looked up in all of it."});
}

DownloadSearch StartSearch(DoorState& door, FilebaseStorage& storage) {
  if (!TableAnswers(storage.Table, storage.CurrentName)) {
    FillDownloadTable(door, storage);
    ReadFileBase(door, storage);
  }
  return SearchByTable(storage.Table, storage.CurrentName);
}

DownloadSearch SearchByTable(const DownloadTable& table, std::string_view padded_name) {
  DownloadSearch search;
  if (!TableAnswers(table, padded_name)) return search;
  const int at = FindName(table, padded_name);
  if (at < 0) {
    search.mode = DownloadSearch::Mode::kNowhere;  // a name that no entry can hold
    return search;
  }
  const DownloadTable::Name& noted = table.names[at];
  // An upload of the run may have put the name ahead of what the read found: scanned.
  if (noted.uploaded == 1) return search;
  if (noted.dir == DownloadTable::kNoMatch) {
    search.mode = DownloadSearch::Mode::kNowhere;
    return search;
  }
  search.mode = DownloadSearch::Mode::kFoundAt;
  search.dir = noted.dir;
  search.record = noted.record;
  return search;
}

void FillDownloadTable(DoorState& door, FilebaseStorage& storage) {
  Platform& host = *door.host;
  DownloadTable& table = storage.Table;
  ClearTable(table);
  AddName(table, storage.CurrentName);
  // The completed downloads after this one, read a block of log records at a time; a block
  // not read whole ends the filling: its names get a table of their own when they come.
  constexpr std::uint32_t kBlockRecords = FilebaseStorage::kLogBlockRecords;
  std::uint32_t next = storage.LogRecordNumber + 1;
  bool room = true;
  while (room && next < storage.LogRecords) {
    const std::uint32_t wanted =
        storage.LogRecords - next < kBlockRecords ? storage.LogRecords - next : kBlockRecords;
    std::size_t moved = 0;
    Status read = host.ReadAt(storage.LogFile.handle, std::uint64_t{next} * kTransferLogRecordSize,
                              storage.LogBlock, std::size_t{wanted} * kTransferLogRecordSize,
                              &moved);
    if (read != Status::kOk) break;
    for (std::uint32_t r = 0; room && r < wanted; ++r) {
      const std::uint8_t* record = storage.LogBlock + std::size_t{r} * kTransferLogRecordSize;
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
  table.read_through = true;
  table.dir_count = 0;
  std::uint32_t unfound = table.name_count;
  SearchHandle search = kNoSearch;
  Text255 found;
  if (host.FindFirst(JoinName(door.DataPath, kDirPattern), &search, &found) != Status::kOk) return;
  // Once every name is found, the files after are not read: no download of this table needs
  // them but as a scan. A name that no entry can hold is found nowhere, so its download is
  // answered only by a read of every file.
  bool more = true;
  do {
    storage.DirFileName = found;
    const std::uint32_t n = table.dir_count++;
    table.dir_hash[n] = DirNameHash(storage.DirFileName);
    table.dir_read[n] = NoteDirEntries(door, storage, n, &unfound);
    if (unfound == 0 && !table.long_names) {
      table.read_through = false;
      more = false;
    }
  } while (more && table.dir_count < DownloadTable::kDirs &&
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
  DirEntryRead read = StartDirRead(host, storage.DirFile, 1);
  while (NextDirBlock(host, storage, &read)) {
    for (std::uint32_t j = 0; j < read.count; ++j) {
      const std::uint8_t* entry = BlockEntry(storage, j);
      if (!MayHoldName(table, entry)) continue;
      const int at = FindName(table, entry);
      if (at < 0 || table.names[at].dir != DownloadTable::kNoMatch) continue;
      table.names[at].dir = static_cast<std::uint16_t>(n);
      table.names[at].record = read.first + j;
      --*unfound;
    }
  }
  table.dir_failure[n] = read.whole ? Status::kOk : read.failure.kind();
  CloseRecordFile(host, &storage.DirFile);
  return read.whole ? DownloadTable::DirRead::kWhole : DownloadTable::DirRead::kNotWhole;
}

DirEntryRead StartDirRead(Platform& host, const RecordFile& dir, std::uint32_t first) {
  DirEntryRead read;
  read.next = first;
  read.failure = CountEntries(host, dir, &read.last);
  read.whole = read.failure == Status::kOk;
  return read;
}

bool NextDirBlock(Platform& host, FilebaseStorage& storage, DirEntryRead* read) {
  if (!read->whole || read->next > read->last) return false;
  const std::uint32_t left = read->last - read->next + 1;
  const std::uint32_t wanted =
      left < FilebaseStorage::kDirBlockEntries ? left : FilebaseStorage::kDirBlockEntries;
  std::size_t moved = 0;
  const Status status =
      host.ReadAt(storage.DirFile.handle, std::uint64_t{read->next} * kFileRecordSize,
                  storage.DirBlock, std::size_t{wanted} * kFileRecordSize, &moved);
  read->first = read->next;
  read->count = status == Status::kOk || status == Status::kShortRead
                    ? static_cast<std::uint32_t>(moved / kFileRecordSize)
                    : 0;
  read->whole = read->count == wanted;
  if (status != Status::kOk) read->failure = status;
  read->next += wanted;
  return true;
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
    ReportHostFailure(host, JoinName(door.DataPath, storage.DirFileName), raised);
    ReportFailure(door,
                  {"ERROR...Could not update ", OnConsole(host, storage.CurrentName), " in ",
                   OnConsole(host, door.DataPath), OnConsole(host, storage.DirFileName),
                   " {SearchDir}"},
                  {"<<KO-VARN ERROR>> ", shown, " not updated in ", Shown(storage.DirFileName),
                   "."});
    return;
  }
  TransferTotals& totals = door.Totals;
  totals.DownloadPoints = Raised(totals.DownloadPoints, GetI16(storage.DirRecord + kFilePointsAt));
  totals.DownloadKBytes =
      Raised(totals.DownloadKBytes, KBytesOfBlocks(GetU16(storage.DirRecord + kBlocksAt)));
  ConsoleLine(host, {"Found a Match...", OnConsole(host, storage.CurrentName), " located in ",
                     OnConsole(host, storage.DirFileName), "...Updating..."});
}

std::int64_t KBytesOfBlocks(std::uint16_t blocks) { return blocks / 8; }

}  // namespace kovarn
