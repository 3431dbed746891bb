#include "door/command.h"
#include "platform/posix/posix_platform.h"

int main(int argc, char** argv) {
  kovarn::PosixPlatform host(argc, argv);
  return kovarn::RunCommand(host);
}
