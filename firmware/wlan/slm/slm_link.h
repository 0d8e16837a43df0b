// The peer link monitor of station and P2P-client BSSes (a one-shot corex timer as
// long as the allowed missed beacons, restarted by each beacon of the peer; its
// expiry reports the link loss to the HAL through job 45), the station keep-alive
// timer, the TIM in full power, the weak-link indication to the host (job 57)
// and the deauthentication and debug-information jobs.
#pragma once

#include <cstdint>

struct tHalBssEntry;

constexpr uint8_t SLM_JOB_PEER_LINK_MON = 45;
constexpr uint8_t SLM_JOB_WEAK_STA_LINK_IND = 57;
constexpr uint8_t SLM_JOB_DEAUTH_DISASSOC_ACK = 61;
constexpr uint8_t SLM_JOB_SEND_DEBUG_INFO = 69;
constexpr uint32_t SLM_LINK_MON_RUNNING = 1u << 16;  // of the BSS record's link-monitor flags
constexpr uint32_t SLM_LINK_MON_PAUSED = 1u << 31;   // of the link word
constexpr uint32_t SLM_LINK_MON_TIME = 0x3fffffff;
constexpr uint16_t WLAN_HAL_TX_FAIL_IND = 231;
constexpr uint32_t WLAN_HAL_TX_FAIL_IND_LEN = 18;

// The firmware-to-host serial counter shared by the link-loss and the IBSS
// peer-inactivity indications; the raw tick count of the last job 69.
extern uint16_t slmFw2HostSerial;
extern uint32_t slmDebugInfoLastTicks;
extern uint32_t slmTimNullFramesSent;

uint32_t PeerLinkMonStart(tHalBssEntry* bss);
uint32_t PeerLinkMonStop(tHalBssEntry* bss);
uint32_t PeerLinkMonReset(tHalBssEntry* bss);
void PeerLinkMonPause(tHalBssEntry* bss);
void PeerLinkMonResume(tHalBssEntry* bss);
void PeerLinkMonPauseAll(void);
void PeerLinkMonResumeAll(void);
void Common_PauseResumeLinkMonitor(uint8_t bssIdx, uint32_t resume);
void PeerLinkMonAdjust(uint8_t maxMissedBeacons);
void Common_PostPeerLinkMonJob(void* bss);
uint32_t PeerLinkMonHdlr(void* params);
void StartStaKeepAliveTimer(tHalBssEntry* bss);
void StopStaKeepAliveTimer(tHalBssEntry* bss);
void slmCommonTimIntrHandler(tHalBssEntry* bss, uint32_t source);
uint32_t slmHandleWeakStaLinkInd(void* params);
void Common_PostDeauthDisassocAckJob(uint8_t value);
void Common_PostSendDebugInfoJob(uint32_t reason, uint32_t value);
