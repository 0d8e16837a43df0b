// Indoor-navigation measurement: the HAL visits the request's BSSs one by one on
// their channels, asks the link manager to measure each (291), collects the results
// it returns (531) and, back on the operating channel, answers with all of them.
#pragma once

#include <cstdint>

struct tHalMacContext;

constexpr uint32_t HAL_INNAV_REQ_MIN_LEN = 24;  // before the 8-byte BSSID records
constexpr uint32_t HAL_INNAV_RSP_EMPTY_LEN = 44;
constexpr uint16_t RWLANFW_HOST2FW_INNAV_MEAS_START = 291;
constexpr uint16_t RWLANFW_FW2HOST_INNAV_MEAS_RSP = 531;

struct tHalInNavState {
  uint8_t active;
  uint8_t savedChannel;
  uint32_t savedCbState;
  uint32_t savedFilterMode;
  uint16_t next;         // the next BSSID record
  uint16_t measured;     // the record being measured
  uint8_t* req;          // the request, kept until the answer
  uint8_t* rsp;          // the growing result buffer (from the answer's offset 8)
  uint32_t rspSize;
  uint32_t rtsctsTag;
  uint8_t* param;        // the 13-byte record of the BSSID being tuned to
};
extern tHalInNavState halInNav;

uint32_t halInNav_HandleStartInNavMeasReq(tHalMacContext* pMac, void* msg, uint32_t len);
uint32_t halInNav_StartInNavMeas(tHalMacContext* pMac);
uint32_t halInNav_SendStartInNavMeasMesg(tHalMacContext* pMac, uint8_t* param);
uint32_t halInNav_GetRttRssiResults(tHalMacContext* pMac, const void* fwMsg, uint32_t len);
uint32_t halInNav_SendInNavMeasRspToLim(tHalMacContext* pMac);
// The link manager's result (531): appended, then the next BSSID.
uint32_t halInNav_HandleFwMeasRsp(tHalMacContext* pMac, void* msg, uint32_t len);
