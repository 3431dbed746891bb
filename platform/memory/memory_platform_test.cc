/*
 * Checks the in-memory host through the calls the door makes on a host: opening, renaming,
 * locking, launching and searching by DOS name. Each test fills its own MemoryPlatform with files
 * and directories, then checks the answers and what the host holds afterwards. Lock waits are read
 * from the sleeps the host records, and hooks that run on a lock try or a launch let a test act in
 * the middle of a call.
 */
#include "platform/memory/memory_platform.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/find_all_testing.h"
#include "platform/launcher.h"

namespace kovarn {
namespace {

using testing::FindAll;

// The in-memory host answers what the POSIX host answers, so that a test on it proves what
// the door does on a real host.
TEST(MemoryHost, ReadOnlyFilesAndDirectoriesAnswerAsOnARealHost) {
  MemoryPlatform host;
  host.AddFile("C:\\BBS\\STATUS.DAT", "keep", /*read_only=*/true);
  host.AddDirectory("C:\\BBS\\UPLOAD.DIR");
  // No call below opens anything, so this must still be kNoFile at the end, with no handle left
  // open.
  FileHandle file = kNoFile;
  EXPECT_EQ(host.OpenExisting("C:\\BBS\\STATUS.DAT", &file), Status::kReadOnly);
  EXPECT_EQ(host.OpenForAppend("C:\\BBS\\STATUS.DAT", &file), Status::kReadOnly);
  EXPECT_EQ(host.CreateOrEmpty("C:\\BBS\\STATUS.DAT", &file), Status::kReadOnly);
  EXPECT_EQ(host.RemoveFile("C:\\BBS\\STATUS.DAT"), Status::kReadOnly);
  EXPECT_EQ(host.FileBytes("C:\\BBS\\STATUS.DAT"), "keep");
  const struct {
    const char* name;
    Status::Kind kind;
  } cases[] = {{"C:\\BBS\\UPLOAD.DIR", Status::kDirectory},
               {"C:\\BBS\\MISSING.DIR", Status::kNotFound}};
  for (const auto& [name, kind] : cases) {
    EXPECT_EQ(host.OpenExisting(name, &file), kind) << name;
    EXPECT_EQ(host.OpenForAppend(name, &file), kind) << name;
    EXPECT_EQ(host.RemoveFile(name), kind) << name;
  }
  // Tried on the directory alone: for the missing name CreateOrEmpty would create a file instead
  // of failing.
  EXPECT_EQ(host.CreateOrEmpty("C:\\BBS\\UPLOAD.DIR", &file), Status::kDirectory);
  EXPECT_EQ(file, kNoFile);
  EXPECT_EQ(host.OpenHandles(), 0);
}

TEST(MemoryHost, NamesMeanWhatTheHostsMakeOfThem) {
  MemoryPlatform host;
  host.AddFile("C:\\BBS\\DATA\\status.dat", "s");
  FileHandle file = kNoFile;
  // Case, the kind of slash, doubled slashes and a trailing one make no difference, and C:BBS is
  // read from the root. Without a drive, as in the two checks after the loop, nothing is found.
  for (const char* name :
       {"c:/bbs/data/STATUS.DAT", "C:\\\\BBS//DATA\\status.dat\\", "C:BBS\\DATA\\STATUS.DAT"}) {
    ASSERT_EQ(host.OpenExisting(name, &file), Status::kOk) << name;
    host.Close(file);
  }
  EXPECT_EQ(host.OpenExisting("BBS\\DATA\\STATUS.DAT", &file), Status::kNotFound);
  EXPECT_EQ(host.OpenExisting("\\BBS\\DATA\\STATUS.DAT", &file), Status::kNotFound);
}

TEST(MemoryHost, NamesHoldingANulNameNoFile) {
  MemoryPlatform host;
  host.AddFile("C:\\BBS\\UPLOADS.DIR", "d");
  // The NUL is added as a character, since a literal would end there when made into a string. Code
  // that stopped at it would empty or remove UPLOADS.DIR, which exists.
  const std::string name = std::string("C:\\BBS\\UPLOADS.DIR") + '\0' + "SYSOP.LOG";
  FileHandle file = kNoFile;
  EXPECT_EQ(host.OpenForAppend(name, &file), Status::kNotFound);
  EXPECT_EQ(host.CreateOrEmpty(name, &file), Status::kNotFound);
  EXPECT_EQ(host.RemoveFile(name), Status::kNotFound);
  EXPECT_EQ(host.RenameFile("C:\\BBS\\UPLOADS.DIR", name), Status::kNotFound);
  EXPECT_TRUE(FindAll(host, name).empty());
  EXPECT_EQ(host.FileBytes("C:\\BBS\\UPLOADS.DIR"), "d");
}

// As on the POSIX host: a rename replaces a file in one step, but never a read-only file or a
// directory.
TEST(MemoryHost, RenameReplacesAsOnARealHost) {
  MemoryPlatform host;
  host.AddFile("C:\\BIM\\BMPATH.OL$", "new");
  host.AddFile("C:\\BIM\\bmpath.old", "old");
  host.AddFile("C:\\BIM\\LOCKED", "keep", /*read_only=*/true);
  host.AddDirectory("C:\\BIM\\DIR");
  host.AddFile("C:\\BIM\\X", "x");
  EXPECT_EQ(host.RenameFile("C:\\BIM\\BMPATH.OL$", "C:\\BIM\\BMPATH.OLD"), Status::kOk);
  EXPECT_EQ(host.FileBytes("C:\\BIM\\BMPATH.OLD"), "new");
  EXPECT_FALSE(host.HasFile("C:\\BIM\\BMPATH.OL$"));
  EXPECT_EQ(host.RenameFile("C:\\BIM\\X", "C:\\BIM\\LOCKED"), Status::kReadOnly);
  EXPECT_EQ(host.RenameFile("C:\\BIM\\X", "C:\\BIM\\DIR"), Status::kDirectory);
  EXPECT_EQ(host.RenameFile("C:\\BIM\\GONE", "C:\\BIM\\NEW"), Status::kNotFound);
  EXPECT_EQ(host.FileBytes("C:\\BIM\\LOCKED"), "keep");
  // The replaced entry keeps its old spelling and its place ahead of LOCKED, and X is still listed
  // because both of its renames failed.
  EXPECT_EQ(FindAll(host, "C:\\BIM\\*.*"),
            (std::vector<std::string>{"bmpath.old", "LOCKED", "DIR", "X"}));
}

TEST(MemoryHost, LocksHeldElsewhereAreBusyAndAHostWithoutLocksSaysSo) {
  MemoryPlatform host;
  host.AddFile("C:\\USER.LST", std::string(893, 'u'));
  host.AddFile("C:\\ZLOG.DAT", std::string(45, 'z'));
  host.LockElsewhere("c:/user.lst");
  FileHandle users = kNoFile, zlog = kNoFile;
  ASSERT_EQ(host.OpenExisting("C:\\USER.LST", &users), Status::kOk);
  ASSERT_EQ(host.OpenExisting("C:\\ZLOG.DAT", &zlog), Status::kOk);
  EXPECT_EQ(host.LockRange(users, 0, 893), Status::kBusy);
  EXPECT_EQ(host.TryLockRange(users, 0, 893), Status::kBusy);
  EXPECT_EQ(host.TryLockRange(zlog, 0, 45), Status::kOk);
  host.locks_supported = false;
  // kNotSupported is not kBusy, so WaitWhileHeld returns it after the first try instead of
  // sleeping.
  EXPECT_EQ(host.LockRange(zlog, 0, 45), Status::kNotSupported);
  host.Close(users);
  host.Close(zlog);
}

// As on the real hosts, a lock holds its bytes alone against every other handle, this
// process's too, until it is unlocked or its handle closed.
TEST(MemoryHost, LocksHoldTheirRangeAgainstEveryOtherHandle) {
  MemoryPlatform host;
  // Four records of 146 bytes, 584 in all: record 0 is bytes 0 to 145, record 3 is bytes 438 to
  // 583.
  host.AddFile("C:\\DATA\\UPLOADS.DIR", std::string(4 * 146, 'x'));
  FileHandle first = kNoFile, second = kNoFile;
  ASSERT_EQ(host.OpenExisting("C:\\DATA\\UPLOADS.DIR", &first), Status::kOk);
  ASSERT_EQ(host.OpenExisting("c:/data/uploads.dir", &second), Status::kOk);
  ASSERT_EQ(host.TryLockRange(first, 146, 3 * 146), Status::kOk);
  EXPECT_EQ(host.TryLockRange(first, 146, 146), Status::kOk);  // its own bytes
  // Bytes 0 to 146 reach one byte into the first handle's range, which starts at 146; the next try
  // stops at 145 and is free.
  EXPECT_EQ(host.TryLockRange(second, 0, 147), Status::kBusy);
  EXPECT_EQ(host.TryLockRange(second, 0, 146), Status::kOk);
  EXPECT_EQ(host.TryLockRange(second, 146, 0), Status::kOk);  // nothing to lock
  // Unlocking the middle record leaves the records on either side locked.
  ASSERT_EQ(host.UnlockRange(first, 2 * 146, 146), Status::kOk);
  EXPECT_EQ(host.TryLockRange(second, 2 * 146, 146), Status::kOk);
  EXPECT_EQ(host.TryLockRange(second, 146, 1), Status::kBusy);
  // Byte 583, the last of the file, is still held: the unlock released just 292 to 437.
  EXPECT_EQ(host.TryLockRange(second, 3 * 146 + 145, 1), Status::kBusy);
  host.Close(first);
  // Closing the first handle dropped its remaining locks, and the second handle's own lock on
  // record 2 does not stand in its way.
  EXPECT_EQ(host.TryLockRange(second, 146, 3 * 146), Status::kOk);
  host.Close(second);

  host.LockElsewhere("C:\\DATA\\UPLOADS.DIR", 146, 146);
  ASSERT_EQ(host.OpenExisting("C:\\DATA\\UPLOADS.DIR", &first), Status::kOk);
  EXPECT_EQ(host.TryLockRange(first, 0, 146), Status::kOk);
  // The outside lock covers bytes 146 to 291, so a two-byte try from 291 meets its last byte.
  EXPECT_EQ(host.TryLockRange(first, 291, 2), Status::kBusy);
  host.Close(first);
}

// The one wait of every host: tries until the lock is had, sleeping between them, for at most
// the host's lock wait, and at most its stop wait once a stop has been requested.
TEST(MemoryHost, LockRangeWaitsABoundedTimeForAHolder) {
  auto slept = [](const MemoryPlatform& host) {
    int ms = 0;
    for (const MemoryPlatform::SoundEvent& e : host.sound) {
      if (e.kind == MemoryPlatform::SoundEvent::kSleep) ms += e.value;
    }
    return ms;
  };
  struct Case {
    const char* what;
    bool stop_before;
    int stop_at_try;  // a stop requested at this try; 0 for none
    int release_at_try;  // the holder lets go at this try; 0 for never
    Status status;
    int slept_ms;
  };
  // The sleeps run 1, 2, 4, 8, 16, 32 ms, 63 in all, then 50 each. Try 600 thus comes after 63 +
  // 593 * 50 = 29713 ms; 5000 more would pass the limit, so the wait still ends at 30000. A stop
  // before the wait cuts it to 5000, and a release at try 4 follows three sleeps.
  const Case cases[] = {
      {"a holder that never lets go", false, 0, 0, Status::kBusy, 30000},
      {"a stop before the wait", true, 0, 0, Status::kBusy, 5000},
      {"a stop late in the wait", false, 600, 0, Status::kBusy, 30000},
      {"a holder that lets go", false, 0, 4, Status::kOk, 1 + 2 + 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryPlatform host;
    host.AddFile("C:\\USER.LST", std::string(893, 'u'));
    host.LockElsewhere("C:\\USER.LST");
    host.stop_requested = c.stop_before;
    int tries = 0;
    // Runs at each try before the lock is decided, so a release at try 4 lets that same try
    // succeed.
    host.on_lock = [&](MemoryPlatform& h, std::uint64_t, std::uint64_t) {
      ++tries;
      if (tries == c.stop_at_try) h.stop_requested = true;
      if (tries == c.release_at_try) h.ReleaseElsewhere("C:\\USER.LST");
    };
    FileHandle file = kNoFile;
    ASSERT_EQ(host.OpenExisting("C:\\USER.LST", &file), Status::kOk);
    EXPECT_EQ(host.LockRange(file, 0, 893), c.status);
    EXPECT_EQ(slept(host), c.slept_ms);
    host.Close(file);
  }
  // The limit comes from the host's options: 63 + 50 + 50 = 163 ms, and the last sleep is cut to
  // 37 to end at exactly 200.
  MemoryPlatform quick(HostOptions{.lock_wait_ms = 200});
  quick.AddFile("C:\\USER.LST", "u");
  quick.LockElsewhere("C:\\USER.LST");
  FileHandle file = kNoFile;
  ASSERT_EQ(quick.OpenExisting("C:\\USER.LST", &file), Status::kOk);
  EXPECT_EQ(quick.LockRange(file, 0, 1), Status::kBusy);
  EXPECT_EQ(slept(quick), 200);
}

// As on the real hosts, Launch runs only what CheckLaunch calls runnable, and its words name
// the program that could not be run.
TEST(MemoryHost, LaunchRunsOnlyAProgramThatIsThere) {
  struct Case {
    const char* what;
    bool file, directory;
    Status status;
    const char* words;
  };
  const Case cases[] = {
      {"a program that is there", true, false, Status::kOk, ""},
      {"no program", false, false, Status::kNotFound,
       "C:\\BIM\\BIMODEM.COM: No such file or directory"},
      {"a directory of its name", false, true, Status::kDirectory,
       "C:\\BIM\\BIMODEM.COM: Is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryPlatform host;
    if (c.file) host.AddFile("C:\\BIM\\BIMODEM.COM", "");
    if (c.directory) host.AddDirectory("C:\\BIM\\BIMODEM.COM");
    int ran = 0;
    host.on_launch = [&ran](MemoryPlatform&) { ++ran; };
    HostText runs;
    // CheckLaunch must answer as Launch does but run nothing: after both succeed, ran and the
    // launch record stand at 1, not 2.
    EXPECT_EQ(host.CheckLaunch("c:/bim/bimodem.com", &runs), c.status);
    bool started = false;
    const Status launched = host.Launch("c:/bim/bimodem.com", "/T45", &started);
    EXPECT_EQ(launched, c.status);
    EXPECT_EQ(launched.words(), c.words);
    EXPECT_EQ(started, c.status == Status::kOk);
    EXPECT_EQ(ran, c.status == Status::kOk ? 1 : 0);
    EXPECT_EQ(host.launches.size(), c.status == Status::kOk ? 1u : 0u);
  }
}

// The launch rules of every host: a blank launcher is none, an overlong one launches nothing,
// and a command text is passed whole or not at all.
TEST(MemoryHost, LaunchFollowsTheLaunchRulesOfEveryHost) {
  MemoryPlatform host;
  host.AddFile("C:\\BIM\\BIMODEM.COM", "");
  HostText runs;
  bool started = false;
  // Blanks and a tab count as no launcher, so the host program reported is the DOS program itself.
  host.environment[kLauncherVariable] = " \t ";
  EXPECT_EQ(host.CheckLaunch("C:\\BIM\\BIMODEM.COM", &runs), Status::kOk);
  EXPECT_EQ(runs.view(), "C:\\BIM\\BIMODEM.COM");
  EXPECT_EQ(host.Launch("C:\\BIM\\BIMODEM.COM", "/T45", &started), Status::kOk);
  // The leading blank is skipped and only the first word names the host program, so -q does not
  // show in runs.
  host.environment[kLauncherVariable] = " kovarn_dosbox -q";
  EXPECT_EQ(host.CheckLaunch("C:\\BIM\\BIMODEM.COM", &runs), Status::kOk);
  EXPECT_EQ(runs.view(), "kovarn_dosbox");
  // One character over the limit is enough for a refusal. Its words begin with the program's name,
  // while those for the overlong launcher below do not.
  const Status too_long =
      host.Launch("C:\\BIM\\BIMODEM.COM", std::string(kMaxCommandText + 1, 'x'), &started);
  EXPECT_EQ(too_long, Status::kIoError);
  EXPECT_EQ(too_long.words(), "C:\\BIM\\BIMODEM.COM: " + std::string(kCommandTextTooLongWords));
  host.environment[kLauncherVariable] = "sh " + std::string(kMaxLauncherText, 'x');
  EXPECT_EQ(host.CheckLaunch("C:\\BIM\\BIMODEM.COM", &runs), Status::kIoError);
  const Status overlong = host.Launch("C:\\BIM\\BIMODEM.COM", "/T45", &started);
  EXPECT_EQ(overlong, Status::kIoError);
  EXPECT_EQ(overlong.words(), kLauncherTooLongWords);
  // Only the launch under the blank launcher counts: the checks and the two refused launches leave
  // no record.
  EXPECT_EQ(host.launches.size(), 1u);
}

TEST(MemoryHost, SearchUsesTheSharedPatternRule) {
  MemoryPlatform host;
  // A name without a dot must match both *.* and BIMODEM.* in the searches below.
  host.AddFile("C:\\BIM\\BIMODEM", "");
  host.AddFile("C:\\BIM\\bimodem.pth", "");
  host.AddFile("C:\\BIM\\SUB\\BIMODEM.CFG", "");
  host.AddDirectory("C:\\BIM\\Sub");
  host.AddFile("C:\\README", "");
  EXPECT_EQ(FindAll(host, "C:\\BIM\\*.*"),
            (std::vector<std::string>{"BIMODEM", "bimodem.pth", "Sub"}));
  EXPECT_EQ(FindAll(host, "c:/bim/BIMODEM.*"),
            (std::vector<std::string>{"BIMODEM", "bimodem.pth"}));
  // With a trailing backslash the pattern finds the directory's own entry rather than its
  // contents.
  EXPECT_EQ(FindAll(host, "C:\\BIM\\SUB\\"), std::vector<std::string>{"Sub"});
  // BIM is not listed, because it was never added as a directory and exists only as part of other
  // names.
  EXPECT_EQ(FindAll(host, "C:\\*.*"), std::vector<std::string>{"README"});
  EXPECT_EQ(FindAll(host, "C:*"), std::vector<std::string>{"README"});
  EXPECT_TRUE(FindAll(host, "C:\\BIM\\").empty());
}

}  // namespace
}  // namespace kovarn
