// Bounded copies used throughout the firmware.
#pragma once

#include <cstddef>

// Copies min(dst_size, src_size) bytes; returns that number.
size_t memscpy(void* dst, size_t dst_size, const void* src, size_t src_size);
// Appends src so that dst holds at most size - 1 characters and a NUL; returns the
// length it tried to create. Without a NUL in dst's first size bytes nothing is
// written and the result is size + strlen(src).
extern "C" size_t strlcat(char* dst, const char* src, size_t size);
