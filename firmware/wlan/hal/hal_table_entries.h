// The station and BSS records of the HAL's two static tables, shared by the
// table modules of this folder (life cycle and allocation, field accessors,
// roles, dumps and the leader blacklist). Other code goes through hal_table.h,
// except where it owns an area of a record that `halBssTableGetBssInfo` hands
// out (the BSS default keys of the key code).
#pragma once

#include <cstdint>

#include "hal_context.h"
#include "hal_ps.h"
#include "hal_ra_sta.h"

struct tHalStaEntry {
  uint8_t mac[6];
  uint8_t bssid[6];
  uint16_t assocId;
  uint32_t addrWord[2];  // last two address bytes, first four bytes
  uint8_t signature;     // bits 4-5 generation count, bit 6 authenticated
  uint8_t flags;         // bit 0 valid, 2 HT capable, 4 QoS, 7 peer or TDLS peer
  uint8_t bssIdx;        // 2: none
  uint8_t staIdx;
  uint8_t staIdx2;
  uint8_t staType;  // 0 self, 1 peer, 2 BSS station, 3 AP broadcast, 4 TDLS peer
  uint32_t encType;
  uint8_t opMode;
  uint8_t htExtFlags;  // bit 6 beside the HT-capable flag
  uint8_t addByte;
  uint8_t capability;  // bits 0-1 from the add request, bit 3 broadcast rate
  uint8_t dpuIdx, bcastDpuIdx, bcastMgmtDpuIdx, umaIdx;
  uint8_t rateInfo[88];
  uint8_t raByte;
  uint16_t baSession[8];  // 0xFFFF: none
  uint32_t baRecord[8][6];
  uint32_t paramWord;
  uint8_t selfRefCount;
  uint8_t iface;
  // Read by the link manager's station add and delete.
  uint8_t muMimo;           // the host's MU-MIMO capability, when host and firmware announce feature 41
  uint8_t updateFlag;       // the add updates a station that exists
  uint8_t p2pFlag;          // a P2P client
  uint16_t listenInterval;  // beacon intervals
  uint32_t linkTimeout;     // ms, set by the link manager
  tHalRaInfo ra;            // rate adaptation's record of the station
  // The address the station's power-save peer parameters carry (bytes 0-3, 4-5).
  uint32_t psAddrLo;
  uint16_t psAddrHi;
  // The beacon RSSI history (dBm + 100, 0 for a missed beacon) power save keeps for
  // the access point's station, with the index of the next entry.
  uint16_t rssiHist[10];
  uint8_t rssiHistIdx;
};

struct tHalBssEntry {
  uint8_t bssid[6];
  uint8_t bssIdx;
  uint8_t bcastDpuIdx, mgmtDpuIdx;
  uint8_t peerStaIdx;
  uint8_t selfStaIdx;
  uint8_t bcastStaIdx;
  uint8_t members[32];  // bit n: station n belongs to the BSS
  uint8_t flags;        // bit 0 valid
  uint8_t ssid[33];     // length byte, 32 characters
  uint32_t encType;     // 0 none, 1 WEP-40, 2 WEP-104, 3 TKIP, 4 AES
  uint8_t keyIds[4];    // 255: none
  uint8_t ibss;
  uint8_t dtimPeriod;
  uint16_t beaconInterval;
  uint32_t operFlags;  // bits 0-6 protection and coexistence, 27-31 power index
  uint8_t systemRole;
  uint8_t rxpMode;
  uint8_t rxpExtFlag;
  uint32_t linkState;
  uint8_t halBssPersona;  // 0 station, 2 P2P client, 3 P2P group owner
  uint8_t cfgByte;
  uint16_t channel;
  uint16_t cbState;
  uint32_t timing[2];  // 3000 and 10000 after allocation
  uint32_t flagWord;   // 1 after allocation
  uint8_t operCounted;  // a protection counter holds this BSS
  // Power-save settings of the BSS, kept for the buffer manager's U-APSD set-up
  // (halBmu_UpdateStaBMUApMode): bit 0 of `psFlags` lets it program the BSS's
  // stations; bit 21 of `psConfig` selects the extended station configuration.
  // Zero after allocation; the BSS's power-save set-up writes them.
  uint8_t psFlags;
  uint32_t psConfig;
  // The rate index the WMI host chose for this BSS's beacon and probe-response
  // templates (0: the default).
  uint16_t bcnPrbRspRateIdx;
  // Management frames of this BSS that arrive unencrypted are to be dropped.
  uint8_t excludeUnencrypted;
  // Link manager's words of the BSS: the SoftAP timers' periods (ms) and flag
  // word (bit 21: no second timer), the SoftAP keep-alive period (ms), and the
  // station power-save setting (bit 24 of `slmFlags`, bits 8-23 of `slmPsWord`).
  uint32_t softApPeriod[2];
  uint32_t softApFlags;
  uint32_t keepAliveMs;
  uint32_t slmFlags;
  uint32_t slmPsWord;
  uint8_t ucSessionId;        // 2: the session whose timers MCC pauses
  uint8_t tsfSlot;            // the BSS's TSF slot (1 or 3; 0 until the TSF set-up names one)
  uint8_t edcaValid;          // the BSS was given EDCA parameters
  uint8_t operMode;           // the BSS's operating-mode byte (the RXP's TSF pairing compares it)
  uint32_t rxpModeWord;       // the BSS's full receive mode (rxpMode keeps only its low byte)
  uint8_t rfBand;             // the BSS's band: 1 2.4 GHz, 2 5 GHz (0 until the PHY names it)
  uint8_t nwType;             // the BSS's network type (0 and 1 allow beacon early termination)
  uint8_t phyMode;            // 1 and 2: the beacon TBTT the host reports is late by 414 or 77 us
  uint16_t bcnTsOffsetUs;     // the beacons' timestamp offset (us) the reference TBTT leaves out
  tHalBssPsParams psParams;  // the power-save parameter block (hal_ps.h)
  // The TX power constraint manager's block: constraints 8..11, the prevailing value and
  // its source (wlan_txpwr_mgr.h); -1 is "not set".
  int8_t txPwrBlock[6] = {-1, -1, -1, -1, -1, -1};
  // The control-frame rate and power word the link manager's PS-Poll and CTS templates
  // share: bits 8-16 the rate index, bits 17-21 the power index.
  uint32_t ctrlRatePwr;
  uint8_t phyBckupKind;  // the PHY list of the last power-save entry (hal_regbckup.h kinds)
  // Debug switches the dump commands set for the firmware (HAL_BSS_FW_* bits).
  uint8_t fwDbgFlags;
};
// `fwDbgFlags`: the firmware's link monitoring off, its handling of frames from
// unmatched transmitter addresses off, hardware QoS-null frames on.
constexpr uint8_t HAL_BSS_FW_NO_LINK_MONITOR = 1, HAL_BSS_FW_NO_UNKNOWN_ADDR2 = 2, HAL_BSS_FW_HW_QOS_NULL = 4;

namespace hal_table {
extern tHalStaEntry g_sta[HAL_NUM_STA];
extern tHalBssEntry g_bss[HAL_NUM_BSSID];

// Sets or clears station `staIdx`'s bit in the member bitmap of BSS `bssIdx`.
void set_member_bit(uint8_t bssIdx, uint32_t staIdx, bool on);

inline bool sta_in_table(const tHalMacContext* pMac, uint32_t staIdx) {
  return staIdx < pMac->hal.staTableSize && staIdx < HAL_NUM_STA;
}
inline bool sta_valid(const tHalMacContext* pMac, uint32_t staIdx) {
  return sta_in_table(pMac, staIdx) && (g_sta[staIdx].flags & 1);
}
inline bool bss_in_table(const tHalMacContext* pMac, uint32_t bssIdx) {
  return bssIdx < pMac->hal.bssTableSize && bssIdx < HAL_NUM_BSSID;
}
inline bool bss_valid(const tHalMacContext* pMac, uint32_t bssIdx) {
  return bss_in_table(pMac, bssIdx) && (g_bss[bssIdx].flags & 1);
}
}  // namespace hal_table
