// The BMPS RSSI monitor of a station BSS: the beacon-miss timer (beacon interval
// + 1/4), the consecutive-miss count that turns missed beacons into penalty samples,
// the evaluation of the average against the host's three thresholds (one report per
// arming, message 526 to the HAL) and the one firmware client (antenna control) that
// is called when the average falls to its threshold.
#pragma once

#include <cstdint>

struct tHalBssEntry;

constexpr uint32_t PWRSAVE_RSSI_MON_SUSPENDED = 1u << 30;  // PwrSaveRssiMonBlock::flagWord
constexpr uint64_t PWRSAVE_RSSI_NO_BEACON = 0xDEADBEEFDEADBEEFull;  // last beacon TSF: none recorded
constexpr uint32_t PWRSAVE_RSSI_MAX_PENALTIES = 20;  // a larger jump of the miss count applies none
constexpr uint16_t PWRSAVE_RSSI_IND_MSG = 526;
constexpr uint16_t PWRSAVE_RSSI_IND_LEN = 16;
constexpr uint8_t PWRSAVE_JOB_FORWARD_TO_HAL = 12;
// With bit 24 of this register set the host must have announced feature 23 for the
// threshold indications to be posted.
constexpr uint32_t PWRSAVE_REG_RSSI_IND_GATE = 0xFB21C088;
constexpr uint32_t PWRSAVE_RSSI_IND_GATE_BIT = 1u << 24;
constexpr uint32_t PWRSAVE_FEAT_RSSI_IND = 23;

// The one client slot. `type` 2 is called by the monitor; `flags` bit 2 the slot
// in use, bits 0 and 1 copied from the registration.
constexpr uint32_t PWRSAVE_RSSI_CLIENT_NOTIFIED = 2;
constexpr uint32_t PWRSAVE_RSSI_CLIENT_IN_USE = 1u << 2;
constexpr uint32_t PWRSAVE_RSSI_CLIENT_TAKEN = 2;  // the registration's answer when the slot is in use
struct PwrSaveRssiClient {
  uint32_t type;
  void (*callback)(tHalBssEntry* bss, int32_t avgRssi);
  uint8_t bssIdx;
  uint8_t rssiCalculationPeriod;  // evaluations skipped after a callback
  uint8_t RSSICount;              // evaluations since the last callback (0: armed)
  int8_t rssiThreshould;          // dBm
  uint32_t flags;
};
extern PwrSaveRssiClient gWlanRssiClients[1];

// The beacon-miss timer of every station BSS (null) or of `bss`, when the BSS is awake.
void RssiMonTmrStart(tHalBssEntry* bss);
void RssiMonTmrStop(tHalBssEntry* bss);
// Stops and starts the timer again unless it was suspended by a stop.
void RssiMonTmrRestart(tHalBssEntry* bss);
void PwrSaveBmps_RssiMonBcnMissCb(void* bss);
// One monitor run: the miss count, its penalty samples, the evaluation every filter
// period and the client's notification.
void PwrSaveBmps_MonBssPeerRssi(tHalBssEntry* bss);
// The threshold evaluation.
void PwrSaveBmps_RssiMonitor(tHalBssEntry* bss);

uint32_t PwrSaveBmps_RssiMonRegisterClient(const PwrSaveRssiClient* client);
uint32_t PwrSaveBmps_RssiMonSetThreshold(uint32_t clientId, int32_t threshold);
uint32_t PwrSaveBmps_RssiMonClearClient(uint32_t clientId);
