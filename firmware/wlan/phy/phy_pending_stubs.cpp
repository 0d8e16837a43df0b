// Temporary versions of the PHY's later callees: each records its call and succeeds.
#include "phy_pending_stubs.h"

#include <cstring>

#include "hal_context.h"
#include "hal_phy.h"

tPhyPendingRecord phyPendingCalls;

void phyPendingReset(void) { std::memset(&phyPendingCalls, 0, sizeof phyPendingCalls); }

uint32_t phyPendingCount(const char* name) {
  uint32_t n = 0, kept = phyPendingCalls.count < PHY_PENDING_KEPT ? phyPendingCalls.count : PHY_PENDING_KEPT;
  for (uint32_t i = 0; i < kept; ++i) n += std::strcmp(phyPendingCalls.calls[i].name, name) == 0;
  return n;
}

const tPhyPendingCall* phyPendingLast(const char* name) {
  uint32_t kept = phyPendingCalls.count < PHY_PENDING_KEPT ? phyPendingCalls.count : PHY_PENDING_KEPT;
  for (uint32_t i = kept; i-- > 0;)
    if (std::strcmp(phyPendingCalls.calls[i].name, name) == 0) return &phyPendingCalls.calls[i];
  return nullptr;
}

namespace {
void note(const char* name, uint32_t nargs = 0, int32_t a = 0, int32_t b = 0, int32_t c = 0, int32_t d = 0) {
  uint32_t i = phyPendingCalls.count++;
  if (i < PHY_PENDING_KEPT) phyPendingCalls.calls[i] = {name, {a, b, c, d}, nargs};
}
}  // namespace

uint32_t pttRxLoopbackFailures;
uint8_t pttGainTablesFrozen;

void pttModuleInitDefaults(tHalMacContext*) {
  note("pttModuleInitDefaults");
}
uint32_t pttSetTpcMode(uint32_t a0) {
  note("pttSetTpcMode", 1, static_cast<int32_t>(a0));
  return 0;
}
void pttDpdBypassUpdate(void) {
  note("pttDpdBypassUpdate");
}
uint32_t halWlanBridgeAhbError_IntrHandler(void*, uint32_t a1) {
  note("halWlanBridgeAhbError_IntrHandler", 1, static_cast<int32_t>(a1));
  return 0;
}
uint32_t halTxpError_IntrHandler(void*, uint32_t a1) {
  note("halTxpError_IntrHandler", 1, static_cast<int32_t>(a1));
  return 0;
}
void halRegBckup_SelectTables(tHalMacContext*) {
  note("halRegBckup_SelectTables");
}
void halSetPhyBandwidth(uint8_t a0, uint32_t a1) {
  note("halSetPhyBandwidth", 2, static_cast<int32_t>(a0), static_cast<int32_t>(a1));
}
void FillPlutFromNvCacheTempCompCorr(int32_t a0) {
  note("FillPlutFromNvCacheTempCompCorr", 1, a0);
}
uint32_t phyDbgPktgen_Start(uint32_t power, uint32_t rate, uint32_t length, uint32_t, uint32_t, uint8_t*, uint32_t,
                            uint32_t, uint32_t, uint32_t, uint32_t, const uint8_t*, const uint8_t*, const uint8_t*,
                            uint32_t) {
  note("phyDbgPktgen_Start", 3, static_cast<int32_t>(power), static_cast<int32_t>(rate), static_cast<int32_t>(length));
  phyRegRmw(0xfb004058, 0, 1);
  return 0;
}
void phyDbgPktgen_Stop(void) {
  note("phyDbgPktgen_Stop");
  phyRegRmw(0xfb004058, 1, 0);
}
// Records the varying arguments: the gain word, the two coupler flags and the last one.
void pttDpdChannelCal(uint32_t, uint32_t, uint32_t, uint32_t g, uint32_t x, uint32_t y, uint32_t z) {
  note("pttDpdChannelCal", 4, static_cast<int32_t>(g), static_cast<int32_t>(x), static_cast<int32_t>(y),
       static_cast<int32_t>(z));
}
void FillPlutFromNvCache(void) {
  note("FillPlutFromNvCache", 1, static_cast<int32_t>(halGetMacContext()->hphy.curChannel));
}
void pttCalPlut(int32_t out[2]) {
  note("pttCalPlut");
  out[0] = out[1] = 0;
}
uint32_t pttRxLoopbackGainCheck(void) {
  note("pttRxLoopbackGainCheck");
  if (!pttRxLoopbackFailures) return 0;
  --pttRxLoopbackFailures;
  return 1;
}
void halReportBootTest(const uint8_t* mask) {
  note("halReportBootTest", 1, *mask);
}
