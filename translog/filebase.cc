#include "translog/filebase.h"

namespace kovarn {

bool UpdateFilebase(DoorState& door) {
  (void)door;
  return true;
}

}  // namespace kovarn
