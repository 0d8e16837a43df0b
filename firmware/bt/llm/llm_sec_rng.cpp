// The controller's random generator: a SAFER+ hash of a noise-filled key and seed
// with the clock's phase mixed in, whitened through the E0 key-stream generator.
// Noise samples from the channel measurement are XORed in, so every later sample
// keeps adding to the state; without any sample the generator still answers but
// reports that its state follows from the clock alone.
#include <cstring>
#include <initializer_list>
#include <utility>

#include "bt_config.h"
#include "bt_dbg.h"
#include "chip_io.h"
#include "llm_sec.h"
#include "pfal_lc.h"

namespace {

// The radio's channel-noise register: each read gives the next 4-bit sample.
constexpr uint32_t kNoiseSampleReg = 0xfb4f0000;
// The fault line reported when the generator runs before any noise arrived.
constexpr uint32_t kNoNoiseLine = 1;

struct RngState {
  uint8_t key[16];
  uint8_t seed[16];
  bool sampled;
  bool fault_reported;
};
RngState g_rng;

// The four E0 shift registers (lengths 25, 31, 33, 39): feedback taps and the
// output cell of each; bit 0 is the cell that takes the input.
struct Lfsr {
  uint32_t length;
  uint32_t taps[4];  // feedback polynomial exponents
  uint32_t out;      // output cell
};
constexpr Lfsr kLfsr[4] = {{25, {8, 12, 20, 25}, 24},
                           {31, {12, 16, 24, 31}, 24},
                           {33, {4, 24, 28, 33}, 32},
                           {39, {4, 28, 36, 39}, 32}};

struct E0 {
  uint64_t r[4];
  uint32_t clocked[4];
  uint8_t c, c_prev;  // combiner memory c(t), c(t-1)
};

// Clocks one register with an input bit; the feedback joins once the register
// has been clocked as many times as its length.
void LLM_e0ClockLfsr(E0* e, uint32_t in, uint32_t index) {
  const Lfsr& f = kLfsr[index];
  uint64_t r = e->r[index];
  uint32_t fb = 0;
  if (e->clocked[index] >= f.length)
    for (uint32_t t : f.taps) fb ^= static_cast<uint32_t>(r >> (t - 1)) & 1;
  e->r[index] = ((r << 1) | ((in ^ fb) & 1)) & ((uint64_t{1} << f.length) - 1);
  ++e->clocked[index];
}

uint32_t out_bit(const E0* e, uint32_t i) { return static_cast<uint32_t>(e->r[i] >> (kLfsr[i].out - 1)) & 1; }

// The summation combiner: one key-stream bit from the four output cells.
uint32_t combine(E0* e) {
  uint32_t x[4] = {out_bit(e, 0), out_bit(e, 1), out_bit(e, 2), out_bit(e, 3)};
  uint32_t y = x[0] + x[1] + x[2] + x[3];
  uint32_t z = x[0] ^ x[1] ^ x[2] ^ x[3] ^ (e->c & 1);
  uint32_t s = (y + e->c) >> 1;
  uint32_t t2 = ((e->c_prev & 1) << 1) | (((e->c_prev >> 1) ^ e->c_prev) & 1);  // T2: (x1, x0) -> (x0, x1 ^ x0)
  uint8_t next = static_cast<uint8_t>((s ^ e->c ^ t2) & 3);
  e->c_prev = e->c;
  e->c = next;
  return z;
}

uint32_t bit_of(const uint8_t* bytes, uint32_t n) { return bytes[n / 8] >> (n % 8) & 1; }

// The initial register contents, in the order the bits enter each register:
// the bytes of Kc', BD_ADDR and the clock, least significant bit first, with the
// constant bits 001 (second register) and 111 (fourth) entering first.
struct InputBits {
  uint8_t bits[4][56];
  uint32_t count[4];
  void byte(uint32_t reg, uint8_t v, uint32_t width = 8) {
    for (uint32_t b = 0; b < width; ++b) bits[reg][count[reg]++] = static_cast<uint8_t>(v >> b & 1);
  }
};

void e0_initialise(E0* e, const uint8_t kc[16], const uint8_t addr[6], uint32_t clock) {
  InputBits in = {};
  const uint8_t cl[4] = {static_cast<uint8_t>(clock), static_cast<uint8_t>(clock >> 8),
                         static_cast<uint8_t>(clock >> 16), static_cast<uint8_t>(clock >> 24)};
  in.byte(0, static_cast<uint8_t>(cl[3] & 1), 1);       // CLK24
  in.byte(1, 1, 3);                                     // 001
  in.byte(1, cl[0] & 0x0F, 4);                          // CLK0-3
  in.byte(2, static_cast<uint8_t>(cl[3] >> 1 & 1), 1);  // CLK25
  in.byte(3, 7, 3);                                     // 111
  in.byte(3, static_cast<uint8_t>(cl[0] >> 4), 4);      // CLK4-7
  for (uint32_t j = 0; j < 4; ++j) {
    for (uint32_t k = 0; k < 4; ++k) in.byte(j, kc[4 * k + j]);
  }
  in.byte(0, cl[1]);
  in.byte(0, addr[2]);
  in.byte(1, addr[0]);
  in.byte(1, addr[3]);
  in.byte(2, cl[2]);
  in.byte(2, addr[4]);
  in.byte(3, addr[1]);
  in.byte(3, addr[5]);
  std::memset(e, 0, sizeof *e);
  uint8_t z[16] = {};
  uint8_t kept_c = 0, kept_c_prev = 0;
  // Each clock shifts the inputs in; from the clock that fills the longest
  // register the combiner runs on the clocked registers, its memory starting at 0.
  for (uint32_t t = 1; t < 240; ++t) {
    for (uint32_t j = 0; j < 4; ++j)
      LLM_e0ClockLfsr(e, t <= in.count[j] ? in.bits[j][t - 1] : 0, j);
    if (t >= 39) {
      kept_c = e->c;
      kept_c_prev = e->c_prev;
      uint32_t bit = combine(e);
      // The 128-bit output register keeps the last 128 outputs, the newest in bit 127.
      for (uint32_t i = 0; i < 15; ++i) z[i] = static_cast<uint8_t>(z[i] >> 1 | z[i + 1] << 7);
      z[15] = static_cast<uint8_t>(z[15] >> 1 | bit << 7);
    }
  }
  // Parallel load: Z[0,4,8] and bit 0 of Z[12] into the first register, Z[1,5,9]
  // and bits 1-7 of Z[12] into the second, Z[2,6,10], Z[13] and bit 0 of Z[15]
  // into the third, Z[3,7,11], Z[14] and bits 1-7 of Z[15] into the fourth.
  auto load = [&](uint32_t j, std::initializer_list<std::pair<uint32_t, uint32_t>> from) {
    uint64_t r = 0;
    uint32_t pos = 0;
    for (auto [first_bit, width] : from)
      for (uint32_t b = 0; b < width; ++b) r |= uint64_t{bit_of(z, first_bit + b)} << pos++;
    e->r[j] = r;
  };
  load(0, {{0, 8}, {32, 8}, {64, 8}, {96, 1}});
  load(1, {{8, 8}, {40, 8}, {72, 8}, {97, 7}});
  load(2, {{16, 8}, {48, 8}, {80, 8}, {104, 8}, {120, 1}});
  load(3, {{24, 8}, {56, 8}, {88, 8}, {112, 8}, {121, 7}});
  // The reloaded registers take the last initialising clock's place: the key stream
  // starts from the memory (c(t), c(t-1)) as it stood before that clock's combiner step.
  e->c = kept_c;
  e->c_prev = kept_c_prev;
  std::memset(z, 0, sizeof z);
}

const uint8_t* local_address() {
  static const uint8_t kNone[6] = {};
  const uint8_t* addr = BT_CFG_Item(BT_CFG_ITEM_BDADDR);
  return addr ? addr : kNone;
}

void wipe(void* p, size_t n) {
  volatile uint8_t* b = static_cast<volatile uint8_t*>(p);
  for (size_t i = 0; i < n; ++i) b[i] = 0;
}

}  // namespace

// Each sample is mixed into its nibble rather than or-ed in: every reset samples again
// into the same key, and or-ing would keep every bit ever set, drifting the key to
// all ones.
void LLM_rngStoreNoiseSample(uint8_t sample, uint32_t index) {
  index &= 63;
  uint8_t* target = index & 2 ? g_rng.key : g_rng.seed;
  target[index / 4] ^= static_cast<uint8_t>((sample & 0x0F) << (index & 1 ? 4 : 0));
  g_rng.sampled = true;
}

// Each read of the receiver's noise register takes its next 4-bit sample; nothing is
// waited for, so 64 reads are 64 samples.
void LLM_rngSampleChannelNoise(void) {
  for (uint32_t i = 64; i-- > 0;) LLM_rngStoreNoiseSample(static_cast<uint8_t>(in_dword(kNoiseSampleReg)), i);
}

void LLM_rngResetForTest(void) { g_rng = {}; }

void LLM_SP_generateRandom(uint8_t out[16]) {
  if (!g_rng.sampled && !g_rng.fault_reported) {
    g_rng.fault_reported = true;
    PFAL_DBG_Fault("llm_auenkey", kNoNoiseLine);
  }
  BT_Clock now;
  PFAL_LC_GetNativeClockTime(&now);
  for (uint32_t i = 0; i < 16; i += 2) {
    g_rng.seed[i] ^= static_cast<uint8_t>(now.fraction);
    g_rng.seed[i + 1] ^= static_cast<uint8_t>(now.fraction >> 8);
  }
  const uint8_t* addr = local_address();
  LLM_hashE(g_rng.key, g_rng.seed, addr, 6, out);
  uint8_t stream[32];
  LLM_e0KeyStream(out, addr, now.clock, stream, 256);
  std::memcpy(out, stream, 16);
  std::memcpy(g_rng.seed, stream + 16, 16);
  wipe(stream, sizeof stream);
}

void LLM_e0KeyStream(const uint8_t kc[16], const uint8_t addr[6], uint32_t clock, uint8_t* out, uint32_t bits) {
  E0 e;
  e0_initialise(&e, kc, addr, clock);
  for (uint32_t b = 0; b < bits; ++b) {
    if (b % 8 == 0) out[b / 8] = 0;
    // The first bit comes from the reloaded registers as they stand; each further one clocks them.
    if (b > 0)
      for (uint32_t j = 0; j < 4; ++j) LLM_e0ClockLfsr(&e, 0, j);
    const uint32_t z = combine(&e);
    out[b / 8] |= static_cast<uint8_t>(z << (b % 8));
  }
  wipe(&e, sizeof e);
}

// Any number of random bytes: whole 16-byte draws, the last one cut to length.
void LLM_SP_generateRandom(uint8_t* out, uint32_t n) {
  uint8_t block[16];
  for (uint32_t done = 0; done < n; done += 16) {
    LLM_SP_generateRandom(block);
    std::memcpy(out + done, block, n - done < 16 ? n - done : 16);
  }
  wipe(block, sizeof block);
}
