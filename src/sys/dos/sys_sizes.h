// Buffer sizes on DOS, where code, data and stack share one 64 KiB segment
// (memroll.ld fails the link when they outgrow it). Each system has a header
// of this name in a folder of its own; CMake picks the folder.
#pragma once

#include <cstddef>

// USERS records read per call: 12,800 bytes, some two dozen disk sectors.
inline constexpr std::size_t read_batch_records = 32;

// The output buffer of standard output and of the bulletin: the bulletin is
// written in whole pieces of this size, a multiple of the usual cluster.
inline constexpr std::size_t sink_bytes = 4096;

// The piece a title or caption file is copied in.
inline constexpr std::size_t copy_bytes = 4096;
