// Channel change: checked against the RF channel table, held backoffs, the PHY,
// receive processor and timing unit reprogrammed under the WLAN interrupt lock,
// then the link manager told; its answer completes the change.
#include "hal_channel.h"

#include <cstring>

#include "hal_bmu.h"
#include "hal_context.h"
#include "hal_fw.h"
#include "hal_internal.h"
#include "hal_peer_msgs.h"
#include "hal_slm_if.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "hal_callees.h"
#include "rf_channel.h"

using hal_bytes::st32;

namespace {

void fill_record(uint8_t* r, uint8_t channel, uint32_t cbState, uint8_t code, uint32_t word) {
  std::memset(r, 0, SLM_SET_CHANNEL_LEN);
  st32(r + 8, channel);
  st32(r + 12, cbState & 0xFF);
  r[16] = code;
  st32(r + 20, word);
  st32(r + 24, 0);
  st32(r + 28, 255);
}

}  // namespace

uint8_t halUtil_ClassifyChannel(uint32_t channel) { return channel == 0 ? 0 : channel <= 14 ? 1 : 2; }

uint32_t halPhy_ChangeChannel(tHalMacContext* pMac, uint8_t channel, uint32_t force, uint32_t cbState,
                              uint32_t phyFlag, tHalChannelCallback callback, uint32_t context, uint16_t argument,
                              uint8_t requesterCode, uint32_t requesterWord) {
  tHalChannelRequest& req = pMac->hphy.chanReq;
  req.channel = channel;
  req.band = halUtil_ClassifyChannel(channel);
  req.cbState = static_cast<uint8_t>(cbState);
  uint32_t index = rfGetChannelIndex(channel, cbState);
  if (index >= INVALID_RF_CHANNEL) {
    HAL_LOG(pMac, 2, "Channel(%d) and CB State(%d) invalid channelIdx %d, so not changing.\n", channel, cbState, index);
    return 6;
  }
  // Only an accepted change keeps its completion.
  req.callback = callback;
  req.context = context;
  req.argument = argument;
  req.phyStatus = 0;
  const uint8_t centre = static_cast<uint8_t>(rfGetChannelNumber(index));
  if (pMac->hphy.curChannel == centre && pMac->hphy.curCbState == cbState && !force) {
    HAL_LOG(pMac, 2, "Channel(%d) and CB State(%d) are the same as the previous settings, so not changing.\n",
            channel, cbState);
    if (pMac->hal.homeChannel == 0) {
      pMac->hal.homeChannel = channel;
      pMac->hal.band = req.band;
      pMac->hal.cbState = cbState;
    }
    pMac->hal.savedBkoffMask = halMTU_GetBkoffMaskBits(pMac);
    uint8_t record[SLM_SET_CHANNEL_LEN];
    fill_record(record, channel, cbState, 0, 0);
    return halFW_SendSetChannelMesg(pMac, record);
  }
  HAL_LOG(pMac, 4, "(chId %d, band %d, cbState %d) --> (chId %d, band %d cbState %d) ", pMac->hal.homeChannel,
          pMac->hal.band, pMac->hal.cbState, channel, req.band, cbState);
  halPhy_ApplyForcedOrDefaultSetting(pMac, 7, cbState ? 8 : 0);
  pMac->hal.savedBkoffMask = halMTU_GetBkoffMaskBits(pMac);
  halMTU_SetBkoffMaskBits(pMac, 0xFF);
  const uint8_t oldBand = halUtil_ClassifyChannel(pMac->hphy.curChannel), newBand = halUtil_ClassifyChannel(centre);
  HAL_LOG(pMac, 4, "Change Channel  Old C %d B %d, New C %d B %d\n", pMac->hphy.curChannel, oldBand, centre, newBand);
  uint8_t self = halGetSelfStaIdFromIface(pMac, 1);
  if (self != 255 && oldBand != newBand) {
    HAL_LOG(pMac, 4, "Flush BTQM SELF STA Q10\n");
    halBmu_FlushBtqmFrames_forStaidQid(pMac, self, 10);
  }
  return halSetChannel(pMac, channel, cbState, phyFlag, 1, requesterCode, requesterWord);
}

uint32_t halSetChannel(tHalMacContext* pMac, uint8_t channel, uint32_t cbState, uint32_t phyFlag,
                       uint32_t toLinkManager, uint8_t requesterCode, uint32_t requesterWord) {
  uint8_t record[SLM_SET_CHANNEL_LEN] = {};
  HAL_LOG(pMac, 2, "SetChannel(channel %d, cbState %d) \n", channel, cbState);
  if (slmCommonIntrLock) slmCommonIntrLock();
  halPhy_SetBbModeAll(pMac);
  halRxp_SetChannelIndex(pMac, channel);
  uint32_t status = halphy_SetChannel(pMac, channel, cbState, phyFlag);
  halSetNewChannelParams(pMac);
  for (uint32_t b = 0; b < 8; ++b) halMTU_SetBkoffField(pMac, b, halUtil_ClassifyChannel(channel) == 1 ? 0 : 1);
  if (slmCommonIntrUnlock) slmCommonIntrUnlock();
  if (status != 0) {
    HAL_LOG(pMac, 2, "SetChannel(channel %d, cbState %d) Failed(status = %d)\n", channel, cbState, status);
    // The completion reports the PHY's failure.
    pMac->hphy.chanReq.phyStatus = 5;
  }
  if (toLinkManager) {
    fill_record(record, channel, cbState, requesterCode, requesterWord);
    return halFW_SendSetChannelMesg(pMac, record);
  }
  if (WlanRxMgmtRt2Hal_SetChannel) WlanRxMgmtRt2Hal_SetChannel(pMac, channel, cbState, requesterCode, requesterWord);
  return status;
}

uint32_t halSetNewChannelParams(tHalMacContext* pMac) {
  const tHalChannelRequest& req = pMac->hphy.chanReq;
  if (req.band != pMac->hal.band) {
    HAL_LOG(pMac, 4, "%s: detected a band change from %d to %d New Channel %d\n", __func__, pMac->hal.band, req.band,
            req.channel);
    halUpdateBdRateParams(pMac, halGetSelfStaIdFromIface(pMac, 1), req.band);
  }
  pMac->hal.homeChannel = req.channel;
  pMac->hal.band = req.band;
  pMac->hal.cbState = req.cbState;
  return 0;
}

int halGetCoexChannelInfo(uint32_t* first, uint32_t* second) {
  tHalMacContext* pMac = halGetMacContext();
  uint32_t channel[2] = {};
  for (uint8_t b = 0; b < 2; ++b)
    if (pMac && hal_table::bss_valid(pMac, b)) channel[b] = hal_table::g_bss[b].channel;
  if (first) *first = channel[0];
  if (second) *second = channel[1];
  return 0;
}
