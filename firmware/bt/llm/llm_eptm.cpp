// The enhanced test mode (vendor command 0xFC04): test link set-up, the BR/EDR
// radio test, the LE transmitter test with hop, transmit and receive test
// sequences with their per-step counters, the results and statistics events.
#include "llm_eptm.h"

#include <cstring>

#include "bt_buf.h"
#include "bt_dbg.h"
#include "bt_llm.h"
#include "llm_activity.h"
#include "llm_conndb.h"
#include "llm_connmngr.h"
#include "llm_hci_event.h"
#include "llm_le.h"
#include "llm_scan_jobs.h"
#include "pfal_lc.h"
#include "pfal_lc_regs.h"
#include "pfal_lc_testmode.h"
#include "pfal_rm_hw.h"
#include "slc_dispatcher.h"
#include "slc_dut.h"
#include "slc_frame.h"
#include "slc_test_pkt.h"
#include "sys_db.h"
#include "sys_util.h"

LLM_EptmRecord LLM_eptm;

namespace {
constexpr const char* kFile = "llm_eptm";
constexpr uint16_t kPacketTypes = 0xFF1E;
constexpr uint8_t kStatusOk = 0, kNoMemory = 0x07, kNoContext = 0x0C, kInvalidParams = 0x12;
constexpr uint8_t kLeTestLink = 4;
constexpr uint8_t kKindStart = 31, kKindStep = 32, kJobPriority = 40;
constexpr uint8_t kStepPattern = 254;
constexpr uint32_t kMaxCompare = 1021;
constexpr uint32_t kControlApplies = 1u << 30;
constexpr uint8_t kStatsSubEvent = 4;
constexpr uint8_t kResultRecords = 5, kResultRecordBytes = 28;
constexpr uint32_t kResultEventBytes = 166;  // code, length 0xA3, sub-event, u16, 5 x 32
// The predefined step tables of a transmit sequence: the payload kinds in turn.
struct PatternList {
  uint8_t count;
  uint8_t kinds[4];
};
constexpr PatternList kStepTables[3] = {{4, {0, 1, 2, 3}}, {2, {2, 3, 0, 0}}, {3, {4, 5, 6, 0}}};

uint16_t u16_at(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t params(const uint8_t* cmd) { return cmd[2]; }

void status(uint8_t s) { LLM_HCI_SendCommandStatus(s, LLM_EPTM_OPCODE); }
void complete(uint8_t s) { LLM_HCI_SendCommandComplete(s, LLM_EPTM_OPCODE); }

SLC_TestPktCtx* ctx() { return SLC_testPkt; }
const LLM_EptmStep* step() {
  const LLM_EptmRecord& e = LLM_eptm;
  return e.current_step < e.steps && e.current_step < LLM_EPTM_MAX_STEPS ? &e.table[e.current_step] : nullptr;
}
uint32_t* counters() {
  const LLM_EptmRecord& e = LLM_eptm;
  return e.current_step < e.steps && e.current_step < LLM_EPTM_MAX_STEPS ? LLM_eptm.stats[e.current_step] : nullptr;
}
bool type_matches(uint8_t rx_type) {
  const LLM_EptmStep* s = step();
  return s && (rx_type & 0xF) == (s->type & 0xF);
}
uint32_t differing_bits(const uint8_t* a, const uint8_t* b, uint32_t n) {
  uint32_t bits = 0;
  for (uint32_t i = 0; i < n && i < kMaxCompare; ++i) bits += PFAL_LC_PopCount8(static_cast<uint8_t>(a[i] ^ b[i]));
  return bits;
}

// The statistics block of the platform and the fresh flag.
void reset_statistics() {
  SLC_eptmStats = {};
  LLM_eptm.stats_fresh = 0;
}

// Loads the current step of a receive sequence into the test packet context.
void load_step() {
  SLC_TestPktCtx* c = ctx();
  const LLM_EptmStep* s = step();
  if (!c || !s) return;
  c->packet_type = static_cast<uint8_t>((c->packet_type & 0xF0) | (s->type & 0xF));
  c->length = s->length;
  c->payload_kind = s->pattern <= 6 ? s->pattern : 0;
  c->pattern_selector = kStepPattern;
  SLC_TestPkt_RefreshDispatch();
  c->pattern_selector = kStepPattern;
}

void load_pattern() {
  SLC_TestPktCtx* c = ctx();
  const PatternList& t = kStepTables[LLM_eptm.table_index < 3 ? LLM_eptm.table_index : 0];
  if (!c || LLM_eptm.pattern_index >= t.count) return;
  c->payload_kind = t.kinds[LLM_eptm.pattern_index];
  c->pattern_selector = c->payload_kind;
  SLC_TestPkt_RefreshDispatch();
}

// The test link and its context. 0 with the link, else the status to answer.
uint8_t create_link(uint8_t sub, const uint8_t* bd_addr, LLM_LinkRecord** out) {
  *out = nullptr;
  SYS_DB_CreatePools();
  // A test already set up gives back its payload buffers and its job first: the
  // context is cleared for the new one.
  BT_BufLock();
  if (SLC_TestPktCtx* old = SLC_testPkt) {
    SLC_TestPkt_ClearBuffers(old);
    if (old->job) SLC_CancelJob(old->job);
    old->job = nullptr;
  }
  BT_BufUnlock();
  SLC_TestPktCtx* c = SLC_TestPkt_AllocContext();
  LLM_leTestState.state = kLeTestLink;
  LLM_eptm.packet_counter = 0;
  LLM_eptm.count_limited = 0;
  if (!c) return kNoMemory;
  if (!LLM_eptm.result) LLM_eptm.result = LLM_connDbAllocZeroed(LLM_EPTM_RESULT_BYTES);
  if (LLM_eptm.result) std::memset(LLM_eptm.result, 0, LLM_EPTM_RESULT_BYTES);
  c->mode = 0;
  LLM_LinkRecord* link = nullptr;
  if (sub == 0 || sub == 6 || sub == 33) {
    link = LLM_cmCreateSlaveLink(bd_addr, kPacketTypes);
  } else {
    SYS_DB_PiconetRecord* own = SYS_DB_piconets[SYS_DB_PICONETS - 1];
    link = LLM_cmCreateMasterLink(bd_addr, kPacketTypes, own);
    if (link) {
      // The test link holds no LT_ADDR: its entry and flow word go back with it.
      const uint8_t lt = link->lt_addr & 7;
      own->lt_words[lt] = 0;
      if (own->lt_slots[lt] == link->lm) own->lt_slots[lt] = nullptr;
      LLM_ltAddrRelease(link->lt_addr);
      link->lt_addr = 0;
    }
  }
  if (!link) {
    PFAL_DBG_Fault(kFile, __LINE__);
    return kNoMemory;
  }
  const bool master_job = sub == 4 || sub == 32;
  LLM_eptm.job_kind = master_job ? kKindStep : kKindStart;
  if (master_job) {
    c->mode = 1;
    c->end_instant |= kControlApplies;
  }
  *out = link;
  return kStatusOk;
}

// Steps 4 to 6 of a set-up with a link: the link enters the test, the platform
// takes the parameters and the first job is posted.
// The flow word of a test link's packet group: bit 0 in use, 0x40 the EDR ACL
// types, 0x10 the EDR eSCO types.
uint16_t flow_word(const SLC_TestPktCtx& c) {
  const uint8_t group = c.packet_type >> 4;
  return static_cast<uint16_t>(1u | (group == 1 ? 0x40u : group == 2 ? 0x10u : 0u));
}

uint8_t start_test(const uint8_t* cmd, LLM_LinkRecord* link, bool after_enhanced_le = false) {
  SLC_TestPktCtx* c = ctx();
  LLM_EptmRecord& e = LLM_eptm;
  const uint8_t sub = cmd[3];
  LLM_stopInquiryScan();
  LLM_stopPageScan();
  LLM_cmScanBlock = 0xFF;  // neither BR/EDR scan runs during the test
  e.link = link;
  e.free_at_end = 1;
  // A test link is never supervised and ends as a connection timeout.
  SYS_DB_SetLinkState(link->lm, 1);
  link->disconnect_reason = 8;
  if (link->lm) link->lm->proc.supervision_timeout = 0;
  c->link = link;
  c->test_kind = 2;
  const bool sequence = sub == 32 || sub == 33;
  const uint32_t ok = sequence ? SLC_TestPkt_ConfigureFromEptmCmd(link, cmd) : SLC_TestPkt_ConfigureFromTestCmd(link, cmd);
  if (!ok) {
    // The refused test's link goes again (with it the context and the scan block).
    LLM_lmReleaseLink(link->link_index, kInvalidParams, 0);
    return kInvalidParams;
  }
  if (SYS_DB_PiconetRecord* p = link->piconet) {
    uint16_t& word = p->lt_words[link->lt_addr & 7];
    e.saved_flow = word;
    word = flow_word(*c);
  }
  link->state = 0x81;
  SLC_TestPkt_RefreshDispatch();
  if (link->piconet) SYS_DB_CollectDeviceLinks(link->piconet);
  SYS_DB_CollectAclLinks();
  // After an enhanced LE test the test link starts from the default configuration.
  e.test_config = nullptr;
  if (sub == 4 && after_enhanced_le) {
    std::memcpy(e.config, SLC_TestDefaultConfig, sizeof e.config);
    e.test_config = e.config;
  }
  BT_BufLock();
  SLC_DispatchJob* job = nullptr;
  SLC_GetDispatchBuffer(&job);
  if (job) {
    job->kind = LLM_eptm.job_kind;
    job->priority = kJobPriority;
    job->duration = 4;
    job->context = reinterpret_cast<uintptr_t>(link);
    const SYS_DB_PiconetRecord* own = SYS_DB_piconets[SYS_DB_PICONETS - 1];
    job->instant = ((SYS_DB_GetPiconetClock(own) & ~3u) + 4) & BT_CLOCK_MASK;
    c->job = job;
    BT_BufQueue* q = link->piconet ? &link->piconet->jobs : nullptr;
    if (q) LLM_postToDispatcher(job, q);
  }
  BT_BufUnlock();
  return kStatusOk;
}

void start_link(const uint8_t* cmd) {
  const uint8_t sub = cmd[3];
  if (params(cmd) < 17) return status(kInvalidParams);
  LLM_LinkRecord* link = nullptr;
  // The context's enhanced flag of an LE test before the set-up takes (and clears)
  // the context.
  const SLC_TestPktCtx* le = LLM_leTestState.context;
  const bool after_enhanced_le = le && le == SLC_testPkt && le->le_enhanced;
  uint8_t s = create_link(sub, cmd + 14, &link);
  if (!s && sub == 6 && LLM_eptm.packet_limit) {
    LLM_eptm.packet_counter = 0;
    LLM_eptm.count_limited = 1;
    ctx()->test_count_limit = LLM_eptm.packet_limit;
  }
  if (!s) s = start_test(cmd, link, after_enhanced_le);
  status(s);
  if (!s && sub == 4) LLM_HCI_sendConnectionComplete(0, link, 0, 1);
}

void start_sequence(const uint8_t* cmd) {
  const uint8_t sub = cmd[3];
  const uint32_t n = params(cmd);
  // The platform's test set-up reads the command up to byte 16.
  if (n < 14) return status(kInvalidParams);
  LLM_EptmRecord& e = LLM_eptm;
  if (sub == 32 && cmd[4] > 2) {
    PFAL_DBG_Fault(kFile, __LINE__);
    return status(kInvalidParams);
  }
  uint32_t steps = 0;
  if (sub == 33) {
    // The step table follows the header; a parameter length of 127 or more keeps the old one.
    steps = n < 127 ? (n > 12 ? (n - 12 + 5) / 6 : 0) : e.steps;
    if (steps > LLM_EPTM_REPORT_STEPS || steps == 0) return status(kInvalidParams);
  }
  e.option = cmd[12];
  reset_statistics();
  e.packet_counter = 0;
  e.count_limited = 0;
  e.current_step = 0;
  e.packets_in_step = 0;
  e.sequence_done = 0;
  e.step_change_pending = 0;
  e.counting_started = 0;
  e.pattern_index = 0;
  e.packets_sent = 0;
  if (sub == 33) {
    e.mode = 2;
    e.loop_flag = 1;
    e.channel = cmd[4];
    e.loop_count = u16_at(cmd + 13);
    if (n < 127) {
      e.steps = static_cast<uint8_t>(steps);
      std::memset(e.table, 0, sizeof e.table);
      const uint32_t end = 3 + n;
      for (uint32_t i = 0; i < steps; ++i) {
        const uint32_t at = 15 + 6 * i;
        uint8_t raw[6] = {};
        for (uint32_t k = 0; k < 6 && at + k < end; ++k) raw[k] = cmd[at + k];
        e.table[i] = {raw[0], raw[1], u16_at(raw + 2), u16_at(raw + 4)};
      }
    }
    std::memset(e.stats, 0, sizeof e.stats);
    e.waiting_first_good = 1;
  } else {
    e.table_index = cmd[4];
    e.mode = 1;
    e.loop_flag = cmd[16];
    e.repeats_per_pattern = u16_at(cmd + 14);
    e.repeat_counter = 1;
    e.waiting_first_good = e.loop_flag;
  }
  LLM_LinkRecord* link = nullptr;
  uint8_t s = create_link(sub, cmd + 6, &link);
  if (!s) s = start_test(cmd, link);
  if (!s && sub == 32) load_pattern();
  if (!s && sub == 33) load_step();
  status(s);
  if (!s && sub == 32) LLM_HCI_sendConnectionComplete(0, link, 0, 1);
}

void radio_test(const uint8_t* cmd) {
  PFAL_VoteClockLevel(2, 5);
  PFAL_RM_HW_RunConfigSeq();
  LLM_stopInquiryScan();
  LLM_stopPageScan();
  if (params(cmd) >= 9)
    PFAL_LC_StartTestMode(cmd[6], cmd[4], cmd[5],
                          cmd[8] | cmd[9] << 8 | cmd[10] << 16 | static_cast<uint32_t>(cmd[11]) << 24, cmd[7]);
  complete(kStatusOk);
}

void read_results() {
  LLM_EptmRecord& e = LLM_eptm;
  SLC_TestPktCtx* c = ctx();
  if (!c) return status(kNoContext);
  if (!e.result) {
    PFAL_DBG_Fault(kFile, __LINE__);
    return status(kNoContext);
  }
  uint8_t* fresh = LLM_connDbAllocZeroed(LLM_EPTM_RESULT_BYTES);
  if (!fresh) return status(kNoMemory);
  uint8_t* ev = LLM_HCI_AllocEvent(kResultEventBytes - 2);
  if (!ev) {
    BT_BufFree(fresh);
    return status(kNoMemory);
  }
  BT_BufLock();
  uint8_t* old = e.result;
  e.result = fresh;
  BT_BufUnlock();
  ev[0] = 0xFF;
  ev[1] = 0xA3;
  ev[2] = kStatsSubEvent;
  ev[3] = static_cast<uint8_t>(c->test_count);
  ev[4] = static_cast<uint8_t>(c->test_count >> 8);
  const int32_t level = SYS_LevelToDb(c->level_average);
  for (uint32_t r = 0; r < kResultRecords; ++r) {
    uint8_t* at = ev + 5 + 32 * r;
    std::memcpy(at, old + kResultRecordBytes * r, kResultRecordBytes);
    for (uint32_t k = 0; k < 4; ++k) at[28 + k] = static_cast<uint8_t>(static_cast<uint32_t>(level) >> (8 * k));
  }
  LLM_HCI_SendEvent(ev);
  BT_BufFree(old);
}
}  // namespace

void LLM_eptmCommand(const uint8_t* cmd) {
  if (!cmd) return;
  if (params(cmd) < 1) return status(kInvalidParams);
  switch (cmd[3]) {
    case 0:
    case 1:
    case 4:
    case 6: start_link(cmd); break;
    case 2: read_results(); break;
    case 3: complete(kStatusOk); break;
    case 5: radio_test(cmd); break;
    case 7:
      LLM_eptm.packet_limit = params(cmd) >= 3 ? u16_at(cmd + 4) : 0;
      complete(kStatusOk);
      break;
    case 28: {
      const uint8_t s = params(cmd) >= 4 ? LLM_LE_startTest(1, cmd[4], cmd[5], cmd[6], 1) : kInvalidParams;
      complete(s);
      break;
    }
    case 32:
    case 33: start_sequence(cmd); break;
    case 34: LLM_eptmReportStats(); break;
    default: complete(kInvalidParams); break;
  }
}

namespace {
// Under the buffer lock: the test link's context, when its set-up marked it to be
// freed at test end, goes with its job.
void free_marked_context(const LLM_LinkRecord* link) {
  LLM_EptmRecord& e = LLM_eptm;
  if (e.free_at_end && link && SLC_testPkt && SLC_testPkt->link == link) {
    if (SLC_testPkt->job) SLC_CancelJob(SLC_testPkt->job);
    SLC_testPkt->job = nullptr;
    SLC_TestPkt_FreeContext();
  }
  e.free_at_end = 0;
}
}  // namespace

void LLM_eptmLinkReleased(LLM_LinkRecord* link) {
  LLM_EptmRecord& e = LLM_eptm;
  if (!link || e.link != link) return;
  BT_BufLock();
  if (link->piconet) link->piconet->lt_words[link->lt_addr & 7] = e.saved_flow;
  free_marked_context(link);
  e.link = nullptr;
  e.test_config = nullptr;
  BT_BufUnlock();
  LLM_cmScanBlock = 0;
  LLM_cmScanUpdate();
}

void LLM_eptmTestEnd(void) {
  if (!LLM_eptm.free_at_end) return;
  BT_BufLock();
  free_marked_context(LLM_eptm.link);
  BT_BufUnlock();
}

void LLM_eptmReset(void) {
  LLM_EptmRecord& e = LLM_eptm;
  e.link = nullptr;
  e.free_at_end = 0;
  e.test_config = nullptr;
  LLM_cmScanBlock = 0;
}

void LLM_eptmReportStats(void) {
  const LLM_EptmRecord& e = LLM_eptm;
  const uint32_t steps = e.steps <= LLM_EPTM_REPORT_STEPS ? e.steps : LLM_EPTM_REPORT_STEPS;
  uint8_t* ev = LLM_HCI_AllocEvent(28 * steps + 1);
  if (!ev) return;
  ev[0] = 0xFF;
  ev[1] = static_cast<uint8_t>(28 * steps + 1);
  ev[2] = kStatsSubEvent;
  for (uint32_t s = 0; s < steps; ++s)
    for (uint32_t k = 0; k < LLM_EPTM_COUNTERS; ++k)
      for (uint32_t b = 0; b < 4; ++b) ev[3 + 28 * s + 4 * k + b] = static_cast<uint8_t>(e.stats[s][k] >> (8 * b));
  LLM_HCI_SendEvent(ev);
}

// --- Counting -----------------------------------------------------------------------------
void LLM_eptmRxResult(uint8_t a, uint8_t b, uint8_t rx_type) {
  LLM_EptmRecord& e = LLM_eptm;
  if (e.waiting_first_good) {
    if (a && b) {
      e.waiting_first_good = 0;
      e.current_step = 0;
      e.counting_started = 1;
      e.step_change_pending = 1;
    }
    return;
  }
  uint32_t* n = counters();
  if (e.step_change_pending || !n || !e.counting_started) return;
  ++n[LLM_EPTM_RX];
  if (a) ++n[LLM_EPTM_FLAG_A];
  if (b) ++n[LLM_EPTM_FLAG_B];
  if (a && b && type_matches(rx_type)) ++n[LLM_EPTM_TYPED];
}

void LLM_eptmRx(uint8_t a) {
  LLM_EptmRecord& e = LLM_eptm;
  uint32_t* n = counters();
  if (!e.counting_started || e.step_change_pending || !n) return;
  ++n[LLM_EPTM_RX];
  if (a) ++n[LLM_EPTM_FLAG_A];
}

void LLM_eptmTx(uint8_t sent, uint8_t tx_type) {
  LLM_EptmRecord& e = LLM_eptm;
  uint32_t* n = counters();
  if (e.mode != 2 || e.step_change_pending || !sent || !n || !type_matches(tx_type)) return;
  ++n[LLM_EPTM_SENT];
}

uint8_t* LLM_eptmExpected(uint16_t* length) {
  SLC_TestPktCtx* c = ctx();
  if (length) *length = c && c->buffers[0] ? c->lengths[0] : 0;
  return c ? c->buffers[0] : nullptr;
}

void LLM_eptmPayload(const uint8_t* payload, uint16_t length, uint8_t rx_type) {
  LLM_EptmRecord& e = LLM_eptm;
  const LLM_EptmStep* s = step();
  uint32_t* n = counters();
  if (e.mode != 2 || e.step_change_pending || !s || !n || !payload || !type_matches(rx_type) ||
      length != s->length)
    return;
  uint16_t have = 0;
  uint8_t* expected = LLM_eptmExpected(&have);
  if (!expected || have < length || length == 0) return;
  if (std::memcmp(payload, expected, length) == 0) {
    ++n[LLM_EPTM_PAYLOAD_GOOD];
    // The pattern alternates: the next identical payload counts bit errors.
    expected[0] = static_cast<uint8_t>(~expected[0]);
    if (length > 1) expected[length - 1] = static_cast<uint8_t>(~expected[length - 1]);
  } else {
    n[LLM_EPTM_BIT_ERRORS] += differing_bits(payload, expected, length);
  }
}

void LLM_eptmHeader(const uint8_t* payload, uint8_t rx_type) {
  LLM_EptmRecord& e = LLM_eptm;
  const LLM_EptmStep* s = step();
  uint32_t* n = counters();
  if (e.mode != 2 || e.step_change_pending || !s || !n || !payload || !type_matches(rx_type)) return;
  uint16_t have = 0;
  const uint8_t* expected = LLM_eptmExpected(&have);
  if (!expected) return;
  n[LLM_EPTM_BIT_ERRORS] += differing_bits(payload, expected, have < s->length ? have : s->length);
}

// --- Sequencing ---------------------------------------------------------------------------
void LLM_eptmStepPattern(SLC_TestPktCtx*) {
  LLM_EptmRecord& e = LLM_eptm;
  if (e.mode != 2 || !e.counting_started || e.current_step >= e.steps) return;
  if (e.step_change_pending) {
    e.step_change_pending = 0;
    e.current_step = 0;
    e.packets_in_step = 0;
    load_step();
    return;
  }
  if (++e.packets_in_step < e.table[e.current_step].packets) return;
  e.packets_in_step = 0;
  if (++e.current_step < e.steps) return load_step();
  if (e.loop_count > 1) {
    --e.loop_count;
    e.current_step = 0;
    e.step_change_pending = 1;
    e.stats_fresh = 1;
    load_step();
    return;
  }
  if (!e.sequence_done) {
    e.sequence_done = 1;
    e.stats_fresh = 1;
    complete(kStatusOk);
  }
}

void LLM_eptmOnRxDone(SLC_TestPktCtx*) {
  LLM_EptmRecord& e = LLM_eptm;
  if (e.mode != 1 || e.sequence_done || (e.loop_flag && e.waiting_first_good)) return;
  ++e.packets_sent;
  const PatternList& t = kStepTables[e.table_index < 3 ? e.table_index : 0];
  if (e.repeat_counter < e.repeats_per_pattern) {
    ++e.repeat_counter;
    return;
  }
  e.repeat_counter = 1;
  if (++e.pattern_index < t.count) return load_pattern();
  e.pattern_index = 0;
  if (!e.loop_flag) {
    e.sequence_done = 1;
    return;
  }
  e.waiting_first_good = 1;
  if (SLC_TestPktCtx* c = ctx()) SLC_TestPkt_ClearBuffers(c);
  load_pattern();
}

// --- The frame interrupt's entries --------------------------------------------------------
namespace {
uint8_t header_ok() { return (SLC_frame.flags & SLC_FF_HEADER_OK) ? 1 : 0; }
uint8_t payload_ok() {
  const uint32_t s = pfal_bb_in(BB_RX_STATUS);
  return ((s & 0x08) && !(s & 0x04)) ? 1 : 0;
}
// The received payload (at most the largest packet's) with its length.
uint16_t received(uint8_t* out) {
  uint32_t length = pfal_bb_in(BB_RX_PAYLOAD_HEADER) >> 16 & 0x3FF;
  if (length > kMaxCompare) length = kMaxCompare;
  for (uint32_t i = 0; i < length; ++i) out[i] = in_byte(PFAL_BB_EXCHANGE + BB_XM_RX_PAYLOAD + i);
  return static_cast<uint16_t>(length);
}
}  // namespace

void LLM_eptmCountRx(SLC_TestPktCtx*) { LLM_eptmRx(header_ok()); }
void LLM_eptmCountRxResult(SLC_TestPktCtx*) { LLM_eptmRxResult(header_ok(), payload_ok(), SLC_frame.rx_type); }
void LLM_eptmCountTx(SLC_TestPktCtx* c) { LLM_eptmTx(1, c ? c->packet_type : 0); }
uint32_t LLM_eptmCheckRxPayload(SLC_TestPktCtx*) {
  static uint8_t payload[kMaxCompare];
  const uint16_t n = received(payload);
  LLM_eptmPayload(payload, n, SLC_frame.rx_type);
  return 1;
}
uint32_t LLM_eptmCheckRxHeader(SLC_TestPktCtx*) {
  static uint8_t payload[kMaxCompare];
  (void)received(payload);
  LLM_eptmHeader(payload, SLC_frame.rx_type);
  return 1;
}
void LLM_eptmSendComplete(SLC_TestPktCtx*) { LLM_HCI_SendCommandComplete(0, 0x0005); }
