/*
 * Matches, splits and normalises DOS names purely as text, without asking a host whether anything
 * exists. Letters compare through FoldCase and separators through IsSeparator, so the functions
 * agree on what counts as the same name. FoldedDosName takes a name apart with NextComponent and
 * rebuilds it, while DosNameMatches puts the rule for a missing dot on top of the plain wildcard
 * matcher. The views handed out point into the caller's text and last no longer than it does.
 */
#include "platform/dos_names.h"

namespace kovarn {

namespace {

bool MatchFrom(std::string_view pattern, std::string_view name) {
  // Iterative matching: on a mismatch, let the last * swallow one more character.
  std::size_t p = 0, n = 0;
  std::size_t star = std::string_view::npos, star_n = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      // The star first takes nothing; star_n marks where the rest of the pattern was last tried.
      star_n = n;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' || FoldCase(pattern[p]) == FoldCase(name[n]))) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      // Going back to the last star is enough, as earlier ones already have a fitting stretch. For
      // "*.DIR" and ".hidden.dir" the first dot fits but "D" does not fit "h", so the star grows
      // until it reaches the second dot.
      p = star + 1;
      n = ++star_n;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace

bool IsDosNameChar(char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  return c != '\0' && std::string_view("!#$%&'()-@^_`{}~").find(c) != std::string_view::npos;
}

bool IsPlainDosName(std::string_view name) {
  // The first dot splits the name. A second one lands in the extension and is refused there as a
  // character, so "A.B.C" is not plain.
  const std::size_t dot = name.find('.');
  const std::string_view base = name.substr(0, dot);
  const std::string_view extension =
      dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  if (base.empty() || base.size() > 8 || extension.size() > 3) return false;
  if (dot != std::string_view::npos && extension.empty()) return false;
  for (char c : base) {
    if (!IsDosNameChar(c)) return false;
  }
  for (char c : extension) {
    if (!IsDosNameChar(c)) return false;
  }
  return true;
}

bool IsDeviceName(std::string_view name) {
  // Expects a bare name: "NUL.TXT" counts as a device, but a directory in front would hide it.
  const std::string_view base = name.substr(0, name.find('.'));
  for (std::string_view device : {"CON", "PRN", "AUX", "NUL", "CLOCK$", "COM1", "COM2", "COM3",
                                  "COM4", "LPT1", "LPT2", "LPT3"}) {
    if (SameDosName(base, device)) return true;
  }
  return false;
}

bool SameDosName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (FoldCase(a[i]) != FoldCase(b[i])) return false;
  }
  return true;
}

char DosDrive(std::string_view name) {
  if (name.size() < 2 || name[1] != ':') return 0;
  const char letter = FoldCase(name[0]);
  return letter >= 'A' && letter <= 'Z' ? letter : 0;
}

// Leaves rest at the separator behind the component; the next call skips it.
bool NextComponent(std::string_view& rest, std::string_view* component) {
  while (!rest.empty() && IsSeparator(rest.front())) rest.remove_prefix(1);
  std::size_t end = 0;
  while (end < rest.size() && !IsSeparator(rest[end])) ++end;
  *component = rest.substr(0, end);
  rest.remove_prefix(end);
  return !component->empty();
}

std::string FoldedDosName(std::string_view name) {
  std::string key;
  if (const char drive = DosDrive(name)) {
    // "C:BBS" is taken from the drive's root, so it folds to the same key as "C:\BBS".
    key = {drive, ':', '\\'};
    name.remove_prefix(2);
  } else if (!name.empty() && IsSeparator(name.front())) {
    key = "\\";
  }
  std::string_view component;
  while (NextComponent(name, &component)) {
    // A root already ends in a separator and must not get a second one.
    if (!key.empty() && key.back() != '\\') key.push_back('\\');
    for (char c : component) key.push_back(FoldCase(c));
  }
  return key;
}

bool DosNameMatches(std::string_view pattern, std::string_view name) {
  if (MatchFrom(pattern, name)) return true;
  // Only a name without a dot gets this second try: "BIMODEM.*" is then matched as "BIMODEM",
  // which fits "bimodem" but not "bimodems".
  if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" &&
      name.find('.') == std::string_view::npos) {
    return MatchFrom(pattern.substr(0, pattern.size() - 2), name);
  }
  return false;
}

void SplitDosPattern(std::string_view pattern, std::string_view* directory,
                     std::string_view* mask) {
  while (!pattern.empty() && IsSeparator(pattern.back())) pattern.remove_suffix(1);
  std::size_t mask_at = pattern.size();
  while (mask_at > 0 && !IsSeparator(pattern[mask_at - 1])) --mask_at;
  // Without a separator the drive still belongs to the directory: "C:*.DIR" gives "C:" and
  // "*.DIR".
  if (mask_at == 0 && DosDrive(pattern) != 0) mask_at = 2;
  *directory = pattern.substr(0, mask_at);
  *mask = pattern.substr(mask_at);
}

}  // namespace kovarn
