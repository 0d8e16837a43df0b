// Packet filters, the multicast address list and packet coalescing of a station BSS
// while the host sleeps. Up to 12 filters per BSS, each up to 10 byte-compare rules on
// the MAC, LLC/SNAP, network or transport layer of a received data frame. The first
// filter set after the table emptied fixes the mode: 1 passes the matching frames to
// the host and drops the others, 2 holds the matching frames (at most 512) and hands
// them to the host together on the earliest filter delay, on a non-matching frame or
// when the buffer is full. Compared bytes are read through the bounded frame view of
// the offloads: a rule whose bytes lie past the frame does not match.
#pragma once

#include <cstdint>

struct tHalBssEntry;

constexpr uint32_t PKTFLT_MAX_FILTERS = 12, PKTFLT_MAX_RULES = 10, PKTFLT_MAX_MC_ADDRS = 239;
constexpr uint32_t PKTFLT_SET_MSG_FIXED = 20, PKTFLT_RULE_LEN = 22, PKTFLT_MC_MSG_LEN = 1457;
constexpr uint32_t PKTFLT_COALESCE_MAX = 512;
constexpr uint16_t PKTFLT_MATCH_COUNT_RSP = 535, PKTFLT_MATCH_COUNT_RSP_LEN = 344;

struct PktFltRule {
  uint8_t layer;  // 1 MAC, 2 LLC/SNAP, 3 and 4 network, 5 transport
  uint8_t cmp;    // 1 equal, 2 masked equal, 3 not equal, 4 masked not equal, 5 not matched
  uint16_t dataLen;
  uint8_t offset;
  uint8_t data[8];
  uint8_t mask[8];
};
struct PktFltRecord {
  uint8_t valid, unicast, type, id, nRules;
  uint32_t delayMs;
  PktFltRule rules[PKTFLT_MAX_RULES];
};
struct PktFltBss {
  uint8_t mode;  // 0 none, 1 filtering, 2 coalescing
  PktFltRecord filters[PKTFLT_MAX_FILTERS];
  uint32_t mcCount;
  uint8_t mcAddrs[PKTFLT_MAX_MC_ADDRS][6];
  uint8_t unicastCount, mcbcCount;
  uint8_t counted[PKTFLT_MAX_FILTERS];
  uint32_t matchCount[PKTFLT_MAX_FILTERS];
  uint8_t cleared;
};
// Null outside the two BSSes.
PktFltBss* slmPktFltGetBss(uint32_t bssIdx);

// SLM messages 0x125 (set), 0x126 (clear), 0x127 (match counts, answered with 535),
// 0x128 (multicast address list).
uint32_t slmSetPacketFilterMsgHandler(void* msg, uint32_t len, uint8_t* freeMsg);
uint32_t slmClearPacketFilterMsgHandler(void* msg, uint32_t len, uint8_t* freeMsg);
uint32_t slmPacketFilterMatchCountMsgHandler(void* msg, uint32_t len, uint8_t* freeMsg);
uint32_t slmSetMcAddrListMsgHandler(void* msg, uint32_t len, uint8_t* freeMsg);

// The receive dispatcher's frame handlers; each takes the head of work queue `wq`.
uint32_t ProcessRxPacket_ForFilterMatch(uint32_t bdIdx, uint32_t wq);
uint32_t ProcessRxPacket_MCFilterMatch(uint32_t bdIdx, uint32_t wq, uint32_t etherType);

void slmPktFltUpdateFilterCount(uint32_t op, uint32_t filterId, uint32_t unicast, uint8_t bssIdx);
void slmPktFltInitBss(uint8_t bssIdx);
void slmPktFltSetMode(uint32_t type, uint8_t bssIdx);
uint32_t slmPktFltIsDisabled(uint8_t bssIdx);
uint32_t slmPktFltNoUnicastFilter(uint8_t bssIdx);
uint32_t slmPktFltGetMode(uint8_t bssIdx);
uint32_t MCPacketFilterListEmpty(uint8_t bssIdx);
uint32_t slmPktFltIsBroadcast(const uint8_t* addr1);
// CFG item 83, the multicast address list feature.
uint32_t PwrSave_GetMcFilterWord(void);
// The receive dispatcher's earlier names of three predicates.
uint32_t slmPktFltArmed(uint8_t bssIdx);                          // slmIsCoalesceEnabled
uint32_t slmPktFltGroupAddrCheck(uint32_t bdIdx, uint8_t bssIdx);  // MCPacketFilterListEmpty
uint32_t slmPktFltUnicastCheck(uint32_t bdIdx, uint8_t bssIdx);    // slmPktFltNoUnicastFilter

// --- Coalescing -------------------------------------------------------------------------------
struct PktCoalesce {
  uint8_t enabled;
  uint32_t gTotalMatchedPdus;
  uint32_t gCoalesceDelay;
  uint32_t bds[PKTFLT_COALESCE_MAX];
};
extern PktCoalesce gCoalesce;
uint32_t slmEnableCoalesceFilter(void);
uint32_t slmDisableCoalesceFilter(void);
void slmCoalescePacket(uint32_t bdIdx);
void slmStartCoalesceTimer(uint32_t delayMs);
void slmFlushCoalesceBuffer(void);
void slmCoalesceTimeoutHandler(void* arg);
void slmDeinitCoalesceBuffer(void);
uint32_t slmIsCoalesceEnabled(void);
