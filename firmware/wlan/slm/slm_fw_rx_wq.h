// The firmware's own receive work queue. While some feature holds the firmware in
// the receive data path (a bit of slmFwDataPathMask, slm_rx.h), the receive path
// delivers frames to work queue 16 instead of the host's queue 3; the handler of
// its interrupt (119) shows each frame to the power-save, TDLS, coexistence and
// MAC-filter code, drops what the firmware consumes (NULL and QoS NULL data,
// PS-Poll, Block Ack, consumed beacons) and forwards the rest to queue 3 within a
// frame and time budget. Also: the reliable-multicast default-push queue (17,
// interrupt 120), the per-station RSSI table and the MAC-filter test counters.
#pragma once

#include <cstdint>

constexpr uint32_t SLM_RPE_WQ = 16, SLM_RPE_WQ_SOURCE = 119;
constexpr uint32_t SLM_DEF_PUSH_WQ = 17, SLM_DEF_PUSH_SOURCE = 120, SLM_NDPA_SOURCE = 71;
constexpr uint32_t SLM_HOST_RX_WQ = 3, SLM_FAR_RX_WQ = 14;
// Low bytes: the receive processor's and the RPE's destination work queue.
constexpr uint32_t SLM_REG_RXP_ROUTE = 0xfb080b18, SLM_REG_RPE_ROUTE = 0xfb082410;
// Bit 21 set while the host alone takes received frames.
constexpr uint32_t SLM_REG_HOST_PATH[2] = {0xfb0809b0, 0xfb080990};
constexpr uint32_t SLM_REG_COEX_RX_TSF = 0xfb0815d4;
constexpr uint32_t SLM_REG_RMC_DESC_ADDR = 0xfb08201c, SLM_REG_RMC_UPDATE = 0xfb082018;
constexpr uint32_t SLM_RX_WQ_STAS = 41;
constexpr int8_t SLM_RSSI_NONE = -100;

// Reasons (bits of slmFwDataPathMask) that hold the firmware in the data path.
constexpr uint32_t SLM_FWDP_PS = 1, SLM_FWDP_COEX = 2, SLM_FWDP_MAC_FILTER = 4, SLM_FWDP_PKT_FILTER = 5,
                   SLM_FWDP_SOFTAP = 6, SLM_FWDP_COEX2 = 7, SLM_FWDP_TDLS = 8, SLM_FWDP_ATH = 9,
                   SLM_FWDP_RMCAST = 11;

// The MAC-filter receive test: frames seen, the last data frame's RSSI byte and
// the number of data frames recorded.
struct slmFwRxWqStatsRec {
  uint32_t macFilterFrames;
  uint32_t lastRssiByte;
  uint32_t rssiFrames;
};
extern slmFwRxWqStatsRec slmFwRxWqStats;
extern int8_t slmRxWqStaRssi[SLM_RX_WQ_STAS];
// One run of the queue-16 handler: when `yield` is set (and no TDLS or
// coexistence reason holds the path), more than `frames` frames or more than
// `timeUs` microseconds send the rest to the host. Zero: no budget.
struct slmFwRxWqBudgetRec {
  uint8_t yield;
  uint32_t frames, timeUs;
};
extern slmFwRxWqBudgetRec slmFwRxWqBudget;
// Per-BSS receive accumulators handed to coexistence after a run.
struct slmCoexRxCounters {
  uint32_t frames, data, retries;  // frames other than control frames, data frames, retries
  uint32_t moreData;               // 1 when a frame of the run had the More Data bit
};

// The frame a received BD describes, read only from inside the BD.
struct slmRxWqFrame {
  uint32_t hdrOff;
  uint32_t type, subtype;
  uint8_t sta, bss;     // word 5 bits 8-15 and 0-7
  bool a1Group;         // the group bit of address 1
  bool a1Broadcast;
  bool hasA2;
  uint8_t a2[6];
  uint8_t rssiByte;     // word 7 bits 24-31
  bool flagged;         // word 0 bit 7
  uint32_t rateIdx;     // word 6 bits 23-31
};
// False when the header (frame control and address 1) does not lie in the BD.
bool slmRxWqParseFrame(const uint8_t* bd, slmRxWqFrame* out);
// A chain descriptor (word 0 bits 0-1 = 1) names its frame BD last in a list of
// u16 indices from word 2, ended by 0 or the end of the BD. False when the list
// names none or an index outside the BD range; `slot` is the entry's byte offset.
bool slmRxWqChainFrameBd(const uint8_t* bd, uint32_t* frameBd, uint32_t* slot);
// Frames the firmware consumes: NULL, QoS NULL, PS-Poll, Block Ack and beacons
// that power save consumed.
bool slmRxWqIsConsumed(const slmRxWqFrame& f, bool beaconConsumed);
// The reliable-multicast rate index clamp (8-9 -> 8, 10-11 -> 10, 12 and above -> 12).
uint32_t slmRxWqClampRmcRate(uint32_t rate);

// Returns a BD to the free pool: while the BMU command FIFO holds 16 or more
// entries it waits 10 us at a time, at most 1,000 times, logs the count
// ("FifoWaitcount %d"), then issues the release.
constexpr uint32_t SLM_FIFO_WAIT_POLLS = 1000;
void slmRxWqReleaseBd(uint32_t bd, const char* function, uint32_t line);

// The work-queue interrupt enables saved and written 0 ("ENTERLOCK"), and written back
// with the set and clear requests made meanwhile ("EXITLOCK").
void slmRxWqHoldIntr(uint32_t saved[2]);
void slmRxWqReleaseIntr(const uint32_t saved[2]);
void slmRxWqPlaceFwInDataPath(uint32_t reason);
void slmRxWqRemoveFwFromDataPath(uint32_t reason);
uint32_t slmIsrPostRxpRpeWq(void* context, uint32_t source);
uint32_t slmFiqRxpDefaultPushWQHandler(void* context, uint32_t source);
uint32_t slmRxWqInit(void);
uint32_t slmRxWqDeinit(void);
uint32_t slmRxWqDefaultPushInit(void);
uint32_t slmRxWqDefaultPushDeinit(void);
void slmRxWqGetMinStaRssi(int8_t* out);
void slmRxWqResetStaRssi(void);
void slmRxWqGetMacFilterCount(uint32_t* out);
void slmRxWqClearMacFilterCount(void);
void slmRxWqGetMacFilterRssi(uint32_t* out);
