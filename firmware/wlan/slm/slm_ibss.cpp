// IBSS heartbeat, beacon check and peer RSSI sampling (see slm_ibss.h).
#include "slm_ibss.h"

#include <cstring>

#include "hal_internal.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "pwrsave_bmps_tsf.h"
#include "pwrsave_dma.h"
#include "pwrsave_lock.h"
#include "slm_common.h"
#include "slm_link.h"
#include "slm_main.h"
#include "slm_callees.h"
#include "slm_pm_frm.h"
#include "slm_tx.h"
#include "wlan_log.h"

namespace {

// Watches the peers of an IBSS through per-station records and two timers. Adding a station
// recounts the peers and restarts the heartbeat, whose period grows with that count; beacons from
// known peers then mark their records as heard. Each heartbeat sweep probes the peers not heard
// from, and a probe that completes unacknowledged becomes an indication to the host. Separately,
// received beacons are checked against the own SSID, and RSSI samples go into a ring per peer that
// the RSSI timer advances and the average is read from.
constexpr char kLogSource[] = "ibss_heartbeat_mon.cpp";
constexpr uint16_t kPeerInactivityInd = 543;
constexpr uint32_t kBeaconCopyLen = 2048;
// The frame occupies bytes 44 to 127 of the BD copy, so a body must start and end inside that
// range.
constexpr uint32_t kFrameOffset = 44, kBdBytes = 128;
constexpr uint32_t kSsidMax = 32;

// The pointer must already be non-null. Callers test this before state_of, which finds the private
// record through bssIdx.
bool valid_bss(const tHalBssEntry* bss) { return bss->bssIdx < SLM_NUM_BSS && (bss->flags & 1); }

// The peers of a BSS: valid stations of it other than its own and broadcast station.
bool is_peer(const tHalBssEntry& bss, uint32_t s) {
  const tHalStaEntry& e = hal_table::g_sta[s];
  // A station with staType 3 is left out too, so it is neither counted, probed nor sampled.
  return (e.flags & 1) && e.bssIdx == bss.bssIdx && s != bss.selfStaIdx && s != bss.bcastStaIdx && e.staType != 3;
}

tIbssBssState& state_of(const tHalBssEntry& bss) { return slmCommonGetBssPrivInfo(bss.bssIdx)->ibss; }

}  // namespace

// A last frame at or ahead of the TSF counts as fresh, since the unsigned subtraction would
// otherwise wrap to a huge age.
bool IBSS_PeerFresh(uint64_t lastFrameTsfUs, uint64_t tsfUs, uint32_t timeoutMs) {
  // The timeout is in milliseconds, the TSFs in microseconds.
  if (lastFrameTsfUs >= tsfUs) return true;
  // Widening to 64 bits comes before the multiplication, so long timeouts don't overflow. With
  // 1000 ms the limit is 500000 us, inclusive: an age of 500001 is stale.
  return tsfUs - lastFrameTsfUs <= static_cast<uint64_t>(timeoutMs) * 1000u / 2;
}

uint32_t IBSS_GetHeatBeatTimeout(const tHalBssEntry* bss) {
  const uint32_t peers = state_of(*bss).numPeers;
  const uint32_t maxMiss = slmCommonGetBssPrivInfo(bss->bssIdx)->maxMissedBeacons;
  // One step per started group of eight peers, capped at 4. With 9 peers, an interval of 100 and
  // 10 missed beacons the result is 100 * 10 * 2 = 2000. No peers gives 0, which callers take as
  // no heartbeat.
  const uint32_t factor = peers == 0 ? 0 : peers <= 8 ? 1 : peers <= 16 ? 2 : peers <= 24 ? 3 : 4;
  const uint32_t ms = bss->beaconInterval * maxMiss * factor;
  WLAN_LOG(WLAN_MODULE_SLM, 4, "@@@ %s:%d numberOfPeers %d ucMaxMissBeacon %d, tuBeaconInterval %d, nCountInMiliSecond %d!!!!",
           __func__, __LINE__, peers, maxMiss, bss->beaconInterval, ms);
  return ms;
}

void IBSS_StartHeartBeatTimer(tHalBssEntry* bss) {
  if (!bss) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "IBSS_StartHeartBeatTimer :Unknown Bss Ctxt");
    return;
  }
  if (!valid_bss(bss)) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "IBSS_StartHeartBeatTimer :Invalid Bss Indx");
    return;
  }
  tIbssBssState& st = state_of(*bss);
  // Stopping comes first, so a timeout of 0 leaves the timer off instead of running on with an old
  // period.
  CorexTimer_Stop(&st.heartbeatTimer);
  const uint32_t timeout = IBSS_GetHeatBeatTimeout(bss);
  if (timeout) CorexTimer_Start(&st.heartbeatTimer, timeout, 0, 0, 0, IBSS_Heartbeat_TimerHandler, bss);
}

void IBSS_Heartbeat_TimerHandler(void* arg) {
  tHalBssEntry* bss = static_cast<tHalBssEntry*>(arg);
  if (!bss) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "IBSS_Heartbeat_TimerHandler :Unknown Bss Ctxt");
    return;
  }
  if (!valid_bss(bss)) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "IBSS_Heartbeat_TimerHandler :Invalid Bss Indx");
    return;
  }
  // The lock covers the whole sweep and the timer restart, and its token must go back to
  // PwrSaveUtility_ExitLock.
  const uint32_t token = PwrSaveUtility_EnterLock();
  const uint64_t tsf = PwrSave_GetBssTsf(bss);
  const uint32_t timeout = IBSS_GetHeatBeatTimeout(bss);
  for (uint32_t s = 0; s < SLM_NUM_STA; ++s) {
    if (!is_peer(*bss, s)) continue;
    slmCommonStaPrivInfo& rec = *slmCommonGetStaPrivInfo(static_cast<uint8_t>(s));
    // The time window excuses a peer only while ibssMissed is 0. Once a sweep has set it, only a
    // nonzero ibssWord, meaning a beacon counted since the last sweep, spares the peer a probe.
    const bool quiet = rec.ibssMissed == 0 && IBSS_PeerFresh(rec.ibssLastSeen, tsf, timeout);
    if (!quiet && rec.ibssWord == 0) {
      WLAN_LOG(WLAN_MODULE_SLM, 4, "IBSS_Heartbeat_TimerHandler :Probing StaIdx:%d", s);
      // The probe goes from the BSS's own station to the peer. Its completion comes back through
      // slmIbssTxComplete, which reports a missing acknowledgement.
      slmPmSendFrm(IBSS_PM_SOURCE, 0, 0, 2, nullptr, nullptr, 0, bss->selfStaIdx, static_cast<uint8_t>(s));
    }
    // Both fields are set for probed and unprobed peers alike, so ibssWord counts afresh for the
    // next period.
    rec.ibssMissed = 1;
    rec.ibssWord = 0;
  }
  // Restarting here works out the period again, so a changed peer count takes effect from the next
  // sweep.
  IBSS_StartHeartBeatTimer(bss);
  PwrSaveUtility_ExitLock(token);
}

void IBSS_HandleTxCompleteInterrupt(uint32_t acknowledged, tHalBssEntry* bss, uint8_t staIdx) {
  if (!bss) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "IBSS_HandleTxCompleteInterrupt :Unknown Bss Ctxt");
    return;
  }
  if (acknowledged) return;
  IBSS_SendPeerInactivityInd(bss->bssIdx, staIdx);
}

uint32_t IBSS_SendPeerInactivityInd(uint8_t bssIdx, uint8_t staIdx) {
  WLAN_LOG(WLAN_MODULE_SLM, 2, "Sending RWLANFW_FW2HOST_IBSS_PEER_INACTIVITY_IND for bssIdx:%d staIdx:%d", bssIdx,
           staIdx);
  // Zeroing the job also clears the message bytes that are not written below. The message itself
  // starts at byte 4.
  uint8_t job[SLM_JOB_LEN] = {};
  job[0] = 12;
  uint8_t* m = job + 4;
  hal_bytes::st16(m, kPeerInactivityInd);
  hal_bytes::st16(m + 2, IBSS_PEER_INACTIVITY_LEN);
  // The mask clears bits 24 to 30 of the serial in the message, while the shared counter advances
  // unmasked.
  hal_bytes::st32(m + 4, slmFw2HostSerial++ & 0x80ffffffu);
  m[8] = bssIdx;
  m[9] = staIdx;
  return slmJobPost(job, 1);
}

uint32_t IBSS_ParseBeacon(uint32_t bdIdx, const tHalBssEntry* bss) {
  // The buffer is static, so a call overwrites the previous copy and two calls must not overlap.
  static uint8_t buf[kBeaconCopyLen];
  if (!bss || PwrSaveUtility_CopyBDPDU2Mem(buf, bdIdx, sizeof buf) == 25) return 0;
  const uint32_t w3 = hal_bytes::ld32(buf + 12), w5 = hal_bytes::ld32(buf + 20);
  const uint32_t txSta = w5 >> 8 & 0xff;
  // Word 3 holds the body offset in bits 7 to 15 and the header length in its top byte; the upper
  // half of word 4 is the MPDU length. An MPDU no longer than its header gives an empty body.
  const uint32_t bodyOff = w3 >> 7 & 0x1ff, hdrLen = w3 >> 24, mpdu = hal_bytes::ld32(buf + 16) >> 16;
  uint32_t bodyLen = mpdu > hdrLen ? mpdu - hdrLen : 0;
  // The body and the word swap's round-up stay inside the copy of the BD.
  if (bodyOff < kFrameOffset || bodyOff + ((bodyLen + 3) & ~3u) > kBdBytes) bodyLen = 0;
  // The copy is turned to air order for the check; the BD itself is not touched.
  if (bodyLen) slmCommonSwapWords(buf + bodyOff, bodyLen);
  return IBSS_CheckBeaconBody(buf + bodyOff, bodyLen, txSta, bss);
}

uint32_t IBSS_CheckBeaconBody(const uint8_t* body, uint32_t bodyLen, uint32_t txSta, const tHalBssEntry* bss) {
  // Twelve fixed bytes precede the elements: timestamp, beacon interval and capabilities. Bit 1 of
  // the capabilities, tested next, is the IBSS bit.
  if (bodyLen < 12) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "Improper Beacon (%d) due to usBufLen Invalid (%d<%d)\r\n", txSta, bodyLen, 12);
    return 0;
  }
  if (!(body[10] & 2)) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "Beacon from a non-IBSS network");
    return 0;
  }
  const uint32_t rem = bodyLen - 12;
  // An element needs an id and a length byte, so one leftover byte can't be read as one.
  if (rem == 1) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "Improper Beacon(%d) due to invalid usRemBufLen 1\r\n", txSta);
    return 0;
  }
  const uint8_t* ie = body + 12;
  // This bound must hold before the SSID bytes are read. For the elements {0, 9, 'm'}, 3 bytes
  // remain but 11 are needed. Only the first element is examined, and it must be the SSID.
  if (rem >= 2 && ie[1] + 2u > rem) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "Improper Beacon(%d) due to invalid usRemBufLen (%d<%d)\r\n", txSta, rem, ie[1] + 2);
    return 0;
  }
  if (rem < 2 || ie[0] != 0) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "Missing SSID\n");
    return 0;
  }
  // The limit also keeps the copy into the 33-byte log string within bounds, with room for its
  // terminator.
  if (ie[1] > kSsidMax) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "SSID length %d corrupted\n", ie[1]);
    return 0;
  }
  const uint8_t* ours = bss->ssid;
  // The own SSID is stored as a length byte followed by its characters. Comparing lengths first
  // keeps "mes" from matching "mesh"; a mismatch returns 0 without a log line.
  if (ie[1] != ours[0] || std::memcmp(ie + 2, ours + 1, ie[1]) != 0) return 0;
  char ssid[kSsidMax + 1] = {};
  std::memcpy(ssid, ie + 2, ie[1]);
  WLAN_LOG(WLAN_MODULE_SLM, 4, "Received a BCN from IBSS network with same SSID ours: %s", ssid);
  WLAN_LOG(WLAN_MODULE_SLM, 4, "SSID of beacons fwd to host %s", ssid);
  WLAN_LOG(WLAN_MODULE_SLM, 4, "IBSS_ParseBeacon: Fwd to host");
  return 1;
}

void IBSS_StartRssiTimer(tHalBssEntry* bss) {
  if (!bss || !valid_bss(bss)) return;
  tIbssBssState& st = state_of(*bss);
  CorexTimer_Stop(&st.rssiTimer);
  // A beacon interval of 100 adds 25 to the configured part. A sum of 0 is raised to 1 when the
  // timer starts.
  const uint32_t period = slmCommonGetBssPrivInfo(bss->bssIdx)->ibssRssiPeriodAdd + bss->beaconInterval / 4u;
  CorexTimer_Start(&st.rssiTimer, period ? period : 1, 0, 0, 0, IBSS_RssiUpdate_TimerHandler, bss);
}

void IBSS_RssiUpdate_TimerHandler(void* arg) {
  tHalBssEntry* bss = static_cast<tHalBssEntry*>(arg);
  if (!bss) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "IBSS_RssiUpdate_TimerHandler :Unknown Bss Ctxt");
    return;
  }
  if (!valid_bss(bss)) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "IBSS_RssiUpdate_TimerHandler :Invalid Bss Indx");
    return;
  }
  const uint32_t token = PwrSaveUtility_EnterLock();
  for (uint32_t s = 0; s < SLM_NUM_STA; ++s) {
    if (!is_peer(*bss, s)) continue;
    tIbssRssiRing& r = slmCommonGetStaPrivInfo(static_cast<uint8_t>(s))->ibssRssi;
    // A slot without a sample in this period repeats the one before it, and slot 0 looks back to
    // slot 39. For a peer with no samples since its reset this stores 0, which reads as -100 dBm.
    if (!r.entry[r.index].fresh) {
      const uint32_t prev = r.index == 0 ? IBSS_RSSI_SAMPLES - 1 : r.index - 1u;
      IBSS_RssiAddSample(static_cast<uint8_t>(s), static_cast<uint8_t>(r.entry[prev].sample));
    }
    r.index = static_cast<uint8_t>(r.index + 1);
    if (r.index >= IBSS_RSSI_SAMPLES) {
      r.index = 0;
      // Flags from the finished lap would make old samples look new, so they are cleared before
      // the slots are reused.
      for (auto& e : r.entry) e.fresh = 0;
    }
  }
  PwrSaveUtility_ExitLock(token);
}

void IBSS_RssiAddSample(uint8_t staIdx, uint8_t sample) {
  if (staIdx >= SLM_NUM_STA) return;
  tIbssRssiRing& r = slmCommonGetStaPrivInfo(staIdx)->ibssRssi;
  auto& e = r.entry[r.index];
  // The old sample leaves the sum before it is overwritten. It is read back as unsigned because it
  // was added that way; a value above 127 is negative in the int8_t field.
  r.sum -= static_cast<uint8_t>(e.sample);
  e.sample = static_cast<int8_t>(sample);
  e.fresh = 1;
  if (r.count < IBSS_RSSI_SAMPLES) ++r.count;
  r.sum += sample;
}

void IBSS_RssiReset(slmCommonStaPrivInfo* sta) {
  if (sta) std::memset(&sta->ibssRssi, 0, sizeof sta->ibssRssi);
}

void slmCommonGetStaAvgRssi(uint8_t staIdx, uint8_t* out) {
  if (staIdx >= SLM_NUM_STA) {
    *out = IBSS_AVG_RSSI_NONE;
    return;
  }
  const tIbssRssiRing& r = slmCommonGetStaPrivInfo(staIdx)->ibssRssi;
  // Besides marking the absence of samples, this keeps the divisions below from dividing by zero.
  if (r.count == 0) {
    *out = IBSS_AVG_RSSI_NONE;
    return;
  }
  // Rounded half up: a remainder of at least half the count (a lone sample is its
  // own average).
  uint32_t q = r.sum / r.count;
  // A sum of 1570 over 40 gives 39 remainder 10, and 20 < 40 keeps 39, so -61. A sum of 210 over
  // 20 gives 10 remainder 10, which rounds up to 11, so -89.
  if (2u * (r.sum % r.count) >= r.count) ++q;
  *out = static_cast<uint8_t>(q - 100);
}

void IBSS_DumpRssiTable(uint8_t staIdx) {
  if (staIdx >= SLM_NUM_STA) return;
  const tIbssRssiRing& r = slmCommonGetStaPrivInfo(staIdx)->ibssRssi;
  int v[20];
  // Only the first 20 of the 40 slots are logged, in slot order and not by age.
  for (int i = 0; i < 20; ++i) v[i] = static_cast<uint8_t>(r.entry[i].sample);
  WLAN_LOG(WLAN_MODULE_SLM, 4,
           "IBSS: staIdx:%0x RSSI Table: ** %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d", staIdx, v[0],
           v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11], v[12], v[13], v[14], v[15], v[16], v[17],
           v[18], v[19]);
  uint8_t avg = 0;
  slmCommonGetStaAvgRssi(staIdx, &avg);
  WLAN_LOG(WLAN_MODULE_SLM, 4, "IBSS: staIdx:%0x numOfSamples:%d currIdx:%d Rssi:%d", staIdx, r.count, r.index,
           static_cast<int8_t>(avg));
}

// The peers of an IBSS as the link manager last counted them (at each station's addition).
uint32_t slmCommonGetIbssPeerCount(uint8_t bssIdx) {
  return bssIdx < SLM_NUM_BSS ? slmCommonGetBssPrivInfo(bssIdx)->ibss.numPeers : 0;
}

// --- The receive path's and the records' hooks ------------------------------------------------
// A station added to an IBSS: its ring cleared, the peers counted again, the
// heartbeat restarted with the new timeout.
uint32_t slmIbssHeartbeatStart(uint8_t staIdx) {
  const tHalStaEntry* sta = staIdx < SLM_NUM_STA ? &hal_table::g_sta[staIdx] : nullptr;
  if (!sta || sta->bssIdx >= SLM_NUM_BSS) return 0;
  tHalBssEntry* bss = halBssTableGetBssInfo(sta->bssIdx);
  if (!bss) return 0;
  IBSS_RssiReset(slmCommonGetStaPrivInfo(staIdx));
  uint32_t peers = 0;
  // The new station is included only if its table entry is already filled in, so the hook must run
  // after that.
  for (uint32_t s = 0; s < SLM_NUM_STA; ++s) peers += is_peer(*bss, s);
  state_of(*bss).numPeers = static_cast<uint8_t>(peers);
  IBSS_StartHeartBeatTimer(bss);
  return 0;
}

// A beacon from a known peer: a frame heard now.
uint32_t slmIbssHeartbeatRefresh(uint8_t staIdx) {
  if (staIdx >= SLM_NUM_STA) return 0;
  slmCommonStaPrivInfo& rec = *slmCommonGetStaPrivInfo(staIdx);
  // The next heartbeat sweep sees this as a sign of life and resets it.
  ++rec.ibssWord;
  const uint8_t b = hal_table::g_sta[staIdx].bssIdx;
  // The index check guards the table lookup; a station outside any BSS keeps its old time.
  if (b < SLM_NUM_BSS) rec.ibssLastSeen = PwrSave_GetBssTsf(halBssTableGetBssInfo(b));
  return 0;
}

void slmIbssTxComplete(uint32_t sent, tHalBssEntry* bss, uint8_t peerStaIdx) {
  IBSS_HandleTxCompleteInterrupt(sent, bss, peerStaIdx);
}
