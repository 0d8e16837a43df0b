// The beacon element change filter over the elements of a beacon from the air: the
// element's id, length and data come from the input, the filter's entries too (the
// host configures them). Each element sits in an exact-size heap block, so a read
// past its length is caught; the seen map stays one bit per id.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz_input.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "pwrsave_bss.h"
#include "pwrsave_engine.h"
#include "pwrsave_ntbtt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzing::Input in{data, size};
  tHalBssEntry* bss = halBssTableGetBssInfo(0);
  bss->flags = 1;
  bss->bssIdx = 0;
  PwrSaveBssPsInfo& p = *PwrSave_GetBssPsInfo(0);
  p.uBcnIeFilterCount = static_cast<uint16_t>(in.byte() | in.byte() << 8);
  for (PwrSaveIeFilterEntry& e : p.aBcnIeFilter) {
    uint8_t raw[sizeof e];
    for (uint8_t& b : raw) b = in.byte();
    std::memcpy(&e, raw, sizeof e);
  }
  uint8_t seen[32] = {};
  while (in.size > 0) {
    const uint8_t id = in.byte(), len = in.byte();
    auto* element = static_cast<uint8_t*>(std::malloc(2u + len));
    element[0] = id;
    element[1] = len;
    for (uint32_t k = 0; k < len; ++k) element[2 + k] = in.byte();
    const uint32_t r = PwrSaveBmps_CheckIeChange(element, bss, seen);
    if (r != 0 && r != 16) abort();
    std::free(element);
  }
  return 0;
}
