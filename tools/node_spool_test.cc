/*
 * Checks the spool's formats against bytes written out by hand, so that a change to the layout
 * shows even when writer and reader change together. Most cases sit on a limit: the longest tail,
 * a file one byte short or long, a sequence number off by one. Literals that hold a NUL carry the
 * s suffix, because a plain literal would end at that NUL when turned into a string. The tests
 * share only the constant kRequest and can run in any order.
 */
#include "tools/node_spool.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kovarn::node {
namespace {

using namespace std::string_literals;

// A request as KOVARN.COM writes it: sequence 0x1234, the tail " Q 2", BBS set to "C:\BBS",
// KVCFG not set.
const std::string kRequest = "KVRQ\x01\x34\x12\x04 Q 2\x01\x06" "C:\\BBS\x00\x00"s;

// The sample is unpacked field by field: bytes 34 12 must come back as 0x1234, and the unset KVCFG
// still takes up two bytes, flag and length.
TEST(NodeSpool, RequestsAsKovarnComWritesThem) {
  std::string problem;
  std::optional<Request> request = ParseRequest(kRequest, &problem);
  ASSERT_TRUE(request) << problem;
  EXPECT_EQ(request->sequence, 0x1234);
  EXPECT_EQ(request->tail, " Q 2");
  EXPECT_TRUE(request->bbs.set);
  EXPECT_EQ(request->bbs.value, "C:\\BBS");
  EXPECT_FALSE(request->kvcfg.set);

  // Every byte of a tail comes through, the byte 16 and bytes 128..255 among them; a variable
  // set to the empty text is set.
  const std::string tail = "\x10\x80\xff%|<>\"" + std::string(119, 'x');
  // The tail is 8 special characters and 119 x, together 127, the longest that ParseRequest takes.
  std::string bytes = "KVRQ\x01\x00\x00"s + static_cast<char>(tail.size()) + tail;
  // BBS is set with length 0, KVCFG set with length 255. Read as a signed char, that length byte
  // would come out as -1.
  bytes += "\x01\x00"s + "\x01\xff"s + std::string(255, 'k');
  request = ParseRequest(bytes, &problem);
  ASSERT_TRUE(request) << problem;
  EXPECT_EQ(request->tail, tail);
  EXPECT_TRUE(request->bbs.set);
  EXPECT_EQ(request->bbs.value, "");
  EXPECT_EQ(request->kvcfg.value, std::string(255, 'k'));
}

// Each case breaks one rule of ParseRequest and names a piece of the message it must give. The
// cuts are counted on kRequest: 9 bytes leave one of the tail's four characters, and one byte less
// than the whole takes away KVCFG's length byte.
TEST(NodeSpool, RequestsThatCannotBeRead) {
  struct Case {
    const char* what;
    std::string bytes;
    const char* problem;
    bool sequence_known;
  } cases[] = {
      {"empty", "", "is no request of KOVARN.COM", false},
      {"another file", "Hello, world", "is no request of KOVARN.COM", false},
      {"another version", "KVRQ\x02" + kRequest.substr(5), "another version (request version 2",
       true},
      {"cut in the tail", kRequest.substr(0, 9), "cut short", true},
      {"cut in a variable", kRequest.substr(0, kRequest.size() - 1), "cut short", true},
      {"a flag neither 0 nor 1", "KVRQ\x01\x00\x00\x00\x02\x00\x00\x00"s, "cut short", true},
      {"an unset variable with a value", "KVRQ\x01\x00\x00\x00\x00\x01x\x00\x00"s, "cut short",
       true},
      {"a tail longer than the PSP holds", "KVRQ\x01\x00\x00\x80"s + std::string(128, 'x') +
                                               "\x00\x00\x00\x00"s,
       "cut short", true},
      {"bytes behind the last field", kRequest + "x", "1 bytes behind its last field", true},
  };
  for (const Case& c : cases) {
    // Fresh for each case, so that a message left from the case before cannot satisfy the search.
    std::string problem;
    EXPECT_FALSE(ParseRequest(c.bytes, &problem)) << c.what;
    EXPECT_NE(problem.find(c.problem), std::string::npos) << c.what << ": " << problem;
    // The number must be found wherever the first 7 bytes are whole, even when the version or the
    // fields are refused.
    EXPECT_EQ(RequestSequence(c.bytes).has_value(), c.sequence_known) << c.what;
  }
  EXPECT_EQ(RequestSequence(kRequest), 0x1234);
}

TEST(NodeSpool, ParametersAreSplitAsTheDoorSplitsItsCommandLine) {
  // Tabs and control bytes part words just as blanks do, and a backslash before one is kept.
  EXPECT_EQ(ParameterWords(" A 2  C:\\UP\\\t\x01X.DIR 45"),
            (std::vector<std::string>{"A", "2", "C:\\UP\\", "X.DIR", "45"}));
  EXPECT_EQ(ParameterWords("   "), std::vector<std::string>());
  // 0x81 is negative in a signed char; it must not be taken for a byte below the blank.
  EXPECT_EQ(ParameterWords("J\x81RG"), std::vector<std::string>{"J\x81RG"});
}

TEST(NodeSpool, MessagesAsKovarnComReadsThem) {
  EXPECT_EQ(MessageName(0), "M0000.KV");
  EXPECT_EQ(MessageName(0x2A), "M002A.KV");
  // Only the low 16 bits of the index count.
  EXPECT_EQ(MessageName(0x1FFFF), "MFFFF.KV");
  EXPECT_EQ(MessageTempName(0x2A), "m002a.tmp");
  EXPECT_EQ(TextMessage(0x1234, "Hi\r\n"), "T\x34\x12Hi\r\n");
  // 3 bytes are the letter and the sequence number; the 5 bytes over the limit are cut off.
  EXPECT_EQ(TextMessage(1, std::string(kMaxTextMessage + 5, 'x')).size(), 3 + kMaxTextMessage);
  // The lengths are 0x12 for the program's 18 characters and 0x17 for the tail's 23. The literal
  // is split after \x10 because the C that follows would be read as another hex digit.
  EXPECT_EQ(LaunchMessage(0x0102, "C:\\BIM\\BIMODEM.COM", "/T45 /\x10" "C:\\BIM\\BILOG.BIN"),
            "L\x02\x01\x12" "C:\\BIM\\BIMODEM.COM\x17/T45 /\x10" "C:\\BIM\\BILOG.BIN");
  EXPECT_EQ(DoneMessage(0xFF00), "D\x00\xff"s);
}

// The list of names that pass mixes cases, as the host's temporary names are in lower case and
// those of DOS in upper case.
TEST(NodeSpool, TheHandOffsFilesInTheSpool) {
  for (const char* name : {"REQUEST.KV", "REQUEST.TMP", "REPORT.KV", "report.tmp", "M0000.KV",
                           "M002A.KV", "m002a.tmp", "MFFFF.KV"}) {
    EXPECT_TRUE(IsSpoolFile(name)) << name;
  }
  // Near misses: G is no hex digit, M02A.KV and MAIL.KV are a character short, and XM0000.KV has
  // the length of a .TMP name but not its ending.
  for (const char* name : {"KVPROBE.TMP", "KVCHECK.TMP", "M00G0.KV", "M002A.TXT", "M02A.KV",
                           "MAIL.KV", "BIMODEM.CFG", "REQUEST", "XM0000.KV", ""}) {
    EXPECT_FALSE(IsSpoolFile(name)) << name;
  }
  // What the two name functions make must be recognised here, or leftovers of an earlier run would
  // go unnoticed.
  EXPECT_TRUE(IsSpoolFile(MessageName(7)));
  EXPECT_TRUE(IsSpoolFile(MessageTempName(7)));
}

TEST(NodeSpool, LaunchesThatCannotBeHandedOver) {
  // 126 characters is the most a launch's tail may have, one less than a request's tail.
  EXPECT_EQ(LaunchRefusal("C:\\BIM\\BIMODEM.COM", std::string(126, 'x')), std::nullopt);
  EXPECT_TRUE(LaunchRefusal("C:\\BIM\\BIMODEM.COM", std::string(127, 'x')));
  // A CR ends a command tail in DOS, so none may stand inside it.
  EXPECT_TRUE(LaunchRefusal("C:\\BIM\\BIMODEM.COM", "/T5\r"));
  EXPECT_TRUE(LaunchRefusal("", ""));
  // 3 and 77 characters make a name of 80.
  EXPECT_TRUE(LaunchRefusal("C:\\" + std::string(77, 'A'), ""));
}

TEST(NodeSpool, ReportsOfTheRequestOnly) {
  std::optional<LaunchReport> report = ParseLaunchReport("R\x34\x12\x07\x01", 0x1234);
  ASSERT_TRUE(report);
  EXPECT_TRUE(report->started);
  EXPECT_EQ(report->code, 7);
  EXPECT_EQ(report->how, 1);
  // The last byte is 0, a normal end, hence the s suffix: without it the report would be 4 bytes
  // long and refused.
  report = ParseLaunchReport("X\x34\x12\x02\x00"s, 0x1234);
  ASSERT_TRUE(report);
  EXPECT_FALSE(report->started);
  EXPECT_EQ(report->code, 2);
  EXPECT_FALSE(ParseLaunchReport("R\x35\x12\x07\x01", 0x1234));  // an earlier run's
  // One byte short: the size must be exactly 5.
  EXPECT_FALSE(ParseLaunchReport("R\x34\x12\x07", 0x1234));
  EXPECT_FALSE(ParseLaunchReport("Q\x34\x12\x07\x01", 0x1234));
}

TEST(NodeSpool, TheLaunchersHandOff) {
  // The command text holds the byte 16, which has to come back unchanged.
  const HandOff hand_off = {"/srv/c/bim/BIMODEM.COM", "/T45 /\x10" "C:\\BIM\\BILOG.BIN"};
  std::optional<HandOff> back = ParseHandOff(HandOffBytes(hand_off));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->host_program, hand_off.host_program);
  EXPECT_EQ(back->command_text, hand_off.command_text);
  EXPECT_FALSE(ParseHandOff("no NUL"));
  // The NUL stands first, so the program would be empty.
  EXPECT_FALSE(ParseHandOff("\0text"s));
}

TEST(NodeSpool, TheDoorsEnvironment) {
  Request request;
  // KVCFG stays unset, so the runner's KVCFG=D:\OLD must vanish with nothing in its place.
  request.bbs = {true, "C:\\BBS"};
  const std::vector<std::string> runner = {"PATH=/bin", "BBS=/elsewhere", "KVCFG=D:\\OLD",
                                           "KOVARN_LAUNCHER=other", "KOVARN_DRIVE_C=/srv/c",
                                           "LC_ALL=de_DE.UTF-8"};
  // The order is checked too: the entries kept, then BBS, then the settings as given.
  EXPECT_EQ(DoorEnvironment(runner, request, {"KOVARN_LAUNCHER=/bin/kovarn_node --hand-back",
                                              "LC_ALL=C"}),
            (std::vector<std::string>{"PATH=/bin", "KOVARN_DRIVE_C=/srv/c", "BBS=C:\\BBS",
                                      "KOVARN_LAUNCHER=/bin/kovarn_node --hand-back", "LC_ALL=C"}));
}

TEST(NodeSpool, TheRunnersSettingsBeforeTheSysops) {
  // /srv/c and /srv/d must not appear in the result: the mount lines are made from the mounts
  // directory and the letter alone.
  EXPECT_EQ(RunnerSettings({{'C', "/srv/c"}, {'D', "/srv/d"}}, "/tmp/kovarn_node.x1",
                           "C:\\SPOOL\\NODE1"),
            "# kovarn_node: the board's drives and the node's spool, before the sysop's settings.\n"
            "[autoexec]\n"
            "mount C /tmp/kovarn_node.x1/C\n"
            "mount D /tmp/kovarn_node.x1/D\n"
            "set KVSPOOL=C:\\SPOOL\\NODE1\n");
  EXPECT_TRUE(PlainForDosbox("/tmp/kovarn_node.Ab3_x-1"));
  // One path for each kind of refusal: empty, a blank, a quote, a percent sign, a semicolon and
  // bytes above 127.
  for (const char* path : {"", "/tmp/my dir", "/tmp/a\"b", "/tmp/%x", "/tmp/a;b", "/tmp/\xc3\xa9"}) {
    EXPECT_FALSE(PlainForDosbox(path)) << path;
  }
}

}  // namespace
}  // namespace kovarn::node
