// Buffer sizes on DOS, where code, data and stack share one 64 KiB segment
// (memroll.ld fails the link when they outgrow it). Each system has a header
// of this name in a folder of its own; CMake picks the folder.
#pragma once

#include <cstddef>

// USERS records read per call: 33,600 bytes, as many as the segment has room
// for with some to spare, since a call costs much whatever its size; a small
// file too is read in whole batches.
inline constexpr std::size_t read_batch_records = 84;
inline constexpr std::size_t least_records_per_read = read_batch_records;

// The output buffer of standard output and of the bulletin: the bulletin is
// written in whole pieces of this size, a multiple of the usual cluster.
inline constexpr std::size_t sink_bytes = 2048;

// The piece a title or caption file is copied in: small, since the room is
// the USERS reads' and a title is read once.
inline constexpr std::size_t copy_bytes = 512;
