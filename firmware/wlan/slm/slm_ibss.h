// IBSS peers: the heartbeat that probes silent peers and reports unanswered probes
// to the host (543), the check that forwards only beacons of the own IBSS, and the
// per-peer RSSI ring whose average the HAL's host-message handlers read.
#pragma once

#include <cstdint>

#include "corex_timer.h"

struct tHalBssEntry;
struct slmCommonStaPrivInfo;

constexpr uint32_t IBSS_RSSI_SAMPLES = 40;
constexpr uint32_t IBSS_PM_SOURCE = 0x800;
constexpr uint16_t IBSS_PEER_INACTIVITY_LEN = 12;
constexpr uint8_t IBSS_AVG_RSSI_NONE = 156;  // -100 dBm as an unsigned byte

// The RSSI ring of one peer (88 bytes): samples are RSSI + 100.
struct tIbssRssiRing {
  uint8_t index;
  struct {
    int8_t sample;
    uint8_t fresh;
  } entry[IBSS_RSSI_SAMPLES];
  uint8_t count;
  uint32_t sum;
};
static_assert(sizeof(tIbssRssiRing) == 88, "the ring's layout");

// Per IBSS BSS.
struct tIbssBssState {
  uint8_t numPeers;
  CorexTimer heartbeatTimer;
  CorexTimer rssiTimer;
};

uint32_t IBSS_GetHeatBeatTimeout(const tHalBssEntry* bss);
void IBSS_StartHeartBeatTimer(tHalBssEntry* bss);
void IBSS_Heartbeat_TimerHandler(void* bss);
void IBSS_HandleTxCompleteInterrupt(uint32_t acknowledged, tHalBssEntry* bss, uint8_t staIdx);
uint32_t IBSS_SendPeerInactivityInd(uint8_t bssIdx, uint8_t staIdx);
uint32_t IBSS_ParseBeacon(uint32_t bdIdx, const tHalBssEntry* bss);
// The check on a beacon body in air order (after the 24-byte header): 1 when it
// carries the own IBSS's SSID.
uint32_t IBSS_CheckBeaconBody(const uint8_t* body, uint32_t bodyLen, uint32_t txSta, const tHalBssEntry* bss);
void IBSS_StartRssiTimer(tHalBssEntry* bss);
void IBSS_RssiUpdate_TimerHandler(void* bss);
void IBSS_RssiAddSample(uint8_t staIdx, uint8_t sample);
void IBSS_RssiReset(slmCommonStaPrivInfo* sta);
void slmCommonGetStaAvgRssi(uint8_t staIdx, uint8_t* out);
void IBSS_DumpRssiTable(uint8_t staIdx);
// The records' and the receive path's hooks: a station added to an IBSS, a beacon
// of a known peer, a heartbeat frame's completion.
uint32_t slmIbssHeartbeatStart(uint8_t staIdx);
uint32_t slmIbssHeartbeatRefresh(uint8_t staIdx);
void slmIbssTxComplete(uint32_t sent, tHalBssEntry* bss, uint8_t peerStaIdx);
// Whether a peer's last frame is within half the heartbeat timeout (ms) of `tsfUs`.
bool IBSS_PeerFresh(uint64_t lastFrameTsfUs, uint64_t tsfUs, uint32_t timeoutMs);
