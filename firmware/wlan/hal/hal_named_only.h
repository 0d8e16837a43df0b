// Entries of the HAL that the system names for power save and the link manager
// without saying how they work (hal_named_only.cpp).
#pragma once

#include <cstdint>

struct tHalMacContext;

// The HAL's restore of its state from the two context words the low-power image
// carried through its record.
void halRestoreLowPowerWords(tHalMacContext* pMac);
// The two platform clock registers the HAL provides, written before a BMPS collapse.
void halPlatformClkRegsWrite(uint32_t first, uint32_t second);
// The HAL configuration's TPE coexistence word for coexistence modes other than 1 and 7.
uint32_t halCfg_GetTpeCoexDefault(void);
// The search of a probe-response template's elements for those the firmware needs:
// the status answers the host (0: go on), `found` the search's result.
uint32_t halFW_FindIe(tHalMacContext* pMac, const uint8_t* elements, uint32_t length, uint32_t* found);
// The HAL's handling of a probe response that came in on the default-push queue (the
// caller returns the buffer to the free pool).
void halMsg_HandleProbeRsp(tHalMacContext* pMac, uint32_t bdIdx);
// Power save hears that the firmware is up (the link manager's start answer).
void halPS_FwStarted(tHalMacContext* pMac);
// Power save refreshes its per-BSS flag from the configuration (the WMI start).
void halPS_RefreshBssCfgFlag(tHalMacContext* pMac);
// A 16-bit item of the chip's hardware information (the production test asks for 3).
uint16_t halGetHwInfoItem(uint32_t item);
// The scan and roam manager's test entries of dump commands 45 (sub-command 2), 76
// and 77: a scan setting of a BSS and the OBSS scan's restart; the extended scan's
// start request (taken over) and result indication.
void ObssScan_TestConfig(uint8_t bssIdx, uint8_t a3, uint8_t value);
void WLANSRM_ExtScan_StartReqTest(void* request, uint32_t length);
void WLANSRM_ExtScan_ResultIndTest(void);
// Prints the packet error rates of a station's TPE rate statistics (dump command 272).
void hal_TpeDumpPER(tHalMacContext* pMac, uint8_t staIdx, const uint8_t* stats);

// The firmware's memory/IRQ log buffer that dump command 299 prints: 256 records of
// {a byte, two words, a 64-bit time stamp}.
constexpr uint32_t HAL_MEM_IRQ_LOG_RECORDS = 256;
struct tHalMemIrqLogRecord {
  uint8_t kind;
  uint32_t word0, word1;
  uint64_t time;
};
static_assert(sizeof(tHalMemIrqLogRecord) == 24, "memory/IRQ log records are 24 bytes");
extern tHalMemIrqLogRecord gHalMemIrqLog[HAL_MEM_IRQ_LOG_RECORDS];

// The WLAN subsystem's shutdown flag: non-zero while the subsystem goes down (the
// rate-adaptation tick and the link manager's rate job then do nothing).
extern volatile uint32_t gWlanSubsysShutdown;
inline bool ra_WlanShutdownFlag() { return gWlanSubsysShutdown != 0; }
