#include "chip_bt_e0.h"

#include <array>

namespace sim::btair {

namespace {

struct Register {
  unsigned length;
  std::array<unsigned, 4> feedback;  // cells XORed into the new bit (1 = the input cell)
  unsigned output;                   // cell the combiner reads
};
constexpr Register kRegisters[4] = {{25, {25, 20, 12, 8}, 24},
                                    {31, {31, 24, 16, 12}, 24},
                                    {33, {33, 28, 24, 4}, 32},
                                    {39, {39, 36, 28, 4}, 32}};

class Generator {
 public:
  // Shifts bit `in` into every register; a register feeds back once it is full.
  void clock(const std::array<uint8_t, 4>& in) {
    for (unsigned j = 0; j < 4; ++j) {
      const Register& g = kRegisters[j];
      uint64_t fb = 0;
      if (filled_[j] >= g.length)
        for (unsigned t : g.feedback) fb ^= cells_[j] >> (t - 1);
      cells_[j] = ((cells_[j] << 1) | ((fb ^ in[j]) & 1)) & ((uint64_t{1} << g.length) - 1);
      if (filled_[j] < g.length) ++filled_[j];
    }
  }
  void clock() { clock({0, 0, 0, 0}); }
  // The registers' output bits XORed together (and counted into `sum`).
  unsigned outputs(unsigned* sum = nullptr) const {
    unsigned x = 0;
    for (unsigned j = 0; j < 4; ++j) {
      const unsigned b = static_cast<unsigned>(cells_[j] >> (kRegisters[j].output - 1)) & 1;
      if (sum) *sum += b;
      x ^= b;
    }
    return x;
  }
  // One combiner output and its next state.
  uint8_t combine() {
    unsigned sum = 0;
    const unsigned x = outputs(&sum);
    const uint8_t z = static_cast<uint8_t>((x ^ c_) & 1);
    const unsigned s = (sum + c_) >> 1;
    const unsigned t2 = (c_prev_ & 1u) << 1 | (((c_prev_ >> 1) ^ c_prev_) & 1u);
    c_prev_ = c_;
    c_ = static_cast<uint8_t>((s ^ c_ ^ t2) & 3);
    return z;
  }
  // The combiner memory (c(t), c(t-1)), kept and put back across the reload.
  std::array<uint8_t, 2> memory() const { return {c_, c_prev_}; }
  void set_memory(const std::array<uint8_t, 2>& m) {
    c_ = m[0];
    c_prev_ = m[1];
  }
  void load(unsigned j, uint64_t cells) {
    cells_[j] = cells;
    filled_[j] = kRegisters[j].length;
  }

 private:
  std::array<uint64_t, 4> cells_{};
  std::array<unsigned, 4> filled_{};
  uint8_t c_ = 0, c_prev_ = 0;
};

// The bits each register takes, in the order they go in: least significant bit of
// each field first, the fields from the clock end to the address end.
struct Inputs {
  std::array<std::array<uint8_t, 56>, 4> bits{};
  std::array<unsigned, 4> count{};
  void put(unsigned j, unsigned value, unsigned width) {
    for (unsigned b = 0; b < width; ++b) bits[j][count[j]++] = static_cast<uint8_t>(value >> b & 1);
  }
};

}  // namespace

Bits e0_keystream(const uint8_t kc[16], const uint8_t addr[6], uint32_t clock, size_t n) {
  const uint8_t cl[4] = {static_cast<uint8_t>(clock), static_cast<uint8_t>(clock >> 8),
                         static_cast<uint8_t>(clock >> 16), static_cast<uint8_t>(clock >> 24 & 3)};
  Inputs in;
  in.put(0, cl[3] & 1, 1);
  in.put(1, 1, 3);
  in.put(1, cl[0] & 0xF, 4);
  in.put(2, cl[3] >> 1, 1);
  in.put(3, 7, 3);
  in.put(3, cl[0] >> 4, 4);
  for (unsigned j = 0; j < 4; ++j)
    for (unsigned k = 0; k < 4; ++k) in.put(j, kc[4 * k + j], 8);
  in.put(0, cl[1], 8);
  in.put(0, addr[2], 8);
  in.put(1, addr[0], 8);
  in.put(1, addr[3], 8);
  in.put(2, cl[2], 8);
  in.put(2, addr[4], 8);
  in.put(3, addr[1], 8);
  in.put(3, addr[5], 8);

  // The registers take their inputs; once the longest is full the combiner runs,
  // and its last 128 outputs of 240 clocks become the registers' new contents.
  Generator g;
  std::array<uint8_t, 128> last{};
  unsigned produced = 0;
  std::array<uint8_t, 2> before_last{};
  for (unsigned t = 1; t <= 239; ++t) {
    std::array<uint8_t, 4> bit{};
    for (unsigned j = 0; j < 4; ++j) bit[j] = t <= in.count[j] ? in.bits[j][t - 1] : 0;
    g.clock(bit);
    if (t >= 39) {
      before_last = g.memory();
      last[produced++ % 128] = g.combine();
    }
  }
  auto z = [&](unsigned i) { return last[(produced + i) % 128]; };  // i-th of the last 128, oldest first
  auto byte_bits = [&](uint64_t& r, unsigned& pos, unsigned byte, unsigned from, unsigned width) {
    for (unsigned b = from; b < from + width; ++b) r |= uint64_t{z(8 * byte + b)} << pos++;
  };
  const unsigned groups[4][5][3] = {{{0, 0, 8}, {4, 0, 8}, {8, 0, 8}, {12, 0, 1}, {0, 0, 0}},
                                    {{1, 0, 8}, {5, 0, 8}, {9, 0, 8}, {12, 1, 7}, {0, 0, 0}},
                                    {{2, 0, 8}, {6, 0, 8}, {10, 0, 8}, {13, 0, 8}, {15, 0, 1}},
                                    {{3, 0, 8}, {7, 0, 8}, {11, 0, 8}, {14, 0, 8}, {15, 1, 7}}};
  for (unsigned j = 0; j < 4; ++j) {
    uint64_t r = 0;
    unsigned pos = 0;
    for (const auto& grp : groups[j])
      if (grp[2]) byte_bits(r, pos, grp[0], grp[1], grp[2]);
    g.load(j, r);
  }
  // The reloaded registers stand in for the last initialising clock: the key stream
  // starts from the combiner memory as it was before that clock's step.
  g.set_memory(before_last);
  Bits out(n);
  for (size_t i = 0; i < n; ++i) {
    if (i > 0) g.clock();
    out[i] = g.combine();
  }
  return out;
}

Bits e0_packet_stream(const E0Cipher& c, uint32_t clk, size_t n) {
  return e0_keystream(c.kc, c.master, clk >> 1 & 0x3FFFFFF, n);
}

}  // namespace sim::btair
