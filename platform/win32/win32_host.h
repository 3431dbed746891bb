#pragma once

// <windows.h> for the Win32 host's own sources, without the parts and macros they do not use.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "platform/win32/win32_platform.h"
