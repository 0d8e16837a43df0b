// The remote-information commands on a link, from the test host through the
// real port: Command Status, the LMP request on the air, the peer's answer and
// the completion event, all in the host's btsnoop file.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "bt_core.h"
#include "bt_hci_fixture.h"
#include "firmware_test.h"
#include "llm_lmp_test_support.h"
#include "llm_lmp_engine.h"
#include "llm_hci_event.h"
#include "llm_jobs.h"
#include "llm_pending.h"
#include "llm_test_task.h"
#include "slc_dispatcher.h"
#include "sys_db.h"

using namespace lmp_test;
using bt_test::Bytes;

namespace {
constexpr uint64_t kMs = bt_test::kMs;

// Runs `work` on the test task above the link manager.
void on_task(sim::Chip& chip, std::function<void()> work) {
  EXPECT_TRUE(llm_test::run_on_test_task(chip, std::move(work), 100 * kMs));
}

LLM_LmRecord* g_conn;
void link_on(sim::Chip& chip, bool master) {
  on_task(chip, [master] { g_conn = make_link(master); });
  ASSERT_NE(g_conn, nullptr);
}

// The PDUs the link manager queued for the air since the last look.
std::vector<Pdu> air_pdus(sim::Chip& chip) {
  static std::vector<Pdu> out;
  on_task(chip, [] { out = sent(g_conn); });
  return out;
}

// The peer's PDU on the receive queue, and the LMP event.
void peer_sends(sim::Chip& chip, const Pdu& p) {
  static Pdu pdu;
  pdu = p;
  on_task(chip, [] { rx_queued(g_conn, pdu); });
}

Bytes status(uint8_t s, uint16_t opcode) {
  return {0x0F, 0x04, s, 0x01, static_cast<uint8_t>(opcode), static_cast<uint8_t>(opcode >> 8)};
}
// The events of one code among those the host received.
std::vector<Bytes> of_code(const std::vector<Bytes>& events, uint8_t code) {
  std::vector<Bytes> out;
  for (const Bytes& e : events)
    if (e[0] == code) out.push_back(e);
  return out;
}
bool wait_code(bt_test::Bt& bt, uint8_t code, uint64_t bound) {
  sim::Chip::current().run_until(
      [&] {
        bt.host.collect();
        return !of_code(bt.host.events, code).empty();
      },
      bound);
  return !of_code(bt.host.events, code).empty();
}
}  // namespace

FW_TEST(LmpHci, ReadRemoteVersionGoesOnTheAirAndCompletesWithTheRemotesFields) {
  bt_test::Bt bt(chip);
  link_on(chip, true);
  auto events = bt_test::exchange(bt, {0x1D, 0x04, 0x02, 0x01, 0x00});
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events[0], status(0, 0x041D));
  EXPECT_EQ(air_pdus(chip), (std::vector<Pdu>{op(37, 0, {7, 0xFF, 0xFF, 0xD3, 0x07})}));
  bt.host.events.clear();
  peer_sends(chip, op(38, 0, {9, 0x0F, 0x00, 0x34, 0x12}));
  ASSERT_TRUE(wait_code(bt, 0x0C, bt_test::kBound));
  EXPECT_EQ(of_code(bt.host.events, 0x0C)[0], (Bytes{0x0C, 0x08, 0x00, 0x01, 0x00, 9, 0x0F, 0x00, 0x34, 0x12}));
  // The peer's answer ends the transaction: nothing more comes at 30 s.
  bt.host.events.clear();
  chip.run_for(31000 * kMs);
  bt.host.collect();
  EXPECT_TRUE(of_code(bt.host.events, 0x0C).empty());
  EXPECT_TRUE(bt_test::decoded_completes(bt.host).empty());  // the trace decodes cleanly
}

FW_TEST(LmpHci, ASilentRemoteGivesTheVersionCompleteWithTimeoutAt30Seconds) {
  bt_test::Bt bt(chip);
  link_on(chip, false);
  const uint64_t asked = chip.clock().counter();
  auto events = bt_test::exchange(bt, {0x1D, 0x04, 0x02, 0x01, 0x00});
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events[0], status(0, 0x041D));
  bt.host.events.clear();
  ASSERT_TRUE(wait_code(bt, 0x0C, 31000 * kMs));
  ASSERT_EQ(of_code(bt.host.events, 0x0C).size(), 1u);
  EXPECT_EQ(of_code(bt.host.events, 0x0C)[0], (Bytes{0x0C, 0x08, 0x22, 0x01, 0x00, 0, 0, 0, 0, 0}));
  const uint64_t waited = chip.clock().counter() - asked;
  EXPECT_GE(waited, 30000 * kMs);
  EXPECT_LT(waited, 30010 * kMs);  // the command's way through the host port
}

FW_TEST(LmpHci, ReadClockOffsetAnswersAtOnceOnASlaveAndThroughTheAirOnAMaster) {
  bt_test::Bt bt(chip);
  link_on(chip, false);
  on_task(chip, [] { g_conn->link->piconet->offset.clock = 0x0FFFF000; });
  auto events = bt_test::exchange(bt, {0x1F, 0x04, 0x02, 0x01, 0x00}, 2);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], status(0, 0x041F));
  EXPECT_EQ(events[1], (Bytes{0x1C, 0x05, 0x00, 0x01, 0x00, 0x00, 0x04}));  // (2^28 - offset) / 4
  EXPECT_TRUE(air_pdus(chip).empty());

  on_task(chip, [] { g_conn = make_link(true, 2); });
  ASSERT_NE(g_conn, nullptr);
  events = bt_test::exchange(bt, {0x1F, 0x04, 0x02, 0x02, 0x00});
  EXPECT_EQ(events[0], status(0, 0x041F));
  EXPECT_EQ(air_pdus(chip), (std::vector<Pdu>{op(5, 0)}));
  bt.host.events.clear();
  peer_sends(chip, op(6, 0, {0x21, 0x43}));
  ASSERT_TRUE(wait_code(bt, 0x1C, bt_test::kBound));
  EXPECT_EQ(of_code(bt.host.events, 0x1C)[0], (Bytes{0x1C, 0x05, 0x00, 0x02, 0x00, 0x21, 0x43}));
}

FW_TEST(LmpHci, RemoteFeaturesAndExtendedPageOneComeFromThePeer) {
  bt_test::Bt bt(chip);
  link_on(chip, true);
  auto events = bt_test::exchange(bt, {0x1B, 0x04, 0x02, 0x01, 0x00});
  EXPECT_EQ(events[0], status(0, 0x041B));
  std::vector<Pdu> out = air_pdus(chip);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0][0], 39 << 1);
  bt.host.events.clear();
  const Pdu remote = {40 << 1, 0xFF, 0xFE, 0x8F, 0xFE, 0xDB, 0xFF, 0x5B, 0x87};
  peer_sends(chip, remote);
  ASSERT_TRUE(wait_code(bt, 0x0B, bt_test::kBound));
  EXPECT_EQ(of_code(bt.host.events, 0x0B)[0],
            (Bytes{0x0B, 0x0B, 0x00, 0x01, 0x00, 0xFF, 0xFE, 0x8F, 0xFE, 0xDB, 0xFF, 0x5B, 0x87}));

  events = bt_test::exchange(bt, {0x1C, 0x04, 0x03, 0x01, 0x00, 0x01});
  EXPECT_EQ(events[0], status(0, 0x041C));
  out = air_pdus(chip);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(Pdu(out[0].begin(), out[0].begin() + 3), (Pdu{127 << 1, 3, 1}));
  bt.host.events.clear();
  peer_sends(chip, ext(4, 0, {1, 2, 0x0B, 0, 0, 0, 0, 0, 0, 0}));
  ASSERT_TRUE(wait_code(bt, 0x23, bt_test::kBound));
  EXPECT_EQ(of_code(bt.host.events, 0x23)[0],
            (Bytes{0x23, 0x0D, 0x00, 0x01, 0x00, 0x01, 0x02, 0x0B, 0, 0, 0, 0, 0, 0, 0}));
  // The peer's LMP_max_slot reaches the host as Max Slots Change.
  bt.host.events.clear();
  peer_sends(chip, op(45, 0, {5}));
  ASSERT_TRUE(wait_code(bt, 0x1B, bt_test::kBound));
  EXPECT_EQ(of_code(bt.host.events, 0x1B)[0], (Bytes{0x1B, 0x03, 0x01, 0x00, 0x05}));
  EXPECT_TRUE(bt_test::decoded_completes(bt.host).empty());
}

// With the packet log on, LMP PDUs go to the diag service both ways, but none
// on the platform's refusal list (keys, key-deriving random numbers, pairing values).
FW_TEST(LmpHci, KeyCarryingPdusNeverReachTheDiagHost) {
  bt_test::Bt bt(chip);
  diag_test::Host diag(chip);
  diag.connect();
  diag.enable_messages(0x1f);
  diag.ctrl(sim::DiagHost::LogMask(1, 3, 1, std::vector<uint8_t>(258, 0xFF)));
  link_on(chip, true);
  static const std::vector<uint8_t> kSecret = {0xC0, 0xFF, 0xEE, 0x5A, 0xA5, 0x11, 0x22, 0x33,
                                               0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAB, 0xCD};
  on_task(chip, [] {
    LLM_lmpSendVersion(g_conn, 0, LMP_VERSION_REQ);
    for (uint8_t opcode : {8, 9, 10, 13, 14, 17, 61, 63, 64, 65}) {
      (void)LLM_lmpSendBytes(g_conn, 0, opcode, kSecret.data(), 16, 16);
      rx(g_conn, op(opcode, 1, kSecret));
    }
    (void)LLM_lmpSendBytes(g_conn, 0, LMP_ENCAP_PAYLOAD, kSecret.data(), 16, 16);
    flush(g_conn);
  });
  diag.pump();
  const std::vector<uint8_t> marker(kSecret.begin(), kSecret.begin() + 6);
  EXPECT_EQ(std::search(diag.raw.begin(), diag.raw.end(), marker.begin(), marker.end()), diag.raw.end());
  size_t lmp_records = 0;
  for (const sim::DiagLog& l : diag.decoder.logs)
    if (l.code == 0x1048 || l.code == 0x1049) ++lmp_records;
  EXPECT_GE(lmp_records, 1u);  // the version request was logged
}

// QoS Setup as master applies the poll interval and tells the slave; as slave it
// becomes a request of the procedure engine; a latency below 4 slots is refused.
FW_TEST(LmpHci, QosSetupAppliesThePollAsMasterAndDefersAsSlave) {
  bt_test::Bt bt(chip);
  link_on(chip, true);
  static SLC_DispatchJob* service;
  on_task(chip, [] {
    LLM_postLinkServiceJob(g_conn);
    service = g_conn->pending_job;
  });
  ASSERT_NE(service, nullptr);
  EXPECT_EQ(service->kind, LLM_JOB_LINK_SERVICE);
  // Best effort, latency 25000 us: 40 slots.
  auto events = bt_test::exchange(bt, {0x07, 0x08, 20, 0x01, 0x00, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0,
                                       0xA8, 0x61, 0, 0, 0, 0, 0, 0}, 2);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], status(0, 0x0807));
  EXPECT_EQ(events[1], (Bytes{0x0D, 21, 0, 0x01, 0x00, 0, 1, 0, 0, 4, 0, 0, 0, 4, 0, 0xA8, 0x61, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(air_pdus(chip), (std::vector<Pdu>{op(41, 0, {40, 0, 1})}));
  EXPECT_EQ(g_conn->proc.poll_interval, 40);
  EXPECT_EQ(g_conn->sched.poll_interval, 40);
  EXPECT_EQ(g_conn->proc.host_requests & LLM_REQ_QOS, 0);
  EXPECT_EQ(g_conn->pending_job, nullptr) << "best effort withdraws the link service job";
  EXPECT_EQ(service->kind, 0);
  // Flow Spec (0x0810), guaranteed, access latency 3 slots (odd: rounded down to 2).
  bt.host.events.clear();
  events = bt_test::exchange(bt, {0x10, 0x08, 21, 0x01, 0x00, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                  0x53, 0x07, 0, 0}, 2);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], status(0, 0x0810));
  EXPECT_EQ(events[1][0], 0x21);
  EXPECT_EQ(events[1][2], 0x11);
  EXPECT_TRUE(air_pdus(chip).empty());

  on_task(chip, [] { g_conn = make_link(false, 2); });
  ASSERT_NE(g_conn, nullptr);
  bt.host.events.clear();
  events = bt_test::exchange(bt, {0x07, 0x08, 20, 0x02, 0x00, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0,
                                  0xA8, 0x61, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(events[0], status(0, 0x0807));
  // The slave's request waits on the deferred queue for the procedure engine, which
  // asks the master with LMP_quality_of_service_req (poll, NBC 3).
  EXPECT_EQ(air_pdus(chip), (std::vector<Pdu>{op(42, 1, {40, 0, 3})}));
  EXPECT_EQ(g_conn->proc.security_state, LMP_PROCsQOS_W4_RES);
  EXPECT_NE(g_conn->proc.host_requests & LLM_REQ_QOS, 0) << "the completion waits for the master";
  EXPECT_NE(g_conn->proc.link_flags & 0x0400, 0) << "guaranteed service";
  bt.host.collect();
  EXPECT_TRUE(of_code(bt.host.events, 0x0D).empty());
  // The master accepts: the poll interval is the one asked for, QoS Setup Complete follows.
  on_task(chip, [] { (void)LLM_lmpProcEvent(g_conn, LMP_PROCeLMP_ACCEPT_QUALITY_OF_SERVICE_REQ, nullptr); });
  bt.host.collect();
  const auto done = of_code(bt.host.events, 0x0D);
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0][2], 0);
  EXPECT_EQ(g_conn->proc.poll_interval, 40);
  EXPECT_EQ(g_conn->proc.security_state, LMP_PROCsIDLE);
  EXPECT_EQ(g_conn->queues[LLM_Q_LMP_DEFERRED].count, 0) << "the request left the queue with the reset";
  EXPECT_TRUE(bt_test::decoded_completes(bt.host).empty());
}

// The poll interval is the latency in slots rounded down to even: 4 to 0xFFFE
// are taken (the master sends LMP_quality_of_service), others refused with 0x11.
FW_TEST(LmpHci, QosSetupTakesPollIntervalsFromFourToFFFE) {
  bt_test::Bt bt(chip);
  link_on(chip, true);
  const struct {
    uint32_t latency_us;
    uint8_t status;
    uint16_t poll;
  } kRows[] = {
      {2500, 0, 4}, {3749, 0, 4}, {2499, 0x11, 0}, {0xFFFE * 625 + 624, 0, 0xFFFE}, {0x10000 * 625, 0x11, 0},
  };
  for (const auto& r : kRows) {
    SCOPED_TRACE(testing::Message() << "latency " << r.latency_us << " us");
    Bytes command = {0x07, 0x08, 20, 0x01, 0x00, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < 4; ++i) command.push_back(static_cast<uint8_t>(r.latency_us >> (8 * i)));
    command.insert(command.end(), {0, 0, 0, 0});
    bt.host.events.clear();
    g_conn->proc.link_flags = 0x0003;  // encrypted both ways
    const auto events = bt_test::exchange(bt, command, 2);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0], status(0, 0x0807));
    EXPECT_EQ(events[1][0], 0x0D);
    EXPECT_EQ(events[1][2], r.status);
    const std::vector<Pdu> sent = air_pdus(chip);
    EXPECT_EQ(g_conn->proc.link_flags & ~0x0400, 0x0003) << "the encryption flags stay";
    if (r.status) {
      EXPECT_TRUE(sent.empty());
      continue;
    }
    EXPECT_EQ(sent, (std::vector<Pdu>{op(41, 0, {static_cast<uint8_t>(r.poll), static_cast<uint8_t>(r.poll >> 8), 1})}));
    EXPECT_EQ(g_conn->proc.poll_interval, r.poll);
  }
}
