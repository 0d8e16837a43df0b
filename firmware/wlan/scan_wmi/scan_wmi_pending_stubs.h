// Handlers of the console commands whose PHY unit tests are not built yet:
// each prints "<command> : not available" so that dispatch and help are
// complete. The issue that builds those unit tests replaces them.
#pragma once

#include <cstdint>

struct tHalMacContext;

#define CLI_PENDING_HANDLERS(X)                                                                         \
  X(cliPhyTestRead) X(cliPhyTestWrite) X(cliPhyTestStart) X(cliPhyTestSetChannel) X(cliPhyTestRunUnitTest)   \
  X(cliPhyTestRfRead) X(cliPhyTestRfWrite)

#define CLI_DECLARE_HANDLER(name) void name(uint32_t argc, char** argv, const uint32_t* argn);
CLI_PENDING_HANDLERS(CLI_DECLARE_HANDLER)
#undef CLI_DECLARE_HANDLER

// --- Off-channel arbiter (off-channel arbiter issue) -----------------------------------------
// The arbiter's entries the scan engine's arbitrated form calls beyond those the WMI
// layer's stand-ins already give (firmware/wlan/wmi/pending_stubs.h): the busy test
// and the begin request with the scan's descriptor (four callbacks), an overload of the
// WMI layer's stand-in until the arbiter gives the one descriptor. Without WMI the arbiter is
// never active, so none of these runs on the direct path.
struct tWcaScanReq {
  uint8_t reqType, subPriority, channel, pad;
  void (*beginCb)(uint8_t id, void* ctx, uint32_t status);
  void (*endCb)(uint8_t id, void* ctx, uint32_t status);
  void (*startCb)(uint8_t id, uint32_t channel, void* ctx, uint32_t status);
  void (*finishCb)(uint8_t id, uint32_t channel, void* ctx, uint32_t status);
  void* cbCtx;
  uint32_t vdevId;
  uint32_t channelInfo;
  uint32_t flags;
};
uint32_t WCA_IsBusy(void* wca);
uint32_t WCA_BeginOffchannel(void* wca, uint32_t mode, const tWcaScanReq* req, uint8_t* id, uint32_t noaDuration);
struct pending_scan_wca_counts {
  uint32_t busy_checks, begins;
  uint32_t busy;         // WCA_IsBusy's answer
  uint32_t begin_result;  // WCA_BeginOffchannel's answer (1 accepted, 7 refused)
  tWcaScanReq last;
};
extern pending_scan_wca_counts pending_scan_wca;

// --- HAL power save (power-save issue) ---------------------------------------------------
// The P2P group owner's BSS (1 and its index, or 0 and index 2) and whether it runs
// an absence schedule. Weak: the power-save issue's definitions take their place.
uint32_t halPS_GetP2pGoBssIdx(tHalMacContext* pMac, uint8_t* bssIdx);
uint32_t halPS_IsNoaActive(tHalMacContext* pMac, uint8_t bssIdx);
