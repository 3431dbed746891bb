// Sixteen nodes of one board run the door at the same moment and book into its shared files:
// no entry, count, total or log line may be lost, doubled or torn.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bbsfiles/file_record.h"
#include "bbsfiles/statistics.h"
#include "support/bytes.h"
#include "tests/door_fixture.h"
#include "tests/door_process.h"
#include "tests/record_bytes.h"
#include "translog/transfer_log_record.h"

namespace kovarn {
namespace {

using testing::EntryBytes;
using testing::HeaderBytes;
using testing::LogBytes;
using testing::ProcessResult;
using testing::RunProcess;
using testing::TempTree;

constexpr int kNodes = 16;
constexpr int kUploadsPerNode = 20;
constexpr int kDownloadsPerNode = 20;
constexpr int kEarlierUpEntries = 3;
constexpr std::uint8_t kUploadCreditFactor = 3;
constexpr std::uint8_t kKBytesPerPoint = 2;
// The entry every node downloads: 80 blocks are 10 KB, worth 5 points.
constexpr std::uint32_t kHotEntry = 2;
constexpr std::int16_t kHotPoints = 5;
constexpr std::uint16_t kHotBlocks = 80;
constexpr std::int16_t kHotTimesBefore = 7;

using Bytes = std::vector<std::uint8_t>;

std::string AsString(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }
Bytes AsBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

std::string TwoDigits(int n) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d", n);
  return text;
}

// Distinct names across all nodes, so every new entry can be traced to its upload; the
// padded form is the one the directory and the log show.
std::string UploadName(int node, int k, const char* gap = "") {
  char text[32];
  std::snprintf(text, sizeof text, "N%02dU%02d%s.ZIP", node, k, gap);
  return text;
}
std::string PaddedUploadName(int node, int k) { return UploadName(node, k, "  "); }
// Sizes from 1 KB to 16 KB and some bytes, so kilobytes, blocks and points all vary.
std::uint32_t UploadBytes(int node, int k) {
  return 1024u * static_cast<std::uint32_t>(1 + (node * 7 + k) % 16) +
         static_cast<std::uint32_t>(37 * k);
}

struct Totals {
  int upload_points = 0, upload_count = 0, upload_kbytes = 0;
  int download_points = 0, download_count = 0, download_kbytes = 0;
};

Totals NodeTotals(int node) {
  Totals t;
  for (int k = 0; k < kUploadsPerNode; ++k) {
    int kbytes = static_cast<int>(UploadBytes(node, k) / 1024);
    t.upload_kbytes += kbytes;
    t.upload_points += kUploadCreditFactor * (kbytes / kKBytesPerPoint);
    ++t.upload_count;
  }
  t.download_count = kDownloadsPerNode;
  t.download_points = kDownloadsPerNode * kHotPoints;
  t.download_kbytes = kDownloadsPerNode * (kHotBlocks / 8);
  return t;
}

Bytes DirEntry(const std::string& padded_name, std::uint16_t blocks, std::int16_t points,
               std::int16_t times) {
  return AsBytes(EntryBytes(padded_name, points, blocks, times));
}

Bytes DirFile(const std::vector<Bytes>& entries) {
  Bytes file = AsBytes(HeaderBytes(static_cast<std::int16_t>(entries.size())));
  for (const Bytes& e : entries) file.insert(file.end(), e.begin(), e.end());
  return file;
}

Bytes LogRecord(char direction, const std::string& path) {
  return AsBytes(LogBytes({direction, path, '-', ""}));
}

std::string Prefixed(const std::string& text) {
  return std::string(1, static_cast<char>(text.size())) + text;
}

// Each node's initial user record differs, so a record written to the wrong place shows.
std::int32_t UserBase(int user) { return 1000 * user; }

Bytes UserRecords(int count) {
  Bytes users(static_cast<std::size_t>(count) * kUserRecordSize, 0x33);
  for (int u = 0; u < count; ++u) {
    std::uint8_t* r = users.data() + static_cast<std::size_t>(u) * kUserRecordSize;
    PutI32(r + kUserKBytesUploadedAt, UserBase(u));
    PutI32(r + kUserKBytesDownloadedAt, UserBase(u) + 1);
    PutI16(r + kUserFilesUploadedAt, static_cast<std::int16_t>(u + 2));
    PutI16(r + kUserFilesDownloadedAt, static_cast<std::int16_t>(u + 3));
    PutI16(r + kUserPointCreditAt, static_cast<std::int16_t>(u + 4));
  }
  return users;
}

constexpr std::int32_t kSystemKBytesUpBefore = 500000;
constexpr std::int32_t kSystemKBytesDownBefore = 700000;
constexpr std::int16_t kSystemFilesUpBefore = 1200;
constexpr std::int16_t kSystemFilesDownBefore = 3400;

// Blocked lock requests the kernel lists; 0 where /proc/locks is not there to read.
int BlockedLockWaiters() {
  std::ifstream locks("/proc/locks");
  int waiters = 0;
  std::string line;
  while (std::getline(locks, line)) {
    if (line.find("->") != std::string::npos) ++waiters;
  }
  return waiters;
}

// One board: the BBS's shared files under bbs/, and for each node its own configuration
// directory (BIMODEM.CFG, BILOG.BIN) with the files it received under recv/. Each node's
// transfer program is the stand-in, which writes the node's log back as it found it: each node
// books its own log as its call's.
struct TwoNodes : ::testing::Test {
  TempTree tree;
  std::string bbs, data;
  Bytes up_dir, files_dir, users;
  const std::string kEarlierLog = "earlier line\r\n";

  std::string NodeDir(int node) const { return tree.Path("node" + TwoDigits(node)) + "/"; }

  TwoNodes() {
    bbs = tree.Path("bbs") + "/";
    data = bbs + "data/";
    fixture::Bbs board;
    board.directories.clear();
    std::string status = testing::StatusBytes(data, bbs);
    testing::PutUploadSettings(status, kUploadCreditFactor, kKBytesPerPoint, 0);
    board.Add("status", "bbs/STATUS.DAT", status);
    // A log that ends in an end-of-file mark: every node drops the mark as it opens the log.
    board.Add("log", "bbs/SYSOP.LOG", kEarlierLog + "\x1A");

    std::vector<Bytes> earlier;
    for (int i = 0; i < kEarlierUpEntries; ++i) {
      earlier.push_back(DirEntry("OLD" + std::to_string(i) + "    .ZIP", 16, 1, 2));
    }
    up_dir = DirFile(earlier);
    board.Add("uploads", "bbs/data/UP.DIR", AsString(up_dir));
    files_dir = DirFile({DirEntry("COLD    .ZIP", 8, 1, 0),
                         DirEntry("HOT     .ZIP", kHotBlocks, kHotPoints, kHotTimesBefore),
                         DirEntry("HOT     .ZIP", 8, 1, 0)});  // only the first match counts
    board.Add("files", "bbs/data/FILES.DIR", AsString(files_dir));
    users = UserRecords(kNodes + 1);
    board.Add("user", "bbs/data/USER.LST", AsString(users));
    Bytes zlog(kSystemRecordSize, 0x44);
    PutI16(zlog.data() + kSystemFilesUploadedAt, kSystemFilesUpBefore);
    PutI16(zlog.data() + kSystemFilesDownloadedAt, kSystemFilesDownBefore);
    PutI32(zlog.data() + kSystemKBytesUploadedAt, kSystemKBytesUpBefore);
    PutI32(zlog.data() + kSystemKBytesDownloadedAt, kSystemKBytesDownBefore);
    board.Add("zlog", "bbs/data/ZLOG.DAT", AsString(zlog));
    board.LayIn(tree.path);

    for (int node = 1; node <= kNodes; ++node) {
      std::string dir = "node" + TwoDigits(node) + "/";
      std::string config = testing::ConfigBytes();
      config.replace(kReceiveDirAt, 1 + kReceiveDirLength,
                     Prefixed(NodeDir(node) + "recv/") + std::string(kReceiveDirLength, ' '), 0,
                     1 + kReceiveDirLength);
      tree.Write(dir + "BIMODEM.CFG", config);
      // Uploads and downloads alternate, so that appends and in-place raises interleave.
      Bytes log;
      for (int k = 0; k < kUploadsPerNode; ++k) {
        tree.Write(dir + "recv/" + UploadName(node, k), std::string(UploadBytes(node, k), 'f'));
        Bytes up = LogRecord('R', "C:\\UPLOADS\\" + UploadName(node, k));
        Bytes down = LogRecord('S', "D:\\FILES\\HOT.ZIP");
        log.insert(log.end(), up.begin(), up.end());
        log.insert(log.end(), down.begin(), down.end());
      }
      tree.Write(dir + "BILOG.BIN", AsString(log));
      tree.MakeOld(dir + "BILOG.BIN");
      EXPECT_EQ(symlink(KOVARN_STANDIN, (NodeDir(node) + "BIMODEM.COM").c_str()), 0);
    }
    tree.Write("scenario.txt", "rewrite-log\n");
  }

  std::vector<std::string> Args(int node) const {
    return {"Q", std::to_string(node), "U", data + "UP.DIR", "30", "NODE", TwoDigits(node)};
  }
};

TEST_F(TwoNodes, SixteenNodesBookingAtOnceLoseNothing) {
  // The test holds both directories' locks while the nodes start, so that all of them queue
  // on their first booking and go on together.
  std::vector<int> barrier;
  for (const char* name : {"UP.DIR", "FILES.DIR"}) {
    int fd = open((data + name).c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    struct flock all = {};
    all.l_type = F_WRLCK;
    all.l_whence = SEEK_SET;
    ASSERT_EQ(fcntl(fd, F_SETLK, &all), 0);
    barrier.push_back(fd);
  }
  const int waiters_before = BlockedLockWaiters();

  std::vector<ProcessResult> results(kNodes);
  std::vector<std::thread> nodes;
  for (int node = 1; node <= kNodes; ++node) {
    nodes.emplace_back([this, node, &results] {
      results[node - 1] = RunProcess(KOVARN_EXE, Args(node),
                                     {"BBS=" + bbs, "KVCFG=" + NodeDir(node), "NO_COLOR=1",
                                      "KOVARN_STANDIN_SCENARIO=" + tree.Path("scenario.txt")},
                                     {"KOVARN_LAUNCHER"}, tree.path);
    });
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (BlockedLockWaiters() - waiters_before < kNodes &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  for (int fd : barrier) close(fd);
  for (std::thread& t : nodes) t.join();

  for (int node = 1; node <= kNodes; ++node) {
    const ProcessResult& r = results[node - 1];
    SCOPED_TRACE("node " + std::to_string(node));
    EXPECT_EQ(r.exit_code, 0);
    const std::string end = "Returning to Telegard!\r\n";
    ASSERT_GE(r.output.size(), end.size()) << r.output;
    EXPECT_EQ(r.output.substr(r.output.size() - end.size()), end) << r.output;
  }

  // The upload area: its earlier entries as they were, then exactly one entry for every
  // upload of every node, whole, and the header counting them all.
  const Bytes up = AsBytes(tree.Read("bbs/data/UP.DIR"));
  const int uploads = kNodes * kUploadsPerNode;
  ASSERT_EQ(up.size(), (1 + kEarlierUpEntries + uploads) * kFileRecordSize);
  EXPECT_EQ(GetI16(up.data() + kBlocksAt), kEarlierUpEntries + uploads);
  EXPECT_TRUE(std::equal(up_dir.begin() + kFileRecordSize, up_dir.end(),
                         up.begin() + kFileRecordSize));
  std::map<std::string, int> seen;
  for (int i = 1 + kEarlierUpEntries; i <= kEarlierUpEntries + uploads; ++i) {
    const std::uint8_t* e = up.data() + static_cast<std::size_t>(i) * kFileRecordSize;
    const std::string name(GetString<12>(e + kFileNameAt, kFileNameLength).view());
    ++seen[name];
    const int node = std::atoi(name.substr(1, 2).c_str());
    const int k = std::atoi(name.substr(4, 2).c_str());
    SCOPED_TRACE("entry " + std::to_string(i) + " '" + name + "'");
    ASSERT_EQ(name, PaddedUploadName(node, k));
    EXPECT_EQ(GetU16(e + kBlocksAt), UploadBytes(node, k) / 128);
    EXPECT_EQ(GetI16(e + kOwnerNumberAt), node);
    EXPECT_EQ(GetString<36>(e + kOwnerNameAt, kOwnerNameLength).view(), "NODE " + TwoDigits(node));
    EXPECT_EQ(GetI16(e + kTimesDownloadedAt), 0);
  }
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(uploads));

  // The downloaded entry rose once for every download; every other byte stayed.
  Bytes files = AsBytes(tree.Read("bbs/data/FILES.DIR"));
  ASSERT_EQ(files.size(), files_dir.size());
  std::uint8_t* hot = files.data() + kHotEntry * kFileRecordSize;
  EXPECT_EQ(GetI16(hot + kTimesDownloadedAt), kHotTimesBefore + kNodes * kDownloadsPerNode);
  PutI16(hot + kTimesDownloadedAt, kHotTimesBefore);
  EXPECT_EQ(files, files_dir);

  // Each node's caller holds that node's totals; record 0 is nobody's and stays.
  Bytes user_list = AsBytes(tree.Read("bbs/data/USER.LST"));
  ASSERT_EQ(user_list.size(), users.size());
  Totals all;
  for (int node = 1; node <= kNodes; ++node) {
    SCOPED_TRACE("user " + std::to_string(node));
    const Totals t = NodeTotals(node);
    const std::uint8_t* r = user_list.data() + static_cast<std::size_t>(node) * kUserRecordSize;
    EXPECT_EQ(GetI32(r + kUserKBytesUploadedAt), UserBase(node) + t.upload_kbytes);
    EXPECT_EQ(GetI32(r + kUserKBytesDownloadedAt), UserBase(node) + 1 + t.download_kbytes);
    EXPECT_EQ(GetI16(r + kUserFilesUploadedAt), node + 2 + t.upload_count);
    EXPECT_EQ(GetI16(r + kUserFilesDownloadedAt), node + 3 + t.download_count);
    EXPECT_EQ(GetI16(r + kUserPointCreditAt), node + 4 + t.upload_points - t.download_points);
    all.upload_count += t.upload_count;
    all.download_count += t.download_count;
    all.upload_kbytes += t.upload_kbytes;
    all.download_kbytes += t.download_kbytes;
  }
  EXPECT_TRUE(std::equal(users.begin(), users.begin() + kUserRecordSize, user_list.begin()));

  // The system record holds the sums of all nodes.
  const Bytes zlog = AsBytes(tree.Read("bbs/data/ZLOG.DAT"));
  ASSERT_EQ(zlog.size(), kSystemRecordSize);
  EXPECT_EQ(GetI16(zlog.data() + kSystemFilesUploadedAt), kSystemFilesUpBefore + all.upload_count);
  EXPECT_EQ(GetI16(zlog.data() + kSystemFilesDownloadedAt),
            kSystemFilesDownBefore + all.download_count);
  EXPECT_EQ(GetI32(zlog.data() + kSystemKBytesUploadedAt),
            kSystemKBytesUpBefore + all.upload_kbytes);
  EXPECT_EQ(GetI32(zlog.data() + kSystemKBytesDownloadedAt),
            kSystemKBytesDownBefore + all.download_kbytes);

  // The sysop log: the earlier text without its end mark, then every node's lines, whole;
  // the lines of one node keep their order.
  const std::string log = tree.Read("bbs/SYSOP.LOG");
  ASSERT_EQ(log.substr(0, kEarlierLog.size()), kEarlierLog);
  std::vector<std::string> lines;
  for (std::size_t at = kEarlierLog.size(); at < log.size();) {
    std::size_t end = log.find("\r\n", at);
    ASSERT_NE(end, std::string::npos) << "torn last line: " << log.substr(at);
    lines.push_back(log.substr(at, end - at));
    at = end + 2;
  }
  const std::string downloaded = "   \x03\x03" "Downloaded HOT     .ZIP via Bimodem.";
  std::map<std::string, int> expected;
  expected[downloaded] = kNodes * kDownloadsPerNode;
  for (int node = 1; node <= kNodes; ++node) {
    for (int k = 0; k < kUploadsPerNode; ++k) {
      ++expected["   \x03\x03" "Uploaded " + PaddedUploadName(node, k) + " via Bimodem."];
    }
  }
  std::map<std::string, int> found;
  for (const std::string& line : lines) ++found[line];
  EXPECT_EQ(found, expected);
  std::vector<int> next_upload(kNodes + 1, 0);
  for (const std::string& line : lines) {
    if (line == downloaded || line.size() < 18) continue;
    const int node = std::atoi(line.substr(15, 2).c_str());
    if (node < 1 || node > kNodes) continue;
    EXPECT_EQ(line.substr(14, 6), UploadName(node, next_upload[node]).substr(0, 6));
    ++next_upload[node];
  }
}

}  // namespace
}  // namespace kovarn
