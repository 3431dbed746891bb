// `kovarn --check` on the sample board and on boards with one set-up mistake each: the verdict,
// the line that names the file, its host path and the reason, and a board left as it was.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "handoff/kept_config.h"
#include "tests/door_process.h"

namespace kovarn {
namespace {

using testing::ProcessResult;
using testing::RunProcess;
using testing::TempTree;

namespace fs = std::filesystem;

// The line a BBS would pass: user 2, the upload directory, the upload area's *.DIR file, the
// minutes field and the caller's name. User 2 is JOHN DOE on the sample board, so these parameters
// by themselves raise no finding.
const std::vector<std::string> kParameters = {"Q", "2", "C:\\BBS\\UPLOAD\\",
                                              "C:\\BBS\\DATA\\UPLOADS.DIR", "45", "JOHN", "DOE"};

// Every entry of the tree: a file's bytes, a link's target, a directory and its mode.
std::map<std::string, std::string> Snapshot(const std::string& root) {
  // Permission bits are part of each file's and directory's value, so a changed mode counts as a
  // change just as changed bytes do. Times are not recorded. Added or removed entries show as keys
  // that one map has and the other lacks.
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string rel = fs::relative(entry.path(), root).string();
    const auto mode = std::to_string(static_cast<unsigned>(entry.symlink_status().permissions()));
    // Links are tested first because is_directory follows them: a link to a directory would
    // otherwise be recorded as the directory, and its target would be lost.
    if (entry.is_symlink()) {
      entries[rel] = "link to " + fs::read_symlink(entry.path()).string();
    } else if (entry.is_directory()) {
      entries[rel] = "directory " + mode;
    } else {
      std::string bytes;
      // A file that cannot be opened is recorded with its mode and no bytes, so a case that takes
      // away read permission still gets a snapshot.
      if (FILE* f = std::fopen(entry.path().c_str(), "rb")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) bytes.append(buffer, n);
        std::fclose(f);
      }
      entries[rel] = mode + " " + bytes;
    }
  }
  return entries;
}

// The sample board with DOS names on drive C:, and the door's environment for it.
struct Board {
  // Owns the temporary directory: the board on disk goes when this object does, and the paths in c
  // and env are of use only until then.
  TempTree tree;
  std::string c;  // the host directory of drive C:
  std::vector<std::string> env;

  // Runs the sample program to lay out the board, then derives the paths from the tree it filled.
  // EXPECT is used because GoogleTest's ASSERT macros return from the function, which a
  // constructor does not allow.
  Board() {
    const std::string sample = std::string(KOVARN_BUILD_DIR) + "/kovarn_sample";
    ProcessResult made = RunProcess(sample, {tree.path, "dos"});
    EXPECT_EQ(made.exit_code, 0) << made.errors;
    c = tree.path + "/c";
    // NO_COLOR keeps the output plain, so that lines can be compared as whole strings.
    env = {"KOVARN_DRIVE_C=" + c, "BBS=C:\\BBS", "KVCFG=C:\\BIMODEM", "NO_COLOR=1"};
  }

  // Runs the door with --check in front of the parameters. Entries in more_env replace the board's
  // own of the same name and add the rest, so a case names just the variables it is about.
  ProcessResult Check(const std::vector<std::string>& parameters = kParameters,
                      const std::vector<std::string>& more_env = {}) {
    std::vector<std::string> args = {"--check"};
    args.insert(args.end(), parameters.begin(), parameters.end());
    std::vector<std::string> with;
    for (const std::string& entry : env) {
      // The name is taken with its "=", so KVCFG= matches a new KVCFG entry but not a longer name
      // that merely begins the same way. A replaced entry is left out, which keeps one value for
      // each name in the environment passed on.
      const std::string name = entry.substr(0, entry.find('=') + 1);
      bool replaced = false;
      for (const std::string& more : more_env) replaced = replaced || more.rfind(name, 0) == 0;
      if (!replaced) with.push_back(entry);
    }
    with.insert(with.end(), more_env.begin(), more_env.end());
    return RunProcess(KOVARN_EXE, args, with, {"KOVARN_LAUNCHER", "KOVARN_DRIVE_D"}, tree.path);
  }
};

// Gives each test a board of its own as a base, so a test can use tree, c and Check directly. The
// table of mistakes makes a further board for each row instead.
struct CheckRun : ::testing::Test, Board {};


// The check's lines end as the host's text files end theirs: a line feed alone here.
std::vector<std::string> Lines(const std::string& output) {
  // A line feed at the end adds no empty line, and text after the last one still counts: "a\nb"
  // and "a\nb\n" both give two lines. Empty output gives none. A carriage return would stay in its
  // line and break a comparison.
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < output.size();) {
    std::size_t end = output.find('\n', at);
    if (end == std::string::npos) end = output.size();
    lines.push_back(output.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

// Bytes into a file of the board, at offset, the file lengthened as needed.
void Patch(const std::string& path, std::size_t offset, const std::string& bytes) {
  // Reads the whole file, changes the copy and writes it back. A missing file counts as empty, so
  // this also creates one; its directory has to exist. Bytes beyond the patch are kept: 34 bytes
  // at 5666 lengthen a 5666-byte STATUS.DAT to 5700, while a patch further in leaves the size as
  // it was.
  std::string all;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) all.append(buffer, n);
    std::fclose(f);
  }
  if (all.size() < offset + bytes.size()) all.resize(offset + bytes.size(), '\0');
  all.replace(offset, bytes.size(), bytes);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(all.data(), 1, all.size(), f);
  std::fclose(f);
}

// A file in place of BIMODEM.COM, with its run bit, as every file on a FAT mount has one.
void ProgramOf(const Board& t, const std::string& bytes) {
  // The old program is removed first so that a new file takes its name; if a link stood there,
  // writing would go through it to its target. The permissions are set last, as a newly created
  // file has no run bit.
  const std::string program = t.c + "/bimodem/BIMODEM.COM";
  fs::remove(program);
  Patch(program, 0, bytes);
  fs::permissions(program, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
}

TEST_F(CheckRun, GoodBoardIsOkLineByLineAndUnchanged) {
  // The snapshot is taken before the check and compared after it, which is how these tests hold
  // the check to its promise that nothing is changed.
  const auto before = Snapshot(tree.path);
  ProcessResult result = Check();
  EXPECT_EQ(result.exit_code, 0) << result.output;
  const std::vector<std::string> lines = Lines(result.output);
  // This stops the test when lines are missing, so the first and last lines read below do exist.
  ASSERT_GE(lines.size(), 15u) << result.output;
  EXPECT_EQ(lines.front(), std::string("KO-VARN set-up check, kovarn ") + KOVARN_VERSION +
                               ": nothing is changed");
  EXPECT_EQ(lines.back(), "Verdict: a door run with these parameters would get through.");
  EXPECT_EQ(result.output.find('\r'), std::string::npos);
  // Starts after the title and ends before the verdict. rfind with position 0 can match at the
  // start alone, so each finding in between must begin with the OK mark.
  for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
    EXPECT_EQ(lines[i].rfind("  OK    ", 0), 0u) << lines[i];
  }
  // Only parts of lines are looked for, as sizes and the temporary directory's path differ from
  // run to run.
  for (const char* expected :
       {"  OK    STATUS.DAT     C:\\BBS\\STATUS.DAT (", "  OK    USER.LST       ",
        "4 records; user 2 is \"JOHN DOE\"", "/c/bimodem/BIMODEM.COM): runs as ",
        "  OK    BIMODEM.CFG    C:\\BIMODEM\\BIMODEM.CFG (", "whole, writable, not in use"}) {
    EXPECT_NE(result.output.find(expected), std::string::npos) << expected << "\n" << result.output;
  }
  EXPECT_EQ(result.errors, "");
  EXPECT_EQ(Snapshot(tree.path), before);
}

// One set-up mistake a case: the check ends with 1, one FAIL line names the file, where it lies
// on the host and why, and nothing of the board changes.
TEST_F(CheckRun, EachMistakeIsNamedWithItsHostPathAndReason) {
  // A row is a change to the board, the parameters, extra environment entries and the line
  // expected. The line is a function of the board because the host paths in it are not known until
  // the board has been made.
  struct Case {
    const char* what;
    std::function<void(Board&)> spoil;
    std::vector<std::string> parameters;
    std::vector<std::string> env;
    std::function<std::string(const Board&)> line;
    int exit_code = 1;  // 0 for a NOTE, which lets a door run get through
  };
  // The launcher from the build directory. Rows that pass it bring in the DOS rules on names and
  // lengths, which do not count as failures without it.
  const std::string dosbox = "KOVARN_LAUNCHER=" + std::string(KOVARN_BUILD_DIR) + "/kovarn_dosbox";
  // Six directories of eight letters below BIMODEM. They are not created; the rows that use them
  // are about the length of the name.
  const std::string c_long = "C:\\BIMODEM\\" + std::string(8, 'A') + "\\" + std::string(8, 'B') +
                             "\\" + std::string(8, 'C') + "\\" + std::string(8, 'D') + "\\" +
                             std::string(8, 'E') + "\\" + std::string(8, 'F') + "\\";
  const Case cases[] = {
      {"STATUS.DAT missing", [](Board& t) { fs::remove(t.c + "/bbs/STATUS.DAT"); }, kParameters, {},
       [](const Board& t) {
         return "  FAIL  STATUS.DAT     C:\\BBS\\STATUS.DAT (" + t.c +
                "/bbs/STATUS.DAT): missing (No such file or directory)";
       }},
      {"STATUS.DAT short", [](Board& t) { fs::resize_file(t.c + "/bbs/STATUS.DAT", 5000); },
       kParameters, {},
       [](const Board& t) {
         // The size is compared with one record: 5000 bytes cannot hold the 5666 the door reads,
         // so this is a failure, whereas a file that is too long gets a note.
         return "  FAIL  STATUS.DAT     C:\\BBS\\STATUS.DAT (" + t.c +
                "/bbs/STATUS.DAT): 5000 bytes, less than one 5666-byte record";
       }},
      {"SYSOP.LOG missing", [](Board& t) { fs::remove(t.c + "/bbs/SYSOP.LOG"); }, kParameters, {},
       [](const Board& t) {
         return "  FAIL  SYSOP.LOG      C:\\BBS\\SYSOP.LOG (" + t.c +
                "/bbs/SYSOP.LOG): missing (No such file or directory)";
       }},
      {"USER.LST read-only",
       [](Board& t) { fs::permissions(t.c + "/bbs/data/USER.LST", fs::perms::owner_read); },
       kParameters, {},
       [](const Board& t) {
         // The file can still be read, but the door has to write its statistics there. The
         // permission bits bind an ordinary user and not root, so this row relies on the tests
         // running as one.
         return "  FAIL  USER.LST       C:\\BBS\\DATA\\USER.LST (" + t.c +
                "/bbs/data/USER.LST): read-only (Permission denied)";
       }},
      {"a directory for ZLOG.DAT",
       [](Board& t) {
         // The name exists, so a test for presence alone would pass; opening a directory for
         // writing is what fails.
         fs::remove(t.c + "/bbs/data/ZLOG.DAT");
         fs::create_directory(t.c + "/bbs/data/ZLOG.DAT");
       },
       kParameters, {},
       [](const Board& t) {
         return "  FAIL  ZLOG.DAT       C:\\BBS\\DATA\\ZLOG.DAT (" + t.c +
                "/bbs/data/ZLOG.DAT): a directory (Is a directory)";
       }},
      {"a drive not mapped", [](Board&) {}, kParameters, {"KVCFG=D:\\BIMODEM"},
       [](const Board&) {
         // An unmapped drive has no host directory, so this line has no host path in brackets and
         // names the variable to set instead.
         return "  FAIL  BIMODEM.CFG    D:\\BIMODEM\\BIMODEM.CFG: drive D: is not mapped (set "
                "KOVARN_DRIVE_D)";
       }},
      {"BIMODEM.COM missing", [](Board& t) { fs::remove(t.c + "/bimodem/BIMODEM.COM"); },
       kParameters, {},
       [](const Board& t) {
         return "  FAIL  BIMODEM.COM    C:\\BIMODEM\\BIMODEM.COM (" + t.c +
                "/bimodem/BIMODEM.COM): missing (No such file or directory)";
       }},
      {"BIMODEM.COM not runnable",
       [](Board& t) {
         // The file is removed before it is created, because opening an existing one would keep
         // its run bits. A file made by fopen has none, which gives the refusal expected here.
         fs::remove(t.c + "/bimodem/BIMODEM.COM");
         std::FILE* f = std::fopen((t.c + "/bimodem/BIMODEM.COM").c_str(), "w");
         std::fclose(f);
       },
       kParameters, {},
       [](const Board& t) {
         return "  FAIL  BIMODEM.COM    C:\\BIMODEM\\BIMODEM.COM (" + t.c +
                "/bimodem/BIMODEM.COM): not runnable (Permission denied)";
       }},
      {"a launcher that is not there", [](Board&) {}, kParameters,
       {"KOVARN_LAUNCHER=/nonexistent/dosbox-run"},
       [](const Board&) {
         return "  FAIL  KOVARN_LAUNCHER missing (/nonexistent/dosbox-run: No such file or "
                "directory)";
       }},
      {"an upload directory that is not there", [](Board&) {},
       {"Q", "2", "C:\\BBS\\NOWHERE\\", "C:\\BBS\\DATA\\UPLOADS.DIR", "45", "JOHN", "DOE"}, {},
       [](const Board& t) {
         // No entry on disk matches NOWHERE, so the host path shows the name as it was given. The
         // trailing backslash is left out of the host form.
         return "  FAIL  parameter 3    C:\\BBS\\NOWHERE\\ (" + t.c + "/bbs/NOWHERE): missing (No such file or directory)";
       }},
      {"an upload directory too long for BIMODEM.CFG", [](Board&) {},
       {"Q", "2", "C:\\" + std::string(80, 'U') + "\\", "C:\\BBS\\DATA\\UPLOADS.DIR", "45"}, {},
       [](const Board& t) {
         // Three characters of drive and root, 80 letters and the closing backslash make 84, five
         // over the limit. The closing backslash counts.
         return "  FAIL  parameter 3    C:\\" + std::string(80, 'U') + "\\ (" + t.c + "/" +
                std::string(80, 'U') +
                "): 84 characters; BIMODEM.CFG's receive directory holds 79";
       }},
      {"a *.DIR file without a whole header",
       [](Board& t) { fs::resize_file(t.c + "/bbs/data/UPLOADS.DIR", 100); }, kParameters, {},
       [](const Board& t) {
         // 100 bytes are less than the 146-byte header record, so there is no count of entries to
         // read.
         return "  FAIL  parameter 4    C:\\BBS\\DATA\\UPLOADS.DIR (" + t.c +
                "/bbs/data/UPLOADS.DIR): 100 bytes, less than one 146-byte record";
       }},
      {"a user who is not in USER.LST", [](Board&) {},
       {"Q", "9", "C:\\BBS\\UPLOAD\\", "C:\\BBS\\DATA\\UPLOADS.DIR", "45", "JOHN", "DOE"}, {},
       [](const Board& t) {
         // Users are numbered from 0, so four records hold users 0 to 3 and user 9 lies past the
         // end.
         return "  FAIL  USER.LST       C:\\BBS\\DATA\\USER.LST (" + t.c +
                "/bbs/data/USER.LST): 4 records; user 9 (parameter 2) is not one of them";
       }},
      {"no parameters", [](Board&) {}, {}, {},
       [](const Board&) {
         return "  FAIL  parameters     none given: the door would only show its parameter help. "
                "Give the line the BBS passes, such as: Q 1 C:\\BBS\\UPLOAD\\ "
                "C:\\BBS\\DATA\\UPLOADS.DIR 45 JOHN DOE";
       }},
      // What the run will meet, beyond the files being there.
      {"a DOS program (MZ) run without a launcher",
       [](Board& t) { ProgramOf(t, std::string("MZ\x90\0\x03\0", 6)); }, kParameters, {},
       [](const Board& t) {
         // The file has its run bit, so the finding rests on its content. The six bytes are passed
         // with their length because two of them are zero and would end the string early.
         const std::string program = t.c + "/bimodem/BIMODEM.COM";
         return "  FAIL  BIMODEM.COM    C:\\BIMODEM\\BIMODEM.COM (" + program + "): not runnable (" +
                program + ": a DOS program, which this host does not run itself: it needs "
                "KOVARN_LAUNCHER=kovarn_dosbox)";
       }},
      {"a DOS .COM (no header at all) run without a launcher",
       [](Board& t) { ProgramOf(t, "\xB4\x4C\xCD\x21"); }, kParameters, {},
       [](const Board& t) {
         // These four bytes carry no signature of any kind, and the file must still be recognised
         // as a program for DOS and not for the host.
         const std::string program = t.c + "/bimodem/BIMODEM.COM";
         return "  FAIL  BIMODEM.COM    C:\\BIMODEM\\BIMODEM.COM (" + program + "): not runnable (" +
                program + ": a DOS program, which this host does not run itself: it needs "
                "KOVARN_LAUNCHER=kovarn_dosbox)";
       }},
      {"under kovarn_dosbox, an upload directory that is no 8.3 name",
       [](Board& t) { fs::create_directory(t.c + "/bbs/uploads_new"); },
       {"Q", "2", "C:\\BBS\\UPLOADS_NEW\\", "C:\\BBS\\DATA\\UPLOADS.DIR", "45", "JOHN", "DOE"},
       {dosbox},
       [](const Board& t) {
         // The directory is there and the host path shows it in lower case. What fails is the
         // length of the name: 11 characters, where an 8.3 name has at most eight before the dot.
         return "  FAIL  parameter 3    C:\\BBS\\UPLOADS_NEW\\ (" + t.c +
                "/bbs/uploads_new): \"UPLOADS_NEW\" is not a plain 8.3 DOS name: under "
                "kovarn_dosbox the DOS program does not find it by that name";
       }},
      {"under kovarn_dosbox, a KVCFG that is no 8.3 name", [](Board&) {}, kParameters,
       {dosbox, "KVCFG=C:\\BIMODEM\\NODE_ON1X"},
       [](const Board& t) {
         // NODE_ON1X has nine characters, one too many. It is named as KVCFG's fault, not as a
         // missing file, which points to the setting that needs changing.
         return "  FAIL  KVCFG          C:\\BIMODEM\\NODE_ON1X\\ (" + t.c +
                "/bimodem/NODE_ON1X): \"NODE_ON1X\" is not a plain 8.3 DOS name: under "
                "kovarn_dosbox the DOS program does not find it by that name";
       }},
      {"under kovarn_dosbox, a KVCFG that is a host path", [](Board&) {}, kParameters,
       {dosbox, "KVCFG=/srv/bimodem"},
       [](const Board&) {
         // A host path serves the door itself but means nothing to a program inside DOSBox, so
         // KVCFG must use a mapped drive there. The backslash at the end is added by the door.
         return "  FAIL  KVCFG          /srv/bimodem\\ (/srv/bimodem): a host path: under "
                "kovarn_dosbox the DOS "
                "program knows only the mapped drives' DOS names, such as C:\\BIMODEM\\";
       }},
      {"under kovarn_dosbox, a settings file that is not there", [](Board&) {}, kParameters,
       {dosbox, "KOVARN_DOSBOX_CONF=/nonexistent/node1.conf"},
       [](const Board&) {
         return "  FAIL  launcher       /nonexistent/node1.conf: KOVARN_DOSBOX_CONF names nothing "
                "that is there";
       }},
      {"under kovarn_dosbox, a mapped drive that no name uses is no directory", [](Board&) {},
       kParameters, {dosbox, "KOVARN_DRIVE_D=/nonexistent/d"},
       [](const Board&) {
         // Neither the parameters nor the settings name drive D. Its mapping is still checked
         // under kovarn_dosbox.
         return "  FAIL  drive D:       D:\\ (/nonexistent/d): missing (No such file or directory): "
                "nothing below this drive is there";
       }},
      {"under kovarn_dosbox, a launcher without its loader",
       [](Board& t) {
         // Copies the launcher alone into a new bin directory, so the loader is not beside it and
         // not in the share directory either. The relative name in the environment is looked up
         // from the tree's root, where Check starts the door.
         fs::create_directory(t.tree.Path("bin"));
         fs::copy_file(std::string(KOVARN_BUILD_DIR) + "/kovarn_dosbox",
                       t.tree.Path("bin/kovarn_dosbox"));
       },
       kParameters, {"KOVARN_LAUNCHER=bin/kovarn_dosbox"},
       [](const Board&) {
         return "  FAIL  launcher       bin/kovarn_dosbox: the loader kvload.com is neither "
                "beside it nor in ../share/kovarn/";
       }},
      {"under kovarn_dosbox, no DOSBox to run", [](Board&) {}, kParameters,
       {dosbox, "PATH=/nonexistent/bin"},
       [](const Board&) {
         // PATH is replaced as a whole with a directory that does not exist, so a DOSBox installed
         // on the test machine cannot be found.
         return "  FAIL  launcher       no dosbox on PATH: install DOSBox, or name its program in "
                "KOVARN_DOSBOX";
       }},
      {"another launcher: the DOSBox rules are not applied", [](Board&) {}, kParameters,
       {"KOVARN_LAUNCHER=/bin/true --quiet"},
       [](const Board&) {
         // The value has an argument after the program, and the line names the program alone. The
         // rules that were skipped are reported as a note, so the exit code is 0.
         return "  NOTE  launcher       /bin/true: not kovarn_dosbox: the DOSBox launcher's rules "
                "(8.3 names on mapped drives, DOS's lengths) were not applied";
       },
       0},
      {"under kovarn_dosbox, a KVCFG longer than DOS takes", [](Board&) {}, kParameters,
       {dosbox, "KVCFG=" + c_long + "GGGGGGGG"},
       [c_long](const Board& t) {
         // The 71 characters are counted from the first backslash to the last letter: 8 for
         // \BIMODEM and 9 for each of the seven directories below it. Drive letter, colon and
         // closing backslash are left out.
         return "  FAIL  KVCFG          " + c_long + "GGGGGGGG\\ (" + t.c +
                "/bimodem/AAAAAAAA/BBBBBBBB/CCCCCCCC/DDDDDDDD/EEEEEEEE/FFFFFFFF/GGGGGGGG): 71 "
                "characters; DOS takes at most 64 for a directory";
       }},
      {"without a DOS program, a KVCFG longer than DOS takes is a note", [](Board&) {},
       kParameters, {"KVCFG=" + c_long + "GGGGGGGG"},
       [c_long](const Board& t) {
         // The same name as in the row before, but with no launcher the length is just a note. The
         // check still ends with 1, because the directory was not created and the files that
         // should be in it are missing.
         return "  NOTE  KVCFG          " + c_long + "GGGGGGGG\\ (" + t.c +
                "/bimodem/AAAAAAAA/BBBBBBBB/CCCCCCCC/DDDDDDDD/EEEEEEEE/FFFFFFFF/GGGGGGGG): 71 "
                "characters; DOS takes at most 64 for a directory (this matters only to a DOS "
                "transfer program)";
       }},
      {"a command text longer than DOS hands over", [](Board&) {},
       {"Q", "2", "C:\\BBS\\UPLOAD\\", "C:\\BBS\\DATA\\UPLOADS.DIR", std::string(120, '4')},
       {},
       [](const Board&) {
         // Parameter 5 alone has 120 characters and the rest of the command text 25, which is 19
         // over what DOS passes on.
         return "  FAIL  command text   the command text is 145 characters; 126 is the most DOS "
                "hands a program: a shorter KVCFG or parameter 5 is needed";
       }},
      {"an upload directory that is a file",
       [](Board& t) { Patch(t.c + "/bbs/upfile", 0, "not a directory"); },
       {"Q", "2", "C:\\BBS\\UPFILE\\", "C:\\BBS\\DATA\\UPLOADS.DIR", "45", "JOHN", "DOE"}, {},
       [](const Board& t) {
         // The last part of the path is a file, so the host reports that it is not a directory and
         // the check counts the upload directory as missing.
         return "  FAIL  parameter 3    C:\\BBS\\UPFILE\\ (" + t.c + "/bbs/upfile): missing (Not a "
                "directory)";
       }},
      {"an upload directory without write permission",
       [](Board& t) {
         // The directory can be listed and entered, but no new file can be made in it, so received
         // files could not be stored.
         fs::permissions(t.c + "/bbs/upload", fs::perms::owner_read | fs::perms::owner_exec);
       },
       kParameters, {},
       [](const Board& t) {
         return "  FAIL  parameter 3    C:\\BBS\\UPLOAD\\ (" + t.c +
                "/bbs/upload): read-only (Permission denied)";
       }},
      {"a drive whose root is missing", [](Board&) {}, kParameters,
       {"KOVARN_DRIVE_C=/nonexistent/c"},
       [](const Board&) {
         // The missing root is reported on a line for the drive itself, which names the cause of
         // the failures in the files below it.
         return "  FAIL  drive C:       C:\\ (/nonexistent/c): missing (No such file or directory): "
                "nothing below this drive is there";
       }},
      {"a user number that is no number", [](Board&) {},
       {"Q", "x1", "C:\\BBS\\UPLOAD\\", "C:\\BBS\\DATA\\UPLOADS.DIR", "45", "JOHN", "DOE"}, {},
       [](const Board&) {
         // The line tells what a run would do with such text: it would take it as user 0, which is
         // a real record.
         return "  FAIL  parameter 2    \"x1\" is not a decimal user number: the door would book "
                "to user 0";
       }},
      // Another BBS version's files, and names that are not the caller's: notes.
      {"STATUS.DAT of another size",
       [](Board& t) { Patch(t.c + "/bbs/STATUS.DAT", 5666, std::string(34, 'x')); }, kParameters,
       {},
       [](const Board& t) {
         // The record is complete and 34 bytes follow it. The door can read what it needs, so the
         // size is a hint at another format and does not stop a run.
         return "  NOTE  STATUS.DAT     C:\\BBS\\STATUS.DAT (" + t.c +
                "/bbs/STATUS.DAT): 5700 bytes: this door reads the formats of Telegard 2.x: "
                "STATUS.DAT is one record of 5666 bytes";
       },
       0},
      {"USER.LST not a whole number of records",
       [](Board& t) { Patch(t.c + "/bbs/data/USER.LST", 4 * 893, std::string(10, 'x')); },
       kParameters, {},
       [](const Board& t) {
         // Four records of 893 bytes are 3572; ten more leave a piece that is not a record.
         return "  NOTE  USER.LST       C:\\BBS\\DATA\\USER.LST (" + t.c +
                "/bbs/data/USER.LST): 3582 bytes: this door reads the formats of Telegard 2.x: "
                "USER.LST is made of records of 893 bytes";
       },
       0},
      {"a *.DIR file not a whole number of records",
       [](Board& t) { Patch(t.c + "/bbs/data/GENERAL.DIR", 4 * 146, std::string(5, 'x')); },
       kParameters, {},
       [](const Board& t) {
         // Four records of 146 bytes are 584, and five more make 589. This directory is not the
         // upload area from parameter 4, so the check looks at the other *.DIR files as well.
         return "  NOTE    *.DIR file   C:\\BBS\\DATA\\GENERAL.DIR (" + t.c +
                "/bbs/data/GENERAL.DIR): 589 bytes: this door reads the formats of Telegard 2.x: "
                "a *.DIR file is made of records of 146 bytes";
       },
       0},
      {"ZLOG.DAT not a whole number of records",
       [](Board& t) { Patch(t.c + "/bbs/data/ZLOG.DAT", 90, "x"); }, kParameters, {},
       [](const Board& t) {
         return "  NOTE  ZLOG.DAT       C:\\BBS\\DATA\\ZLOG.DAT (" + t.c +
                "/bbs/data/ZLOG.DAT): 91 bytes: this door reads the formats of Telegard 2.x: "
                "ZLOG.DAT is made of records of 45 bytes";
       },
       0},
      {"alarm times that are no times of the day",
       [](Board& t) { Patch(t.c + "/bbs/STATUS.DAT", 687, std::string("\xDC\x05\xFF\xFF", 4)); },
       kParameters, {},
       [](const Board&) {
         // The four bytes are two signed little-endian numbers, DC 05 for 1500 and FF FF for -1.
         // Both lie outside 0 to 1439, one on each side.
         return "  NOTE    alarm        alarm window start 1500, end -1: not minutes of a day (0 "
                "to 1439); STATUS.DAT may be another BBS version's";
       },
       0},
      {"credit settings out of any usual range",
       [](Board& t) {
         // Single bytes, read without a sign: C8 is 200 and not a negative number.
         Patch(t.c + "/bbs/STATUS.DAT", 2709, "\xC8");
         Patch(t.c + "/bbs/STATUS.DAT", 2713, "\x07");
       },
       kParameters, {},
       [](const Board&) {
         return "  NOTE    credits      upload credit factor 200, skip upload mark 7: out of any "
                "usual range (a factor of 0 to 20, a mark of 0 or 1); STATUS.DAT may be another "
                "BBS version's";
       },
       0},
      {"a user name with control bytes is shown by the console rule",
       [](Board& t) {
         // Record 2 begins with its name as a length byte and the text: 06 stands for the six
         // bytes that follow, among them the escape byte. The parameter is given with "?" in that
         // place, so the two names agree as shown and the line is OK.
         Patch(t.c + "/bbs/data/USER.LST", 2 * 893, std::string("\x06" "JO\x1b[2J", 7));
       },
       {"Q", "2", "C:\\BBS\\UPLOAD\\", "C:\\BBS\\DATA\\UPLOADS.DIR", "45", "JO?[2J"}, {},
       [](const Board& t) {
         return "  OK    USER.LST       C:\\BBS\\DATA\\USER.LST (" + t.c +
                "/bbs/data/USER.LST): 4 records; user 2 is \"JO?[2J\"";
       },
       0},
      {"a user record whose name is not the caller's", [](Board&) {},
       {"Q", "2", "C:\\BBS\\UPLOAD\\", "C:\\BBS\\DATA\\UPLOADS.DIR", "45", "MARY", "ANN"}, {},
       [](const Board& t) {
         // The user number decides which record is used, so a different name is no failure, but
         // the line quotes both names to let a wrong number be noticed.
         return "  NOTE  USER.LST       C:\\BBS\\DATA\\USER.LST (" + t.c +
                "/bbs/data/USER.LST): user 2 is \"JOHN DOE\", parameters 6 to 8 give \"MARY ANN\": "
                "the uploads are booked under the parameters' name";
       },
       0},
      {"two host files for one DOS name",
       [](Board& t) { Patch(t.c + "/bbs/data/user.lst", 0, std::string(893, 'u')); }, kParameters,
       {},
       [](const Board& t) {
         // The host keeps upper and lower case apart, DOS does not. With both files there, the one
         // spelled exactly like the DOS name is used and the other is named in the note.
         return "  NOTE  USER.LST       C:\\BBS\\DATA\\USER.LST (" + t.c +
                "/bbs/data/USER.LST): two host files for this DOS name, USER.LST and user.lst: the "
                "door uses " + t.c + "/bbs/data/USER.LST";
       },
       0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // A new board for each row, so that one mistake cannot add to the next. The snapshot follows
    // the spoiling, since it is the spoiled board that must stay unchanged.
    Board board;
    k.spoil(board);
    const auto before = Snapshot(board.tree.path);
    ProcessResult result = board.Check(k.parameters, k.env);
    EXPECT_EQ(result.exit_code, k.exit_code);
    const std::vector<std::string> lines = Lines(result.output);
    // The expected line must equal one whole line of the output. Further findings may stand beside
    // it, as one mistake can lead to several.
    EXPECT_NE(std::find(lines.begin(), lines.end(), k.line(board)), lines.end())
        << k.line(board) << "\n" << result.output;
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().rfind("Verdict: ", 0), 0u);
    // The two endings differ by "not" alone and are tied to the exit code, so the verdict in words
    // and the code cannot disagree.
    EXPECT_NE(lines.back().find(k.exit_code == 0
                                    ? ": a door run with these parameters would get through."
                                    : ": a door run with these parameters would not get through."),
              std::string::npos);
    EXPECT_EQ(Snapshot(board.tree.path), before);
  }
}

// Records an earlier run left in the transfer log are booked only when the transfer program
// writes the log in the call: a note.
TEST_F(CheckRun, RecordsLeftInTheLogAreSaidToBeBookedOnlyWhenWritten) {
  const std::string log = c + "/bimodem/BILOG.BIN";
  const std::string when = " left from an earlier run: booked only if the transfer program "
                           "writes the log in the call";
  for (const auto& [records, finding] :
       {std::pair<int, std::string>{1, "1 record" + when}, {3, "3 records" + when}}) {
    std::FILE* f = std::fopen(log.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // The file is 17 bytes longer than its records of 236 bytes, and those bytes must not count as
    // a further one: 253 bytes give 1 record and 725 give 3. The two rows also cover the singular
    // and the plural of the word.
    const std::string bytes(236 * records + 17, '\0');
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    const auto before = Snapshot(tree.path);
    ProcessResult result = Check();
    EXPECT_EQ(result.exit_code, 0) << result.output;
    EXPECT_NE(result.output.find("  NOTE  BILOG.BIN      C:\\BIMODEM\\BILOG.BIN (" + log + "): " +
                                 finding + "\n"),
              std::string::npos)
        << result.output;
    EXPECT_EQ(Snapshot(tree.path), before);
  }
}

// While another node's run holds the node lock, the check says so; its look takes nothing away.
TEST_F(CheckRun, ConfigurationHeldByAnotherNodeIsInUse) {
  const std::string config = c + "/bimodem/BIMODEM.CFG";
  // The lock file is made before the snapshot, so it belongs to the state that must stay.
  // O_CLOEXEC keeps the descriptor, and with it the lock, out of the door's process.
  const int fd = open((c + "/bimodem/KO-VARN.LCK").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  // Cleared in full because a lock of this kind requires l_pid to be 0. What is locked is the
  // first byte of the file, which need not exist for that.
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 1;
  // The lock belongs to this open file, not to the process. Snapshot opens and closes the lock
  // file too, and with an ordinary F_SETLK lock that close would release it before the check runs.
  ASSERT_EQ(fcntl(fd, F_OFD_SETLK, &lock), 0);
  const auto before = Snapshot(tree.path);
  ProcessResult result = Check();
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_NE(result.output.find("  FAIL  BIMODEM.CFG    C:\\BIMODEM\\BIMODEM.CFG (" + config +
                               "): in use by another node: each node needs a KVCFG directory "
                               "of its own\n"),
            std::string::npos)
      << result.output;
  EXPECT_EQ(Snapshot(tree.path), before);
  // Closing the descriptor releases the lock. It stays open until here so that the lock covers the
  // whole check and the second snapshot.
  close(fd);
}

// A KO-VARN.SAV that a run cut short left is a FAIL that says what the next run does with it:
// puts BIMODEM.CFG back from a whole one, reports one not written whole.
TEST_F(CheckRun, KeptConfigurationOfARunCutShortFails) {
  const std::string kept = c + "/bimodem/KO-VARN.SAV";
  // The record is built with the same function the program offers for it, from the board's own
  // BIMODEM.CFG, user 2 and a fixed time. The expected line shows that time without its five
  // seconds.
  std::uint8_t record[kKeptConfigSize];
  const std::string config = tree.Read("c/bimodem/BIMODEM.CFG");
  BuildKeptConfig(reinterpret_cast<const std::uint8_t*>(config.data()), 2,
                  DateTime{2026, 12, 25, 18, 20, 5}, record);
  const std::string whole(reinterpret_cast<const char*>(record), kKeptConfigSize);
  const struct {
    std::string bytes;
    std::string finding;
  } cases[] = {
      {whole, "left by user 2's call of 12/25/26 18:20, cut short: the next run puts BIMODEM.CFG "
              "back from it first"},
      {whole.substr(0, 100), "not whole (100 bytes; a kept configuration has 574): the next run "
                             "reports it and does not use it; look at it and remove it"},
  };
  for (const auto& k : cases) {
    // Replaces the file of the row before. The snapshot that follows contains it, so the check
    // must neither put the configuration back nor remove the file; both are left to the next run.
    tree.Write("c/bimodem/KO-VARN.SAV", k.bytes);
    const auto before = Snapshot(tree.path);
    ProcessResult result = Check();
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_NE(result.output.find("  FAIL  KO-VARN.SAV    C:\\BIMODEM\\KO-VARN.SAV (" + kept + "): " +
                                 k.finding + "\n"),
              std::string::npos)
        << result.output;
    EXPECT_EQ(Snapshot(tree.path), before);
  }
}

}  // namespace
}  // namespace kovarn
