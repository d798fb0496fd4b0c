# CMake toolchain for 64-bit Windows with Debian's mingw-w64 cross compiler, POSIX thread model
# (std::thread over winpthread). scripts/build-windows uses it for the dependencies and for the
# program; CORVANE_WINDOWS_DEPS names the prefix the dependencies were installed into.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_AR x86_64-w64-mingw32-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB x86_64-w64-mingw32-gcc-ranlib-posix CACHE FILEPATH "")

if(NOT CORVANE_WINDOWS_DEPS AND DEFINED ENV{CORVANE_WINDOWS_DEPS})
  set(CORVANE_WINDOWS_DEPS "$ENV{CORVANE_WINDOWS_DEPS}")
endif()
# Passed on to try_compile projects, which read this file again.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES CORVANE_WINDOWS_DEPS)

# Libraries and headers come from the mingw-w64 tree and the dependency prefix, never from the
# build machine's /usr; programs (perl, the ICU tools) from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${CORVANE_WINDOWS_DEPS})
set(CMAKE_PREFIX_PATH /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test binaries run under wine (64-bit).
find_program(CORVANE_WINE NAMES wine)
if(CORVANE_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CORVANE_WINE})
endif()
