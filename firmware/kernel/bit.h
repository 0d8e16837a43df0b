// Bit fields packed into and out of byte buffers in network order: position 0 is
// the most significant bit of byte 0, a field's most significant bit comes first,
// and bits outside the field are never changed.
#ifndef FIRMWARE_KERNEL_BIT_H
#define FIRMWARE_KERNEL_BIT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void b_packb(uint8_t value, uint8_t* dst, uint32_t pos, uint32_t len);
void b_packw(uint16_t value, uint8_t* dst, uint32_t pos, uint32_t len);
void b_packd(uint32_t value, uint8_t* dst, uint32_t pos, uint32_t len);
// The value is a quad word (8 bytes, low word first, any alignment).
void b_packq(const void* qw, uint8_t* dst, uint32_t pos, uint32_t len);

uint8_t b_unpackb(const uint8_t* src, uint32_t pos, uint32_t len);
uint16_t b_unpackw(const uint8_t* src, uint32_t pos, uint32_t len);
uint32_t b_unpackd(const uint8_t* src, uint32_t pos, uint32_t len);
void b_unpackq(const uint8_t* src, uint32_t pos, uint32_t len, void* qw);

void b_copy(const uint8_t* src, uint32_t src_pos, uint8_t* dst, uint32_t dst_pos, uint32_t len);
// The source is a buffer of 16-bit words whose two bytes are read in swapped order.
void b_copy_swapped(const uint8_t* src, uint32_t src_pos, uint8_t* dst, uint32_t dst_pos,
                    uint32_t len);
// From 1 (2) bits into the second byte of a swapped source to bit 0 of dst.
void b_copy_swapped_shift1(const uint8_t* src, uint8_t* dst, uint32_t len);
void b_copy_swapped_shift2(const uint8_t* src, uint8_t* dst, uint32_t len);

#ifdef __cplusplus
}
#endif

#endif
