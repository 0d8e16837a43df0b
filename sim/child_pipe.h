// Whole reads and writes on the pipe between a test or benchmark process and
// the child process that runs a fresh chip.
#pragma once

#include <unistd.h>

#include <cstddef>

namespace sim::child_pipe {

inline void put(int fd, const void* p, size_t n) {
  const char* c = static_cast<const char*>(p);
  while (n) {
    ssize_t w = ::write(fd, c, n);
    if (w <= 0) return;
    c += w;
    n -= static_cast<size_t>(w);
  }
}

// False when the pipe ended first.
inline bool get(int fd, void* p, size_t n) {
  char* c = static_cast<char*>(p);
  while (n) {
    ssize_t r = ::read(fd, c, n);
    if (r <= 0) return false;
    c += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

}  // namespace sim::child_pipe
