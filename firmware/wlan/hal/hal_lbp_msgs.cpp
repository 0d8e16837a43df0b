// Reliable multicast in an IBSS. As a receiver chosen as leader the device keeps
// leader sessions and the receive processor acknowledges the transmitter's multicast
// frames; as a transmitter it keeps transmitter sessions, switches its broadcast
// station's acknowledgement policy and rates, and a 10 s monitor proposes a new leader
// to the host when the link quality of the peers shifts.
#include "hal_lbp.h"

#include <cstring>

#include "hal_internal.h"
#include "hal_life.h"
#include "hal_msg.h"
#include "hal_rate_table.h"
#include "hal_ra.h"
#include "hal_rxp.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "hal_tpe.h"
#include "hal_util.h"
#include "hal_callees.h"
#include "slm_links.h"
#include "wlan_pal.h"
#include "wlan_util_io.h"

// Keeps the session bookkeeping behind reliable multicast. Host messages 219 and 221 are checked,
// their addresses are resolved to station and BSS indexes, and a session record is opened, updated
// or closed. This table starts zeroed, which means free records and no timer. The first session of
// a kind switches the matching hardware behaviour on and the last one switches it off, so
// numXmitSessions must be updated before halMsg_LbpSetBcastStaRates, which reads it. The monitor
// and station additions only propose a leader; the record changes when the host sends its
// acceptance.
tHalLbpTables gHalLbp;

namespace {

constexpr uint16_t kLeaderRsp = 220, kUpdateInd = 221;
constexpr uint32_t kLeaderRspLen = 76, kPickNewLeaderLen = 82;
// The minimum lengths end with the last address read: 12 + 6 = 18 for the request, 28 + 6 = 34 for
// the indication.
constexpr uint32_t kLeaderReqLen = 18, kUpdateIndLen = 34;
constexpr uint32_t kRmcastCtrlVsta = 17, kRmcastCtrlDefault = 14;
// kAckWord is a byte offset into the station descriptor, not a word index.
constexpr uint32_t kDescBytes = 260, kAckWord = 0x10;

#define MAC_FMT "%02x:%02x:%02x:%02x:%02x:%02x"
#define MAC_ARGS(m) (m)[0], (m)[1], (m)[2], (m)[3], (m)[4], (m)[5]

// Both bounds are included. These transmitters need their own setting in the receive processor's
// control field.
bool is_vsta(uint8_t sta) { return sta >= 16 && sta <= 40; }

bool on_24ghz(uint8_t bssIdx) {
  // An index out of range gives channel 0, which counts as not 2.4 GHz.
  const uint16_t ch = bssIdx < HAL_NUM_BSSID ? hal_table::g_bss[bssIdx].channel : 0;
  return ch >= 1 && ch <= 14;
}

int32_t avg_rssi(uint8_t sta) { return halSlm_GetStaAvgRssi(sta); }

void fill_addresses(tHalLbpSession& s, const uint8_t* xmitter) {
  std::memcpy(s.xmitterMac, xmitter, 6);
  // The half-words are built by shifts, so they don't depend on the CPU's byte order:
  // 02:11:22:33:44:55 gives 0x0211, 0x2233 and 0x4455.
  for (int i = 0; i < 3; ++i) s.xmitterHalf[i] = static_cast<uint16_t>(xmitter[2 * i] << 8 | xmitter[2 * i + 1]);
}

void release(void* msg) {
  if (msg) palFreeCommandBuff(msg);
}

// Builds a host message of `len` bytes; null when no buffer is free.
uint8_t* new_msg(uint16_t type, uint32_t len) {
  void* mem = nullptr;
  if (palAllocateCommandBuff(&mem, len) != PAL_STATUS_SUCCESS || !mem) return nullptr;
  auto* m = static_cast<uint8_t*>(mem);
  // Zeroing matters because the senders fill only some fields; whatever they leave out reaches the
  // host as 0. The caller owns the buffer until a send succeeds.
  std::memset(m, 0, len);
  hal_bytes::st16(m, type);
  hal_bytes::st32(m + 4, len);
  return m;
}

// The station and BSS of an address; the lookup's status on failure.
uint32_t find_sta(tHalMacContext* pMac, const uint8_t* mac, uint8_t* sta) {
  return halTable_FindStaidByAddr(pMac, mac, sta);
}

}  // namespace

// --- Responses and indications to the host ------------------------------------------------

uint32_t halMsg_LbpSendLeaderRsp(tHalMacContext* pMac, const uint8_t* leaderMac, const uint8_t* request,
                                 uint32_t status) {
  uint8_t* m = new_msg(kLeaderRsp, kLeaderRspLen);
  if (!m) {
    HAL_LOG(pMac, 2, "RMCAST Memory Allocation Failed!");
    return 28;
  }
  hal_bytes::st32(m + 8, status);
  // The request's type word and transmitter address are echoed back, so request must have at least
  // 18 readable bytes.
  hal_bytes::st32(m + 12, hal_bytes::ld32(request + 8));
  std::memcpy(m + 16, request + 12, 6);
  // Without a leader the address field stays zero.
  if (leaderMac) std::memcpy(m + 28, leaderMac, 6);
  HAL_LOG(pMac, 4, "Sending WLAN_HAL_LBP_LEADER_RSP : status %d ", status);
  const uint32_t r = halSendUmacMsg(pMac, m, kLeaderRspLen);
  // The buffer is freed here only when the send failed; after a success it is no longer this
  // function's to release.
  if (r != 0) {
    HAL_LOG(pMac, 2, "WLAN_HAL_LBP_LEADER_RSP send Failed");
    palFreeCommandBuff(m);
  }
  return r;
}

uint32_t halMsg_LbpSendPickNewLeader(tHalMacContext* pMac, const uint8_t* newLeaderMac, const tHalLbpSession* session) {
  uint8_t* m = new_msg(kUpdateInd, kPickNewLeaderLen);
  if (!m) {
    HAL_LOG(pMac, 2, "Memory Allocation Failed!");
    return 5;
  }
  // Uses the layout that halMsg_LbpUpdateInd reads (indication at 8, role at 12, transmitter at
  // 16, current leader at 28) and adds the proposed leader at 34. Indication 2 marks a proposal;
  // the incoming handler accepts 0 and 1 only.
  hal_bytes::st32(m + 8, 2);
  hal_bytes::st32(m + 12, 1);
  std::memcpy(m + 16, session->xmitterMac, 6);
  std::memcpy(m + 28, session->leaderMac, 6);
  std::memcpy(m + 34, newLeaderMac, 6);
  HAL_LOG(pMac, 4, "Sending WLAN_HAL_LBP_UPDATE_IND : status");
  const uint32_t r = halSendUmacMsg(pMac, m, kPickNewLeaderLen);
  if (r != 0) {
    HAL_LOG(pMac, 2, "WLAN_HAL_LBP_UPDATE_IND send Failed");
    palFreeCommandBuff(m);
  }
  return r;
}

// --- Leader request (219) -------------------------------------------------------------------

uint32_t halMsg_LbpLeaderReq(tHalMacContext* pMac, void* msg, uint32_t len) {
  const auto* m = static_cast<const uint8_t*>(msg);
  if (!m || len < kLeaderReqLen) {
    // Too short for its type and transmitter address: answered 5 from a zeroed request.
    uint8_t empty[kLeaderReqLen] = {};
    // Copies what did arrive behind the header, so the echo is as complete as possible. As len is
    // below 18, at most 9 bytes are copied: a 14-byte message yields the type word and two address
    // bytes.
    if (m && len > 8) std::memcpy(empty + 8, m + 8, len - 8);
    HAL_LOG(pMac, 2, "RMCAST leader request of %u bytes refused", len);
    halMsg_LbpSendLeaderRsp(pMac, nullptr, empty, 5);
    release(msg);
    return 5;
  }
  const uint8_t* xmitter = m + 12;
  HAL_LOG(pMac, 4, "RMCAST Xmitter " MAC_FMT, MAC_ARGS(xmitter));
  uint8_t sta = 0, bss = 0;
  uint8_t leaderMac[6] = {};
  // Stays null unless a leader was found, so a failed search answers with a zero leader address.
  const uint8_t* suggested = nullptr;
  uint32_t status = find_sta(pMac, xmitter, &sta);
  if (status != 0) {
    HAL_LOG(pMac, 2, " RMCAST Xmitter not found");
  } else if ((status = halTable_GetBssIndexForSta(pMac, &bss, sta)) != 0) {
    HAL_LOG(pMac, 2, "RMCAST BSS not found for STA %u", sta);
  } else if (hal_bytes::ld32(m + 8) != 0) {
    // A nonzero type word asks this device itself to lead for the transmitter, and its own station
    // in that BSS is recorded as leader.
    uint8_t self = 0;
    if (halTable_GetBssSelfStaIdxForBss(pMac, bss, &self) != 0) {
      HAL_LOG(pMac, 2, "RMCAST Self STA not found BSS %u", bss);
      release(msg);
      return 5;
    }
    status = halMsg_LbpBecomeLeader(pMac, bss, m, sta, self);
  } else {
    uint8_t leaderSta = 0;
    // No blacklist is passed, so a host query considers all peers of the BSS and leaves the pass
    // counters alone.
    status = halMsg_LbpSuggestLeader(pMac, bss, leaderMac, &leaderSta, nullptr, 0);
    if (status == 0) {
      HAL_LOG(pMac, 4, "RMCAST New Leader " MAC_FMT, MAC_ARGS(leaderMac));
      suggested = leaderMac;
    }
  }
  halMsg_LbpSendLeaderRsp(pMac, suggested, m, status);
  // The response has copied its fields by now, so the request can go.
  release(msg);
  return status;
}

uint32_t halMsg_LbpBecomeLeader(tHalMacContext* pMac, uint8_t bssIdx, const uint8_t* request, uint8_t xmitterSta,
                                uint8_t selfSta) {
  tHalLbpTables& t = gHalLbp;
  if (t.numLeadSessions >= HAL_LBP_LEADERS) {
    HAL_LOG(pMac, 2, "RMCAST exceed Leader sessions %u", t.numLeadSessions);
    return 5;
  }
  int slot = -1;
  for (uint32_t i = 0; i < HAL_LBP_LEADERS; ++i) {
    const tHalLbpSession& s = t.leader[i];
    if (s.state == 0) {
      // The search continues after the first free slot, because an active record for the same
      // transmitter may follow. Finding one returns 0, which makes a repeated request harmless.
      if (slot < 0) slot = static_cast<int>(i);
    } else if (s.state == 1 && s.xmitterStaIdx == xmitterSta) {
      HAL_LOG(pMac, 2, "RMCAST Leader entry already exists");
      return 0;
    }
  }
  if (slot < 0) {
    HAL_LOG(pMac, 2, "RMCAST No free slot available");
    return 5;
  }
  // The acknowledgement goes at rate index 0 on 2.4 GHz, 8 elsewhere.
  const uint8_t rate = on_24ghz(bssIdx) ? 0 : 8;
  // The template is composed before the record is written, so a failure leaves the table and the
  // counter as they were. The slot number goes with it, tying the template to the record.
  if (!slmComposeAckTemplate || slmComposeAckTemplate(xmitterSta, rate, static_cast<uint8_t>(slot)) != 0) {
    HAL_LOG(pMac, 2, "RMCAST ACK template fail %u", xmitterSta);
    return 5;
  }
  tHalLbpSession& s = t.leader[slot];
  s = tHalLbpSession{};
  s.role = 0;
  fill_addresses(s, request + 12);
  // An index out of range leaves the leader address zero rather than reading past the station
  // table.
  if (selfSta < HAL_NUM_STA) std::memcpy(s.leaderMac, hal_table::g_sta[selfSta].mac, 6);
  s.bssIdx = bssIdx;
  s.xmitterStaIdx = xmitterSta;
  s.leaderStaIdx = selfSta;
  s.state = 1;
  // Tested before the increment below, so reception is enabled for the first session only.
  if (t.numLeadSessions == 0) halRxp_EnableReliableMcast(pMac);
  if (is_vsta(xmitterSta)) halRxp_SetRmcastCtrlField(pMac, kRmcastCtrlVsta);
  ++t.numLeadSessions;
  HAL_LOG(pMac, 4, "RMCAST [%u] Xmitter %u BssIdx %u", slot, xmitterSta, bssIdx);
  return 0;
}

// --- Update indication from the host (221) --------------------------------------------------

uint32_t halMsg_LbpUpdateInd(tHalMacContext* pMac, void* msg, uint32_t len) {
  const auto* m = static_cast<const uint8_t*>(msg);
  if (!m || len < kUpdateIndLen) {
    HAL_LOG(pMac, 2, "RMCAST update indication of %u bytes dropped", len);
    release(msg);
    return 5;
  }
  const uint8_t* xmitter = m + 16;
  const uint8_t* leader = m + 28;
  HAL_LOG(pMac, 4, "RMCAST Xmit " MAC_FMT, MAC_ARGS(xmitter));
  HAL_LOG(pMac, 4, "RMCAST Lead " MAC_FMT, MAC_ARGS(leader));
  // Indication 0 is an acceptance and 1 a cancellation; role 1 means this device transmits and 0
  // that it leads.
  const uint32_t indication = hal_bytes::ld32(m + 8), role = hal_bytes::ld32(m + 12);
  uint8_t xSta = 0, xBss = 0, lSta = 0, lBss = 0;
  uint32_t status = 0;
  if (find_sta(pMac, xmitter, &xSta) != 0) {
    HAL_LOG(pMac, 2, "RMCAST Xmit not found");
    status = 5;
  } else if (halTable_GetBssIndexForSta(pMac, &xBss, xSta) != 0) {
    HAL_LOG(pMac, 2, "RMCAST BSS not found Xmitter %u", xSta);
    status = 5;
  } else if (find_sta(pMac, leader, &lSta) != 0) {
    if (indication == 1 && role == 1) {
      HAL_LOG(pMac, 2, " RMCAST Del session without leader");
      // The leader may already have left when a transmitter session is cancelled. HAL_NUM_STA is
      // then only a placeholder, since that cancellation matches on the transmitter alone. The
      // chain ends here, so the BSS comparison is skipped.
      lSta = HAL_NUM_STA;
    } else {
      HAL_LOG(pMac, 2, "RMCAST Leader not found");
      status = 5;
    }
  } else if (halTable_GetBssIndexForSta(pMac, &lBss, lSta) != 0) {
    HAL_LOG(pMac, 2, " RMCAST BSS not found leader %u", lSta);
    status = 5;
  } else if (lBss != xBss) {
    // Leader and transmitter must share a BSS, or the leader could not stand in for its receivers.
    HAL_LOG(pMac, 2, "RMCAST leaderBssIdx %u != bssIdx %u", lBss, xBss);
    status = 5;
  }
  if (status == 0) {
    if (indication == 0)
      status = halMsg_LbpLeaderAccepted(pMac, m, xSta, lSta, xBss);
    else if (indication == 1)
      status = halMsg_LbpLeaderCanceled(pMac, m, xSta, lSta, xBss);
    else {
      HAL_LOG(pMac, 2, "RMCAST unknown LBP Indication %u", indication);
      status = 5;
    }
  }
  release(msg);
  return status;
}

uint32_t halMsg_LbpLeaderAccepted(tHalMacContext* pMac, const uint8_t* ind, uint8_t xmitterSta, uint8_t leaderSta,
                                  uint8_t bssIdx) {
  tHalLbpTables& t = gHalLbp;
  const uint32_t role = hal_bytes::ld32(ind + 12);
  // Only transmitter sessions are opened by an acceptance; leader sessions come from the leader
  // request.
  if (role != 1) {
    HAL_LOG(pMac, 2, "RMCAST expected Xmit Role %u", role);
    return 5;
  }
  if (t.numXmitSessions >= HAL_LBP_XMITTERS) {
    HAL_LOG(pMac, 2, "RMCAST exceed Xmit sessions %u", t.numXmitSessions);
    return 5;
  }
  // A record of this transmitter is reused: an active one, or one whose leader station
  // was deleted (state 0x20), which becomes active again.
  int slot = -1;
  for (uint32_t i = 0; i < HAL_LBP_XMITTERS; ++i) {
    const tHalLbpSession& s = t.xmitter[i];
    if (s.state != 0 && s.xmitterStaIdx == xmitterSta) {
      HAL_LOG(pMac, 2, "RMCAST entry exists %u", i);
      HAL_LOG(pMac, 2, "Existing leader %u New leader %u", s.leaderStaIdx, leaderSta);
      // An existing record wins over a free slot seen earlier. If record 0 is free and record 1
      // belongs to this transmitter, slot goes from 0 to 1, which avoids two records for one
      // transmitter.
      slot = static_cast<int>(i);
      break;
    }
    if (s.state == 0 && slot < 0) slot = static_cast<int>(i);
  }
  if (slot < 0) {
    HAL_LOG(pMac, 2, "RMCAST No free slot available");
    return 5;
  }
  tHalLbpSession& s = t.xmitter[slot];
  // The fields are set one by one instead of clearing the record, because the first record also
  // carries the leader-choice parameters and those must survive.
  s.role = 1;
  std::memcpy(s.leaderMac, ind + 28, 6);
  fill_addresses(s, ind + 16);
  s.bssIdx = bssIdx;
  s.leaderStaIdx = leaderSta;
  s.xmitterStaIdx = xmitterSta;
  // Only active records are counted, so taking over an active one leaves the counter alone, while
  // a free or 0x20 record adds one.
  if (s.state != 1) {
    s.state = 1;
    ++t.numXmitSessions;
  }
  HAL_LOG(pMac, 4, "RMCAST [%u] Role %u Leader %u Xmitter %u BssIdx %u", slot, role, leaderSta, xmitterSta, bssIdx);
  // The counter is already up to date here, which the rate setting relies on. Accepting a new
  // leader for the only session passes through here again and restarts the monitor period.
  if (t.numXmitSessions == 1) {
    halMsg_LeaderMonitorEnable(pMac, 1);
    halMsg_LbpSetBcastStaRates(pMac);
    halMsg_ConfigureBcastStaAckPolicy(pMac, 1);
  }
  return 0;
}

uint32_t halMsg_LbpLeaderCanceled(tHalMacContext* pMac, const uint8_t* ind, uint8_t xmitterSta, uint8_t leaderSta,
                                  uint8_t bssIdx) {
  tHalLbpTables& t = gHalLbp;
  const uint32_t role = hal_bytes::ld32(ind + 12);
  HAL_LOG(pMac, 4, "RMCAST Role %u Leader %u Xmiter %u BSS %u", role, leaderSta, xmitterSta, bssIdx);
  if (role == 0) {
    for (tHalLbpSession& s : t.leader) {
      // A leader session must match both stations and be active; a missing one is logged and still
      // reported as success.
      if (s.state != 1 || s.xmitterStaIdx != xmitterSta || s.leaderStaIdx != leaderSta) continue;
      --t.numLeadSessions;
      s = tHalLbpSession{};
      // The record is cleared first, because halMsg_LbpUpdateRmcastCtrl scans the table and would
      // otherwise still see it.
      if (t.numLeadSessions == 0)
        halRxp_DisableReliableMcast(pMac);
      else
        halMsg_LbpUpdateRmcastCtrl(pMac);
      return 0;
    }
    HAL_LOG(pMac, 2, "RMCAST No Leader session found");
    return 0;
  }
  if (role == 1) {
    for (tHalLbpSession& s : t.xmitter) {
      if (s.state == 0 || s.xmitterStaIdx != xmitterSta) continue;
      // The test of state 1 guards the decrement: a 0x20 record is not in the count and is just
      // cleared. After the last active session the monitor stops and the broadcast station returns
      // to its normal rates and policy.
      if (s.state == 1 && --t.numXmitSessions == 0) {
        HAL_LOG(pMac, 2, "RMCAST No more mcast xmit sessions");
        halMsg_LeaderMonitorEnable(pMac, 0);
        halMsg_LbpSetBcastStaRates(pMac);
        halMsg_ConfigureBcastStaAckPolicy(pMac, 0);
      }
      // A copy is taken because the record is wiped next. The blacklist fields of the record are
      // not carried over.
      const tHalLbpSession kept = s;
      s = tHalLbpSession{};
      if (&s == &t.xmitter[0]) {  // the first record keeps the leader-choice parameters
        s.whiteListRssiThreshold = kept.whiteListRssiThreshold;
        s.maxBlacklistCount = kept.maxBlacklistCount;
        s.minBlacklistCount = kept.minBlacklistCount;
        s.minBadPeriod = kept.minBadPeriod;
      }
      return 0;
    }
    HAL_LOG(pMac, 2, "RMCAST No Xmit session found");
    return 0;
  }
  HAL_LOG(pMac, 2, "RMCAST Unknown role %u", role);
  return 5;
}

void halMsg_LbpUpdateRmcastCtrl(tHalMacContext* pMac) {
  for (const tHalLbpSession& s : gHalLbp.leader)
    if (s.state == 1 && is_vsta(s.xmitterStaIdx)) return;
  halRxp_SetRmcastCtrlField(pMac, kRmcastCtrlDefault);
}

// --- Leader choice --------------------------------------------------------------------------

uint32_t halMsg_LbpSuggestLeader(tHalMacContext* pMac, uint8_t bssIdx, uint8_t* outMac, uint8_t* outStaIdx,
                                 tHalLbpBlackListEntry* blacklist, uint8_t count) {
  const tHalLbpSession& params = gHalLbp.xmitter[0];
  // Looks for the lowest average RSSI, on the idea that a frame the weakest peer receives has
  // likely reached the others. Starting at 0 excludes peers with a positive value.
  int32_t best = 0;
  uint32_t bestIdx = HAL_NUM_STA;
  for (uint32_t i = 0; i < HAL_NUM_STA; ++i) {
    if (!hal_table::sta_valid(pMac, i)) continue;
    const tHalStaEntry& e = hal_table::g_sta[i];
    if (e.staType != 1 || e.bssIdx != bssIdx) continue;
    const int32_t r = avg_rssi(static_cast<uint8_t>(i));
    // Equal values go on, so the later index wins: averages of -40, -62 and -62 at stations 3, 5
    // and 7 select station 7.
    if (r > best) continue;
    if (!blacklist) {
      best = r;
      bestIdx = i;
      continue;
    }
    tHalLbpBlackListEntry* listed = nullptr;
    for (uint8_t k = 0; k < count && k < HAL_NUM_MAX_LEADERS; ++k)
      if (blacklist[k].staIdx == i) listed = &blacklist[k];
    if (!listed) {
      best = r;
      bestIdx = i;
      continue;
    }
    // A pass is counted only when the listed peer would otherwise have been chosen at this point
    // of the scan, not on each scan.
    ++listed->count;
    // With the defaults (2, 10, 12), a peer listed at -70 that now reads -58 is taken back on
    // count 3, since 3 > 2 and 12 > 10. At -65 the gain of 5 is too small, so it waits until count
    // 13 exceeds 12. The parameters come from the first transmitter record for all sessions.
    if (listed->count > params.minBlacklistCount &&
        (r - listed->avgRssi > static_cast<int32_t>(params.whiteListRssiThreshold) ||
         listed->count > params.maxBlacklistCount)) {
      HAL_LOG(pMac, 4, "RMCAST STA %u leaves the blacklist count %u RSSI %d", i, listed->count, r);
      // The entry is not used after this call, which changes the list it points into.
      halLbp_DeleteBlackListLeader(pMac, static_cast<uint8_t>(i));
      best = r;
      bestIdx = i;
    }
  }
  // HAL_NUM_STA still in place means no peer qualified; the tables are dumped to help find out
  // why.
  if (bestIdx >= HAL_NUM_STA) {
    HAL_LOG(pMac, 2, "No Leader Found in BSS Idx %u", bssIdx);
    halMsg_LbpDebug(pMac);
    return 5;
  }
  if (outMac) std::memcpy(outMac, hal_table::g_sta[bestIdx].mac, 6);
  if (outStaIdx) *outStaIdx = static_cast<uint8_t>(bestIdx);
  return 0;
}

// --- Station and BSS life cycle -------------------------------------------------------------

uint32_t halMsg_LbpAddSta(tHalMacContext* pMac, uint8_t staIdx) {
  if (staIdx >= HAL_NUM_STA) return 5;
  const tHalStaEntry& e = hal_table::g_sta[staIdx];
  if (e.staType == 2) {
    // The broadcast station: the leader-choice parameters start at their defaults and
    // the blacklist is empty.
    tHalLbpSession& first = gHalLbp.xmitter[0];
    first.whiteListRssiThreshold = 10;
    first.maxBlacklistCount = 12;
    first.minBlacklistCount = 2;
    first.minBadPeriod = 5;
    first.numBlacklisted = 0;
    std::memset(static_cast<void*>(first.blacklist), 0, sizeof first.blacklist);
    // The minimum bad period is held in the context as well as in the first record, so both get
    // the same default.
    pMac->hal.lbp.minBadPeriod = 5;
    halLbp_ClearBlackList(pMac);
    return 0;
  }
  if (e.staType != 1) return 0;
  if (e.bssIdx >= HAL_NUM_BSSID) return 5;
  // Only peers joining a valid BSS with role 2 can be offered as leader.
  if (!hal_table::bss_valid(pMac, e.bssIdx) || hal_table::g_bss[e.bssIdx].systemRole != 2) return 0;
  // A transmitter session that lost its leader to a station deletion offers the new
  // peer as its leader; active sessions are left to the monitor.
  for (tHalLbpSession& s : gHalLbp.xmitter) {
    if (s.state != 0x20 || s.bssIdx != e.bssIdx) continue;
    HAL_LOG(pMac, 4, "RMCAST Peer STA Added %u", staIdx);
    // The record stays in state 0x20; it becomes active again when the host answers with an
    // acceptance.
    halMsg_LbpSendPickNewLeader(pMac, e.mac, &s);
  }
  return 0;
}

uint32_t halMsg_LbpDelBss(tHalMacContext* pMac) {
  tHalLbpTables& t = gHalLbp;
  // Takes no BSS index: the leader table is emptied as a whole, and the receive processor is
  // switched off only if a session had been counted.
  if (t.numLeadSessions != 0) {
    t.numLeadSessions = 0;
    std::memset(static_cast<void*>(t.leader), 0, sizeof t.leader);
    halRxp_DisableReliableMcast(pMac);
  }
  if (t.numXmitSessions != 0) {
    // Cleared before the rate call, which then sees no active session and restores the ordinary
    // multicast rate. The memset also drops the leader-choice parameters, which the next added
    // broadcast station sets again.
    t.numXmitSessions = 0;
    std::memset(static_cast<void*>(t.xmitter), 0, sizeof t.xmitter);
    halMsg_LbpSetBcastStaRates(pMac);
    halMsg_ConfigureBcastStaAckPolicy(pMac, 0);
    halLbp_ClearBlackList(pMac);
  }
  // Runs even without sessions; with no timer allocated it does nothing.
  halMsg_LeaderMonitorEnable(pMac, 0);
  return 0;
}

// --- Leader monitor -------------------------------------------------------------------------

namespace {
// Neither callback argument is needed, as the context is fetched globally.
void monitor_expired(void*, palTimer*) { halMsg_LeaderMonitorTimerHandler(halGetMacContext()); }
}  // namespace

uint32_t halMsg_LeaderMonitorEnable(tHalMacContext* pMac, uint32_t enable) {
  tHalLbpTables& t = gHalLbp;
  if (!enable) {
    if (t.monitorTimer) {
      palTimerStop(t.monitorTimer);
      palTimerFree(t.monitorTimer);
      // The null pointer is also the signal by which a late expiry knows that the monitor was
      // stopped.
      t.monitorTimer = nullptr;
    }
    return 0;
  }
  // An existing timer is reused, so repeated enabling starts it again without allocating a second
  // one. The pointer is reset on failure so that it never looks allocated.
  if (!t.monitorTimer && (palTimerAlloc(&t.monitorTimer, 0, monitor_expired, nullptr) != 0 || !t.monitorTimer)) {
    t.monitorTimer = nullptr;
    HAL_LOG(pMac, 2, "Timer Allocation Failed");
    return 5;
  }
  if (palTimerStart(t.monitorTimer, HAL_LBP_MONITOR_MS) != 0) {
    HAL_LOG(pMac, 2, "Fail to start Leader Monitor timer");
    return 5;
  }
  return 0;
}

void halMsg_LeaderMonitorTimerHandler(tHalMacContext* pMac) {
  tHalLbpTables& t = gHalLbp;
  HAL_LOG(pMac, 4, "RMCAST Leader Monitor Timer");
  // Returning here also skips the restart at the end, so a stopped monitor does not revive itself.
  if (!t.monitorTimer) {
    HAL_LOG(pMac, 2, "Leader Monitor timer stopped already");
    return;
  }
  if (t.numXmitSessions != 0) {
    for (tHalLbpSession& s : t.xmitter) {
      if (s.state != 1) continue;
      const int32_t current = avg_rssi(s.leaderStaIdx);
      uint8_t mac[6] = {}, sta = HAL_NUM_STA;
      tHalLbpLeaderSession& bl = pMac->hal.lbp;
      // Passing the blacklist means that each monitor run can advance pass counts and take peers
      // back. Without a candidate this session is left as it is.
      if (halMsg_LbpSuggestLeader(pMac, s.bssIdx, mac, &sta, bl.blackList, bl.numBlistLeader) != 0) continue;
      const int32_t suggested = avg_rssi(sta);
      // The margin avoids switching on small differences: with the leader at -50, a peer at -58 is
      // proposed (8 > 7) but one at -57 is not. A leader weaker than the suggestion, say -70
      // against -65, was passed over in the search, for instance because it is blacklisted.
      if (sta != s.leaderStaIdx && (current - suggested > 7 || current < suggested)) {
        HAL_LOG(pMac, 4, "RMCAST New Leader " MAC_FMT, MAC_ARGS(mac));
        HAL_LOG(pMac, 4, "RMCAST New Leader (%u) RSSI %d Old Leader (%u) RSSI %d", sta, suggested, s.leaderStaIdx,
                current);
        // Only a proposal: the session keeps its leader, and the next run may propose again if the
        // host has not answered.
        halMsg_LbpSendPickNewLeader(pMac, mac, &s);
      }
    }
  }
  // The handler arms the next period itself, after the work is done, so runs do not overlap.
  palTimerStart(t.monitorTimer, HAL_LBP_MONITOR_MS);
}

// --- Broadcast station ----------------------------------------------------------------------

void halMsg_ConfigureBcastStaAckPolicy(tHalMacContext* pMac, uint32_t enable) {
  for (uint32_t i = 0; i < HAL_NUM_STA; ++i) {
    if (!hal_table::sta_valid(pMac, i) || hal_table::g_sta[i].staType != 2) continue;
    uint8_t desc[kDescBytes] = {};
    const auto sta = static_cast<uint8_t>(i);
    // The descriptor is read, changed and written back whole, so its other fields keep their
    // values. Only the first valid broadcast station is handled.
    halTpe_ReadStaDesc(pMac, sta, desc);
    hal_bytes::st32(desc + kAckWord, enable ? HAL_LBP_ACK_ON : HAL_LBP_ACK_OFF);
    // Clears the low six bits of the following word for both settings, so 0x1ff becomes 0x1c0.
    hal_bytes::st32(desc + kAckWord + 4, hal_bytes::ld32(desc + kAckWord + 4) & ~0x3Fu);
    halTpe_WriteStaDesc(pMac, sta, desc);
    HAL_LOG(pMac, 4, "RMCAST BCAST ACK Policy %u", enable);
    return;
  }
  HAL_LOG(pMac, 2, "RMCAST BCAST Station not found");
}

void halMsg_LbpSetBcastStaRates(tHalMacContext* pMac) {
  // Callers must have updated numXmitSessions already, since it alone decides between the
  // reliable-multicast and the ordinary rates.
  const bool active = gHalLbp.numXmitSessions != 0;
  for (uint32_t i = 0; i < HAL_NUM_STA; ++i) {
    if (!hal_table::sta_valid(pMac, i) || hal_table::g_sta[i].staType != 2) continue;
    const auto sta = static_cast<uint8_t>(i);
    halMacRaStaReset(pMac, sta);
    // The fixed rate is used only if validation returns it unchanged; a rate that would be
    // replaced leaves the choice to rate adaptation. Zero means that the host set none.
    if (active && gHalLbp.fixedRate != 0 && halRate_ValidateRateIdx(gHalLbp.fixedRate) == gHalLbp.fixedRate) {
      const uint32_t r = gHalLbp.fixedRate;
      halMacRaSendFixedRates(pMac, sta, 0, r, r, r);
    } else if (active) {
      halMacRaSendParamUpdate(pMac, HAL_RA_PARAM_REINIT_STA, sta);  // rate adaptation chooses it
    } else {
      // Without sessions, the configured multicast rate is applied for both rate arguments.
      const uint16_t mgmt = pMac->hal.life.mcastRateIdx;
      halUtil_UpdateStaRates(pMac, sta, hal_table::g_sta[i].bssIdx, mgmt, mgmt);
    }
  }
}

// --- Debug dump -----------------------------------------------------------------------------

void halMsg_LbpDebug(tHalMacContext* pMac) {
  const tHalLbpTables& t = gHalLbp;
  HAL_LOG(pMac, 4, "RXP_CONFIG2_REG 0x%x", WLAN_Util_RegRead(HAL_RXP_MODE_FIELD));
  HAL_LOG(pMac, 4, "RXP_PUSH_WQ_CTRL2_REG 0x%x", WLAN_Util_RegRead(HAL_RXP_RMCAST_CTRL));
  HAL_LOG(pMac, 4, "numLeadSessions %d numXmitSessions %d", t.numLeadSessions, t.numXmitSessions);
  // Free slots are printed too, with their state, so stale contents and counter mismatches show up
  // in the log.
  const auto dump = [pMac](const char* title, const tHalLbpSession* rec, uint32_t n) {
    HAL_LOG(pMac, 4, "%s", title);
    for (uint32_t i = 0; i < n; ++i) {
      const tHalLbpSession& s = rec[i];
      HAL_LOG(pMac, 4, "[%u:%u] Role %u Leader %u Xmiter %u BSS %u", i, s.state, s.role, s.leaderStaIdx,
              s.xmitterStaIdx, s.bssIdx);
      HAL_LOG(pMac, 4, "Mcast Xmiter " MAC_FMT, MAC_ARGS(s.xmitterMac));
      HAL_LOG(pMac, 4, "Mcast Leader " MAC_FMT, MAC_ARGS(s.leaderMac));
    }
  };
  dump("===== RMCAST Leader Table =====", t.leader, HAL_LBP_LEADERS);
  dump("===== RMCAST Xmitter Table =====", t.xmitter, HAL_LBP_XMITTERS);
  HAL_LOG(pMac, 4, "========= RSSI Table ============");
  for (uint32_t i = 0; i < HAL_NUM_STA; ++i) {
    if (!hal_table::sta_valid(pMac, i)) continue;
    const tHalStaEntry& e = hal_table::g_sta[i];
    HAL_LOG(pMac, 4, "STA %2u Type %u BssIdx %u RSSI %d", i, e.staType, e.bssIdx, avg_rssi(static_cast<uint8_t>(i)));
  }
}
