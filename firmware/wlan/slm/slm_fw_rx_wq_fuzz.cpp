// The BD readers of the firmware receive work queues 16 and 17: the header
// offset, the frame control and addresses, the station bytes and a chain
// descriptor's index list all come from a frame on the air and the receive
// hardware. Nothing may be read outside the 128-byte BD (an exact-size heap
// block), a chain names only a BD index in 1-2047, and what the readers accept
// must stay inside the BD; so must coexistence's action-category read.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz_input.h"
#include "slm_coex.h"
#include "slm_fw_rx_wq.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzing::Input in{data, size};
  auto* bd = static_cast<uint8_t*>(std::malloc(128));
  for (uint32_t k = 0; k < 128; ++k) bd[k] = in.byte();
  // Small header offsets and chain indices keep the accepted cases common.
  const uint8_t shape = in.byte();
  if (shape & 1) bd[14] &= 0x7f;
  if (shape & 2) bd[0] = static_cast<uint8_t>((bd[0] & ~3u) | 1);
  if (shape & 4)
    for (uint32_t off = 9; off < 128; off += 2) bd[off] &= 0x07;

  slmRxWqFrame f{};
  if (slmRxWqParseFrame(bd, &f)) {
    if (f.hdrOff + 12 > 128 || f.hdrOff != bd[14]) abort();
    if (f.hasA2 != (f.hdrOff + 16 <= 128)) abort();
    if (f.type > 3 || f.subtype > 15 || f.rateIdx > 0x1ff) abort();
    const bool consumed = slmRxWqIsConsumed(f, shape & 8);
    if (consumed && f.type == 3) abort();
    if (slmRxWqClampRmcRate(f.rateIdx) > 12 || slmRxWqClampRmcRate(f.rateIdx) > f.rateIdx) abort();
  } else if (bd[14] + 12 <= 128) {
    abort();
  }
  // Coexistence's action category: the first body octet, 0 past the BD.
  const uint32_t body = bd[14] + bd[15];
  const uint32_t category = slmGetActionCategory(bd);
  if ((body & ~3u) + 4 > 128 && category != 0) abort();
  if ((body & ~3u) + 4 <= 128 && category != uint32_t{bd[(body & ~3u) + 3 - (body & 3)]}) abort();
  uint32_t frameBd = 0, slot = 0;
  if (slmRxWqChainFrameBd(bd, &frameBd, &slot)) {
    if (frameBd == 0 || frameBd >= 2048) abort();
    if (slot < 8 || slot + 2 > 128 || (bd[slot] | bd[slot + 1] << 8) != frameBd) abort();
  }
  std::free(bd);
  return 0;
}
