#include "scan_wmi_pending_stubs.h"

#include "cli.h"

#define CLI_DEFINE_HANDLER(name)                                                  \
  void name(uint32_t argc, char** argv, const uint32_t*) {                        \
    cliPrintf(CLI_LOG_MODULE_CLI, 0, "%s : not available\r\n", argc ? argv[0] : ""); \
  }
CLI_PENDING_HANDLERS(CLI_DEFINE_HANDLER)
#undef CLI_DEFINE_HANDLER

// --- Off-channel arbiter stand-ins -----------------------------------------------------------
pending_scan_wca_counts pending_scan_wca;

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
