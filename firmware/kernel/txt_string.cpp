#include "txt.h"

#include <string.h>

namespace {

const char kVersionBanner[] = "Brellune 1.5.0.14 (srvr=host;br=main;cl=0)";

int32_t MinSize(int32_t a, int32_t b) { return a < b ? a : b; }

template <typename Char>
int32_t GenericStrlen(const Char* s) {
  int32_t n = 0;
  while (s[n] != 0) ++n;
  return n;
}

template <typename Char>
int32_t GenericStrlcpy(Char* dst, const Char* src, int32_t size) {
  int32_t len = GenericStrlen(src);
  if (size >= 1) {
    int32_t n = MinSize(len, size - 1);
    memmove(dst, src, static_cast<size_t>(n) * sizeof(Char));
    dst[n] = 0;
  }
  return len;
}

template <typename Char>
int32_t GenericStrlcat(Char* dst, const Char* src, int32_t size) {
  int32_t n = 0;
  while (n < size && dst[n] != 0) ++n;
  int32_t src_len = GenericStrlen(src);
  if (size - n >= 1) {
    int32_t copy = MinSize(src_len, size - n - 1);
    memmove(dst + n, src, static_cast<size_t>(copy) * sizeof(Char));
    dst[n + copy] = 0;
  }
  return n + src_len;
}

// The set's characters and always the NUL, as a 256-bit membership set.
struct CharSet {
  uint32_t bits[8] = {1u, 0, 0, 0, 0, 0, 0, 0};
  explicit CharSet(const char* set) {
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(set); *p; ++p) {
      bits[*p >> 5] |= 1u << (*p & 31);
    }
  }
  bool Has(unsigned char c) const { return (bits[c >> 5] >> (c & 31)) & 1u; }
};

const char* ScanToSet(const char* s, const char* set) {
  CharSet members(set);
  while (!members.Has(static_cast<unsigned char>(*s))) ++s;
  return s;
}

void ReverseInto(uint8_t* dst, const uint8_t* src, int32_t n) {
  uint8_t tmp[8];
  for (int32_t i = 0; i < n; ++i) tmp[i] = src[n - 1 - i];
  memcpy(dst, tmp, static_cast<size_t>(n));
}

}  // namespace

extern "C" {

int32_t txt_strlen(const char* s) { return GenericStrlen(s); }

int32_t txt_strlcpy(char* dst, const char* src, int32_t size) {
  return GenericStrlcpy(dst, src, size);
}

int32_t txt_strlcat(char* dst, const char* src, int32_t size) {
  return GenericStrlcat(dst, src, size);
}

const char* txt_strbegins(const char* s, const char* prefix) {
  while (*prefix != '\0') {
    if (*s != *prefix) return nullptr;
    ++s;
    ++prefix;
  }
  return s;
}

const char* txt_strchrend(const char* s, int c) {
  const char ch = static_cast<char>(c);
  while (*s != '\0' && *s != ch) ++s;
  return s;
}

const char* txt_strpbrk(const char* s, const char* set) {
  const char* p = ScanToSet(s, set);
  return *p == '\0' ? nullptr : p;
}

const char* txt_strpbrkend(const char* s, const char* set) { return ScanToSet(s, set); }

int32_t txt_memmove(void* dst, int32_t dst_size, const void* src, int32_t src_size) {
  int32_t n = MinSize(dst_size, src_size);
  if (n < 0) n = 0;
  if (n > 0 && dst != src) memmove(dst, src, static_cast<size_t>(n));
  return n;
}

int32_t txt_swapcopy(void* dst_v, int32_t dst_size, const void* src_v, int32_t src_size,
                     const char* pattern) {
  uint8_t* dst = static_cast<uint8_t*>(dst_v);
  const uint8_t* src = static_cast<const uint8_t*>(src_v);
  int32_t n = MinSize(dst_size, src_size);
  if (n < 0) n = 0;
  int32_t pos = 0;
  const char* p = pattern;
  auto copy_rest = [&] {
    if (dst + pos != src + pos) memmove(dst + pos, src + pos, static_cast<size_t>(n - pos));
    pos = n;
  };
  while (pos < n) {
    if (*p == '\0' && p != pattern) p = pattern;
    const char c = *p;
    int32_t unit = c == 'S' ? 2 : c == 'L' ? 4 : c == 'Q' ? 8 : 0;
    if (unit != 0) {
      ++p;
      int32_t remaining = n - pos;
      if (remaining >= unit) {
        ReverseInto(dst + pos, src + pos, unit);
        pos += unit;
      } else if (src_size - pos >= unit) {
        // The source still holds the whole unit: reverse it and keep what fits.
        uint8_t tmp[8];
        ReverseInto(tmp, src + pos, unit);
        memcpy(dst + pos, tmp, static_cast<size_t>(remaining));
        pos = n;
      } else {
        copy_rest();
      }
    } else if (c >= '0' && c <= '9') {
      int64_t count = 0;
      while (*p >= '0' && *p <= '9') {
        if (count <= 0x7FFFFFFF) count = count * 10 + (*p - '0');
        ++p;
      }
      if (count == 0 || count > n - pos) {
        copy_rest();
      } else {
        if (dst + pos != src + pos) memmove(dst + pos, src + pos, static_cast<size_t>(count));
        pos += static_cast<int32_t>(count);
      }
    } else {
      copy_rest();
    }
  }
  return n;
}

int32_t txt_version(char* buf, int32_t size) { return txt_strlcpy(buf, kVersionBanner, size); }

int32_t txt_wstrlen(const uint16_t* s) { return GenericStrlen(s); }

int32_t txt_wstrlcpy(uint16_t* dst, const uint16_t* src, int32_t size) {
  return GenericStrlcpy(dst, src, size);
}

int32_t txt_wstrlcat(uint16_t* dst, const uint16_t* src, int32_t size) {
  return GenericStrlcat(dst, src, size);
}

int txt_wstrncmp(const uint16_t* a, const uint16_t* b, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return static_cast<int>(a[i]) - static_cast<int>(b[i]);
    if (a[i] == 0) break;
  }
  return 0;
}

int txt_wstrcmp(const uint16_t* a, const uint16_t* b) {
  return txt_wstrncmp(a, b, 0x7FFFFFFF);
}

const uint16_t* txt_wstrchr(const uint16_t* s, uint16_t c) {
  for (;; ++s) {
    if (*s == c) return s;
    if (*s == 0) return nullptr;
  }
}

const uint16_t* txt_wstrrchr(const uint16_t* s, uint16_t c) {
  const uint16_t* found = nullptr;
  for (;; ++s) {
    if (*s == c) found = s;
    if (*s == 0) return found;
  }
}

int32_t txt_sat_int32(int64_t v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

int32_t txt_sat_sub_int32(int32_t a, int32_t b) {
  return txt_sat_int32(static_cast<int64_t>(a) - static_cast<int64_t>(b));
}

}  // extern "C"
