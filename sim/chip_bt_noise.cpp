// The channel-noise source (chip_bt_noise.h): a splitmix64 stream whose state
// lives in the two seed registers.
#include "chip_bt_noise.h"

namespace sim {

void build_bt_noise(AddressSpace& memory) {
  memory.add_registers("bt_noise", kBtNoiseBase, kBtNoiseSize);
  Register& sample = memory.reg(kBtNoiseSample);
  sample.writable = 0;
  memory.reg(kBtNoiseSeedLow).writable = 0;
  memory.reg(kBtNoiseSeedHigh).writable = 0;
  seed_bt_noise(memory, 0x5eed5eedull);
  sample.compute = [&memory] {
    Register& low = memory.reg(kBtNoiseSeedLow);
    Register& high = memory.reg(kBtNoiseSeedHigh);
    // The two halves join into one 64-bit state that steps modulo 2^64 before mixing, so each read
    // moves the stream on by one and the seed itself is never mixed.
    uint64_t s = (uint64_t{high.value} << 32 | low.value) + 0x9e3779b97f4a7c15ull;
    low.value = static_cast<uint32_t>(s);
    high.value = static_cast<uint32_t>(s >> 32);
    uint64_t z = s;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    z ^= z >> 31;
    // Keeps the top four of the 64 mixed bits, a value from 0 to 15.
    return static_cast<uint32_t>(z >> 60);
  };
}

void seed_bt_noise(AddressSpace& memory, uint64_t seed) {
  memory.reg(kBtNoiseSeedLow).value = static_cast<uint32_t>(seed);
  memory.reg(kBtNoiseSeedHigh).value = static_cast<uint32_t>(seed >> 32);
}

uint64_t bt_noise_seed_of(const std::string& name) {
  uint64_t h = 0xcbf29ce484222325ull;  // FNV-1a
  // Unsigned bytes keep characters above 0x7f from sign-extending into the upper bits of the hash.
  for (unsigned char c : name) h = (h ^ c) * 0x100000001b3ull;
  return h;
}

}  // namespace sim
