# Cross-builds MEMROLL.EXE for DOS with the machine's own g++ and binutils:
# 16-bit code for a 386 in real mode (-m16), freestanding, with no C or C++
# library (-fbuiltin: the compiler may still copy a few bytes itself where
# the code calls memcpy). The start-up and the few library functions the program uses are
# the project's own (src/sys/dos), and memroll.ld links the objects into an
# MZ executable of one 64 KiB segment.
# Used by the presets dos and dos-bench (CMakePresets.json), without the tests.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)
set(MEMROLL_DOS ON)

find_program(CMAKE_CXX_COMPILER NAMES g++ REQUIRED)
# Nothing can be linked before the start-up is built: the compiler checks compile only.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

set(dos_dir ${CMAKE_CURRENT_LIST_DIR}/../src/sys/dos)
cmake_path(NORMAL_PATH dos_dir)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=include
  OUTPUT_VARIABLE compiler_include OUTPUT_STRIP_TRAILING_WHITESPACE)

# -Wno-psabi: GCC warns that a function returning a 16-byte vector would pass
# it otherwise with SSE; the one such function is file-local and inline.
# No header of the host's C or C++ library: the compiler's own (stddef.h,
# stdint.h) and the project's few in src/sys/dos/include.
set(CMAKE_CXX_FLAGS_INIT "-m16 -march=i386 -ffreestanding -fbuiltin -fno-exceptions -fno-rtti -fno-threadsafe-statics \
-fno-asynchronous-unwind-tables -fno-pic -fno-pie -fno-stack-protector -fcf-protection=none \
-mpreferred-stack-boundary=2 -ffunction-sections -fdata-sections -Wno-psabi -nostdinc -isystem ${compiler_include} -isystem ${dos_dir}/include")
# Small code: it shares its segment with the buffers.
set(CMAKE_CXX_FLAGS_RELEASE "-Os -DNDEBUG" CACHE STRING "Flags of the DOS build's Release configuration")
# Each function and object in a section of its own, and the link keeps only
# the sections that something reached from the start-up uses.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m16 -nostdlib -static -no-pie -Wl,--build-id=none -Wl,--gc-sections \
-Wl,--no-warn-rwx-segments -Wl,-T,${dos_dir}/memroll.ld")
