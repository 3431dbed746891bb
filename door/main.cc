/*
 * Runs the door on a POSIX host, ending through EndProcess.
 */
#include "door/command.h"
#include "platform/posix/posix_platform.h"

int main(int argc, char** argv) {
  kovarn::PosixPlatform host(argc, argv);
  host.EndProcess(kovarn::RunCommand(host));
}
