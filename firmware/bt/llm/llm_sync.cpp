// Synchronous link records, code maps, slot patterns, the eSCO table and the
// reservations (see llm_sync.h).
#include "llm_sync.h"

#include <cstring>

#include "bt_buf.h"
#include "bt_core.h"
#include "bt_dbg.h"
#include "cxm.h"
#include "llm_conndb.h"
#include "llm_connmngr.h"
#include "llm_data.h"
#include "llm_hci_event.h"
#include "llm_jobs.h"
#include "llm_lmp.h"
#include "llm_packet_types.h"
#include "llm_pending.h"
#include "llm_scan_jobs.h"
#include "llm_sec_proc.h"
#include "llm_windows.h"
#include "slc_dispatcher.h"
#include "slc_voice_jobs.h"
#include "hif_server.h"
#include "pfal_coex.h"
#include "llm_hci_cmd.h"
#include "sys_db.h"

namespace {
constexpr const char* kFile = "llm_sco";
constexpr uint8_t kJobSco = 1, kJobEsco = 34, kJobRemove = 24;

// The two records are static and handed out through LLM_scoSlots. A record is in use while its
// parent is set, and clearing it to {} is what frees it.
LLM_ScoRecord g_records[2];
// eSCO records by piconet slot and LT_ADDR.
LLM_ScoRecord* g_by_lt[SYS_DB_PICONETS][8];

// Returns SYS_DB_PICONETS, one past the last slot, for an unknown piconet; callers must check
// before indexing.
uint32_t piconet_slot(const SYS_DB_PiconetRecord* p) {
  for (uint32_t i = 0; i < SYS_DB_PICONETS; ++i)
    if (SYS_DB_piconets[i] == p) return i;
  return SYS_DB_PICONETS;
}
bool is_master(const LLM_LinkRecord* link) { return link && link->piconet && link->piconet->role == 0; }
// A record without a job is still being negotiated or has had its reservation withdrawn. Most
// queries treat it as not active.
bool has_job(const LLM_ScoRecord& r) { return r.job != nullptr; }
bool in_use(const LLM_ScoRecord& r) { return r.parent != nullptr; }

// Needs the parent and the LT_ADDR still in place, so an entry has to be removed before the record
// is cleared. LT_ADDR 0 is the broadcast address and has no entry.
void set_lt_entry(LLM_ScoRecord* r, LLM_ScoRecord* value) {
  if (!r->parent || r->lt_addr == 0 || r->lt_addr > 7) return;
  const uint32_t slot = piconet_slot(r->parent->piconet);
  if (slot < SYS_DB_PICONETS) g_by_lt[slot][r->lt_addr] = value;
}
void set_flow_word(LLM_ScoRecord* r, uint16_t word) {
  if (r->parent && r->parent->piconet && r->lt_addr && r->lt_addr <= 7) r->parent->piconet->lt_words[r->lt_addr] = word;
}

// Withdraws the reservation job (its cancel handler returns the parameter block)
// and the retransmission window of the current instance; a block never posted
// is returned here.
void withdraw_jobs(LLM_ScoRecord* r) {
  // Read before the withdrawal, which is given the pointer itself to work on. It decides who
  // returns the parameter block: freeing it here after the cancel handler did would free it twice.
  const bool posted = r->job != nullptr;
  LLM_withdrawJob(&r->job);
  LLM_withdrawJob(&r->voice_slot.retransmit_job);
  r->voice_slot.slot_job = nullptr;
  if (r->job2 && !posted) {
    BT_BufLock();
    BT_BufFree(SLC_JobBuf(r->job2));
    BT_BufUnlock();
  }
  r->job2 = nullptr;
}

// The voice slot record of a reservation from its first instant: the link, the
// period, the packet row and types, the payload length and the voice channel's
// air coding.
void arm_voice_slot(LLM_ScoRecord* r, uint32_t instant) {
  SLC_VoiceSlot& s = r->voice_slot;
  s.toggle = 0;
  s.retransmit_mask = 0;
  s.slot_job = r->job;
  s.retransmit_job = nullptr;
  s.connection = r->parent;
  // The interval is in slots and the timing in half-slot ticks, so T = 6 becomes a period of 12.
  SLC_SetClockInstant(&s.timing, instant, static_cast<uint16_t>(2u * r->params.t), 0);
  s.retransmit_step = 0;
  s.remaining = 0;
  s.control_flags = 0;
  // The slot counts as eSCO only with a retransmission window; an eSCO link with w = 0 is served
  // like SCO in this respect.
  s.esco = r->kind != LLM_SYNC_KIND_SCO && r->params.w ? 1 : 0;
  s.channel.slot = &s;
  s.channel.air_coding = r->voice.air_mode <= 3 ? r->voice.air_mode : 0;
  // The low nibble of a type is ambiguous: 7 is EV3 in the basic row and 3-EV3 in the EDR row. The
  // kind is kept beside it to tell them apart.
  s.packet_row = r->kind;
  s.tx_type = static_cast<uint8_t>(r->params.tx_type & 0x0F);
  s.rx_type = static_cast<uint8_t>(r->params.rx_type & 0x0F);
  s.lt_addr = r->lt_addr;
  s.seqn = s.arqn = s.last_rx_seqn = s.control = 0;
  s.attempts = s.received = 0;
  s.length = r->params.tx_length;
  s.rx_mask = 0;
  s.acl_deadline = 0x80000000u;
  // A new reservation re-arms the eSCO adaptation with fresh counts.
  s.adapt_total = 0;
  s.adapt_good = 0;
  r->adapt_ticks = 0;
  // Set again for each reservation, so counts from earlier parameters do not carry over into the
  // adaptation.
  r->adapt_reset = 2;
  r->adapt_flags = r->kind != LLM_SYNC_KIND_SCO ? LLM_SYNC_ADAPT_ACTIVE : 0;
}

// Half the poll budget (slots), for the priority window.
uint16_t half_poll_budget(const LLM_LinkRecord* parent) {
  // Returns 0 when the link has no LM record, and take_jobs then sets no priority window.
  const LLM_LmRecord* conn = parent ? parent->lm : nullptr;
  if (!conn) return 0;
  const uint8_t multiplier = SLC_pollMultiplier();
  const uint8_t cm = conn->proc.cm_state;
  // In sniff the budget follows the sniff interval instead of the poll interval: tsniff 100 gives
  // 400, and half of that, 200, is returned.
  uint32_t budget = (cm == 0x4A || cm == 0x4B || (conn->sniff_flags & 1)) ? 4u * conn->proc.sniff.tsniff
                                                                          : uint32_t{multiplier} * conn->proc.poll_interval;
  return static_cast<uint16_t>(budget / 2);
}

// Depends on the current load level, so take_jobs refreshes that level before it calls this.
uint16_t configured_priority(void) {
  return LLM_cfgU16(79, LLM_syncLoadLevel == 3 ? 6 : 4);
}

// Takes the two jobs of a reservation; false (fault reported) when the second is missing.
bool take_jobs(LLM_ScoRecord* r, uint8_t kind, uint16_t duration) {
  // On failure the record is unchanged and holds no new job. The caller must have set the
  // parameters already, as they are copied into the block, and must have withdrawn the old jobs,
  // whose pointers are overwritten here.
  SLC_DispatchJob* job = LLM_takeJob();
  if (!job) return false;
  SLC_DispatchJob* second = LLM_takeJob();
  if (!second) {
    PFAL_DBG_Fault(LLM_JOB_FAULT_FILE, __LINE__);
    BT_BufLock();
    BT_BufFree(SLC_JobBuf(job));
    BT_BufUnlock();
    return false;
  }
  LLM_updateSyncLoad();
  uint16_t priority = configured_priority();
  const uint16_t half = half_poll_budget(r->parent);
  // Bit 15 of the configured value asks for a priority window. It is a flag and not part of the
  // priority, so it is stripped when the window is set.
  if ((priority & 0x8000) && half) {
    r->priority_window = half;
    priority = static_cast<uint16_t>(priority & 0x7FFF);
  } else {
    r->priority_window = 0;
  }
  // The block the slot jobs read: the voice slot record, the radio values (B the
  // period in ticks), the packet types, and the voice channel's timing to set at
  // the first instance.
  const SLC_VoiceJobParams block = {SLC_VOICE_PARAMS_MARK,
                                    0,
                                    static_cast<uint16_t>(2u * r->params.t),
                                    &r->voice_slot,
                                    static_cast<uint8_t>(r->params.tx_type & 0x0F),
                                    static_cast<uint8_t>(r->params.rx_type & 0x0F),
                                    0x03};
  // The second job is never posted; its buffer is just storage for the block that the first job
  // reaches through its context. That is why withdraw_jobs has to look after it separately.
  std::memcpy(SLC_JobBuf(second), &block, sizeof block);
  job->kind = kind;
  job->duration = duration;
  job->priority = priority;
  job->context = reinterpret_cast<uintptr_t>(second);
  r->job = job;
  r->job2 = second;
  return true;
}

void post_reservation(LLM_ScoRecord* r, uint32_t instant, uint32_t window_ticks) {
  r->timing = {instant, 2u * r->params.t, window_ticks};
  // Arming comes before posting, because the posted job works on the voice slot. It also copies
  // r->job, so take_jobs must have succeeded.
  arm_voice_slot(r, instant);
  r->job->instant = instant;
  LLM_postToDispatcher(r->job, LLM_linkQueue(r->parent));
}

void after_reservation(LLM_ScoRecord* r) {
  // The owner is worked out afresh from both records, so it also goes away when an HV1 link has
  // changed type. Type 5 is HV1, as set in LLM_postScoJob.
  LLM_scoHv1Owner = nullptr;
  for (LLM_ScoRecord& x : g_records)
    if (in_use(x) && has_job(x) && x.kind == LLM_SYNC_KIND_SCO && x.params.tx_type == 5) LLM_scoHv1Owner = x.parent;
  LLM_cmScanUpdate();
  if (r->parent && r->parent->lm) LLM_setMaxSlots(r->parent->lm, 0, r->parent->lm->proc.host_packet_types);
}

// The voice path stops serving the record, and its channel is released.
void release_voice(LLM_ScoRecord* r) {
  // Service stops before the channel is freed, so the voice path does not run on a released
  // channel.
  SLC_VoiceChanStop(&r->voice_slot);
  PFAL_VOICE_FreeChannel(&r->voice_slot.channel);
}

void coex_start(const LLM_ScoRecord* r) {
  if (hif_loopback_mode == 1) return;
  CxM_MSG_BT2CP_xSCOStart(r->link_index, r->timing.base, r->params.t, r->params.w + 2u);
}
}  // namespace

// One bit for each SCO slot pattern: bits 0-2 are T = 6 with D = 0, 2, 4; bits 3-4 are T = 4 with
// D = 0, 2; bit 5 is T = 2. A set bit is free.
uint32_t LLM_scoFreePatterns = 0x3F;
uint8_t LLM_syncLoadLevel;
uint8_t LLM_controllerActivityFlags;
LLM_LinkRecord* LLM_scoHv1Owner;

// --- Code maps ----------------------------------------------------------------------------

uint8_t LLM_scoHvMaskToLmp(uint8_t mask) { return mask & 1 ? 0 : mask & 2 ? 1 : mask & 4 ? 2 : 1; }
uint8_t LLM_scoLmpToHvMask(uint8_t code) { return code == 0 ? 1 : code == 1 ? 2 : 4; }
// In LMP, 0 is mu-law, 1 is A-law, 2 is CVSD and 3 is transparent. Internally CVSD is 0 and the
// two laws are 1 and 2, so unknown internal values fall back to CVSD.
uint8_t LLM_scoAirModeToLmp(uint8_t internal) {
  return internal == 1 ? 0 : internal == 2 ? 1 : internal == 3 ? 3 : 2;
}
uint8_t LLM_scoAirModeFromLmp(uint8_t lmp) { return lmp == 0 ? 1 : lmp == 1 ? 2 : lmp == 3 ? 3 : 0; }
uint8_t LLM_scoAirModeToCodec(uint8_t id) { return id == 0 ? 1 : id == 1 ? 2 : id == 3 ? 3 : 0; }
uint8_t LLM_scoCodingFormat(uint8_t id) { return id == 0 ? 1 : id == 1 ? 2 : 0; }
uint8_t LLM_scoInputFormat(uint8_t format) { return format == 1 ? 0 : format == 3 ? 2 : 1; }

namespace {
// The eSCO types' LMP codes.
constexpr struct {
  // The low nibble of a code is the baseband packet type, and the high nibble is 0 for basic rate
  // or 2 or 3 for the EDR rate: 0x26 is type 6 at 2 Mb/s.
  uint16_t bit;
  uint8_t code;
} kEscoCodes[] = {{LLM_SYNC_EV3, 0x07},  {LLM_SYNC_EV4, 0x0C},  {LLM_SYNC_EV5, 0x0D}, {LLM_SYNC_2EV3, 0x26},
                  {LLM_SYNC_3EV3, 0x37}, {LLM_SYNC_2EV5, 0x2C}, {LLM_SYNC_3EV5, 0x3D}};
}  // namespace

uint16_t LLM_scoPacketTypeBit(uint8_t code) {
  for (const auto& e : kEscoCodes)
    if (e.code == code) return e.bit;
  return 0;
}
// Expects a single type bit, or EV4 and EV5 together, where EV5 wins if allowed. Other
// combinations match no row and return 0.
uint8_t LLM_escoTypeToLmp(uint16_t allowed, uint16_t bits) {
  if (bits == (LLM_SYNC_EV4 | LLM_SYNC_EV5)) return allowed & LLM_SYNC_EV5 ? 0x0D : 0x0C;
  for (const auto& e : kEscoCodes)
    if (e.bit == bits) return e.code;
  return 0;
}
// Rebuilds the full code from a packet row and a nibble: nibble 7 gives 0x07 in mode 2 but 0x37 in
// mode 3. Pairs that do not exist give 0.
uint8_t LLM_scoPacketTypeCode(uint8_t mode, uint8_t nibble) {
  if (mode == 2) return nibble == 7 ? 0x07 : nibble == 12 ? 0x0C : nibble == 13 ? 0x0D : 0;
  if (mode == 3) return nibble == 6 ? 0x26 : nibble == 7 ? 0x37 : nibble == 12 ? 0x2C : nibble == 13 ? 0x3D : 0;
  return 0;
}
bool LLM_airModeSupported(uint8_t mode, const uint8_t* f) {
  switch (mode) {
    case 0: return f[1] & 0x40;
    case 1: return f[1] & 0x80;
    case 2: return f[2] & 0x01;
    case 3: return f[2] & 0x08;
    default: return false;
  }
}
// HV2 and HV3 count only when the SCO feature itself is present, and the three-slot EDR types need
// both their rate's bit and the three-slot bit in byte 5.
uint16_t LLM_syncTypesFromFeatures(const uint8_t* f) {
  uint16_t t = 0;
  if (f[1] & 0x08) {
    t |= LLM_SYNC_HV1;
    if (f[1] & 0x10) t |= LLM_SYNC_HV2;
    if (f[1] & 0x20) t |= LLM_SYNC_HV3;
  }
  if (f[3] & 0x80) t |= LLM_SYNC_EV3;
  if (f[4] & 0x01) t |= LLM_SYNC_EV4;
  if (f[4] & 0x02) t |= LLM_SYNC_EV5;
  if (f[5] & 0x20) t |= LLM_SYNC_2EV3 | (f[5] & 0x80 ? LLM_SYNC_2EV5 : 0);
  if (f[5] & 0x40) t |= LLM_SYNC_3EV3 | (f[5] & 0x80 ? LLM_SYNC_3EV5 : 0);
  return t;
}
uint16_t LLM_commonSyncPacketTypes(const LLM_LinkRecord* link) {
  if (!link || !link->lm) return 0;
  return LLM_syncTypesFromFeatures(link->lm->proc.remote_features) & LLM_syncTypesFromFeatures(LLM_getLocalFeatures());
}
// Keeps the patterns whose HV type both sides support and the caller permits. With HV3 alone in
// common, 0x3F shrinks to 0x07.
uint32_t LLM_scoAllowedPatterns(uint16_t types, const LLM_LinkRecord* link, uint32_t candidates) {
  const uint16_t common = LLM_commonSyncPacketTypes(link) & types;
  uint32_t keep = 0;
  if (common & LLM_SYNC_HV1) keep |= 0x20;
  if (common & LLM_SYNC_HV2) keep |= 0x18;
  if (common & LLM_SYNC_HV3) keep |= 0x07;
  return candidates & keep;
}
// Works on the low nibble, so EV3 and 2-EV3 both take 1 slot, and EV5 and 3-EV5 take 3. A
// direction without a packet gives 0. SCO reservations use a fixed 2 slots instead of this.
uint8_t LLM_escoTypeSlots(uint8_t code) {
  switch (code & 0x0F) {
    case 6: case 7: return 1;
    case 12: case 13: return 3;
    default: return 0;
  }
}

// --- Slot patterns -----------------------------------------------------------------------

uint32_t LLM_scoPatternOf(uint8_t t, uint8_t d) {
  // A pair that is no valid SCO pattern gives 0, which callers read as not available.
  if (t == 6) return d == 0 ? 0x01 : d == 2 ? 0x02 : d == 4 ? 0x04 : 0;
  if (t == 4) return d == 0 ? 0x08 : d == 2 ? 0x10 : 0;
  if (t == 2) return d == 0 ? 0x20 : 0;
  return 0;
}
uint32_t LLM_scoIntervalPatterns(uint8_t t) {
  static const uint32_t kByIndex[4] = {0, 0x20, 0x18, 0x07};
  return t / 2u < 4 ? kByIndex[t / 2u] : 0;
}
// Taking one pattern also removes those of the other intervals, so concurrent SCO links share one
// T. From 0x3F, T = 6 with D = 0 leaves 0x06: just the two remaining HV3 offsets.
bool LLM_scoPatternReserve(uint32_t* mask, uint8_t t, uint8_t d) {
  const uint32_t bit = LLM_scoPatternOf(t, d);
  if (!bit || !(*mask & bit)) return false;
  if (t / 2u > 3) {
    PFAL_DBG_Fault(kFile, __LINE__);
    return false;
  }
  *mask = *mask & LLM_scoIntervalPatterns(t) & ~bit;
  return true;
}
void LLM_scoPatternRelease(uint32_t* mask, uint8_t t, uint8_t d) {
  *mask |= LLM_scoPatternOf(t, d);
  // Once the whole interval is free again, no SCO link is left and the other intervals reopen:
  // 0x06 with bit 0 returned is 0x07, which becomes 0x3F. With another HV3 link still there, the
  // mask stays partial.
  if (*mask == LLM_scoIntervalPatterns(t)) *mask = 0x3F;
}
// Takes the lowest candidate, so HV3 is tried before HV2 and HV2 before HV1. The bit is cleared,
// so repeated calls run through the patterns and end with false: 0x18 yields T = 4 with D = 0,
// then D = 2.
bool LLM_scoNextPattern(uint32_t* candidates, uint8_t* hv_mask, uint8_t* t, uint8_t* d) {
  if (!*candidates) return false;
  uint32_t bit = 0;
  while (!(*candidates >> bit & 1)) ++bit;
  if (bit <= 2) *hv_mask = 4, *t = 6;
  else if (bit <= 4) *hv_mask = 2, *t = 4;
  else *hv_mask = 1, *t = 2;
  *d = (bit == 1 || bit == 4) ? 2 : bit == 2 ? 4 : 0;
  *candidates &= ~(1u << bit);
  return true;
}
void LLM_scoDropInterval(uint32_t* candidates, uint8_t t) { *candidates &= ~LLM_scoIntervalPatterns(t); }
bool LLM_scoPatternFree(uint8_t t, uint8_t d, const LLM_ScoRecord* own) {
  // Works on a copy in which the link's own pattern is given back, so a link may move to a pattern
  // that just its own reservation blocks. The global mask does not change.
  uint32_t copy = LLM_scoFreePatterns;
  if (own && own->pattern) LLM_scoPatternRelease(&copy, own->params.t, own->params.d);
  return (copy & LLM_scoPatternOf(t, d)) != 0;
}

// --- eSCO table ------------------------------------------------------------------------------

namespace {
constexpr uint16_t EV3 = LLM_SYNC_EV3, EV4 = LLM_SYNC_EV4, EV5 = LLM_SYNC_EV5, E2 = LLM_SYNC_2EV3,
                   E3 = LLM_SYNC_3EV3, F2 = LLM_SYNC_2EV5, F3 = LLM_SYNC_3EV5;
}  // namespace
// Columns: interval, retransmission window, type, payload bytes and latency in ms. The payload is
// what 8000 bytes/s produce in one interval, 6 slots or 3.75 ms giving 30. The latency is interval
// plus window plus both packets, rounded up: 12 + 4 + 2 slots are 11.25 ms, entered as 12.
// LLM_escoPreferences refers to rows by number, so inserting or moving one means renumbering those
// lists.
const LLM_EscoEntry LLM_escoTable[] = {
    {6, 0, EV3, 30, 5, 0},    {6, 2, EV3, 30, 7, 0},    {6, 4, EV3, 30, 8, 0},       // 0-2
    {16, 0, EV4, 80, 14, 0},  {16, 0, EV5, 80, 14, 0},  {16, 6, EV4, 80, 18, 0},     // 3-5
    {16, 6, EV5, 80, 18, 0},  {18, 0, EV4, 90, 15, 0},  {18, 0, EV5, 90, 15, 0},     // 6-8
    {18, 6, EV4, 90, 19, 0},  {18, 6, EV5, 90, 19, 0},                               // 9-10
    {6, 0, E2, 30, 5, 0},     {6, 0, E3, 30, 5, 0},     {6, 2, E2, 30, 7, 0},        // 11-13
    {6, 2, E3, 30, 7, 0},     {6, 4, E2, 30, 8, 0},     {6, 4, E3, 30, 8, 0},        // 14-16
    {8, 0, E2, 40, 7, 0},     {8, 0, E3, 40, 7, 0},     {8, 2, E2, 40, 8, 0},        // 17-19
    {8, 2, E3, 40, 8, 0},     {8, 4, E2, 40, 9, 0},     {8, 4, E3, 40, 9, 0},        // 20-22
    {10, 0, E2, 50, 8, 0},    {10, 0, E3, 50, 8, 0},    {10, 2, E2, 50, 9, 0},       // 23-25
    {10, 2, E3, 50, 9, 0},    {10, 4, E2, 50, 10, 0},   {10, 4, E3, 50, 10, 0},      // 26-28
    {12, 0, E2, 60, 9, 0},    {12, 0, E3, 60, 9, 0},    {12, 2, E2, 60, 10, 0},      // 29-31
    {12, 2, E3, 60, 10, 0},   {12, 2, E2, 60, 10, 0},   {12, 2, E3, 60, 10, 0},      // 32-34
    {12, 4, E2, 60, 12, 0},   {12, 4, E3, 60, 12, 0},                                // 35-36
    {14, 0, E3, 70, 10, 0},   {14, 2, E3, 70, 12, 0},   {14, 4, E3, 70, 13, 0},      // 37-39
    {16, 0, E3, 80, 12, 0},   {16, 2, E3, 80, 13, 0},   {16, 4, E3, 80, 14, 0},      // 40-42
    {18, 0, E3, 90, 13, 0},   {18, 2, E3, 90, 14, 0},   {18, 4, E3, 90, 15, 0},      // 43-45
    {18, 0, F2, 90, 15, 0},   {18, 0, F3, 90, 15, 0},   {18, 6, F2, 90, 19, 0},      // 46-48
    {18, 6, F3, 90, 19, 0},                                                          // 49
};
static_assert(sizeof LLM_escoTable / sizeof LLM_escoTable[0] == LLM_ESCO_ENTRIES, "the eSCO table has 50 rows");

// Row numbers of LLM_escoTable in order of preference, each list ended by -1. The first three
// lists hold windows 0, 2 and 4. The fourth goes through interval 12 with windows 4, 2 and 0, then
// interval 6 in the same order. EDR rows come before EV3 of the same window.
const int8_t LLM_escoPreferences[4][30] = {
    {30, 29, 12, 11, 0, -1},
    {32, 31, 14, 13, 1, -1},
    {36, 35, 16, 15, 2, -1},
    {36, 35, 32, 31, 30, 29, 16, 15, 2, 14, 13, 1, 12, 11, 0, -1},
};

namespace {
const LLM_EscoDescriptor kDescriptors[2] = {
    {LLM_escoTable, LLM_escoPreferences, 8000, 0, LLM_ESCO_ENTRIES, 12},
    {LLM_escoTable, LLM_escoPreferences, 8000, 1, LLM_ESCO_ENTRIES, 12},
};
}  // namespace

// Just 8000 bytes/s has a table; other bandwidths give null, which the caller must handle. Air
// mode 3, transparent data, selects the second descriptor, which uses the same rows.
const LLM_EscoDescriptor* LLM_escoDescriptor(uint32_t bandwidth, uint8_t air_mode) {
  if (bandwidth != 8000) return nullptr;
  return &kDescriptors[air_mode == 3 ? 1 : 0];
}

int32_t LLM_escoFirstDesco(const LLM_EscoEntry& e, uint32_t start, const LLM_ScoRecord* record) {
  // The span is the window plus one packet each way: 6 slots for the types in the mask, 2 for the
  // rest. Interval 12, window 4 and 2-EV3 need 6 slots. Offsets go up in twos because a master
  // transmits in even slots, and -1 means that none fits.
  const uint32_t span = e.wesco + ((e.types & 0x330) ? 6u : 2u);
  const LLM_LinkRecord* parent = record ? record->parent : nullptr;
  for (uint32_t d = start; d < e.tesco; d += 2)
    if (!LLM_reservationCollides(parent, e.tesco, d, span, 0, record ? &record->link : nullptr))
      return static_cast<int32_t>(d);
  return -1;
}

uint8_t LLM_escoLatencyMs(const uint8_t* pdu) {
  // {handle, LT_ADDR, timing flags, Desco, Tesco, Wesco, M->S, S->M, ...} from byte 4.
  const uint8_t* p = pdu + 4;
  const uint32_t slots = p[4] + p[5] + LLM_escoTypeSlots(p[6]) + LLM_escoTypeSlots(p[7]);
  // Rounds up to whole milliseconds, as the table's latency column does: T = 18, W = 6 and three
  // slots each way are 30 slots or 18.75 ms, so 19.
  const uint32_t ms = (slots * 625 + 999) / 1000;
  return static_cast<uint8_t>(ms > 255 ? 255 : ms);
}

uint32_t LLM_escoWindowSlots(const LLM_SyncParamBlock& b) {
  return LLM_escoTypeSlots(b.tx_type) + LLM_escoTypeSlots(b.rx_type) + b.w;
}

// --- Queries --------------------------------------------------------------------------------

LLM_ScoRecord* LLM_scoRecordOf(const LLM_LinkRecord* link) {
  // Compares addresses rather than casting, so a link that is not embedded in one of the two
  // records gives null.
  for (LLM_ScoRecord& r : g_records)
    if (link == &r.link && in_use(r)) return &r;
  return nullptr;
}
LLM_ScoRecord* LLM_scoAtIndex(uint32_t index) {
  if (index >= LLM_LINK_COUNT) return nullptr;
  const LLM_LinkTableEntry& e = LLM_linkTable[index];
  if (!e.record || (e.kind != LLM_LINK_SYNC0 && e.kind != LLM_LINK_SYNC)) return nullptr;
  return LLM_scoRecordOf(e.record);
}
uint32_t LLM_scoAnyActive(void) {
  for (const LLM_ScoRecord& r : g_records)
    if (in_use(r) && has_job(r)) return 1;
  return 0;
}
// Finds just links with a reservation; a record still in negotiation is passed over. With two on
// the same parent, the first is returned.
LLM_ScoRecord* LLM_scoFindByLink(const LLM_LinkRecord* parent) {
  for (LLM_ScoRecord& r : g_records)
    if (in_use(r) && has_job(r) && r.parent == parent) return &r;
  return nullptr;
}
uint32_t LLM_scoIsActiveLink(const LLM_LinkRecord* link) { return link && LLM_scoFindByLink(link) ? 1 : 0; }
// Also returns records without a job. The handle is meaningful only together with the parent,
// since each master numbers its own links.
LLM_ScoRecord* LLM_scoFindByHandle(uint8_t handle, const LLM_LinkRecord* parent) {
  for (uint32_t i = 0; i < LLM_LINK_COUNT; ++i) {
    LLM_ScoRecord* r = LLM_scoAtIndex(i);
    if (r && r->parent == parent && r->lmp_handle == handle) return r;
  }
  return nullptr;
}

// The reservation a synchronous record holds on a piconet mastered here (slots).
bool LLM_syncRecordReservation(const LLM_LinkRecord* record, LLM_Reservation* out) {
  // As slave there is nothing to report, because the slot layout belongs to the remote master.
  const LLM_ScoRecord* r = LLM_scoRecordOf(record);
  if (!r || !has_job(*r) || !is_master(r->parent)) return false;
  out->interval = r->params.t;
  out->offset = r->params.d;
  out->window = r->kind == LLM_SYNC_KIND_SCO ? 2 : LLM_escoWindowSlots(r->params);
  return out->interval != 0;
}

// --- Allocation and release ------------------------------------------------------------------

LLM_ScoRecord* LLM_syncAllocLink(uint8_t kind, LLM_LinkRecord* parent, uint16_t types, bool with_voice) {
  // Takes a record slot, a link index and, if asked, a voice channel. A failure gives back what
  // was taken before it, so null leaves nothing held. The record has no job yet and so does not
  // count as active.
  const uint8_t slot = LLM_indexSetTakeFirst(&LLM_scoSlots);
  if (slot >= 2) return nullptr;
  LLM_ScoRecord* r = &g_records[slot];
  *r = {};
  r->link.pooled = 0;
  const uint8_t index = LLM_connDbEnterLink(&r->link, kind == LLM_SYNC_KIND_SCO ? LLM_LINK_SYNC0 : LLM_LINK_SYNC);
  if (index == LLM_INDEX_NONE) {
    LLM_indexSetRelease(&LLM_scoSlots, slot);
    return nullptr;
  }
  r->link_index = index;
  r->link.link_index = index;
  r->link.handle = index;
  r->link.piconet = parent->piconet;
  r->parent = parent;
  r->kind = kind;
  if (with_voice) {
    r->voice_slot.channel.slot = &r->voice_slot;
    if (!PFAL_VOICE_AllocChannel(&r->voice_slot.channel)) {
      BT_BufLock();
      // The record is not in use by its job at this point, so the table entry and both indexes are
      // undone by hand before it is cleared.
      LLM_linkTable[index] = {};
      BT_BufUnlock();
      LLM_indexSetRelease(&LLM_linkIndexes, index);
      LLM_indexSetRelease(&LLM_scoSlots, slot);
      *r = {};
      return nullptr;
    }
    r->flags |= LLM_SYNC_F_VOICE;
  }
  r->flags |= LLM_SYNC_F_LEGACY;
  // The master chooses the LMP handle and uses the link index for it; a slave starts with 0.
  r->lmp_handle = is_master(parent) ? index : 0;
  r->allowed_types = types;
  LLM_schedulerSwitchSuccessor();  // a switch pending in the scheduler comes after this link
  return r;
}

// As master the link also needs an LT_ADDR of its own, unlike SCO, which shares that of the ACL
// link. If none is left, the record is freed again.
LLM_ScoRecord* LLM_escoAllocLink(LLM_LinkRecord* parent, uint16_t types) {
  LLM_ScoRecord* r = LLM_syncAllocLink(LLM_SYNC_KIND_ESCO, parent, types, true);
  if (!r) return nullptr;
  r->flags = static_cast<uint8_t>(r->flags & ~LLM_SYNC_F_LEGACY);
  if (is_master(parent)) {
    uint8_t lt = 0;
    if (!LLM_ltAddrAlloc(&lt)) {
      LLM_scoFreeRecord(r);
      return nullptr;
    }
    r->lt_addr = lt;
    set_lt_entry(r, r);
  }
  return r;
}

void LLM_scoFreeRecord(LLM_ScoRecord* r) {
  if (!r || !in_use(*r)) return;
  // Jobs go first because they point into the record's voice slot. A second call on a freed record
  // returns at the in-use check.
  withdraw_jobs(r);
  if (r->flags & LLM_SYNC_F_VOICE) release_voice(r);
  const uint8_t slot = static_cast<uint8_t>(r - g_records);
  BT_BufLock();
  // The entry is cleared only if it still points at this record, so one that has been given to
  // another link is left alone.
  if (LLM_linkTable[r->link_index].record == &r->link) LLM_linkTable[r->link_index] = {};
  BT_BufUnlock();
  LLM_indexSetRelease(&LLM_linkIndexes, r->link_index);
  LLM_indexSetRelease(&LLM_scoSlots, slot);
  *r = {};
  LLM_updateSyncFlags();
}

void LLM_escoFreeRecord(LLM_ScoRecord* r) {
  if (!r) return;
  // The table entry and the address have to go first: LLM_scoFreeRecord clears the parent and the
  // LT_ADDR that are needed here.
  if (is_master(r->parent) && r->lt_addr) {
    set_lt_entry(r, nullptr);
    LLM_ltAddrRelease(r->lt_addr);
  }
  LLM_scoFreeRecord(r);
}

// The link release's call for a link-table entry of kind 0 or 2.
void LLM_scoFreeLink(LLM_LinkRecord* link) {
  if (LLM_ScoRecord* r = LLM_scoRecordOf(link)) return LLM_scoFreeRecord(r);
  if (link) LLM_standinFreeSyncLink(link);  // a fixture's record, not one of the two
}

// --- Reservations ----------------------------------------------------------------------------

void LLM_postScoJob(LLM_ScoRecord* r, const LLM_SyncParamBlock& block, const LLM_VoiceConfig& voice) {
  LLM_SyncParamBlock b = block;
  // Maps the HV mask to the packet type: 1, 2 and 4 become 5, 6 and 7, which are HV1, HV2 and HV3.
  // The payload lengths follow as 10, 20 and 30 bytes.
  const uint8_t index = static_cast<uint8_t>((b.hv_mask >> 1) + 5);
  b.tx_type = b.rx_type = index;
  b.tx_length = b.rx_length = static_cast<uint16_t>(10 * (index - 4));
  // The old jobs must go before take_jobs overwrites their pointers, and the parameters must be
  // stored before it copies them.
  withdraw_jobs(r);
  r->params = b;
  r->voice = voice;
  // On failure the parameters stay but there is no job, so the record does not count as an active
  // link.
  if (!take_jobs(r, kJobSco, 4)) return;
  r->kind = LLM_SYNC_KIND_SCO;
  r->lt_addr = r->parent->lt_addr;
  LLM_updateSyncFlags();
  const uint32_t instant =
      LLM_alignInstant(LLM_nextPeriodicInstant(LLM_linkClock(r->parent), b.t, b.d, 0, nullptr, 0));
  post_reservation(r, instant, 2u * b.w);
  after_reservation(r);
}

void LLM_postEscoJob(LLM_ScoRecord* r, const LLM_SyncParamBlock& block, const LLM_VoiceConfig& voice) {
  withdraw_jobs(r);
  const bool edr = (block.tx_type & 0xF0) != 0;
  r->kind = edr ? LLM_SYNC_KIND_ESCO_EDR : LLM_SYNC_KIND_ESCO;
  // An address from the running negotiation wins; otherwise the record keeps its own. It must be
  // set before the table entry, which is filed under it.
  r->lt_addr = LLM_scoNeg.lt_addr ? LLM_scoNeg.lt_addr : r->lt_addr;
  set_lt_entry(r, r);
  r->params = block;
  r->voice = voice;
  r->flags |= LLM_SYNC_F_ESCO_RESERVED;
  const uint32_t slots = LLM_escoTypeSlots(block.tx_type) + LLM_escoTypeSlots(block.rx_type);
  if (!take_jobs(r, kJobEsco, static_cast<uint16_t>(2 * slots))) return;
  set_flow_word(r, edr ? 0x11 : 0x01);
  LLM_updateSyncFlags();
  const uint32_t instant = LLM_alignInstant(LLM_nextPeriodicInstant(LLM_linkClock(r->parent), block.t, block.d,
                                                                    LLM_scoNeg.timing_flags >> 1 & 1, nullptr, 0));
  // The window covers the retransmission slots and the packets, less the first pair of slots. EV3
  // each way with w = 4 gives 2 * (4 + 2 - 2) = 8 ticks.
  post_reservation(r, instant, 2u * (block.w + slots - 2));
  after_reservation(r);
}

// Stops the reservation at once but keeps the record. The job posted here leads to
// LLM_syncRemoveJobRan, which reports the loss and frees it.
void LLM_postSyncRemoveJob(LLM_ScoRecord* r, uint8_t reason) {
  if (r->kind != LLM_SYNC_KIND_SCO) set_flow_word(r, 0);
  withdraw_jobs(r);
  SLC_DispatchJob* job = LLM_takeJob();
  if (!job) return;
  const uint32_t slots = r->kind == LLM_SYNC_KIND_SCO ? 2 : LLM_escoTypeSlots(r->params.tx_type) +
                                                              LLM_escoTypeSlots(r->params.rx_type);
  // The link index goes into the low byte and the reason into the next, so index 3 with reason
  // 0x13 is passed as 0x1303. The index is used rather than a pointer, as the record could be gone
  // by then.
  const uintptr_t param = uintptr_t{r->link_index} | uintptr_t{reason} << 8;
  // The delay outlasts one packet each way: 2 slots give 7 ticks, and 6 slots give 15.
  LLM_fillAndPost(job, kJobRemove, LLM_alignInstant(LLM_localClock() + 2 * slots + 3), 0, 50, param, LLM_ownQueue());
}

void LLM_updateSyncLoad(void) {
  uint32_t sum = 0;
  for (const LLM_ScoRecord& r : g_records) {
    if (!in_use(r) || !has_job(r)) continue;
    const uint8_t t = r.params.t;
    // Weights follow the share of slots taken: T = 2 counts 3, T = 4 counts 2, and T = 6 or 12
    // counts 1. Two HV3 links give level 2; two HV2 links sum to 4 and are capped at 3.
    sum += t == 2 ? 3 : t == 4 ? 2 : (t == 6 || t == 12) ? 1 : 0;
  }
  LLM_syncLoadLevel = static_cast<uint8_t>(sum > 3 ? 3 : sum);
  LLM_updateActivityMask();
}

// Counts link table entries, so links without a job are included. Bit 1 is set for two or more
// links, bit 0 for a single eSCO link with an interval above 6; the other bits are kept.
void LLM_updateSyncFlags(void) {
  uint32_t count = 0;
  const LLM_ScoRecord* single = nullptr;
  for (uint32_t i = 0; i < LLM_LINK_COUNT; ++i) {
    const LLM_LinkTableEntry& e = LLM_linkTable[i];
    if (!e.record || (e.kind != LLM_LINK_SYNC0 && e.kind != LLM_LINK_SYNC)) continue;
    ++count;
    single = LLM_scoRecordOf(e.record);
  }
  uint8_t f = static_cast<uint8_t>(LLM_controllerActivityFlags & ~0x03);
  if (count >= 2) f |= 0x02;
  else if (count == 1 && single && single->kind != LLM_SYNC_KIND_SCO && single->params.t > 6) f |= 0x01;
  LLM_controllerActivityFlags = f;
}

// The upper byte of the mask is withheld while a negotiation is running or another link holds a
// reservation. The link's own reservation does not restrict it here.
uint16_t LLM_syncAclPacketTypes(const LLM_LinkRecord* link) {
  if (LLM_scoNeg.flags & LLM_NEG_F_ACTIVE) return 0x001E;
  for (const LLM_ScoRecord& r : g_records) {
    if (!in_use(r) || !has_job(r) || r.parent == link) continue;
    return 0x001E;
  }
  return 0xFF1E;
}
uint16_t LLM_scoAllowedMask(const LLM_LinkRecord* link) { return LLM_syncAclPacketTypes(link); }

// --- Reports --------------------------------------------------------------------------------

namespace {
LLM_HCI_SyncParams hci_params(const LLM_ScoRecord* r) {
  LLM_HCI_SyncParams p = {};
  if (!r) return p;
  p.interval = r->params.t;
  p.window = r->params.w;
  p.rx_length = r->params.rx_length;
  p.tx_length = r->params.tx_length;
  p.air_mode = LLM_scoAirModeToLmp(r->voice.air_mode);
  return p;
}
void after_report(void) {
  // The flag goes first, because LLM_syncAclPacketTypes restricts the packet types for as long as
  // it is set.
  LLM_scoNeg.flags = static_cast<uint8_t>(LLM_scoNeg.flags & ~LLM_NEG_F_ACTIVE);
  LLM_multislotUpdateAll(0);
}
}  // namespace

void LLM_scoReportComplete(LLM_LinkRecord* parent, LLM_ScoRecord* r, uint8_t link_type, uint8_t status,
                           bool legacy) {
  if (!parent) {
    PFAL_DBG_Fault(kFile, __LINE__);
    return;
  }
  const uint16_t handle = r ? r->link_index : 0;
  if (legacy) {
    LLM_HCI_sendConnectionComplete(status, parent, handle, 0);
  } else {
    // On failure the event carries zeroed parameters, even if a record exists.
    const LLM_HCI_SyncParams p = hci_params(status == 0 ? r : nullptr);
    LLM_HCI_sendSyncConnectionComplete(status, handle, parent->peer_addr, link_type, &p);
  }
  if (status == 0 && r) {
    // Coexistence hears of the link only after success, and not in loopback mode 1.
    if (hif_loopback_mode != 1) (void)PFAL_COEX_KTA_ReportSco(&r->link);
    coex_start(r);
  }
  after_report();
}

void LLM_scoReportChanged(LLM_ScoRecord* r, uint8_t status, bool legacy) {
  if (legacy) {
    // Shifted into HCI's SCO packet type field, where HV1 is 0x0020, HV2 0x0040 and HV3 0x0080.
    LLM_HCI_sendPacketTypeChanged(status, r->link_index, 0, static_cast<uint16_t>(r->allowed_types << 5));
  } else {
    const LLM_HCI_SyncParams p = hci_params(r);
    LLM_HCI_sendSyncConnectionChanged(status, r->link_index, &p);
  }
  if (status == 0) {
    if (hif_loopback_mode != 1) (void)PFAL_COEX_KTA_ReportSco(&r->link);
    coex_start(r);
  }
  after_report();
}

void LLM_scoDisconnect(LLM_ScoRecord* r, uint8_t reason, bool report_to_host) {
  if (!r || !in_use(*r)) return;
  // Kept aside because freeing clears the record, and the coexistence message at the end still
  // needs the index.
  const uint8_t index = r->link_index;
  LLM_ScoNegotiation& n = LLM_scoNeg;
  if (n.state && n.record == r) {
    // A negotiation in progress has to be closed towards the host first. A pending parameter
    // change gets its changed event and may still be followed by a disconnection. A link being
    // added was never reported as connected, so a failed completion replaces the disconnection
    // event.
    if (n.state == LMP_PROCsSCO_PARAM_CHANGE_W4_RESP || n.state == LMP_PROCs_eSCO_PARAM_CHANGE_W4_RESP) {
      LLM_scoReportChanged(r, reason, r->flags & LLM_SYNC_F_LEGACY);
    } else if (n.state == LMP_PROCsADD_SCO || n.state == LMP_PROCsADD_eSCO) {
      LLM_scoReportComplete(r->parent, r, r->kind == LLM_SYNC_KIND_SCO ? 0 : 2, reason,
                            r->flags & LLM_SYNC_F_LEGACY);
      report_to_host = false;
    }
    n.record = nullptr;
    LLM_syncResetContext(0);
  }
  if (report_to_host) LLM_HCI_sendDisconnectionComplete(0, index, reason);
  // An eSCO link gives back its LT_ADDR as master or clears its flow word as slave. A SCO link
  // gives back its slot pattern. This must precede the free, which wipes those fields.
  if (r->kind != LLM_SYNC_KIND_SCO) {
    set_lt_entry(r, nullptr);
    if (is_master(r->parent)) {
      if (r->lt_addr) LLM_ltAddrRelease(r->lt_addr);
    } else {
      set_flow_word(r, 0);
    }
  } else if (r->pattern) {
    LLM_scoPatternRelease(&LLM_scoFreePatterns, r->params.t, r->params.d);
  }
  LLM_LinkRecord* parent = r->parent;
  // Still a valid address after the free, because the records are static. It identifies the link
  // whose reports are dropped.
  LLM_LinkRecord* reported = &r->link;
  LLM_scoFreeRecord(r);
  (void)PFAL_COEX_KTA_ScoGone(reported);  // queued reports of the link are cancelled
  CxM_MSG_BT2CP_Disconnect(index);
  // Comes after the free, so that the ACL slot limit is worked out without the lost reservation.
  if (parent && parent->lm) LLM_setMaxSlots(parent->lm, 0, parent->lm->proc.host_packet_types);
}

void LLM_syncRemoveLink(LLM_ScoRecord* r, uint8_t reason) {
  LLM_LmRecord* conn = r->parent ? r->parent->lm : nullptr;
  if (!conn) return;
  // Marks the record so that the peer's acceptance, which is matched by parent and flag, finds it.
  // The reservation runs on until then.
  r->flags |= LLM_SYNC_F_REMOVING;
  // The role doubles as the transaction ID: 0 for a PDU started by the master, 1 by the slave.
  const uint8_t tid = r->parent->piconet ? r->parent->piconet->role : 1;
  if (r->kind == LLM_SYNC_KIND_SCO) {
    LLM_lmpSendTwoBytes(conn, tid ? 1 : 0, 44, r->lmp_handle, reason);
  } else {
    r->flags = static_cast<uint8_t>(r->flags & ~LLM_SYNC_F_ESCO_RESERVED);
    LLM_lmpSendExtTwoBytes(conn, tid ? 1 : 0, 13, r->lmp_handle, reason);
  }
}

void LLM_syncRemoveJobRan(uint8_t index, uint8_t reason) {
  // Looked up again by index, since the link may have been freed between posting and running.
  if (LLM_ScoRecord* r = LLM_scoAtIndex(index)) LLM_scoDisconnect(r, reason, true);
}

void LLM_syncParentReleased(LLM_LinkRecord* parent, uint8_t reason) {
  for (LLM_ScoRecord& r : g_records)
    if (in_use(r) && r.parent == parent) LLM_scoDisconnect(&r, reason, true);
}

// The link's synchronous reservation jobs at a detach.
void LLM_scoWithdrawReservations(LLM_LinkRecord* link) {
  // Withdraws the jobs but keeps the records; LLM_syncParentReleased reports and frees them.
  for (LLM_ScoRecord& r : g_records)
    if (in_use(r) && r.parent == link) withdraw_jobs(&r);
}

void LLM_scoCoexReport(const LLM_LinkRecord* link, uint8_t out[4]) {
  out[0] = out[1] = out[2] = out[3] = 0;
  const LLM_ScoRecord* r = LLM_scoRecordOf(link);
  if (!r) return;
  const bool esco = r->kind == LLM_SYNC_KIND_ESCO || r->kind == LLM_SYNC_KIND_ESCO_EDR;
  // Judged by the transmit type alone. 2-EV3 with a window of 4 reports 1 slot and a total of 2 +
  // 4 = 6.
  const uint8_t slots = esco && LLM_escoTypeSlots(r->params.tx_type) == 3 ? 3 : 1;
  out[0] = static_cast<uint8_t>(0x01 | (esco ? 0x02 : 0));
  out[1] = r->params.t;
  out[2] = static_cast<uint8_t>(2 * slots + r->params.w);
  out[3] = r->params.w;
}

uint8_t LLM_scoConfiguredPriority(void) { return static_cast<uint8_t>(configured_priority()); }

// Returns false when the handle is no synchronous link, so the caller can try it as another kind.
// Otherwise the command is answered here, with the status sent before the removal starts.
bool LLM_syncHciDisconnect(uint16_t handle, uint8_t reason) {
  LLM_ScoRecord* r = LLM_scoAtIndex(handle);
  if (!r) return false;
  const bool valid = reason == 0x05 || (reason >= 0x13 && reason <= 0x15) || reason == 0x1A || reason == 0x29;
  // An unlisted reason gives 0x12, invalid parameters. A link that is still being negotiated or
  // already being removed gives 0x0C, command disallowed.
  const uint8_t status = !valid ? 0x12 : (!has_job(*r) || (r->flags & LLM_SYNC_F_REMOVING)) ? 0x0C : 0;
  LLM_HCI_SendCommandStatus(status, 0x0406);
  if (!status) LLM_syncRemoveLink(r, reason);
  return true;
}

// The peer's removal PDUs and the answers to ours (LMP dispatcher events 0x6B-0x6D).
uint8_t LLM_syncRemovalEvent(LLM_LmRecord* conn, uint8_t event, const uint8_t* pdu) {
  if (!conn || !pdu) return 0;
  LLM_LinkRecord* parent = conn->link;
  const uint8_t op = pdu[2] >> 1, tid = pdu[2] & 1;
  if (event == 0x6B) {  // LMP_accepted(44), LMP_accepted_ext(13) or their refusal
    const bool accepted = op == LMP_ACCEPTED || (op == LLM_LMP_ESCAPE && pdu[3] == LMP_EXT_ACCEPTED);
    if (!accepted) return 0;
    // The acceptance is not checked for a handle; the first record of this parent that is being
    // removed and still has a job is taken. Reason 0x16 tells the host that its own side ended the
    // link.
    for (LLM_ScoRecord& r : g_records)
      if (in_use(r) && r.parent == parent && (r.flags & LLM_SYNC_F_REMOVING) && has_job(r))
        return LLM_postSyncRemoveJob(&r, 0x16), 0;
    return 0;
  }
  const bool esco = event == 0x6D;
  // The extended PDU has one more opcode byte, so its handle and reason start one byte later.
  const uint8_t* p = pdu + (esco ? 4 : 3);
  LLM_ScoRecord* r = LLM_scoFindByHandle(p[0], parent);
  if (r && !has_job(*r)) r = nullptr;  // a link still being negotiated is no link to remove
  if (!r) {
    // For SCO the error is returned to the caller, while the extended refusal is sent from here
    // and 0 is returned.
    if (!esco) return 0x1A;
    LLM_lmpSendNotAcceptedExt(conn, tid, 13, 0x1A);
    return 0;
  }
  // A reason of 0 would read as success, so it is replaced by 0x13, remote user terminated.
  const uint8_t reason = p[1] ? p[1] : 0x13;
  LLM_postSyncRemoveJob(r, reason);
  if (esco) {
    r->flags = static_cast<uint8_t>(r->flags & ~LLM_SYNC_F_ESCO_RESERVED);
    LLM_lmpSendAcceptedExt(conn, tid, 13);
  } else {
    LLM_lmpSendAccepted(conn, tid, 44);
  }
  return 0;
}

// Frees the records without host events or LMP traffic and brings the shared state back to its
// start values. It must follow the scheduler's reset, since job pointers are dropped here and not
// withdrawn.
void LLM_syncReset(void) {
  for (LLM_ScoRecord& r : g_records) {
    if (!in_use(r)) continue;
    // The scheduler's reset took the posted jobs; the parameter record was never posted.
    r.job = nullptr;
    if (r.job2) {
      BT_BufLock();
      BT_BufFree(SLC_JobBuf(r.job2));
      BT_BufUnlock();
    }
    if (r.flags & LLM_SYNC_F_VOICE) release_voice(&r);
    BT_BufLock();
    if (LLM_linkTable[r.link_index].record == &r.link) LLM_linkTable[r.link_index] = {};
    BT_BufUnlock();
    LLM_indexSetRelease(&LLM_linkIndexes, r.link_index);
    // Needs the kind, parent and LT_ADDR, so it has to come before the record is cleared.
    if (r.kind != LLM_SYNC_KIND_SCO && is_master(r.parent) && r.lt_addr) LLM_ltAddrRelease(r.lt_addr);
    r = {};
  }
  LLM_indexSetReset(&LLM_scoSlots, 0, 1);
  std::memset(g_by_lt, 0, sizeof g_by_lt);
  LLM_scoFreePatterns = 0x3F;
  LLM_syncLoadLevel = 0;
  LLM_controllerActivityFlags = static_cast<uint8_t>(LLM_controllerActivityFlags & ~0x03);
  LLM_scoHv1Owner = nullptr;
  // The saved request is freed before the context is cleared, or its buffer would be lost.
  if (LLM_scoNeg.saved_request) BT_BufFree(LLM_scoNeg.saved_request);
  LLM_scoNeg = {};
  BT_BufQueueFlush(&LLM_syncJobQueue);
}
