#include "scan_wmi_pending_stubs.h"

#include "cli.h"

#define CLI_DEFINE_HANDLER(name)                                                  \
  void name(uint32_t argc, char** argv, const uint32_t*) {                        \
    cliPrintf(CLI_LOG_MODULE_CLI, 0, "%s : not available\r\n", argc ? argv[0] : ""); \
  }
CLI_PENDING_HANDLERS(CLI_DEFINE_HANDLER)
#undef CLI_DEFINE_HANDLER

// --- RX management-frame router and off-channel arbiter stand-ins ---------------------------
pending_scan_router_counts pending_scan_router;
pending_scan_wca_counts pending_scan_wca;

namespace {
uint8_t g_router_token;
}

uint32_t WLANRxMgmtFrRt_Open(void** handle) {
  ++pending_scan_router.opens;
  if (pending_scan_router.fail_open) return 1;
  *handle = &g_router_token;
  return 0;
}
uint32_t WLANRxMgmtFrRt_Close(void*) { return ++pending_scan_router.closes, 0; }
uint32_t WLANRxMgmtFrRt_Start(void*, tHalMacContext*) { return ++pending_scan_router.starts, 0; }
uint32_t WLANRxMgmtFrRt_Stop(void*) { return ++pending_scan_router.stops, 0; }
uint32_t WLANRxMgmtFrRt_RegisterObserver(void*, uint32_t, uint32_t, uint32_t, WLANRxMgmtFrRtClientCb callback,
                                         void* arg) {
  ++pending_scan_router.observers;
  pending_scan_router.observer = callback;
  pending_scan_router.observer_arg = arg;
  return 0;
}
uint32_t WLANRxMgmtFrRt_UnregisterObserver(void*, uint32_t) { return ++pending_scan_router.unobservers, 0; }
void WLANRxMgmtFrRt_PostScanSuspTraffic(void*) { ++pending_scan_router.suspends; }
void WLANRxMgmtFrRt_PostScanResumeTraffic(void*) { ++pending_scan_router.resumes; }
uint32_t WlanFrameProc_GetHeaderInfo(const RxMgmtFrameInfo* frame, WlanFrameHeaderInfo* out) {
  *out = {};
  if (!frame || !frame->frame || frame->length < 24) return 1;
  out->bHeaderInfoValid = 1;
  out->ucType = static_cast<uint8_t>(frame->frame[0] >> 2 & 3);
  out->ucSubType = static_cast<uint8_t>(frame->frame[0] >> 4);
  return 0;
}

uint32_t WCA_IsBusy(void*) {
  ++pending_scan_wca.busy_checks;
  return pending_scan_wca.busy;
}
uint32_t WCA_BeginOffchannel(void*, uint32_t, const tWcaScanReq* req, uint8_t* id, uint32_t) {
  ++pending_scan_wca.begins;
  pending_scan_wca.last = *req;
  *id = 1;
  return pending_scan_wca.begin_result;
}

__attribute__((weak)) uint32_t halPS_GetP2pGoBssIdx(tHalMacContext*, uint8_t* bssIdx) {
  *bssIdx = 2;
  return 0;
}
__attribute__((weak)) uint32_t halPS_IsNoaActive(tHalMacContext*, uint8_t) { return 0; }
