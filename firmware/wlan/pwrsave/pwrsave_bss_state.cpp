// The power state of a BSS as the engine keeps it in its per-BSS block, and the
// power-management source word, for the link manager and for power save itself. Built
// into the link manager's library, which reads them on its receive, scan and
// link-monitor paths and sets its sources.
#include "pwrsave_bss.h"

#include "cli_log.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "slm_common.h"
#include "slm_main.h"

namespace {
constexpr uint32_t kLog = 4;
}  // namespace

uint32_t pwrSavePmSourceMask;

uint32_t PwrSave_IsBssPwrActive(uint8_t bssIdx) {
  const tHalBssEntry* bss = bssIdx < SLM_NUM_BSS ? halBssTableGetBssInfo(bssIdx) : nullptr;
  if (!bss) {
    cliLogPrintf(kLog, 1, "PwrActive: NULL BSS Context");
    return 1;
  }
  if (!(bss->flags & 1)) {
    cliLogPrintf(kLog, 1, "PwrActive: Invalid BSS Context");
    return 1;
  }
  return (slmCommonGetBssPrivInfo(bssIdx)->pwr.uBssPsFlags & BSS_PS_BMPS) ? 0 : 1;
}
