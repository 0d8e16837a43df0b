// The receive inspection of a frame the receive hardware wrote into a BD from the
// air: the header offset and the frame control, QoS control and flags come from the
// frame. Nothing may be read outside the 128-byte BD (an exact-size heap block), and
// only the five 6-bit groups of the receive flags may change; the EtherType look-up
// over the same BD answers only from an LLC/SNAP header inside it.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz_input.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "pwrsave_engine.h"
#include "pwrsave_rx.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzing::Input in{data, size};
  auto* bd = static_cast<uint8_t*>(std::malloc(128));
  for (uint32_t k = 0; k < 128; ++k) bd[k] = in.byte();
  if (in.byte() & 1) bd[14] &= 0x7f;  // header offsets inside the BD are the common case
  tHalBssEntry* bss = halBssTableGetBssInfo(0);
  bss->flags = 1;
  bss->bssIdx = 0;
  PwrSaveBssPsInfo& p = *PwrSave_GetBssPsInfo(0);
  p.uRxAcFlags = 0;
  p.specPsPoll.specPsPollEn = 0;
  PwrSaveUtility_InspectRxDataFrame(bd, bss);
  if (p.uRxAcFlags >> 30) abort();
  if (bd[14] + 2 > 128 && p.uRxAcFlags) abort();
  // The EtherType look-up reads the same BD: an answer only from a header inside it.
  uint8_t out[2] = {0x5a, 0x5a};
  PwrSaveUtility_GetLlcSnapEtherType(bd, 0, 0, out);
  if ((out[0] != 0x5a || out[1] != 0x5a) && bd[14] + bd[15] + 8u > 128 + 2u) abort();
  std::free(bd);
  return 0;
}
