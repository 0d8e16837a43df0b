// Checked narrowing conversions. Each returns the value converted the ordinary
// way for its destination (integers keep their low bits, bit fields their low n
// bits, doubles truncate toward zero and saturate at the destination's range) and,
// when the value does not survive, sends "Value truncated from <src> to <dst>
// (%s, %u)" with the value, the result and the caller's file and line.
// Conversions that cannot lose information are plain casts.
#ifndef FIRMWARE_KERNEL_INTCONV_H
#define FIRMWARE_KERNEL_INTCONV_H

#include <stdint.h>

// Low n bits, sign-extended from bit n - 1; n above 31 is fatal.
int32_t intconv_sign_trunc(int64_t value, uint32_t bits);
// Low n bits; n above 31 is fatal.
uint32_t intconv_unsign_trunc(uint64_t value, uint32_t bits);

#define INTCONV_DECLARE(src_name, src_t, dst_name, dst_t) \
  dst_t intconv_##src_name##_to_##dst_name(src_t value, const char* file, uint32_t line);
#define INTCONV_DECLARE_BITS(src_name, src_t, dst_name, dst_t)                                 \
  dst_t intconv_##src_name##_to_##dst_name(src_t value, uint32_t bits, const char* file,      \
                                           uint32_t line);

// Signed to signed.
INTCONV_DECLARE(int32, int32_t, int8, int8_t)
INTCONV_DECLARE(int32, int32_t, int16, int16_t)
INTCONV_DECLARE_BITS(int32, int32_t, sbits, int32_t)
INTCONV_DECLARE(int64, int64_t, int8, int8_t)
INTCONV_DECLARE(int64, int64_t, int16, int16_t)
INTCONV_DECLARE(int64, int64_t, int32, int32_t)
INTCONV_DECLARE_BITS(int64, int64_t, sbits, int32_t)
// Unsigned to signed.
INTCONV_DECLARE(uint32, uint32_t, int8, int8_t)
INTCONV_DECLARE(uint32, uint32_t, int16, int16_t)
INTCONV_DECLARE(uint32, uint32_t, int32, int32_t)
INTCONV_DECLARE_BITS(uint32, uint32_t, sbits, int32_t)
INTCONV_DECLARE(uint64, uint64_t, int8, int8_t)
INTCONV_DECLARE(uint64, uint64_t, int16, int16_t)
INTCONV_DECLARE(uint64, uint64_t, int32, int32_t)
INTCONV_DECLARE_BITS(uint64, uint64_t, sbits, int32_t)
INTCONV_DECLARE(uint64, uint64_t, int64, int64_t)
// Signed to unsigned.
INTCONV_DECLARE(int32, int32_t, uint8, uint8_t)
INTCONV_DECLARE(int32, int32_t, uint16, uint16_t)
INTCONV_DECLARE(int32, int32_t, uint32, uint32_t)
INTCONV_DECLARE_BITS(int32, int32_t, ubits, uint32_t)
INTCONV_DECLARE(int64, int64_t, uint8, uint8_t)
INTCONV_DECLARE(int64, int64_t, uint16, uint16_t)
INTCONV_DECLARE(int64, int64_t, uint32, uint32_t)
INTCONV_DECLARE_BITS(int64, int64_t, ubits, uint32_t)
INTCONV_DECLARE(int64, int64_t, uint64, uint64_t)
// Unsigned to unsigned.
INTCONV_DECLARE(uint32, uint32_t, uint8, uint8_t)
INTCONV_DECLARE(uint32, uint32_t, uint16, uint16_t)
INTCONV_DECLARE_BITS(uint32, uint32_t, ubits, uint32_t)
INTCONV_DECLARE(uint64, uint64_t, uint8, uint8_t)
INTCONV_DECLARE(uint64, uint64_t, uint16, uint16_t)
INTCONV_DECLARE(uint64, uint64_t, uint32, uint32_t)
INTCONV_DECLARE_BITS(uint64, uint64_t, ubits, uint32_t)
// Double to integers.
INTCONV_DECLARE(double, double, int8, int8_t)
INTCONV_DECLARE(double, double, int16, int16_t)
INTCONV_DECLARE(double, double, int32, int32_t)
INTCONV_DECLARE(double, double, int64, int64_t)
INTCONV_DECLARE(double, double, uint8, uint8_t)
INTCONV_DECLARE(double, double, uint16, uint16_t)
INTCONV_DECLARE(double, double, uint32, uint32_t)
INTCONV_DECLARE(double, double, uint64, uint64_t)

#undef INTCONV_DECLARE
#undef INTCONV_DECLARE_BITS

#endif
