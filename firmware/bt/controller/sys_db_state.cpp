// The database's shared state: links and piconets, their clocks and slot
// offsets, the local name, stored keys, access codes, LE defaults, and the reset
// that brings it all back to its power-on state.
#include <cstring>

#include "bt_config.h"
#include "bt_dbg.h"
#include "bt_llm.h"
#include "pfal_lc_regs.h"
#include "sys_db.h"
#include "sys_le_store.h"

// Link records live in LLM_linkTable, and the collectors derive from it the per-piconet link
// arrays, the ACL and LE lists and the scatternet flag. CollectDeviceLinks has to run before
// CollectAclLinks, because the second reads the acl_count the first stores. Clock reads, the
// offset measurement and both collectors run under the buffer lock. SYS_DB_Reset frees links, then
// piconets, then rebuilds the lists and restores defaults; the advertising sets are allocated once
// and survive it.
SYS_DB_PiconetRecord* SYS_DB_piconets[SYS_DB_PICONETS];
SYS_DB_LinkList SYS_DB_linkList;
SYS_DB_StateRecord SYS_DB_State;
SYS_DB_LocalNameRecord SYS_DB_LocalName;
uint8_t* SYS_DB_StoredKeyTable;
SYS_DB_ScanRecord SYS_DB_pageScan, SYS_DB_inquiryScan;
SYS_FilterList SYS_DB_whiteList;
SYS_AccessCode SYS_DB_inquiryAccessCode, SYS_DB_deviceAccessCode;
uint8_t SYS_DB_inquiryAccessCodeValid;
SYS_LeSyncContext SYS_DB_leSync[2];
uint32_t SYS_DB_slotMarker;
uint8_t SYS_DB_masks[2][8];

namespace {

constexpr const char* kFile = "SYS_database";
constexpr uint8_t kStateDetaching = 0x20;
constexpr uint8_t kStateNotCounted = 11;

// An advertising set: 68 bytes of which the database sets these fields.
struct AdvSet {
  uint8_t sub[2][8];  // kept across a reset but for their fifth byte
  uint16_t interval;  // slots
  uint8_t byte39;
  uint8_t channel_map;
  uint8_t channel_list[3];
  uint8_t own_random[6];
  uint8_t tx_power;
  uint8_t link_manager[38];
};
// The fields before link_manager take 30 bytes and it fills the other 38, so a new field must be
// taken out of that array to keep the stride.
static_assert(sizeof(AdvSet) == 68, "68-byte advertising sets");
AdvSet* g_adv_sets;
uint8_t g_adv_set_count;

struct LeScanRecord {
  uint8_t channel_limit;
  uint8_t channel_list[3];
  uint16_t interval[2], window[2];  // current and pending, 0.625 ms
  uint8_t flags;
  uint8_t channel_map;
  uint8_t* buffer;
};
LeScanRecord g_le_scan;

// A link counts when its state is nonzero and bit 0x20 is clear: 0x81 counts, 0xA1 and 0 do not.
bool counts_as_link(uint8_t state) { return state && !(state & kStateDetaching); }

void lock() { BT_BufLock(); }
void unlock() { BT_BufUnlock(); }

// Both callers hold the buffer lock around this, so the latch and its read are not split.
BT_Clock latch_native() {
  BT_Clock c;
  PFAL_LC_GetNativeClockTime(&c);
  return c;
}

// Runs at each reset but allocates only while g_adv_sets is null, so later resets reuse the same
// memory. The count may be set although the allocation failed, which is why users test the pointer
// and not the count.
void alloc_adv_sets() {
  const uint8_t* item = BT_CFG_Item(BT_CFG_ITEM_LE);
  if (!g_adv_sets && item && item[25]) {
    g_adv_set_count = item[25];
    g_adv_sets = static_cast<AdvSet*>(BT_BufRawAlloc(g_adv_set_count * sizeof(AdvSet)));
    // The first reset copies sub out of this memory before anything has written it, so it must
    // start as zeros.
    if (g_adv_sets) std::memset(g_adv_sets, 0, g_adv_set_count * sizeof(AdvSet));
  }
  if (!g_adv_sets) PFAL_DBG_Fault(kFile, __LINE__);
}

void reset_le_advertising() {
  static const uint32_t kAddresses[2] = {SYS_LE_TEST_ACCESS_ADDRESS, SYS_LE_ADV_ACCESS_ADDRESS};
  for (uint32_t i = 0; i < 2; ++i) {
    SYS_DB_leSync[i] = {};
    SYS_DB_leSync[i].access_address = kAddresses[i];
    // Comes after the address is stored, since the call is given only the context to work from.
    SYS_LeSyncThreshold(&SYS_DB_leSync[i]);
  }
  if (!g_adv_sets) return;
  const uint8_t* power = BT_CFG_Item(BT_CFG_ITEM_TX_POWER);
  for (uint32_t i = 0; i < g_adv_set_count; ++i) {
    AdvSet& a = g_adv_sets[i];
    uint8_t sub[2][8];
    // Assigning {} below wipes the whole set, so sub is carried over in a local copy, with byte 4
    // of each half cleared. The wipe also zeroes own_random, so randomize_adv_addresses has to run
    // after this function.
    std::memcpy(sub, a.sub, sizeof sub);
    sub[0][4] = sub[1][4] = 0;
    a = {};
    std::memcpy(a.sub, sub, sizeof sub);
    a.interval = 2048;  // 1.28 s
    a.channel_map = 7;
    a.byte39 = 39;
    a.tx_power = power ? power[0] : 0;
    SYS_LeChannelListFromMap(a.channel_map, a.channel_list);
  }
}

void reset_le_scan_state() {
  SYS_DB_FreeBufferRef(&SYS_DB_whiteList.buffer);
  g_le_scan.channel_limit = 39;
  SYS_LeChannelListFromMap(7, g_le_scan.channel_list);
  // 16 units of 0.625 ms are 10 ms; with the window equal to the interval, scanning has no gap by
  // default.
  g_le_scan.interval[0] = g_le_scan.interval[1] = 16;
  g_le_scan.window[0] = g_le_scan.window[1] = 16;
  g_le_scan.flags = 0;
  g_le_scan.channel_map = 7;
  SYS_BatchScanReset();
}

void randomize_adv_addresses() {
  for (uint32_t i = 0; g_adv_sets && i < g_adv_set_count; ++i) {
    uint8_t r[8];
    LLM_SP_generateRandom(r, sizeof r);
    std::memcpy(g_adv_sets[i].own_random, r, 6);
    // Clears the top two bits of the last address byte, for example 0xD7 becomes 0x17. In LE, 00
    // in the top bits marks a non-resolvable private address.
    g_adv_sets[i].own_random[5] &= 0x3F;
  }
}

}  // namespace

uint32_t SYS_DB_GetNativeClock(void) {
  lock();
  uint32_t c = PFAL_LC_GetNativeClock();
  unlock();
  return c;
}

uint32_t SYS_DB_GetPiconetClock(const SYS_DB_PiconetRecord* p) {
  lock();
  BT_Clock c = latch_native();
  // The sum includes the fraction of the offset. A null piconet yields the native clock unchanged.
  if (p) PFAL_LC_ClockAdd(&c, &p->offset, &c);
  unlock();
  return c.clock;
}

uint32_t SYS_DB_LinkClockBit27(const LLM_LinkRecord* link) {
  return SYS_DB_GetPiconetClock(link ? link->piconet : nullptr) >> 27 & 1;
}

// Works on a clock value the caller already has and reads no hardware. Both fractions are passed
// as 0, so the offset's fraction never carries into the result, unlike in SYS_DB_GetPiconetClock.
uint32_t SYS_DB_AddLinkOffset(uint32_t clock, const SYS_DB_PiconetRecord* p) {
  BT_Clock c = {clock, 0}, o = {p ? p->offset.clock : 0, 0};
  PFAL_LC_ClockAdd(&c, &o, &c);
  return c.clock;
}

uint32_t SYS_DB_SubLinkOffset(uint32_t clock, const SYS_DB_PiconetRecord* p) {
  BT_Clock c = {clock, 0}, o = {p ? p->offset.clock : 0, 0};
  PFAL_LC_ClockSub(&c, &o, &c);
  return c.clock;
}

// Measures through the baseband's single offset register: save its value, load a's offset, take
// the slot offset to b, then put the saved value back. The lock spans all of it, because in
// between the register holds a borrowed offset. A null piconet stands for offset zero, the native
// clock.
void SYS_DB_SetLinkClockOffset(PFAL_LC_SlotOffset* out, const SYS_DB_PiconetRecord* a,
                               const SYS_DB_PiconetRecord* b) {
  static const BT_Clock kNone = {0, 0};
  lock();
  pfal_bb_out(BB_CLK_CMD, BB_CLK_LATCH_OFFSET);
  uint32_t saved_word = pfal_bb_in(BB_CLK_RESULT);
  uint32_t saved_fraction = pfal_bb_in(BB_CLK_RESULT + 4) & 0xFFFF;
  const BT_Clock& oa = a ? a->offset : kNone;
  pfal_bb_out(BB_CLK_OPERAND, oa.clock);
  pfal_bb_out(BB_CLK_OPERAND + 4, oa.fraction);
  pfal_bb_out(BB_CLK_CMD, BB_CLK_SET_OFFSET);
  PFAL_LC_GetSlotOffset(out, b ? &b->offset : &kNone);
  pfal_bb_out(BB_CLK_OPERAND, saved_word);
  pfal_bb_out(BB_CLK_OPERAND + 4, saved_fraction);
  pfal_bb_out(BB_CLK_CMD, BB_CLK_SET_OFFSET);
  unlock();
}

void SYS_DB_ReadClockLatch(BT_Clock* out) {
  lock();
  *out = latch_native();
  unlock();
}

// Writes state_word in the link-manager record; the collectors judge a link by the separate state
// field of its link record.
void SYS_DB_SetLinkState(LLM_LmRecord* lm, uint32_t state) {
  if (lm) lm->state_word = state;
}

void SYS_DB_CollectAclLinks(void) {
  lock();
  SYS_DB_linkList = {};
  uint8_t listed_acl = 0, connected = 0, listed_le = 0;
  bool stopped = false;
  for (const LLM_LinkTableEntry& e : LLM_linkTable) {
    const LLM_LinkRecord* l = e.record;
    if (!l || !counts_as_link(l->state)) continue;
    if (e.kind == LLM_LINK_ACL) {
      // A link still being paged is neither counted as connected nor listed.
      if (SYS_DB_pageScan.page_in_progress && SYS_DB_pageScan.paging_link == l) continue;
      // Counted before the lm test, so a link without a link-manager record raises connected_acl
      // but not listed_acl.
      ++connected;
      if (listed_acl >= 21) {
        PFAL_DBG_Fault(kFile, __LINE__);
        stopped = true;
        break;
      }
      if (l->lm) SYS_DB_linkList.acl[listed_acl++] = l->lm;
    } else if (e.kind == LLM_LINK_LE) {
      if (listed_le >= 20) {
        PFAL_DBG_Fault(kFile, __LINE__);
        stopped = true;
        break;
      }
      if (l->lm) SYS_DB_linkList.le[listed_le++] = l->lm;
    }
  }
  SYS_DB_State.listed_acl = listed_acl;
  SYS_DB_State.connected_acl = connected;
  SYS_DB_State.listed_le = listed_le;
  // After an overflow the counts so far are stored, but active_piconets and the scatternet flag
  // keep their earlier values.
  if (!stopped) {
    uint8_t active = 0;
    for (const SYS_DB_PiconetRecord* p : SYS_DB_piconets)
      if (p && p->acl_count) ++active;
    SYS_DB_State.active_piconets = active;
    if (active >= 2)
      SYS_DB_State.flags |= SYS_DB_FLAG_SCATTERNET;
    else
      SYS_DB_State.flags &= static_cast<uint8_t>(~SYS_DB_FLAG_SCATTERNET);
  }
  unlock();
}

// For a master, ACL, LE and ANT links share the limit of 21, but only ACL links enter links[],
// packed from index 0. Two ACL, one LE and one ANT link give acl_count 2 and le_count 1. For a
// slave, the first matching link goes to links[0] and the counts are 0 or 1.
void SYS_DB_CollectDeviceLinks(SYS_DB_PiconetRecord* p) {
  if (!p) return;
  lock();
  uint8_t acl = 0, le = 0;
  if (!p->role) {
    std::memset(p->links, 0, sizeof p->links);
    uint32_t counted = 0;
    for (const LLM_LinkTableEntry& e : LLM_linkTable) {
      const LLM_LinkRecord* l = e.record;
      if (!l || l->piconet != p || !l->lm || !counts_as_link(l->state) || l->state == kStateNotCounted) continue;
      if (e.kind != LLM_LINK_ACL && e.kind != LLM_LINK_LE && e.kind != LLM_LINK_ANT) continue;
      if (counted >= 21) {
        PFAL_DBG_Fault(kFile, __LINE__);
        break;
      }
      ++counted;
      if (e.kind == LLM_LINK_ACL) p->links[acl++] = l->lm;
      if (e.kind == LLM_LINK_LE) ++le;
    }
  } else {
    p->links[0] = nullptr;
    for (const LLM_LinkTableEntry& e : LLM_linkTable) {
      const LLM_LinkRecord* l = e.record;
      if (!l || l->piconet != p || !l->lm || !counts_as_link(l->state)) continue;
      if (e.kind != LLM_LINK_ACL && e.kind != LLM_LINK_LE && e.kind != LLM_LINK_ANT) continue;
      p->links[0] = l->lm;
      acl = e.kind == LLM_LINK_ACL;
      le = e.kind == LLM_LINK_LE;
      break;
    }
  }
  p->acl_count = acl;
  p->le_count = le;
  unlock();
}

void SYS_DB_MarkMasterLinks(void) {
  const SYS_DB_PiconetRecord* p = SYS_DB_piconets[3];
  if (!p) return;
  for (const LLM_LinkTableEntry& e : LLM_linkTable) {
    LLM_LinkRecord* l = e.record;
    if (!l || l->piconet != p || !l->lm || l->lm == p->broadcast || !(l->state & 0x80)) continue;
    l->lm->update_flag = 1;
    // A nonzero one_shot is left as it is, whatever its value.
    if (!l->lm->one_shot) l->lm->one_shot = 1;
  }
}

void SYS_DB_SetSlotMarker(uint8_t a, uint8_t b) {
  // b is the low byte, a the next, and the sequence plus one the third, wrapping from 255 to 0.
  // With a = 2, b = 5 and sequence 1 the marker is 0x00020205. The stored sequence does not
  // advance here.
  SYS_DB_slotMarker = b | a << 8 | static_cast<uint32_t>(static_cast<uint8_t>(SYS_DB_State.sequence + 1)) << 16;
}
void SYS_DB_ClearSlotMarker(void) { SYS_DB_slotMarker = 0; }

void SYS_DB_FreeLmRecord(LLM_LmRecord* lm) {
  if (!lm) return;
  for (BT_BufQueue& q : lm->queues) BT_BufQueueFlush(&q);
  LLM_connDbReleaseLmRecord(lm);
}

void SYS_DB_FreeLinkRecord(LLM_LinkRecord* link) {
  if (!link) return;
  BT_BufQueueFlush(&link->tx_queue);
  BT_BufQueueFlush(&link->host_queue);
  LLM_LmRecord* lm = link->lm;
  // The link lets go of its link-manager record before that record is released, so it never points
  // at a freed one.
  link->lm = nullptr;
  SYS_DB_FreeLmRecord(lm);
  LLM_connDbFreeLink(link);
}

void SYS_DB_FreeLinkSecurity(LLM_LinkRecord* link) {
  if (!link || !link->lm || !link->lm->security) return;
  void* s = link->lm->security;
  link->lm->security = nullptr;
  LLM_connDbFreeSecurityRecord(s);
}

void SYS_DB_FreeSyncLink(LLM_LinkRecord* link) {
  if (link) LLM_scoFreeLink(link);
}

void SYS_DB_ReleasePiconet(SYS_DB_PiconetRecord* p) {
  if (!p) return;
  lock();
  // Pending jobs are run, not dropped, while the record is still listed in SYS_DB_piconets; a job
  // queued to it by a handler is drained too.
  while (uint8_t* job = BT_BufQueueGet(&p->jobs)) {
    LLM_runJob(job);
    BT_BufFree(job);
  }
  unlock();
  LLM_connDbReleaseIndex(p->link_index);
  // The table entry is cleared before the memory is freed, so no lookup finds a dead record.
  for (SYS_DB_PiconetRecord*& slot : SYS_DB_piconets)
    if (slot == p) slot = nullptr;
  BT_BufFree(reinterpret_cast<uint8_t*>(p));
}

void SYS_DB_FreeBufferRef(uint8_t** ref) {
  if (!ref || !*ref) return;
  BT_BufFree(*ref);
  *ref = nullptr;
}

void SYS_DB_SetLocalName(const char* text, uint32_t n) {
  uint32_t len = 0;
  if (text)
    while (len < n && len < 248 && text[len]) ++len;
  if (len) std::memcpy(SYS_DB_LocalName.text, text, len);
  SYS_DB_LocalName.text[len] = 0;
  SYS_DB_LocalName.length = static_cast<uint8_t>(len);
}

namespace {
uint8_t* stored_key_for(const uint8_t* addr) {
  uint8_t* t = SYS_DB_StoredKeyTable;
  if (!t) return nullptr;
  uint32_t count = t[0] | t[1] << 8 | t[2] << 16 | static_cast<uint32_t>(t[3]) << 24;
  for (uint32_t i = 0; i < count; ++i) {
    // Record 2 starts at 4 + 22 * 2 = 48 and its key at 54. The pointer returned leads into the
    // table itself, so saving overwrites the key in place; an address without a record is not
    // added.
    uint8_t* rec = t + 4 + 22 * i;
    if (std::memcmp(rec, addr, 6) == 0) return rec + 6;
  }
  return nullptr;
}
}  // namespace

void SYS_DB_LoadStoredLinkKey(LLM_LinkRecord* link) {
  if (!link) return;
  if (const uint8_t* key = stored_key_for(link->peer_addr)) {
    std::memcpy(link->link_key, key, 16);
    // Cleared only when a key was found; otherwise the link keeps both its key and its pending
    // mark.
    link->key_pending = 0;
  }
}

void SYS_DB_SaveStoredLinkKey(const LLM_LinkRecord* link) {
  if (!link) return;
  if (uint8_t* key = stored_key_for(link->peer_addr)) std::memcpy(key, link->link_key, 16);
}

LLM_LinkRecord* SYS_DB_broadcastLink;

LLM_LinkRecord* SYS_DB_CreateBroadcastLink(void) {
  SYS_DB_PiconetRecord* p = SYS_DB_piconets[3];
  if (!p) return nullptr;
  LLM_LinkRecord* link = LLM_connDbAllocLink(0);
  void* side = LLM_connDbAllocSideRecord();
  LLM_LmRecord* lm = LLM_connDbAllocLmRecord();
  // All three records are needed, so if one is missing those obtained are given back before any
  // shared pointer is set.
  if (!link || !side || !lm) {
    if (link) LLM_connDbFreeLink(link);
    if (side) BT_BufFree(static_cast<uint8_t*>(side));
    if (lm) BT_BufFree(reinterpret_cast<uint8_t*>(lm));
    return nullptr;
  }
  SYS_DB_broadcastLink = link;
  LLM_broadcastId = static_cast<uint8_t>(link->link_index + 1);
  lm->link = link;
  lm->side = side;
  link->lm = lm;
  link->piconet = p;
  // SYS_DB_MarkMasterLinks compares against this pointer to leave the broadcast link out.
  p->broadcast = lm;
  LLM_powerControlInit(link);
  LLM_lmStateInit(lm);
  // 129 is 0x81: nonzero without bit 0x20, so the collectors accept the link.
  link->state = 129;
  lm->kind_byte = 4;
  lm->sub_byte = 0;
  lm->update_flag = 0;  // no procedure pending
  lm->default_byte = LLM_defaultByte();
  link->broadcast_bytes[0] = 1;
  link->broadcast_bytes[1] = 0;
  link->broadcast_bytes[2] = 8;
  lm->lm_flags |= 0x04;
  SYS_DB_CollectDeviceLinks(p);
  SYS_DB_CollectAclLinks();
  return link;
}

LLM_LinkRecord* SYS_DB_GetBroadcastLink(void) {
  return SYS_DB_broadcastLink ? SYS_DB_broadcastLink : SYS_DB_CreateBroadcastLink();
}

uint32_t SYS_DB_Reset(void) {
  SYS_DB_broadcastLink = nullptr;  // its records go with the link table below
  for (LLM_LinkTableEntry& e : LLM_linkTable) {
    LLM_LinkRecord* l = e.record;
    if (!l) continue;
    switch (e.kind) {
      case LLM_LINK_SYNC0:
      case LLM_LINK_SYNC:
        SYS_DB_FreeSyncLink(l);
        break;
      case LLM_LINK_LE:
        // Must precede SYS_DB_FreeLinkRecord, because the security record is reached through
        // link->lm, which that call clears.
        SYS_DB_FreeLinkSecurity(l);
        SYS_DB_FreeLinkRecord(l);
        break;
      default:
        SYS_DB_FreeLinkRecord(l);
        break;
    }
  }
  for (SYS_DB_PiconetRecord* p : SYS_DB_piconets) SYS_DB_ReleasePiconet(p);
  SYS_DB_FreeBufferRef(&g_le_scan.buffer);
  // Checked once links and piconets are released, when a dispatch job still held shows up as a
  // free count other than 28.
  if (BT_StaticPools[BT_POOL_DISPATCH_JOB].free_count != 28) PFAL_DBG_Fault(kFile, __LINE__);

  // The records are freed by now, so the entries must be wiped before SYS_DB_CollectAclLinks walks
  // the table again.
  std::memset(LLM_linkTable, 0, sizeof LLM_linkTable);
  SYS_DB_State.flags &= static_cast<uint8_t>(~SYS_DB_FLAG_SCATTERNET);
  SYS_DB_CollectAclLinks();
  SYS_DB_SetLocalName(nullptr, 0);
  LLM_dataResetQueues();

  // Pending events are freed first, as the assignment below would lose their pointers.
  for (uint8_t*& ev : SYS_DB_pageScan.events) SYS_DB_FreeBufferRef(&ev);
  SYS_DB_pageScan = {};
  SYS_DB_pageScan.window = 0x0011;
  SYS_DB_pageScan.interval = 0x0800;
  SYS_DB_pageScan.third = 0x0012;
  SYS_DB_pageScan.mode = 1;
  SYS_DB_inquiryScan = {};
  SYS_DB_inquiryScan.window = 0x0012;
  SYS_DB_inquiryScan.interval = 0x1000;

  static const uint8_t kGiac[3] = {0x33, 0x8B, 0x9E};
  SYS_BuildAccessCode(kGiac, &SYS_DB_inquiryAccessCode);
  SYS_DB_inquiryAccessCodeValid = 1;

  SYS_DB_State.sequence = 1;
  SYS_DB_slotMarker = 0;
  SYS_DB_State.default_8096 = 8096;
  static const uint8_t kMasks[2][8] = {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x5F, 0x40, 0xE3},
                                       {0xBF, 0x01, 0, 0, 0, 0, 0, 0}};
  std::memcpy(SYS_DB_masks, kMasks, sizeof kMasks);

  // Without a configured address the previous device access code stays.
  if (const uint8_t* addr = BT_CFG_Item(BT_CFG_ITEM_BDADDR)) SYS_BuildAccessCode(addr, &SYS_DB_deviceAccessCode);

  alloc_adv_sets();
  reset_le_advertising();
  reset_le_scan_state();
  SYS_DB_whiteList.capacity = 128;
  SYS_DB_whiteList.count = 0;
  SYS_AdvFiltersReset();
  SYS_ResolvReset();
  randomize_adv_addresses();
  SYS_TrackClearAll();

  SYS_DB_State.reset_time = SYS_DB_GetNativeClock();
  return 0;
}
