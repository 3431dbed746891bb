// Clock, sleep, the speaker and the Scroll Lock state.

#include "platform/win32/win32_host.h"

namespace kovarn {

namespace {

// The tones Beep can play.
constexpr int kLowestHz = 37;
constexpr int kHighestHz = 32767;

}  // namespace

void Win32Platform::TimeOfDay(int* hour, int* minute) {
  SYSTEMTIME now = {};
  GetLocalTime(&now);
  *hour = now.wHour;
  *minute = now.wMinute;
}

void Win32Platform::LocalDateTime(DateTime* now) {
  SYSTEMTIME local = {};
  GetLocalTime(&local);
  *now = {local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond};
}

// Beep plays a tone for a given time, where the PC speaker sounds until it is turned off: a tone
// turned on is played by the sleep that follows it. A Beep that fails (a machine without a
// speaker) leaves the tune silent, its timing kept.
void Win32Platform::SleepMs(int milliseconds) {
  FlushConsole();
  if (milliseconds <= 0) return;
  if (tone_hz_ >= kLowestHz && tone_hz_ <= kHighestHz &&
      Beep(static_cast<DWORD>(tone_hz_), static_cast<DWORD>(milliseconds))) {
    return;
  }
  Sleep(static_cast<DWORD>(milliseconds));
}

void Win32Platform::SpeakerOn(int hertz) {
  FlushConsole();
  tone_hz_ = hertz;
}

void Win32Platform::SpeakerOff() { tone_hz_ = 0; }

bool Win32Platform::ScrollLockOn() { return (GetKeyState(VK_SCROLL) & 1) != 0; }

}  // namespace kovarn
