// The one road to another channel: the request, the PHY and unit programming
// under the WLAN interrupt lock, the link manager's set-channel message, and
// the completion when it answers.
#pragma once

#include <cstdint>

struct tHalMacContext;

typedef void (*tHalChannelCallback)(tHalMacContext* pMac, uint32_t context, uint32_t status, uint16_t argument);

uint32_t halPhy_ChangeChannel(tHalMacContext* pMac, uint8_t channel, uint32_t force, uint32_t cbState,
                              uint32_t phyFlag, tHalChannelCallback callback, uint32_t context, uint16_t argument,
                              uint8_t requesterCode, uint32_t requesterWord);
uint32_t halSetChannel(tHalMacContext* pMac, uint8_t channel, uint32_t cbState, uint32_t phyFlag,
                       uint32_t toLinkManager, uint8_t requesterCode, uint32_t requesterWord);
uint32_t halSetNewChannelParams(tHalMacContext* pMac);
// 1 for channels 1-14, 2 for other non-zero channels, 0 for channel 0.
uint8_t halUtil_ClassifyChannel(uint32_t channel);
// WLAN's channels for the other radios' coexistence settings: the channel of BSS 0 in
// `first` and of BSS 1 in `second`, 0 for a BSS that is not valid; always 0.
int halGetCoexChannelInfo(uint32_t* first, uint32_t* second);
