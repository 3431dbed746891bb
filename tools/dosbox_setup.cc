/*
 * Works purely on text and bytes: it turns host paths into DOS names, checks the settings and the
 * command tail, and builds and reads what passes between launcher and loader. Paths and drive
 * roots must have gone through LexicalPath before DosNameOf, which compares them character by
 * character. Where a function takes a problem pointer, it writes there only when it returns
 * nullopt.
 */
#include "tools/dosbox_setup.h"

#include <cstring>

namespace kovarn::dosbox {

namespace {

std::string UpperText(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = FoldCase(c);
  return upper;
}

// Only the letter asked for is folded, so the list must hold upper-case letters. The pointer leads
// into the caller's vector and lasts no longer than its elements.
const Drive* DriveOf(char letter, const std::vector<Drive>& drives) {
  for (const Drive& drive : drives) {
    if (drive.letter == FoldCase(letter)) return &drive;
  }
  return nullptr;
}

// The part of path below root, or nullopt when root does not hold it.
std::optional<std::string_view> Below(std::string_view path, std::string_view root) {
  // "/" is the one lexical root that ends in a slash, so the separator check below would not fit
  // it.
  if (root == "/") return path.substr(1);
  if (path.substr(0, root.size()) != root) return std::nullopt;
  if (path.size() == root.size()) return std::string_view();
  // Without this, /srv/dosx would count as lying below /srv/dos.
  if (path[root.size()] != '/') return std::nullopt;
  return path.substr(root.size() + 1);
}

}  // namespace

std::optional<std::string> TailRefusal(std::string_view command_text) {
  if (command_text.size() > kCommandTailLength) {
    return "the command text is " + std::to_string(command_text.size()) +
           " bytes long; DOS hands a program at most " + std::to_string(kCommandTailLength);
  }
  if (command_text.find('\r') != std::string_view::npos) {
    return "the command text holds a CR, which would end the DOS command tail early";
  }
  return std::nullopt;
}

// Components are kept as views into the argument and joined at the end. A ".." cancels the
// component before it by text alone, even where that component is a symbolic link on the host.
std::string LexicalPath(std::string_view path) {
  const bool absolute = !path.empty() && path[0] == '/';
  std::vector<std::string_view> parts;
  while (!path.empty()) {
    const std::size_t slash = path.find('/');
    const std::string_view part = path.substr(0, slash);
    path.remove_prefix(slash == std::string_view::npos ? path.size() : slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // A leading ".." has nothing to cancel: a relative path keeps it, an absolute one drops it,
      // since the root is its own parent.
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!absolute) {
        parts.push_back(part);
      }
      continue;
    }
    parts.push_back(part);
  }
  std::string lexical = absolute ? "/" : "";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) lexical += '/';
    lexical += parts[i];
  }
  return lexical.empty() ? "." : lexical;
}

std::optional<std::string> DosNameOf(std::string_view path, const std::vector<Drive>& drives,
                                     std::string* problem) {
  const Drive* best = nullptr;
  std::string_view rest;
  for (const Drive& drive : drives) {
    std::optional<std::string_view> below = Below(path, drive.root);
    // Roots that hold the same path are prefixes of one another, so the longest is the deepest.
    // With equal roots the drive listed first stays.
    if (below && (best == nullptr || drive.root.size() > best->root.size())) {
      best = &drive;
      rest = *below;
    }
  }
  if (best == nullptr) {
    *problem = "it lies on no drive that a KOVARN_DRIVE_X setting maps";
    return std::nullopt;
  }
  std::string dos_name = std::string(1, best->letter) + ":";
  if (rest.empty()) {
    *problem = "it is the root of drive " + dos_name;
    return std::nullopt;
  }
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    rest.remove_prefix(slash == std::string_view::npos ? rest.size() : slash + 1);
    // Directories are checked as strictly as the file name, so one long directory name refuses the
    // whole path.
    if (!IsPlainDosName(part)) {
      *problem = "\"" + std::string(part) +
                 "\" below drive " + best->letter + ": is not a plain 8.3 DOS name";
      return std::nullopt;
    }
    // DOS opens the device for such a name in whatever directory it stands, so the file could not
    // be reached.
    if (IsDeviceName(part)) {
      *problem = "\"" + std::string(part) + "\" is the name of a DOS device";
      return std::nullopt;
    }
    dos_name += '\\';
    dos_name += UpperText(part);
  }
  if (dos_name.size() > kDosNameLimit) {
    *problem = "its DOS name " + dos_name + " is longer than " + std::to_string(kDosNameLimit) +
               " characters";
    return std::nullopt;
  }
  return dos_name;
}

std::string DosDirectoryOf(std::string_view dos_name) {
  const std::size_t last = dos_name.rfind('\\');
  if (last == std::string_view::npos) return std::string(dos_name);
  // The only backslash follows the colon, so it is kept: "C:" alone would mean the drive's current
  // directory, not its root.
  if (last == 2) return std::string(dos_name.substr(0, 3));
  return std::string(dos_name.substr(0, last));
}

std::optional<std::string> CurrentDirectory(std::string_view setting,
                                            const std::vector<Drive>& drives,
                                            std::string* problem) {
  // The size test comes first, so the two index reads stay inside the text.
  if (setting.size() < 2 || setting[1] != ':' || DriveOf(setting[0], drives) == nullptr) {
    *problem = "it does not begin with a mapped drive, such as C:";
    return std::nullopt;
  }
  std::string directory = UpperText(setting);
  // Also makes sure that directory[2] and substr(3) below have something to look at.
  if (directory.size() == 2) directory += '\\';
  if (directory[2] != '\\') {
    *problem = "its path does not begin at the drive's root (\\)";
    return std::nullopt;
  }
  if (directory.size() > kDosNameLimit) {
    *problem = "it is longer than " + std::to_string(kDosNameLimit) + " characters";
    return std::nullopt;
  }
  // Only the characters are checked, not the 8.3 shape or whether the directory exists; the loader
  // reports one that DOS refuses as kNoDirectory.
  for (char c : directory.substr(3)) {
    if (c != '\\' && c != '.' && !IsDosNameChar(c)) {
      *problem = "it holds a character that no DOS name holds";
      return std::nullopt;
    }
  }
  return directory;
}

char LoaderDrive(const std::vector<Drive>& drives) {
  // Z: is left out because DOSBox uses it itself, and A: to C: are not offered even when free.
  for (char letter = 'Y'; letter >= 'D'; --letter) {
    if (DriveOf(letter, drives) == nullptr) return letter;
  }
  return 0;
}

std::string HeadlessSettings() {
  return "# kovarn_dosbox: one run without a screen, sound or ports.\n"
         "[sdl]\n"
         "fullscreen=false\n"
         "output=surface\n"
         "[cpu]\n"
         "cycles=max\n"
         "[mixer]\n"
         "nosound=true\n"
         "[midi]\n"
         "mpu401=none\n"
         "mididevice=none\n"
         "[sblaster]\n"
         "sbtype=none\n"
         "oplmode=none\n"
         "[gus]\n"
         "gus=false\n"
         "[speaker]\n"
         "pcspeaker=false\n"
         "tandy=off\n"
         "disney=false\n"
         "[joystick]\n"
         "joysticktype=none\n"
         "[serial]\n"
         "serial1=disabled\n"
         "serial2=disabled\n"
         "serial3=disabled\n"
         "serial4=disabled\n"
         "[ipx]\n"
         "ipx=false\n";
}

// Three NUL-terminated strings, one length byte, then the raw tail. The count lets the tail hold
// NUL bytes, and TailRefusal must have passed the tail first so that its length fits the byte.
std::string RunFile(std::string_view program, std::string_view current,
                    std::string_view report, std::string_view tail) {
  std::string bytes;
  for (std::string_view name : {program, current, report}) {
    bytes += name;
    bytes += '\0';
  }
  bytes += static_cast<char>(tail.size());
  bytes += tail;
  return bytes;
}

std::optional<Report> ParseReport(std::string_view bytes) {
  // A report cut short counts as no report at all.
  if (bytes.size() != 3) return std::nullopt;
  Report report;
  switch (bytes[0]) {
    case 'R': report.kind = Report::kRan; break;
    case 'C': report.kind = Report::kNoDirectory; break;
    case 'X': report.kind = Report::kNotStarted; break;
    default: return std::nullopt;
  }
  // Through unsigned char a return code of 255 stays 255; where char is signed it would become -1.
  report.code = static_cast<unsigned char>(bytes[1]);
  report.how = static_cast<Report::How>(bytes[2]);
  return report;
}

std::string DosErrorText(int code) {
  switch (code) {
    case 2: return "file not found";
    case 3: return "path not found";
    case 4: return "too many open files";
    case 5: return "access denied";
    case 8: return "not enough memory";
    case 10: return "bad environment";
    case 11: return "bad program format";
    case 15: return "invalid drive";
    default: return "DOS error " + std::to_string(code);
  }
}

}  // namespace kovarn::dosbox
