// What the hosted systems (POSIX, Windows) each give sys_hosted.cpp, which
// makes read_at and filesize of them once for both. DOS makes those of its
// own calls, held to 32-bit offsets.
#pragma once

#include <cstddef>
#include <cstdint>

// Reads up to n bytes starting at the byte offset, as read_some does.
long read_some_at(int fd, void* buf, std::size_t n, uint64_t offset);

// Moves the file's position to offset bytes from the start, from where it
// is, or from the end; the new position, -1 on failure.
enum seek_from { seek_start = 0, seek_here = 1, seek_end = 2 };
int64_t seek_file(int fd, int64_t offset, seek_from from);
