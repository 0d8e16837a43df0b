// The Bluetooth radio's channel-noise source: each read of the sample register
// gives the next 4-bit noise sample of the receiver. The model draws them from a
// seeded generator, so a run repeats exactly for one seed and two seeds give
// different streams. Hardware only: it never calls firmware code.
#pragma once

#include <cstdint>
#include <string>

#include "chip_memory.h"

namespace sim {

constexpr uint32_t kBtNoiseBase = 0xfb4f0000;
constexpr uint32_t kBtNoiseSize = 0x10;
constexpr uint32_t kBtNoiseSample = kBtNoiseBase + 0x0;  // bits 3:0, the next sample per read
constexpr uint32_t kBtNoiseSeedLow = kBtNoiseBase + 0x8;   // the generator state (model side)
constexpr uint32_t kBtNoiseSeedHigh = kBtNoiseBase + 0xc;

void build_bt_noise(AddressSpace& memory);
void seed_bt_noise(AddressSpace& memory, uint64_t seed);
// A seed from a name (a test's), so that every test has its own stream.
uint64_t bt_noise_seed_of(const std::string& name);

}  // namespace sim
