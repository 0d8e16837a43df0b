// Channel-time statistics: per channel the time spent on it and the CCA-busy time,
// in the radio block of the link-layer statistics. Every channel change of the
// scan, channel-switch, join and BSS code closes the current channel's period and
// opens one for the next channel.
#include <cstring>

#include "hal_clock.h"
#include "hal_context.h"
#include "hal_internal.h"
#include "hal_llstats.h"
#include "hal_table.h"
#include "rf_channel.h"
#include "wlan_util_io.h"

namespace {

constexpr uint32_t kCcaBusyCounter = 0xfb0814cc;

tHalMacContext* mac() { return halGetMacContext(); }

// True when one of the valid BSSs operates on `channel`.
bool bss_on_channel(uint32_t channel) {
  tHalMacContext* pMac = mac();
  for (uint8_t b = 0; b < HAL_NUM_BSSID; ++b) {
    uint16_t ch = 0, cb = 0;
    if (halTable_IsBssValid(pMac, b) == 0 && halTable_GetBssTimingPair(pMac, b, &ch, &cb) == 0 && ch == channel)
      return true;
  }
  return false;
}

void put32(uint8_t* p, uint32_t v) { hal_bytes::st32(p, v); }

}  // namespace

uint32_t halMsg_TsfDiffToMs(uint64_t start, uint64_t end) {
  return static_cast<uint32_t>((end - start) / 19200u);
}

int32_t halChanStats_FindSlot(uint32_t channel, uint32_t* found) {
  tHalLlRadioStats& r = gHalLlRadio;
  *found = 0;
  for (uint32_t i = 0; i < HAL_LL_NUM_SLOTS; ++i) {
    if (r.slot[i].inUse && r.slot[i].channel == channel) {
      *found = 1;
      return static_cast<int32_t>(i);
    }
  }
  for (uint32_t i = 0; i < HAL_LL_NUM_SLOTS; ++i) {
    if (!r.slot[i].inUse) {
      r.slot[i].inUse = 1;
      r.slot[i].channel = static_cast<uint16_t>(channel);
      ++r.numChannels;
      HAL_LOG(mac(), 4, "Called channel : %d Total channels till now : %d", channel, r.numChannels);
      return static_cast<int32_t>(i);
    }
  }
  HAL_LOG(mac(), 2, "channel array full");
  return -1;
}

void NextChannelStartcalc(uint32_t channel, uint32_t cbState) {
  tHalMacContext* pMac = mac();
  tHalLlRadioStats& r = gHalLlRadio;
  const uint32_t rf = rfGetChannelIndex(static_cast<uint8_t>(channel), cbState);
  if (rf >= INVALID_RF_CHANNEL) {
    HAL_LOG(pMac, 2, "rfGetChannelIndex channel:%d and cbState:%d returned INVALID_RF_CHANNEL !", channel, cbState);
    return;
  }
  uint32_t found = 0;
  const int32_t index = halChanStats_FindSlot(channel, &found);
  HAL_LOG(pMac, 4, "NextChannelStartcalc CHANNEL Number %d and index:%d", channel, index);
  if (index < 0) return;
  tHalLlChannelSlot& s = r.slot[index];
  r.curChannel = static_cast<int32_t>(channel);
  r.curSlot = static_cast<uint32_t>(index);
  s.periodStart = halSysTimerGetTicks();
  if (!bss_on_channel(channel)) {
    r.startingCcaBusy = WLAN_Util_RegRead(kCcaBusyCounter);
    HAL_LOG(pMac, 4, "NextChannelStartcalc StartingCCABusyTimeVal %u channel %d", r.startingCcaBusy, channel);
  }
  if (found) return;
  HAL_LOG(pMac, 4, "numchannels incremented %d", r.numChannels);
  const uint8_t width = cbState == 0 ? 0 : cbState <= 3 ? 1 : 2;
  if (width == 0)
    HAL_LOG(pMac, 4, "Channel width 20 M");
  else if (width == 1)
    HAL_LOG(pMac, 4, "Channel width 40 M");
  else
    HAL_LOG(pMac, 4, "Channel width 80 M");
  s.info[0] = width;
  put32(s.info + 1, rfGetFreqByChannelNumber(channel));
  put32(s.info + 5, rfGetChannelFreqByIdx(rf));
  put32(s.info + 9, 0);
}

void CurrentChannelEndCalc(int32_t channel, uint32_t slot) {
  tHalMacContext* pMac = mac();
  tHalLlRadioStats& r = gHalLlRadio;
  if (channel == -1) {
    HAL_LOG(pMac, 4, "channel no not valid");
    return;
  }
  // A slot index past the table changes nothing.
  if (slot >= HAL_LL_NUM_SLOTS) {
    HAL_LOG(pMac, 2, "channel index Nok");
    return;
  }
  tHalLlChannelSlot& s = r.slot[slot];
  s.periodEnd = halSysTimerGetTicks();
  if (!bss_on_channel(static_cast<uint32_t>(channel))) {
    r.endCcaBusy = WLAN_Util_RegRead(kCcaBusyCounter);
    HAL_LOG(pMac, 4,
            "CurrentChannelEndCalc before currentChannel %d,EndCCABusyTimeVal %u,StartingCCABusyTimeVal %u,cca_busy_time %u ",
            channel, r.endCcaBusy, r.startingCcaBusy, s.ccaBusy);
    // The counter's modular difference is the busy count, across a wrap too.
    const uint32_t delta = r.endCcaBusy - r.startingCcaBusy;
    s.ccaBusy += delta;
    HAL_LOG(pMac, 4, "CurrentChannelEndCalc cca_busy_time after %u,deltaCCATime %u", s.ccaBusy, delta);
  }
  HAL_LOG(pMac, 4, "CurrentChannelEndCalc start time=%u, end time = %u", static_cast<uint32_t>(s.periodStart),
          static_cast<uint32_t>(s.periodEnd));
  HAL_LOG(pMac, 4, "CurrentChannelEndCalc on time before = %u", s.onTimeMs);
  const uint32_t delta = halMsg_TsfDiffToMs(s.periodStart, s.periodEnd);
  s.onTimeMs += delta;
  HAL_LOG(pMac, 4, "CurrentChannelEndCalc delta on time = %u", delta);
  HAL_LOG(pMac, 4, "CurrentChannelEndCalc Current channel on time=%u", s.onTimeMs);
}

void halChanStats_MoveTo(uint8_t channel, uint32_t cbState) {
  CurrentChannelEndCalc(gHalLlRadio.curChannel, gHalLlRadio.curSlot);
  NextChannelStartcalc(channel, cbState);
}

void halChanStats_StartSlot(tHalMacContext*, uint8_t channel, uint32_t cbState) {
  NextChannelStartcalc(channel, cbState);
}

void halChanStats_CopyHomeChannel(tHalMacContext* pMac) {
  tHalLlRadioStats& r = gHalLlRadio;
  if (r.curChannel < 0 || r.curSlot >= HAL_LL_NUM_SLOTS) return;
  r.homeBssChannel = r.slot[r.curSlot];
  r.homeBssChannelIndex = r.curSlot;
  HAL_LOG(pMac, 4, "HomeBssChannel.channelNum  : %d \n", r.homeBssChannel.channel);
  HAL_LOG(pMac, 4, "HomeBss_channel_index  : %d \n", r.homeBssChannelIndex);
}

void halChanStats_CloseOnTime(tHalMacContext*) {
  tHalLlRadioStats& r = gHalLlRadio;
  if (r.curChannel >= 0 && r.curSlot < HAL_LL_NUM_SLOTS) {
    tHalLlChannelSlot& s = r.slot[r.curSlot];
    const uint64_t now = halSysTimerGetTicks();
    s.onTimeMs += halMsg_TsfDiffToMs(s.periodStart, now);
    // The period goes on from here, so that its end does not count this time again.
    s.periodStart = now;
  }
  r.startingCcaBusy = WLAN_Util_RegRead(kCcaBusyCounter);
}
