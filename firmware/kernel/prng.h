// Random bytes from the chip's hardware pseudo-random generator.
#pragma once

#include <cstdint>

constexpr uint32_t PRNG_SUCCESS = 0;
constexpr uint32_t PRNG_ERROR_CLOCK = 2;
constexpr uint32_t PRNG_ERROR_INVALID_PARAM = 3;

// Locked; turns the generator's clock on through the clock driver.
uint32_t PrngML_getdata(uint8_t* buf, uint32_t len);
// The random-number source of the firmware's clients: 0 when the buffer is
// filled, 3 for a null buffer or a zero length, else the generator's error.
uint32_t rng_get_data(uint8_t* buf, uint32_t len);
// Unlocked, with direct clock-register access: for start-up and the heaps.
uint32_t PrngML_getdata_lite(uint8_t* buf, uint32_t len);
void PrngEL_mutex_init(void);
