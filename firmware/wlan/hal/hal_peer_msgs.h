// IBSS peer information and the inactive-peer indication, the host's rate settings,
// transmit-failure monitoring, the self station's broadcast rates after a band
// change, and the host's channel list for scanning.
#pragma once

#include <cstdint>

struct tHalMacContext;

constexpr uint32_t HAL_IBSS_PEER_REQ_LEN = 11, HAL_IBSS_PEER_RECORD = 14, HAL_IBSS_PEER_FAIL_LEN = 27;
constexpr uint32_t HAL_RATE_UPDATE_LEN = 46;
constexpr uint32_t HAL_CHAN_LIST_MAX = 47, HAL_CHAN_RECORD = 24;

// The channel list handed to the scan module in its own 40-byte channel records: the
// channel number and the host's six words, and the channel number once more in the
// word where the scan module keeps it.
struct tHalChanListRecord {
  uint32_t channel;
  uint32_t words[6];
  uint32_t scanChannel;
  uint32_t reserved[2];
};
static_assert(sizeof(tHalChanListRecord) == 40, "40-byte channel records");
struct tHalChanList {
  uint32_t count;
  tHalChanListRecord records[HAL_CHAN_LIST_MAX];
};
extern tHalChanList gHalChanList;

uint32_t halMsg_GetIbssPeerInfoReq(tHalMacContext* pMac, void* msg, uint32_t len);
uint32_t halMsg_FillIbssPeerInfo(tHalMacContext* pMac, uint8_t staIdx, uint8_t* record);
uint32_t halMsg_SendIbssPeerInactiveInd(tHalMacContext* pMac, uint8_t bssIdx, uint8_t staIdx);
uint32_t halMsg_RateUpdateInd(tHalMacContext* pMac, void* msg, uint32_t len);
uint32_t halMsg_HandleTxFailMonitoring(tHalMacContext* pMac, void* msg, uint32_t len);
uint32_t halMsg_updateChannelListReq(tHalMacContext* pMac, void* msg, uint32_t len);
uint32_t halUpdateBdRateParams(tHalMacContext* pMac, uint8_t staIdx, uint8_t band);

// The HAL's extended context: the aggregation-control word (0 after boot) that the WMI
// layer asks about.
struct tHalExtContext {
  uint32_t aggregationCtrl;
};
extern tHalExtContext gHalExtContext;
// 1 when the aggregation-control word is non-zero.
uint32_t Is_Aggregation_ctrl_Supported(tHalMacContext* pMac);
