// The read-back of the shared record the low-power image leaves after a stay: every
// byte of the record comes from the input. The indices the record carries must leave
// the BSS's rings and histories inside their arrays.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz_input.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "pwrsave_bss.h"
#include "pwrsave_cmem_lpr.h"
#include "pwrsave_engine.h"
#include "ubsp_wlan_record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzing::Input in{data, size};
  static uint8_t record[CMEM_LPR_RECORD_BYTES];
  for (uint8_t& b : record) b = in.byte();
  tHalBssEntry* bss = halBssTableGetBssInfo(0);
  bss->flags = 1;
  bss->bssIdx = 0;
  bss->systemRole = in.byte() & 1 ? 6 : 3;
  WLAN_PS_CmemRestoreBss(record, record + CMEM_LPR_SLOT0, bss);
  const PwrSaveBssPsInfo& p = *PwrSave_GetBssPsInfo(0);
  if (p.earlyWakeHistIdx >= 50) abort();
  if (p.rssi.ucRssiSampleIdx >= PWRSAVE_RSSI_SLOTS || p.rssi.rssiPtr >= PWRSAVE_RSSI_SLOTS) abort();
  if (p.rssi.ucNumRssiSamples > PWRSAVE_RSSI_SLOTS) abort();
  if (((p.uBssPsFlags >> 19) & 0xFF) != record[CMEM_LPR_SLOT0 + CMEM_LPR_S_DTIM]) abort();
  return 0;
}
