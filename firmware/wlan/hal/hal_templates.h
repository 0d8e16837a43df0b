// Beacon and probe-response templates: the host's beacon frame into the TPE's beacon
// memory, changes of the beaconing BSS's parameters, and the probe-response template
// into the firmware's template memory.
#pragma once

#include <cstdint>

struct tHalMacContext;

constexpr uint32_t HAL_SEND_BEACON_LEN = 408;
constexpr uint32_t HAL_BEACON_MAX = 380;
constexpr uint32_t HAL_UPDATE_BEACON_LEN = 22;
constexpr uint32_t HAL_PROBE_RSP_TEMPLATE_LEN = 434;
constexpr uint32_t HAL_PROBE_RSP_TEMPLATE_MAX = 384;

// The host's probe-response element bitmap (which elements of received probe requests
// the firmware answers itself) and the result of the template's element search.
struct tHalProbeRspInfo {
  uint8_t bitmap[32];
  uint32_t found;
};
// Per BSS: the TIM and P2P element offsets of the beacon (+20, 0: no P2P element); the
// two station counters that station-count changes move; the probe-response information
// per BSS and, global, that of the last template (the only part a template for no BSS
// updates).
struct tHalTemplates {
  uint16_t timOffset[2], p2pOffset[2];
  uint8_t staCount[2];
  tHalProbeRspInfo probeRsp[2], probeRspGlobal;
};
extern tHalTemplates halTemplates;

uint32_t halMsg_SendBeaconParam(tHalMacContext* pMac, void* msg, uint32_t len);
uint32_t halMsg_updateBeaconParam(tHalMacContext* pMac, void* msg, uint32_t len);
uint32_t halMsg_UpdateProbeRspTemplate(tHalMacContext* pMac, void* msg, uint32_t len);
void halFW_SetProbeRspTemplateInfo(tHalMacContext* pMac, uint8_t bssIdx, const uint8_t* bitmap, uint32_t found);
uint32_t halMsg_SendBeaconRsp(tHalMacContext* pMac, uint32_t status);
uint32_t halMsg_UpdateBeaconRsp(tHalMacContext* pMac, uint32_t status);
uint32_t halMsg_UpdateProbeRspTemplateRsp(tHalMacContext* pMac, uint32_t status);
