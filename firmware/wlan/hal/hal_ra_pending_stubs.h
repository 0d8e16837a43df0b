// Temporary versions of rate adaptation's and the transmit-power messages' callees
// whose own work is not built yet (the TX-power manager's global constraints, the PHY's
// mW conversions, the station rate record). Each records its call in
// `pending_ra_calls` and answers what a test steers in `pending_ra_steer`.
#pragma once

#include <cstdint>

struct tHalMacContext;

// TX-power manager (global constraints) and the PHY's conversions.
uint32_t wlanTxPwrMgr_SetConstraintGlobal(tHalMacContext* pMac, uint32_t kind, int8_t dBm);
uint32_t wlanTxPwrMgr_ApplyConstraintsToAll(tHalMacContext* pMac);
uint32_t halPhy_TxPowerMwToIndex(tHalMacContext* pMac, uint32_t mW, uint8_t* index);
uint32_t halPhy_TxPowerIndexToMw(tHalMacContext* pMac, uint8_t index, uint32_t* mW);

// The WLAN subsystem's shutdown word (non-zero while WLAN goes down).
extern volatile uint32_t gWlanSubsysShutdown;
inline bool ra_WlanShutdownFlag() { return gWlanSubsysShutdown != 0; }
// Whether either of the PHY's two temperature-compensation state flags is 1.
bool ra_PhyTempCompFlagsSet(void);

// The link manager's acknowledgement template of a reliable-multicast leader slot
// (declared in hal_lbp.h).
uint32_t slmCreateRmcastAckTemplate(uint8_t xmitterStaIdx, uint8_t rateSelector, uint8_t slot);

struct pending_ra_record {
  uint32_t global_constraints;
  int8_t global_dBm[6];  // by kind
  uint32_t applies_to_all;
  uint32_t mw_to_index_calls, last_mw;
  uint32_t index_to_mw_calls, last_index;
  uint32_t ack_templates, ack_template[3];  // xmitter station, rate selector, slot
};
struct pending_ra_controls {
  uint32_t apply_all_status;
  uint32_t mw_to_index_status;
  uint8_t mw_index;          // the index a mW value converts to
  uint32_t index_to_mw_status;
  uint32_t mw_per_index;     // mW = index x this (10 after reset)
  bool temp_comp_flags;
  uint32_t ack_template_status;  // slmCreateRmcastAckTemplate
};
extern pending_ra_record pending_ra_calls;
extern pending_ra_controls pending_ra_steer;
