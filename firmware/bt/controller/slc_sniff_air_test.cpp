// Sniff on the simulated air, driven through the host port: the host's Sniff
// Mode over a master link whose remote accepts, the Mode Change, then the
// remote asleep outside its attempts (it would miss any packet sent there) while
// the chip polls it at every anchor; the host's data queued between anchors goes
// out in the next attempt and the remote's data comes in there; Exit Sniff Mode
// brings the link back to its active polling. The chip as slave answers its
// sniffing master at every anchor, and finds a drifting master with the widened
// window at every anchor; Hold Mode leaves the air quiet for the hold;
// re-anchoring brings a subrated sniff link back to every anchor.
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "bt_air_link_test_support.h"
#include "bt_air_test_support.h"
#include "bt_hci_fixture.h"
#include "bt_llm.h"
#include "firmware_test.h"
#include "llm_data.h"
#include "llm_link_jobs.h"
#include "llm_sniff.h"
#include "llm_test_task.h"
#include "peer_bt_device.h"
#include "peer_bt_lmp.h"
#include "slc_sniff.h"
#include "sys_db.h"

using bt_test::Bytes;

namespace {
constexpr uint64_t kMs = bt_test::kMs;
// Slots. The attempt is two frames: a baseband that slept until the anchor's own
// frame polls in the frame after it.
constexpr uint16_t kTsniff = 40, kAttempt = 4, kTimeout = 1;

std::vector<Bytes> mode_changes(bt_test::Bt& bt) {
  bt.host.collect();
  std::vector<Bytes> out;
  for (const Bytes& e : bt.host.events)
    if (!e.empty() && e[0] == 0x14) out.push_back(e);
  return out;
}
bool wait_mode_changes(sim::Chip& chip, bt_test::Bt& bt, size_t n) {
  return chip.run_until([&] { return mode_changes(bt).size() >= n; }, 2000 * kMs) == sim::Core::Stop::Reached;
}
Bytes acl(uint16_t handle, const std::vector<uint8_t>& l2cap) {
  Bytes b(4 + l2cap.size());
  b[0] = static_cast<uint8_t>(handle);
  b[1] = static_cast<uint8_t>(handle >> 8 | 0x20);
  b[2] = static_cast<uint8_t>(l2cap.size());
  b[3] = static_cast<uint8_t>(l2cap.size() >> 8);
  for (size_t i = 0; i < l2cap.size(); ++i) b[4 + i] = l2cap[i];
  return b;
}
// A master link whose both sides have the feature bit of features byte 0, and its
// remote on the air accepting each of the LMP opcodes given.
struct Remote {
  bt_air_link::AirLink link;
  std::unique_ptr<sim::BtPeerDevice> peer;
};
Remote remote_accepting(sim::Chip& chip, uint8_t feature, std::initializer_list<uint8_t> opcodes,
                        const std::string& pcap = {}) {
  static uint8_t bit;
  bit = feature;
  Remote r;
  r.link = bt_air_link::master_link(chip, 1, [](LLM_LmProcState& p) {
    p.remote_features[0] |= bit;
    LLM_localDevice.features[0] |= bit;
  });
  if (!r.link.conn) return r;
  r.peer = std::make_unique<sim::BtPeerDevice>(chip.bt_baseband(), chip.clock(), bt_air_link::slave_of(r.link, pcap));
  sim::BtLmpScript script;
  for (uint8_t op : opcodes) script.on(op, {3 << 1, op});  // LMP_accepted(op)
  r.peer->answer_lmp_with(script);
  chip.run_for(50 * kMs);
  return r;
}
// The anchors (Tsniff intervals after `anchor`) at which the remote heard the chip
// from its packet `from` on.
std::set<uint32_t> polled_anchors(const sim::BtPeerDevice& peer, size_t from, uint32_t anchor) {
  std::set<uint32_t> out;
  for (size_t i = from; i < peer.heard().size(); ++i) {
    const uint32_t c = static_cast<uint32_t>(peer.piconet_clock(peer.heard()[i].start)) & BT_CLOCK_MASK;
    out.insert(((c - anchor) & BT_CLOCK_MASK) / (2u * kTsniff));
  }
  return out;
}
}  // namespace

FW_TEST(SniffAir, TheChipPollsAtEveryAnchorCarriesDataInTheAttemptsAndExitsSniff) {
  bt_test::Bt bt(chip);
  const std::string pcap = ::testing::TempDir() + "slc_sniff_air.pcap";
  Remote r = remote_accepting(chip, 0x80, {23, 24}, pcap);  // sniff; LMP_sniff_req, LMP_unsniff_req
  ASSERT_NE(r.link.conn, nullptr);
  const bt_air_link::AirLink& l = r.link;
  std::unique_ptr<sim::BtPeerDevice>& owned = r.peer;
  sim::BtPeerDevice& peer = *owned;
  ASSERT_GT(peer.heard().size(), 0u) << "the link runs";

  // HCI Sniff Mode: maximum = minimum = Tsniff, attempt 4, timeout 1.
  bt.host.events.clear();
  ASSERT_TRUE(bt.host.command({0x03, 0x08, 10, 1, 0, kTsniff, 0, kTsniff, 0, kAttempt, 0, kTimeout, 0}));
  ASSERT_TRUE(wait_mode_changes(chip, bt, 1));
  EXPECT_EQ(mode_changes(bt)[0], (Bytes{0x14, 6, 0x00, 1, 0, 2, kTsniff, 0}));
  static uint32_t anchor;
  ASSERT_TRUE(llm_test::run_on_test_task(chip, [&] { anchor = l.conn->anchor; }, 100 * kMs));
  EXPECT_TRUE(l.conn->link->state == 3 || l.conn->link->state == 133) << "between attempts";
  peer.start_sniff({anchor, kTsniff, kAttempt, kTimeout});

  // Half a second of sniff: a poll at every anchor, nothing while the remote sleeps.
  const size_t heard_before = peer.heard().size();
  const uint64_t from = chip.clock().counter();
  chip.run_for(500 * kMs);
  const std::set<uint32_t> anchors = polled_anchors(peer, heard_before, anchor);
  const size_t intervals = static_cast<size_t>((chip.clock().counter() - from) / (25 * kMs));
  EXPECT_EQ(peer.asleep_missed(), std::vector<uint32_t>{}) << "no packet came outside the attempts";
  EXPECT_GE(anchors.size(), intervals - 1) << "every anchor polled";
  EXPECT_LE(peer.heard().size() - heard_before, 3 * (intervals + 1)) << "the chip stays quiet between anchors";

  // Data both ways in the attempts.
  const std::vector<uint8_t> down = bt_air_test::l2cap(20);
  ASSERT_TRUE(bt.host.acl(acl(1, down)));
  peer.send_l2cap(bt_air_test::l2cap(12));
  ASSERT_EQ(chip.run_until([&] { return !peer.l2cap_received().empty(); }, 200 * kMs), sim::Core::Stop::Reached);
  EXPECT_EQ(peer.l2cap_received().back(), down);
  ASSERT_TRUE(bt.host.wait_acl(1, 200 * kMs));
  EXPECT_EQ(peer.asleep_missed(), std::vector<uint32_t>{});

  // Exit Sniff Mode: Mode Change to active, polled every 40 slots again.
  peer.stop_sniff();
  ASSERT_TRUE(bt.host.command({0x04, 0x08, 2, 1, 0}));
  ASSERT_TRUE(wait_mode_changes(chip, bt, 2));
  EXPECT_EQ(mode_changes(bt)[1], (Bytes{0x14, 6, 0x00, 1, 0, 0, 0, 0}));
  chip.run_for(20 * kMs);
  EXPECT_EQ(l.conn->link->state, 0x81u);
  const size_t active_from = peer.heard().size();
  chip.run_for(200 * kMs);
  EXPECT_GE(peer.heard().size() - active_from, 6u) << "40-slot polls over 200 ms";
  owned.reset();
  EXPECT_EQ(bt_air_test::run("tshark -r " + pcap + " -Y _ws.malformed -T fields -e frame.number 2>/dev/null"), "");
}

// Hold on the air: the host's Hold Mode, the remote accepts the LMP_hold_req and
// holds from its instant for its hold time; the chip sends nothing in that time,
// the host hears Mode Change to hold and, at the hold's end, back to active, and
// the link then carries data again.
FW_TEST(SniffAir, HoldLeavesTheAirQuietForTheHoldTimeAndTheLinkComesBack) {
  bt_test::Bt bt(chip);
  Remote r = remote_accepting(chip, 0x40, {21});  // hold; LMP_hold_req
  ASSERT_NE(r.link.conn, nullptr);
  const bt_air_link::AirLink& l = r.link;
  sim::BtPeerDevice& peer = *r.peer;

  // Hold Mode {handle 1, maximum 0x0100, minimum 0x0040}.
  bt.host.events.clear();
  ASSERT_TRUE(bt.host.command({0x01, 0x08, 6, 1, 0, 0x00, 0x01, 0x40, 0x00}));
  ASSERT_TRUE(wait_mode_changes(chip, bt, 1));
  const Bytes hold = mode_changes(bt)[0];
  ASSERT_EQ(hold.size(), 8u);
  EXPECT_EQ(hold[2], 0x00) << "success";
  EXPECT_EQ(hold[5], 1) << "hold";
  const uint16_t time = static_cast<uint16_t>(hold[6] | hold[7] << 8);
  EXPECT_GE(time, 0x40u);
  EXPECT_LE(time, 0x100u);
  // The hold instant (slots) from the request the remote took.
  const std::vector<uint8_t>* req = nullptr;
  for (const auto& p : peer.lmp_received())
    if (!p.empty() && p[0] >> 1 == 21 && p.size() >= 7) req = &p;
  ASSERT_NE(req, nullptr);
  const uint32_t instant = (*req)[3] | (*req)[4] << 8 | (*req)[5] << 16 | static_cast<uint32_t>((*req)[6]) << 24;
  const uint32_t from = (2 * instant) & BT_CLOCK_MASK, until = (2 * (instant + time)) & BT_CLOCK_MASK;
  peer.hold(from, until);

  ASSERT_TRUE(wait_mode_changes(chip, bt, 2));
  EXPECT_EQ(mode_changes(bt)[1], (Bytes{0x14, 6, 0x00, 1, 0, 0, 0, 0})) << "back to active";
  const uint32_t back = static_cast<uint32_t>(peer.piconet_clock(chip.clock().counter())) & BT_CLOCK_MASK;
  EXPECT_TRUE(BT_ClockAtOrAfter(back, until)) << "not before the hold's end";
  EXPECT_FALSE(BT_ClockAtOrAfter(back, until + 2 * 40)) << "within a poll interval of it";
  EXPECT_EQ(peer.asleep_missed(), std::vector<uint32_t>{}) << "nothing sent during the hold";
  size_t in_hold = 0;
  for (const sim::BtPeerDevice::Heard& h : peer.heard()) {
    const uint32_t c = static_cast<uint32_t>(peer.piconet_clock(h.start)) & BT_CLOCK_MASK;
    in_hold += BT_ClockAtOrAfter(c, from) && !BT_ClockAtOrAfter(c, until);
  }
  EXPECT_EQ(in_hold, 0u);

  const std::vector<uint8_t> down = bt_air_test::l2cap(20);
  ASSERT_TRUE(bt.host.acl(acl(1, down)));
  ASSERT_EQ(chip.run_until([&] { return !peer.l2cap_received().empty(); }, 200 * kMs), sim::Core::Stop::Reached);
  EXPECT_EQ(peer.l2cap_received().back(), down);
  EXPECT_EQ(l.conn->link->state, 0x81u);
}

// The chip as slave in sniff: its master on the air (its clock `ppm` fast, the
// link manager's drift and jitter of the link `drift`, `jitter`) polls only in the
// attempts; over `run_ms` the chip answers at every anchor within the master's
// window, nothing comes while the master sleeps, and the link carries data both
// ways there at the end. `moved_us`: how far the piconet clock followed the master.
struct SlaveDrift {
  double ppm;
  uint8_t drift, jitter;
  uint64_t run_ms;
};
void slave_sniff(sim::Chip& chip, const SlaveDrift& d, double* moved_us) {
  bt_test::Bt bt(chip);
  const bt_air_link::SlaveLink l = bt_air_link::slave_link(chip);
  ASSERT_NE(l.conn, nullptr);
  static LLM_LmRecord* conn;
  static uint8_t drift, jitter;
  conn = l.conn;
  drift = d.drift;
  jitter = d.jitter;
  ASSERT_TRUE(llm_test::run_on_test_task(chip, [] {
    conn->proc.remote_features[0] |= 0x80;
    LLM_localDevice.features[0] |= 0x80;
    conn->proc.combined_drift = drift;
    conn->proc.combined_jitter = jitter;
    SLC_resyncStats = SLC_ResyncStats{};
  }, 100 * kMs));
  sim::BtPeerDevice master(chip.bt_baseband(), chip.clock(), bt_air_link::master_of(l));
  master.set_drift_ppm(d.ppm);
  sim::BtLmpScript script;
  script.on(23, {3 << 1, 23});
  master.answer_lmp_with(script);
  chip.run_for(50 * kMs);
  ASSERT_GT(master.heard().size(), 2u) << "the slave link runs";

  bt.host.events.clear();
  ASSERT_TRUE(bt.host.command({0x03, 0x08, 10, 1, 0, kTsniff, 0, kTsniff, 0, kAttempt, 0, kTimeout, 0}));
  ASSERT_TRUE(wait_mode_changes(chip, bt, 1));
  EXPECT_EQ(mode_changes(bt)[0], (Bytes{0x14, 6, 0x00, 1, 0, 2, kTsniff, 0}));
  static uint32_t anchor;
  static BT_Clock offset_before;
  ASSERT_TRUE(llm_test::run_on_test_task(chip, [] {
    anchor = conn->anchor;
    offset_before = conn->link->piconet->offset;
  }, 100 * kMs));
  master.start_sniff({anchor, kTsniff, kAttempt, kTimeout});

  const size_t heard_before = master.heard().size();
  const uint64_t from = chip.clock().counter();
  chip.run_for(d.run_ms * kMs);
  const size_t intervals = static_cast<size_t>((chip.clock().counter() - from) / (25 * kMs));
  EXPECT_GE(polled_anchors(master, heard_before, anchor).size(), intervals - 1)
      << "an answer within the master's window at every anchor";
  EXPECT_EQ(master.asleep_missed(), std::vector<uint32_t>{});
  EXPECT_EQ(conn->link->missed_windows, 0u);
  const BT_Clock after = conn->link->piconet->offset;
  const int64_t sixteenths = static_cast<int64_t>((after.clock - offset_before.clock) & BT_CLOCK_MASK) * 5000 +
                             (static_cast<int64_t>(after.fraction) - static_cast<int64_t>(offset_before.fraction));
  *moved_us = static_cast<double>(sixteenths) / 16;

  const std::vector<uint8_t> up = bt_air_test::l2cap(20);
  ASSERT_TRUE(bt.host.acl(acl(1, up)));
  master.send_l2cap(bt_air_test::l2cap(12));
  ASSERT_EQ(chip.run_until([&] { return !master.l2cap_received().empty(); }, 300 * kMs), sim::Core::Stop::Reached);
  EXPECT_EQ(master.l2cap_received().back(), up);
  ASSERT_TRUE(bt.host.wait_acl(1, 300 * kMs));
  EXPECT_EQ(master.asleep_missed(), std::vector<uint32_t>{});
}

FW_TEST(SniffAir, AsSlaveTheChipAnswersItsMasterAtEveryAnchor) {
  double moved = 0;
  slave_sniff(chip, {0, 0, 0, 500}, &moved);
  EXPECT_EQ(SLC_resyncStats.opened, 0u) << "no drift, no widened reception";
}

// The chip as slave of a master whose clock runs 50 ppm fast, with the drift the
// link manager learns from the timing accuracies (the peer's 50 ppm and 20 us
// jitter, the own 20 ppm): each anchor's window is widened and opened early by the
// drift since the last exchange, finds the master (a widened reception at every
// anchor, none exhausted, no missed window), and re-aligns the piconet clock to
// it. Over 30 s the master's clock runs 1.5 ms ahead; the chip's answers keep
// within the master's +-10 us at every anchor and the link carries data both ways
// at the end.
FW_TEST(SniffAir, AsSlaveOfADriftingMasterTheWidenedWindowFindsItAtEveryAnchor) {
  double moved = 0;
  slave_sniff(chip, {50, 50 + 20, 20, 30000}, &moved);
  EXPECT_GE(SLC_resyncStats.found, 30000u / 25 - 1) << "a widened reception found the master at every anchor";
  EXPECT_EQ(SLC_resyncStats.exhausted, 0u);
  EXPECT_NEAR(moved, 1500.0, 30.0) << "the piconet clock followed the master: 30 s at 50 ppm";
}

namespace {
uint32_t g_reanchors;
SLC_JobHandler g_reanchor_handler;
uint32_t counting_reanchor(SLC_DispatchJob* job) {
  ++g_reanchors;
  return g_reanchor_handler(job);
}
}  // namespace

// Re-anchoring on the air: a master's sniff link subrated by 4 polls its sleeping
// remote at every fourth anchor; the link manager's connection-subrate job (kind
// 40) takes the sniff job back to the next anchor unsubrated, and while the
// subrating limit holds the chip polls at every anchor again, nothing sent while
// the remote sleeps.
FW_TEST(SniffAir, ReanchoringBringsASubratedSniffLinkBackToEveryAnchor) {
  bt_test::Bt bt(chip);
  Remote r = remote_accepting(chip, 0x80, {23});
  ASSERT_NE(r.link.conn, nullptr);
  static LLM_LmRecord* conn;
  conn = r.link.conn;
  sim::BtPeerDevice& peer = *r.peer;
  ASSERT_TRUE(bt.host.command({0x03, 0x08, 10, 1, 0, kTsniff, 0, kTsniff, 0, kAttempt, 0, kTimeout, 0}));
  ASSERT_TRUE(wait_mode_changes(chip, bt, 1));
  static uint32_t anchor;
  ASSERT_TRUE(llm_test::run_on_test_task(chip, [] {
    anchor = conn->anchor;
    BT_BufLock();
    SLC_SniffState* st = SLC_SniffStateOf(conn->link);
    st->has_subrate = 1;
    st->subrate.configured = st->subrate.current = 4;
    st->subrate.next_anchor = conn->anchor;
    BT_BufUnlock();
  }, 100 * kMs));
  peer.start_sniff({anchor, kTsniff, kAttempt, kTimeout});

  size_t from = peer.heard().size();
  chip.run_for(500 * kMs);  // 20 intervals
  const size_t subrated = polled_anchors(peer, from, anchor).size();
  EXPECT_GE(subrated, 4u);
  EXPECT_LE(subrated, 6u) << "every fourth anchor";

  // The kind-40 handler counted while the test runs.
  struct Counting {
    Counting() {
      g_reanchors = 0;
      g_reanchor_handler = SLC_JobStartTable[40];
      SLC_JobStartTable[40] = counting_reanchor;
    }
    ~Counting() { SLC_JobStartTable[40] = g_reanchor_handler; }
  } counting;
  static bool slot_free, posted;
  posted = false;
  // Posted while the sniff job waits at a subrated anchor more than one interval ahead.
  for (int i = 0; i < 40 && !posted; ++i) {
    ASSERT_TRUE(llm_test::run_on_test_task(chip, [] {
      const SLC_DispatchJob* job = conn->pending_job;
      const uint32_t pc = SYS_DB_GetPiconetClock(conn->link->piconet);
      if (!job || ((job->instant - pc) & BT_CLOCK_MASK) <= 2u * kTsniff + 8) return;
      posted = true;
      BT_BufLock();
      SLC_SniffState* st = SLC_SniffStateOf(conn->link);
      st->subrate.limit_active = 1;  // subrating waits for a second
      st->subrate.limit = (pc + 3200) & BT_CLOCK_MASK;
      BT_BufUnlock();
      if (!LLM_ssrEnsureRecord(&conn->subrate)) return;
      conn->subrate->mode = 0;  // the subrate evaluation asks for the job
      LLM_postSubrateJob(conn->link);
    }, 100 * kMs));
    if (!posted) chip.run_for(5 * kMs);
  }
  ASSERT_TRUE(posted);
  from = peer.heard().size();
  chip.run_for(500 * kMs);
  ASSERT_TRUE(llm_test::run_on_test_task(chip, [] { slot_free = conn->subrate && !conn->subrate->job; }, 100 * kMs));
  EXPECT_EQ(g_reanchors, 1u);
  EXPECT_TRUE(slot_free) << "the subrate record's job slot is free again";
  EXPECT_GE(polled_anchors(peer, from, anchor).size(), 19u) << "every anchor while the limit holds";
  EXPECT_EQ(peer.asleep_missed(), std::vector<uint32_t>{});
}
