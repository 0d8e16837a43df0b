// Periodic TX patterns: see pwrsave_txptrn.h.
#include "pwrsave_txptrn.h"

#include <cstring>

#include "cli_log.h"
#include "corex_timer.h"
#include "hal_core.h"
#include "hal_internal.h"
#include "hal_power_msgs.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "pwrsave_bss.h"
#include "pwrsave_chip.h"
#include "pwrsave_ctx.h"
#include "pwrsave_dma.h"
#include "pwrsave_engine.h"
#include "pwrsave_offload.h"
#include "pwrsave_ntbtt.h"
#include "pwrsave_timer.h"
#include "slm_common.h"
#include "slm_main.h"
#include "wlan_pal.h"

TxPtrnTable PeriodicTxPtrnTable;

struct TxPtrnBssTiming {
  uint32_t mask;
  uint32_t countdown[TXPTRN_MAX_PATTERNS];
  uint32_t remainingMs[TXPTRN_MAX_PATTERNS];
  CorexTimer timer;
};

namespace {

constexpr uint32_t kLog = CLI_LOG_MODULE_PWRSAVE;
constexpr uint32_t kTxHdrOff = 44;
constexpr uint32_t kTxWq = 6;
constexpr uint32_t kMaxSta = 41;
constexpr uint32_t kTimerJobType = 12;

TxPtrnBssTiming g_timing[SLM_NUM_BSS];

using hal_bytes::ld32;
using hal_bytes::st32;
constexpr auto set_bits = PwrSave_SetBdBits;
constexpr auto stored = PwrSave_StoredByte;

bool sta_ok(uint32_t staIdx) { return staIdx < kMaxSta && hal_table::sta_valid(halGetMacContext(), staIdx); }
bool sta_qos(const tHalStaEntry& sta) { return (sta.flags & 0x11) == 0x11; }
tHalBssEntry* bss_of(uint32_t staIdx) {
  if (!sta_ok(staIdx)) return nullptr;
  const uint8_t b = hal_table::g_sta[staIdx].bssIdx;
  return b < SLM_NUM_BSS && hal_table::bss_valid(halGetMacContext(), b) ? &hal_table::g_bss[b] : nullptr;
}
bool keys_installed(const tHalBssEntry* bss) { return gHalPowerParams.bss[bss->bssIdx].keyState[1] != 0; }
bool in_bmps(const tHalBssEntry* bss) {
  const PwrSaveBssPsInfo* p = PwrSave_GetBssPsInfo(bss->bssIdx);
  return p && (p->uBssPsFlags & BSS_PS_BMPS);
}
uint32_t beacon_interval(const tHalBssEntry* bss) {
  const PwrSaveBssPsInfo* p = PwrSave_GetBssPsInfo(bss->bssIdx);
  const uint32_t bi = p ? p->uBcnIntvWord >> 13 & 0xffff : 0;
  return bi ? bi : bss->beaconInterval;
}
// The peer station whose link carries the patterns (the BSS's station).
tHalStaEntry* peer_of(const tHalBssEntry* bss) {
  return sta_ok(bss->peerStaIdx) ? &hal_table::g_sta[bss->peerStaIdx] : nullptr;
}

// The payload behind the LLC/SNAP header: 802.3 frames (type/length below 1536) carry
// their own LLC/SNAP header; Ethernet II frames get AA AA 03 00 00 00 and their type.
// False for a frame too short for its form.
bool body_of(const uint8_t* eth, uint32_t len, uint8_t llc[8], const uint8_t** payload, uint32_t* payloadLen) {
  if (len < TXPTRN_ETH2_MIN) return false;
  const uint32_t type = static_cast<uint32_t>(eth[12]) << 8 | eth[13];
  if (type < 1536) {
    if (len < TXPTRN_8023_MIN) return false;
    std::memcpy(llc, eth + 14, 8);
    *payload = eth + 22;
    *payloadLen = len - 22;
    return true;
  }
  const uint8_t snap[6] = {0xaa, 0xaa, 0x03, 0, 0, 0};
  std::memcpy(llc, snap, 6);
  llc[6] = eth[12];
  llc[7] = eth[13];
  *payload = eth + 14;
  *payloadLen = len - 14;
  return true;
}

void timer_expired(void* arg) {
  tHalBssEntry* bss = static_cast<tHalBssEntry*>(arg);
  if (!bss) {
    cliLogPrintf(kLog, 1, "TxPtrnPeriodicTimer :Unknown Bss Ctxt");
    return;
  }
  if (bss->bssIdx >= SLM_NUM_BSS || !hal_table::bss_valid(halGetMacContext(), bss->bssIdx)) {
    cliLogPrintf(kLog, 1, "TxPtrnPeriodicTimer :Invalid Bss Indx");
    return;
  }
  cliLogPrintf(kLog, 3, "TxPtrnPeriodicTimer :Timer expired.");
  uint8_t job[SLM_JOB_LEN] = {PWRSAVE_TIMER_JOB};
  job[4] = bss->bssIdx;
  job[5] = kTimerJobType;
  slmJobPost(job, 1);
}

// Writes descriptor and frame of pattern `slot` into its buffer.
bool build(TxPtrnSlot& s, tHalBssEntry* bss) {
  tHalStaEntry* peer = peer_of(bss);
  if (!peer || !s.frame) return false;
  uint8_t llc[8];
  const uint8_t* payload = nullptr;
  uint32_t payloadLen = 0;
  if (!body_of(s.eth, s.ethLen, llc, &payload, &payloadLen)) return false;
  std::memset(s.frame, 0, s.bufSize);
  if (!PwrSave_PreparePeriodicTxPtrnTxBd(peer, s.frame, payloadLen)) return false;
  return PwrSave_Convert_802_3_to802_11Frame(peer, s.frame + kTxHdrOff, s.eth, s.ethLen) != 0;
}

void reset_timing(TxPtrnBssTiming& t, const TxPtrnSlot& s, uint32_t id, const tHalBssEntry* bss) {
  t.countdown[id] = PwrSave_TxPtrnCountdownOf(s.period, beacon_interval(bss));
  t.remainingMs[id] = s.period;
}

void free_slot(TxPtrnSlot& s) {
  if (s.frame) palFreeMemory(s.frame);
  if (s.eth) palFreeMemory(s.eth);
  s = TxPtrnSlot{};
}

}  // namespace

uint32_t PwrSave_TxPtrnBssMask(uint8_t bssIdx) { return bssIdx < SLM_NUM_BSS ? g_timing[bssIdx].mask : 0; }
uint32_t PwrSave_TxPtrnCountdown(uint8_t bssIdx, uint32_t id) {
  return bssIdx < SLM_NUM_BSS && id < TXPTRN_MAX_PATTERNS ? g_timing[bssIdx].countdown[id] : 0;
}
uint32_t PwrSave_TxPtrnCountdownOf(uint32_t periodMs, uint32_t beaconInterval) {
  if (!beaconInterval) return 0;
  return periodMs / beaconInterval + (periodMs % beaconInterval > beaconInterval / 2 ? 1 : 0);
}

TxPtrnEntry* PwrSave_FindPeriodicTxPtrnEntry(uint32_t staIdx) {
  TxPtrnEntry& e = PeriodicTxPtrnTable.entry;
  return e.valid && e.staIdx == staIdx ? &e : nullptr;
}

uint32_t PwrSave_PreparePeriodicTxPtrnTxBd(tHalStaEntry* sta, void* bdArg, uint32_t payloadLen) {
  if (!sta || !(sta->flags & 1)) {
    cliLogPrintf(kLog, 1, "\n(NS) Invalid STA!!!\n");
    return 0;
  }
  uint8_t* b = static_cast<uint8_t*>(bdArg);
  std::memset(b, 0, kTxHdrOff);
  const tHalBssEntry* bss = sta->bssIdx < SLM_NUM_BSS ? &hal_table::g_bss[sta->bssIdx] : nullptr;
  const bool qos = sta_qos(*sta);
  b[3] = 0x19;
  if (bss && keys_installed(bss)) {
    set_bits(b, 0, 21, 3, sta->signature & 7);
    b[0x17] = sta->dpuIdx;
  } else {
    set_bits(b, 0, 3, 1, 1);
  }
  set_bits(b, 4, 12, 2, qos ? 2 : 1);
  set_bits(b, 5, 7, 5, qos ? 0 : 8);
  const uint32_t hdrLen = qos ? 26 : 24;
  set_bits(b, 3, 16, 8, kTxHdrOff);
  set_bits(b, 3, 24, 8, hdrLen);
  set_bits(b, 4, 16, 16, hdrLen + 8 + payloadLen);
  set_bits(b, 3, 7, 9, kTxHdrOff + hdrLen);
  set_bits(b, 5, 16, 8, bss ? bss->peerStaIdx : 0);
  return 1;
}

uint32_t PwrSave_Convert_802_3_to802_11Frame(tHalStaEntry* sta, void* hdrArg, const uint8_t* eth, uint32_t len) {
  if (!sta || !(sta->flags & 1)) {
    cliLogPrintf(kLog, 1, "PwrSave_Convert_802_3_to802_11Frame: Invalid STA!!!\n");
    return 0;
  }
  if (!hdrArg || !eth) {
    cliLogPrintf(kLog, 1, "PwrSave_Convert_802_3_to802_11Frame: Invalid input!!!\n");
    return 0;
  }
  if (sta->bssIdx >= SLM_NUM_BSS) return 0;
  const tHalBssEntry& bss = hal_table::g_bss[sta->bssIdx];
  uint8_t llc[8];
  const uint8_t* payload = nullptr;
  uint32_t payloadLen = 0;
  if (!body_of(eth, len, llc, &payload, &payloadLen)) return 0;
  const bool snap8023 = (static_cast<uint32_t>(eth[12]) << 8 | eth[13]) < 1536;
  cliLogPrintf(kLog, 3, snap8023 ? "TX PTRN: 802.3 with SNAP header" : "TX PTRN: Ethernet Ver2 frame");
  const uint8_t* da = eth;
  const uint8_t* sa = eth + 6;
  const uint8_t* bssid = bss.bssid;
  const bool qos = sta_qos(*sta);
  const uint32_t hdrLen = qos ? 26 : 24;
  uint8_t h[26] = {};
  h[0] = qos ? 0x88 : 0x08;
  const uint8_t *a1, *a2, *a3;
  switch (bss.halBssPersona) {
    // A station of this firmware has persona 0.
    case 0:
    case 3:
    case 6: h[1] = 0x01, a1 = bssid, a2 = sa, a3 = da; break;
    case 1:
    case 7: h[1] = 0x02, a1 = da, a2 = bssid, a3 = sa; break;
    case 2:
    case 8: h[1] = 0x00, a1 = da, a2 = sa, a3 = bssid; break;
    default: return 0;
  }
  if (keys_installed(&bss)) h[1] |= 0x40;
  std::memcpy(h + 4, a1, 6);
  std::memcpy(h + 10, a2, 6);
  std::memcpy(h + 16, a3, 6);
  cliLogPrintf(kLog, 4, "TX PTRN -Rx Addr: %4x:%4x:%4x", a1[0] << 8 | a1[1], a1[2] << 8 | a1[3], a1[4] << 8 | a1[5]);
  cliLogPrintf(kLog, 4, "TX PTRN -Tx Addr: %4x:%4x:%4x", a2[0] << 8 | a2[1], a2[2] << 8 | a2[3], a2[4] << 8 | a2[5]);
  cliLogPrintf(kLog, 4, "TX PTRN -BSSI Addr: %4x:%4x:%4x", bssid[0] << 8 | bssid[1], bssid[2] << 8 | bssid[3],
               bssid[4] << 8 | bssid[5]);
  uint8_t* out = static_cast<uint8_t*>(hdrArg);
  // The header, LLC/SNAP and payload in the BD's word order from the (word-aligned)
  // header position.
  for (uint32_t i = 0; i < hdrLen; ++i) stored(out, i) = h[i];
  for (uint32_t i = 0; i < 8; ++i) stored(out, hdrLen + i) = llc[i];
  for (uint32_t i = 0; i < payloadLen; ++i) stored(out, hdrLen + 8 + i) = payload[i];
  return 1;
}

uint32_t PwrSave_StartPeriodicTxPtrnTimer(tHalBssEntry* bss) {
  cliLogPrintf(kLog, 3, "Start periodic Tx Ptrn timer \r\n");
  if (!bss || bss->bssIdx >= SLM_NUM_BSS) return 0;
  const TxPtrnEntry* e = PwrSave_FindPeriodicTxPtrnEntry(bss->selfStaIdx);
  if (!e || !e->nPatterns) return 0;
  TxPtrnBssTiming& t = g_timing[bss->bssIdx];
  uint32_t m = 0xffffffffu;
  for (uint32_t i = 0; i < TXPTRN_MAX_PATTERNS; ++i) {
    if (!(t.mask & 1u << i)) continue;
    if (t.remainingMs[i] == 0) t.remainingMs[i] = e->slots[i].period;
    if (t.remainingMs[i] < m) m = t.remainingMs[i];
  }
  if (m == 0xffffffffu || m == 0) return 0;
  for (uint32_t i = 0; i < TXPTRN_MAX_PATTERNS; ++i)
    if (t.mask & 1u << i) t.remainingMs[i] -= m;
  CorexTimer_Stop(&t.timer);
  CorexTimer_Start(&t.timer, m, 0, 0, 1, timer_expired, bss);
  cliLogPrintf(kLog, 3, "Timer for Periodic Tx Ptrn %d\r\n", m);
  return 0;
}

void PwrSave_StopPeriodicTxPtrnTimer(tHalBssEntry* bss) {
  if (!bss || bss->bssIdx >= SLM_NUM_BSS || !PwrSave_FindPeriodicTxPtrnEntry(bss->selfStaIdx)) return;
  CorexTimer_Stop(&g_timing[bss->bssIdx].timer);
  cliLogPrintf(kLog, 3, "Periodic Tx Ptrn timer stopped\r\n");
}

uint32_t PwrSave_SendPeriodicTxPtrn(uint32_t staIdx) {
  TxPtrnEntry* e = PwrSave_FindPeriodicTxPtrnEntry(staIdx);
  tHalBssEntry* bss = bss_of(staIdx);
  if (!e || !e->nPatterns || !bss) return 0;
  TxPtrnBssTiming& t = g_timing[bss->bssIdx];
  const bool bmps = in_bmps(bss);
  const uint32_t li = PwrSave_CurrentLi(bss);
  for (uint32_t i = 0; i < TXPTRN_MAX_PATTERNS && t.mask == e->activeMask; ++i) {
    if (!(e->activeMask & 1u << i)) continue;
    TxPtrnSlot& s = e->slots[i];
    if (bmps && t.countdown[i] > li) {
      t.countdown[i] -= li;
      cliLogPrintf(kLog, 4, "TX PTRN ptrnID: %d, DownCnt = %d", i, t.countdown[i]);
      continue;
    }
    if (!bmps && t.remainingMs[i] != 0) {
      t.countdown[i] = t.countdown[i] > li ? t.countdown[i] - li : 0;
      cliLogPrintf(kLog, 4, "TX PTRN ptrnID: %d, Remaining timeMS = %d", i, t.remainingMs[i]);
      continue;
    }
    if (s.frame) {
      if (gPwrSaveGlobalCtx.uPsFlags & PS_FLAG_CHIP_POWERED_DOWN) PwrSaveUtility_WlanChipPwrUp();
      CorexTimer_Start(&gPwrSaveGlobalCtx.retryTimer, 5, 0, 0, 1, PwrSave_RetryTimerHandler, nullptr);
      (void)PwrSaveUtility_ConvertMem2BDPDUBounded(s.frame, ((s.control >> 8 & 0xffff) + 3) & ~3u, kTxWq);  // whole words
      reset_timing(t, s, i, bss);
      cliLogPrintf(kLog, 3, "Sending TX PTRN selfStaIdx: %d, ptrnID: %d", staIdx, i);
    }
  }
  if (!bmps) PwrSave_StartPeriodicTxPtrnTimer(bss);
  return 1;
}

uint32_t PwrSave_DeletePeriodicTxPtrn(uint32_t staIdx, uint32_t mask) {
  TxPtrnEntry* e = PwrSave_FindPeriodicTxPtrnEntry(staIdx);
  if (!e) return 0;
  tHalBssEntry* bss = bss_of(staIdx);
  for (uint32_t i = 0; i < TXPTRN_MAX_PATTERNS; ++i) {
    if (!(e->activeMask & mask & 1u << i)) continue;
    free_slot(e->slots[i]);
    if (e->nPatterns) --e->nPatterns;
  }
  e->activeMask &= ~mask;
  if (bss) g_timing[bss->bssIdx].mask = e->activeMask;
  if (e->nPatterns == 0) {
    if (bss) PwrSave_StopPeriodicTxPtrnTimer(bss);
    e->valid = 0;
    if (PeriodicTxPtrnTable.entriesInUse) --PeriodicTxPtrnTable.entriesInUse;
  } else if (bss && !in_bmps(bss)) {
    PwrSave_StartPeriodicTxPtrnTimer(bss);
  }
  cliLogPrintf(kLog, 3, "PwrSave_TxPtrnDeleteInfo:Activeptrns: %x, NumTxPtrns = %d, Valid= %d, NumStaEntry: %d \n",
               e->activeMask, e->nPatterns, e->valid, PeriodicTxPtrnTable.entriesInUse);
  return 1;
}

void PwrSave_UpdatePeriodicTxPtrn(uint32_t staIdx) {
  TxPtrnEntry* e = PwrSave_FindPeriodicTxPtrnEntry(staIdx);
  tHalBssEntry* bss = bss_of(staIdx);
  if (!e || !bss) return;
  TxPtrnBssTiming& t = g_timing[bss->bssIdx];
  tHalStaEntry* peer = peer_of(bss);
  for (uint32_t i = 0; i < TXPTRN_MAX_PATTERNS; ++i) {
    TxPtrnSlot& s = e->slots[i];
    if (!(e->activeMask & 1u << i) || !s.frame || !peer) continue;
    const uint32_t hdrLen = sta_qos(*peer) ? 26 : 24;
    // The whole frame is rebuilt from the host's Ethernet frame: the same layout when
    // the QoS state is unchanged, a new buffer when the header length changes.
    const uint32_t storedHdr = ld32(s.frame + 12) >> 24;
    if (storedHdr == hdrLen) {
      build(s, bss);
      cliLogPrintf(kLog, 3, "Updating TX PTRN  same qos type selfStaIdx: %d, ptrnID: %d", staIdx, i);
    } else {
      const uint32_t control = kTxHdrOff + hdrLen + 8 + s.ethLen;
      const uint32_t size = (1 + control / 4) * 4;
      void* mem = nullptr;
      if (palAllocateMemory(&mem, size) != 0 || !mem) continue;
      palFreeMemory(s.frame);
      s.frame = static_cast<uint8_t*>(mem);
      s.bufSize = size;
      s.control = (s.control & 0xff) | (control & 0xffff) << 8;
      build(s, bss);
      cliLogPrintf(kLog, 3, "Updating TX PTRN- diff qos type selfStaIdx: %d, ptrnID: %d", staIdx, i);
    }
    reset_timing(t, s, i, bss);
    t.mask |= 1u << i;
  }
  if (!in_bmps(bss)) PwrSave_StartPeriodicTxPtrnTimer(bss);
}

// --- SLM messages ---------------------------------------------------------------------------
uint32_t slmPsAddPeriodicTxPtrnMsgHandler(void* msg, uint32_t len, uint8_t* freeMsg) {
  if (freeMsg) *freeMsg = 1;
  const uint8_t* m = static_cast<const uint8_t*>(msg);
  if (!m || len < 16) return 17;
  const uint8_t staIdx = m[8], id = m[9];
  const uint16_t size = static_cast<uint16_t>(m[10] | m[11] << 8);
  const uint32_t interval = ld32(m + 12);
  if (staIdx >= kMaxSta) {
    cliLogPrintf(kLog, 1, "slmPsAddPeriodicTxPtrnMsgHandler Invalid staIdx %d\r\n", staIdx);
    return 17;
  }
  tHalBssEntry* bss = bss_of(staIdx);
  if (!bss) {
    cliLogPrintf(kLog, 1, "slmPsAddPeriodicTxPtrnMsgHandler BssIdx %d not valid\r\n",
                 sta_ok(staIdx) ? hal_table::g_sta[staIdx].bssIdx : 2);
    return 17;
  }
  cliLogPrintf(kLog, 3, "slmPsAddPeriodicTxPtrnMsgHandler: Selfstaidx: %d Pattern size: %d Id: %d Interval: %d\n",
               staIdx, size, id, interval);
  // The HAL limits id and size; the firmware still refuses what it cannot convert.
  uint8_t llc[8];
  const uint8_t* payload = nullptr;
  uint32_t payloadLen = 0;
  if (id >= TXPTRN_MAX_PATTERNS || size < TXPTRN_MIN_SIZE || size > TXPTRN_MAX_SIZE || 16u + size > len ||
      !body_of(m + 16, size, llc, &payload, &payloadLen)) {
    cliLogPrintf(kLog, 1, "slmPsAddPeriodicTxPtrnMsgHandler: pattern %d of %d bytes refused\n", id, size);
    return 0;
  }
  TxPtrnEntry* e = PwrSave_FindPeriodicTxPtrnEntry(staIdx);
  if (!e) {
    TxPtrnEntry& free = PeriodicTxPtrnTable.entry;
    if (PeriodicTxPtrnTable.entriesInUse != 0 || free.valid) {
      cliLogPrintf(kLog, 1, "slmPsAddPeriodicTxPtrnMsgHandler: No self Sta entries available\n");
      return 0;
    }
    cliLogPrintf(kLog, 3, "slmPsAddPeriodicTxPtrnMsgHandler: Create new selfSta table entries\n");
    free = TxPtrnEntry{};
    free.valid = 1;
    free.staIdx = staIdx;
    ++PeriodicTxPtrnTable.entriesInUse;
    e = &free;
  }
  TxPtrnSlot& s = e->slots[id];
  if ((e->activeMask & 1u << id) && s.frame) {
    cliLogPrintf(kLog, 3, "slmPsAddPeriodicTxPtrnMsgHandler: Deleting existing ptrn\n");
    free_slot(s);
    if (e->nPatterns) --e->nPatterns;
    e->activeMask &= ~(1u << id);
  }
  cliLogPrintf(kLog, 3, "slmPsAddPeriodicTxPtrnMsgHandler: Add new ptrn\n");
  const tHalStaEntry* peer = peer_of(bss);
  const uint32_t hdrLen = peer && sta_qos(*peer) ? 26 : 24;
  const uint32_t control = hdrLen + size + 38;
  const uint32_t bufSize = (control / 4 + 1) * 4;
  void* frame = nullptr;
  void* eth = nullptr;
  if (palAllocateMemory(&frame, bufSize) != 0 || !frame || palAllocateMemory(&eth, size) != 0 || !eth) {
    if (frame) palFreeMemory(frame);
    cliLogPrintf(kLog, 1, "slmPsAddPeriodicTxPtrnMsgHandler: Memory alloc failed\n");
    if (e->nPatterns == 0) {
      e->valid = 0;
      --PeriodicTxPtrnTable.entriesInUse;
    }
    return 0;
  }
  std::memcpy(eth, m + 16, size);
  s.frame = static_cast<uint8_t*>(frame);
  s.eth = static_cast<uint8_t*>(eth);
  s.ethLen = size;
  s.bufSize = bufSize;
  s.control = id | (control & 0xffff) << 8;
  s.period = interval;
  build(s, bss);
  e->activeMask |= 1u << id;
  ++e->nPatterns;
  TxPtrnBssTiming& t = g_timing[bss->bssIdx];
  reset_timing(t, s, id, bss);
  t.mask |= 1u << id;
  if (!in_bmps(bss)) PwrSave_StartPeriodicTxPtrnTimer(bss);
  cliLogPrintf(kLog, 3,
               "slmPsAddPeriodicTxPtrnMsgHandler: Ptrn id:  %d, Ptrn size: %d, Buf size=%d, interval: %d, "
               "Activeptrns: %x, NumTxPtrns: %d, valid= %d, SelfStaIdx = %d, NumStaEntry: %d",
               id, size, bufSize, interval, e->activeMask, e->nPatterns, e->valid, staIdx,
               PeriodicTxPtrnTable.entriesInUse);
  return 0;
}

uint32_t slmPsRemPeriodicTxPtrnMsgHandler(void* msg, uint32_t len, uint8_t* freeMsg) {
  if (freeMsg) *freeMsg = 1;
  const uint8_t* m = static_cast<const uint8_t*>(msg);
  if (!m || len < 16) return 17;
  const uint8_t staIdx = m[8];
  const uint32_t bitmap = ld32(m + 12);
  if (staIdx >= kMaxSta) {
    cliLogPrintf(kLog, 1, "slmPsRemPeriodicTxPtrnMsgHandler Invalid staIdx %d\r\n", staIdx);
    return 17;
  }
  if (!sta_ok(staIdx)) {
    cliLogPrintf(kLog, 1, "slmPsRemPeriodicTxPtrnMsgHandler Invalid STA!!!\n");
    return 17;
  }
  cliLogPrintf(kLog, 3, "slmPsRemPeriodicTxPtrnMsgHandler: selfStaIdx: %d, ptrnBitmap: %d", staIdx, bitmap);
  PwrSave_DeletePeriodicTxPtrn(staIdx, bitmap);
  return 0;
}
