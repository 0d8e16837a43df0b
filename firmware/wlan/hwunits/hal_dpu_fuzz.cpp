// The encryption unit's readers of the BDs the hardware writes: the MIC-failure
// fields of a 256-byte BD and PDU, and the unprotected-frame check's header copy
// from a 128-byte BD. Offsets come from the BD; nothing may be read outside it.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz_input.h"
#include "hal_dpu.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzing::Input in{data, size};
  // Exactly the sizes the unit reads, so that a read past them is an overflow.
  auto* bd = static_cast<uint8_t*>(std::malloc(256));
  for (int i = 0; i < 256; ++i) bd[i] = in.byte();
  tHalMicErrorInfo info{};
  if (halDpu_GetDpuMICErrorInfoFromBD(bd, &info) == 0 && info.keyId > 3) abort();
  auto* one = static_cast<uint8_t*>(std::malloc(128));
  std::memcpy(one, bd, 128);
  auto* copy = static_cast<uint8_t*>(std::malloc(108));
  (void)halDpu_GetUnprotHeader(one, copy);
  std::free(copy);
  std::free(one);
  std::free(bd);
  return 0;
}
