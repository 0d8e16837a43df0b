// TDLS peers of the link manager: the per-peer record and the HAL's TDLS command
// (0x13D: link established, link torn down, off-channel switch request).
#pragma once

#include <cstdint>

#include "corex_timer.h"

constexpr uint32_t SLM_TDLS_STAS = 41;

// The record of a TDLS peer station, cleared and tagged with its index when a link
// is set up. The scan's proto power save uses the power-save state too.
struct slmTdlsStaPrivInfo {
  uint8_t staIdx;
  CorexTimer inactivityTimer;
  uint32_t currentTxRxFrameCount;  // frames sent to and QoS data received from the peer
  uint32_t prevTxRxFrameCount;     // at the last inactivity check
  uint8_t tdlsSelfStaPowerSaveState;  // 0 awake, 1 entering, 2 leaving, 3 asleep
};
extern slmTdlsStaPrivInfo gSlmTdlsStaPriv[SLM_TDLS_STAS];

// The TDLS fields of the SLM system configuration: this station may buffer for a
// peer, the peer U-APSD mask, the inactivity time (s) before the station sleeps
// and the frames of service periods after which it wakes.
struct slmTdlsSysCfg {
  uint8_t bufferStaCapable;
  uint8_t tdlsPuapsdMask;
  uint8_t tdlsPuapsdInactivityTime;
  uint8_t tdlsPuapsdRxFrameThresholdInSP;
};
extern slmTdlsSysCfg gSlmTdlsSysCfg;

uint32_t slmTdlsCmdMsgHandler(void* msg, uint32_t length, uint8_t* freeFlag);
uint32_t slmTdlsLinkEstablishMsgHandler(const uint8_t* body, uint32_t len);
uint32_t slmTdlsLinkTeardownMsgHandler(const uint8_t* body, uint32_t len);

// Peer U-APSD, the sleeping side: set-up and removal of a peer, the inactivity
// timer that sends the PM 1 QoS NULL, the completion of its PM frames
// (0 sent, 1 timed out, 2 failed, 3 not sent) and the test hook that sends one.
void slmTdlsPuapsdInit(uint8_t sta);
void slmTdlsPuapsdDeinit(uint8_t sta);
void slmTdlsInactivityTimerHandler(void* record);
void slmTdlsPuapsdTxComplete(uint32_t status, uint8_t sta);
void slmTdlsTestSendNullFrm(uint8_t sta, uint8_t pm);
