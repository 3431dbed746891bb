# Cross build for Windows with MinGW-w64 (Debian's -posix compilers), included by the toolchain
# file of each processor after it has set CMAKE_SYSTEM_PROCESSOR and KOVARN_MINGW. Programs are
# linked statically, so that they run under Wine or on Windows without the compiler's DLLs, and
# ctest runs them through cmake/wine-run.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${KOVARN_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KOVARN_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${KOVARN_MINGW}-windres)

# Libraries and headers come from the MinGW sysroot and the GoogleTest built for it, never
# from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${KOVARN_MINGW} ${CMAKE_BINARY_DIR}/win32-gtest)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run ${CMAKE_BINARY_DIR}/wine)
