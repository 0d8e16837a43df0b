// Reproducible software pseudo-random numbers: the Park-Miller minimal standard
// generator, plus helpers that map random words into ranges.
#ifndef FIRMWARE_KERNEL_RAN_H
#define FIRMWARE_KERNEL_RAN_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void ran_init(void);
void ran_seed(uint32_t seed);
// The next value: its upper 31 bits are the generator's output.
uint32_t ran_next(void);
// low + ((high - low) * word) / 2^32.
uint16_t ran_dist(uint32_t ran_num, uint16_t lo_val, uint16_t hi_val);
// A number below range derived from value and salt.
uint32_t ran_hash(uint32_t value, uint32_t range, uint32_t salt);
// The runtime's linear-congruential step, in place: seed = seed * 43721 + 0x5601F281.
void rt_RandStep(uint32_t* seed);

#ifdef __cplusplus
}
#endif

#endif
