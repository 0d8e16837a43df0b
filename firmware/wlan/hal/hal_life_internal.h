// What the life-cycle modules of this folder share among themselves.
#pragma once

#include <cstdint>

struct tHalMacContext;

// The HAL driver-type byte (low byte of configuration item 34): non-zero switches
// frame translation on for the stations' address-translation entries.
uint8_t halGetDriverTypeByte(tHalMacContext* pMac);
// The firmware's station and BSS requests, handed to the link manager.
uint32_t halFW_AddStaReq(tHalMacContext* pMac, uint8_t staIdx, uint8_t a, uint8_t b, uint8_t fwValue, uint8_t update);
uint32_t halFW_DelStaReq(tHalMacContext* pMac, uint8_t staIdx);
uint32_t halFW_DelBssReq(tHalMacContext* pMac, uint8_t bssIdx);

namespace hal_life {
// True when the last config request carried msgVersion 1 and both capability maps
// have bit 2 (the extended station block, present only at the extended length).
bool extended_block(tHalMacContext* pMac);
// True when the host's and the firmware's capability maps both have `bit`.
bool both_caps(uint32_t bit);
// The default, multicast, non-beacon and beacon indices of a BSS set-up.
void set_bss_rates(tHalMacContext* pMac, uint8_t bssIdx, uint16_t def, uint16_t mcast, uint32_t band);
// Keeps a station's A-MPDU-valid bits in its snapshot record (stations below 16).
void snapshot_ampdu(tHalMacContext* pMac, uint8_t staIdx, uint32_t bits);
// Ends the station's block-ack sessions and frees what they hold.
void release_sta_sessions(tHalMacContext* pMac, uint8_t staIdx);
uint32_t del_sta_update_adu(tHalMacContext* pMac, uint8_t staIdx, uint8_t type, uint8_t uma);
// A status response {type, length, status} sent to the host; the sender's result.
uint32_t send_status(tHalMacContext* pMac, uint16_t type, uint32_t len, uint32_t status, const uint8_t* tail,
                     uint32_t tailLen, const char* failed);
// True while responses go to the host in HAL format (not WMI mode).
bool host_mode(void);
// Stops the pending delete-station's fallback timer.
void cancel_del_sta_timer(tHalMacContext* pMac);
}  // namespace hal_life
