#include "translog/download.h"

#include "bbsfiles/file_record.h"
#include "bbsfiles/sysop_log.h"
#include "support/bytes.h"
#include "support/console.h"
#include "support/file_names.h"
#include "translog/transfer_log_record.h"
#include "support/sysop_report.h"

namespace kovarn {

namespace {

inline constexpr std::string_view kDirPattern = "*.DIR";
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
    ConsoleLine(host, {"Updating Download records for: ", shown});
    WriteLogLine(door, LogMark::kBooked, {"Downloaded ", shown, " via Bimodem."});
    // Counted whether or not a directory lists the file.
    door.Totals.DownloadCount = Raised(door.Totals.DownloadCount, 1);
    UpdateNacc(door, storage);
    return;
  }

  host.Write("Download of ");
  host.Write(shown);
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
  do {
    storage.DirFileName = found;
    SearchDir(door, storage);
  } while (storage.MatchFound == 0 && host.FindNext(search, &found) == Status::kOk);
  host.FindClose(search);
}

void SearchDir(DoorState& door, FilebaseStorage& storage) {
  Platform& host = *door.host;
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
  Text255 shown = Shown(storage.CurrentName);
  ConsoleLine(host, {"Searching ", storage.DirFileName, " for ", shown});

  // Record numbers of 32 bits: a long directory is searched to its end. A directory that
  // cannot be read whole is said so, and the search goes on in the next one.
  std::uint64_t size = 0;
  const bool sized = host.FileSize(storage.DirFile.handle, &size) == Status::kOk;
  const std::uint64_t whole_records = size / kFileRecordSize;
  const std::uint32_t last =
      whole_records == 0 ? 0
                         : static_cast<std::uint32_t>(whole_records - 1 > 0xFFFFFFFEu
                                                          ? 0xFFFFFFFEu
                                                          : whole_records - 1);
  bool read_whole = sized;
  std::uint32_t first = 1;
  while (read_whole && first <= last && storage.MatchFound == 0) {
    const std::uint32_t wanted =
        last - first + 1 < FilebaseStorage::kDirBlockEntries ? last - first + 1
                                                              : FilebaseStorage::kDirBlockEntries;
    std::size_t moved = 0;
    Status read = host.ReadAt(storage.DirFile.handle, std::uint64_t{first} * kFileRecordSize,
                              storage.DirBlock, std::size_t{wanted} * kFileRecordSize, &moved);
    // A record not read whole ends the scan: it is neither compared nor written back.
    const std::uint32_t block_whole =
        read == Status::kOk || read == Status::kShortRead
            ? static_cast<std::uint32_t>(moved / kFileRecordSize)
            : 0;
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
    ReportHostFailure(host, name);
    ReportFailure(door,
                  {"ERROR...Could not read ", door.DataPath, storage.DirFileName, " {SearchDir}"},
                  {"<<KO-VARN ERROR>> ", storage.DirFileName, " not read whole; ", shown,
                   " not looked up in all of it."});
  }
  CloseRecordFile(host, &storage.DirFile);
}

void BookMatch(DoorState& door, FilebaseStorage& storage, std::uint32_t k,
               std::string_view shown) {
  Platform& host = *door.host;
  // The entry is read again under its lock and only its download count changes; the points
  // and size are taken from it as written back. An entry that another node has since appended
  // over is no match any more, and the search goes on behind it.
  Status raised = RaiseTimesDownloaded(host, storage.DirFile, k, storage.CurrentName,
                                       storage.DirRecord);
  if (storage.DirFile.lock_missing) NoteLocksMissing(door);
  if (raised == Status::kNotFound) return;
  storage.MatchFound = 1;
  if (raised != Status::kOk) {
    // An entry that could not be updated books nothing, and says so.
    ReportHostFailure(host, JoinName(door.DataPath, storage.DirFileName));
    ReportFailure(door,
                  {"ERROR...Could not update ", shown, " in ", door.DataPath, storage.DirFileName,
                   " {SearchDir}"},
                  {"<<KO-VARN ERROR>> ", shown, " not updated in ", storage.DirFileName, "."});
    return;
  }
  TransferTotals& totals = door.Totals;
  totals.DownloadPoints = Raised(totals.DownloadPoints, GetI16(storage.DirRecord + kFilePointsAt));
  totals.DownloadKBytes =
      Raised(totals.DownloadKBytes, KBytesOfBlocks(GetU16(storage.DirRecord + kBlocksAt)));
  ConsoleLine(host, {"Found a Match...", shown, " located in ", storage.DirFileName,
                     "...Updating..."});
}

std::int64_t KBytesOfBlocks(std::uint16_t blocks) { return blocks / 8; }

}  // namespace kovarn
