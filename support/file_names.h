#pragma once

#include "platform/text.h"

namespace kovarn {

// Removes every blank, wherever it stands.
void StripBlanks(Text255& text);
// Keeps what stands behind the last backslash; only the backslash separates.
void StripPath(Text79& name);
// Blanks in front of the first "." (or of the name) up to 12 characters, then upper case:
// the form of FileName in the file directories ('foo.zip' -> 'FOO     .ZIP').
void PadFileName(Text79& name);
// Capitals for "a".."z" only; every other byte stays.
Text255 UpperText(std::string_view text);

}  // namespace kovarn
