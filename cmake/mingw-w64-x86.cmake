# Cross-builds memroll.exe for 32-bit Windows (x86), which runs on every
# Windows, with Debian's mingw-w64.
# Used by the preset windows-x86 (CMakePresets.json).
set(CMAKE_SYSTEM_PROCESSOR x86)
set(triple i686-w64-mingw32)
# The compiler's default CPU, the Pentium Pro, has no SSE: the roster writer's
# 16-byte vectors become plain code, and GCC warns that a function returning
# one without SSE has another ABI than with it. Those functions are the
# writer's own, static, never called across an ABI boundary.
set(CMAKE_CXX_FLAGS_INIT -Wno-psabi)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
