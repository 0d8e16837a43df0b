// The synchronous link negotiation: one at a time across all links, for the host's
// set-up, change, accept and reject and for the peer's LMP_SCO_link_req and
// LMP_eSCO_link_req; commits through the reservations and reports of llm_sync.cpp.
#include <cstring>

#include "bt_buf.h"
#include "bt_core.h"
#include "bt_dbg.h"
#include "llm_conndb.h"
#include "llm_data.h"
#include "llm_filter.h"
#include "llm_hci_cmd.h"
#include "llm_hci_event.h"
#include "llm_jobs.h"
#include "llm_lmp.h"
#include "llm_lmp_engine.h"
#include "llm_packet_types.h"
#include "llm_pending.h"
#include "llm_sec_proc.h"
#include "llm_sync.h"
#include "llm_timer.h"
#include "llm_windows.h"
#include "sys_db.h"
#include "sys_util.h"

// Runs one synchronous-link negotiation at a time on a single shared context, which counts as idle
// while its state is 0. Host set-ups and changes wait in LLM_syncJobQueue until
// LLM_syncRunDeferred finds the context idle, then pass to LLM_syncProcedure, which also takes the
// peer's PDUs, the host's answers, the host timeout and the acknowledgement of our own acceptance.
// SCO proposals walk a mask of candidate slot patterns, eSCO proposals a row of preferred table
// entries. A negotiation ends by a commit, which posts the reservation and reports success, or by
// a failure, which reports the reason; both go through LLM_syncResetContext(0), which wakes the
// queue again.
LLM_ScoNegotiation LLM_scoNeg;

namespace {
constexpr const char* kFile = "llm_sco";
// These codes go both ways: as the refusal reason in an LMP answer to the peer, and as the status
// or reason in the host's events. One constant therefore often serves a refusal and the fail()
// beside it.
constexpr uint8_t kNoConnection = 0x02, kLimit = 0x0A, kResources = 0x0D, kSecurity = 0x0E,
                  kHostTimeout = 0x10, kUnsupported = 0x11, kInvalid = 0x12, kIntervalRejected = 0x1C,
                  kAirModeRejected = 0x1D, kUnspecified = 0x1F, kUnsupportedLmp = 0x20, kCollision = 0x23;
constexpr uint8_t kLinkTypeSco = 0, kLinkTypeEsco = 2;
// esco_negotiate tests exchanges > 49 before it answers, and each answer adds one. Counts 0 to 49
// still allow an answer, 50 in all; the next request is then refused with 0x20, which ends two
// devices countering each other without end.
constexpr uint32_t kMaxExchanges = 49;

LLM_ScoNegotiation& ctx() { return LLM_scoNeg; }
// Set by esco_on_link_req when it stores the request in saved_request. LLM_syncRunDeferred clears
// it before each event and frees the buffer afterwards unless it was set, so a kept buffer has one
// owner, the context.
bool g_kept;   // the running event kept its buffer
// True just while LLM_syncRunDeferred runs an event. It tells esco_on_link_req whether it may keep
// the pointer itself or has to copy a buffer that is merely lent.
bool g_owned;  // the running event's buffer is the procedure's (from the deferred queue)

uint16_t u16_at(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t u32_at(const uint8_t* p) {
  // The top byte is widened before the shift: as a plain int, a byte of 0x80 or more shifted by 24
  // would run into the sign bit.
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}
// Role 0 is the master. A null link, or one without a piconet, counts as not master, so callers
// need no null check of their own.
bool is_master(const LLM_LinkRecord* link) { return link && link->piconet && link->piconet->role == 0; }
LLM_LmRecord* conn_of(const LLM_LinkRecord* link) { return link ? link->lm : nullptr; }
// Secure Connections in use with encryption on.
bool sc_encrypted(const LLM_LinkRecord* link) {
  const LLM_LmRecord* conn = conn_of(link);
  return conn && (conn->proc.link_flags & 1) && LLM_SecureConnectionsBoth(conn);
}
uint8_t timing_flags(const LLM_LinkRecord* link) {
  // The master places its clock bit at bit 1, so a set clock bit gives 2; a slave sends 0.
  // esco_negotiate compares just this bit (mask 2) when it checks whether two proposals are the
  // same.
  return is_master(link) ? static_cast<uint8_t>(SYS_DB_LinkClockBit27(link) << 1) : 0;
}
bool legacy(const LLM_ScoRecord* r) { return r && (r->flags & LLM_SYNC_F_LEGACY); }
// Takes the LMP air-mode code as it stands in the PDU, not the internal one. Both devices must
// support it. The link must have its link manager record, which LLM_syncProcedure checks before
// any caller gets here.
uint8_t local_air_ok(uint8_t lmp_air, const LLM_LinkRecord* link) {
  return LLM_airModeSupported(lmp_air, LLM_getLocalFeatures()) &&
         LLM_airModeSupported(lmp_air, conn_of(link)->proc.remote_features);
}

// The host-response timer of the link whose request waits for the host.
uint8_t g_timer_link = 0xFF;
void start_host_timer(const LLM_LinkRecord* link) {
  // A setting of 0 falls back to 0x1F40 = 8000 slots, which at 625 us each is 5 s.
  const uint16_t timeout = LLM_hciSettings.conn_accept_timeout ? LLM_hciSettings.conn_accept_timeout : 0x1F40;
  // Remembered so that LLM_syncResetContext can stop the timer however the negotiation ends, even
  // when the record is already gone.
  g_timer_link = link->link_index;
  LLM_timerStart(LLM_TK_SCO_HOST, link->link_index, timeout, LLM_TIMER_SLOTS_UNIT, nullptr);
}

// Restarts the exchange count and marks the context active, but leaves the state at 0. The caller
// must set the state itself, because the context counts as idle until then.
void start_negotiation(void) {
  ctx().flags |= LLM_NEG_F_ACTIVE;
  ctx().exchanges = 0;
  LLM_multislotUpdateAll(0);
}

// Builds the voice configuration from the host's stored voice setting, for links whose command or
// request carries none. The fields of the enhanced commands stay zero. For a link the peer asks
// for, the caller then replaces the air mode with the one in the request.
void default_voice(LLM_VoiceConfig* v) {
  SYS_VoiceSetting vs = {};
  SYS_VoiceSettingDecode(&vs, LLM_hciSettings.voice_setting);
  *v = {};
  v->input_coding = vs.input_coding;
  v->input_format = vs.input_data_format;
  v->sample_size = vs.input_sample_size;
  v->pcm_bit_position = vs.pcm_bit_position;
  v->air_mode = vs.air_coding;  // the voice setting's air coding numbers as the internal code
}

// --- Reading the host's commands ------------------------------------------------------------

struct HostParams {
  uint32_t bandwidth;
  // types is already converted: EDR bits turned to mean "allowed" and reduced to what both devices
  // support. It can therefore be 0 although the host named some types.
  uint16_t max_latency, types;
  uint8_t effort;
  bool enhanced;
};

// `p` the parameters, `addr` 2 (handle) or 6 (BD_ADDR) bytes ahead of the bandwidths.
HostParams read_host(const uint8_t* p, uint32_t addr, bool enhanced, const LLM_LinkRecord* link,
                     LLM_VoiceConfig* voice, bool keep_air) {
  HostParams h = {};
  h.bandwidth = u32_at(p + addr);
  // All ones means the host does not care; 8000 bytes/s is the one rate LLM_escoDescriptor has a
  // descriptor for.
  if (h.bandwidth == 0xFFFFFFFFu) h.bandwidth = 8000;
  // Read before either branch clears *voice, otherwise the air mode to keep would be lost. The
  // caller must have filled voice->air_mode when it passes keep_air.
  const uint8_t keep = voice->air_mode;
  if (enhanced) {
    // The two 4-byte bandwidths come first, hence the 8. The enhanced fields below are counted
    // from here, the others from p + addr.
    const uint8_t* q = p + addr + 8;  // the transmit coding format
    *voice = {};
    voice->enhanced = 1;
    std::memcpy(voice->tx_coding, q, 5);
    std::memcpy(voice->rx_coding, q + 5, 5);
    std::memcpy(voice->frames_and_bandwidths, q + 10, 12);
    // Two coding formats of 5 bytes and 12 bytes of frame sizes and bandwidths put the input
    // coding at 5 + 5 + 12 = 22. Input and output coding take 10 more, so data sizes and paths
    // start at 32, with the input PCM format 4 bytes into them at 36.
    voice->input_coding = LLM_scoCodingFormat(q[22]);
    std::memcpy(voice->data_and_paths, q + 32, 12);
    voice->input_format = LLM_scoInputFormat(q[36]);
    voice->air_mode = LLM_scoAirModeToCodec(q[0]);
    // The coding block is 32 + 12 = 44 bytes long, so the latency lies at 8 + 44 = 52, followed by
    // the packet types at 54 and the effort at 56.
    h.max_latency = u16_at(p + addr + 52);
    h.types = u16_at(p + addr + 54);
    h.effort = p[addr + 56];
  } else {
    SYS_VoiceSetting vs = {};
    // In the plain commands the voice setting follows the 2-byte latency, at 8 + 2 = 10. It takes
    // 2 bytes, so the effort is at 12 and the packet types at 13.
    SYS_VoiceSettingDecode(&vs, p + addr + 8 + 2);
    *voice = {};
    voice->input_coding = vs.input_coding;
    voice->input_format = vs.input_data_format;
    voice->sample_size = vs.input_sample_size;
    voice->pcm_bit_position = vs.pcm_bit_position;
    voice->air_mode = vs.air_coding;
    h.max_latency = u16_at(p + addr + 8);
    h.effort = p[addr + 12];
    h.types = u16_at(p + addr + 13);
  }
  // An answer to the peer's request must keep the air mode the peer proposed, and a change must
  // keep that of the running link; a new set-up takes the host's.
  if (keep_air) voice->air_mode = keep;
  h.enhanced = enhanced;
  // 0xFF, no preference, selects row 3 of the preference lists, which have rows 0 to 3.
  if (h.effort == 0xFF) h.effort = 3;
  // A set EDR bit in the HCI field forbids its type, while internally a set bit allows it. 0x03C8
  // ^ 0x03C0 = 0x0008 thus leaves EV3 alone, whereas 0x0008 from the host would allow EV3 and the
  // four EDR types too.
  h.types = static_cast<uint16_t>((h.types ^ LLM_SYNC_EDR_INVERTED) & LLM_commonSyncPacketTypes(link));
  return h;
}

// --- LMP senders ------------------------------------------------------------------------------

void send_sco_req(LLM_LmRecord* conn, const LLM_ScoNegotiation& n) {
  // D goes before T in the PDU, and the HV mask and air mode are translated to their LMP codes.
  // sco_on_link_req reads the same six bytes from byte 3 of a received PDU.
  const uint8_t p[6] = {n.handle, n.timing_flags, n.params.d, n.params.t, LLM_scoHvMaskToLmp(n.params.hv_mask),
                        LLM_scoAirModeToLmp(n.voice.air_mode)};
  (void)LLM_lmpSendBytes(conn, n.tid, 43, p, sizeof p, sizeof p);
}
void send_esco_req(LLM_LmRecord* conn, LLM_ScoNegotiation& n) {
  const LLM_SyncParamBlock& b = n.params;
  // The same 14 bytes that esco_negotiate reads from byte 4 of a received PDU: the air mode is
  // byte 12 and the negotiation state byte 13. Lengths go low byte first. Changing the order here
  // means changing it there and in match_entry.
  const uint8_t p[14] = {n.handle, n.lt_addr, n.timing_flags, b.d, b.t, b.w, b.tx_type, b.rx_type,
                         static_cast<uint8_t>(b.tx_length), static_cast<uint8_t>(b.tx_length >> 8),
                         static_cast<uint8_t>(b.rx_length), static_cast<uint8_t>(b.rx_length >> 8),
                         LLM_scoAirModeToLmp(n.voice.air_mode), n.nego_state};
  (void)LLM_lmpSendExtBytes(conn, n.tid, 12, p, sizeof p, sizeof p);
}
// LMP_accepted(43) or LMP_accepted_ext(12), with the baseband asked to report its acknowledgement.
void send_accepted_acked(LLM_LmRecord* conn, uint8_t tid, bool esco) {
  uint8_t* b = esco ? LLM_lmpAllocExt(LLM_LMP_FLAG_ACK, tid, LMP_EXT_ACCEPTED, 2)
                    : LLM_lmpAlloc(LLM_LMP_FLAG_ACK, tid, LMP_ACCEPTED, 1);
  if (!b) return;
  if (esco) {
    // An extended PDU has a 4-byte header and names the accepted request by two bytes, the escape
    // code and 12. The plain form has a 3-byte header and one opcode byte, 43.
    b[4] = LLM_LMP_ESCAPE;
    b[5] = 12;
  } else {
    b[3] = 43;
  }
  LLM_lmpQueue(conn, b);
  // The link is not committed here. LLM_syncProcedure commits it when the acknowledgement event
  // arrives, and takes that event just while this flag is set.
  ctx().flags |= LLM_NEG_F_ACK_WAIT;
}

// --- Ending ------------------------------------------------------------------------------------

void free_added(LLM_ScoRecord* r) {
  // Both eSCO kinds, 2 and 3, go to the eSCO release; testing for SCO rather than for eSCO covers
  // them together.
  if (!r) return;
  if (r->kind == LLM_SYNC_KIND_SCO) LLM_scoFreeRecord(r);
  else LLM_escoFreeRecord(r);
}

// Ends the negotiation with a reason, according to the state. A failed change leaves the existing
// link and its parameters in force; a failed set-up is reported to the host and its record freed.
// It sends nothing to the peer, so callers that owe the peer a refusal send it themselves.
void fail(uint8_t reason) {
  LLM_ScoNegotiation& n = ctx();
  LLM_ScoRecord* r = n.record;
  const uint8_t state = n.state;
  if (r && (state == LMP_PROCsSCO_PARAM_CHANGE_W4_RESP || state == LMP_PROCs_eSCO_PARAM_CHANGE_W4_RESP)) {
    // The flag is set by host_setup and sco_change_packet_type, so the host hears of a failed
    // change if it asked for it. A change the peer started fails without an event.
    if (r->flags & LLM_SYNC_F_CHANGING) {
      r->flags = static_cast<uint8_t>(r->flags & ~LLM_SYNC_F_CHANGING);
      LLM_scoReportChanged(r, reason, legacy(r));
    }
    // host_setup takes this flag away for the length of a change. Since the old link stays, it has
    // to come back.
    if (state == LMP_PROCs_eSCO_PARAM_CHANGE_W4_RESP) r->flags |= LLM_SYNC_F_ESCO_RESERVED;
  } else if (r && (state == LMP_PROCsADD_SCO || state == LMP_PROCsADD_eSCO)) {
    // The report reads the record, so it must come before the record is freed.
    LLM_scoReportComplete(r->parent, r, r->kind == LLM_SYNC_KIND_SCO ? kLinkTypeSco : kLinkTypeEsco, reason, legacy(r));
    free_added(r);
  }
  n.record = nullptr;
  LLM_syncResetContext(0);
}

// Makes the agreed SCO parameters the link's own. It runs with true when the peer accepts our
// proposal, and with false when the peer's baseband has acknowledged our acceptance.
void commit_sco(bool peer_accepted) {
  LLM_ScoNegotiation& n = ctx();
  LLM_ScoRecord* r = n.record;
  if (!r) return LLM_syncResetContext(0);
  if (n.state == LMP_PROCsADD_SCO) {
    if (peer_accepted) (void)LLM_scoPatternReserve(&LLM_scoFreePatterns, n.params.t, n.params.d);
    r->pattern = static_cast<uint8_t>(LLM_scoPatternOf(n.params.t, n.params.d));
    // The reservation is posted before the host hears of success, so the completion event does not
    // precede the request for slots.
    LLM_postScoJob(r, n.params, n.voice);
    LLM_indexSetAdvance(&LLM_linkIndexes, r->link_index);
    LLM_scoReportComplete(r->parent, r, kLinkTypeSco, 0, legacy(r));
  } else {
    // The old pattern is released by the record's own T and D, not the negotiated ones, and before
    // the new one is reserved. A change that ends on the same pattern thus finds it free.
    if (r->pattern) LLM_scoPatternRelease(&LLM_scoFreePatterns, r->params.t, r->params.d);
    (void)LLM_scoPatternReserve(&LLM_scoFreePatterns, n.params.t, n.params.d);
    r->pattern = static_cast<uint8_t>(LLM_scoPatternOf(n.params.t, n.params.d));
    LLM_postScoJob(r, n.params, n.voice);
    if (r->flags & LLM_SYNC_F_CHANGING) {
      // For a change the host asked for, the types it allowed become the record's. A change by the
      // peer leaves them as they were.
      r->allowed_types = n.allowed_types;
      r->flags = static_cast<uint8_t>(r->flags & ~LLM_SYNC_F_CHANGING);
      LLM_scoReportChanged(r, 0, legacy(r));
    } else if (!legacy(r)) {
      // A change started by the peer is reported with status 0, except on a link that uses the
      // legacy events, which gets no event for it.
      LLM_scoReportChanged(r, 0, false);
    }
  }
  n.record = nullptr;
  LLM_syncResetContext(0);
}

void commit_esco(void) {
  LLM_ScoNegotiation& n = ctx();
  LLM_ScoRecord* r = n.record;
  if (!r) return LLM_syncResetContext(0);
  // The allowed types shrink to the types agreed for the two directions, so the record no longer
  // holds the wider set the host first offered.
  r->allowed_types = static_cast<uint16_t>(LLM_scoPacketTypeBit(n.params.tx_type) | LLM_scoPacketTypeBit(n.params.rx_type));
  LLM_postEscoJob(r, n.params, n.voice);
  if (n.state == LMP_PROCsADD_eSCO) {
    LLM_indexSetAdvance(&LLM_linkIndexes, r->link_index);
    LLM_scoReportComplete(r->parent, r, kLinkTypeEsco, 0, legacy(r));
  } else {
    // Unlike SCO, an eSCO change is reported whoever started it; clearing the flag does nothing
    // when the peer did.
    r->flags = static_cast<uint8_t>(r->flags & ~LLM_SYNC_F_CHANGING);
    LLM_scoReportChanged(r, 0, legacy(r));
  }
  n.record = nullptr;
  LLM_syncResetContext(0);
}

// --- SCO --------------------------------------------------------------------------------------

// The SCO pattern is acceptable: both devices support its HV type, the record's
// types allow it and the pattern is free (with the record's own released).
bool sco_acceptable(const LLM_ScoRecord* r, const LLM_ScoNegotiation& n) {
  // The mask values 1, 2 and 4 equal the internal HV1 to HV3 type bits, so the mask can be tested
  // against type sets directly. A mask of 0 fails both tests.
  const uint16_t hv = n.params.hv_mask;
  return (LLM_commonSyncPacketTypes(r->parent) & hv) && (r->allowed_types & hv) &&
         LLM_scoPatternFree(n.params.t, n.params.d, r);
}

bool sco_propose(LLM_ScoRecord* r, uint8_t reason) {
  LLM_ScoNegotiation& n = ctx();
  // 0 is the first proposal. After a refusal, another try makes sense if the peer rejected the
  // offset (0x1B) or the interval (0x1C); any other reason would apply to the remaining patterns
  // as well.
  if (reason != 0 && reason != 0x1B && reason != kIntervalRejected) return false;
  // After an interval rejection the other offsets of that interval are pointless and are dropped
  // together. After an offset rejection they stay, as the refused pattern was already taken out
  // when it was sent.
  if (reason == kIntervalRejected) LLM_scoDropInterval(&n.candidates, n.params.t);
  // One proposal tries the patterns of the first candidate's interval; the others
  // stay candidates for a later counter-proposal.
  uint32_t work = n.candidates;
  uint8_t hv = 0, t = 0, d = 0;
  while (LLM_scoNextPattern(&work, &hv, &t, &d)) {
    // Taken out before the collision test, so a pattern that collides is not tried again later in
    // this negotiation either.
    n.candidates &= ~LLM_scoPatternOf(t, d);
    // Limits this call to the first pattern's interval. If that is T 6 and its offsets all
    // collide, the call returns false although patterns of another interval remain in
    // n.candidates.
    work &= LLM_scoIntervalPatterns(t);
    if (LLM_reservationCollides(r->parent, t, d, 2, 0, &r->link)) continue;
    n.params.t = t;
    n.params.d = d;
    n.params.w = 0;
    n.params.hv_mask = hv;
    n.timing_flags = timing_flags(r->parent);
    send_sco_req(conn_of(r->parent), n);
    // A slave gets one proposal. Clearing the candidates keeps a later call from sending another.
    if (!is_master(r->parent)) n.candidates = 0;
    return true;
  }
  // Nothing was sent, so no answer will come: the caller has to end the negotiation.
  return false;
}

// Returns 0 with a proposal on its way, or an HCI status. On an error the state may already be
// set, so the caller must still reset the context.
uint8_t sco_start_setup(LLM_LinkRecord* link, uint16_t types) {
  LLM_ScoNegotiation& n = ctx();
  if (!conn_of(link)) return kNoConnection;
  if (sc_encrypted(link)) return kSecurity;
  LLM_ScoRecord* r = LLM_syncAllocLink(LLM_SYNC_KIND_SCO, link, types, true);
  if (!r) return kLimit;
  n.record = r;
  n.handle = r->lmp_handle;
  n.tid = LLM_lmpInitiatorTid(link);
  n.allowed_types = types;
  // Patterns held by other SCO links are missing from LLM_scoFreePatterns, so they are not offered
  // at all.
  n.candidates = LLM_scoAllowedPatterns(types, link, LLM_scoFreePatterns);
  n.state = LMP_PROCsADD_SCO;
  if (!sco_propose(r, 0)) {
    // The peer has heard nothing and the returned status tells the host, so the record goes
    // without a completion report.
    LLM_scoFreeRecord(r);
    n.record = nullptr;
    return kResources;
  }
  return 0;
}

// The peer's LMP_SCO_link_req (`pdu` a PDU buffer: parameters from byte 3).
uint8_t sco_on_link_req(LLM_LinkRecord* link, uint8_t* pdu) {
  // Handles four cases: a request that crosses another negotiation, a change to an existing link,
  // a counter-proposal to ours, and a new link, which waits for the host. The order matters,
  // because the crossing test may first end our own negotiation.
  LLM_ScoNegotiation& n = ctx();
  LLM_LmRecord* conn = conn_of(link);
  const uint8_t tid = pdu[2] & 1;
  const uint8_t* p = pdu + 3;  // handle, timing flags, Dsco, Tsco, packet, air mode
  auto refuse = [&](uint8_t reason) {
    LLM_lmpSendNotAccepted(conn, tid, 43, reason);
    return reason;
  };
  if (sc_encrypted(link)) return refuse(kSecurity);
  if (!local_air_ok(p[5], link)) return refuse(kAirModeRejected);
  // A request in our own transaction is an answer to our proposal; one in the other transaction is
  // the peer's own request, even if it arrives while ours is open.
  const bool ours = n.state != 0 && n.tid == tid;  // an answer to our own proposal
  const bool master = is_master(link);
  LLM_ScoRecord* existing = p[0] ? LLM_scoFindByHandle(p[0], link) : nullptr;
  // The master assigns the handles, so 0 is valid just from a slave that leaves the choice to the
  // master.
  if (!master && p[0] == 0) PFAL_DBG_Fault(kFile, __LINE__);
  if (n.state != 0 && !ours) {
    // A negotiation on another link is left alone whatever our role; the slave gives way solely
    // when both requests concern the same link.
    if (master || n.record == nullptr || n.record->parent != link) return refuse(kCollision);
    // A slave yields to the master's request.
    fail(kCollision);
  }
  if (master && p[0] != 0 && !existing) return refuse(kNoConnection);
  if (existing && !ours) {
    if (n.state == 0) {
      n.voice = existing->voice;
      n.params = existing->params;
    }
    // A change may move the slots and the packet type but not the air mode, which has to match the
    // running configuration.
    if (LLM_scoAirModeFromLmp(p[5]) != n.voice.air_mode) return refuse(kAirModeRejected);
    n.record = existing;
    n.state = LMP_PROCsSCO_PARAM_CHANGE_W4_RESP;
    n.tid = tid;
    n.handle = p[0];
    n.params.d = p[2];
    n.params.t = p[3];
    n.params.hv_mask = LLM_scoLmpToHvMask(p[4]);
    if (master) {
      // The link's own pattern counts as free, otherwise a change could not keep it or fall back
      // on it.
      n.candidates = LLM_scoAllowedPatterns(n.params.hv_mask, link, LLM_scoFreePatterns | existing->pattern);
      if (!n.candidates) return fail(kIntervalRejected), refuse(kIntervalRejected);
      // The master does not accept the slave's slots directly. It answers with a proposal of its
      // own, in its own transaction.
      n.tid = LLM_lmpInitiatorTid(link);
      if (!sco_propose(existing, 0)) return fail(kResources), refuse(kResources);
      return 0;
    }
    if (!sco_acceptable(existing, n)) return fail(kIntervalRejected), refuse(kIntervalRejected);
    send_accepted_acked(conn, tid, false);
    return 0;
  }
  if (ours && n.record) {
    // The peer's counter-proposal to ours.
    n.params.d = p[2];
    n.params.t = p[3];
    n.params.hv_mask = LLM_scoLmpToHvMask(p[4]);
    // There is no second round here: a counter-proposal that does not fit is refused and ends the
    // negotiation.
    if (!sco_acceptable(n.record, n)) return refuse(kIntervalRejected), fail(kIntervalRejected), kIntervalRejected;
    send_accepted_acked(conn, tid, false);
    return 0;
  }
  // A new SCO link asked by the peer.
  uint8_t accept = 0, role = 0;
  if (!LLM_filterConnectionRequest(link, &accept, &role)) return refuse(kResources);
  LLM_ScoRecord* r = LLM_syncAllocLink(LLM_SYNC_KIND_SCO, link, LLM_SYNC_SCO_TYPES, true);
  if (!r) return refuse(master ? kIntervalRejected : kLimit);
  // Reported with the synchronous events unless the host answers with the legacy accept.
  r->flags = static_cast<uint8_t>(r->flags & ~LLM_SYNC_F_LEGACY);
  start_negotiation();
  n.record = r;
  n.params = {};
  n.params.d = p[2];
  n.params.t = p[3];
  n.params.hv_mask = LLM_scoLmpToHvMask(p[4]);
  default_voice(&n.voice);
  n.voice.air_mode = LLM_scoAirModeFromLmp(p[5]);
  // The master gives the handle from its record; a slave takes over the one in the request. The
  // record then follows, so that later requests find it by this handle.
  n.handle = master ? r->lmp_handle : p[0];
  r->lmp_handle = n.handle;
  // Keeps the peer's transaction, so that the answer sent after the host has decided belongs to
  // the original request.
  n.tid = tid;
  n.timing_flags = p[1];
  n.allowed_types = LLM_SYNC_SCO_TYPES;
  // The peer gets no LMP answer until the host accepts or rejects, or the timer started next runs
  // out and host_reject sends the refusal.
  LLM_HCI_sendConnectionRequest(link->peer_addr, link->peer_class, kLinkTypeSco);
  start_host_timer(link);
  n.state = LMP_PROCsADD_SCO;
  return 0;
}

// The host accepts the pending SCO request.
void sco_host_accept(LLM_LinkRecord* link) {
  LLM_ScoNegotiation& n = ctx();
  LLM_ScoRecord* r = n.record;
  LLM_LmRecord* conn = conn_of(link);
  // Secure Connections with encryption on: no unencrypted SCO link, whatever the host says.
  if (sc_encrypted(link)) {
    LLM_lmpSendNotAccepted(conn, n.tid, 43, kSecurity);
    return fail(kSecurity);
  }
  // Worked out from the patterns that are free now, not from those free when the request came, as
  // the host may have taken seconds to answer.
  n.candidates = LLM_scoAllowedPatterns(n.params.hv_mask, link, LLM_scoFreePatterns);
  if (!n.candidates) {
    LLM_lmpSendNotAccepted(conn, n.tid, 43, kIntervalRejected);
    return fail(kIntervalRejected);
  }
  // As master, accepting means sending our own proposal with slots we choose; the peer's
  // acceptance of it then commits the link.
  if (is_master(link)) {
    n.tid = LLM_lmpInitiatorTid(link);
    if (!sco_propose(r, 0)) {
      // n.tid was just switched to our own transaction; flipping it gives the peer's again, which
      // the refusal must carry.
      LLM_lmpSendNotAccepted(conn, n.tid ^ 1, 43, kResources);
      return fail(kResources);
    }
    return;
  }
  if (!sco_acceptable(r, n)) {
    LLM_lmpSendNotAccepted(conn, n.tid, 43, kIntervalRejected);
    return fail(kIntervalRejected);
  }
  send_accepted_acked(conn, n.tid, false);
  (void)LLM_scoPatternReserve(&LLM_scoFreePatterns, n.params.t, n.params.d);
}

// --- eSCO ------------------------------------------------------------------------------------

bool entry_meets(const LLM_EscoEntry& e, const LLM_ScoNegotiation& n) {
  // An entry fits if it shares a packet type with the allowed set, carries at most 60 bytes and
  // stays within the latency limit. latency_limit is 0 until the peer has complained of latency;
  // after that it is a second ceiling beside the host's.
  return (e.types & n.allowed_types) && e.length < 61 && e.latency <= n.params.max_latency &&
         (n.latency_limit == 0 || e.latency <= n.latency_limit);
}
// Returns a position in the preference row, not a table index; the row turns it into one. Rows end
// at -1 or after 30 entries. An entry must also have a free offset, so the best entry on paper is
// passed over when its slots are taken.
int8_t first_preference(LLM_ScoNegotiation& n, int32_t from) {
  const int8_t* row = LLM_escoPreferences[n.params.effort > 3 ? 3 : n.params.effort];
  for (int32_t i = from; i < 30 && row[i] >= 0; ++i) {
    const LLM_EscoEntry& e = LLM_escoTable[row[i]];
    if (entry_meets(e, n) && LLM_escoFirstDesco(e, 0, n.record) >= 0) return static_cast<int8_t>(i);
  }
  return -1;
}
void apply_entry(LLM_ScoNegotiation& n, int8_t position, int32_t desco) {
  const int8_t* row = LLM_escoPreferences[n.params.effort > 3 ? 3 : n.params.effort];
  n.position = position;
  // Both numbers are kept: position lets the search go on from the next preference, entry indexes
  // the table for the slot checks.
  n.entry = row[position];
  const LLM_EscoEntry& e = LLM_escoTable[n.entry];
  n.params.t = e.tesco;
  n.params.w = e.wesco;
  // Type and length are set the same for both directions, as our own proposals are symmetric. The
  // type is chosen among those which the entry and the allowed set share.
  n.params.tx_type = n.params.rx_type = LLM_escoTypeToLmp(n.allowed_types, e.types & n.allowed_types);
  n.params.tx_length = n.params.rx_length = e.length;
  // A negative desco asks for the first offset that is free from 0 on.
  n.params.d = static_cast<uint8_t>(desco < 0 ? LLM_escoFirstDesco(e, 0, n.record) : desco);
}

// The table entry matching a peer's symmetric proposal, and its position in the row; -1 when none.
int8_t match_entry(const LLM_ScoNegotiation& n, const uint8_t* p, int8_t* position) {
  const uint8_t t = p[4], w = p[5], tx = p[6], rx = p[7];
  const uint16_t len_ms = u16_at(p + 8), len_sm = u16_at(p + 10);
  *position = -1;
  // The table describes symmetric links up to 60 bytes, so a proposal with different types or
  // lengths per direction matches nothing, and the caller treats it as unsupported.
  if (tx != rx || len_ms != len_sm || len_ms >= 61) return -1;
  const uint16_t bit = LLM_scoPacketTypeBit(tx);
  auto find_in = [&](uint8_t effort) -> int8_t {
    const int8_t* row = LLM_escoPreferences[effort];
    for (int32_t i = 0; i < 30 && row[i] >= 0; ++i) {
      const LLM_EscoEntry& e = LLM_escoTable[row[i]];
      if (e.tesco == t && e.wesco == w && (e.types & bit) && e.length == len_ms) return static_cast<int8_t>(i);
    }
    return -1;
  };
  const uint8_t effort = n.params.effort > 3 ? 3 : n.params.effort;
  int8_t pos = find_in(effort);
  uint8_t used = effort;
  // Efforts 1 and 2 fall back on each other's row (3 - 1 = 2, 3 - 2 = 1). Efforts 0 and 3 have no
  // second row.
  if (pos < 0 && (effort == 1 || effort == 2)) pos = find_in(used = static_cast<uint8_t>(3 - effort));
  if (pos < 0) return -1;
  *position = pos;
  return LLM_escoPreferences[used][pos];
}

// The evaluation of a peer's LMP_eSCO_link_req; 0 or the failure reason (the
// refusal is sent here).
uint8_t esco_negotiate(LLM_LmRecord* conn, const uint8_t* pdu) {
  // Weighs the peer's proposal against our preference and answers in one of three ways: a
  // counter-proposal with a state that says why, an acceptance awaiting its acknowledgement, or a
  // refusal. On a refusal the PDU has been sent, but the context is still open and the caller must
  // call fail().
  LLM_ScoNegotiation& n = ctx();
  const uint8_t tid = pdu[2] & 1;
  const uint8_t* p = pdu + 4;  // handle, LT_ADDR, flags, D, T, W, types, lengths, air mode, state
  const uint8_t peer_state = p[13];
  const uint8_t latency = LLM_escoLatencyMs(pdu);
  const bool master = is_master(conn->link);
  int8_t position = -1;
  const int8_t entry = match_entry(n, p, &position);
  const uint16_t bit = LLM_scoPacketTypeBit(p[6]);
  // The proposal counts if it matches a table entry and its type is allowed. The latency and slot
  // checks need that entry, so they are made just in this case.
  const bool counted = entry >= 0 && (bit & n.allowed_types) && (LLM_escoTable[entry].types & bit);
  bool latency_violation = false, slot_violation = false;
  if (counted) {
    latency_violation = latency > n.params.max_latency;
    // The search starts at the proposed offset, so that offset is free exactly when the search
    // returns it. For a proposed 2 a result of 4 means that 2 is taken, and -1 that nothing from 2
    // on is free. The slave does not make this check.
    slot_violation = master && LLM_escoFirstDesco(LLM_escoTable[entry], p[3], n.record) != p[3];
  }
  auto refuse = [&](uint8_t reason) {
    LLM_lmpSendNotAcceptedExt(conn, tid, 12, reason);
    return reason;
  };
  auto answer = [&](uint8_t state) {
    n.nego_state = state;
    // The master takes a fresh clock bit for each answer, as the clock has moved on; a slave
    // repeats the flags it holds.
    n.timing_flags = master ? timing_flags(conn->link) : n.timing_flags;
    // The answer belongs to the transaction of the PDU it replies to. n.tid is restored
    // afterwards, because esco_on_link_req uses it to tell counter-proposals from crossing
    // requests.
    const uint8_t keep_tid = n.tid;
    n.tid = tid;
    send_esco_req(conn, n);
    n.tid = keep_tid;
    ++n.exchanges;
  };
  if (n.exchanges > kMaxExchanges) return refuse(kUnsupportedLmp);
  // An opening or acceptable-state proposal that we cannot take is not refused: our own current
  // parameters go back with state 4, which gives the peer something to choose from.
  if ((peer_state == 0 || peer_state == 1) && !counted) {
    n.flags = static_cast<uint8_t>(n.flags & ~LLM_NEG_F_MASTER_FINAL);
    answer(4);
    return 0;
  }
  if ((peer_state == 0 || peer_state == 1) && (latency_violation || slot_violation)) {
    n.flags = static_cast<uint8_t>(n.flags & ~LLM_NEG_F_MASTER_FINAL);
    // Latency is named before slots when both are violated, since another offset would not cure
    // the latency.
    answer(latency_violation ? 3 : 2);
    return 0;
  }
  // Matters when the peer reports our slots as taken (state 2): if our offset is still clear on
  // our side, the entry is kept and another offset may be tried; if not, the search moves on to
  // the next preference.
  const bool our_d_fits = n.entry >= 0 && LLM_escoFirstDesco(LLM_escoTable[n.entry], n.params.d, n.record) == n.params.d;
  if (peer_state != 3 && peer_state != 4 && (peer_state != 2 || our_d_fits)) {
    if (master && peer_state == 2 && n.entry >= 0) {
      // Keeps the entry and moves past the offset the peer objected to. Offsets go in steps of 2,
      // so after 0 the search starts at 2. If none is left, the peer's own parameters are
      // considered below.
      const int32_t d = LLM_escoFirstDesco(LLM_escoTable[n.entry], n.params.d + 2u, n.record);
      if (d >= 0) {
        n.params.d = static_cast<uint8_t>(d);
        answer(latency_violation ? 3 : slot_violation ? 2 : 4);
        return 0;
      }
    }
    if (!counted) return refuse(kUnsupportedLmp);
    // The peer's proposal replaces ours as a whole, timing flags and air mode included, so that
    // what is committed later is exactly what the peer sent.
    n.entry = entry;
    n.position = position;
    n.params.t = p[4];
    n.params.w = p[5];
    n.params.d = p[3];
    n.timing_flags = p[2];
    n.params.tx_type = n.params.rx_type = p[6];
    n.params.tx_length = n.params.rx_length = u16_at(p + 8);
    n.voice.air_mode = LLM_scoAirModeFromLmp(p[12]);
    // The master does not accept the first fitting proposal but sends it back once as its own with
    // state 1. The flag is cleared, so the next fitting proposal is accepted.
    if (n.flags & LLM_NEG_F_MASTER_FINAL) {
      n.flags = static_cast<uint8_t>(n.flags & ~LLM_NEG_F_MASTER_FINAL);
      answer(1);
      return 0;
    }
    send_accepted_acked(conn, tid, true);
    return 0;
  }
  // The latency the peer called too long becomes a ceiling, so first_preference no longer offers
  // an entry above it.
  if (peer_state == 3) n.latency_limit = latency;
  // Starts one past the current position, so entries already offered do not come back and the
  // search must end.
  const int8_t next = first_preference(n, n.position + 1);
  if (next < 0) return refuse(kUnsupportedLmp);
  apply_entry(n, next, -1);
  const LLM_EscoEntry& e = LLM_escoTable[n.entry];
  // If our next choice is just what the peer proposed, accepting saves a round. The timing flags
  // are compared in bit 1 alone.
  if (entry == n.entry && p[6] == n.params.tx_type && p[3] == n.params.d && (p[2] & 2) == (n.timing_flags & 2)) {
    send_accepted_acked(conn, tid, true);
    return 0;
  }
  (void)e;
  answer(latency_violation ? 3 : slot_violation ? 2 : 1);
  return 0;
}

uint8_t esco_start_setup(LLM_LinkRecord* link, const HostParams& h) {
  LLM_ScoNegotiation& n = ctx();
  const LLM_EscoDescriptor* desc = LLM_escoDescriptor(h.bandwidth, n.voice.air_mode);
  // No descriptor means a bandwidth other than 8000. This is checked before anything is allocated,
  // so there is nothing to undo.
  if (!desc) return kInvalid;
  if (!conn_of(link)) return kNoConnection;
  LLM_ScoRecord* r = LLM_escoAllocLink(link, LLM_SYNC_ESCO_TYPES);
  if (!r) return kLimit;
  // Arms the single extra round in which the master sends the agreed parameters back itself.
  if (is_master(link)) n.flags |= LLM_NEG_F_MASTER_FINAL;
  n.record = r;
  n.lt_addr = r->lt_addr;
  n.handle = r->lmp_handle;
  n.tid = LLM_lmpInitiatorTid(link);
  n.nego_state = 0;
  n.params.descriptor = desc;
  n.params.effort = h.effort;
  n.params.max_latency = h.max_latency;
  n.allowed_types = static_cast<uint16_t>(h.types & LLM_SYNC_ESCO_TYPES);
  r->params.effort = h.effort;
  r->params.max_latency = h.max_latency;
  const int8_t pos = first_preference(n, 0);
  // No allowed entry meets the latency and has free slots. Nothing was sent, so the record is
  // freed quietly and the caller reports the status.
  if (pos < 0) {
    LLM_escoFreeRecord(r);
    n.record = nullptr;
    return kInvalid;
  }
  apply_entry(n, pos, -1);
  n.timing_flags = timing_flags(link);
  n.state = LMP_PROCsADD_eSCO;
  send_esco_req(conn_of(link), n);
  return 0;
}

// The peer's LMP_eSCO_link_req while idle or as an answer to ours.
uint8_t esco_on_link_req(LLM_LinkRecord* link, uint8_t* pdu) {
  LLM_ScoNegotiation& n = ctx();
  LLM_LmRecord* conn = conn_of(link);
  const uint8_t tid = pdu[2] & 1;
  const uint8_t* p = pdu + 4;
  auto refuse = [&](uint8_t reason) {
    LLM_lmpSendNotAcceptedExt(conn, tid, 12, reason);
    return reason;
  };
  if (!local_air_ok(p[12], link)) return refuse(kAirModeRejected);
  const bool master = is_master(link);
  if (!master && p[0] == 0) PFAL_DBG_Fault(kFile, __LINE__);
  if (n.state == LMP_PROCs_eSCO_CQDDR_PARAM_CHANGE_W4_RESP && n.record && n.record->parent == link &&
      tid == n.tid) {
    // A request crossing our packet-type change: refused, the old parameters stay.
    refuse(kUnspecified);
    LLM_syncResetContext(0);
    return kUnspecified;
  }
  if (n.state != 0) {
    if (n.record && n.record->parent == link && (n.state == LMP_PROCsADD_eSCO || n.state == LMP_PROCs_eSCO_PARAM_CHANGE_W4_RESP)) {
      if (tid == n.tid || master) {
        // The peer's counter-proposal (or its own request crossing ours as the master).
        if (tid != n.tid) return refuse(kCollision);
        const uint8_t result = esco_negotiate(conn, pdu);
        if (result) fail(result);
        return result;
      }
      // After this the context is clear and the code goes on as if the request had arrived while
      // idle.
      fail(kCollision);  // the slave yields to the master's request
    } else {
      return refuse(kCollision);
    }
  }
  LLM_ScoRecord* existing = p[0] ? LLM_scoFindByHandle(p[0], link) : nullptr;
  if (p[0] && !existing) {
    // The master assigns the handles, so one it does not know is an error. A slave takes an
    // unknown handle as that of a new link and goes on.
    if (master) return refuse(kNoConnection);
  }
  start_negotiation();
  if (existing) {
    n.record = existing;
    n.voice = existing->voice;
    n.params = existing->params;
    n.allowed_types = LLM_SYNC_ESCO_TYPES & LLM_commonSyncPacketTypes(link);
    n.lt_addr = existing->lt_addr;
    n.handle = p[0];
    n.tid = tid;
    n.state = LMP_PROCs_eSCO_PARAM_CHANGE_W4_RESP;
    if (LLM_scoAirModeFromLmp(p[12]) != n.voice.air_mode) return fail(kAirModeRejected), refuse(kAirModeRejected);
    // Our own best entry is chosen first, so that esco_negotiate has parameters of ours to counter
    // with if the peer's do not fit.
    n.position = first_preference(n, 0);
    if (n.position < 0) return fail(kUnspecified), refuse(kUnspecified);
    apply_entry(n, n.position, -1);
    const uint8_t result = esco_negotiate(conn, pdu);
    if (result) fail(result);
    return result;
  }
  uint8_t accept = 0, role = 0;
  if (!LLM_filterConnectionRequest(link, &accept, &role)) return LLM_syncResetContext(0), refuse(kResources);
  LLM_ScoRecord* r = LLM_escoAllocLink(link, LLM_SYNC_ESCO_TYPES);
  if (!r) return LLM_syncResetContext(0), refuse(kLimit);
  if (master) n.flags |= LLM_NEG_F_MASTER_FINAL;
  n.record = r;
  n.handle = master ? r->lmp_handle : p[0];
  r->lmp_handle = n.handle;
  // Like the handle, the LT_ADDR is the master's to give: from our record as master, from the
  // request as slave.
  n.lt_addr = master ? r->lt_addr : p[1];
  r->lt_addr = n.lt_addr;
  n.tid = tid;
  n.state = LMP_PROCsADD_eSCO;
  default_voice(&n.voice);
  n.voice.air_mode = LLM_scoAirModeFromLmp(p[12]);
  if (accept) {
    // The filter accepts for the host: our initial proposal against the peer's.
    n.params.effort = 3;
    n.params.max_latency = 12;
    n.allowed_types = LLM_SYNC_ESCO_TYPES & LLM_commonSyncPacketTypes(link);
    const int8_t pos = first_preference(n, 0);
    if (pos < 0) return fail(kResources), refuse(kResources);
    apply_entry(n, pos, -1);
    const uint8_t result = esco_negotiate(conn, pdu);
    if (result) fail(result);
    return result;
  }
  if (pdu && g_owned) {
    // The request is kept because its evaluation needs the effort, latency and types that come
    // with the host's accept. g_kept then stops LLM_syncRunDeferred from freeing it.
    n.saved_request = pdu;
    g_kept = true;
  } else if (pdu) {
    // A PDU lent by the dispatcher is copied before it is kept.
    if (uint8_t* copy = LLM_dataAllocBuffer(3 + (pdu[1] & 0x1Fu))) {
      // The copy takes the 3-byte header and the length in the low five bits of byte 1.
      std::memcpy(copy, pdu, 3 + (pdu[1] & 0x1Fu));
      n.saved_request = copy;
    }
  }
  LLM_HCI_sendConnectionRequest(link->peer_addr, link->peer_class, kLinkTypeEsco);
  start_host_timer(link);
  return 0;
}

// Evaluates the kept request now that the host's limits are known. A null h is the legacy accept,
// which has no parameters, so fixed ones are used.
void esco_host_accept(LLM_LinkRecord* link, const HostParams* h) {
  LLM_ScoNegotiation& n = ctx();
  LLM_LmRecord* conn = conn_of(link);
  uint8_t* req = n.saved_request;
  // Taken out of the context at once: fail() resets the context and would free the buffer, which
  // this function frees itself.
  n.saved_request = nullptr;
  const uint8_t tid = req ? (req[2] & 1) : n.tid;
  uint8_t refusal = 0;
  if (h) {
    n.params.effort = h->effort;
    n.params.max_latency = h->max_latency;
    n.allowed_types = static_cast<uint16_t>(h->types & LLM_SYNC_ESCO_TYPES);
    // The bandwidth is checked with the peer's air mode, since read_host kept that one.
    if (!LLM_escoDescriptor(h->bandwidth, n.voice.air_mode)) refusal = sc_encrypted(link) ? kSecurity : kUnsupported;
  } else {
    n.params.effort = 3;
    n.params.max_latency = 12;
    n.allowed_types = LLM_SYNC_ESCO_TYPES & LLM_commonSyncPacketTypes(link);
  }
  int8_t pos = refusal ? -1 : first_preference(n, 0);
  if (!refusal && pos < 0) refusal = h ? (sc_encrypted(link) ? kSecurity : kUnsupported) : kUnspecified;
  if (refusal) {
    LLM_lmpSendNotAcceptedExt(conn, tid, 12, refusal);
    if (req) BT_BufFree(req);
    return fail(refusal);
  }
  apply_entry(n, pos, -1);
  // Without a kept request there is nothing to evaluate, so the accept ends as a failure.
  const uint8_t result = req ? esco_negotiate(conn, req) : kUnspecified;
  if (req) BT_BufFree(req);
  if (result) fail(kUnsupported);
}

// Serves the host's reject and its timeout alike; the two differ in the reason sent to the peer
// and reported to the host.
void host_reject(LLM_LinkRecord* link, uint8_t reason) {
  LLM_ScoNegotiation& n = ctx();
  LLM_LmRecord* conn = conn_of(link);
  LLM_timerStop(LLM_TK_SCO_HOST, link->link_index);
  // The refusal answers the peer's request, so it carries the peer's transaction: 1 when we are
  // master, 0 when we are slave.
  const uint8_t tid = is_master(link) ? 1 : 0;
  const bool esco = n.state == LMP_PROCsADD_eSCO;
  if (esco) LLM_lmpSendNotAcceptedExt(conn, tid, 12, reason);
  else LLM_lmpSendNotAccepted(conn, tid, 43, reason);
  fail(reason);
}

// eSCO refused in state 26: as master its LT_ADDR goes back; SCO is tried when we
// started and SCO types are allowed.
void esco_refused(uint8_t reason) {
  LLM_ScoNegotiation& n = ctx();
  LLM_ScoRecord* r = n.record;
  if (!r) return LLM_syncResetContext(0);
  LLM_LinkRecord* link = r->parent;
  const bool ours = n.tid == LLM_lmpInitiatorTid(link);
  const uint16_t sco_types = static_cast<uint16_t>(r->allowed_types & LLM_SYNC_SCO_TYPES & n.allowed_types);
  if (ours && sco_types && !sc_encrypted(link)) {
    if (is_master(link) && r->lt_addr) LLM_ltAddrRelease(r->lt_addr);
    r->lt_addr = 0;
    if (!is_master(link)) n.handle = 0;
    if (n.voice.air_mode == 3) n.voice.air_mode = 0;
    r->kind = LLM_SYNC_KIND_SCO;
    LLM_linkTable[r->link_index].kind = LLM_LINK_SYNC0;
    n.candidates = LLM_scoAllowedPatterns(sco_types, link, LLM_scoFreePatterns);
    n.state = LMP_PROCsADD_SCO;
    if (sco_propose(r, 0)) return;
    return fail(kResources);
  }
  // The record is passed to the report, so it is freed afterwards.
  LLM_scoReportComplete(link, r, kLinkTypeEsco, reason, legacy(r));
  LLM_escoFreeRecord(r);
  n.record = nullptr;
  LLM_syncResetContext(0);
}

bool is_change(uint8_t event) {
  return event == LMP_PROCeHCI_ENHANCED_SETUP_SYNCHRONOUS_CONNECTION_CHANGE ||
         event == LMP_PROCeHCI_SETUP_SYNCHRONOUS_CONNECTION_CHANGE;
}

// A host set-up already answered with Command Status 0 that fails ends with its own
// event: Synchronous Connection Changed for a change, else Synchronous Connection
// Complete (eSCO when the command allowed an eSCO type).
void setup_failed(const LLM_LinkRecord* acl, uint8_t event, const uint8_t* cmd, uint8_t status) {
  const uint8_t* p = cmd + 3;
  const uint16_t handle = u16_at(p) & 0x0FFF;
  const LLM_HCI_SyncParams none = {};
  if (is_change(event)) {
    // A change names the synchronous link itself. If that is gone, the event is built from the
    // host's handle and zero parameters.
    LLM_ScoRecord* r = LLM_scoAtIndex(handle);
    if (r) return LLM_scoReportChanged(r, status, false);
    return LLM_HCI_sendSyncConnectionChanged(status, handle, &none);
  }
  const bool enhanced = event == LMP_PROCeHCI_ENHANCED_SETUP_SYNCHRONOUS_CONNECTION;
  // The types follow the 2-byte handle at the offsets read_host uses: 2 + 54 = 56 and 2 + 13 = 15.
  // They are not reduced to what the devices support, so the link type reflects the host's
  // request: 0x03C8 turns into 0x0008, an eSCO type.
  const uint16_t types = static_cast<uint16_t>(u16_at(p + (enhanced ? 56 : 15)) ^ LLM_SYNC_EDR_INVERTED);
  static const uint8_t kNoAddress[6] = {};
  // With the ACL link gone there is no peer address to report, and zeros take its place.
  LLM_HCI_sendSyncConnectionComplete(status, 0, acl ? acl->peer_addr : kNoAddress,
                                     (types & LLM_SYNC_ESCO_TYPES) ? kLinkTypeEsco : kLinkTypeSco, &none);
}

// A host set-up (events 27, 28, 30, 31) from the deferred queue; the command
// parameters at byte 3. The host had its Command Status when the command came.
void host_setup(LLM_LinkRecord* link, uint8_t event, const uint8_t* cmd) {
  // Starts a new link or a change. Command Status 0 has already gone out, so each failure here has
  // to end in a completion or changed event, never in a second status.
  LLM_ScoNegotiation& n = ctx();
  const bool enhanced = event == LMP_PROCeHCI_ENHANCED_SETUP_SYNCHRONOUS_CONNECTION ||
                        event == LMP_PROCeHCI_ENHANCED_SETUP_SYNCHRONOUS_CONNECTION_CHANGE;
  const bool change = is_change(event);
  const uint8_t* p = cmd + 3;
  LLM_ScoRecord* existing = change ? LLM_scoAtIndex(u16_at(p) & 0x0FFF) : nullptr;
  if (change && !existing) return setup_failed(link, event, cmd, kNoConnection);
  LLM_LinkRecord* acl = change ? existing->parent : link;
  // Loaded before read_host, which for a change takes the air mode to keep from it.
  n.voice = existing ? existing->voice : LLM_VoiceConfig{};
  const HostParams h = read_host(p, 2, enhanced, acl, &n.voice, change);
  n.enhanced = enhanced ? 1 : 0;
  uint8_t status;
  start_negotiation();
  if (change) {
    n.record = existing;
    n.params = existing->params;
    n.params.effort = h.effort;
    n.params.max_latency = h.max_latency;
    n.allowed_types = h.types;
    n.handle = existing->lmp_handle;
    n.lt_addr = existing->lt_addr;
    n.tid = LLM_lmpInitiatorTid(acl);
    existing->flags |= LLM_SYNC_F_CHANGING;
    if (existing->kind == LLM_SYNC_KIND_SCO) {
      n.state = LMP_PROCsSCO_PARAM_CHANGE_W4_RESP;
      // The link's own pattern is added to the free ones, so a change of types may keep its slots.
      n.candidates = LLM_scoAllowedPatterns(h.types, acl, LLM_scoFreePatterns | existing->pattern);
      status = sc_encrypted(acl) ? kSecurity : !n.candidates ? kUnsupported : sco_propose(existing, 0) ? 0 : kResources;
    } else {
      n.state = LMP_PROCs_eSCO_PARAM_CHANGE_W4_RESP;
      // Taken off while the change runs. fail() puts it back if the peer refuses, and the status
      // branch below does so if the change cannot even start.
      existing->flags = static_cast<uint8_t>(existing->flags & ~LLM_SYNC_F_ESCO_RESERVED);
      n.allowed_types = static_cast<uint16_t>(h.types & LLM_SYNC_ESCO_TYPES);
      const int8_t pos = first_preference(n, 0);
      if (pos < 0) {
        status = kInvalid;
      } else {
        apply_entry(n, pos, -1);
        n.nego_state = 0;
        n.timing_flags = timing_flags(acl);
        send_esco_req(conn_of(acl), n);
        status = 0;
      }
    }
    if (status) existing->flags = static_cast<uint8_t>((existing->flags & ~LLM_SYNC_F_CHANGING) |
                                                       (existing->kind != LLM_SYNC_KIND_SCO ? LLM_SYNC_F_ESCO_RESERVED : 0));
  } else if (h.types & LLM_SYNC_ESCO_TYPES) {
    status = esco_start_setup(acl, h);
  } else {
    // Any usable eSCO type leads to eSCO, even if SCO types are allowed too. SCO is tried when
    // none is, and a set with neither is unsupported.
    status = h.types & LLM_SYNC_SCO_TYPES ? sco_start_setup(acl, h.types) : kUnsupported;
  }
  if (status) {
    setup_failed(acl, event, cmd, status);
    n.record = nullptr;
    LLM_syncResetContext(0);
  } else if (n.record) {
    // Set up by a synchronous command, the link reports with the synchronous events rather than
    // the legacy ones.
    n.record->flags = static_cast<uint8_t>(n.record->flags & ~LLM_SYNC_F_LEGACY);
  }
}

// The host's accept commands (0x0429, 0x043E) and the legacy one (0x0409).
void host_accept(LLM_LinkRecord* link, uint8_t event, const uint8_t* p) {
  LLM_ScoNegotiation& n = ctx();
  const uint16_t opcode = event == LMP_PROCeHCI_ENHANCED_ACCEPT_SYNCHRONOUS_CONNECTION_REQ ? 0x043E
                          : event == LMP_PROCeHCI_ACCEPT_SYNCHRONOUS_CONNECTION_REQ       ? 0x0429
                                                                                          : 0x0409;
  // The status goes first, before any evaluation; whatever fails later reaches the host as the
  // completion event.
  LLM_HCI_SendCommandStatus(0, opcode);
  LLM_timerStop(LLM_TK_SCO_HOST, link->link_index);
  LLM_ScoRecord* r = n.record;
  const bool esco = n.state == LMP_PROCsADD_eSCO;
  if (opcode == 0x0409) {
    // Which accept command the host chose decides which events report this link from now on.
    if (r) r->flags |= LLM_SYNC_F_LEGACY;
    return esco ? esco_host_accept(link, nullptr) : sco_host_accept(link);
  }
  if (r) r->flags = static_cast<uint8_t>(r->flags & ~LLM_SYNC_F_LEGACY);
  // The parameters start with a 6-byte address rather than a handle, and the air mode stays the
  // one the peer asked for.
  const HostParams h = read_host(p, 6, opcode == 0x043E, link, &n.voice, true);
  if (esco) return esco_host_accept(link, &h);
  n.params.effort = 0;
  // SCO needs no descriptor; the call serves to check that the host's bandwidth is one the link
  // can carry.
  if (!LLM_escoDescriptor(h.bandwidth, n.voice.air_mode)) {
    LLM_lmpSendNotAccepted(conn_of(link), n.tid, 43, kUnsupported);
    return fail(kUnsupported);
  }
  sco_host_accept(link);
}

// HCI Change Connection Packet Type on an SCO handle (from the deferred queue).
void sco_change_packet_type(LLM_LinkRecord* link, const uint8_t* cmd) {
  LLM_ScoNegotiation& n = ctx();
  const uint8_t* p = cmd + 3;
  LLM_ScoRecord* r = LLM_scoAtIndex(u16_at(p) & 0x0FFF);
  uint8_t status = 0;
  if (!r) status = kNoConnection;
  else if (r->kind != LLM_SYNC_KIND_SCO) status = kInvalid;
  else if (sc_encrypted(link)) status = kSecurity;
  // This command codes HV1 to HV3 in bits 5 to 7: 0x0020 >> 5 = 1 is HV1, and 0x00E0 >> 5 = 7 is
  // all three.
  const uint16_t hv = static_cast<uint16_t>(u16_at(p + 2) >> 5 & LLM_SYNC_SCO_TYPES);
  uint32_t free_mask = LLM_scoFreePatterns;
  // Released in a local copy, so the link's own pattern counts as a candidate while the real mask
  // still holds it for the running link.
  if (!status && r->pattern) LLM_scoPatternRelease(&free_mask, r->params.t, r->params.d);
  const uint32_t candidates = status ? 0 : LLM_scoAllowedPatterns(hv, link, free_mask);
  if (!status && !candidates) status = kUnsupported;
  if (status) return LLM_HCI_SendCommandStatus(status, 0x040F);
  if (candidates & r->pattern) {
    // The pattern in use stays allowed: only the types change.
    LLM_HCI_SendCommandStatus(0, 0x040F);
    r->allowed_types = hv;
    return LLM_scoReportChanged(r, 0, legacy(r));
  }
  start_negotiation();
  n.record = r;
  n.state = LMP_PROCsSCO_PARAM_CHANGE_W4_RESP;
  n.params = r->params;
  n.voice = r->voice;
  n.handle = r->lmp_handle;
  n.tid = LLM_lmpInitiatorTid(link);
  n.allowed_types = hv;
  n.candidates = candidates;
  r->flags |= LLM_SYNC_F_CHANGING;
  // The Command Status waits for the outcome of the proposal, so a lack of slots can be told in
  // the status itself.
  if (!sco_propose(r, 0)) {
    r->flags = static_cast<uint8_t>(r->flags & ~LLM_SYNC_F_CHANGING);
    n.record = nullptr;
    LLM_syncResetContext(0);
    return LLM_HCI_SendCommandStatus(kResources, 0x040F);
  }
  LLM_HCI_SendCommandStatus(0, 0x040F);
}

// Relies on the host events being numbered 23 to 33 without a gap; the LMP events lie above, and
// get no Command Status.
bool is_hci_event(uint8_t event) { return event >= 23 && event <= 33; }
bool is_setup_event(uint8_t event) {
  return event == LMP_PROCeHCI_ENHANCED_SETUP_SYNCHRONOUS_CONNECTION || event == LMP_PROCeHCI_SETUP_SYNCHRONOUS_CONNECTION ||
         is_change(event);
}
uint16_t opcode_of(uint8_t event) {
  switch (event) {
    case LMP_PROCeHCI_ENHANCED_SETUP_SYNCHRONOUS_CONNECTION:
    case LMP_PROCeHCI_ENHANCED_SETUP_SYNCHRONOUS_CONNECTION_CHANGE: return 0x043D;
    case LMP_PROCeHCI_ADD_SCO_CONNECTION: return 0x0407;
    case LMP_PROCeHCI_CHANGE_SCO_PACKET_TYPE: return 0x040F;
    default: return 0x0428;
  }
}
}  // namespace

// --- Entries --------------------------------------------------------------------------------

uint8_t LLM_syncProcedure(LLM_LinkRecord* link, uint8_t event, uint8_t* m) {
  LLM_ScoNegotiation& n = ctx();
  if (!link || !link->lm) {
    if (event == LMP_PROCeHCI_HOST_RESPONSE_TO) PFAL_DBG_Fault(kFile, __LINE__);
    return 0x0C;
  }
  LLM_LmRecord* conn = link->lm;
  switch (event) {
    case LMP_PROCeHCI_SETUP_SYNCHRONOUS_CONNECTION:
    case LMP_PROCeHCI_SETUP_SYNCHRONOUS_CONNECTION_CHANGE:
    case LMP_PROCeHCI_ENHANCED_SETUP_SYNCHRONOUS_CONNECTION:
    case LMP_PROCeHCI_ENHANCED_SETUP_SYNCHRONOUS_CONNECTION_CHANGE:
      // 0x0C, command disallowed, is what this function returns for an event that does not fit the
      // state; the context is left untouched.
      if (n.state) return 0x0C;
      host_setup(link, event, m);
      return 0;
    case LMP_PROCeHCI_ADD_SCO_CONNECTION: {
      // The legacy SCO set-up: HV types in bits 5-7, the default voice settings and
      // the legacy events.
      if (n.state) return 0x0C;
      // Three header bytes and the 2-byte handle put the packet types at byte 5.
      const uint16_t hv = static_cast<uint16_t>(u16_at(m + 5) >> 5 & LLM_SYNC_SCO_TYPES);
      start_negotiation();
      default_voice(&n.voice);
      const uint8_t status = hv & LLM_commonSyncPacketTypes(link) ? sco_start_setup(link, hv) : kUnsupported;
      LLM_HCI_SendCommandStatus(status, 0x0407);
      if (status) {
        n.record = nullptr;
        LLM_syncResetContext(0);
      }
      return 0;
    }
    case LMP_PROCeEDR_ESCO_CQDDR_CHANGE: {
      const LLM_SyncQualityChange* q = reinterpret_cast<const LLM_SyncQualityChange*>(m);
      if (n.state || !q || !q->record || q->record->parent != link) return 0x0C;
      LLM_ScoRecord* r = q->record;
      n.record = r;
      n.handle = r->lmp_handle;
      n.lt_addr = r->lt_addr;
      n.tid = LLM_lmpInitiatorTid(link);
      n.params = r->params;
      n.voice = r->voice;
      // The quality logic asks for one type, used in both directions; the remaining parameters are
      // those of the running link.
      n.params.tx_type = n.params.rx_type = LLM_escoTypeToLmp(q->types, q->types);
      n.nego_state = 0;
      n.timing_flags = timing_flags(link);
      n.state = LMP_PROCs_eSCO_CQDDR_PARAM_CHANGE_W4_RESP;
      send_esco_req(conn, n);
      return 0;
    }
    case LMP_PROCeHCI_CHANGE_SCO_PACKET_TYPE:
      if (n.state) return 0x0C;
      sco_change_packet_type(link, m);
      return 0;
    case LMP_PROCeHCI_ACCEPT_CONNECTION_REQUEST:
    case LMP_PROCeHCI_ACCEPT_SYNCHRONOUS_CONNECTION_REQ:
    case LMP_PROCeHCI_ENHANCED_ACCEPT_SYNCHRONOUS_CONNECTION_REQ:
      if (n.state != LMP_PROCsADD_SCO && n.state != LMP_PROCsADD_eSCO) return 0x0C;
      // Here m points at the parameters themselves, address first, as LLM_syncHostAnswer passes
      // them. The queued set-ups instead carry a 3-byte header before theirs.
      host_accept(link, event, m);
      return 0;
    case LMP_PROCeHCI_REJECT_CONNECTION_REQUEST:
    case LMP_PROCeHCI_REJECT_SYNCHRONOUS_CONNECTION_REQ:
      if (n.state != LMP_PROCsADD_SCO && n.state != LMP_PROCsADD_eSCO) return 0x0C;
      LLM_HCI_SendCommandStatus(0, event == LMP_PROCeHCI_REJECT_CONNECTION_REQUEST ? 0x040A : 0x042A);
      // The reason follows the 6-byte address.
      host_reject(link, m[6]);
      return 0;
    case LMP_PROCeHCI_HOST_RESPONSE_TO:
      if (n.state != LMP_PROCsADD_SCO && n.state != LMP_PROCsADD_eSCO) return 0x0C;
      host_reject(link, kHostTimeout);
      return kHostTimeout;
    case LMP_PROCeLMP_SCO_LINK_REQ: return sco_on_link_req(link, m);
    case LMP_PROCeLMP_eSCO_LINK_REQ: return esco_on_link_req(link, m);
    case LMP_PROCeLMP_ACCEPT_SCO_LINK_REQ:
      if (n.state != LMP_PROCsADD_SCO && n.state != LMP_PROCsSCO_PARAM_CHANGE_W4_RESP) return 0x0C;
      commit_sco(true);
      return 0;
    case LMP_PROCeLMP_NOT_ACCEPT_SCO_LINK_REQ: {
      if (n.state != LMP_PROCsADD_SCO && n.state != LMP_PROCsSCO_PARAM_CHANGE_W4_RESP) return 0x0C;
      // The plain PDU has its parameters from byte 3: the refused opcode, then the reason at byte
      // 4.
      const uint8_t reason = m ? m[4] : kUnspecified;
      // The master goes on to its next candidate pattern if the reason allows one, so a refusal
      // ends the negotiation when sco_propose finds nothing left to send.
      if (n.record && is_master(link) && sco_propose(n.record, reason)) return 0;
      fail(reason);
      return 0;
    }
    case LMP_PROCeLMP_ACCEPT_eSCO_LINK_REQ:
      if (n.state == LMP_PROCs_eSCO_CQDDR_PARAM_CHANGE_W4_RESP) {
        if (n.record) {
          // The new type becomes the allowed set and the reservation is posted anew. The host gets
          // no event for this change.
          n.record->allowed_types = LLM_scoPacketTypeBit(n.params.tx_type);
          LLM_postEscoJob(n.record, n.params, n.record->voice);
        }
        LLM_syncResetContext(0);
        return 0;
      }
      if (n.state != LMP_PROCsADD_eSCO && n.state != LMP_PROCs_eSCO_PARAM_CHANGE_W4_RESP) return 0x0C;
      commit_esco();
      return 0;
    case LMP_PROCeLMP_NOT_ACCEPT_eSCO_LINK_REQ: {
      // The extended form has its parameters from byte 4: escape code, refused opcode, then the
      // reason at byte 6.
      const uint8_t reason = m ? m[6] : kUnspecified;
      // The record was not touched while the proposal was out, so dropping the context is enough
      // to stay with the old packet type.
      if (n.state == LMP_PROCs_eSCO_CQDDR_PARAM_CHANGE_W4_RESP) return LLM_syncResetContext(0), 0;
      if (n.state == LMP_PROCsADD_eSCO) return esco_refused(reason), 0;
      if (n.state != LMP_PROCs_eSCO_PARAM_CHANGE_W4_RESP) return 0x0C;
      fail(reason);
      return 0;
    }
    case LMP_PROCeLMS_LMP_ACK:
      // Acknowledgements can arrive for other PDUs too; one counts as ours if an acceptance is
      // waiting for it. The link is committed now because the peer is known to have our
      // acceptance.
      if (!(n.flags & LLM_NEG_F_ACK_WAIT)) return 0x0C;
      n.flags = static_cast<uint8_t>(n.flags & ~LLM_NEG_F_ACK_WAIT);
      if (n.state == LMP_PROCsADD_SCO || n.state == LMP_PROCsSCO_PARAM_CHANGE_W4_RESP) commit_sco(false);
      else if (n.state == LMP_PROCsADD_eSCO || n.state == LMP_PROCs_eSCO_PARAM_CHANGE_W4_RESP) commit_esco();
      return 0;
    default: (void)conn; return 0x0C;
  }
}

void LLM_syncResetContext(uint8_t state) {
  LLM_ScoNegotiation& n = ctx();
  // A non-zero state just replaces the state and keeps all else; 0 ends the negotiation.
  if (state) {
    n.state = state;
    return;
  }
  // Must come before the context is cleared, which would lose the sole pointer to the kept
  // request.
  if (n.saved_request) BT_BufFree(n.saved_request);
  n = {};
  // A timer left by a request the negotiation no longer waits on stops with it.
  if (g_timer_link != 0xFF) LLM_timerStop(LLM_TK_SCO_HOST, g_timer_link);
  g_timer_link = 0xFF;
  LLM_multislotUpdateAll(0);
  // Waiting commands are woken by an event, not by a direct call, because this often runs inside
  // the loop of LLM_syncRunDeferred and would re-enter it.
  if (LLM_syncJobQueue.count) bt_llm_TriggerEvent(BT_LLM_EV_HCI_CMD);
}

void LLM_syncRunDeferred(void) {
  // An event that starts a negotiation leaves the state set and ends the loop. One that fails or
  // finishes at once leaves it 0, and the next entry follows.
  while (ctx().state == 0) {
    uint8_t* b = LLM_syncJobQueue.head;
    if (!b) return;
    const uint8_t event = b[0], index = b[1];
    LLM_LinkRecord* link = LLM_connDbAclLink(index);
    const bool gone = !link || !link->lm || (link->lm->proc.cm_state & 0x20) || LLM_isDetaching(link);
    // A security procedure is running on the link. The entry stays at the head, and those behind
    // it wait too, so commands keep their order.
    if (!gone && link->lm->proc.security_state != 0) return;
    (void)BT_BufQueueGet(&LLM_syncJobQueue);  // b, the head
    if (gone) {
      // A set-up command still gets its answer (the synchronous set-ups had their
      // Command Status when they came).
      if (is_setup_event(event)) setup_failed(link, event, b, kNoConnection);
      else if (is_hci_event(event)) LLM_HCI_SendCommandStatus(kNoConnection, opcode_of(event));
      BT_BufFree(b);
      continue;
    }
    g_kept = false;
    g_owned = true;
    (void)LLM_syncProcedure(link, event, b);
    g_owned = false;
    if (!g_kept) BT_BufFree(b);
  }
}

// Returns true when the buffer went into the queue and belongs to it; on false the caller still
// has it. The answers to a pending request are handled at once, as the negotiation they concern
// would otherwise block the queue.
bool LLM_syncHciCommand(uint16_t opcode, uint8_t* cmd) {
  const uint8_t* p = cmd + 3;
  switch (opcode) {
    case 0x0428:
    case 0x043D: {
      const uint16_t handle = u16_at(p) & 0x0FFF;
      LLM_LinkRecord* acl = LLM_connDbAclLink(handle);
      LLM_ScoRecord* sync = LLM_scoAtIndex(handle);
      // The handle may name an ACL link, for a new set-up, or a synchronous link, for a change.
      // One of the two must exist.
      if ((!acl || !acl->lm || !(acl->lm->proc.cm_state & 0x40)) && !sync) {
        LLM_HCI_SendCommandStatus(kNoConnection, opcode);
        return false;
      }
      const bool enhanced = opcode == 0x043D;
      // The first two header bytes are reused for the event and the ACL link index that
      // LLM_syncRunDeferred reads; the parameters from byte 3 stay as the host sent them.
      cmd[0] = sync ? (enhanced ? LMP_PROCeHCI_ENHANCED_SETUP_SYNCHRONOUS_CONNECTION_CHANGE
                                : LMP_PROCeHCI_SETUP_SYNCHRONOUS_CONNECTION_CHANGE)
                    : (enhanced ? LMP_PROCeHCI_ENHANCED_SETUP_SYNCHRONOUS_CONNECTION
                                : LMP_PROCeHCI_SETUP_SYNCHRONOUS_CONNECTION);
      cmd[1] = sync ? sync->parent->link_index : acl->link_index;
      // Answered now, not behind a negotiation or security procedure the set-up waits
      // for: a failure found later comes as the set-up's own completion event.
      LLM_HCI_SendCommandStatus(0, opcode);
      BT_BufQueuePut(cmd, &LLM_syncJobQueue);
      bt_llm_TriggerEvent(BT_LLM_EV_HCI_CMD);
      return true;
    }
    case 0x0407: {  // Add SCO Connection on an ACL handle
      LLM_LinkRecord* acl = LLM_connDbAclLink(u16_at(p) & 0x0FFF);
      if (!acl || !acl->lm || !(acl->lm->proc.cm_state & 0x40))
        return LLM_HCI_SendCommandStatus(kNoConnection, opcode), false;
      cmd[0] = LMP_PROCeHCI_ADD_SCO_CONNECTION;
      cmd[1] = acl->link_index;
      BT_BufQueuePut(cmd, &LLM_syncJobQueue);
      bt_llm_TriggerEvent(BT_LLM_EV_HCI_CMD);
      return true;
    }
    case 0x040F: {
      LLM_ScoRecord* sync = LLM_scoAtIndex(u16_at(p) & 0x0FFF);
      if (!sync) return LLM_HCI_SendCommandStatus(kNoConnection, opcode), false;
      cmd[0] = LMP_PROCeHCI_CHANGE_SCO_PACKET_TYPE;
      // The parent's index, because LLM_syncRunDeferred looks up an ACL link; the handle in the
      // parameters still names the SCO link.
      cmd[1] = sync->parent->link_index;
      BT_BufQueuePut(cmd, &LLM_syncJobQueue);
      bt_llm_TriggerEvent(BT_LLM_EV_HCI_CMD);
      return true;
    }
    case 0x0429:
    case 0x043E:
    case 0x042A: {
      // The answer has been fully used when the call returns, so the buffer is not kept even on
      // success.
      if (LLM_syncHostAnswer(opcode, p)) return false;
      // A known address without a pending request gives 0x0C, an unknown one 0x02.
      LLM_HCI_SendCommandStatus(LLM_connDbFindByAddr(p, nullptr) ? 0x0C : kNoConnection, opcode);
      return false;
    }
    default: return false;
  }
}

bool LLM_syncHostAnswer(uint16_t opcode, const uint8_t* p) {
  LLM_ScoNegotiation& n = ctx();
  if (n.state != LMP_PROCsADD_SCO && n.state != LMP_PROCsADD_eSCO) return false;
  // The host answers by address, so it must be that of the link under negotiation. False lets the
  // caller treat the command as meant for something else.
  if (!n.record || !n.record->parent || std::memcmp(n.record->parent->peer_addr, p, 6) != 0) return false;
  // Only a request the host was asked about (its timer runs).
  LLM_LinkRecord* link = n.record->parent;
  uint8_t event;
  switch (opcode) {
    case 0x0409: event = LMP_PROCeHCI_ACCEPT_CONNECTION_REQUEST; break;
    case 0x040A: event = LMP_PROCeHCI_REJECT_CONNECTION_REQUEST; break;
    case 0x0429: event = LMP_PROCeHCI_ACCEPT_SYNCHRONOUS_CONNECTION_REQ; break;
    case 0x043E: event = LMP_PROCeHCI_ENHANCED_ACCEPT_SYNCHRONOUS_CONNECTION_REQ; break;
    case 0x042A: event = LMP_PROCeHCI_REJECT_SYNCHRONOUS_CONNECTION_REQ; break;
    default: return false;
  }
  if ((event == LMP_PROCeHCI_REJECT_CONNECTION_REQUEST || event == LMP_PROCeHCI_REJECT_SYNCHRONOUS_CONNECTION_REQ) &&
      (p[6] < 0x0D || p[6] > 0x0F)) {
    // A reject reason must lie within 0x0D to 0x0F. Another value is answered with 0x12 and leaves
    // the request pending, so the host can answer again before the timer ends.
    LLM_HCI_SendCommandStatus(kInvalid, opcode);
    return true;
  }
  (void)LLM_syncProcedure(link, event, const_cast<uint8_t*>(p));
  return true;
}

// The SCO engine as the LMP dispatcher sees it.
LLM_LmRecord* LLM_scoSetupConn(void) {
  const LLM_ScoNegotiation& n = ctx();
  // Null when idle, and also when the negotiation has no record yet.
  return n.state && n.record && n.record->parent ? n.record->parent->lm : nullptr;
}
bool LLM_scoQueueBit(void) { return (ctx().flags & LLM_NEG_F_ACK_WAIT) != 0; }
uint8_t LLM_scoTid(void) { return ctx().tid; }
void LLM_startNextSyncRequest(void) { LLM_syncRunDeferred(); }

// The enhanced set-up's coding formats as the voice setting codes them: HCI
// coding formats 0 u-law, 1 A-law, 2 CVSD, 3 transparent, 4 linear PCM, 5 mSBC;
// the air coding 0 CVSD, 1 u-law, 2 A-law, 3 transparent; the input coding 0
// linear, 1 u-law, 2 A-law.
uint8_t LLM_codingFormatToAir(uint8_t id) {
  // Formats with no air coding of their own, mSBC among them, map to transparent, so the coded
  // data passes unchanged.
  switch (id) {
    case 0: return 1;
    case 1: return 2;
    case 2: return 0;
    default: return 3;
  }
}
// A-law, for instance, is 1 in the command and 2 in the voice setting; whatever is neither u-law
// nor A-law counts as linear.
uint8_t LLM_codingFormatToInput(uint8_t id) { return id == 0 ? 1 : id == 1 ? 2 : 0; }
// PCM formats 1-4 (ones' complement, two's complement, sign-magnitude, unsigned).
uint8_t LLM_pcmFormatToDataFormat(uint8_t format) { return format >= 1 && format <= 4 ? format - 1 : 1; }
