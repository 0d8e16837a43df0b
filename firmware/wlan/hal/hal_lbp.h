// Reliable multicast in an IBSS (leader-based protocol): the transmitter and leader
// session tables, the host's leader request and update indication, the leader
// monitor and the broadcast station's acknowledgement policy and rates.
#pragma once

#include <cstddef>
#include <cstdint>

#include "hal_context.h"

struct palTimer;

// One session record (128 bytes).
struct tHalLbpSession {
  uint32_t role;            // 0 leader session, 1 transmitter session
  uint8_t xmitterMac[6];
  uint16_t xmitterHalf[3];  // the address as big-endian half-words (bytes 0-1, 2-3, 4-5)
  uint8_t leaderMac[6];
  uint8_t bssIdx;
  uint8_t xmitterStaIdx;
  uint8_t leaderStaIdx;
  uint8_t state;  // 0 free, 1 active, 0x20 the leader station was deleted
  // Parameters of the leader choice (first transmitter record only).
  uint8_t whiteListRssiThreshold;
  uint8_t maxBlacklistCount;
  uint8_t minBlacklistCount;
  uint8_t minBadPeriod;
  uint8_t numBlacklisted;
  uint8_t reserved;
  tHalLbpBlackListEntry blacklist[HAL_NUM_MAX_LEADERS];
};
static_assert(sizeof(tHalLbpSession) == 128, "session records are 128 bytes");
static_assert(offsetof(tHalLbpSession, xmitterHalf) == 10 && offsetof(tHalLbpSession, leaderMac) == 16 &&
                  offsetof(tHalLbpSession, state) == 25 && offsetof(tHalLbpSession, numBlacklisted) == 30 &&
                  offsetof(tHalLbpSession, blacklist) == 32,
              "session record layout");

constexpr uint32_t HAL_LBP_LEADERS = 16;
constexpr uint32_t HAL_LBP_XMITTERS = 2;
constexpr uint32_t HAL_LBP_MONITOR_MS = 10000;
constexpr uint32_t HAL_LBP_ACK_ON = 0x151111, HAL_LBP_ACK_OFF = 0x155555;

struct tHalLbpTables {
  tHalLbpSession leader[HAL_LBP_LEADERS];
  uint8_t numLeadSessions;
  tHalLbpSession xmitter[HAL_LBP_XMITTERS];
  uint8_t numXmitSessions;
  palTimer* monitorTimer;  // null: not allocated
  uint16_t fixedRate;      // the host's fixed reliable-multicast HAL rate; 0: none
};
extern tHalLbpTables gHalLbp;

// Host messages 219 and 221 (the handlers release the request).
uint32_t halMsg_LbpLeaderReq(tHalMacContext* pMac, void* msg, uint32_t len);
uint32_t halMsg_LbpUpdateInd(tHalMacContext* pMac, void* msg, uint32_t len);
uint32_t halMsg_LbpSendLeaderRsp(tHalMacContext* pMac, const uint8_t* leaderMac, const uint8_t* request,
                                 uint32_t status);
uint32_t halMsg_LbpSendPickNewLeader(tHalMacContext* pMac, const uint8_t* newLeaderMac, const tHalLbpSession* session);
uint32_t halMsg_LbpBecomeLeader(tHalMacContext* pMac, uint8_t bssIdx, const uint8_t* request, uint8_t xmitterSta,
                                uint8_t selfSta);
uint32_t halMsg_LbpLeaderAccepted(tHalMacContext* pMac, const uint8_t* ind, uint8_t xmitterSta, uint8_t leaderSta,
                                  uint8_t bssIdx);
uint32_t halMsg_LbpLeaderCanceled(tHalMacContext* pMac, const uint8_t* ind, uint8_t xmitterSta, uint8_t leaderSta,
                                  uint8_t bssIdx);
// The weakest acceptable peer of the BSS: 0 with its MAC and index, 5 when none. With a
// blacklist, listed peers count their passes and are taken back under the record's rules.
uint32_t halMsg_LbpSuggestLeader(tHalMacContext* pMac, uint8_t bssIdx, uint8_t* outMac, uint8_t* outStaIdx,
                                 tHalLbpBlackListEntry* blacklist, uint8_t count);
uint32_t halMsg_LbpAddSta(tHalMacContext* pMac, uint8_t staIdx);
uint32_t halMsg_LeaderMonitorEnable(tHalMacContext* pMac, uint32_t enable);
void halMsg_LeaderMonitorTimerHandler(tHalMacContext* pMac);
void halMsg_ConfigureBcastStaAckPolicy(tHalMacContext* pMac, uint32_t enable);
void halMsg_LbpSetBcastStaRates(tHalMacContext* pMac);
void halMsg_LbpUpdateRmcastCtrl(tHalMacContext* pMac);
uint32_t halMsg_LbpDelBss(tHalMacContext* pMac);
void halMsg_LbpDebug(tHalMacContext* pMac);
