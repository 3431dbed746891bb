#include "tests/door_fixture.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>

#include "bbsfiles/statistics.h"
#include "handoff/kept_config.h"
#include "platform/dos_names.h"
#include "support/command_line.h"
#include "support/numbers.h"
#include "tests/record_bytes.h"

namespace kovarn::fixture {

namespace {

using testing::EntryBytes;
using testing::Filler;
using testing::HeaderBytes;
using testing::LogBytes;
using testing::PutText;
using testing::PutUploadSettings;

// The end of the receive directory's field, which a failed restore may leave patched.
constexpr std::size_t kReceiveDirEnd = kReceiveDirAt + 1 + kReceiveDirLength;

std::uint32_t Get(std::string_view bytes, std::size_t at, int width) {
  std::uint32_t value = 0;
  for (int i = 0; i < width; ++i) {
    value |= std::uint32_t{static_cast<std::uint8_t>(bytes[at + i])} << (8 * i);
  }
  return value;
}

void Put(std::string& bytes, std::size_t at, int width, std::uint32_t value) {
  for (int i = 0; i < width; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}

std::int16_t GetI16(std::string_view bytes, std::size_t at) {
  return static_cast<std::int16_t>(Get(bytes, at, 2));
}

std::string Fold(std::string_view name) { return MemoryPlatform::Key(name); }

std::string_view BareOf(std::string_view key) {
  std::size_t cut = key.rfind('\\');
  return cut == std::string_view::npos ? key : key.substr(cut + 1);
}

bool EndsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

bool StartsWith(std::string_view text, std::string_view start) {
  return text.substr(0, start.size()) == start;
}

// What the *.DIR files show was booked: new entries their headers count, and download counts
// raised (on old entries and on new ones alike).
// Sums are wide and FilePoints signed, as the door keeps its totals.
struct Booked {
  std::int64_t uploads = 0;
  std::int64_t upload_kbytes = 0;   // from Blocks: exact below 65535 blocks, a lower bound at it
  bool upload_kbytes_saturated = false;
  std::int64_t upload_points = 0;  // the entries' FilePoints, before the credit factor
  std::int64_t downloads_found = 0;
  // An entry already downloaded 32767 times keeps its count, and an uncounted entry (which
  // the search reads like any other) may be raised and then taken by an upload: a download of
  // either shows in no *.DIR byte, only in the statistics' kilobytes and credit.
  bool downloads_may_hide = false;
  std::int64_t download_kbytes = 0;
  std::int64_t download_points = 0;
};

class Checker {
 public:
  Checker(const Snapshot& before, const MemoryPlatform& after, const CheckOptions& options)
      : before_(before), after_host_(after), after_(TakeSnapshot(after)), options_(options) {
    // A run that reached its end without a fault booked every completed transfer but those
    // whose own failure it reported: each such record is counted from its lines.
    exact_ = !options.fault_injected && EndsWith(after.console, "Returning to Telegard!\r\n");
  }

  std::vector<std::string> Run();

 private:
  template <typename... Pieces>
  void Fail(const Pieces&... pieces) {
    std::string text;
    (text.append(pieces), ...);
    errors_.push_back(text);
  }
  static std::string Num(std::uint64_t n) { return std::to_string(n); }

  const SnapshotFile* Before(const std::string& key) const {
    auto it = before_.find(key);
    return it == before_.end() ? nullptr : &it->second;
  }
  const SnapshotFile* After(const std::string& key) const {
    auto it = after_.find(key);
    return it == after_.end() ? nullptr : &it->second;
  }

  void CheckNamesAndPlainFiles();
  bool LogWrittenByTheRun() const;
  bool IsRunLog(const std::string& key) const;
  void CheckConfig(const std::string& key);
  void CheckSysopLog(const std::string& key);
  void CheckDir(const std::string& key);
  void CheckPathFiles(const std::string& dir);
  void CheckStatistics(const std::string& key, bool user);
  void CountLog();
  void CountConsole();

  const Snapshot& before_;
  const MemoryPlatform& after_host_;
  Snapshot after_;
  CheckOptions options_;
  bool exact_ = false;
  bool log_written_ = false;  // a program ran and BILOG.BIN changed while it did
  Booked booked_;
  std::uint32_t completed_sent_ = 0;
  std::uint32_t completed_received_ = 0;
  std::uint32_t received_ = 0;  // every 'R' record, aborted or not
  // From SYSOP.LOG and the console: uploads noted as booked, and the failures that cost one
  // upload record its booking (the received file not found; the upload area not opened; the
  // entry not written).
  std::uint32_t uploaded_lines_ = 0;
  std::uint32_t not_measured_ = 0;
  std::uint32_t area_not_opened_ = 0;
  std::uint32_t not_written_ = 0;
  // The settings that shape a new entry, from STATUS.DAT and the command line.
  std::uint8_t credit_factor_ = 0;
  std::uint8_t kbytes_per_point_ = 0;
  std::uint8_t skip_upload_mark_ = 0;
  std::int16_t owner_number_ = 0;
  std::vector<std::string> errors_;
};

// Whether bytes are a whole KO-VARN.SAV, with its kept record 0 in *config.
bool WholeKept(const std::string& bytes, std::string* config) {
  const auto* record = reinterpret_cast<const std::uint8_t*>(bytes.data());
  if (bytes.size() < kKeptConfigSize || !KeptConfigFault(record, bytes.size()).empty()) {
    return false;
  }
  config->assign(bytes, kKeptConfigAt, kBimodemConfigSize);
  return true;
}

void Checker::CheckNamesAndPlainFiles() {
  static const std::set<std::string, std::less<>> kMayAppear = {
      "BMPATH.OLD", "BIMODEM.PTH", "KO-VARN.PTH", "KO-VARN.LCK", "KO-VARN.SAV", "KO-VARN.NEW"};
  static const std::set<std::string, std::less<>> kMayGo = {"BIMODEM.PTH", "KO-VARN.PTH",
                                                            "KO-VARN.SAV", "KO-VARN.NEW"};
  for (const auto& [key, file] : after_) {
    if (Before(key) == nullptr && kMayAppear.count(BareOf(key)) == 0) {
      Fail("created ", file.name);
    }
    if (BareOf(key) == "KO-VARN.LCK" && !file.bytes.empty()) Fail(file.name, " holds bytes");
    // A KO-VARN.SAV that stays (its restore or its removal failed) puts back the sysop's
    // record 0: the one a leftover kept, else what BIMODEM.CFG held before the run.
    const SnapshotFile* was = Before(key);
    if (BareOf(key) == "KO-VARN.SAV" && (was == nullptr || was->bytes != file.bytes)) {
      std::string kept, sysops;
      const SnapshotFile* config = Before(key.substr(0, key.size() - 11) + "BIMODEM.CFG");
      if (was == nullptr || !WholeKept(was->bytes, &sysops)) {
        if (config != nullptr) sysops = config->bytes.substr(0, kBimodemConfigSize);
      }
      if (!WholeKept(file.bytes, &kept) || kept != sysops) {
        Fail(file.name, " left that would not put BIMODEM.CFG back as the sysop had it");
      }
    }
  }
  for (const auto& [key, file] : before_) {
    const SnapshotFile* now = After(key);
    if (now == nullptr) {
      if (kMayGo.count(BareOf(key)) == 0) Fail("removed ", file.name);
      continue;
    }
    if (now->directory != file.directory) Fail(file.name, " changed its kind");
  }
}

void Checker::CheckConfig(const std::string& key) {
  const SnapshotFile* was = Before(key);
  const SnapshotFile* now = After(key);
  if (now == nullptr) return;
  // A whole KO-VARN.SAV left by a run cut short is put back first: record 0 ends as it holds.
  // A run that stopped before it (another node's, a file it could not open) or whose put-back
  // failed leaves the file as it was, and does not say it put it back.
  std::string expected = was->bytes;
  std::string kept;
  const SnapshotFile* leftover = Before(key.substr(0, key.size() - 11) + "KO-VARN.SAV");
  if (leftover != nullptr && WholeKept(leftover->bytes, &kept) &&
      was->bytes.size() >= kBimodemConfigSize) {
    expected = kept + was->bytes.substr(kBimodemConfigSize);
    if (now->bytes == was->bytes &&
        after_host_.console.find("was cut short: BIMODEM.CFG put back") == std::string::npos) {
      return;
    }
  }
  if (expected == now->bytes) return;
  if (options_.config_restore_failed && expected.size() == now->bytes.size()) {
    bool only_receive_dir = true;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      if (expected[i] != now->bytes[i] && (i < kReceiveDirAt || i >= kReceiveDirEnd)) {
        only_receive_dir = false;
      }
    }
    if (only_receive_dir) return;
  }
  Fail(was->name, leftover != nullptr && !kept.empty() ? " was not put back from KO-VARN.SAV"
                                                       : " does not end as it began");
}

// Whole log lines only: each begins with three blanks and a colour mark and ends with CR LF.
bool LogLines(std::string_view added, std::vector<std::string_view>* lines) {
  lines->clear();
  while (!added.empty()) {
    std::size_t end = added.find("\r\n");
    if (end == std::string_view::npos) return false;
    std::string_view line = added.substr(0, end);
    if (line.size() < 5 || !StartsWith(line, "   \x03") ||
        line.find_first_of("\r\n") != std::string_view::npos) {
      return false;
    }
    lines->push_back(line);
    added.remove_prefix(end + 2);
  }
  return true;
}

void Checker::CheckSysopLog(const std::string& key) {
  const std::string& was = Before(key)->bytes;
  const SnapshotFile* now_file = After(key);
  if (now_file == nullptr) return;
  std::string_view now = now_file->bytes;

  // The end mark is the run of bytes 26 that ends the log, within its last 128 bytes.
  std::size_t window = was.size() > 128 ? was.size() - 128 : 0;
  std::size_t mark = was.size();
  while (mark > window && was[mark - 1] == '\x1a') --mark;
  if (mark == was.size()) mark = std::string::npos;
  std::vector<std::string_view> lines;
  bool cut = mark != std::string::npos && StartsWith(now, std::string_view(was).substr(0, mark)) &&
             LogLines(now.substr(mark), &lines);
  bool grown = !cut && StartsWith(now, was) && LogLines(now.substr(was.size()), &lines);
  if (!cut && !grown) {
    Fail(now_file->name, " lost earlier text or gained something that is no log line");
    return;
  }
  // A run that books its whole log notes every completed transfer.
  std::uint32_t uploaded = 0;
  std::uint32_t downloaded = 0;
  for (std::string_view line : lines) {
    if (StartsWith(line, "   \x03\x03Uploaded ")) ++uploaded;
    if (StartsWith(line,
                   "   \x03\x03"
                   "Downloaded "))
      ++downloaded;
  }
  uploaded_lines_ = uploaded;
  // A completed upload whose file was not found is reported and not noted; every other one is.
  bool uploads_fit = uploaded <= completed_received_ &&
                     completed_received_ <= uploaded + not_measured_;
  if (exact_ && (!uploads_fit || downloaded != completed_sent_)) {
    Fail(now_file->name, " notes ", Num(uploaded), " uploads and ", Num(downloaded),
         " downloads for ", Num(completed_received_), " and ", Num(completed_sent_),
         " logged (", Num(not_measured_), " received files not found)");
  }
  if (!cut && mark != std::string::npos && !options_.fault_injected && now != was) {
    // Without a fault the mark is cut whenever the log is opened, so the door's lines follow
    // the earlier text. (A log left as it was may never have been opened.)
    Fail(now_file->name, " keeps its end-of-file mark at ", Num(mark));
  }
}

void Checker::CheckDir(const std::string& key) {
  const SnapshotFile& was_file = *Before(key);
  const SnapshotFile* now_file = After(key);
  if (now_file == nullptr || was_file.bytes == now_file->bytes) return;
  const std::string& was = was_file.bytes;
  const std::string& now = now_file->bytes;
  const std::string& name = was_file.name;

  if (was.size() < kFileRecordSize) {
    Fail(name, " has no header and was written to");
    return;
  }
  if (now.size() < was.size()) {
    Fail(name, " was shortened from ", Num(was.size()), " to ", Num(now.size()));
    return;
  }
  if (now.size() > was.size() && now.size() % kFileRecordSize != 0) {
    Fail(name, " was lengthened by part of a record, to ", Num(now.size()));
  }
  for (std::size_t i = 0; i < kFileRecordSize; ++i) {
    if (i != kBlocksAt && i != kBlocksAt + 1 && was[i] != now[i]) {
      Fail(name, " header changed at byte ", Num(i));
      break;
    }
  }
  std::size_t whole_was = was.size() / kFileRecordSize;
  std::size_t whole_now = now.size() / kFileRecordSize;
  if (now.size() == was.size() &&
      now.substr(whole_now * kFileRecordSize) != was.substr(whole_now * kFileRecordSize)) {
    Fail(name, " changed its cut-off last record");
  }

  std::int16_t count_was = GetI16(was, kBlocksAt);
  std::int16_t count_now = GetI16(now, kBlocksAt);
  // The entries the header counted before (all there are when the count cannot be trusted).
  std::size_t counted_was = count_was >= 0 && static_cast<std::size_t>(count_was) < whole_was
                                ? static_cast<std::size_t>(count_was)
                                : whole_was - 1;

  std::vector<std::size_t> written;
  for (std::size_t i = 1; i < whole_now; ++i) {
    std::string_view rec_now = std::string_view(now).substr(i * kFileRecordSize, kFileRecordSize);
    bool newly_counted =
        i > counted_was && count_now >= 0 && i <= static_cast<std::size_t>(count_now);
    if (i < whole_was && !newly_counted) {
      std::string_view rec_was = std::string_view(was).substr(i * kFileRecordSize, kFileRecordSize);
      if (GetI16(rec_was, kTimesDownloadedAt) == INT16_MAX) booked_.downloads_may_hide = true;
      if (rec_now == rec_was) continue;
      bool only_times = true;
      for (std::size_t b = 0; b < kFileRecordSize; ++b) {
        if (rec_now[b] != rec_was[b] && b != kTimesDownloadedAt && b != kTimesDownloadedAt + 1) only_times = false;
      }
      if (only_times) {
        std::uint32_t raised = (Get(rec_now, kTimesDownloadedAt, 2) - Get(rec_was, kTimesDownloadedAt, 2)) & 0xFFFF;
        booked_.downloads_found += raised;
        booked_.download_kbytes += raised * (Get(rec_now, kBlocksAt, 2) / 8);
        booked_.download_points += std::int64_t{raised} * GetI16(rec_now, kFilePointsAt);
        continue;
      }
    }
    written.push_back(i);
    if (i < whole_was) booked_.downloads_may_hide = true;
    // A new entry in the form the door builds it.
    if (static_cast<std::uint8_t>(rec_now[kFileNameAt]) != kFileNameLength ||
        static_cast<std::uint8_t>(rec_now[kDescriptionAt]) > kDescTextLength ||
        static_cast<std::uint8_t>(rec_now[kOwnerNameAt]) > kOwnerNameLength ||
        static_cast<std::uint8_t>(rec_now[kDateTextAt]) > kDateTextLength ||
        rec_now[kSpareByteAt] != 0 || Get(rec_now, kExtPointerAt, 4) != 0xFFFFFFFFu ||
        static_cast<std::uint8_t>(rec_now[kStatusFlagsAt]) > 1) {
      Fail(name, " record ", Num(i), " was overwritten with something that is no new entry");
    }
    // Every caller who lists the area is shown the description: it holds no control byte.
    for (std::size_t b = 0;
         b < static_cast<std::uint8_t>(rec_now[kDescriptionAt]) && b < kDescriptionLength; ++b) {
      auto c = static_cast<std::uint8_t>(rec_now[kDescriptionAt + 1 + b]);
      if (c < 32 || c == 127) {
        Fail(name, " new entry ", Num(i), " holds control byte ", Num(c), " in its description");
        break;
      }
    }
    // ... and with the board's settings and the caller's number. Points come from the
    // kilobytes, which are the blocks divided by 8 for any file below 8 MiB.
    std::uint32_t blocks = Get(rec_now, kBlocksAt, 2);
    std::uint32_t points = Get(rec_now, kFilePointsAt, 2);
    if (static_cast<std::uint8_t>(rec_now[kStatusFlagsAt]) != (skip_upload_mark_ != 0 ? 0 : 1) ||
        static_cast<std::int16_t>(Get(rec_now, kOwnerNumberAt, 2)) != owner_number_ ||
        (kbytes_per_point_ != 0 && blocks < 0xFFFF && points != blocks / 8 / kbytes_per_point_)) {
      Fail(name, " new entry ", Num(i), " does not fit the settings: flags ",
           Num(static_cast<std::uint8_t>(rec_now[kStatusFlagsAt])), ", owner ", Num(Get(rec_now, kOwnerNumberAt, 2)),
           ", points ", Num(points), " for ", Num(blocks), " blocks");
    }
    std::uint32_t raised = Get(rec_now, kTimesDownloadedAt, 2);
    booked_.downloads_found += raised;
    booked_.download_kbytes += raised * (Get(rec_now, kBlocksAt, 2) / 8);
    booked_.download_points += std::int64_t{raised} * GetI16(rec_now, kFilePointsAt);
  }

  if (written.empty()) {
    if (count_now != count_was) Fail(name, " count changed with no entry written");
    return;
  }
  for (std::size_t j = 1; j < written.size(); ++j) {
    if (written[j] != written[j - 1] + 1) {
      Fail(name, " entries written apart: records ", Num(written[j - 1]), " and ", Num(written[j]));
    }
  }
  if (written.front() <= counted_was) {
    Fail(name, " counted entry ", Num(written.front()), " was overwritten");
  }
  std::size_t last = written.back();
  // Each append counts its entry; only the last one's count may have failed to be written.
  bool count_fits = (written.size() == 1 && count_now == count_was) ||
                    (count_now >= 0 && (static_cast<std::size_t>(count_now) == last ||
                                        static_cast<std::size_t>(count_now) + 1 == last));
  if (!count_fits) {
    Fail(name, " counts ", Num(static_cast<std::uint16_t>(count_now)), " after entries up to ",
         Num(last));
  }
  for (std::size_t i : written) {
    if (count_now < 0 || i > static_cast<std::size_t>(count_now)) continue;
    std::string_view rec = std::string_view(now).substr(i * kFileRecordSize, kFileRecordSize);
    ++booked_.uploads;
    booked_.upload_kbytes += Get(rec, kBlocksAt, 2) / 8;
    if (Get(rec, kBlocksAt, 2) == 0xFFFF) booked_.upload_kbytes_saturated = true;
    booked_.upload_points += GetI16(rec, kFilePointsAt);
  }
}

void Checker::CheckPathFiles(const std::string& dir) {
  const SnapshotFile* pth_was = Before(dir + "BIMODEM.PTH");
  const SnapshotFile* kov_was = Before(dir + "KO-VARN.PTH");
  const SnapshotFile* old_was = Before(dir + "BMPATH.OLD");
  const SnapshotFile* pth_now = After(dir + "BIMODEM.PTH");
  const SnapshotFile* kov_now = After(dir + "KO-VARN.PTH");
  const SnapshotFile* old_now = After(dir + "BMPATH.OLD");
  for (const SnapshotFile* f : {pth_was, kov_was, old_was}) {
    if (f != nullptr && f->directory) return;  // a directory of that name stays where it is
  }
  auto holds = [](const SnapshotFile* f, const std::string& bytes) {
    return f != nullptr && f->bytes == bytes;
  };
  // A copy that stopped short leaves the start of its source behind.
  auto part_of = [](const SnapshotFile* source, const SnapshotFile* dest) {
    return source != nullptr && StartsWith(source->bytes, dest->bytes);
  };

  if (pth_was != nullptr && !holds(pth_now, pth_was->bytes) && !holds(old_now, pth_was->bytes)) {
    Fail("the contents of ", pth_was->name, " were lost");
  }
  if (kov_was != nullptr && !holds(kov_now, kov_was->bytes) && !holds(pth_now, kov_was->bytes)) {
    Fail("the contents of ", kov_was->name, " were lost");
  }
  if (kov_now != nullptr && !(kov_was != nullptr && holds(kov_now, kov_was->bytes))) {
    Fail(kov_now->name, " was written");
  }
  if (old_now != nullptr && !(old_was != nullptr && holds(old_now, old_was->bytes)) &&
      !part_of(pth_was, old_now)) {
    Fail(old_now->name, " holds what BIMODEM.PTH never held");
  }
  if (pth_now != nullptr && !(pth_was != nullptr && holds(pth_now, pth_was->bytes)) &&
      !part_of(kov_was, pth_now)) {
    Fail(pth_now->name, " holds what neither path file held");
  }
}

void Checker::CheckStatistics(const std::string& key, bool user) {
  const SnapshotFile& was_file = *Before(key);
  const SnapshotFile* now_file = After(key);
  if (now_file == nullptr) return;
  const std::string& was = was_file.bytes;
  const std::string& now = now_file->bytes;
  const std::string& name = was_file.name;
  std::size_t size = user ? kUserRecordSize : kSystemRecordSize;

  if (now.size() != was.size()) {
    Fail(name, " changed its length from ", Num(was.size()), " to ", Num(now.size()));
    return;
  }
  std::int64_t n = 0;
  if (user) n = TextInt(ParamStr(after_host_.command_line, 2));
  bool whole = n >= 0 && static_cast<std::uint64_t>(n + 1) * size <= was.size();

  // The user's fields the totals change: two of 32 bits, three of 16.
  static constexpr std::size_t kUserFields[] = {
      kUserKBytesUploadedAt,      kUserKBytesUploadedAt + 1,   kUserKBytesUploadedAt + 2,
      kUserKBytesUploadedAt + 3,  kUserKBytesDownloadedAt,     kUserKBytesDownloadedAt + 1,
      kUserKBytesDownloadedAt + 2, kUserKBytesDownloadedAt + 3, kUserFilesUploadedAt,
      kUserFilesUploadedAt + 1,   kUserFilesDownloadedAt,      kUserFilesDownloadedAt + 1,
      kUserPointCreditAt,         kUserPointCreditAt + 1};
  bool changed = false;
  for (std::size_t i = 0; i < was.size(); ++i) {
    if (was[i] == now[i]) continue;
    std::size_t record = i / size;
    std::size_t at = i % size;
    bool field = user ? std::find(std::begin(kUserFields), std::end(kUserFields), at) !=
                            std::end(kUserFields)
                      : at >= kSystemFilesUploadedAt && at < kSystemRecordSize;
    if (!whole || static_cast<std::int64_t>(record) != n || !field) {
      Fail(name, " changed at byte ", Num(i), " (record ", Num(record), ", offset ", Num(at), ")");
      return;
    }
    changed = true;
  }
  if (!whole || (!changed && !exact_)) return;

  // The record changed: each field by exactly the total the file base shows was booked, kept
  // to the field's own limits. No total ever lowers a count or a size.
  std::string_view a = std::string_view(now).substr(n * size, size);
  std::string_view b = std::string_view(was).substr(n * size, size);
  auto signed16 = [](std::string_view r, std::size_t at) -> std::int64_t {
    return static_cast<std::int16_t>(Get(r, at, 2));
  };
  auto signed32 = [](std::string_view r, std::size_t at) -> std::int64_t {
    return static_cast<std::int32_t>(Get(r, at, 4));
  };
  auto kept16 = [](std::int64_t v) { return std::clamp<std::int64_t>(v, -32768, 32767); };
  auto kept32 = [](std::int64_t v) {
    return std::clamp<std::int64_t>(v, -2147483648LL, 2147483647LL);
  };
  struct Field {
    const char* what;
    std::size_t at;
    bool wide;
    std::int64_t low, high;  // what the file base allows the total to be
  };
  const std::int64_t sent_low = exact_ ? completed_sent_ : booked_.downloads_found;
  const Field fields[] = {
      {"FilesUploaded", user ? kUserFilesUploadedAt : kSystemFilesUploadedAt, false, booked_.uploads,
       booked_.uploads},
      {"FilesDownloaded", user ? kUserFilesDownloadedAt : kSystemFilesDownloadedAt, false, sent_low,
       completed_sent_},
      {"KBytesUploaded", user ? kUserKBytesUploadedAt : kSystemKBytesUploadedAt, true, booked_.upload_kbytes,
       booked_.upload_kbytes_saturated ? INT64_MAX / 2 : booked_.upload_kbytes},
      {"KBytesDownloaded", user ? kUserKBytesDownloadedAt : kSystemKBytesDownloadedAt, true, booked_.download_kbytes,
       booked_.downloads_may_hide ? INT64_MAX / 2 : booked_.download_kbytes},
  };
  for (const Field& f : fields) {
    std::int64_t old_value = f.wide ? signed32(b, f.at) : signed16(b, f.at);
    std::int64_t new_value = f.wide ? signed32(a, f.at) : signed16(a, f.at);
    std::int64_t low = f.wide ? kept32(old_value + f.low) : kept16(old_value + f.low);
    std::int64_t high = f.wide ? kept32(old_value + f.high) : kept16(old_value + f.high);
    if (new_value < old_value) {
      Fail(name, " ", f.what, " was lowered from ", std::to_string(old_value), " to ",
           std::to_string(new_value));
    } else if (new_value < low || new_value > high) {
      Fail(name, " ", f.what, " went from ", std::to_string(old_value), " to ",
           std::to_string(new_value), "; the file base shows ", std::to_string(f.low),
           f.low == f.high ? "" : " to " + std::to_string(f.high));
    }
  }
  if (user && !booked_.downloads_may_hide) {
    std::int64_t old_credit = signed16(b, kUserPointCreditAt);
    std::int64_t expected = kept16(old_credit + std::int64_t{credit_factor_} * booked_.upload_points -
                                   booked_.download_points);
    if (signed16(a, kUserPointCreditAt) != expected) {
      Fail(name, " PointCredit went from ", std::to_string(old_credit), " to ",
           std::to_string(signed16(a, kUserPointCreditAt)), ", the file base shows ",
           std::to_string(expected));
    }
  }
}

// The records that the run's own log holds: none when the run did not write it.
void Checker::CountLog() {
  for (const auto& [key, file] : before_) {
    const SnapshotFile* now = After(key);
    if (IsRunLog(key) && log_written_ && now != nullptr) {
      const std::string& log = now->bytes;
      for (std::size_t at = 0; at + kTransferLogRecordSize <= log.size(); at += kTransferLogRecordSize) {
        char direction = log[at + 8];
        bool completed = log[at + 88] != 'A';
        if (completed && direction == 'S') ++completed_sent_;
        if (completed && direction == 'R') ++completed_received_;
        if (direction == 'R') ++received_;
      }
    }
    if (BareOf(key) == "STATUS.DAT" && file.bytes.size() > kSkipUploadMarkAt) {
      credit_factor_ = static_cast<std::uint8_t>(file.bytes[kUploadCreditFactorAt]);
      kbytes_per_point_ = static_cast<std::uint8_t>(file.bytes[kKBytesPerPointAt]);
      skip_upload_mark_ = static_cast<std::uint8_t>(file.bytes[kSkipUploadMarkAt]);
    }
  }
  owner_number_ = TextInt(ParamStr(after_host_.command_line, 2));
}

void Checker::CountConsole() {
  std::string_view console = after_host_.console;
  std::uint32_t processed = 0;
  bool reading = false;
  bool statistics = false;
  while (!console.empty()) {
    std::size_t end = console.find("\r\n");
    std::string_view line = console.substr(0, end);
    console.remove_prefix(end == std::string_view::npos ? console.size() : end + 2);
    // Every text from the board or the caller follows the console's rule: no control byte
    // splits a line or forges one, and no byte above 127 reaches a console that does not take it.
    for (const char c : options_.program_shares_console ? std::string_view() : line) {
      const auto byte = static_cast<std::uint8_t>(c);
      if (byte < 32 || byte == 127 ||
          (byte > 127 && after_host_.console_charset == ConsoleCharset::kAsciiOnly)) {
        Fail("a console line holds the byte ", Num(byte), ": ", std::string(line));
        break;
      }
    }
    if (StartsWith(line, "ERROR...Could not open ") && EndsWith(line, " {Procedure GetSize}")) {
      ++not_measured_;
    }
    if (StartsWith(line, "Could not find ") && EndsWith(line, " {ExtUL}")) ++area_not_opened_;
    if (StartsWith(line, "ERROR...Could not write new file data to: ")) ++not_written_;
    if (StartsWith(line, "Processing Upload: ")) ++processed;
    if (line == "Reading BILOG.BIN...") reading = true;
    if (line == "Updating User Records...") statistics = true;
  }
  // A record's failure is its own: once the log is being read, no booking stops the door.
  if (reading && !statistics) Fail("a booking stopped the door before the statistics");
  // Each upload record is either measured (and processed) or reported as not found.
  if (reading && statistics && !options_.fault_injected && processed + not_measured_ != received_) {
    Fail(Num(processed), " uploads processed and ", Num(not_measured_), " not found for ",
         Num(received_), " upload records");
  }
}

// Whether a program ran and BILOG.BIN changed while it did: only then may the file base change.
bool Checker::LogWrittenByTheRun() const {
  if (after_host_.launches.empty()) return false;
  for (const auto& [key, file] : before_) {
    if (!IsRunLog(key)) continue;
    const SnapshotFile* now = After(key);
    if (now == nullptr || now->identity != file.identity) return true;
  }
  // A log the program made where there was none.
  for (const auto& [key, file] : after_) {
    if (IsRunLog(key) && Before(key) == nullptr) return true;
  }
  return false;
}

// The log the door reads is the one in KVCFG; another node's beside it is not this run's.
bool Checker::IsRunLog(const std::string& key) const {
  if (BareOf(key) != "BILOG.BIN") return false;
  const auto kvcfg = after_host_.environment.find("KVCFG");
  return kvcfg == after_host_.environment.end() || key == Fold(kvcfg->second + "\\BILOG.BIN");
}

std::vector<std::string> Checker::Run() {
  log_written_ = LogWrittenByTheRun();
  CountLog();
  CountConsole();
  CheckNamesAndPlainFiles();
  std::vector<std::string> statistics;
  for (const auto& [key, file] : before_) {
    if (file.directory) continue;
    std::string_view bare = BareOf(key);
    if (bare == "BIMODEM.CFG") {
      CheckConfig(key);
    } else if (bare == "SYSOP.LOG") {
      CheckSysopLog(key);
    } else if (EndsWith(bare, ".DIR")) {
      const SnapshotFile* now = After(key);
      if (!log_written_ && now != nullptr && now->bytes != file.bytes) {
        Fail(file.name, " changed, though no program wrote BILOG.BIN in the run");
      }
      CheckDir(key);
    } else if (bare == "USER.LST" || bare == "ZLOG.DAT") {
      statistics.push_back(key);
    } else if (bare == "BIMODEM.PTH" || bare == "KO-VARN.PTH" || bare == "BMPATH.OLD") {
      // moved as a set below
    } else if (bare == "KO-VARN.SAV" || bare == "KO-VARN.LCK") {
      // the door's own, looked at with the names
    } else if (const SnapshotFile* now = After(key); now != nullptr && now->bytes != file.bytes) {
      Fail(file.name, " changed");
    }
  }
  std::set<std::string> path_dirs;
  for (const Snapshot* snapshot : {&before_, static_cast<const Snapshot*>(&after_)}) {
    for (const auto& [key, file] : *snapshot) {
      std::string_view bare = BareOf(key);
      if (bare == "BIMODEM.PTH" || bare == "KO-VARN.PTH" || bare == "BMPATH.OLD") {
        path_dirs.insert(key.substr(0, key.size() - bare.size()));
      }
    }
  }
  for (const std::string& dir : path_dirs) CheckPathFiles(dir);
  // The statistics are held against the file base, so every *.DIR file is looked at first.
  for (const std::string& key : statistics) CheckStatistics(key, BareOf(key) == "USER.LST");
  // Every upload noted as booked is in the file base, unless its area or its entry failed.
  if (exact_ && booked_.uploads + area_not_opened_ + not_written_ != uploaded_lines_) {
    Fail("the file base holds ", Num(booked_.uploads), " new entries for ",
         Num(uploaded_lines_), " uploads noted (", Num(area_not_opened_),
         " areas not opened, ", Num(not_written_), " entries not written)");
  }
  if (after_host_.OpenHandles() != 0) {
    Fail(Num(after_host_.OpenHandles()), " file handles left open");
  }
  return errors_;
}

}  // namespace

std::string DiskPath(std::string_view name) {
  if (name.size() < 2 || name[1] != ':') return std::string(name);
  std::string path;
  std::size_t part = 0;
  for (std::size_t i = 2; i < name.size(); ++i) {
    const char c = name[i];
    if (c == '\\' || c == '/') {
      if (!path.empty() || i > 2) path += '/';
      part = path.size();
      continue;
    }
    path += c;
  }
  // Every directory in lower case, the file's own name as given.
  for (std::size_t i = 0; i < part; ++i) {
    path[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(path[i])));
  }
  if (!path.empty() && path[0] == '/') path.erase(0, 1);
  return path;
}

void Bbs::LayIn(const std::string& root) const {
  namespace fs = std::filesystem;
  for (const std::string& dir : directories) {
    std::string path = DiskPath(dir);
    for (char& c : path) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    fs::create_directories(root + "/" + path);
  }
  for (const auto& [role, file] : files) {
    if (!file.present) continue;
    const fs::path path = root + "/" + DiskPath(file.name);
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(file.bytes.data(), static_cast<std::streamsize>(file.bytes.size()));
    out.close();
    if (file.read_only) {
      fs::permissions(path, fs::perms::owner_write | fs::perms::group_write |
                                fs::perms::others_write,
                      fs::perm_options::remove);
    }
  }
}

void Bbs::LayOn(MemoryPlatform& host) const {
  host.command_line = command_line;
  host.environment = environment;
  for (const std::string& dir : directories) host.AddDirectory(dir);
  for (const auto& [role, file] : files) {
    if (file.present) host.AddFile(file.name, file.bytes, file.read_only);
  }
  if (program_writes_log) {
    // The log it is named behind the byte 16 of its command text, written back as it is.
    host.on_launch = [](MemoryPlatform& h) {
      const std::string& text = h.launches.back().command_text;
      const std::size_t at = text.find('\x10');
      if (at == std::string::npos) return;
      const std::string log = text.substr(at + 1);
      if (h.HasFile(log)) h.RewriteFile(log, h.FileBytes(log));
    };
  }
}

Bbs SmallBbs() {
  Bbs bbs;
  auto add = [&bbs](const std::string& role, std::string_view name, std::string bytes) {
    bbs.files[role] = BbsFile{std::string(name), std::move(bytes)};
  };

  std::string status = Filler(kStatusRecordSize, 1);
  PutText(status, kDataPathAt, kDataPath);
  PutText(status, kLogPathAt, "C:\\BBS\\");
  Put(status, kAlarmWindowStartAt, 2, 1320);  // the alarm window, 22:00 to 06:00
  Put(status, kAlarmWindowEndAt, 2, 360);
  PutUploadSettings(status, 2, 10, 0);
  add("status", kStatusName, status);

  add("log", kLogName,
      "   \x03\x03Uploaded EARLIER.ZIP via Bimodem.\r\n"
      "   \x03\x07<<KO-VARN ERROR>> an earlier error.\r\n\x1a");

  // One record and a tail that is the transfer program's own. The receive directory is stored
  // unpadded, so that a patch with the same path still changes the record.
  std::string config = Filler(kBimodemConfigSize + 40, 2);
  PutText(config, kReceiveDirAt, kReceivePath);
  PutText(config, kAltReceiveDirAt, kAltReceivePath);
  add("config", kConfigName, config);
  add("bilog", kBilogName, "");
  add("program", kProgramName, "");

  add("general", kGeneralDir,
      HeaderBytes(3) + EntryBytes("README  .TXT", 2, 80, 5) + EntryBytes("GAME    .ZIP", 7, 781, -1) +
          EntryBytes("DOC     .TXT", 1, 16, 0));
  // The third entry was left uncounted by a run cut short; the next upload takes its place.
  add("uploads", kUploadsDir,
      HeaderBytes(2) + EntryBytes("OLD1    .ZIP", 3, 300, 1) + EntryBytes("OLD2    .ZIP", 4, 400, 2) +
          EntryBytes("LEFT    .ZIP", 5, 500, 0));
  add("user", kUserName, Filler(4 * kUserRecordSize, 3));
  add("zlog", kZlogName, Filler(2 * kSystemRecordSize, 4));
  add("bimodem.com", kBimodemCom, "the transfer program");
  add("bimodem.pth", kBimodemPth, "the previous run's path file\r\n");
  add("ko-varn.pth", kKovarnPth, Filler(2500, 5));  // two blocks of the copy and a part
  add("new.zip", std::string(kReceivePath) + "new.zip", Filler(3000, 6));
  add("alt.txt", std::string(kAltReceivePath) + "alt.txt", Filler(1500, 7));
  return bbs;
}

std::string MixedLog() {
  std::string log;
  log += LogBytes({'R', "D:\\CALLER\\new.zip", 'N', "A new file from the caller"});
  log += LogBytes({'R', "alt.txt", 'N', "Found in the other directory"});
  log += LogBytes({'R', "new.zip", 'A', ""});
  log += LogBytes({'S', "C:\\FILES\\GAME.ZIP", 'N', ""});
  log += LogBytes({'S', "readme.txt", 'N', ""});
  log += LogBytes({'S', "GAME.ZIP", 'N', ""});
  log += LogBytes({'S', "DOC.TXT", 'A', ""});
  log += LogBytes({'S', "NOWHERE.ARC", 'N', ""});
  log += LogBytes({'S', "NEW.ZIP", 'N', ""});
  log += LogBytes({'X', "C:\\FILES\\DOC.TXT", 'N', ""});
  return log;
}

void CutShort(Bbs& bbs, std::int16_t user) {
  std::string& config = bbs["config"].bytes;
  std::uint8_t kept[kKeptConfigSize];
  BuildKeptConfig(reinterpret_cast<const std::uint8_t*>(config.data()), user,
                  DateTime{2026, 12, 24, 23, 59, 58}, kept);
  bbs.files["kept"] = BbsFile{std::string(kKeptName),
                              std::string(reinterpret_cast<const char*>(kept), kKeptConfigSize)};
  std::string patched = std::string("\x4F") + "C:\\KILLED\\" + std::string(79 - 10, ' ');
  config.replace(kReceiveDirAt, patched.size(), patched);
}

Bbs BookingBbs(std::string_view command_line) {
  Bbs bbs = SmallBbs();
  if (!command_line.empty()) bbs.command_line = std::string(command_line);
  bbs["bilog"].bytes = MixedLog();
  return bbs;
}

Snapshot TakeSnapshot(const MemoryPlatform& host) {
  Snapshot snapshot;
  for (const std::string& name : host.Names()) {
    snapshot[Fold(name)] =
        SnapshotFile{name, host.FileBytes(name), !host.HasFile(name), host.IdentityOf(name)};
  }
  return snapshot;
}

std::vector<std::string> CheckRun(const Snapshot& before, const MemoryPlatform& after,
                                  const CheckOptions& options) {
  return Checker(before, after, options).Run();
}

}  // namespace kovarn::fixture
