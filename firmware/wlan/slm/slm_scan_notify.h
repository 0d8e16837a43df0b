// Scan notification: before the HAL takes the radio off the operating channel
// (message 0x104) and after it is back (0x105) the link manager tells every awake
// access point that the station sleeps or is back, one NULL frame at a time through
// the PM-frame sender, and a single buffering TDLS peer the same with a QoS NULL
// (proto power save); or it arms an inline CTS-to-self. It pauses the features that
// must not run while the radio is away and answers the HAL with 516 or 517.
#pragma once

#include <cstdint>

#include "slm_main.h"

// The SLM common flag word; bit 11 ignores the TX status of scan-start frames.
extern uint32_t slmCommonFlags;
constexpr uint32_t SLM_FLAG_START_SCAN_IGNORE_TX_COMP = 0x800;

// Diagnostic counters: one of each pair per message.
extern uint32_t gScanStartCnt, gPwrUpScanStartCnt, gScanStopCnt, gPwrUpScanStopCnt;

constexpr uint32_t SLM_SCAN_MAX_PEERS = 2;
constexpr uint32_t SLM_SCAN_HDR_MAX = 24;  // the host header field of the message
constexpr uint32_t SLM_SCAN_CTS_TEMPLATE_LEN = 512;
constexpr uint32_t SLM_REG_TPE_INLINE_CTS_ADDR = 0xfb08201c;
constexpr uint32_t SLM_REG_TPE_INLINE_CTS_CTRL = 0xfb082018;

// Response statuses.
constexpr uint32_t SLM_SCAN_OK = 0, SLM_SCAN_NOT_POSSIBLE = 1, SLM_SCAN_FAILED = 2;

uint32_t slmScanStartMsgHandler(void* msg, uint32_t length, uint8_t* freeFlag);
uint32_t slmScanStopMsgHandler(void* msg, uint32_t length, uint8_t* freeFlag);
// phase 0 start, 1 stop.
uint32_t slmScanNotifyPeers(uint32_t phase, uint8_t* msg, uint32_t length, uint8_t* freeFlag);
// The completion step of the scan's PM frames (on the SLM workloop, job 28).
void slmScanPmFrameComplete(uint32_t source, uint8_t phase, uint8_t sent, uint8_t ignore, uint8_t selfSta,
                            uint8_t peerSta, uint8_t status);
// The PM-frame sender's report: posts job 28 with the completion record.
void slmScanPostPmComplete(uint32_t source, uint8_t phase, uint8_t sent, uint8_t ignore, const uint8_t* record,
                           uint8_t status);
// Job 28 as the HAL's forwarder hands it on (the record's fields in the order above).
void slmScanJobHandler(uint32_t source, uint8_t phase, uint8_t sent, uint8_t ignore, uint8_t selfSta, uint8_t peerSta,
                       uint8_t status);
uint32_t slmScanSendRsp(uint16_t type, uint32_t status);
// The coexistence PM value of the BSS whose self and BSS stations a peer record
// names (BSS 0 when none does).
uint8_t slmScanPmSettingFor(const uint8_t* record);

// Replaces the handler of SLM message `id` -> the one it had (null for an id
// outside the table); tests answer the HAL's scan messages this way.
SlmMsgHandler slmMsgSetHandler(uint16_t id, SlmMsgHandler handler);

// Test view: the phase's state.
struct slmScanPmState {
  uint8_t count, currentIdx, isStartScanSource, tdlsEntry, pm1AfterPm0;
};
slmScanPmState slmScanGetPmState(void);
