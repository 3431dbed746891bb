// kovarn_sample: lays out a small sample BBS for the demo.
//
//   kovarn_sample ROOT dos     a BBS on drive C: (ROOT/c, through KOVARN_DRIVE_C), DOS paths
//   kovarn_sample ROOT host    the same BBS under ROOT/srv with host paths: absolute ones
//                              for the BBS, relative to ROOT (where the door runs) for what
//                              must fit Bimodem's limits, whatever the depth of ROOT: the
//                              Bimodem directory (its command text holds 126 characters) and
//                              the upload and receive directories (79 in BIMODEM.CFG)
//
// ROOT is new or empty, or holds an earlier sample (its marker file .kovarn-sample): that one is
// laid anew; any other directory with something in it is refused, so that a mistyped ROOT
// never costs the sysop a file. Besides the BBS's files (STATUS.DAT, SYSOP.LOG, USER.LST, ZLOG.DAT,
// two file areas with their *.DIR files) and the transfer program's (BIMODEM.CFG, an earlier
// BIMODEM.PTH, a prepared KO-VARN.PTH, and BIMODEM.COM: a link to the stand-in beside this
// program), it writes ROOT/scenario.txt, what the stand-in transfer program is to do (two
// uploads, one of them aborted, two downloads), and ROOT/run.env, the door's environment and
// command line as lines that sh and bash take alike. It says what it made and how to run the
// door on it.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "bbsfiles/file_record.h"
#include "bbsfiles/statistics.h"
#include "bbsfiles/status_record.h"
#include "handoff/bimodem_config.h"
#include "support/bytes.h"
#include "support/file_names.h"
#include "tools/tool_options.h"
#include "translog/upload.h"

namespace {

using namespace kovarn;
namespace fs = std::filesystem;

using Bytes = std::vector<std::uint8_t>;

struct Layout {
  fs::path root;
  bool dos = true;
  // The BBS's view of its directories: DOS names or host paths, each ending in a separator.
  std::string bbs, data, upload, config, receive, alt_receive;
  // The host directory for a BBS directory.
  fs::path Host(const std::string& bbs_dir) const {
    if (!dos) return root / bbs_dir;  // an absolute one stays as it is
    std::string rest = bbs_dir.substr(3);  // after "C:\"
    for (char& c : rest) {
      if (c == '\\') c = '/';
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return root / "c" / rest;
  }
};

void Save(const fs::path& name, const Bytes& bytes) {
  fs::create_directories(name.parent_path());
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void SaveText(const fs::path& name, const std::string& text) {
  Save(name, Bytes(text.begin(), text.end()));
}

Bytes StatusDat(const Layout& at) {
  Bytes record(kStatusRecordSize, 0);
  PutString(record.data() + kDataPathAt, 239, at.data);
  PutString(record.data() + kLogPathAt, 255, at.bbs);
  PutI16(record.data() + kAlarmWindowStartAt, 22 * 60);
  PutI16(record.data() + kAlarmWindowEndAt, 6 * 60);
  record[kUploadCreditFactorAt] = 2;
  record[kKBytesPerPointAt] = 10;
  record[kSkipUploadMarkAt] = 0;
  return record;
}

struct Entry {
  const char* name;
  const char* description;
  int points, downloads;
  std::uint32_t bytes;
  int owner;
  const char* owner_name;
  const char* date;
};

void AddEntry(Bytes& dir, const Entry& e) {
  std::uint8_t r[kFileRecordSize] = {};
  Text79 name(e.name);
  PadFileName(name);
  PutString(r + kFileNameAt, kFileNameLength, name);
  PutString(r + kDescriptionAt, kDescriptionLength, e.description);
  PutI16(r + kFilePointsAt, static_cast<std::int16_t>(e.points));
  PutI16(r + kTimesDownloadedAt, static_cast<std::int16_t>(e.downloads));
  PutU16(r + kBlocksAt, static_cast<std::uint16_t>((e.bytes + 127) / 128));
  PutI16(r + kOwnerNumberAt, static_cast<std::int16_t>(e.owner));
  PutString(r + kOwnerNameAt, kOwnerNameLength, e.owner_name);
  PutString(r + kDateTextAt, kDateTextLength, e.date);
  PutI16(r + kDayNumberAt, DateToDays(e.date));
  PutI32(r + kExtPointerAt, -1);
  r[kStatusFlagsAt] = 1;
  dir.insert(dir.end(), r, r + kFileRecordSize);
  PutI16(dir.data() + kBlocksAt, static_cast<std::int16_t>(dir.size() / kFileRecordSize - 1));
}

Bytes UserLst() {
  struct User {
    const char* name;
    std::int32_t kb_up, kb_down;
    std::int16_t files_up, files_down, points;
  } users[] = {
      {"SYSOP", 52000, 1300, 410, 25, 900},
      {"MARY ANN", 800, 5200, 9, 61, 4},
      {"JOHN DOE", 1200, 3400, 12, 40, 25},
      {"ERIK VARN", 0, 150, 0, 3, 0},
  };
  Bytes file;
  for (const User& u : users) {
    std::uint8_t r[kUserRecordSize] = {};
    // The caller's name where the BBS keeps its own data; the door never reads it.
    PutString(r, 36, u.name);
    PutI32(r + kUserKBytesUploadedAt, u.kb_up);
    PutI32(r + kUserKBytesDownloadedAt, u.kb_down);
    PutI16(r + kUserFilesUploadedAt, u.files_up);
    PutI16(r + kUserFilesDownloadedAt, u.files_down);
    PutI16(r + kUserPointCreditAt, u.points);
    file.insert(file.end(), r, r + kUserRecordSize);
  }
  return file;
}

Bytes ZlogDat() {
  Bytes file(2 * kSystemRecordSize, 0);
  PutI16(file.data() + kSystemFilesUploadedAt, 431);
  PutI16(file.data() + kSystemFilesDownloadedAt, 1029);
  PutI32(file.data() + kSystemKBytesUploadedAt, 54000);
  PutI32(file.data() + kSystemKBytesDownloadedAt, 98050);
  return file;
}

Bytes BimodemCfg(const Layout& at) {
  Bytes record(kBimodemConfigSize, 0);
  for (std::size_t i = 0; i < record.size(); ++i) record[i] = static_cast<std::uint8_t>(i % 97);
  PutString(record.data() + kReceiveDirAt, kReceiveDirLength, at.receive);
  PutString(record.data() + kAltReceiveDirAt, kReceiveDirLength, at.alt_receive);
  // Settings behind record 0 that only the transfer program knows; the door leaves them be.
  const std::string tail = "BIMODEM SETTINGS BEHIND RECORD 0";
  record.insert(record.end(), tail.begin(), tail.end());
  return record;
}

// The text as one word for sh: in single quotes, each single quote of it written '\''.
std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Beside the board, so that the next kovarn_sample on this ROOT knows it may lay it anew.
constexpr std::string_view kMarkerName = ".kovarn-sample";

// Makes ROOT ready for the board: a new directory, an empty one, or one an earlier sample laid
// (emptied, its own entries removed: a link is removed, never what it points to). False, said
// on standard error, for anything else: nothing is changed then.
bool ReadyRoot(const fs::path& root) {
  std::error_code error;
  const fs::file_status status = fs::status(root, error);
  if (!fs::exists(status)) {
    fs::create_directories(root, error);
    if (!error) return true;
    std::cerr << "kovarn_sample: " << root.string() << ": cannot be made: " << error.message()
              << "\n";
    return false;
  }
  if (!fs::is_directory(status)) {
    std::cerr << "kovarn_sample: " << root.string()
              << ": not a directory; nothing was changed\n";
    return false;
  }
  const bool earlier_sample = fs::exists(fs::symlink_status(root / kMarkerName, error));
  if (!earlier_sample && !fs::is_empty(root, error)) {
    std::cerr << "kovarn_sample: " << root.string()
              << ": not empty, and no earlier sample lies there (no " << kMarkerName
              << "); nothing was changed: give a new or empty directory\n";
    return false;
  }
  std::vector<fs::path> entries;
  for (auto it = fs::directory_iterator(root, error); !error && it != fs::directory_iterator();
       it.increment(error)) {
    entries.push_back(it->path());
  }
  for (const fs::path& entry : entries) {
    if (!error) fs::remove_all(entry, error);
  }
  if (!error) return true;
  std::cerr << "kovarn_sample: " << root.string() << ": the earlier sample cannot be removed: "
            << error.message() << "\n";
  return false;
}

constexpr std::string_view kUsage =
    "Usage: kovarn_sample ROOT dos|host\n"
    "       kovarn_sample --help | --version\n"
    "\n"
    "Lays out a small sample board under ROOT, to try the door on. ROOT is new, empty, or\n"
    "holds an earlier sample, which is laid anew; any other directory is refused.\n"
    "  dos    DOS names on drive C: (ROOT/c, through KOVARN_DRIVE_C)\n"
    "  host   the same board under ROOT/srv with host paths\n"
    "ROOT/run.env holds the door's environment and parameters as lines for sh or bash.\n";

}  // namespace

int main(int argc, char** argv) {
  if (const int code = StandardOptionExit(argc, argv, "kovarn_sample", kUsage); code >= 0) {
    return code;
  }
  if (argc != 3 || (std::string(argv[2]) != "dos" && std::string(argv[2]) != "host")) {
    std::cerr << kUsage;
    return 2;
  }
  Layout at;
  at.root = fs::absolute(argv[1]);
  at.dos = std::string(argv[2]) == "dos";
  if (!ReadyRoot(at.root)) return 1;
  SaveText(at.root / kMarkerName,
           "kovarn_sample laid the board in this directory; it may lay it anew here.\n");
  if (at.dos) {
    at.bbs = "C:\\BBS\\";
    at.data = "C:\\BBS\\DATA\\";
    at.upload = "C:\\BBS\\UPLOAD\\";
    at.config = "C:\\BIMODEM\\";
    at.receive = "C:\\BIMODEM\\IN\\";
    at.alt_receive = "C:\\BIMODEM\\ALT\\";
  } else {
    std::string srv = (at.root / "srv").string();
    at.bbs = srv + "/bbs/";
    at.data = srv + "/bbs/data/";
    at.upload = "srv/bbs/upload/";
    at.config = "srv/bimodem/";
    at.receive = "srv/bimodem/in/";
    at.alt_receive = "srv/bimodem/alt/";
  }
  for (const std::string* dir : {&at.upload, &at.receive, &at.alt_receive}) {
    fs::create_directories(at.Host(*dir));
  }

  Save(at.Host(at.bbs) / "STATUS.DAT", StatusDat(at));
  SaveText(at.Host(at.bbs) / "SYSOP.LOG",
           "   \x03\x03JOHN DOE logged on at node 1.\r\n"
           "   \x03\x03JOHN DOE entered the file section.\r\n\x1a");
  Save(at.Host(at.data) / "USER.LST", UserLst());
  Save(at.Host(at.data) / "ZLOG.DAT", ZlogDat());

  Bytes general(kFileRecordSize, 0);
  AddEntry(general, {"bimodem.zip", "Bimodem 1.25, bidirectional transfers", 20, 57, 204800, 0,
                     "SYSOP", "02/14/94"});
  AddEntry(general, {"tguide.txt", "Telegard sysop guide", 2, 112, 20480, 0, "SYSOP", "01/03/94"});
  AddEntry(general, {"readme", "Read me first", 0, 301, 1024, 0, "SYSOP", "12/24/93"});
  Save(at.Host(at.data) / "GENERAL.DIR", general);
  Bytes uploads(kFileRecordSize, 0);
  AddEntry(uploads, {"oldgame.zip", "An old adventure game", 5, 3, 51200, 1, "MARY ANN",
                     "03/01/94"});
  Save(at.Host(at.data) / "UPLOADS.DIR", uploads);

  Save(at.Host(at.config) / "BIMODEM.CFG", BimodemCfg(at));
  SaveText(at.Host(at.config) / "BIMODEM.PTH", "C:\\BIMODEM\\FROM-AN-EARLIER-RUN\r\n");
  SaveText(at.Host(at.config) / "KO-VARN.PTH", "C:\\BBS\\FILES\\\r\nC:\\BBS\\UPLOAD\\\r\n");

  // The transfer program logs DOS names; the door takes the name behind the last backslash.
  SaveText(at.root / "scenario.txt",
           "# what the stand-in transfer program does while the door waits\n"
           "record " + (at.root / "seen").string() + "\n"
           "receive NEWGAME.ZIP 48213\n"
           "log R C:\\UPLOAD\\NEWGAME.ZIP - 22 12 2026 A new adventure game, 3 levels\n"
           "receive HALF.ARJ 10000\n"
           "log R C:\\UPLOAD\\HALF.ARJ A 22 12 2026 Cut off half-way\n"
           "log S C:\\BBS\\FILES\\BIMODEM.ZIP - 22 12 2026\n"
           "log S C:\\BBS\\UPLOADS\\OLDGAME.ZIP - 22 12 2026\n");

  std::string env;
  if (at.dos) {
    env += "export KOVARN_DRIVE_C=" + Quoted((at.root / "c").string()) + "\n";
    env += "export BBS='C:\\BBS'\nexport KVCFG='C:\\BIMODEM'\n";
  } else {
    env += "export BBS=" + Quoted(at.bbs) + "\nexport KVCFG=" + Quoted(at.config) + "\n";
  }
  env += "export KOVARN_STANDIN_SCENARIO=" + Quoted((at.root / "scenario.txt").string()) + "\n";
  // One text, split by the shell where it is used ($DOOR_ARGS, unquoted), as the door splits its
  // parameters at blanks: sh has no arrays.
  env += "DOOR_ARGS=" + Quoted("Q 2 " + at.upload + " " + at.data + "UPLOADS.DIR 45 JOHN DOE") +
         "\n";
  env += "HOST_BBS=" + Quoted(at.Host(at.bbs).string()) + "\n";
  env += "HOST_DATA=" + Quoted(at.Host(at.data).string()) + "\n";
  env += "HOST_CONFIG=" + Quoted(at.Host(at.config).string()) + "\n";
  env += "HOST_UPLOAD=" + Quoted(at.Host(at.upload).string()) + "\n";
  SaveText(at.root / "run.env", env);

  // The stand-in, from beside this program, in place of the transfer program: the board then
  // runs as it stands, each call playing scenario.txt.
  const fs::path tools = fs::read_symlink("/proc/self/exe").parent_path();
  const fs::path standin = tools / "kovarn_standin";
  const fs::path program = at.Host(at.config) / "BIMODEM.COM";
  std::error_code linked;
  fs::create_symlink(standin, program, linked);

  std::cout << "A sample board with " << (at.dos ? "DOS names on drive C:" : "host paths")
            << " lies in " << at.root.string() << ":\n"
            << "  the BBS (STATUS.DAT, SYSOP.LOG)   " << at.Host(at.bbs).string() << "\n"
            << "  its data (USER.LST, *.DIR)        " << at.Host(at.data).string() << "\n"
            << "  Bimodem (BIMODEM.CFG, path files) " << at.Host(at.config).string() << "\n"
            << "  BIMODEM.COM                       ";
  if (linked || !fs::exists(standin)) {
    std::cout << "not made: no kovarn_standin beside kovarn_sample\n";
  } else {
    std::cout << "the stand-in " << standin.string() << ", playing scenario.txt\n";
  }
  const std::string door = Quoted((tools / "kovarn").string());
  std::cout << "Check it, then run the door on it (caller JOHN DOE, user 2), in a shell:\n"
            << "  cd " << Quoted(at.root.string()) << " && . ./run.env\n"
            << "  " << door << " --check $DOOR_ARGS\n"
            << "  " << door << " $DOOR_ARGS\n";
  return 0;
}
