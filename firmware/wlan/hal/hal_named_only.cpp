// The HAL's entries that a description names without giving their contents, kept here
// in one place: each says where it is named and what the image does with it, and
// carries the stand-in marker the link-time check reads.
#include "hal_named_only.h"

#include "hal_context.h"
#include "hal_ps.h"
#include "wlan_log.h"
#include "wlan_pal.h"

namespace {
constexpr const char* kLogSource = "halNamedOnly";
}  // namespace

// The link manager's start answer "tells power save that the firmware is up"; power
// save keeps no state for it, so nothing changes.
// Read: the HAL start and the power-save interface descriptions; none gives a body.
// stand-in: halPS_FwStarted
void halPS_FwStarted(tHalMacContext*) {}
// The WMI start ends with power save "refreshing a per-BSS flag from the
// configuration"; neither the flag nor the item is given, so nothing changes.
// Read: the WMI start and the power-save interface descriptions; none gives a body.
// stand-in: halPS_RefreshBssCfgFlag
void halPS_RefreshBssCfgFlag(tHalMacContext*) {}
// The production test's build information carries item 3 of the hardware-information
// lookup, whose items the platform answers and no description gives: 0.
// Read: the production-test message descriptions and the HAL interface summary; none gives a body.
// stand-in: halGetHwInfoItem
uint16_t halGetHwInfoItem(uint32_t) { return 0; }
// Dump command 272 prints a station's packet error rates from its TPE rate statistics;
// the print is not given, so the command reads the statistics and prints nothing.
// Read: the dump-command and TPE rate-statistics descriptions; none gives a body.
// stand-in: hal_TpeDumpPER
void hal_TpeDumpPER(tHalMacContext*, uint8_t, const uint8_t*) {}

// The scan and roam manager's test entries the dump commands call. They live beside the
// HAL's own: the HAL sits below the scan manager and reaches nothing of it but through
// weak references, which would leave these out of the image.
// The OBSS scan's test configuration "stores a scan setting and restarts the scan for
// the BSS"; which setting the three bytes name is not given, so nothing is stored and
// the running scan goes on as it was.
// Read: the dump-command descriptions and the scan-manager interface summary; none gives a body.
// stand-in: ObssScan_TestConfig
void ObssScan_TestConfig(uint8_t, uint8_t, uint8_t) {}
// The extended scan's start-request test entry: its log line is given and it takes the
// request over; what it does with the request is not, so it frees it.
// Read: the dump-command descriptions and the scan-manager interface summary; none gives a body.
// stand-in: WLANSRM_ExtScan_StartReqTest
void WLANSRM_ExtScan_StartReqTest(void* request, uint32_t) {
  WLAN_LOG(WLAN_MODULE_SRM, 1, "ExtScan: Start Req test");
  palFreeCommandBuff(request);
}
// The extended scan's result-indication test entry: named only; nothing is reported.
// Read: the dump-command descriptions and the scan-manager interface summary; none gives a body.
// stand-in: WLANSRM_ExtScan_ResultIndTest
void WLANSRM_ExtScan_ResultIndTest(void) {}

// The low-power image's exit hands back two HAL context words, but which HAL state
// they hold is given nowhere: the HAL restores nothing from them.
// Read: the low-power image and HAL interface summaries; none gives a body.
// stand-in: halRestoreLowPowerWords
void halRestoreLowPowerWords(tHalMacContext*) {}
// The BMPS power-down writes 1 and 15 to two platform clock registers whose addresses
// the platform never gives: nothing is written.
// Read: the BMPS power-down and HAL interface descriptions; none gives a body.
// stand-in: halPlatformClkRegsWrite
void halPlatformClkRegsWrite(uint32_t, uint32_t) {}
// The TPE coexistence value outside modes 1 and 7 is "the HAL configuration's default
// word", which no configuration item or start-up value fills: 0, no coexistence
// hold-off in the TPE.
// Read: the TPE coexistence value, coexistence state and PM-frame descriptions; none gives a body.
// stand-in: halCfg_GetTpeCoexDefault
uint32_t halCfg_GetTpeCoexDefault(void) { return 0; }
// Named as the first step of the host's probe-response template update: which elements
// the firmware needs is given nowhere, so the search finds none and lets the update go
// on (status 0).
// Read: the probe-response template description; none gives a body.
// stand-in: halFW_FindIe
uint32_t halFW_FindIe(tHalMacContext*, const uint8_t*, uint32_t, uint32_t* found) {
  *found = 0;
  return 0;
}
// Named as where the default-push queue's probe responses go: what the HAL does with
// one is given nowhere, so the frame is only returned to the free pool by its caller.
// Read: the monitor-mode push-queue and link-manager BSS record descriptions; none gives a body.
// stand-in: halMsg_HandleProbeRsp
void halMsg_HandleProbeRsp(tHalMacContext*, uint32_t) {}

// Dump command 299 prints the memory/IRQ log buffer; no description says who writes
// records into it, so it stays zero and the dump prints 256 empty records.
// Read: the dump-command descriptions; none gives a body.
// stand-in: gHalMemIrqLog
tHalMemIrqLogRecord gHalMemIrqLog[HAL_MEM_IRQ_LOG_RECORDS];
// The shutdown flag is named as a word that is non-zero while the WLAN subsystem goes
// down; no description says who sets it or when, so it stays 0 in the image and the
// rate-adaptation tick always runs.
// Read: the link-manager interface summary, the rate-adaptation tick and the power-down descriptions; none gives a body.
// stand-in: gWlanSubsysShutdown
volatile uint32_t gWlanSubsysShutdown;
