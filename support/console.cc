#include "support/console.h"

namespace kovarn {

void ConsoleLine(Platform& host, std::initializer_list<std::string_view> pieces) {
  for (std::string_view piece : pieces) host.Write(piece);
  host.EndLine();
}

Text255 Shown(std::string_view caller_text) {
  Text255 shown;
  for (char c : caller_text) {
    unsigned char byte = static_cast<unsigned char>(c);
    shown.Append(byte < 32 || byte == 127 ? '?' : c);
  }
  return shown;
}

}  // namespace kovarn
