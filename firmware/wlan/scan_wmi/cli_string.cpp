// The console's string and number helpers and its own formatter.
#include <cstdarg>

#include "cli.h"
#include "wlan_util_io.h"

namespace {
bool is_blank(char c) { return c == ' ' || (c >= 9 && c <= 13); }
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }
}  // namespace

uint32_t cliStrLen(const char* s) {
  uint32_t n = 0;
  while (s[n]) ++n;
  return n;
}

int cliStrCmp(const char* a, const char* b) {
  for (;; ++a, ++b) {
    const int d = static_cast<uint8_t>(*a) - static_cast<uint8_t>(*b);
    if (d || !*a) return d;
  }
}

int cliStrNCmp(const char* a, const char* b, uint32_t n) {
  for (; n; --n, ++a, ++b) {
    const int d = static_cast<uint8_t>(*a) - static_cast<uint8_t>(*b);
    if (d || !*a) return d;
  }
  return 0;
}

int cliStrCaseCmp(const char* a, const char* b) {
  for (;; ++a, ++b) {
    const int d = static_cast<uint8_t>(upper(*a)) - static_cast<uint8_t>(upper(*b));
    if (d || !*a) return d;
  }
}

uint32_t cliStrLCopy(char* dst, const char* src, uint32_t size) {
  if (size == 0) return 0;
  uint32_t n = 0;
  while (n + 1 < size && src[n]) {
    dst[n] = src[n];
    ++n;
  }
  dst[n] = 0;
  return n;
}

uint32_t cliStrLCat(char* dst, const char* src, uint32_t size) {
  const uint32_t len = cliStrLen(dst);
  if (len + 1 >= size) return len;
  return cliStrLCopy(dst + len, src, size - len);
}

char* cliStrChr(const char* s, int c) {
  for (; *s; ++s)
    if (*s == static_cast<char>(c)) return const_cast<char*>(s);
  return nullptr;
}

char* cliTrim(char* s) {
  uint32_t start = 0, len = cliStrLen(s);
  while (start < len && is_blank(s[start])) ++start;
  while (len > start && is_blank(s[len - 1])) --len;
  uint32_t i = 0;
  for (; start + i < len; ++i) s[i] = s[start + i];
  s[i] = 0;
  return s;
}

char* cliStrTok(char** save, char* s, const char* delims) {
  char* p = s ? s : *save;
  if (!p || !*p) {
    *save = nullptr;
    return nullptr;
  }
  char* tok = p;
  while (*p && !cliStrChr(delims, *p)) ++p;
  if (*p) {
    *p++ = 0;
    while (*p && cliStrChr(delims, *p)) ++p;
  }
  *save = *p ? p : nullptr;
  return tok;
}

uint32_t cliStrToUl(const char* text, const char** end, uint32_t base) {
  const char* p = text;
  uint32_t v = 0;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    base = 16;
    p += 2;
  }
  if (base == 16) {
    for (;; ++p) {
      const char c = *p;
      uint32_t d;
      if (c >= '0' && c <= '9')
        d = static_cast<uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f')
        d = static_cast<uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        d = static_cast<uint32_t>(c - 'A' + 10);
      else
        break;
      v = v * 16 + d;
    }
  } else {
    for (; *p >= '0' && *p <= '9'; ++p) v = v * 10 + static_cast<uint32_t>(*p - '0');
  }
  if (end) *end = p;
  return v;
}

void cliParseRange(const char* text, uint32_t* low, uint32_t* high) {
  const char* end = nullptr;
  uint32_t a = cliStrToUl(text, &end, 0), b = a;
  if (*end == '-') b = cliStrToUl(end + 1, nullptr, 0);
  if (b < a) {
    const uint32_t t = a;
    a = b;
    b = t;
  }
  *low = a;
  *high = b;
}

uint32_t cliDivide32(uint32_t dividend, uint32_t divisor, uint32_t* remainder) {
  if (divisor == 0) return 0xffffffffu;
  uint32_t q = 0;
  uint64_t r = 0;
  for (int bit = 31; bit >= 0; --bit) {
    r = r << 1 | (dividend >> bit & 1);
    if (r >= divisor) {
      r -= divisor;
      q |= 1u << bit;
    }
  }
  if (remainder) *remainder = static_cast<uint32_t>(r);
  return q;
}

void cliMemSet(void* dst, uint8_t value, uint32_t length) {
  uint8_t* d = static_cast<uint8_t*>(dst);
  for (uint32_t i = 0; i < length; ++i) d[i] = value;
}

void cliWordCopy(void* dst, const void* src, uint32_t length) {
  uint32_t* d = static_cast<uint32_t*>(dst);
  const uint32_t* s = static_cast<const uint32_t*>(src);
  for (uint32_t i = 0; i < length / 4; ++i) d[i] = s[i];
}

uint32_t cliRegRead(uint32_t address) { return WLAN_Util_RegRead(address); }
void cliRegWrite(uint32_t address, uint32_t value) { WLAN_Util_RegWrite(address, value); }

namespace {

struct Out {
  char* buf;
  uint32_t size, n;
  void put(char c) {
    if (n + 1 < size) buf[n++] = c;
  }
};

void put_number(Out& o, uint32_t v, uint32_t base, bool upper_hex, bool negative, bool plus, bool left, bool zero,
                uint32_t width) {
  char digits[12];
  uint32_t nd = 0;
  do {
    uint32_t rem = 0;
    v = cliDivide32(v, base, &rem);
    digits[nd++] = static_cast<char>(rem < 10 ? '0' + rem : (upper_hex ? 'A' : 'a') + rem - 10);
  } while (v);
  const char sign = negative ? '-' : plus ? '+' : 0;
  const uint32_t len = nd + (sign ? 1 : 0);
  const uint32_t pad = width > len ? width - len : 0;
  if (!left && !zero)
    for (uint32_t i = 0; i < pad; ++i) o.put(' ');
  if (sign) o.put(sign);
  if (!left && zero)
    for (uint32_t i = 0; i < pad; ++i) o.put('0');
  while (nd) o.put(digits[--nd]);
  if (left)
    for (uint32_t i = 0; i < pad; ++i) o.put(' ');
}

}  // namespace

int cliVFormat(char* buf, uint32_t size, const char* format, va_list ap) {
  Out o{buf, size, 0};
  if (size == 0) return 0;
  for (const char* f = format; *f; ++f) {
    if (*f != '%') {
      o.put(*f);
      continue;
    }
    ++f;
    bool left = false, plus = false, zero = false;
    for (;; ++f) {
      if (*f == '-')
        left = true;
      else if (*f == '+')
        plus = true;
      else if (*f == '0')
        zero = true;
      else
        break;
    }
    uint32_t width = 0;
    if (*f == '*') {
      const int w = va_arg(ap, int);
      width = w > 0 ? static_cast<uint32_t>(w) : 0;
      ++f;
    } else {
      while (*f >= '0' && *f <= '9') width = width * 10 + static_cast<uint32_t>(*f++ - '0');
    }
    if (*f == 'l') ++f;
    switch (*f) {
      case '%': o.put('%'); break;
      case 'c': o.put(static_cast<char>(va_arg(ap, int))); break;
      case 'd': {
        const int v = va_arg(ap, int);
        const bool neg = v < 0;
        put_number(o, neg ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v), 10, false, neg, plus, left,
                   zero, width);
        break;
      }
      case 'u': put_number(o, va_arg(ap, unsigned), 10, false, false, false, left, zero, width); break;
      case 'x': put_number(o, va_arg(ap, unsigned), 16, false, false, false, left, zero, width); break;
      case 'X': put_number(o, va_arg(ap, unsigned), 16, true, false, false, left, zero, width); break;
      case 'p':
        put_number(o, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(va_arg(ap, void*))), 16, false, false, false,
                   false, true, 8);
        break;
      case 's': {
        const char* s = va_arg(ap, const char*);
        if (!s) s = "";
        const uint32_t len = cliStrLen(s);
        const uint32_t pad = width > len ? width - len : 0;
        if (!left)
          for (uint32_t i = 0; i < pad; ++i) o.put(' ');
        for (uint32_t i = 0; i < len; ++i) o.put(s[i]);
        if (left)
          for (uint32_t i = 0; i < pad; ++i) o.put(' ');
        break;
      }
      case 0: --f; break;
      default: break;  // an unknown conversion prints nothing
    }
  }
  o.buf[o.n] = 0;
  return static_cast<int>(o.n);
}
