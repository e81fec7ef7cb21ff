# What the two Windows toolchain files share: Debian's mingw-w64 for the
# target `triple` they set before including this file.
set(CMAKE_SYSTEM_NAME Windows)

# The posix thread model when present (Debian installs it and win32); linked
# with -static, either gives a memroll.exe that needs no DLL of its own. The C
# compiler is for GoogleTest, when the unit tests are cross-built.
find_program(CMAKE_CXX_COMPILER NAMES ${triple}-g++-posix ${triple}-g++ REQUIRED)
find_program(CMAKE_C_COMPILER NAMES ${triple}-gcc-posix ${triple}-gcc)
find_program(CMAKE_RC_COMPILER NAMES ${triple}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
