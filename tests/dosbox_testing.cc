#include "tests/dosbox_testing.h"

#include "bbsfiles/statistics.h"
#include "tests/door_fixture.h"
#include "tests/record_bytes.h"
#include "translog/booking_testing.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string_view>

namespace kovarn::testing {

namespace {

// A name with a slash is tested as a path and PATH is ignored. Empty PATH entries are skipped, so
// they do not stand for the current directory as in a shell.
bool OnPath(const std::string& program) {
  if (program.find('/') != std::string::npos) return access(program.c_str(), X_OK) == 0;
  const char* path = std::getenv("PATH");
  for (std::string_view rest = path != nullptr ? path : ""; !rest.empty();) {
    const std::size_t colon = rest.find(':');
    const std::string dir(rest.substr(0, colon));
    // With "/usr/bin:/bin" the first pass drops 9 characters and leaves "/bin"; the second finds
    // no colon and empties the rest, which ends the loop.
    rest.remove_prefix(colon == std::string_view::npos ? rest.size() : colon + 1);
    if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0) return true;
  }
  return false;
}

}  // namespace

std::string MissingDosPrograms() {
  if (access(kDosLoader.c_str(), R_OK) != 0 || access(kDosStandin.c_str(), R_OK) != 0 ||
      access(kDosHalf.c_str(), R_OK) != 0) {
    return "the DOS programs (kvload.com, standin.com, kovarn.com) were not assembled: nasm was "
           "not found when the build was configured";
  }
  return "";
}

std::string MissingForDosbox() {
  const char* named = std::getenv("KOVARN_DOSBOX");
  // A variable that is set but empty counts as unset.
  const std::string dosbox = named != nullptr && named[0] != '\0' ? named : "dosbox";
  if (!OnPath(dosbox)) return "DOSBox (" + dosbox + ") is not installed";
  return MissingDosPrograms();
}

bool DosboxRequired() {
  const char* required = std::getenv("KOVARN_REQUIRE_DOSBOX");
  return required != nullptr && std::string_view(required) == "1";
}

void LayOutDosTransferProgram(TempTree& tree, const std::string& dir, const std::string& config) {
  tree.Write(dir + "/BIMODEM.CFG", config);
  tree.Write(dir + "/BILOG.BIN", "");
  tree.Write(dir + "/BIMODEM.COM", HostFile(kDosStandin));
}

void LayOutDosBoard(TempTree& tree, const std::string& config) {
  fixture::Bbs board;
  std::string status = Filler(kStatusRecordSize, 1);
  PutText(status, kDataPathAt, "C:\\BBS\\DATA\\");
  PutText(status, kLogPathAt, "C:\\BBS\\");
  PutI16(BytesOf(status) + kAlarmWindowStartAt, 0);
  PutI16(BytesOf(status) + kAlarmWindowEndAt, 0);
  PutUploadSettings(status, 2, 1, 0);
  board.Add("status", fixture::kStatusName, status);
  board.Add("log", fixture::kLogName, kDosBoardEarlierLog);
  board.Add("uploads", fixture::kUploadsDir, HeaderBytes(1) + EntryBytes("OLD1    .ZIP", 3, 80));
  board.Add("general", fixture::kGeneralDir,
            HeaderBytes(1) + EntryBytes("BIMODEM .ZIP", 20, 1600, 5));
  board.Add("user", fixture::kUserName, Filler(3 * kUserRecordSize, 3));
  board.Add("zlog", fixture::kZlogName, Filler(kSystemRecordSize, 4));
  board.LayIn(tree.Path("c"));
  LayOutDosTransferProgram(tree, "c/bim", config);
  tree.MakeDir("tmp");
}

std::string DosBoardConfig() {
  std::string config = Filler(kBimodemConfigSize, 2);
  PutText(config, kReceiveDirAt, "C:\\BIM\\IN\\");
  PutText(config, kAltReceiveDirAt, "C:\\ALT\\");
  // Appended behind the filler, so the offsets patched above stay valid and the file is 24 bytes
  // longer than the record.
  return config + "SETTINGS BEHIND RECORD 0";
}

std::vector<std::string> DirEntries(const std::string& dir) {
  std::vector<std::string> names;
  // A directory that cannot be opened gives an empty list, just like an empty one. Names come in
  // readdir order, unsorted.
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(d);
  }
  return names;
}

std::string HostFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::ostringstream bytes;
  // Inserting an empty or unopened file sets failbit on the stream, but str() still returns an
  // empty string.
  bytes << in.rdbuf();
  return bytes.str();
}

}  // namespace kovarn::testing
