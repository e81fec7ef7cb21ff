// Buffer sizes on a system with memory to spare (Linux, Windows). Each system
// has a header of this name in a folder of its own; CMake picks the folder.
#pragma once

#include <cstddef>

// USERS records read per call: large enough that reading costs little more
// than copying, small enough to stay in the cache.
inline constexpr std::size_t read_batch_records = 1024;
// The least a file of fewer than 16 batches is read in (records_per_read).
inline constexpr std::size_t least_records_per_read = 64;

// The output buffer of standard output and of the bulletin: the bulletin is
// written in whole pieces of this size.
inline constexpr std::size_t sink_bytes = 1 << 16;

// The piece a title or caption file is copied in.
inline constexpr std::size_t copy_bytes = 1 << 16;
