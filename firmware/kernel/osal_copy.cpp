#include "osal_copy.h"

#include <cstring>

size_t memscpy(void* dst, size_t dst_size, const void* src, size_t src_size) {
  size_t n = dst_size < src_size ? dst_size : src_size;
  if (n) std::memmove(dst, src, n);
  return n;
}

extern "C" size_t strlcat(char* dst, const char* src, size_t size) {
  size_t src_len = std::strlen(src);
  size_t dst_len = 0;
  while (dst_len < size && dst[dst_len]) ++dst_len;
  if (dst_len == size) return size + src_len;
  size_t room = size - dst_len - 1;
  size_t n = src_len < room ? src_len : room;
  std::memcpy(dst + dst_len, src, n);
  dst[dst_len + n] = '\0';
  return dst_len + src_len;
}
