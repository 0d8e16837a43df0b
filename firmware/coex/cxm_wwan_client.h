// The WWAN state client: the task "HXP_CLIENT" connects to the modem's
// coexistence service and registers for its WWAN state indication; the
// indication is condensed into a WWAN state record and posted to the control
// plane as message 0x2013, whose handler turns its LTE part into the LTE state,
// the Bluetooth AFH range and the LTE flags. Private to firmware/coex.
#pragma once

#include <cstdint>

#include "hxp_cci.h"

// The client's state, shared with the start-up and crash paths.
struct CxM_HxpClientState {
  uint16_t word;
  uint8_t registered;
  hxp_client_type client;  // 0: not connected
};
extern CxM_HxpClientState CxM_HxpClient;

// What the indication condenses into (the LTE part first; `tech` bit 0 LTE).
struct CxM_WwanStateRecord {
  uint32_t lteUlFreq, lteDlFreq;  // kHz
  uint16_t lteUlBw, lteDlBw;      // indicated bandwidth / 1000
  uint8_t lteConnected;
  uint8_t tddValid;
  uint8_t tddConfig;
  uint8_t lteUlOn;
  uint8_t lteDirection;  // bit 0 an uplink entry was taken, bit 1 a downlink entry
  uint8_t tech;
};
constexpr uint8_t CXM_WWAN_TECH_LTE = 0x1;
constexpr uint32_t CXM_HXP_STATE_IND_BYTES = 92;

// LTE coexistence configuration bits it reads: no AFH range to Bluetooth (5), no
// uplink flag (4).
constexpr uint32_t CXM_LTE_CFG_NO_UL_FLAG = 0x10, CXM_LTE_CFG_NO_AFH = 0x20;

void hxp_client_register_thread(uint32_t param);
void CxM_HXP_Client_DeRegister(void);
int32_t RegisterHxpCoexIndication(void);
void HXP_Client_ErrorCb(hxp_client_type client, void* data);
void HXP_Client_IndicationCb(hxp_client_type client, uint32_t msg_id, void* buf, uint32_t len, void* data);
void CxM_MSG_LTE2CP_HxpStateInd(const CxM_WwanStateRecord* record);
