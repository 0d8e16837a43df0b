// The link-controller stand-in's own behaviours: the inquiry's responses on the
// hand-over queue reaching the host in the form its inquiry mode asks for, and
// the LMP PDUs of a link carried when the frame engine serves it (a master link
// at its frames, a slave link once per poll interval).
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "bt_core.h"
#include "bt_hci_fixture.h"
#include "firmware_test.h"
#include "llm_lc_standin.h"
#include "llm_lmp_peer.h"
#include "llm_lmp_test_support.h"
#include "llm_test_task.h"
#include "sys_db.h"

using namespace lmp_test;
using bt_test::Bytes;
using bt_test::of_code;

namespace {
constexpr uint64_t kMs = bt_test::kMs;

void on_task(sim::Chip& chip, std::function<void()> work) {
  EXPECT_TRUE(llm_test::run_on_test_task(chip, std::move(work), 100 * kMs));
}

// A PDU the link manager queued for the air: {link index, length, PDU}.
void queue_pdu(LLM_LmRecord* conn, const Pdu& p) {
  uint8_t* b = BT_BufGet(&BT_StaticPools[BT_POOL_PDU]);
  ASSERT_NE(b, nullptr);
  b[0] = conn->link->link_index;
  b[1] = static_cast<uint8_t>(p.size());
  std::memcpy(b + 2, p.data(), p.size());
  BT_BufQueuePut(b, &conn->queues[LLM_Q_LMP_TX]);
}
}  // namespace

// One inquiry per inquiry mode with two devices, one of which sends an extended
// response: mode 0 gives Inquiry Result for both, mode 1 Inquiry Result with
// RSSI for both, mode 2 Inquiry Result with RSSI for the plain device and
// Extended Inquiry Result for the other. Each result carries the device's
// fields; both decoders read the trace cleanly.
FW_TEST(LcStandin, InquiryResponsesReachTheHostInTheFormOfTheInquiryMode) {
  bt_test::Bt bt(chip);
  lc_standin::install();
  lc_standin::InquiryResponse plain{{0x11, 0x22, 0x33, 0x44, 0x55, 0x66}};
  plain.rssi = -40;
  lc_standin::InquiryResponse eir{{0x21, 0x22, 0x33, 0x44, 0x55, 0x66}, true, {0x04, 0x04, 0x24}, 0x1234, -70, 2};
  lc_standin::inquiry_responses() = {plain, eir};
  struct Case {
    uint8_t mode;
    uint8_t plain_code, eir_code;
  };
  for (const Case& c : {Case{0, 0x02, 0x02}, Case{1, 0x22, 0x22}, Case{2, 0x22, 0x2F}}) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    auto ev = bt_test::exchange(bt, {0x45, 0x0C, 1, c.mode});
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0], (Bytes{0x0E, 4, 1, 0x45, 0x0C, 0}));
    bt.host.events.clear();
    ASSERT_TRUE(bt.host.command({0x01, 0x04, 5, 0x33, 0x8B, 0x9E, 0x01, 2}));  // limit 2: ends at the second
    chip.run_until(
        [&] {
          bt.host.collect();
          return !of_code(bt.host.events, 0x01).empty();
        },
        500 * kMs);
    std::vector<Bytes> results;
    for (const Bytes& e : bt.host.events)
      if (e[0] == 0x02 || e[0] == 0x22 || e[0] == 0x2F) results.push_back(e);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0][0], c.plain_code);
    EXPECT_EQ(results[1][0], c.eir_code);
    EXPECT_EQ(of_code(bt.host.events, 0x01).size(), 1u) << "Inquiry Complete at the limit";
    const Bytes& r = results[1];
    ASSERT_GE(r.size(), 17u);
    EXPECT_EQ(r[2], 1) << "one response";
    EXPECT_EQ(Bytes(r.begin() + 3, r.begin() + 9), Bytes(eir.addr, eir.addr + 6));
    EXPECT_EQ(r[9], 2) << "page-scan repetition mode";
    const size_t cls = c.mode == 0 ? 12 : 11;
    EXPECT_EQ(Bytes(r.begin() + cls, r.begin() + cls + 3), (Bytes{0x04, 0x04, 0x24}));
    EXPECT_EQ(r[cls + 3] | r[cls + 4] << 8, 0x1234);
    if (c.mode != 0) {
      EXPECT_EQ(static_cast<int8_t>(r[cls + 5]), -70);
    }
    if (c.eir_code == 0x2F) {
      EXPECT_EQ(r[1], 255);
    }
  }
  EXPECT_EQ(bt_test::decoded_completes(bt.host),
            (std::vector<std::string>{"0x0c45,0x00,1", "0x0c45,0x00,1", "0x0c45,0x00,1"}));
}

// The frame engine serves a master link at its frames: each served frame carries
// one PDU, oldest first.
FW_TEST(LcStandin, AMasterLinksPdusLeaveOnePerServedFrame) {
  bt_test::Bt bt(chip);
  static ScriptedPeer* peer;
  ScriptedPeer scripted(::testing::TempDir() + "standin_master");
  peer = &scripted;
  static LLM_LmRecord* conn;
  on_task(chip, [] {
    conn = make_link(true);
    conn->sched.poll_interval = 10;
    queue_pdu(conn, op(3, 0, {0x21}));
    queue_pdu(conn, op(3, 0, {0x22}));
    queue_pdu(conn, op(3, 0, {0x23}));
    lc_standin::serve_lmp(peer);
  });
  std::vector<uint64_t> at;
  const uint64_t start = chip.clock().counter();
  while (at.size() < 3 && chip.clock().counter() - start < 200 * kMs) {
    const size_t n = scripted.transmitted().size();
    chip.run_until([&] { return scripted.transmitted().size() > n; }, 200 * kMs);
    at.push_back(chip.clock().counter());
  }
  ASSERT_EQ(scripted.transmitted().size(), 3u);
  EXPECT_EQ(scripted.transmitted(), (std::vector<Pdu>{op(3, 0, {0x21}), op(3, 0, {0x22}), op(3, 0, {0x23})}));
  // One PDU per served frame (2 slots, 1.25 ms), never two in one frame.
  for (size_t i = 1; i < at.size(); ++i) EXPECT_GE(at[i] - at[i - 1], 5 * kMs / 4) << i;
}

// A slave link is served once per poll interval (100 slots = 62.5 ms here, the
// stand-in looking every 4 slots); with no interval agreed, every 40 slots.
FW_TEST(LcStandin, ASlaveLinkIsServedOncePerPollInterval) {
  bt_test::Bt bt(chip);
  static ScriptedPeer* peer;
  ScriptedPeer scripted(::testing::TempDir() + "standin_slave");
  peer = &scripted;
  static LLM_LmRecord* conn;
  for (uint16_t poll : {uint16_t{100}, uint16_t{0}}) {
    SCOPED_TRACE(poll);
    static uint16_t interval;
    interval = poll;
    on_task(chip, [] {
      if (!conn) conn = make_link(false);
      conn->proc.poll_interval = interval;
      for (uint8_t i = 0; i < 3; ++i) queue_pdu(conn, op(3, 1, {static_cast<uint8_t>(0x30 + i)}));
      lc_standin::serve_lmp(peer);
    });
    ASSERT_NE(conn, nullptr);
    const size_t before = scripted.transmitted().size();
    std::vector<uint64_t> at;
    for (int i = 0; i < 3; ++i) {
      const size_t n = scripted.transmitted().size();
      chip.run_until([&] { return scripted.transmitted().size() > n; }, 300 * kMs);
      ASSERT_EQ(scripted.transmitted().size(), n + 1) << i;
      at.push_back(chip.clock().counter());
    }
    EXPECT_EQ(scripted.transmitted()[before + 2], op(3, 1, {0x32}));
    const uint64_t want = (poll ? poll : 40) * 625 * kMs / 1000;
    for (size_t i = 1; i < at.size(); ++i) {
      EXPECT_GE(at[i] - at[i - 1], want - kMs) << i;
      EXPECT_LE(at[i] - at[i - 1], want + 3 * kMs) << i;
    }
  }
}
