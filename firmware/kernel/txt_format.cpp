// The formatting core behind txt_snprintf and its argument-list forms. Output
// goes through a builder that keeps counting past the end of the buffer, so the
// result is always the length of the whole text.
#include <math.h>
#include <string.h>

#include "txt.h"

namespace {

constexpr int32_t kMaxLength = 0x7FFFFFFF;

enum : uint32_t {
  kFlagPlus = 0x1,
  kFlagMinus = 0x2,
  kFlagHash = 0x4,
  kFlagSpace = 0x8,
  kFlagZero = 0x10,
};

constexpr int32_t kFloatTextBytes = 315;
constexpr int32_t kFloatDigitBytes = 312;
// Digit runs are clipped to this count, which keeps them inside the 312-byte digit arrays.
constexpr int32_t kMaxFloatDigits = 310;

// Output cursor over the caller's buffer. The count keeps growing when the buffer
// is full and saturates at 0x7FFFFFFF.
class TextBuilder {
 public:
  // A negative size counts as 0. Nothing is then stored and buf is not touched, but the length is
  // still counted, so a caller can measure a text first.
  TextBuilder(char* buf, int32_t size) : start_(buf), size_(size < 0 ? 0 : size) {}

  void Put(char c) {
    if (count_ < size_) start_[count_] = c;
    Advance(1);
  }
  void PutRepeated(char c, int32_t n) {
    // Callers pass differences such as width minus length directly and rely on zero or negative
    // counts doing nothing.
    if (n < 1) return;
    int32_t room = Remaining();
    if (room > 0) memset(start_ + count_, c, static_cast<size_t>(n < room ? n : room));
    Advance(n);
  }
  void Append(const char* s, int32_t n) {
    if (n < 1) return;
    int32_t room = Remaining();
    if (room > 0) memmove(start_ + count_, s, static_cast<size_t>(n < room ? n : room));
    Advance(n);
  }
  void AppendString(const char* s) { Append(s, txt_strlen(s)); }
  // Puts the NUL; when the buffer is full its last byte becomes the NUL, still
  // counted as one more byte.
  void Terminate() {
    if (count_ < size_) {
      start_[count_] = '\0';
    } else if (size_ > 0) {
      start_[size_ - 1] = '\0';
    }
    Advance(1);
  }
  int32_t Length() const { return count_; }
  int32_t Stored() const { return count_ < size_ ? count_ : size_; }
  // Turns negative once the text has outgrown the buffer, hence the room > 0 tests before each
  // copy.
  int32_t Remaining() const { return size_ - count_; }

 private:
  // Compares against the space left below the maximum, because adding first could overflow a
  // signed int.
  void Advance(int32_t n) { count_ = n > kMaxLength - count_ ? kMaxLength : count_ + n; }

  char* start_;
  int32_t size_;
  int32_t count_ = 0;
};

// One conversion being formatted.
struct txt_conv_spec_type {
  uint32_t flags;
  char conv;
  // A negative width means left-justified.
  int32_t width;
  int32_t precision;
  // Holds the sign or base prefix first and the body directly after it. text_len leaves the prefix
  // out, so zeros can be put between the two.
  const char* text;
  int32_t prefix_len;
  int32_t text_len;
  int32_t zero_count;
};

struct LengthModifier {
  const char* text;
  int bits;
};
// FormatCore scans this from the last row to the first, so a two-letter modifier must stand after
// its one-letter form. Otherwise "%lld" would match "l", read 32 bits and take the second l as the
// conversion.
const LengthModifier kLengthModifiers[7] = {
    {"l", 32}, {"ll", 64}, {"L", 64}, {"j", 64}, {"h", 32}, {"hh", 32}, {"z", 32},
};

int32_t Max32(int32_t a, int32_t b) { return a > b ? a : b; }

// Writes left spaces, prefix, zeros, body and right spaces. For "%+06d" with 42 the prefix is "+",
// zero_count becomes 6 - 1 = 5 and the body has 2 digits, so 3 zeros go in between: "+00042".
void EmitPadded(TextBuilder* out, txt_conv_spec_type* spec) {
  if (spec->flags & kFlagZero) {
    // Zero fill up to the width, but never below the conversion's own minimum,
    // so a zero value under "%0d" still prints its digit.
    spec->zero_count = Max32(spec->zero_count, txt_sat_sub_int32(spec->width, spec->prefix_len));
  }
  int32_t body = Max32(spec->text_len, spec->zero_count);
  int32_t total = txt_sat_int32(static_cast<int64_t>(body) + spec->prefix_len);
  // With a positive width this pads on the left and the last call adds nothing. With width -5 and
  // a total of 2 the count here is -7, which is ignored, and the last call puts 3 spaces on the
  // right.
  out->PutRepeated(' ', txt_sat_sub_int32(spec->width, total));
  out->Append(spec->text, spec->prefix_len);
  out->PutRepeated('0', txt_sat_sub_int32(spec->zero_count, spec->text_len));
  out->Append(spec->text + spec->prefix_len, spec->text_len);
  out->PutRepeated(' ', txt_sat_sub_int32(txt_sat_sub_int32(0, spec->width), total));
}

// Integer conversion into buf (prefix first, then digits).
void ConvertInteger(txt_conv_spec_type* spec, uint64_t raw, char* buf) {
  char conv = spec->conv;
  if (conv == 'p') {
    conv = 'X';
    spec->precision = 8;
  }
  if (spec->precision >= 0) {
    spec->zero_count = spec->precision;
    // An explicit precision overrides zero fill: "%08.3d" with 5 gives five spaces and "005".
    spec->flags &= ~kFlagZero;
  } else {
    // The digit loop yields no digits for 0, so this minimum is what prints "0". With an explicit
    // precision of 0, a zero value prints no digits.
    spec->zero_count = 1;
  }
  uint64_t magnitude = raw;
  int32_t prefix = 0;
  if (conv == 'd' || conv == 'i') {
    int64_t v = static_cast<int64_t>(raw);
    if (v < 0) {
      buf[prefix++] = '-';
      // Negating in unsigned arithmetic also covers the most negative 64-bit value, whose
      // magnitude does not fit in int64_t.
      magnitude = 0 - raw;
    } else if (spec->flags & kFlagPlus) {
      buf[prefix++] = '+';
    } else if (spec->flags & kFlagSpace) {
      buf[prefix++] = ' ';
    }
  }
  if ((spec->flags & kFlagHash) && raw != 0) {
    if (conv == 'x' || conv == 'X') {
      buf[prefix++] = '0';
      buf[prefix++] = spec->conv == 'x' ? 'x' : 'X';
    } else if (conv == 'o') {
      buf[prefix++] = '0';
      // The octal prefix counts as one of the precision's digits: "%#.4o" with 8 gives prefix "0",
      // one fill zero and "10", that is "0010".
      spec->zero_count -= 1;
    }
  }
  const unsigned base = conv == 'o' ? 8 : (conv == 'x' || conv == 'X') ? 16 : 10;
  const char* digits = conv == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
  char reversed[24];
  int32_t n = 0;
  while (magnitude != 0) {
    reversed[n++] = digits[magnitude % base];
    magnitude /= base;
  }
  for (int32_t i = 0; i < n; ++i) buf[prefix + i] = reversed[n - 1 - i];
  spec->text = buf;
  spec->prefix_len = prefix;
  spec->text_len = n;
}

// 10^n as a product of table entries chosen by the bits of |n|.
double PowerOfTen(int32_t n) {
  static const double kPositive[9] = {1e1, 1e2, 1e4, 1e8, 1e16, 1e32, 1e64, 1e128, 1e256};
  static const double kNegative[9] = {1e-1,  1e-2,  1e-4,   1e-8,  1e-16,
                                      1e-32, 1e-64, 1e-128, 1e-256};
  if (n == 0) return 1.0;
  uint32_t m = n < 0 ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n);
  // The nine entries cover exponents up to 511. Within that range the set bits pick the factors:
  // -13 has bits 8, 4 and 1, so the result is 1e-8 * 1e-4 * 1e-1.
  if (m >= 512) return n > 0 ? HUGE_VAL : 0.0;
  double r = 1.0;
  for (int i = 0; i < 9; ++i) {
    if ((m >> i) & 1u) r *= n > 0 ? kPositive[i] : kNegative[i];
  }
  return r;
}

// Bounded writer over the floating conversion's text buffer.
struct FloatText {
  char* buf;
  int32_t used = 0;
  void Put(char c) {
    // Characters past the end of the buffer are dropped without an error, so a very long
    // conversion is cut.
    if (used < kFloatTextBytes) buf[used++] = c;
  }
  void Append(const char* s, int32_t n) {
    for (int32_t i = 0; i < n; ++i) Put(s[i]);
  }
};

// Integer digits of a non-negative integral value; false when the value has too
// many digits or a digit comes out wrong.
bool IntegerDigits(double integral, bool negative, char* digits, int32_t* count) {
  if (integral == 0.0) {
    digits[0] = '0';
    *count = 1;
    return true;
  }
  int32_t d = static_cast<int32_t>(floor(log10(integral))) + 1;
  // log10 may round across a power of ten; the count must match the value.
  if (d > 1 && integral < PowerOfTen(d - 1)) --d;
  if (integral >= PowerOfTen(d)) ++d;
  // The sign takes one place of the limit.
  if (d + (negative ? 1 : 0) >= kMaxFloatDigits) return false;
  double rest = integral;
  for (int32_t k = 0; k < d; ++k) {
    // Takes digits from the last to the first: 123 / 10 leaves 12 and a fraction of 0.3, which is
    // digit 3. The added 1e-4 keeps a fraction such as 0.2999999 from dropping to 2. A nonzero
    // rest after d digits means the digit count was wrong.
    double frac = modf(rest / 10.0, &rest);
    double digit = floor((frac + 1e-4) * 10.0);
    if (digit < 0.0 || digit > 9.0) return false;
    digits[d - 1 - k] = static_cast<char>('0' + static_cast<int>(digit));
  }
  if (rest != 0.0) return false;
  *count = d;
  return true;
}

// Cuts the fraction off after the precision and does not round, since ConvertFloat has already
// added half a unit of the last place. The small amount added before each floor absorbs binary
// error in the digit.
bool FractionDigits(double frac, int32_t precision, char* digits, int32_t* count) {
  int32_t n = precision < kMaxFloatDigits ? precision : kMaxFloatDigits;
  for (int32_t i = 0; i < n; ++i) {
    if (frac == 0.0) {
      digits[i] = '0';
      continue;
    }
    int32_t left = n - i;
    double digit = floor((frac + PowerOfTen(-(left + 4))) * 10.0);
    if (digit < 0.0 || digit > 9.0) return false;
    digits[i] = static_cast<char>('0' + static_cast<int>(digit));
    frac = 10.0 * frac - floor((frac + PowerOfTen(-(left + 6))) * 10.0);
  }
  *count = n;
  return true;
}

// Floating conversion into text (kFloatTextBytes); false when it fails and the
// conversion prints nothing.
bool ConvertFloat(txt_conv_spec_type* spec, double x, char* text) {
  uint64_t bits;
  memcpy(&bits, &x, sizeof bits);
  const uint32_t exp_field = static_cast<uint32_t>(bits >> 52) & 0x7FFu;
  const uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
  const char conv = spec->conv;
  const bool upper = conv == 'E' || conv == 'F' || conv == 'G' || conv == 'A';
  if (exp_field == 0x7FFu) {
    const bool caps = conv == 'E' || conv == 'F' || conv == 'G';
    const char* s = fraction != 0 ? (caps ? "NAN" : "nan")
                    : (bits >> 63) ? (caps ? "-INF" : "-inf")
                                   : (caps ? "INF" : "inf");
    spec->text = s;
    spec->prefix_len = 0;
    spec->text_len = txt_strlen(s);
    // Infinity and NaN are padded with spaces and not zeros. The minus sign is part of the text
    // here, so there is no prefix.
    spec->flags &= ~kFlagZero;
    return true;
  }

  const char letter = static_cast<char>(conv | 0x20);
  const bool hex = letter == 'a';
  int32_t precision = spec->precision;
  // Without a precision, "%a" keeps -1 here, which means as many hex digits as the value needs.
  if (precision < 0 && !hex) precision = 6;
  if (precision == 0 && letter == 'g') precision = 1;

  const bool negative = x < 0.0;
  char int_digits[kFloatDigitBytes];
  char frac_digits[kFloatDigitBytes];
  int32_t n_int = 0;
  int32_t n_frac = 0;
  int32_t exponent = 0;
  char form = letter;  // 'f', 'e' or 'a' after the choice that "g" makes

  if (hex) {
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    int32_t limit = precision < kMaxFloatDigits ? precision : kMaxFloatDigits;
    if (exp_field == 0 && fraction == 0) {
      int_digits[n_int++] = '0';
    } else {
      uint64_t sig;
      if (exp_field != 0) {
        // Moves the 53-bit significand to the top of the word, so the leading hex digit is 8 to f
        // and carries three extra bits. The exponent is lowered by 3 to match: 1.0 prints as
        // 0x8p-3.
        sig = ((uint64_t{1} << 52) | fraction) << 11;
        exponent = static_cast<int32_t>(exp_field) - 1023 - 3;
      } else {
        // Subnormal: the leading digit is 1 and the exponent keeps the value exact.
        sig = fraction;
        int32_t shift = 0;
        while ((sig >> 60) == 0) {
          sig <<= 1;
          ++shift;
        }
        exponent = -1014 - shift;
      }
      int_digits[n_int++] = digits[sig >> 60];
      uint64_t rest = sig << 4;
      while (rest != 0 && (precision < 0 || n_frac < limit) && n_frac < kMaxFloatDigits) {
        frac_digits[n_frac++] = digits[rest >> 60];
        rest <<= 4;
      }
    }
    while (n_frac < limit) frac_digits[n_frac++] = '0';
  } else {
    if (x != 0.0) {
      exponent = static_cast<int32_t>(floor(log10(fabs(x))));
      if (letter == 'e') {
        x = x / PowerOfTen(exponent);
      } else if (letter == 'g') {
        // For "%g" the precision counts significant digits. 1234.5 has exponent 3, so 6 - 3 - 1 =
        // 2 decimals are made and the trailing zero is trimmed later. 1234567 has exponent 6,
        // which is not below 6, and becomes 1.23457e+06.
        if (exponent >= -4 && exponent < precision) {
          form = 'f';
          precision = precision - exponent - 1;
        } else {
          form = 'e';
          precision = precision - 1;
          x = x / PowerOfTen(exponent);
        }
      }
      // Rounds by adding half a unit of the last printed place, after which the digit routines may
      // truncate.
      double half = 0.5 * PowerOfTen(-precision);
      x = negative ? x - half : x + half;
      // Rounding can carry into a second integer digit: 9.96 under "%.1e" becomes 10.01, so it is
      // scaled back to 1.001 and printed as 1.0e+01.
      if (form == 'e' && fabs(x) >= 10.0) {
        x = x / 10.0;
        exponent += 1;
      }
    }
    // Zero has no logarithm and is written directly. Under "%g" form is still 'g' here, so no
    // exponent follows.
    if (x == 0.0) {
      int_digits[n_int++] = '0';
      n_frac = precision < kMaxFloatDigits ? precision : kMaxFloatDigits;
      memset(frac_digits, '0', static_cast<size_t>(n_frac));
    } else {
      double integral;
      double frac = modf(fabs(x), &integral);
      if (!IntegerDigits(integral, negative, int_digits, &n_int)) return false;
      if (!FractionDigits(frac, precision, frac_digits, &n_frac)) return false;
    }
  }

  FloatText out{text};
  int32_t prefix = 0;
  if (negative) {
    out.Put('-');
    prefix = 1;
  } else if (spec->flags & (kFlagPlus | kFlagSpace)) {
    out.Put((spec->flags & kFlagPlus) ? '+' : ' ');
    prefix = 1;
  }
  if (hex) {
    out.Put('0');
    out.Put(upper ? 'X' : 'x');
    // Counting "0x" as prefix makes zero fill go after it and not before.
    prefix += 2;
  }
  out.Append(int_digits, n_int);
  // With '#' the point and the trailing zeros stay, even under "%g".
  if (spec->flags & kFlagHash) {
    out.Put('.');
    out.Append(frac_digits, n_frac);
  } else {
    if (letter == 'g') {
      while (n_frac > 0 && frac_digits[n_frac - 1] == '0') --n_frac;
    }
    if (n_frac > 0) {
      out.Put('.');
      out.Append(frac_digits, n_frac);
    }
  }
  if (form == 'e' || form == 'a') {
    out.Put(form == 'a' ? (upper ? 'P' : 'p') : (upper ? 'E' : 'e'));
    out.Put(exponent < 0 ? '-' : '+');
    uint32_t magnitude = exponent < 0 ? 0u - static_cast<uint32_t>(exponent)
                                      : static_cast<uint32_t>(exponent);
    char reversed[12];
    int32_t n = 0;
    do {
      reversed[n++] = static_cast<char>('0' + magnitude % 10);
      magnitude /= 10;
    } while (magnitude != 0);
    // Decimal exponents have at least two digits, so 6 prints as +06. Digits are put out while at
    // least 4 bytes of the text buffer are free.
    const int32_t min_digits = form == 'a' ? 1 : 2;
    while (n < min_digits) reversed[n++] = '0';
    while (n > 0 && kFloatTextBytes - out.used >= 4) out.Put(reversed[--n]);
  }
  spec->text = text;
  spec->prefix_len = prefix;
  spec->text_len = out.used - prefix;
  return true;
}

// Reads a run of decimal digits, saturating at the largest 32-bit value.
int32_t ReadDecimal(const char** p) {
  // Reads nothing and returns 0 when no digit follows, so "%.f" has precision 0. The 64-bit
  // accumulator is clamped after each digit and cannot overflow.
  int64_t v = 0;
  while (**p >= '0' && **p <= '9') {
    v = v * 10 + (**p - '0');
    if (v > kMaxLength) v = kMaxLength;
    ++*p;
  }
  return static_cast<int32_t>(v);
}

// Copies literal runs and, at each '%', parses flags, width, precision and length modifier in that
// order before converting one argument. ap is a pointer, so each va_arg advances the caller's own
// list object.
int32_t FormatCore(char* buf, int32_t size, const char* fmt, va_list* ap, bool with_float) {
  TextBuilder out(buf, size);
  const char* p = fmt;
  for (;;) {
    const char* literal = p;
    while (*p != '\0' && *p != '%') ++p;
    out.Append(literal, static_cast<int32_t>(p - literal));
    if (*p == '\0') break;
    ++p;

    txt_conv_spec_type spec;
    memset(&spec, 0, sizeof spec);
    // Marks the precision as absent, since 0 is a valid one.
    spec.precision = -1;
    for (;; ++p) {
      if (*p == '+') spec.flags |= kFlagPlus;
      else if (*p == '-') spec.flags |= kFlagMinus;
      else if (*p == '#') spec.flags |= kFlagHash;
      else if (*p == ' ') spec.flags |= kFlagSpace;
      else if (*p == '0') spec.flags |= kFlagZero;
      else break;
    }
    if (*p == '*') {
      spec.width = va_arg(*ap, int32_t);
      ++p;
    } else {
      spec.width = ReadDecimal(&p);
    }
    if ((spec.flags & kFlagMinus) && spec.width > 0) spec.width = -spec.width;
    if (*p == '.') {
      ++p;
      if (*p == '*') {
        spec.precision = va_arg(*ap, int32_t);
        ++p;
      } else {
        spec.precision = ReadDecimal(&p);
      }
      // A negative precision from '*' counts as none given.
      if (spec.precision < 0) spec.precision = -1;
    }
    int bits = 32;
    for (int row = 6; row >= 0; --row) {
      const char* after = txt_strbegins(p, kLengthModifiers[row].text);
      if (after != nullptr) {
        bits = kLengthModifiers[row].bits;
        p = after;
        break;
      }
    }

    spec.conv = *p;
    // A format that ends inside a conversion prints nothing for it: "abc%5" gives "abc".
    if (*p == '\0') break;
    ++p;
    char int_text[32];
    char float_text[kFloatTextBytes];
    switch (spec.conv) {
      case 's': {
        const char* s = va_arg(*ap, const char*);
        // Measures the full string before the precision cuts it, so the argument must end in a NUL
        // even under "%.3s".
        int32_t len = txt_strlen(s);
        if (spec.precision >= 0 && spec.precision < len) len = spec.precision;
        spec.text = s;
        spec.text_len = len;
        EmitPadded(&out, &spec);
        break;
      }
      case 'c':
        int_text[0] = static_cast<char>(va_arg(*ap, int32_t) & 0xFF);
        spec.text = int_text;
        spec.text_len = 1;
        EmitPadded(&out, &spec);
        break;
      case 'd':
      case 'i':
      case 'u':
      case 'o':
      case 'x':
      case 'X':
      case 'p': {
        uint64_t raw;
        if (spec.conv == 'p') {
          raw = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(va_arg(*ap, void*)));
        } else if (bits == 64) {
          raw = static_cast<uint64_t>(va_arg(*ap, long long));
        } else if (spec.conv == 'd' || spec.conv == 'i') {
          // Sign-extends so that ConvertInteger sees a negative 64-bit value, while the unsigned
          // branch below zero-extends. Thus -1 prints as -1 under "%d" and 4294967295 under "%u".
          // "h" and "hh" do not narrow: "%hhu" with 300 prints 300.
          raw = static_cast<uint64_t>(static_cast<int64_t>(va_arg(*ap, int32_t)));
        } else {
          raw = va_arg(*ap, uint32_t);
        }
        ConvertInteger(&spec, raw, int_text);
        EmitPadded(&out, &spec);
        break;
      }
      case 'e':
      case 'E':
      case 'f':
      case 'F':
      case 'g':
      case 'G':
      case 'a':
      case 'A':
        if (with_float) {
          // The argument is consumed even when the conversion fails and prints nothing, which
          // keeps the later arguments in step.
          if (ConvertFloat(&spec, va_arg(*ap, double), float_text)) EmitPadded(&out, &spec);
          break;
        }
        out.Put(spec.conv);
        break;
      default:
        // "%%" also arrives here and puts out one '%'. No argument is read.
        out.Put(spec.conv);
        break;
    }
  }
  out.Terminate();
  // Takes off the NUL that Terminate counted. "hello" into 4 bytes stores "hel" and a NUL and
  // returns 5.
  return out.Length() - 1;
}

}  // namespace

extern "C" {

int32_t txt_snprintf(char* buf, int32_t size, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int32_t n = FormatCore(buf, size, fmt, &ap, false);
  va_end(ap);
  return n;
}

int32_t txt_vsnprintf(char* buf, int32_t size, const char* fmt, va_list ap) {
  va_list copy;
  // Where va_list is an array type, a parameter of that type decays to a pointer and &ap would
  // have the wrong type. The copy is a real va_list and also leaves the caller's position
  // unchanged.
  va_copy(copy, ap);
  int32_t n = FormatCore(buf, size, fmt, &copy, false);
  va_end(copy);
  return n;
}

int32_t txt_vsnprintf_fp(char* buf, int32_t size, const char* fmt, va_list ap) {
  va_list copy;
  va_copy(copy, ap);
  int32_t n = FormatCore(buf, size, fmt, &copy, true);
  va_end(copy);
  return n;
}

}  // extern "C"
