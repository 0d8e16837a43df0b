// Random bytes from the chip's hardware pseudo-random generator.
#pragma once

#include <cstdint>

constexpr uint32_t PRNG_SUCCESS = 0;
constexpr uint32_t PRNG_ERROR_CLOCK = 2;
constexpr uint32_t PRNG_ERROR_INVALID_PARAM = 3;

// Locked; turns the generator's clock on through the clock driver.
uint32_t PrngML_getdata(uint8_t* buf, uint32_t len);
// Unlocked, with direct clock-register access: for start-up and the heaps.
uint32_t PrngML_getdata_lite(uint8_t* buf, uint32_t len);
void PrngEL_mutex_init(void);
