/*
 * Reshapes DOS names in place inside fixed-capacity texts. Upper casing returns a new text
 * instead, and the padding uses it as its last step.
 */
#include "support/file_names.h"

#include "platform/dos_names.h"

namespace kovarn {

void StripBlanks(Text255& text) {
  Text255 kept;
  for (char c : text.view()) {
    if (c != ' ') kept.Append(c);
  }
  text = kept;
}

void StripPath(Text79& name) {
  std::size_t cut = name.view().rfind('\\');
  if (cut != std::string_view::npos) name.Erase(0, cut + 1);
}

void PadFileName(Text79& name) {
  // The dot is looked up afresh because each blank pushes it right: in "foo.zip" it moves from 3
  // to 8.
  while (name.size() < 12) {
    std::size_t dot = name.view().find('.');
    name.Insert(dot == std::string_view::npos ? 0 : dot, ' ');
  }
  name = Text79(UpperText(name.view()).view());
}

Text255 UpperText(std::string_view text) {
  Text255 upper;
  for (char c : text) upper.Append(FoldCase(c));
  return upper;
}

}  // namespace kovarn
