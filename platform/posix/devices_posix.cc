// Clock, sleep, the PC speaker and the Scroll Lock state.

#include <cerrno>
#include <ctime>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#if defined(__linux__)
#include <linux/input.h>
#include <linux/kd.h>
#endif

#include "platform/posix/posix_platform.h"

namespace kovarn {

namespace {

#if defined(__linux__)
// The PC's timer input clock, which KIOCSOUND divides to make a tone.
constexpr int kTimerHz = 1193180;

bool IsVirtualConsole(int fd) {
  char keyboard = 0;
  return ioctl(fd, KDGKBTYPE, &keyboard) == 0;
}

bool ReadScrollLock(int fd, bool* on) {
  char leds = 0;
  if (ioctl(fd, KDGETLED, &leds) != 0) return false;
  *on = (leds & LED_SCR) != 0;
  return true;
}
#endif

}  // namespace

void PosixPlatform::TimeOfDay(int* hour, int* minute) {
  const std::time_t now = std::time(nullptr);
  std::tm local = {};
  localtime_r(&now, &local);
  *hour = local.tm_hour;
  *minute = local.tm_min;
}

void PosixPlatform::LocalDateTime(DateTime* now) {
  const std::time_t seconds = std::time(nullptr);
  std::tm local = {};
  localtime_r(&seconds, &local);
  *now = {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
          local.tm_sec};
}

void PosixPlatform::SleepMs(int milliseconds) {
  FlushConsole();
  if (milliseconds <= 0) return;
  timespec left = {milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
  // A signal cuts nanosleep short; the tune's timing needs the whole wait.
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

void PosixPlatform::OpenSpeaker() {
  speaker_ = Speaker::kNone;
#if defined(__linux__)
  // O_NONBLOCK: a console on a serial line must not hold the door up waiting for its carrier.
  for (const char* device : {"/dev/tty0", "/dev/console", "/dev/tty"}) {
    const int fd = open(device, O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) continue;
    if (IsVirtualConsole(fd)) {
      speaker_fd_ = fd;
      speaker_ = Speaker::kConsole;
      return;
    }
    close(fd);
  }
  const int fd =
      open("/dev/input/by-path/platform-pcspkr-event-spkr", O_WRONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd >= 0) {
    speaker_fd_ = fd;
    speaker_ = Speaker::kToneEvent;
  }
#endif
}

void PosixPlatform::SpeakerOn(int hertz) {
  FlushConsole();
  if (speaker_ == Speaker::kUnopened) OpenSpeaker();
  if (hertz < 0) hertz = 0;
#if defined(__linux__)
  if (speaker_ == Speaker::kConsole) {
    ioctl(speaker_fd_, KIOCSOUND, hertz > 0 ? kTimerHz / hertz : 0);
  } else if (speaker_ == Speaker::kToneEvent) {
    input_event event = {};
    event.type = EV_SND;
    event.code = SND_TONE;
    event.value = hertz;
    if (write(speaker_fd_, &event, sizeof event) < 0) {
      // A speaker that fails to sound leaves the tune silent; its timing is kept by SleepMs.
    }
  }
#endif
}

void PosixPlatform::SpeakerOff() {
  if (speaker_ == Speaker::kConsole || speaker_ == Speaker::kToneEvent) SpeakerOn(0);
}

bool PosixPlatform::ScrollLockOn() {
  bool on = false;
#if defined(__linux__)
  if (ReadScrollLock(STDIN_FILENO, &on)) return on;
  const int fd = open("/dev/tty0", O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd >= 0) {
    if (!ReadScrollLock(fd, &on)) on = false;
    close(fd);
  }
#endif
  return on;
}

}  // namespace kovarn
