// 64-bit "quad words": 8 bytes, low 32-bit word first then the high word, each
// little-endian, at any byte alignment.
#ifndef FIRMWARE_KERNEL_QW_H
#define FIRMWARE_KERNEL_QW_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t qword[2];

void qw_set(void* qw, uint32_t hi, uint32_t lo);
uint32_t qw_hi(const void* qw);
uint32_t qw_lo(const void* qw);
void qw_equ(void* dst, const void* src);
void qw_inc(void* qw, uint32_t addend);
void qw_dec(void* qw, uint32_t subtrahend);
void qw_add(void* sum, const void* addend, const void* adder);
void qw_sub(void* difference, const void* subtrahend, const void* subtractor);
// Low 64 bits of a 64-bit by 32-bit product.
void qw_mul(void* product, const void* multiplicand, uint32_t multiplier);
// Returns the remainder.
uint16_t qw_div(void* quotient, const void* dividend, uint16_t divisor);
// quotient = dividend >> bits; returns the low `bits` bits of the dividend.
uint16_t qw_div_by_power_of_2(void* quotient, const void* dividend, uint16_t bits);
// 0 when equal, 1 when qw1 > qw2, -1 when qw1 < qw2 (unsigned).
int qw_cmp(const void* qw1, const void* qw2);
// Left by n for n > 0, logical right by -n for n < 0.
void qw_shift(void* shifticand, int n);

uint32_t div_u32_rem16(uint32_t dividend, uint16_t divisor, uint16_t* remainder);

#ifdef __cplusplus
}
#endif

#endif
