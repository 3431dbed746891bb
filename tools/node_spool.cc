/*
 * Encodes and decodes the byte strings of a door run as plain functions that keep nothing between
 * calls. The sequence number ties them together: ParseRequest or RequestSequence takes it from the
 * request, each message carries it behind its type letter, and ParseLaunchReport accepts a report
 * only under the same number. The parsers check the length before they read and answer nullopt for
 * input that does not fit. LaunchMessage checks nothing itself, so LaunchRefusal belongs before
 * it.
 */
#include "tools/node_spool.h"

#include <cstdio>

#include "support/command_line.h"

namespace kovarn::node {

namespace {

constexpr std::string_view kRequestMagic = "KVRQ";

// Low byte first, as an x86 program loads a word: 0x1234 goes out as 34 12.
void PutSequence(std::string* bytes, std::uint16_t sequence) {
  *bytes += static_cast<char>(sequence & 0xFF);
  *bytes += static_cast<char>(sequence >> 8);
}

// Checks no bounds: the caller makes sure that bytes at and at + 1 exist.
std::uint16_t GetSequence(std::string_view bytes, std::size_t at) {
  // Through unsigned char first, because a plain char may be signed and a byte such as 0xFF would
  // then set the upper bits of the result too.
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                    static_cast<unsigned char>(bytes[at + 1]) << 8);
}

// A length byte and that many bytes at *at; false when they run past the end.
bool TakeCounted(std::string_view bytes, std::size_t* at, std::string* value) {
  if (*at >= bytes.size()) return false;
  const std::size_t length = static_cast<unsigned char>(bytes[*at]);
  // Written as a subtraction from the size, which cannot wrap since *at is below it. With 9 bytes,
  // *at 7 and a length byte of 4, only 1 byte is left, so the field is refused and *at and *value
  // stay as they were.
  if (bytes.size() - *at - 1 < length) return false;
  *value = std::string(bytes.substr(*at + 1, length));
  *at += 1 + length;
  return true;
}

// A flag byte, 0 or 1, then a counted value. An unset variable still carries its length byte,
// which must be 0. On failure *variable may be half filled; ParseRequest then drops the whole
// request.
bool TakeVariable(std::string_view bytes, std::size_t* at, Variable* variable) {
  if (*at >= bytes.size()) return false;
  const unsigned char flag = static_cast<unsigned char>(bytes[*at]);
  if (flag > 1) return false;
  variable->set = flag == 1;
  ++*at;
  return TakeCounted(bytes, at, &variable->value) && (variable->set || variable->value.empty());
}

// An entry without '=' is all name: find gives npos, and substr then takes everything.
std::string VariableName(std::string_view entry) {
  return std::string(entry.substr(0, entry.find('=')));
}

}  // namespace

std::optional<std::uint16_t> RequestSequence(std::string_view bytes) {
  // Seven bytes are the magic (4), the version (1) and the sequence (2). The version is not looked
  // at, so a request of another version still yields its number.
  if (bytes.size() < 7 || bytes.substr(0, 4) != kRequestMagic) return std::nullopt;
  return GetSequence(bytes, 5);
}

std::optional<Request> ParseRequest(std::string_view bytes, std::string* problem) {
  if (bytes.size() < 7 || bytes.substr(0, 4) != kRequestMagic) {
    *problem = "it is no request of KOVARN.COM (" + std::to_string(bytes.size()) + " bytes)";
    return std::nullopt;
  }
  // Before the fields are read, since their layout is known for this version only.
  if (static_cast<unsigned char>(bytes[4]) != kRequestVersion) {
    *problem = "it comes from a KOVARN.COM of another version (request version " +
               std::to_string(static_cast<unsigned char>(bytes[4])) + ", this runner reads " +
               std::to_string(kRequestVersion) + "): install the KOVARN.COM of this kovarn_node";
    return std::nullopt;
  }
  Request request;
  request.sequence = GetSequence(bytes, 5);
  std::size_t at = 7;
  // The order is the layout: each call starts where the one before left at, and || stops at the
  // first failure. A length byte could say up to 255, but a DOS command tail holds at most 127.
  if (!TakeCounted(bytes, &at, &request.tail) || request.tail.size() > 127 ||
      !TakeVariable(bytes, &at, &request.bbs) || !TakeVariable(bytes, &at, &request.kvcfg)) {
    *problem = "it is cut short or its fields do not fit (" + std::to_string(bytes.size()) +
               " bytes)";
    return std::nullopt;
  }
  if (at != bytes.size()) {
    *problem = "it holds " + std::to_string(bytes.size() - at) + " bytes behind its last field";
    return std::nullopt;
  }
  return request;
}

std::vector<std::string> ParameterWords(std::string_view tail) {
  std::vector<std::string> words;
  for (int n = 1;; ++n) {
    // Words count from 1, and the first empty one ends the list.
    const Text255 word = ParamStr(tail, n);
    if (word.empty()) return words;
    words.emplace_back(word.view());
  }
}

std::string MessageName(unsigned index) {
  char name[16];
  // %04X sets only a least width, so the mask keeps the name at 8 characters. Index 0x10000
  // therefore gives M0000.KV again.
  std::snprintf(name, sizeof name, "M%04X.KV", index & 0xFFFF);
  return name;
}

std::string MessageTempName(unsigned index) {
  char name[16];
  std::snprintf(name, sizeof name, "m%04x.tmp", index & 0xFFFF);
  return name;
}

bool IsSpoolFile(std::string_view name) {
  std::string upper(name);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  if (upper == kRequestName || upper == "REQUEST.TMP" || upper == kReportName ||
      upper == "REPORT.TMP") {
    return true;
  }
  const bool message = upper.size() == 8 && upper.substr(5) == ".KV";
  const bool temp = upper.size() == 9 && upper.substr(5) == ".TMP";
  // The length test comes first, so upper[0] is read only from a name of 8 or 9 characters.
  if (!(message || temp) || upper[0] != 'M') return false;
  for (char c : upper.substr(1, 4)) {
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

std::string TextMessage(std::uint16_t sequence, std::string_view text) {
  std::string bytes = "T";
  PutSequence(&bytes, sequence);
  // Text beyond the limit is dropped without a word, so longer text must be split by the caller.
  bytes += text.substr(0, kMaxTextMessage);
  return bytes;
}

std::optional<std::string> LaunchRefusal(std::string_view dos_program, std::string_view tail) {
  if (dos_program.empty() || dos_program.size() > kDosNameLimit) {
    return "the program's DOS name is empty or longer than " +
           std::to_string(kDosNameLimit) + " characters";
  }
  // DOS ends a program name at the first NUL, so one inside would name another program.
  if (dos_program.find('\0') != std::string_view::npos) {
    return "the program's DOS name holds a NUL byte";
  }
  return dosbox::TailRefusal(tail);
}

std::string LaunchMessage(std::uint16_t sequence, std::string_view dos_program,
                          std::string_view tail) {
  std::string bytes = "L";
  PutSequence(&bytes, sequence);
  // The length goes into one byte: 256 would be written as 0 and the reader would lose its place.
  bytes += static_cast<char>(dos_program.size());
  bytes += dos_program;
  bytes += static_cast<char>(tail.size());
  bytes += tail;
  return bytes;
}

std::string DoneMessage(std::uint16_t sequence) {
  std::string bytes = "D";
  PutSequence(&bytes, sequence);
  return bytes;
}

std::optional<LaunchReport> ParseLaunchReport(std::string_view bytes, std::uint16_t sequence) {
  // The size is tested first; the reads up to bytes[4] rely on it.
  if (bytes.size() != 5 || (bytes[0] != 'R' && bytes[0] != 'X') ||
      GetSequence(bytes, 1) != sequence) {
    return std::nullopt;
  }
  LaunchReport report;
  report.started = bytes[0] == 'R';
  report.code = static_cast<unsigned char>(bytes[3]);
  report.how = static_cast<unsigned char>(bytes[4]);
  return report;
}

std::string HandOffBytes(const HandOff& hand_off) {
  // '\0' is added as a char; the literal "\0" would add nothing.
  return hand_off.host_program + '\0' + hand_off.command_text;
}

std::optional<HandOff> ParseHandOff(std::string_view bytes) {
  const std::size_t nul = bytes.find('\0');
  // An empty program is refused, while an empty command text behind the NUL passes. Later NULs
  // stay in the command text, as only the first one splits.
  if (nul == std::string_view::npos || nul == 0) return std::nullopt;
  return HandOff{std::string(bytes.substr(0, nul)), std::string(bytes.substr(nul + 1))};
}

std::vector<std::string> WithSettings(const std::vector<std::string>& environment,
                                      const std::vector<std::string>& settings) {
  std::vector<std::string> with;
  for (const std::string& entry : environment) {
    bool keep = true;
    for (const std::string& setting : settings) {
      // Names are compared whole and with their case: a setting for PATH leaves PATHEXT and Path
      // alone.
      keep = keep && VariableName(entry) != VariableName(setting);
    }
    if (keep) with.push_back(entry);
  }
  with.insert(with.end(), settings.begin(), settings.end());
  return with;
}

std::vector<std::string> DoorEnvironment(const std::vector<std::string>& runner_environment,
                                         const Request& request,
                                         const std::vector<std::string>& settings) {
  std::vector<std::string> environment;
  for (const std::string& entry : runner_environment) {
    const std::string name = VariableName(entry);
    // Dropped even when the request has them unset, so that the runner's own values never pass for
    // the caller's.
    if (name != "BBS" && name != "KVCFG") environment.push_back(entry);
  }
  if (request.bbs.set) environment.push_back("BBS=" + request.bbs.value);
  if (request.kvcfg.set) environment.push_back("KVCFG=" + request.kvcfg.value);
  // Last, so that a setting also replaces a BBS or KVCFG of the request, should it name one.
  return WithSettings(environment, settings);
}

bool PlainForDosbox(std::string_view host_path) {
  if (host_path.empty()) return false;
  for (char c : host_path) {
    // A list of what may pass, not of what may not: bytes above 127 fall outside the ranges
    // whether char is signed or not.
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '/' || c == '.' || c == '_' || c == '-';
    if (!plain) return false;
  }
  return true;
}

std::string RunnerSettings(const std::vector<dosbox::Drive>& drives, std::string_view mounts_dir,
                           std::string_view spool_dos_name) {
  std::string settings =
      "# kovarn_node: the board's drives and the node's spool, before the sysop's settings.\n"
      "[autoexec]\n";
  // The paths go in unquoted, which is why mounts_dir has to satisfy PlainForDosbox. The drive's
  // own directory is not written here.
  for (const dosbox::Drive& drive : drives) {
    settings += std::string("mount ") + drive.letter + " " + std::string(mounts_dir) + "/" +
                drive.letter + "\n";
  }
  settings += "set " + std::string(kSpoolVariable) + "=" + std::string(spool_dos_name) + "\n";
  return settings;
}

}  // namespace kovarn::node
