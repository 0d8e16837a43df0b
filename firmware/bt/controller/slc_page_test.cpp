// Page on the frame engine and the baseband model: HCI Create Connection to a
// device that does not scan sends ID trains on that device's page hop with its
// access code, switching trains every 32 ticks for repetition mode R0 and every
// 4096 for R1, until the page timeout (1.28 s here) gives Connection Complete 0x04.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "bt_air_test_support.h"
#include "bt_hci_fixture.h"
#include "chip_bt_air_code.h"
#include "firmware_test.h"
#include "pfal_lc.h"
#include "slc_inquiry.h"
#include "slc_page.h"
#include "sys_hop.h"
#include "bt_config.h"
#include "llm_test_task.h"
#include "peer_bt_device.h"
#include "peer_bt_lmp.h"
#include "bt_buf.h"
#include "bt_llm.h"
#include "llm_lmp_test_support.h"
#include "slc_dispatcher.h"
#include "slc_frame.h"
#include "slc_scheduler.h"
#include "sys_db.h"

namespace {
using bt_test::Bytes;
constexpr uint64_t kMs = bt_test::kMs;
const uint8_t kPeer[6] = {0x56, 0x34, 0x12, 0x9A, 0x78, 0xBC};

Bytes create_connection(uint8_t repetition) {
  Bytes c = {0x05, 0x04, 13};
  c.insert(c.end(), kPeer, kPeer + 6);
  c.insert(c.end(), {0x18, 0xCC, repetition, 0, 0, 0, 1});
  return c;
}
}  // namespace

namespace {
// A device in page scan whose scan phase is the X of the k-th ID of train A as
// the page starts now.
sim::BtPeerDevice::Config scanning_device(sim::Chip& chip, uint64_t master, uint32_t k) {
  while ((chip.bt_baseband().native().word & 0xFFF) > 0x400) chip.run_for(20 * kMs);
  const uint32_t n = chip.bt_baseband().native().word;
  const uint32_t c = n >> 12 & 0x1F;
  const uint32_t x = (c + 24 + ((2 * k - c) & 0xF)) & 0x1F;
  sim::BtPeerDevice::Config cfg;
  cfg.bd_addr = 0;
  for (int i = 5; i >= 0; --i) cfg.bd_addr = cfg.bd_addr << 8 | kPeer[i];
  cfg.master_addr = master;
  cfg.role = sim::BtPeerDevice::Role::Slave;
  cfg.lt_addr = 0;
  cfg.clock_at_zero = static_cast<double>(0x31u << 17 | x << 12 | 0x40) - static_cast<double>(chip.clock().now()) / 6000.0;
  // Placed on one ID of the first train, it scans continuously: the tests look at
  // that ID's answer and what follows, not at when a window opens.
  cfg.page_scan_window = cfg.page_scan_interval;
  return cfg;
}
uint64_t own_address(sim::Chip& chip) {
  static const uint8_t* own_addr;
  if (!llm_test::run_on_test_task(chip, [] { own_addr = BT_CFG_Item(BT_CFG_ITEM_BDADDR); }, 20 * kMs) || !own_addr)
    return 0;
  uint64_t own = 0;
  for (int i = 5; i >= 0; --i) own = own << 8 | own_addr[i];
  return own;
}
}  // namespace

FW_TEST(SlcPage, APageNobodyAnswersHopsOnTheDevicesTrainsUntilThePageTimeout) {
  bt_test::Bt bt(chip);
  // Page timeout 0x0800 slots (1.28 s).
  EXPECT_EQ(bt_test::exchange(bt, {0x18, 0x0C, 2, 0x00, 0x08})[0], bt_test::cc(0x0C18, {0}));
  struct Case {
    uint8_t repetition;
    uint32_t switch_ticks;
  };
  for (const Case& c : {Case{0, 32}, Case{1, 4096}}) {
    SCOPED_TRACE(c.repetition);
    const size_t before = chip.bt_baseband().sent().size();
    auto ev = bt_test::exchange(bt, create_connection(c.repetition));
    ASSERT_FALSE(ev.empty());
    EXPECT_EQ(ev[0], (Bytes{0x0F, 4, 0x00, 1, 0x05, 0x04}));
    for (int i = 0; i < 40 && bt_test::of_code(bt.host.events, 0x03).empty(); ++i)
      bt.host.wait_events(bt.host.events.size() + 1, 100 * kMs);
    const std::vector<Bytes> complete = bt_test::of_code(bt.host.events, 0x03);
    ASSERT_EQ(complete.size(), 1u);
    EXPECT_EQ(complete[0][2], 0x04) << "page timeout";
    EXPECT_EQ(Bytes(complete[0].begin() + 5, complete[0].begin() + 11), Bytes(kPeer, kPeer + 6));
    // The IDs: the device's access code, on its page hop of the slot and train.
    const uint64_t code = sim::btair::sync_word(0x123456);
    const uint32_t address = SYS_HopAddress(kPeer);
    std::vector<const sim::BtBaseband::SentPacket*> ids;
    const auto& sent = chip.bt_baseband().sent();
    for (size_t i = before; i < sent.size(); ++i)
      if (sent[i].id && chip.bt_baseband().access_code_of(sent[i]) == code) ids.push_back(&sent[i]);
    ASSERT_GT(ids.size(), 500u);
    const uint32_t first = ids.front()->activity_clock;
    const uint32_t span = (ids.back()->activity_clock - first) & BT_CLOCK_MASK;
    EXPECT_GE(span, 4096u - 16) << "the trains last the page timeout";
    EXPECT_LE(span, 4096u + 1);  // the last slot's second ID at its half slot
    size_t checked = 0, b_train = 0;
    for (const auto* p : ids) {
      // The first switch comes a train time after the page's start, which is the
      // frame before the first ID; later ones a train time after each other.
      const uint32_t since = (p->activity_clock - first + 4) & BT_CLOCK_MASK;
      if (since % c.switch_ticks < 4 || since % c.switch_ticks > c.switch_ticks - 4) continue;
      const uint8_t train = (since / c.switch_ticks) & 1;
      EXPECT_EQ(p->channel, SLC_TrainChannel(address, p->activity_clock, train)) << since;
      ++checked;
      b_train += train;
    }
    EXPECT_GT(checked, 500u);
    // R0 switches 40 times in the 1.28 s; R1 keeps train A for the whole page.
    if (c.switch_ticks == 32) {
      EXPECT_GT(b_train, 100u);
    } else {
      EXPECT_LE(b_train, 2u);  // at most the last slot's two IDs
    }
  }
}

// The main road: Create Connection to a device in page scan (R1). It answers an ID
// of the train on its scan channel; the FHS it takes carries the own LAP, UAP, NAP
// and class, the link's LT_ADDR and CLK27-2 of the own piconet's clock; its ID
// answers the FHS; the first POLL on the new LT_ADDR gets its NULL; page finished
// {record, 1} starts the link manager's set-up over the air and the host gets
// Connection Complete 0. Disconnect then sends LMP_detach over the air, and the
// detach instant (kind 22) ends the link with Disconnection Complete 0x16.
FW_TEST(SlcPage, CreateConnectionPagesAScanningDeviceAndDisconnectDetachesIt) {
  bt_test::Bt bt(chip);
  const uint64_t own = own_address(chip);
  ASSERT_NE(own, 0u);
  static const uint8_t kClass[3] = {0x04, 0x04, 0x20};
  EXPECT_EQ(bt_test::exchange(bt, {0x24, 0x0C, 3, kClass[0], kClass[1], kClass[2]})[0], bt_test::cc(0x0C24, {0}));
  // The host never writes the page timeout: the page runs for the default 0x2000
  // slots (5.12 s), not for 0.
  sim::BtPeerDevice::Config cfg = scanning_device(chip, own, 2);
  const std::string pcap = ::testing::TempDir() + "slc_page_main_road.pcap";
  cfg.pcap_path = pcap;
  auto peer_owner = std::make_unique<sim::BtPeerDevice>(chip.bt_baseband(), chip.clock(), cfg);
  sim::BtPeerDevice& peer = *peer_owner;
  // The remote link manager accepts the connection and completes its set-up.
  sim::BtLmpScript script;
  script.on(51, {3 << 1, 51});
  script.on(49, {49 << 1});
  peer.answer_lmp_with(script);
  peer.start_page_scan();
  auto ev = bt_test::exchange(bt, create_connection(1));
  ASSERT_FALSE(ev.empty());
  EXPECT_EQ(ev[0], (Bytes{0x0F, 4, 0x00, 1, 0x05, 0x04}));
  for (int i = 0; i < 60 && bt_test::of_code(bt.host.events, 0x03).empty(); ++i)
    bt.host.wait_events(bt.host.events.size() + 1, 100 * kMs);
  const std::vector<Bytes> complete = bt_test::of_code(bt.host.events, 0x03);
  ASSERT_EQ(complete.size(), 1u);
  EXPECT_EQ(complete[0][2], 0x00);
  EXPECT_EQ(Bytes(complete[0].begin() + 5, complete[0].begin() + 11), Bytes(kPeer, kPeer + 6));
  EXPECT_TRUE(peer.connected());
  ASSERT_EQ(peer.fhs_heard().size(), 1u);
  const sim::BtPeerDevice::FhsHeard& f = peer.fhs_heard()[0];
  EXPECT_EQ(f.bd_addr, own);
  EXPECT_EQ(f.class_of_device, 0x200404u);
  EXPECT_NE(f.lt_addr, 0u);
  // CLK27-2 is the own piconet's clock in the FHS's slot (set up 2 ticks before).
  const uint64_t code = sim::btair::sync_word(0x123456);
  uint32_t fhs_clock = 0xFFFFFFFF;
  for (const auto& sp : chip.bt_baseband().sent())
    if (sp.type == 2 && chip.bt_baseband().access_code_of(sp) == code) fhs_clock = sp.activity_clock;
  ASSERT_NE(fhs_clock, 0xFFFFFFFFu);
  EXPECT_EQ(fhs_clock & 3, 0u);
  EXPECT_EQ(f.clk27_2, fhs_clock >> 2);
  ASSERT_EQ(peer.page_responses().size(), 2u);
  EXPECT_FALSE(peer.page_responses()[0].fhs);
  EXPECT_TRUE(peer.page_responses()[1].fhs);
  EXPECT_FALSE(peer.lmp_received().empty()) << "the link manager's set-up went over the air";

  // HCI Disconnect: LMP_detach goes over the air, the detach instant takes the
  // link down (detach done, 131) and the host gets Disconnection Complete 0x16.
  const uint16_t handle = static_cast<uint16_t>(complete[0][3] | complete[0][4] << 8);
  static LLM_LinkRecord* link;
  link = nullptr;
  for (const LLM_LinkTableEntry& e : LLM_linkTable)
    if (e.record && e.record->handle == handle) link = e.record;
  ASSERT_NE(link, nullptr);
  bt.host.events.clear();
  EXPECT_TRUE(bt.host.command({0x06, 0x04, 3, static_cast<uint8_t>(handle), static_cast<uint8_t>(handle >> 8), 0x13}));
  for (int i = 0; i < 60 && bt_test::of_code(bt.host.events, 0x05).empty(); ++i)
    bt.host.wait_events(bt.host.events.size() + 1, 100 * kMs);
  const std::vector<Bytes> gone = bt_test::of_code(bt.host.events, 0x05);
  for (uint8_t* b = SYS_DB_piconets[SYS_DB_PICONETS - 1]->jobs.head; b; b = BT_BufHeader(b)->next)
  ASSERT_EQ(gone.size(), 1u);
  EXPECT_EQ(gone[0], (Bytes{0x05, 4, 0x00, static_cast<uint8_t>(handle), static_cast<uint8_t>(handle >> 8), 0x16}));
  bool detach_heard = false;
  for (const auto& pdu : peer.lmp_received()) detach_heard |= (pdu[0] >> 1) == 7 && pdu.size() >= 2 && pdu[1] == 0x13;
  EXPECT_TRUE(detach_heard) << "LMP_detach with the host's reason";
  // No job of the link is left in the own piconet's queue.
  static size_t left;
  ASSERT_TRUE(llm_test::run_on_test_task(chip, [] {
    left = 0;
    for (uint8_t* b = SYS_DB_piconets[SYS_DB_PICONETS - 1]->jobs.head; b; b = BT_BufHeader(b)->next)
      left += SLC_Job(b)->kind && SLC_Job(b)->context == reinterpret_cast<uintptr_t>(link);
  }, 20 * kMs));
  EXPECT_EQ(left, 0u);
  // The connection's packets decode with tshark's baseband and LMP dissectors: the
  // set-up's feature request (39) and the detach (7) among them.
  peer_owner.reset();
  EXPECT_EQ(bt_air_test::run("tshark -r " + pcap + " -Y _ws.malformed -T fields -e frame.number 2>/dev/null"), "");
  const std::string ops = bt_air_test::run("tshark -r " + pcap + " -Y btlmp -T fields -e btlmp.opcode.opcode 2>/dev/null");
  EXPECT_NE(ops.find("39"), std::string::npos) << ops;
  EXPECT_NE(ops.find("\n7\n"), std::string::npos) << ops;
}

// A device that answers the train's ID but never takes the FHS: the master
// response falls back to the trains after its four frames, the device answers
// again, and the page ends at its timeout with Connection Complete 0x04.
FW_TEST(SlcPage, ADeviceThatIgnoresTheFhsLeavesThePageToItsTimeout) {
  bt_test::Bt bt(chip);
  const uint64_t own = own_address(chip);
  ASSERT_NE(own, 0u);
  EXPECT_EQ(bt_test::exchange(bt, {0x18, 0x0C, 2, 0x00, 0x08})[0], bt_test::cc(0x0C18, {0}));  // 1.28 s
  sim::BtPeerDevice::Config cfg = scanning_device(chip, own, 1);
  cfg.page_ignores_fhs = true;
  sim::BtPeerDevice peer(chip.bt_baseband(), chip.clock(), cfg);
  peer.start_page_scan();
  auto ev = bt_test::exchange(bt, create_connection(1));
  ASSERT_FALSE(ev.empty());
  for (int i = 0; i < 30 && bt_test::of_code(bt.host.events, 0x03).empty(); ++i)
    bt.host.wait_events(bt.host.events.size() + 1, 100 * kMs);
  const std::vector<Bytes> complete = bt_test::of_code(bt.host.events, 0x03);
  ASSERT_EQ(complete.size(), 1u);
  EXPECT_EQ(complete[0][2], 0x04);
  EXPECT_FALSE(peer.connected());
  EXPECT_GE(peer.page_responses().size(), 2u) << "answered again after the fallback";
  EXPECT_GE(SLC_page.responses, 2u);
  EXPECT_EQ(SLC_page.fhs_acknowledged, 0u);
  // Every FHS went out in the four frames after an answer, and the trains went on.
  size_t fhs = 0;
  for (const auto& sp : chip.bt_baseband().sent()) fhs += sp.type == 2 && !sp.id;
  EXPECT_GE(fhs, SLC_page.responses);
  EXPECT_LE(fhs, 4u * SLC_page.responses);
}

// The page's start: a timeout word with bit 15 is 4 ticks a unit; one without is
// slots (2 ticks each), stored back as ticks / 4 with bit 15; the slots of page
// left and the interleave countdown follow; a valid host clock offset (bit 15) puts
// the train 4 ticks a unit ahead; the job becomes kind 27, priority 8, 4 ticks on.
FW_TEST(SlcPage, PageStartTakesTheTimeoutWordAndTheHostsClockOffset) {
  struct Row {
    uint16_t word, offset;
    uint16_t stored;
    uint32_t ticks, estimate;
  };
  static const Row rows[] = {
      {0x8010, 0x0000, 0x8010, 64, 0},       {0x0800, 0x8123, 0x8400, 4096, 0x123u << 2},
      {0x0003, 0x0123, 0x8001, 6, 0},        {0x0000, 0xFFFF, 0x0000, 0, 0x7FFFu << 2},
      {0x8001, 0x8000, 0x8001, 4, 0},
  };
  bt_test::Bt bt(chip);
  static size_t at;
  static uint32_t result[std::size(rows)], ticks[std::size(rows)], slots[std::size(rows)], countdown[std::size(rows)],
      estimate[std::size(rows)], kind[std::size(rows)], priority[std::size(rows)], instant_ok[std::size(rows)],
      link_state[std::size(rows)], descriptor[std::size(rows)], code[std::size(rows)], stale_result;
  static uint16_t stored[std::size(rows)];
  for (at = 0; at < std::size(rows); ++at) {
    EXPECT_TRUE(llm_test::run_on_test_task(chip, [] {
      SLC_SchedulerStop();
      PFAL_LC_StopBaseband();
      static LLM_LmRecord* conn;
      if (!conn) conn = lmp_test::make_link(true, 1);
      SLC_DispatchJob* job = nullptr;
      SLC_GetDispatchBuffer(&job);
      if (!job) return;
      job->context = rows[at].word;
      LLM_pageRec.job = job;
      LLM_pageRec.conn = conn;
      LLM_pageRec.requested_offset = rows[at].offset;
      const uint32_t clock = SLC_currentClock;
      result[at] = SLC_PageStart(job);
      stored[at] = SLC_page.timeout_word;
      ticks[at] = SLC_page.timeout_ticks;
      slots[at] = SLC_page.slots_left;
      countdown[at] = static_cast<uint32_t>(SLC_page.interleave_countdown);
      estimate[at] = SLC_page.estimate_offset;
      kind[at] = job->kind;
      priority[at] = job->priority;
      instant_ok[at] = job->instant == ((clock + 4) & BT_CLOCK_MASK & ~3u);
      link_state[at] = conn->link->state;
      descriptor[at] = static_cast<uint32_t>(SLC_activity.descriptor - SLC_ActivityDescTable);
      code[at] = SLC_activity.ap.coex_activity;
      if (job->queued_in) (void)BT_BufQueueRemove(job->queued_in, SLC_JobBuf(job));
      conn->link->state = 0x81;
      if (at == 0) {
        // A job that is not the link manager's page job is stale.
        SLC_DispatchJob* other = nullptr;
        SLC_GetDispatchBuffer(&other);
        stale_result = other ? SLC_PageStart(other) : 9;
      }
      LLM_pageRec.job = nullptr;
      BT_BufFree(SLC_JobBuf(job));
    }, 100 * kMs));
  }
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(result[i], 1u);
    EXPECT_EQ(stored[i], rows[i].stored);
    EXPECT_EQ(ticks[i], rows[i].ticks);
    EXPECT_EQ(slots[i], rows[i].ticks / 2);
    EXPECT_EQ(countdown[i], rows[i].ticks);
    EXPECT_EQ(estimate[i], rows[i].estimate);
    EXPECT_EQ(kind[i], 27u);
    EXPECT_EQ(priority[i], 8u);
    EXPECT_EQ(instant_ok[i], 1u);
    EXPECT_EQ(link_state[i], 11u);
    EXPECT_EQ(descriptor[i], 12u);
    EXPECT_EQ(code[i], 20u);
  }
  EXPECT_EQ(stale_result, 0u);
}
