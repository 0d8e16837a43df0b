// The link manager's test mode as the device under test (see llm_test_mode.h).
#include "llm_test_mode.h"

#include <cstring>

#include "bt_buf.h"
#include "bt_llm.h"
#include "llm_eptm.h"
#include "slc_dispatcher.h"
#include "slc_test_pkt.h"
#include "sys_db.h"

LLM_TestMode LLM_testMode;

namespace {
constexpr uint8_t kKindPeriodic = 30;
// The test job's priority: the enhanced test's jobs'.
constexpr uint8_t kJobPriority = 40;
constexpr uint8_t kTestControlOpcode = 57;
constexpr uint8_t kParams = 9;
constexpr uint8_t kScenarioPause = 0, kScenarioExit = 0xFF;

bool loopback(uint8_t scenario) { return scenario >= 5 && scenario <= 8; }

// Under the buffer lock: the context's job is withdrawn.
void withdraw_job(SLC_TestPktCtx* c) {
  if (c && c->job) SLC_CancelJob(c->job);
  if (c) c->job = nullptr;
}

void post_test_job(SLC_TestPktCtx* c);

// Under the buffer lock: a context for the connection's link, the test paused and
// the statistics cleared. A context of another test (the enhanced test) gives back
// its payload buffers and its job first.
SLC_TestPktCtx* open_test(LLM_LmRecord* conn) {
  if (SLC_TestPktCtx* old = SLC_testPkt) {
    SLC_TestPkt_ClearBuffers(old);
    withdraw_job(old);
  }
  SLC_TestPktCtx* c = SLC_TestPkt_AllocContext();
  if (!c) return nullptr;
  c->link = conn->link;
  c->scenario = kScenarioPause;
  c->test_kind = 1;
  SLC_testState = SLC_TEST_PAUSED;
  LLM_TestMode& t = LLM_testMode;
  t.conn = conn;
  t.record = {};
  t.record.link_index = conn->link->link_index;
  std::memset(t.stats, 0, sizeof t.stats);
  PFAL_LC_testRecord = &t.record;
  PFAL_LC_testStats = t.stats;
  return c;
}

// The receive side compares against what the context now sends.
void refresh_record(const SLC_TestPktCtx& c) {
  PFAL_LC_TestRecord& r = LLM_testMode.record;
  // A payload still queued belongs to the scenario that ends.
  while (uint8_t* b = BT_BufQueueGet(&r.rx_queue)) BT_BufFree(b);
  r.scenario = c.scenario;
  r.pattern = c.pattern;
  r.expected_length = c.length;
  // The packet-type table's row of the type group: basic rate 0, EDR ACL 1, EDR eSCO 3.
  const uint8_t group = c.packet_type >> 4;
  r.row = group == 2 ? 3 : group;
  r.packet_code = static_cast<uint8_t>(c.packet_type & 0xF);
  r.loopback_mode = loopback(c.scenario) ? 2 : 0;
  r.link_index = c.link ? c.link->link_index : 0;
}

void post_test_job(SLC_TestPktCtx* c) {
  LLM_LinkRecord* link = c->link;
  if (!link || !link->piconet) return;
  SLC_DispatchJob* job = nullptr;
  SLC_GetDispatchBuffer(&job);
  if (!job) return;
  const uint32_t clock = SYS_DB_GetPiconetClock(link->piconet);
  c->next_instant = clock;
  job->kind = kKindPeriodic;
  job->instant = (clock + 8) & BT_CLOCK_MASK & ~3u;
  job->duration = 4;
  job->priority = kJobPriority;
  job->context = reinterpret_cast<uintptr_t>(link);
  c->job = job;
  LLM_postToDispatcher(job, &link->piconet->jobs);
}

void close_test(void) {
  withdraw_job(SLC_testPkt);
  if (PFAL_LC_TestRecord* r = PFAL_LC_testRecord)
    while (uint8_t* b = BT_BufQueueGet(&r->rx_queue)) BT_BufFree(b);
  SLC_TestPkt_FreeContext();
  PFAL_LC_testRecord = nullptr;
  PFAL_LC_testStats = nullptr;
  if (LLM_testMode.conn) LLM_testMode.conn->proc.test_active = 0;
  LLM_testMode.conn = nullptr;
}
}  // namespace

void LLM_testModeStart(LLM_LmRecord* conn) {
  if (!conn || !conn->link) return;
  BT_BufLock();
  // An activation already in place for this link is kept as it is. The test runs
  // paused from here on: its frames answer the tester and take its test controls.
  if (!(LLM_testMode.conn == conn && SLC_testPkt && SLC_testPkt->link == conn->link))
    if (SLC_TestPktCtx* c = open_test(conn)) post_test_job(c);
  BT_BufUnlock();
}

uint8_t LLM_testModeApply(LLM_LmRecord* conn, const uint8_t* params) {
  if (!conn || !conn->link || !params) return 0x1E;
  // The context reads a received PDU: {link index, length, opcode, parameters}.
  uint8_t pdu[3 + kParams];
  pdu[0] = conn->link->link_index;
  pdu[1] = 1 + kParams;
  pdu[2] = kTestControlOpcode << 1;
  std::memcpy(pdu + 3, params, kParams);
  SLC_TestPkt_Xor55(pdu + 3, kParams);
  BT_BufLock();
  SLC_TestPktCtx* c = SLC_testPkt;
  if (!c || LLM_testMode.conn != conn || c->link != conn->link) c = open_test(conn);
  uint8_t status = c ? SLC_TestPkt_Configure(conn->link, pdu) : 0x1E;
  // The test frames apply the new scenario once the tester has heard the answer
  // (the exit too, which then reports the test complete). A test the test control
  // stopped gets its job back for that; a refused one too, as the paused test
  // goes on answering the tester.
  if (!status && c->scenario != kScenarioExit) refresh_record(*c);
  if (c && !c->job) post_test_job(c);
  BT_BufUnlock();
  return status;
}

void LLM_testModeAnswered(LLM_LmRecord* conn) {
  BT_BufLock();
  // The test frames apply the new settings once the answer is through.
  if (SLC_testPkt && LLM_testMode.conn == conn)
    SLC_testFlags = static_cast<uint8_t>((SLC_testFlags & 0x0F) | 0x20);
  BT_BufUnlock();
}

void LLM_testModeEnd(void) {
  BT_BufLock();
  if (LLM_testMode.conn || (SLC_testPkt && SLC_testPkt->test_kind == 1)) close_test();
  BT_BufUnlock();
}

void LLM_testLinkReleased(LLM_LinkRecord* link) {
  if (!link) return;
  BT_BufLock();
  if (LLM_testMode.conn && LLM_testMode.conn->link == link) close_test();
  BT_BufUnlock();
  LLM_eptmLinkReleased(link);
}

void LLM_testModeReset(void) {
  BT_BufLock();
  while (uint8_t* b = BT_BufQueueGet(&LLM_testMode.record.rx_queue)) BT_BufFree(b);
  LLM_testMode.conn = nullptr;
  LLM_testMode.record = {};
  if (PFAL_LC_testRecord == &LLM_testMode.record) PFAL_LC_testRecord = nullptr;
  if (PFAL_LC_testStats == LLM_testMode.stats) PFAL_LC_testStats = nullptr;
  BT_BufUnlock();
  LLM_eptmReset();
}

void LLM_testBitErrorsEvent(void) {
  BT_BufLock();
  PFAL_LC_TestRxBitErrors();
  BT_BufUnlock();
}

LLM_LinkRecord* LLM_dutLoopbackLink(void) {
  const SLC_TestPktCtx* c = SLC_testPkt;
  if (!LLM_testMode.conn || !c || c->test_kind != 1 || !loopback(c->scenario)) return nullptr;
  return c->link;
}

uint32_t LLM_testBitErrors(uint8_t link_index) {
  return link_index < PFAL_LC_TEST_STAT_LINKS ? LLM_testMode.stats[link_index][4] : 0;
}
