// The copied descriptor of a received data frame: header offset, header length, data
// offset, MPDU length and frame control come from the BD the receive hardware wrote.
// The lengths handed to the wake matchers must stay inside the 2048-byte data buffer
// (an exact-size heap block), and only words 1 and 3 of the descriptor may change.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz_input.h"
#include "pwrsave_rxframes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzing::Input in{data, size};
  auto* buf = static_cast<uint8_t*>(std::malloc(PWRSAVE_FRAME_BUF_LEN));
  for (uint32_t k = 0; k < PWRSAVE_FRAME_BUF_LEN; ++k) buf[k] = k < 384 ? in.byte() : 0;
  uint8_t before[128];
  std::memcpy(before, buf, 128);
  PwrSaveRxCopy c{};
  PwrSave_PrepareRxCopy(buf, &c);
  if (c.hdrOff + c.mpduLen > PWRSAVE_FRAME_BUF_LEN || c.dataOff + c.llcLen > PWRSAVE_FRAME_BUF_LEN) abort();
  for (uint32_t k = 0; k < 128; ++k)
    if ((k < 4 || k >= 8) && (k < 12 || k >= 16) && buf[k] != before[k]) abort();
  std::free(buf);
  return 0;
}
