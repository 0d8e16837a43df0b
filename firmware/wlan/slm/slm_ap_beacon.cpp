// The SoftAP beacon: the pre-beacon interrupt (source 18) a lead before each TBTT,
// the TIM built from the clients' buffered frames and written with the DTIM count and
// the sequence number into the beacon template under the template handshake, the
// 30-beacon overlapping-BSS protection check, the global protection mask, the
// power-save clean-up, the flow-control report and proximity probing (job 51).
#include <cstring>

#include "hal_internal.h"
#include "hal_core.h"
#include "hal_intr_regs.h"
#include "hal_mem_map.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "hal_templates.h"
#include "hal_tpe.h"
#include "dalsys.h"
#include "hal_bmu.h"
#include "hw_wait.h"
#include "pwrsave_lock.h"
#include "slm_ap.h"
#include "slm_coex.h"
#include "slm_common.h"
#include "slm_main.h"
#include "slm_p2p.h"
#include "slm_callees.h"
#include "slm_tx.h"
#include "wlan_log.h"
#include "wlan_util_io.h"

// Keeps a SoftAP's beacon current: ahead of each beacon time the interrupt handler refreshes the
// template of each valid BSS and then sets the next interrupt time. A refresh builds the TIM from
// the stations' buffered frames, takes the template from the transmit engine, writes TIM and
// sequence number, and releases it. Per-BSS and per-station state lives in gApCtx, which the
// probe-request code uses too. ApBeacon_Init has to run first because it registers the handler;
// ApBeacon_InitPreBeaconTmr then starts the timing once the BSS has a non-zero lead. The
// flow-control report and the proximity job share the context but not the beacon path.
ApCtx gApCtx;

namespace {
constexpr char kLogSource[] = "slm_ap_beacon.cpp";
using hal_bytes::ld32;
using hal_bytes::st32;

// Returns null for an index of 2 or more as well as for an invalid entry, so the "none" result of
// softap_bss() can be passed straight in.
tHalBssEntry* bss_entry(uint8_t b) {
  if (b >= 2) return nullptr;
  tHalMacContext* pMac = halGetMacContext();
  return hal_table::bss_valid(pMac, b) ? &hal_table::g_bss[b] : nullptr;
}
bool beaconing_role(uint8_t role) { return role == 1 || role == 7; }

// The SoftAP BSS: the first valid BSS of a beaconing role (2 when none).
uint8_t softap_bss() {
  for (uint8_t b = 0; b < 2; ++b) {
    const tHalBssEntry* e = bss_entry(b);
    // Role 2 is accepted here although beaconing_role() leaves it out, because the pre-beacon
    // timer serves that role too.
    if (e && (beaconing_role(e->systemRole) || e->systemRole == 2)) return b;
  }
  return 2;
}

// The template's words touched through a processor-order copy.
void read_words(uint32_t at, uint8_t* out, uint32_t words) {
  halReadDeviceMemory(at, out, 4 * words);
  slmCommonSwapWords(out, 4 * words);
}
// Swaps the caller's buffer in place, so after the call it no longer holds processor-order bytes
// and has to be read again before reuse.
void write_words(uint32_t at, uint8_t* in, uint32_t words) {
  slmCommonSwapWords(in, 4 * words);
  halWriteDeviceMemory(at, in, 4 * words);
}

// Call between ApBeacon_TakeTemplate and ApBeacon_ReleaseTemplate. The field's low 4 bits, the
// fragment number, are kept and the 12-bit sequence number goes above them: sequence 0x123 with
// fragment 0 gives 0x1230, stored as 0x30 then 0x12.
void write_sequence(uint8_t b) {
  const uint32_t at = ApBeacon_TemplateAddr(b) + 44;  // the word holding bytes 46-47
  uint8_t w[4];
  read_words(at, w, 1);
  const uint16_t seq = static_cast<uint16_t>(gApCtx.bss[b].tim.flags & 0xfff);
  const uint16_t field = static_cast<uint16_t>((w[2] | w[3] << 8) & 0xf) | static_cast<uint16_t>(seq << 4);
  w[2] = static_cast<uint8_t>(field);
  w[3] = static_cast<uint8_t>(field >> 8);
  write_words(at, w, 1);
}

// The sequence number shares the word with the TIM flags, so only the low 12 bits move: 0xfff
// wraps to 0 without carrying into the flags above.
void advance_sequence(ApTimRecord& t) { t.flags = (t.flags & ~0xfffu) | ((t.flags + 1) & 0xfff); }
}  // namespace

uint32_t ApBeacon_TemplateAddr(uint8_t bssIdx) {
  return halMemMap_Get(halGetMacContext(), MEMMAP_BEACON_TEMPLATE) + bssIdx * HAL_TPE_BEACON_BYTES;
}
uint32_t ApBeacon_TimOffset(uint8_t bssIdx) { return bssIdx < 2 ? halTemplates.timOffset[bssIdx] : 0; }

uint64_t ApBeacon_ReadTsf1(void) {
  const uint32_t lo = WLAN_Util_RegRead(AP_TSF_SLOT1);
  const uint32_t hi = WLAN_Util_RegRead(AP_TSF_SLOT1 + 4);
  return uint64_t{hi} << 32 | lo;
}

uint32_t ApBeacon_Init(void* startConfig) {
  for (uint8_t k = 0; k < AP_GP_SLOTS; ++k) {
    // The timer has to be stopped before the slot is overwritten, since the assignment also
    // replaces the timer object inside it.
    if (gApCtx.slot[k].timer.active) CorexTimer_Stop(&gApCtx.slot[k].timer);
    gApCtx.slot[k] = ApGpSlot{};
    gApCtx.slot[k].gpSta = static_cast<uint8_t>(AP_GP_FIRST + k);
    gApCtx.slot[k].vsta = AP_NO_STA;
  }
  ApVstaState& v = gApCtx.vsta;
  v = ApVstaState{};
  v.lastSelected = AP_NO_STA;
  v.timerPeriod = 10;
  v.awakeBudget = 64;
  v.slotBudgetUs = 20000;
  gApCtx.startWord = startConfig ? ld32(startConfig) : 0;
  // The buffer is allocated once and kept over later calls; ApBeacon_Deinit does not free it. If
  // the allocation fails the pointer stays null, initialisation still succeeds, and the
  // probe-request handler returns without answering.
  if (!gApCtx.probeBuffer) {
    void* p = nullptr;
    if (DALSYS_Malloc(AP_PROBE_BUF, &p) == 0) gApCtx.probeBuffer = static_cast<uint8_t*>(p);
  }
  halIntrClear(AP_PRE_BEACON_SOURCE);
  const uint32_t r = halRegisterIntrCback(nullptr, AP_PRE_BEACON_SOURCE, 1, 0, ApBeacon_PreBeaconIsr);
  // A failed registration is only logged; the caller still gets 0.
  if (r) WLAN_LOG(WLAN_MODULE_SLM, 1, "ApBeacon_Init: pre-beacon interrupt not registered (%d)", r);
  return 0;
}

uint32_t ApBeacon_Deinit(void) {
  halDeRegisterIntrCback(nullptr, AP_PRE_BEACON_SOURCE, 1);
  for (ApBssState& s : gApCtx.bss) CorexTimer_Stop(&s.proxTimer);
  return 0;
}

void ApBeacon_ArmPreBeaconTmr(void) {
  const uint32_t next = WLAN_Util_RegRead(AP_REG_TBTT);
  const uint32_t now = static_cast<uint32_t>(ApBeacon_ReadTsf1());
  const uint8_t b = softap_bss();
  if (b >= 2) return;
  const tHalBssEntry* e = bss_entry(b);
  if (!e || !e->beaconInterval) return;
  // Lead and interval are in time units of 1024 us, while the TSF and TBTT values count
  // microseconds.
  const uint32_t lead = gApCtx.bss[b].preBeaconLead * 1024u;
  uint32_t at;
  // If the lead point of the coming beacon has already passed, the one after it is used. With an
  // interval of 100 and a lead of 4 (102400 and 4096 us) and the next beacon at 204800, a time of
  // 150000 gives 200704; a time of 203000 leaves only 1800 us, so the result is 303104.
  if (next >= now && next - now >= lead)
    at = next - lead;
  else
    at = next + e->beaconInterval * 1024u - lead;
  // The time occupies the low 24 bits only; the upper byte has to be clear before role 2 sets bits
  // 30 and 31 in it.
  at &= 0xffffff;
  if (e->systemRole == 2) {
    WLAN_Util_RegWrite(AP_TSF_SLOT3, now);
    at |= 3u << 30;
  }
  WLAN_Util_RegWrite(AP_REG_PRE_BEACON, at);
}

// A changed beacon interval: the next beacon one interval from now, and the
// pre-beacon timer ahead of it.
void ApBeacon_ReprogramBeaconTimer(void) {
  // The new beacon time must be written before ApBeacon_ArmPreBeaconTmr runs, because that
  // function reads it back from the register.
  const tHalBssEntry* e = bss_entry(softap_bss());
  if (!e || !e->beaconInterval) return;
  const uint32_t now = static_cast<uint32_t>(ApBeacon_ReadTsf1());
  WLAN_Util_RegWrite(AP_REG_TBTT, now + e->beaconInterval * 1024u);
  ApBeacon_ArmPreBeaconTmr();
}

uint32_t ApBeacon_InitPreBeaconTmr(uint8_t bssIdx, uint32_t beaconIntervalTu) {
  // The lead comes with the BSS's beacon set-up; a BSS that named none (0) has no
  // pre-beacon work yet.
  if (bssIdx >= 2 || !gApCtx.bss[bssIdx].preBeaconLead) return 0;
  const uint32_t ctrl = WLAN_Util_RegRead(AP_REG_BEACON_CTRL);
  // Only the low half holds the interval. The upper half is carried over because it contains other
  // control bits, such as bit 28, which ApBeacon_SetProtectionMask switches.
  if ((ctrl & 0xffff) != (beaconIntervalTu & 0xffff)) {
    if (bssIdx < 2) hal_table::g_bss[bssIdx].beaconInterval = static_cast<uint16_t>(beaconIntervalTu);
    WLAN_Util_RegWrite(AP_REG_BEACON_CTRL, (ctrl & 0xffff0000u) | (beaconIntervalTu & 0xffff));
  }
  WLAN_Util_RegSetBits(AP_REG_BEACON_EN, 1u << 5);
  // The TSF of the BSS's session and the TBTT start from 0.
  WLAN_Util_RegWrite(AP_TSF_SLOT1, 0);
  WLAN_Util_RegWrite(AP_TSF_SLOT1 + 4, 0);
  WLAN_Util_RegWrite(AP_REG_TBTT, 0);
  WLAN_Util_RegWrite(AP_REG_TBTT_HI, 0);
  const tHalBssEntry* e = bss_entry(bssIdx);
  if (e && e->systemRole == 2) {
    WLAN_Util_RegSetBits(AP_REG_IBSS_CTRL, 1u << 1);
    gApCtx.bss[bssIdx].ibssBeaconSnapshot = 0;
  }
  // With the beacon time just set to 0, the arming code takes its "already passed" branch: an
  // interval of 100 and a lead of 4 give 102400 - 4096 = 98304. The interrupt is cleared and
  // enabled only after this, so an event left from earlier timing is dropped first.
  ApBeacon_ArmPreBeaconTmr();
  halIntrClear(AP_PRE_BEACON_SOURCE);
  halIntrEnable(AP_PRE_BEACON_SOURCE, 0, 0);
  return 0;
}

void ApBeacon_StartPreBeaconTmr(void) {
  halIntrClear(AP_PRE_BEACON_SOURCE);
  halIntrEnable(AP_PRE_BEACON_SOURCE, 0, 0);
}

uint32_t ApBeacon_StopPreBeaconTmr(uint8_t bssIdx) {
  // Both BSSs share this one interrupt source, so disabling it ends the periodic updates for both,
  // whatever index is passed.
  halIntrDisable(AP_PRE_BEACON_SOURCE, 0, 0);
  if (bssIdx < 2) {
    gApCtx.bss[bssIdx].beaconWord = 0;
    gApCtx.bss[bssIdx].beaconByte = 0;
  }
  return 0;
}

uint32_t ApBeacon_PreBeaconIsr(void*, uint32_t) {
  halIntrClear(AP_PRE_BEACON_SOURCE);
  for (uint8_t b = 0; b < 2; ++b) {
    const tHalBssEntry* e = bss_entry(b);
    if (!e) continue;
    ApBeacon_UpdateBeacon(b);
    slm2CxmWlanTbttStub(b);  // the TBTT entry of the coexistence hooks
  }
  // Armed after the templates are updated, from a fresh reading of the clock, so time spent in the
  // loop is taken into account.
  ApBeacon_ArmPreBeaconTmr();
  return 0;
}

void ApBeacon_UpdateBeacon(uint8_t bssIdx) {
  const tHalBssEntry* e = bss_entry(bssIdx);
  if (!e) return;
  ApTimRecord& t = gApCtx.bss[bssIdx].tim;
  // In role 2 the sequence number advances before the write, and only if the sent-beacon count has
  // changed since the last interrupt; if no beacon went out, the number is used again.
  if (e->systemRole == 2) {
    const uint8_t sent = static_cast<uint8_t>(WLAN_Util_RegRead(AP_REG_BEACONS_SENT) >> 16);
    if (sent != gApCtx.bss[bssIdx].ibssBeaconSnapshot) advance_sequence(t);
    gApCtx.bss[bssIdx].ibssBeaconSnapshot = sent;
  }
  ApBeacon_UpdateTim(bssIdx);
  // The flag is set by ApBeacon_BuildTim and used by ApBeacon_UpdateTim, so it may be cleared only
  // after that call. In roles other than 2 the sequence number advances last: the template carries
  // the current value and the next update gets the following one.
  t.flags &= ~AP_TIM_CHANGED;
  if (e->systemRole != 2) advance_sequence(t);
}

// Starts the template handshake: request bit 16 is first written as 0, then set together with the
// BSS index from bit 18, and bit 17 reports the grant. For BSS 1 the added value is 0x50000. Each
// caller must finish with ApBeacon_ReleaseTemplate.
void ApBeacon_TakeTemplate(uint8_t bssIdx) {
  const uint32_t v = WLAN_Util_RegRead(AP_REG_TEMPLATE_CTRL) & ~(1u << 16);
  WLAN_Util_RegWrite(AP_REG_TEMPLATE_CTRL, v);
  WLAN_Util_RegWrite(AP_REG_TEMPLATE_CTRL, v | ((uint32_t{bssIdx} << 18) + 0x10000));
  // At most 1001 reads, 1 us apart; the update goes ahead whether or not the engine
  // granted the template.
  hw_wait_polls([](void*) { return (WLAN_Util_RegRead(AP_REG_TEMPLATE_CTRL) & 1u << 17) != 0; }, nullptr, 1,
                AP_TEMPLATE_READS - 1);
}
void ApBeacon_ReleaseTemplate(void) { WLAN_Util_RegSetBits(AP_REG_TEMPLATE_CTRL, 1u << 22); }

void ApBeacon_UpdateTim(uint8_t bssIdx) {
  const tHalBssEntry* e = bss_entry(bssIdx);
  if (!e) return;
  const uint8_t role = e->systemRole;
  ApBssState& s = gApCtx.bss[bssIdx];
  ApTimRecord& t = s.tim;
  if (beaconing_role(role)) {
    ApBeacon_BuildTim(bssIdx);
    // One bit per AID, with the AID taken from bits 1-8 of each entry. AIDs 3 and 10 give 0x408,
    // which ends up as bitmap bytes 0x08 and 0x04.
    uint64_t map = 0;
    for (uint32_t i = 0; i < t.entryCount && i < AP_NUM_STA; ++i) {
      const uint32_t aid = t.entries[i] >> 1 & 0xff;
      if (aid < 40) map |= uint64_t{1} << aid;
    }
    if (t.flags & AP_TIM_LOG) {
      WLAN_LOG(WLAN_MODULE_SLM, 4, "SeqN 0x%X,Bmap=%016llX,", t.flags & 0xfff, static_cast<unsigned long long>(map));
      for (uint32_t i = 0; i < AP_NUM_STA; ++i)
        if (t.entries[i] >> 1 & 0xff) WLAN_LOG(WLAN_MODULE_SLM, 4, "aId 0x%X, dP 0x%X", t.entries[i] >> 1 & 0xff, t.entries[i] & 1);
    }
    ApBeacon_TakeTemplate(bssIdx);
    const uint32_t tim = ApBeacon_TimOffset(bssIdx);
    // An offset of 0 means the template has no known TIM; the sequence number is still written
    // under the same handshake.
    if (tim) {
      const uint32_t base = ApBeacon_TemplateAddr(bssIdx);
      // Device memory is accessed in whole words, so the read starts at the word holding the
      // element. A TIM at offset 58 is read from 56 and starts at w[2]. Even at the largest shift
      // of 3, the ten element bytes used here end at w[12], inside the 20 bytes.
      const uint32_t first = tim & ~3u;
      uint8_t w[20];
      read_words(base + first, w, 5);
      uint8_t* el = w + (tim - first);
      // The bitmap is written as far as the host's element reaches (AIDs 0-39 at
      // most): a shorter TIM keeps the element behind it.
      const uint32_t length = el[1];
      // The DTIM count differs from beacon to beacon, so it is written even when the rest of the
      // TIM is unchanged.
      if (length >= 1) el[2] = t.dtimCount;
      if ((t.flags & AP_TIM_CHANGED) && length >= 3) {
        // Bit 0 announces buffered group traffic. The other bits hold the bitmap offset and become
        // 0, which matches a bitmap starting at AID 0.
        el[4] = t.bcastPending & 1;
        // The element's length includes three fixed bytes before the bitmap. A length of 4
        // therefore leaves one bitmap byte, covering AIDs 0-7.
        const uint32_t bytes = length - 3 < 5 ? length - 3 : 5;
        for (uint32_t i = 0; i < bytes; ++i) el[5 + i] = static_cast<uint8_t>(map >> (8 * i));
      }
      write_words(base + first, w, 5);
    }
    write_sequence(bssIdx);
    ApBeacon_ReleaseTemplate();
    if (++gApCtx.obssCalls >= 30) {
      gApCtx.obssCalls = 0;
      if (s.obssProtEnable) ApBeacon_UpdateObssProt(bssIdx);
    }
  } else if (role == 2) {
    ApBeacon_TakeTemplate(bssIdx);
    write_sequence(bssIdx);
    ApBeacon_ReleaseTemplate();
  }
}

// Builds the new TIM in a zeroed local record and replaces the stored one only if something that
// shows in the beacon has changed. It also drives the broadcast queue and the link monitor, so it
// is more than a calculation and should run once per beacon.
void ApBeacon_BuildTim(uint8_t bssIdx) {
  const tHalBssEntry* e = bss_entry(bssIdx);
  if (!e) return;
  ApBssState& s = gApCtx.bss[bssIdx];
  ApTimRecord w{};
  w.minAid = 32;
  w.maxAid = 0;
  w.dtimCount = static_cast<uint8_t>(WLAN_Util_RegRead(AP_REG_DTIM) >> 16);
  tHalMacContext* pMac = halGetMacContext();
  const bool qosNullFeature = (e->psParams.uPsFeatures & 1u << 20) != 0;
  uint16_t minAid = 32, maxAid = 0;
  for (uint8_t sta = 0; sta < AP_NUM_STA; ++sta) {
    if (!hal_table::sta_valid(pMac, sta)) continue;
    const tHalStaEntry& h = hal_table::g_sta[sta];
    if (h.bssIdx != bssIdx || sta == e->selfStaIdx) continue;
    uint32_t data = 0, ps = 0;
    ApPwrSave_GetStaDataStatus(sta, &data, &ps);
    ApStaState& st = gApCtx.sta[sta];
    if (st.linkMonitored) ApPwrSave_LinkMonitor(sta, data, ps);
    if (sta == e->bcastStaIdx) {
      const uint32_t hw = WLAN_Util_RegRead(AP_REG_PS_BITMAP);
      if (!data) {
        if (hw & 0xff) ApConfigBcastQueue(bssIdx, 0, 0);
      } else {
        // Group frames are released only with a DTIM beacon, the one whose count is 0. On other
        // beacons the data stays queued, the queue setting is left alone and bcastPending stays 0.
        if ((hw & 0x1ff) && w.dtimCount == 0) {
          w.bcastPending = 1;
          ApConfigBcastQueue(bssIdx, 1, 0);
        }
        continue;
      }
    }
    if (!data) {
      if (ps) ++w.clientsCounted;
      continue;
    }
    // A station that is awake needs no TIM entry, even with data queued.
    if (!ps) continue;
    const uint32_t delivery = st.deliveryMask;
    bool entry;
    // Data on a queue that is not delivery-enabled always sets the TIM bit. With a delivery mask
    // of 0x0f, data 0x24 leaves 0x20 and makes an entry; data 0x05 leaves nothing, and as the mask
    // does not cover all of queues 0-7, the station is only counted.
    if (data & ~delivery & 0x7ff) {
      entry = true;
    } else if ((delivery & 0xff) != 0xff) {
      entry = false;
    } else {
      bool lone = false;
      // With queues 0-7 all delivery-enabled, buffered data does set the bit, except when the only
      // frame is a QoS null at the head of its queue and feature bit 20 is on: waking the client
      // for that would bring it no data.
      if (qosNullFeature && ApPwrSave_GetStaBufferedCount(sta) == 1) {
        for (uint8_t q = 0; q < AP_QUEUES; ++q)
          if (data & 1u << q) {
            lone = ApPwrSave_IsQueueHeadQosNull(sta, q) != 0;
            break;
          }
      }
      entry = !lone;
    }
    if (!entry) {
      ++w.clientsCounted;
      continue;
    }
    const uint16_t aid = h.assocId;
    // The AID sits from bit 1 and bit 0 marks pending data, so AID 5 is stored as 11. Entries
    // follow station-index order, and unused ones stay 0, which lets the memcmp below compare the
    // whole array.
    w.entries[w.entryCount++] = static_cast<uint32_t>(aid & 0xff) << 1 | 1;
    if (aid < minAid) minAid = aid;
    if (aid > maxAid) maxAid = aid;
  }
  w.minAid = static_cast<uint8_t>(minAid);
  w.maxAid = static_cast<uint8_t>(maxAid);
  if (w.maxAid == 0) w.minAid = 0;
  ApTimRecord& t = s.tim;
  const bool changed = w.maxAid != t.maxAid || w.minAid != t.minAid || w.entryCount != t.entryCount ||
                       w.bcastPending != t.bcastPending || std::memcmp(w.entries, t.entries, sizeof t.entries) != 0;
  if (changed) {
    // The old flags word is carried over because it also holds the running sequence number and the
    // logging flag; the zeroed local record would reset both.
    const uint32_t flags = t.flags;
    t = w;
    t.flags = flags | AP_TIM_CHANGED;
  }
  // These two fields are left out of the comparison, so they are copied on every call; otherwise
  // an unchanged TIM would keep an old DTIM count.
  t.dtimCount = w.dtimCount;
  t.clientsCounted = w.clientsCounted;
}

// Compares the growth of two summed counters since the last check with a limit of 100: a snapshot
// of 500 and a reading of 601 set protectionNeeded, a reading of 600 clears it. The index is not
// checked here, so it must be 0 or 1.
void ApBeacon_UpdateObssProt(uint8_t bssIdx) {
  ApBssState& s = gApCtx.bss[bssIdx];
  const uint32_t now = WLAN_Util_RegRead(AP_REG_OBSS_A) + WLAN_Util_RegRead(AP_REG_OBSS_B);
  uint64_t delta = uint64_t{now} - s.obssSnapshot;
  if (now < s.obssSnapshot) delta = ~delta;
  if (delta > 100) {
    WLAN_LOG(WLAN_MODULE_SLM, 4, "En ObssProt");
    s.protectionNeeded = 1;
  } else {
    WLAN_LOG(WLAN_MODULE_SLM, 4, "Dis ObssProt");
    s.protectionNeeded = 0;
  }
  s.obssSnapshot = now;
}

// A group owner's template rebuilt with the notice of absence of the moment: the P2P
// code rewrites its attribute (the TPE's template write takes the power-save lock and
// the template handshake). A BSS whose template has no P2P element (none sent yet, or
// not a group owner's) has nothing to rebuild.
uint32_t ApBeacon_RebuildTemplate(uint8_t bssIdx, uint32_t) {
  if (!bss_entry(bssIdx) || !halTemplates.p2pOffset[bssIdx]) return 0;
  return P2P_WriteNoAAttribute(bssIdx, ApBeacon_TemplateAddr(bssIdx));
}

uint32_t ApBeacon_SetProtectionMask(uint32_t clear, uint32_t bits) {
  // The lock covers both the mask and the register update, keeping the two in step. Without an
  // active AP BSS only the mask changes.
  PwrSaveUtility_EnterLock();
  if (clear)
    gApCtx.protectionMask = static_cast<uint8_t>(gApCtx.protectionMask & ~bits);
  else
    gApCtx.protectionMask = static_cast<uint8_t>(gApCtx.protectionMask | bits);
  uint8_t b = 2;
  if (Common_IsApRoleBssActive(&b)) {
    const uint32_t v = WLAN_Util_RegRead(AP_REG_BEACON_CTRL);
    // Bit 28 has inverse sense: it is set when no protection reason remains. Clearing 0x01 from a
    // mask of 0x03 leaves 0x02, so the bit stays 0 until the last reason is gone.
    WLAN_Util_RegWrite(AP_REG_BEACON_CTRL, gApCtx.protectionMask ? v & ~(1u << 28) : v | 1u << 28);
  }
  PwrSaveUtility_ExitLock();
  return 0;
}

void ApBeacon_PsCleanup(void) {
  uint8_t b = 2;
  for (uint8_t i = 0; i < 2 && b == 2; ++i) {
    const tHalBssEntry* e = bss_entry(i);
    if (e && beaconing_role(e->systemRole)) b = i;
  }
  if (b == 2) {
    WLAN_LOG(WLAN_MODULE_SLM, 4, "No valid BSS entry found, hence returning");
    return;
  }
  const tHalBssEntry* e = bss_entry(b);
  // Feature bit 21 switches off the whole clean-up for this BSS.
  if (e->psParams.uPsFeatures & 1u << 21) return;
  tHalMacContext* pMac = halGetMacContext();
  for (uint8_t sta = 0; sta < AP_NUM_STA; ++sta) {
    if (!hal_table::sta_valid(pMac, sta) || !gApCtx.sta[sta].linkMonitored) continue;
    const tHalStaEntry& h = hal_table::g_sta[sta];
    if (h.bssIdx != b) continue;
    uint32_t data = 0, ps = 0;
    ApPwrSave_GetStaDataStatus(sta, &data, &ps);
    const uint32_t delivery = gApCtx.sta[sta].deliveryMask & 0x7ff;
    const uint32_t nonDelivery = 0x7ffu & ~delivery;
    const uint32_t pm = WLAN_Util_RegRead(AP_REG_STA_PM);
    const bool inPs = pm & 1u << 12, psPoll = pm & 1u << 13, sp = pm & 1u << 14;
    WLAN_LOG(WLAN_MODULE_SLM, 4, "arg1 %d arg2 %d arg3 %d arg4 %d", delivery, inPs && sp, inPs, (data & delivery) == 0);
    // A sleeping client in an open service period with nothing left on its delivery-enabled queues
    // gets a null frame instead of data. The test for a non-zero mask also protects __builtin_ctz,
    // which is undefined for 0.
    if (delivery && inPs && sp && !(data & delivery)) {
      const uint32_t q = static_cast<uint32_t>(__builtin_ctz(delivery));
      if (q < 8) Common_SendNullFrm(b, e->selfStaIdx, sta, q << 20 | q << 16 | 0x45);
    }
    // The same idea for a client that polled while its other queues are empty. A delivery mask of
    // 0x0f gives 0x7f0, so the lowest queue is 4 and a station with flag 0x10 gets 0x940045.
    if (nonDelivery && inPs && psPoll && !(data & nonDelivery)) {
      const uint32_t q = static_cast<uint32_t>(__builtin_ctz(nonDelivery));
      Common_SendNullFrm(b, e->selfStaIdx, sta, (h.flags & 0x10) ? (0x900045u | q << 16) : 0x900006u);
    }
  }
}

void ApFC_sendFcReportFrm(uint16_t arg) {
  const uint32_t bd = WLAN_Util_RegRead(SLM_REG_BMU_ALLOC);
  // A descriptor number of 0 means none was available; the report is dropped without being
  // counted.
  if (!bd) return;
  halBmu_TraceCommand(__func__, __LINE__, 0, bd, 0);
  uint8_t b[SLM_BD_LEN] = {};
  st32(b, 1u << 3);
  // Word 3: data offset 40 (bits 7-15), header offset 40 (byte 14), header length 36
  // (byte 15); word 4: bit 0 and the MPDU length 36 (bytes 18-19).
  st32(b + 12, 40u << 7 | 40u << 16 | 36u << 24);
  st32(b + 16, 36u << 16 | 1u);
  st32(b + 36, static_cast<uint32_t>(ApBeacon_ReadTsf1()));
  b[50] = static_cast<uint8_t>(arg);
  b[51] = static_cast<uint8_t>(arg >> 8);
  tHalMacContext* pMac = halGetMacContext();
  // The loop is bounded by the descriptor block as well as by the station table. Invalid stations
  // keep a 0 in their byte, so a byte's position always gives the station index.
  for (uint32_t n = 0; n < AP_NUM_STA && 52 + n < SLM_BD_LEN; ++n) {
    if (!hal_table::sta_valid(pMac, n)) continue;
    b[52 + n] = static_cast<uint8_t>(gApCtx.sta[n].bufferedTotal);
    gApCtx.sta[n].fcCount = 0;
  }
  slmCommonWriteBd(bd, b);
  ++gApCtx.fcReports;
  // The push hands the descriptor to the host's work queue, so the contents have to be written
  // before it.
  slmCommonPushBd(bd, SLM_HOST_WQ, __func__, __LINE__);
}

// --- Proximity probing --------------------------------------------------------------------
void ApIf_PostWifiProxJob(void* bssIdxByte) {
  uint8_t job[SLM_JOB_LEN] = {AP_JOB_PROXIMITY};
  job[4] = *static_cast<const uint8_t*>(bssIdxByte);
  slmJobPost(job, 1);
}

uint32_t ApIf_WifiProxJob(void* params) {
  const uint8_t b = static_cast<const uint8_t*>(params)[0];
  WLAN_LOG(WLAN_MODULE_SLM, 4, "Wifi Prox Scan bssidx %d ", b);
  if (b >= 2) return 0;
  ApBssState& s = gApCtx.bss[b];
  auto& px = slmCommonGetBssPrivInfo(b)->proximity;
  // State 2 means running. A job still queued after probing has ended finds another state and does
  // nothing.
  if (s.proxState != 2) return 0;
  // The duration is used up one interval per tick. A duration of 1000 with an interval of 300
  // sends three frames, leaving 700, 400 and 100; the fourth tick stops the timer.
  if (px.duration >= px.interval) {
    Common_SendPublicActionFrm(b);
    px.duration -= px.interval;
  } else {
    s.proxState = 1;
    CorexTimer_Stop(&s.proxTimer);
    WLAN_LOG(WLAN_MODULE_SLM, 4, "Deleted Wifi Prox timer ");
  }
  return 0;
}

// Message 0x13A: the 60-byte block from byte 8. An index above 1 (17) or an interval
// of 0 (25, a periodic timer of 0 would fire at every tick for ever) is refused.
uint32_t slmWifiProxMsgHandler(void* msg, uint32_t length, uint8_t*) {
  if (!msg || length < 8 + 60) return 25;
  const uint8_t* p = static_cast<const uint8_t*>(msg) + 8;
  const uint8_t b = p[59];
  if (b >= 2) return 17;
  const uint32_t interval = ld32(p + 8);
  if (!interval) return 25;
  ApBssState& s = gApCtx.bss[b];
  // A request during a running session is answered with success, but its parameters are ignored.
  if (s.proxState == 2) {
    WLAN_LOG(WLAN_MODULE_SLM, 4, "Wifi Proximity Already running - return");
    return 0;
  }
  auto& px = slmCommonGetBssPrivInfo(b)->proximity;
  px.ch = static_cast<uint16_t>(p[0] | p[1] << 8);
  px.duration = ld32(p + 4);
  px.interval = interval;
  px.mode = ld32(p + 12);
  // The length is limited to the 32-byte SSID field. The copy always takes all 32 bytes, p[27] to
  // p[58], ending just before the BSS index in p[59].
  px.ssidLen = p[26] > 32 ? 32 : p[26];
  std::memcpy(px.ssid, p + 27, 32);
  px.bssIdx = b;
  WLAN_LOG(WLAN_MODULE_SLM, 4, "Wifi proximity params ch %d, Dur %d, Int %d, mode %d, bssidx %d ssidLen %d", px.ch,
           px.duration, px.interval, px.mode, b, p[26]);
  // The state is set before the timer starts so that the first job finds it running. The callback
  // argument points into gApCtx because it must outlive this function.
  s.proxState = 2;
  s.proxBssIdx = b;
  CorexTimer_Start(&s.proxTimer, interval, 1, 0, 0, ApIf_PostWifiProxJob, &s.proxBssIdx);
  return 0;
}
