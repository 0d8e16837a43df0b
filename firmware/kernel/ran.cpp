#include "ran.h"

#include "msg_const.h"

namespace {

const char kFile[] = "ran";

constexpr uint32_t kModulus = 0x7FFFFFFFu;  // 2^31 - 1
constexpr uint32_t kMultiplier = 16807u;

// The current value shifted left by one bit.
uint32_t ran_reg = 1u << 1;

// Folds bit 31 back in: 2^31 = 1 modulo 2^31 - 1.
uint32_t EndAroundCarry(uint32_t v) { return v > kModulus ? (v & kModulus) + 1 : v; }

}  // namespace

extern "C" {

void ran_init(void) { MSG_SEND_0(kFile, MSG_LEGACY_HIGH, "ran_init(): not implemented"); }

void ran_seed(uint32_t seed) {
  if (seed == 0) {
    MSG_SEND_0(kFile, MSG_LEGACY_ERROR, "Setting of seed == 0 disallowed");
    return;
  }
  ran_reg = seed << 1;
}

uint32_t ran_next(void) {
  uint32_t x = ran_reg >> 1;
  // 16807 * x from 16-bit partial products.
  uint32_t lo = kMultiplier * (x & 0xFFFFu);
  uint32_t hi = kMultiplier * (x >> 16);
  lo = EndAroundCarry(lo + ((hi & 0x7FFFu) << 16));
  lo = EndAroundCarry(lo + (hi >> 15));
  ran_reg = lo << 1;
  return ran_reg;
}

uint16_t ran_dist(uint32_t ran_num, uint16_t lo_val, uint16_t hi_val) {
  uint64_t span = static_cast<uint32_t>(hi_val - lo_val);
  return static_cast<uint16_t>(lo_val + ((span * ran_num) >> 32));
}

uint32_t ran_hash(uint32_t value, uint32_t range, uint32_t salt) {
  uint32_t mixed = ((value ^ salt ^ (value >> 16)) * 0x9E37u) & 0xFFFFu;
  return static_cast<uint32_t>((static_cast<uint64_t>(mixed) * range) >> 16);
}

void rt_RandStep(uint32_t* seed) {
  if (seed) *seed = *seed * 43721u + 0x5601F281u;
}

}  // extern "C"
