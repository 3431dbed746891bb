#pragma once

#include "support/text.h"

namespace kovarn {

// Parameter n (from 1) of the door's command line: the words split at every run of bytes
// 0..32, no quoting. A word that is not there is the empty text.
Text255 ParamStr(std::string_view command_line, int n);

}  // namespace kovarn
