// bench/fdio.h -- whole reads from a pipe or socket, for the benchmarks
// that talk to child processes of their own.
#pragma once
#include <unistd.h>

#include <cstddef>
#include <cstdint>

// Reads exactly size bytes; false at the end of the stream or an error.
inline bool BENCH_READ_ALL(int fd, void *into, size_t size)
{
    for (size_t at = 0; at < size;) {
        const ssize_t n = read(fd, static_cast<uint8_t *>(into) + at, size - at);
        if (n <= 0) return false;
        at += size_t(n);
    }
    return true;
}
