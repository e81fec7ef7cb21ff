# Cross-builds memroll.exe for Windows x64 with Debian's mingw-w64.
# Used by the preset windows-x64 (CMakePresets.json).
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(triple x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
