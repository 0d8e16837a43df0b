// The processor copy of a BD/PDU chain that the receive hardware wrote from a
// frame on the air: its PDU count, head and next indices, header offset and
// length come from the frame's BDs. Nothing may be read outside a BD nor
// written past the caller's buffer, and every refusal is 25.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz_input.h"
#include "pwrsave_dma.h"

namespace {

constexpr uint32_t kBds = 8;  // indices 1..8 exist; the others name nothing
uint8_t* g_bd[kBds + 1];

const uint8_t* lookup(uint32_t idx) { return idx >= 1 && idx <= kBds ? g_bd[idx] : nullptr; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzing::Input in{data, size};
  const uint32_t dstSize = in.byte() | (in.byte() & 0x0f) << 8;  // 0..4095
  const uint32_t head = in.byte() & 0x0f;
  for (uint32_t i = 1; i <= kBds; ++i) {
    g_bd[i] = static_cast<uint8_t*>(std::malloc(128));
    for (uint32_t k = 0; k < 128; ++k) g_bd[i][k] = in.byte();
    // Small indices keep the chain inside the table more often.
    if (in.byte() & 1) g_bd[i][126] = g_bd[i][127] = 0, g_bd[i][124] &= 0x0f, g_bd[i][125] = 0;
  }
  if (in.byte() & 1) {
    g_bd[1][10] &= 0x0f;
    g_bd[1][11] = 0;
    g_bd[1][12] &= 0x0f;
  }
  // Exactly the caller's size, so that a write past it is an overflow.
  auto* dst = static_cast<uint8_t*>(std::malloc(dstSize ? dstSize : 1));
  const uint32_t r = pwrsave_copy_chain(dst, dstSize, head, lookup);
  if (r != 0 && r != 25) abort();
  if (r == 0 && dstSize < 128) abort();
  std::free(dst);
  for (uint32_t i = 1; i <= kBds; ++i) std::free(g_bd[i]);
  return 0;
}
