// TDLS peers of the link manager: the per-peer record, the HAL's TDLS command
// (0x13D: link established, link torn down, off-channel switch request), peer
// U-APSD in both roles with its action frames (PTI, PTR), and the off-channel
// switching with the channel-switch handshake.
#pragma once

#include <cstdint>

#include "corex_timer.h"

constexpr uint32_t SLM_TDLS_STAS = 41;
constexpr uint32_t SLM_TDLS_TEMPLATE_LEN = 128;  // a BD with its frame
constexpr uint32_t SLM_TDLS_MAX_CHANNELS = 127, SLM_TDLS_MAX_OPER_CLASSES = 31;

// The record of a TDLS peer station, cleared and tagged with its index when a link
// is set up. The scan's proto power save uses the power-save state too.
struct slmTdlsStaPrivInfo {
  uint8_t staIdx;
  uint8_t dialogToken;      // of the last PTI sent; incremented before each PTI
  uint8_t ptiTimerRunning;  // 1 while the PTI window timer is armed
  uint32_t lastSericePeriodInMs;
  CorexTimer ptiWindowTimer;
  CorexTimer ptrTimer;
  uint8_t ptiTemplate[SLM_TDLS_TEMPLATE_LEN];
  uint8_t ptrTemplate[SLM_TDLS_TEMPLATE_LEN];
  uint8_t templatesValid;  // bit 0 PTI, bit 1 PTR
  CorexTimer inactivityTimer;
  uint32_t currentTxRxFrameCount;  // frames sent to and QoS data received from the peer
  uint32_t prevTxRxFrameCount;     // at the last inactivity check
  uint8_t tdlsSelfStaPowerSaveState;  // 0 awake, 1 entering, 2 leaving, 3 asleep
  uint32_t tdlsRxFrameInServicePeriod;
  // Off channel.
  CorexTimer tdlsChannelSwitchTimer;
  CorexTimer tdlsChannelSwitchResponseTimer;
  CorexTimer tdlsChannelSwitchTimeoutTimer;
  CorexTimer tdlsReturnToBaseChannelTimer;
  uint8_t tdlsOffChannelState;  // 0 base channel, 1 (the AP's record) PM 1 in flight, 2 off channel
  uint8_t tdlsOffchannelRole;   // 0 none, 1 initiator, 2 responder
  uint8_t offChannel, channelOffset;
  uint16_t switchTime, switchTimeout;  // ms, or the peer's raw value below 1000 us
  uint8_t switchTimeRaw, switchTimeoutRaw;  // 1: the value above is the peer's us, kept as given
  uint8_t tdlsOffchannelFrameTracker;  // 0 none, 1 request sent, 2 request received, 3 response sent, 4 accepted
  uint8_t offChanReqRecieveTdlsStaIdx;  // (the AP's record) the peer whose request is answered
  uint8_t tdlsOffChannelSupport;        // 3: requests from the peer are declined
  uint8_t operClass;
  uint8_t validChannelsLen;
  uint8_t validChannels[SLM_TDLS_MAX_CHANNELS];
  uint8_t validOperClassesLen;
  uint8_t validOperClasses[SLM_TDLS_MAX_OPER_CLASSES];
  uint8_t chswReqTemplate[SLM_TDLS_TEMPLATE_LEN];
  uint8_t chswRspTemplate[SLM_TDLS_TEMPLATE_LEN];
  uint8_t chswTemplatesValid;  // bit 0 request, bit 1 response
  uint8_t chswRspWork[SLM_TDLS_TEMPLATE_LEN];  // the response handed to the PM-frame sender
};
extern slmTdlsStaPrivInfo gSlmTdlsStaPriv[SLM_TDLS_STAS];

// The TDLS fields of the SLM system configuration: this station may buffer for a
// peer, the peer U-APSD mask, the inactivity time (s) before the station sleeps,
// the frames of service periods after which it wakes, the PTR time-out (ms) and
// the PU indication window (beacon intervals).
struct slmTdlsSysCfg {
  uint8_t bufferStaCapable;
  uint8_t tdlsPuapsdMask;
  uint8_t tdlsPuapsdInactivityTime;
  uint8_t tdlsPuapsdRxFrameThresholdInSP;
  uint16_t tdlsPtrTimeoutMs;
  uint16_t tdlsPuIndicationWindow;
};
extern slmTdlsSysCfg gSlmTdlsSysCfg;

// The off-channel configuration: flags (bit 0 an off channel is set up), the
// switch time and time-out the requests carry, and the wait for a response (ms).
struct slmTdlsOffChannelCfg {
  uint8_t flags;
  uint16_t switchTime;
  uint16_t switchTimeout;
  uint16_t rspTimeout;
};
extern slmTdlsOffChannelCfg gSlmTdlsOffChannelCfg;

uint32_t slmTdlsCmdMsgHandler(void* msg, uint32_t length, uint8_t* freeFlag);
uint32_t slmTdlsLinkEstablishMsgHandler(const uint8_t* body, uint32_t len);
uint32_t slmTdlsLinkTeardownMsgHandler(const uint8_t* body, uint32_t len);
// Stops every timer of a record (before it is cleared: a running timer stays linked).
void slmTdlsStopAllTimers(slmTdlsStaPrivInfo& r);

// Peer U-APSD, the sleeping side: set-up and removal of a peer, the inactivity
// timer that sends the PM 1 QoS NULL, the completion of its PM frames
// (0 sent, 1 timed out, 2 failed, 3 not sent) and the test hook that sends one.
void slmTdlsPuapsdInit(uint8_t sta);
void slmTdlsPuapsdDeinit(uint8_t sta);
// A valid TDLS peer still has U-APSD delivery or trigger queues.
bool slmTdlsAnyUapsdPeer();
void slmTdlsInactivityTimerHandler(void* record);
void slmTdlsPuapsdTxComplete(uint32_t status, uint8_t sta);
void slmTdlsTestSendNullFrm(uint8_t sta, uint8_t pm);
void slmTdlsDumpPuapsdState(uint8_t sta);
// The HAL dump command's entries: a NULL with the PM bit (pm 1) to the peer, the
// U-APSD state and configuration logs, and the firmware out of the data path (the
// TDLS reason given up).
uint32_t slmTdlsSendNullFrmWithPm(uint8_t sta, uint8_t pm);
void slmTdlsPrintPuapsdState(uint8_t sta);
void slmTdlsPrintPuapsdConfig(uint8_t sta);
uint32_t slmTdlsRemoveFwFromDataPath(uint8_t sta);

// Frames received from a TDLS peer on the firmware's RPE queue (the 128-byte BD
// image): service-period counting while asleep, the peer's PM bit, EOSP and
// trigger frames on the buffer side.
void slmTdlsRxDataFrameHandler(const uint8_t* bd);
void slmTdlsHandleTriggerFrame(uint8_t sta);
void slmTdlsBtqmSetUapsdCfg(uint8_t sta);
// A frame for a sleeping peer (the 128-byte BD image): announced by a PTI when
// due, then queued in the BTQM.
void slmTdlsTxController(uint16_t bdIdx, const uint8_t* bd);
void slmTdlsStartPeerTrafficIndTimer(uint8_t sta, uint32_t ms);
void slmTdlsPeerTrafficIndCheckHandler(void* record);
void slmTdlsCheckBtqmAndSendPtiFrame(uint8_t sta);
void slmTdlsPtrTimeoutHandler(void* record);

// TDLS action frames (slm_tdls_core.cpp): the receive entry (0 consumed, 1 the
// caller goes on), the PTI and PTR templates and frames, the QoS NULL, the
// indication (542) to the HAL.
uint32_t slmTdlsFrameHandler(uint16_t bdIdx, uint32_t wq);
uint32_t slmTdlsPreparePtiFrameTemplate(uint8_t sta);
uint32_t slmTdlsPreparePtrFrameTemplate(uint8_t sta);
uint32_t slmTdlsSendPtiFrame(uint8_t sta, uint8_t bufferStatus);
uint32_t slmTdlsSendPtrFrame(uint8_t sta, const uint8_t* pti);
uint32_t slmTdlsSendQoSNullFrm(uint8_t sta, uint8_t tid);
uint32_t slmSendTdlsIndication(uint8_t sta, uint8_t reason, uint8_t status);
// Builds a TDLS data frame BD: `bd` (128 bytes) gets the descriptor, the header
// (to address 1, from this station, address 3; `toDs`) and the LLC/SNAP, payload
// type and category, then `payloadLen` bytes of `payload` (action code first).
// Returns the MPDU length, 0 when it does not fit.
uint32_t slmTdlsBuildActionBd(uint8_t* bd, uint8_t txSta, uint8_t queue, bool qos, bool toDs, bool protect,
                              const uint8_t* a1, const uint8_t* a2, const uint8_t* a3, const uint8_t* payload,
                              uint32_t payloadLen);
// Takes a BD, writes the template into it and pushes it to work queue 6 (0 sent).
uint32_t slmTdlsPushTemplate(const uint8_t* bd, const char* who);

// Off channel (slm_tdls_offchan.cpp).
void slmUpdateTdlsStaPrivInfo(const uint8_t* body, uint32_t len);
uint32_t slmTdlsOffChannelInit(uint8_t sta);
void slmTdlsOffChannelDeinit(uint8_t sta);
uint32_t slmTdlsOffChannelSwitchReqMsgHandler(const uint8_t* body, uint32_t len);
uint32_t slmTdlsSendChannelSwitchRequest(uint8_t sta, uint8_t channel);
uint32_t slmTdlsSendChannelSwitchResponse(uint8_t sta, uint16_t status, uint8_t viaPmSender);
void slmTdlsSwitchChannel(slmTdlsStaPrivInfo* r, uint8_t to);
// A received request or response: the frame in air order, its length and the
// offset of its LLC/SNAP header (the header length with the QoS correction).
uint32_t slmTdlsParseChannelSwitchReq(uint8_t sta, const uint8_t* frame, uint32_t len, uint32_t bodyOff);
uint32_t slmTdlsParseChannelSwitchRsp(uint8_t sta, const uint8_t* frame, uint32_t len, uint32_t bodyOff);
void slmTdlsOffChannelHandleTxCompleteInterrupt(uint32_t source, uint32_t status, uint8_t sta);
uint32_t slmTdlsStartOffChannel(uint8_t sta);
uint32_t slmTdlsStopOffChannel(uint8_t sta);
void slmTdlsSetOffChannelState(uint8_t sta, uint8_t state);
uint8_t slmTdlsSelectOffchannel(uint8_t sta);
uint8_t slmTdlsGetOffChannelFlags(void);
uint32_t slmTdlsSetSwitchTime(uint16_t ms);
uint32_t slmTdlsSetSwitchTimeout(uint16_t ms);
uint32_t slmTdlsSetChSwitchRspTimeout(uint16_t ms);
// The dump command's name for the channel-switch response time-out.
uint32_t slmTdlsSetOffChannelTiming(uint16_t ms);
void slmTdlsChannelSwitchTimerHandler(void* record);
void slmTdlsChannelSwitchResponseTimerHandler(void* record);
void slmTdlsChannelSwitchTimeoutTimerHandler(void* record);
void slmTdlsReturnToBaseChannelTimerHandler(void* record);
