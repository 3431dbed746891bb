/*
 * Runs the door on Windows, returning RunCommand's result as exit code.
 */
#include "door/command.h"
#include "platform/win32/win32_platform.h"

int main() {
  kovarn::Win32Platform host;
  return kovarn::RunCommand(host);
}
