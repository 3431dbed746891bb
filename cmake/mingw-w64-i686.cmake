# Cross build for 32-bit Windows with MinGW-w64 (Debian's g++-mingw-w64-i686-posix): the door a
# BBS running natively on 32-bit Windows starts, which can start a DOS BIMODEM.COM in turn.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(KOVARN_MINGW i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
