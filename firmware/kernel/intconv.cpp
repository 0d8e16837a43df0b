/*
 * Generates a family of checked integer and double conversions from two macros over a few
 * templates. Each generated function converts its value with Convert or, for bit fields, with a
 * truncation helper, then compares input and result through SameValue and sends one message
 * through Report if they differ. The converted value is returned either way, so a report never
 * changes the outcome. A bit-field width above 31 runs into an assertion instead.
 */
#include "intconv.h"

#include <limits>
#include <type_traits>

#include "err_assert.h"
#include "msg_const.h"

namespace {

// Shared by the assertions and the report descriptors; the fatal tests compare against this text.
const char kFile[] = "intconv";

// Arguments as the target's formatter reads them: narrow kinds widen to a word.
template <typename T>
auto Arg(T v) {
  if constexpr (std::is_same_v<T, double>) {
    return v;
  } else if constexpr (sizeof(T) == 8) {
    return v;
  } else if constexpr (std::is_signed_v<T>) {
    // An int8_t result of -128 goes out as a full word that still holds -128, which is what %i
    // reads.
    return static_cast<int32_t>(v);
  } else {
    return static_cast<uint32_t>(v);
  }
}

// True when both hold the same number: a negative value never equals an unsigned one.
template <typename A, typename B>
bool SameValue(A a, B b) {
  if constexpr (std::is_same_v<A, double>) {
    // Going back to double exposes a lost fraction: 2.5 converts to 2, and 2.5 == 2.0 is false. A
    // NaN equals nothing, so it is reported with the result 0, while -0.0 equals 0 and stays
    // silent.
    return a == static_cast<double>(b);
  } else if constexpr (std::is_signed_v<A> == std::is_signed_v<B>) {
    return a == b;
  } else if constexpr (std::is_signed_v<A>) {
    // Without the sign test, -2 would widen to 18446744073709551614 and match a uint64_t result
    // with the same bits.
    return a >= 0 && static_cast<uint64_t>(a) == static_cast<uint64_t>(b);
  } else {
    // The mirror case: 0x80000000 converted to int32_t gives a negative b, which must count as a
    // loss although the bits are unchanged.
    return b >= 0 && static_cast<uint64_t>(a) == static_cast<uint64_t>(b);
  }
}

// Integers keep their low bits; doubles truncate toward zero and saturate at the
// destination's range (NaN gives 0), as the processor's conversion does.
template <typename D, typename S>
D Convert(S value) {
  if constexpr (std::is_same_v<S, double>) {
    // NaN compares false with both limits below and would reach the cast, which is undefined for
    // it.
    if (value != value) return 0;
    // For unsigned destinations the minimum is 0, so every negative input ends here: -1.0 gives 0.
    if (value <= static_cast<double>(std::numeric_limits<D>::min())) {
      return std::numeric_limits<D>::min();
    }
    // The 64-bit maxima are not exact as doubles and round up to 2^63 or 2^64. With >= that
    // rounded limit itself also saturates and never reaches the cast, where it would be out of
    // range.
    if (value >= static_cast<double>(std::numeric_limits<D>::max())) {
      return std::numeric_limits<D>::max();
    }
    return static_cast<D>(value);
  } else {
    // For example, 300 to uint8_t is 300 - 256 = 44, and 40000 to int16_t is 40000 - 65536 =
    // -25536.
    return static_cast<D>(value);
  }
}

// The argument order is fixed by INTCONV_TEXT: value, result, then the caller's file and line.
template <typename S, typename R>
void Report(const msg_const_record* desc, S value, R result, const char* file, uint32_t line) {
  msg_send_sprintf(desc, Arg(value), Arg(result), file, line);
}

}  // namespace

int32_t intconv_sign_trunc(int64_t value, uint32_t bits) {
  // The width is checked before the mask is built, because shifting a 32-bit one by 32 is
  // undefined.
  ERR_ASSERT_TEXT(kFile, bits < 32, "Assertion bits<32 failed");
  // An empty field has no sign bit, and bits - 1 would wrap to a huge shift count below.
  if (bits == 0) return 0;
  const uint32_t low = static_cast<uint32_t>(value) & ((1u << bits) - 1);
  const uint32_t sign = 1u << (bits - 1);
  // Flipping the sign bit and then subtracting it extends the sign. With 5 bits, 16 gives (16 ^
  // 16) - 16 = -16, and 15 gives (15 ^ 16) - 16 = 31 - 16 = 15.
  return static_cast<int32_t>((low ^ sign) - sign);
}

uint32_t intconv_unsign_trunc(uint64_t value, uint32_t bits) {
  ERR_ASSERT_TEXT(kFile, bits < 32, "Assertion bits<32 failed");
  // Width 0 makes the mask 0 and so the result 0, without the early return the signed form needs.
  return static_cast<uint32_t>(value) & ((1u << bits) - 1);
}

// One report descriptor per conversion: "Value truncated from <src> to <dst> (%s, %u)\n".
#define INTCONV_TEXT(src_t, dst_code) \
  "Value truncated from " SRC_CODE_##src_t " to " dst_code " (%s, %u)\n"
// These codes must agree with what Arg passes: a word for kinds up to 32 bits, 64 bits for the
// rest. A wrong width here would misread the arguments that follow. The macro names are pasted
// from the type names, so a new source type needs its own entry.
#define SRC_CODE_int32_t "%i"
#define SRC_CODE_int64_t "%lli"
#define SRC_CODE_uint32_t "%u"
#define SRC_CODE_uint64_t "%llu"
#define SRC_CODE_double "%f"
#define DST_CODE_int8_t "%i"
#define DST_CODE_int16_t "%i"
#define DST_CODE_int32_t "%i"
#define DST_CODE_int64_t "%lli"
#define DST_CODE_uint8_t "%u"
#define DST_CODE_uint16_t "%u"
#define DST_CODE_uint32_t "%u"
#define DST_CODE_uint64_t "%llu"

// Inside the macro __LINE__ is the line of its use, so the descriptor identifies the conversion,
// while the caller's position travels as message arguments.
#define INTCONV_DEFINE(src_name, src_t, dst_name, dst_t)                                      \
  dst_t intconv_##src_name##_to_##dst_name(src_t value, const char* file, uint32_t line) {     \
    static const msg_const_record desc = {static_cast<uint16_t>(__LINE__), MSG_SSID_DFLT,      \
                                          MSG_LEGACY_ERROR,                                    \
                                          INTCONV_TEXT(src_t, DST_CODE_##dst_t), kFile};       \
    const dst_t result = Convert<dst_t>(value);                                                \
    if (!SameValue(value, result)) Report(&desc, value, result, file, line);                   \
    return result;                                                                             \
  }

// Bit fields: the signed form sign-extends the field, the unsigned one keeps it.
#define INTCONV_DEFINE_BITS(src_name, src_t, dst_name, dst_t, trunc, dst_code)                 \
  dst_t intconv_##src_name##_to_##dst_name(src_t value, uint32_t bits, const char* file,       \
                                           uint32_t line) {                                    \
    static const msg_const_record desc = {static_cast<uint16_t>(__LINE__), MSG_SSID_DFLT,      \
                                          MSG_LEGACY_ERROR, INTCONV_TEXT(src_t, dst_code),     \
                                          kFile};                                              \
    const dst_t result = trunc(static_cast<std::conditional_t<std::is_signed_v<src_t>,         \
                                                              int64_t, uint64_t>>(value),      \
                               bits);                                                          \
    if (!SameValue(value, result)) Report(&desc, value, result, file, line);                   \
    return result;                                                                             \
  }

// Names and types here must match the declarations in intconv.h. A different source type would
// define another overload and leave the declared function without a body.
INTCONV_DEFINE(int32, int32_t, int8, int8_t)
INTCONV_DEFINE(int32, int32_t, int16, int16_t)
INTCONV_DEFINE_BITS(int32, int32_t, sbits, int32_t, intconv_sign_trunc, "%i")
INTCONV_DEFINE(int64, int64_t, int8, int8_t)
INTCONV_DEFINE(int64, int64_t, int16, int16_t)
INTCONV_DEFINE(int64, int64_t, int32, int32_t)
INTCONV_DEFINE_BITS(int64, int64_t, sbits, int32_t, intconv_sign_trunc, "%i")
INTCONV_DEFINE(uint32, uint32_t, int8, int8_t)
INTCONV_DEFINE(uint32, uint32_t, int16, int16_t)
INTCONV_DEFINE(uint32, uint32_t, int32, int32_t)
INTCONV_DEFINE_BITS(uint32, uint32_t, sbits, int32_t, intconv_sign_trunc, "%i")
INTCONV_DEFINE(uint64, uint64_t, int8, int8_t)
INTCONV_DEFINE(uint64, uint64_t, int16, int16_t)
INTCONV_DEFINE(uint64, uint64_t, int32, int32_t)
INTCONV_DEFINE_BITS(uint64, uint64_t, sbits, int32_t, intconv_sign_trunc, "%i")
INTCONV_DEFINE(uint64, uint64_t, int64, int64_t)
INTCONV_DEFINE(int32, int32_t, uint8, uint8_t)
INTCONV_DEFINE(int32, int32_t, uint16, uint16_t)
INTCONV_DEFINE(int32, int32_t, uint32, uint32_t)
INTCONV_DEFINE_BITS(int32, int32_t, ubits, uint32_t, intconv_unsign_trunc, "%u")
INTCONV_DEFINE(int64, int64_t, uint8, uint8_t)
INTCONV_DEFINE(int64, int64_t, uint16, uint16_t)
INTCONV_DEFINE(int64, int64_t, uint32, uint32_t)
INTCONV_DEFINE_BITS(int64, int64_t, ubits, uint32_t, intconv_unsign_trunc, "%u")
INTCONV_DEFINE(int64, int64_t, uint64, uint64_t)
INTCONV_DEFINE(uint32, uint32_t, uint8, uint8_t)
INTCONV_DEFINE(uint32, uint32_t, uint16, uint16_t)
INTCONV_DEFINE_BITS(uint32, uint32_t, ubits, uint32_t, intconv_unsign_trunc, "%u")
INTCONV_DEFINE(uint64, uint64_t, uint8, uint8_t)
INTCONV_DEFINE(uint64, uint64_t, uint16, uint16_t)
INTCONV_DEFINE(uint64, uint64_t, uint32, uint32_t)
INTCONV_DEFINE_BITS(uint64, uint64_t, ubits, uint32_t, intconv_unsign_trunc, "%u")
INTCONV_DEFINE(double, double, int8, int8_t)
INTCONV_DEFINE(double, double, int16, int16_t)
INTCONV_DEFINE(double, double, int32, int32_t)
INTCONV_DEFINE(double, double, int64, int64_t)
INTCONV_DEFINE(double, double, uint8, uint8_t)
INTCONV_DEFINE(double, double, uint16, uint16_t)
INTCONV_DEFINE(double, double, uint32, uint32_t)
INTCONV_DEFINE(double, double, uint64, uint64_t)
