// LE connections: the initiator's CONNECT_REQ to a peer advertiser on the
// simulated air and the master connection's events on the data channels it
// creates; the slave connection a peer's CONNECT_REQ makes of our advertising,
// and the requests that are ignored while advertising goes on; the
// connection-event arithmetic (hops, instants, the fast skip) and the
// acknowledgement of an LL control PDU.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <set>
#include <string>
#include <vector>

#include "bt_air_test_support.h"
#include "bt_hci_fixture.h"
#include "bt_llm.h"
#include "firmware_test.h"
#include "le_ll_test_component.h"
#include "llm_lmp.h"
#include "llm_test_task.h"
#include "peer_bt_le.h"
#include "pfal_lc.h"
#include "pfal_lc_regs.h"
#include "slc_le.h"
#include "slc_le_conn.h"
#include "slc_scheduler.h"
#include "slc_sniff.h"

namespace {

constexpr uint64_t kMs = bt_test::kMs;
constexpr std::array<uint8_t, 6> kPeer = {0x11, 0x22, 0x33, 0x44, 0x55, 0xC6};
constexpr std::array<uint8_t, 6> kOurAdv = {0x66, 0x55, 0x44, 0x33, 0x22, 0xC1};
constexpr uint8_t kOwn[6] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
namespace ble = sim::bleair;

le_ll_test::Component g_ll;

void on_task(sim::Chip& chip, std::function<void()> work) {
  EXPECT_TRUE(llm_test::run_on_test_task(chip, std::move(work), 100 * kMs));
}
std::vector<SLC_Notification> notes_since(uint32_t from) {
  std::vector<SLC_Notification> out;
  for (uint32_t i = from; i < llm_standin.notification_count && i < 32; ++i)
    out.push_back(llm_standin.notifications[i]);
  return out;
}
uint32_t count_code(const std::vector<SLC_Notification>& n, uint8_t code, uint8_t value) {
  uint32_t k = 0;
  for (const SLC_Notification& x : n) k += x.code == code && x.value == value;
  return k;
}
// A dispatcher job of `kind` for the component's link (under the Bluetooth lock), or null.
SLC_DispatchJob* link_job(uint8_t kind) {
  SLC_DispatchJob* j = nullptr;
  SLC_GetDispatchBuffer(&j);
  if (!j) return j;
  std::memset(j, 0, sizeof *j);
  j->kind = kind;
  j->context = reinterpret_cast<uintptr_t>(&g_ll.link());
  return j;
}
// The frames of a capture that tshark finds malformed or with a bad CRC (none: "").
std::string capture_faults(const std::string& path) {
  return bt_air_test::run("tshark -r " + path + " -Y '_ws.malformed || btle.crc.incorrect' -T fields "
                          "-e frame.number 2>/dev/null");
}
std::vector<uint8_t> lldata_of(const le_ll_test::Component::ConnParams& p, uint8_t window = 2, uint16_t offset = 1) {
  std::vector<uint8_t> d(22, 0);
  std::memcpy(d.data(), &p.access_address, 4);
  for (int i = 0; i < 3; ++i) d[4 + i] = static_cast<uint8_t>(p.crc_init >> (8 * i));
  d[7] = window;
  d[8] = static_cast<uint8_t>(offset), d[9] = static_cast<uint8_t>(offset >> 8);
  d[10] = static_cast<uint8_t>(p.interval), d[11] = static_cast<uint8_t>(p.interval >> 8);
  d[12] = static_cast<uint8_t>(p.latency), d[13] = static_cast<uint8_t>(p.latency >> 8);
  d[14] = static_cast<uint8_t>(p.timeout), d[15] = static_cast<uint8_t>(p.timeout >> 8);
  std::memcpy(d.data() + 16, p.map.data(), 5);
  d[21] = static_cast<uint8_t>(p.hop | p.sca << 5);
  return d;
}

}  // namespace

// The initiator answers the peer's ADV_IND with a CONNECT_REQ whose first anchor
// lies after the clock it was computed from; the master connection's events then
// go out on the data channels by the hop sequence of the channel map, and with
// no answer from the peer the connection ends after its first 6 events.
FW_TEST(LeConnAir, TheInitiatorConnectsAndTheMasterEventsHopOverUsedChannels) {
  bt_test::Bt bt(chip);
  struct Case {
    const char* what;
    std::array<uint8_t, 5> map;
  };
  const Case cases[] = {{"all 37 channels", {0xFF, 0xFF, 0xFF, 0xFF, 0x1F}},
                        {"channels 0-9 and 20", {0xFF, 0x03, 0x10, 0x00, 0x00}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = ::testing::TempDir() + "slc_le_conn_init.pcap";
    sim::BtLeDevice adv(chip.bt_baseband(), {kPeer, true, path});
    adv.advertise(ble::kAdvInd, {2, 1, 6});
    adv.accept_connections(false);  // it never answers: the connection is not established
    le_ll_test::Component::ConnParams p;
    p.map = c.map;
    static uint32_t notes_from;
    static le_ll_test::Component::ConnParams params;
    params = p;
    on_task(chip, [] {
      g_ll.install();
      g_ll.prepare_connection(params);
      std::memcpy(SLC_leOwn.initiator, kOwn, 6);
      SLC_leOwn.initiator_type = 0;
      notes_from = llm_standin.notification_count;
      EXPECT_TRUE(g_ll.start_initiating(kPeer, 1));
    });
    const size_t sent_before = chip.bt_baseband().le_sent().size();
    chip.run_for(400 * kMs);
    adv.stop_advertising();
    // The CONNECT_REQ as the peer heard it.
    const std::vector<uint8_t>* req = nullptr;
    for (const auto& h : adv.heard())
      if ((h.pdu[0] & 0xF) == ble::kConnectReq && h.crc_ok) req = &h.pdu;
    ASSERT_NE(req, nullptr);
    ASSERT_EQ(req->size(), 2u + 34u);
    EXPECT_EQ(std::vector<uint8_t>(req->begin() + 2, req->begin() + 8), std::vector<uint8_t>(kOwn, kOwn + 6));
    EXPECT_EQ(std::vector<uint8_t>(req->begin() + 8, req->begin() + 14),
              std::vector<uint8_t>(kPeer.begin(), kPeer.end()));
    const uint8_t* ll = req->data() + 14;
    uint32_t aa;
    std::memcpy(&aa, ll, 4);
    EXPECT_EQ(aa, p.access_address);
    EXPECT_EQ(ll[10] | ll[11] << 8, p.interval);
    EXPECT_EQ(ll[21] & 0x1F, p.hop);
    EXPECT_TRUE(ll[7] == 1 || ll[7] == 2);
    EXPECT_EQ(std::vector<uint8_t>(ll + 16, ll + 21), std::vector<uint8_t>(p.map.begin(), p.map.end()));
    EXPECT_EQ(capture_faults(path), "");
    static std::vector<SLC_Notification> notes;
    static bool anchor_after = false;
    static uint32_t first_anchor_offset = 0;
    on_task(chip, [] {
      notes = notes_since(notes_from);
      anchor_after = SLC_leInit.connected == 1;
      first_anchor_offset = 0;
      g_ll.end_connection();
    });
    EXPECT_TRUE(anchor_after);
    EXPECT_EQ(count_code(notes, 147, 0), 1u);
    EXPECT_EQ(count_code(notes, 152, 0x3E), 1u);
    // The master's events: on the connection's access address, 6 of them, each
    // on the data channel of its event counter by CSA#1 through the remap table.
    uint8_t remap[37];
    SLC_AFH_BuildRemapTable(remap, p.map.data());
    std::vector<uint8_t> channels;
    uint64_t first_us = 0;
    const auto& sent = chip.bt_baseband().le_sent();
    for (size_t i = sent_before; i < sent.size(); ++i) {
      if (sent[i].packet.access_address != p.access_address) continue;
      if (channels.empty()) first_us = sent[i].native_us;
      // One packet per event (no answer); the event index from the time.
      const uint64_t k = (sent[i].native_us - first_us + 15000) / 30000;
      const uint8_t unmapped = static_cast<uint8_t>((k + 1) * p.hop % 37);
      EXPECT_EQ(sent[i].packet.channel, remap[unmapped]) << "event " << k;
      EXPECT_TRUE(p.map[remap[unmapped] / 8] >> (remap[unmapped] % 8) & 1);
      channels.push_back(sent[i].packet.channel);
    }
    EXPECT_EQ(channels.size(), 6u);
    (void)first_anchor_offset;
  }
}

// What the initiator connects to: a connectable advertisement (ADV_IND, or an
// ADV_DIRECT_IND naming our address with the right TxAdd kind) from the peer it
// was given (address and type), not below a configured minimum RSSI. Anything
// else is refused and the listening goes on without a CONNECT_REQ.
FW_TEST(LeConnAir, TheInitiatorConnectsOnlyToAnAcceptedConnectableAdvertisement) {
  bt_test::Bt bt(chip);
  static constexpr std::array<uint8_t, 6> kOwnRandom = {0x21, 0x43, 0x65, 0x87, 0xA9, 0xCB};
  constexpr std::array<uint8_t, 6> kStranger = {0x99, 0x22, 0x33, 0x44, 0x55, 0xC6};
  struct Case {
    const char* what;
    std::array<uint8_t, 6> advertiser;
    uint8_t pdu_type;
    std::array<uint8_t, 6> target;
    bool target_random;
    uint8_t peer_type;  // the type the host gave for the peer
    int rssi;           // 999: no minimum
    bool connects;
  };
  const Case cases[] = {
      {"ADV_IND from the peer", kPeer, ble::kAdvInd, {}, false, 1, 999, true},
      {"ADV_IND from another device", kStranger, ble::kAdvInd, {}, false, 1, 999, false},
      {"ADV_IND, the peer's type public", kPeer, ble::kAdvInd, {}, false, 0, 999, false},
      {"ADV_DIRECT_IND to us", kPeer, ble::kAdvDirectInd, kOwnRandom, true, 1, 999, true},
      {"ADV_DIRECT_IND to another", kPeer, ble::kAdvDirectInd, kStranger, true, 1, 999, false},
      {"ADV_DIRECT_IND to our address as public", kPeer, ble::kAdvDirectInd, kOwnRandom, false, 1, 999, false},
      {"ADV_SCAN_IND", kPeer, ble::kAdvScanInd, {}, false, 1, 999, false},
      {"ADV_NONCONN_IND", kPeer, ble::kAdvNonconnInd, {}, false, 1, 999, false},
      {"minimum RSSI met", kPeer, ble::kAdvInd, {}, false, 1, -127, true},
      {"minimum RSSI above the signal", kPeer, ble::kAdvInd, {}, false, 1, 127, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim::BtLeDevice adv(chip.bt_baseband(), {c.advertiser, true, ""});
    // Six bytes of data: the undirected PDUs are as long as a directed one (12).
    const std::vector<uint8_t> data = {5, 0xFF, 1, 2, 3, 4};
    adv.advertise(c.pdu_type, c.pdu_type == ble::kAdvDirectInd ? std::vector<uint8_t>{} : data, c.target,
                  c.target_random);
    adv.accept_connections(false);
    static const Case* now;
    static uint32_t connected;
    now = &c;
    on_task(chip, [] {
      g_ll.install();
      g_ll.prepare_connection(le_ll_test::Component::ConnParams{});
      SLC_leConnReqData[7] = 0;  // the transmit window the request computes goes here
      std::memcpy(SLC_leOwn.initiator, kOwnRandom.data(), 6);
      SLC_leOwn.initiator_type = 1;
      EXPECT_TRUE(g_ll.start_initiating(kPeer, now->peer_type));
      if (now->rssi != 999) {
        SLC_leInit.min_rssi_set = 1;
        SLC_leInit.min_rssi = static_cast<int8_t>(now->rssi);
      }
    });
    chip.run_until([] { return SLC_leInit.connected != 0; }, 200 * kMs);
    if (c.connects && SLC_leInit.connected) {
      // Just made: the initiator's job is the first connection event, protected at 60.
      const SLC_LeConn& conn = g_ll.conn();
      const LLM_LinkRecord& link = g_ll.link();
      ASSERT_NE(conn.event_job, nullptr);
      EXPECT_EQ(conn.event_job->kind, 51);
      EXPECT_EQ(conn.event_job->priority, 0x803C);
      EXPECT_EQ(conn.event_job->duration, 4u);
      EXPECT_EQ(conn.event_job->context, reinterpret_cast<uintptr_t>(&link));
      EXPECT_EQ(link.state, SLC_LE_LINK_STATE);
      EXPECT_EQ(conn.slave, 0);
      chip.run_for(20 * kMs);
    }
    adv.stop_advertising();
    size_t requests = 0;
    for (const auto& h : adv.heard()) {
      if ((h.pdu[0] & 0xF) != ble::kConnectReq || !h.crc_ok) continue;
      ++requests;
      // LLData: the transmit window size (byte 7) and offset (bytes 8-9) the
      // connection's first anchor was planned with.
      ASSERT_EQ(h.pdu.size(), 2u + 34u);
      const uint8_t* ll = h.pdu.data() + 14;
      EXPECT_GE(ll[7], 1);
      EXPECT_EQ(ll[7], g_ll.conn().cur.window_size);
      EXPECT_EQ(ll[8] | ll[9] << 8, g_ll.conn().cur.window_offset);
    }
    on_task(chip, [] {
      connected = SLC_leInit.connected;
      if (connected) {
        g_ll.end_connection();
        return;
      }
      // The initiator stops as the host's cancel does.
      SLC_LeScanRecord& r = SLC_leScan[1];
      BT_BufLock();
      r.running = 0;
      if (r.window_job) SLC_CancelJob(r.window_job);
      r.window_job = nullptr;
      BT_BufUnlock();
    });
    chip.run_for(10 * kMs);
    EXPECT_EQ(connected, c.connects ? 1u : 0u);
    EXPECT_EQ(requests, c.connects ? 1u : 0u);
  }
}

// The CONNECT_REQ's transmit set-up on a stopped frame engine: radio register 0x37C
// bit 2 set (its other bits kept), the frame's coexistence priority from byte 21 of the LE configuration,
// one slot.
FW_TEST(LeConnAir, TheConnectReqSetUpSetsRegister37CAndTheCoexistencePriority) {
  bt_test::Bt bt(chip);
  static uint32_t reg37c, result, coex, byte21;
  on_task(chip, [] {
    SLC_SchedulerStop();
    PFAL_LC_StopBaseband();
    g_ll.install();
    g_ll.prepare_connection(le_ll_test::Component::ConnParams{});
    SLC_leInit = {};
    SLC_leInit.link = &g_ll.link();
    pfal_bb_out(0x37C, 0x01);
    SLC_ActivityCtx a{};
    byte21 = SLC_leConfig[21];
    a.ap.coex_priority = static_cast<uint8_t>(byte21 + 1);
    result = SLC_LeConnectReqTx(&a);
    reg37c = pfal_bb_in(0x37C);
    coex = a.ap.coex_priority;
    SLC_leInit = {};
  });
  EXPECT_EQ(result, 1u);
  EXPECT_EQ(reg37c & 0x05, 0x05u) << "bit 2 set, the others kept";
  EXPECT_EQ(coex, byte21);
}

// A peer's CONNECT_REQ to our connectable advertising makes a slave connection
// (its first event job, notification 147, the advertising stopped); requests
// that cannot be followed are ignored and advertising goes on.
FW_TEST(LeConnAir, APeersConnectReqMakesASlaveConnectionOrIsIgnored) {
  bt_test::Bt bt(chip);
  le_ll_test::Component::ConnParams good;
  struct Case {
    const char* what;
    bool accepted;
    std::vector<uint8_t> lldata;
    bool white_list_only = false, empty_pool = false;
    uint8_t directed = 0;  // 1: a directed set whose peer is the initiator, 2: another device
  };
  auto with = [&](auto change) {
    le_ll_test::Component::ConnParams p = good;
    change(p);
    return lldata_of(p);
  };
  std::vector<Case> cases = {
      {"a valid request", true, lldata_of(good)},
      {"interval 0", false, with([](auto& p) { p.interval = 0; })},
      {"hop 4", false, with([](auto& p) { p.hop = 4; })},
      {"hop 17", false, with([](auto& p) { p.hop = 17; })},
      {"one used channel", false, with([](auto& p) { p.map = {0x01, 0, 0, 0, 0}; })},
      {"window 0", false, lldata_of(good, 0)},
      {"an initiator outside the white list", false, lldata_of(good), true},
      {"no job buffer for the first event", false, lldata_of(good), false, true},
      {"a directed set from its peer", true, lldata_of(good), false, false, 1},
      {"a directed set from another device", false, lldata_of(good), false, false, 2},
  };
  on_task(chip, [] { g_ll.install(); });
  static uint8_t set;  // each case its own set: a stop still queued touches only the last one
  set = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    set = static_cast<uint8_t>((set + 1) % SYS_DB_ADV_SETS);
    sim::BtLeDevice init(chip.bt_baseband(), {kPeer, false, ""});
    static bool white_list_only, empty_pool;
    static uint8_t directed;
    static std::vector<uint8_t*> held;
    white_list_only = c.white_list_only;
    empty_pool = c.empty_pool;
    directed = c.directed;
    static uint32_t notes_from, ignored_before;
    on_task(chip, [] {
      ASSERT_TRUE(g_ll.advertise_connectable(set, kOurAdv, g_ll.prepare_connection({})));
      g_ll.set(set).filter_policy = white_list_only ? 0x02 : 0;
      if (directed) {
        SYS_DB_AdvSet& d = g_ll.set(set);
        d.adv_type = 1;
        d.peer_addr_type = 0;
        std::memcpy(d.peer_addr, kPeer.data(), 6);
        if (directed == 2) d.peer_addr[0] ^= 0xFF;
      }
      notes_from = llm_standin.notification_count;
      ignored_before = SLC_leAdvStats.ignored;
    });
    chip.run_for(30 * kMs);  // advertising runs
    on_task(chip, [] {
      if (!empty_pool) return;
      BT_BufLock();
      SLC_DispatchJob* j = nullptr;
      for (SLC_GetDispatchBuffer(&j); j; SLC_GetDispatchBuffer(&j)) held.push_back(SLC_JobBuf(j));
      BT_BufUnlock();
    });
    init.initiate(kOurAdv, true, c.lldata);
    chip.run_for(150 * kMs);
    EXPECT_EQ(init.connect_requests_sent(), 1u);
    static std::vector<SLC_Notification> notes;
    static bool active, job52;
    static uint32_t ignored;
    on_task(chip, [] {
      for (uint8_t* b : held) BT_BufFree(b);
      held.clear();
      notes = notes_since(notes_from);
      active = g_ll.set(set).active;
      job52 = g_ll.conn().event_job != nullptr && g_ll.link().state == 14;
      ignored = SLC_leAdvStats.ignored - ignored_before;
    });
    auto adv_sent = [&] {
      size_t n = 0;
      for (const auto& x : chip.bt_baseband().le_sent())
        n += x.packet.access_address == ble::kAdvAccessAddress &&
             ((x.packet.pdu[0] & 0xF) == ble::kAdvInd || (x.packet.pdu[0] & 0xF) == ble::kAdvDirectInd);
      return n;
    };
    const size_t adv_before = adv_sent();
    chip.run_for(200 * kMs);
    const size_t adv_after = adv_sent();
    EXPECT_EQ(count_code(notes, 147, 0), c.accepted ? 1u : 0u);
    if (c.accepted) {
      EXPECT_FALSE(active);
      EXPECT_EQ(ignored, 0u);
      EXPECT_EQ(adv_after, adv_before);  // no more advertising
    } else {
      EXPECT_TRUE(active);
      EXPECT_FALSE(job52);
      EXPECT_EQ(ignored, 1u);
      EXPECT_GT(adv_after, adv_before);  // advertising goes on
    }
    on_task(chip, [] {
      g_ll.end_connection();
      (void)g_ll.stop_advertising(set);
    });
    chip.run_for(60 * kMs);  // the stop runs before the next case's start
  }
}

// The connection-event arithmetic: CSA#1 hops through 36, instants ahead, now
// and passed, the fast skip of a short interval.
FW_TEST(LeConn, EventsHopAndInstantsApplyOrAreReportedPassed) {
  bt_test::Bt bt(chip);
  static uint32_t notes_from;
  on_task(chip, [] {
    SLC_LeConn& c = g_ll.prepare_connection({});
    notes_from = llm_standin.notification_count;
    // Hop 5 from unmapped 35 gives 3, from 36 gives 4.
    c.cur.hop = 5;
    c.unmapped = 35;
    SLC_LeNextEvent(&c);
    EXPECT_EQ(c.unmapped, 3);
    EXPECT_EQ(SLC_LeDataChannel(&c), 3);
    c.unmapped = 36;
    SLC_LeNextEvent(&c);
    EXPECT_EQ(c.unmapped, 4);
    // Connection updates: the instant relative to the counter of the next event.
    struct Case {
      uint16_t ahead;
      bool applied, still_pending;
    };
    for (const Case& k : {Case{0x7FFE, false, true}, Case{0x7FFF, false, false}, Case{0, true, false}}) {
      c.event_counter = 100;
      c.cur.interval = 24;
      c.anchor = 1000;
      c.slave = 0;
      c.pending = c.cur;
      c.pending.interval = 40;
      c.pending.anchor = 5000;
      c.pending.instant = static_cast<uint16_t>(101 + k.ahead);
      c.flags = 0x01;
      SLC_LeNextEvent(&c);
      EXPECT_EQ(c.event_counter, 101);
      EXPECT_EQ(c.cur.interval, k.applied ? 40 : 24) << k.ahead;
      EXPECT_EQ(c.anchor, k.applied ? 5000u : 1000u + 4 * 24) << k.ahead;
      EXPECT_EQ((c.flags & 0x01) != 0, k.still_pending) << k.ahead;
    }
    // A channel map whose instant passed is dropped too.
    c.flags = 0x02;
    c.map_instant = static_cast<uint16_t>(c.event_counter + 1 + 0x8000);
    SLC_LeNextEvent(&c);
    EXPECT_EQ(c.flags & 0x02, 0);
    // 7.5 ms with the fast-skip bit: two more events after each catch-up.
    c.flags = 0;
    c.cur.interval = 6;
    c.anchor = 1000;
    c.event_counter = 0;
    SLC_leControlWord = 0x100;
    EXPECT_EQ(SLC_LeCatchUp(&c, 1000), 3u);
    EXPECT_EQ(c.anchor, 1000u + 3 * 24);
    SLC_leControlWord = 0;
    EXPECT_EQ(SLC_LeCatchUp(&c, c.anchor), 1u);
    SLC_leConns[0] = nullptr;
  });
  chip.run_for(20 * kMs);
  static std::vector<SLC_Notification> notes;
  on_task(chip, [] { notes = notes_since(notes_from); });
  EXPECT_EQ(count_code(notes, 152, 40), 2u);  // the passed update and the passed map
  EXPECT_EQ(count_code(notes, 153, 0), 1u);   // the applied update
}

// Catching up with the link's subrating in force: the connection's events run to
// the next subrated anchor after the clock (one of every `subrate` anchors), the
// short interval's fast skip stays off, and subrating ends where the subrated
// anchor would reach the supervision deadline. The close catches the next event
// up the same way and adapts its priority to subrated intervals.
FW_TEST(LeConn, ACatchUpWithSubratingRunsToTheSubratedAnchor) {
  bt_test::Bt bt(chip);
  on_task(chip, [] {
    SLC_LeConn& c = g_ll.prepare_connection({});
    g_ll.with_subrate_record();
    SLC_LeEventRecord* st = SLC_LeEventRecordOf(&c);
    ASSERT_NE(st, nullptr);
    const uint32_t offset = g_ll.link().piconet->offset.clock;
    constexpr uint32_t kA0 = 10000;
    struct Case {
      const char* name;
      uint16_t interval, subrate, control;
      bool deadline;  // the supervision deadline lies at the fifth anchor
      uint32_t events, subrate_after;
    };
    const Case cases[] = {
        {"subrated", 24, 3, 0, false, 6, 3},
        {"not subrated", 24, 1, 0, false, 5, 1},
        {"deadline ends subrating", 24, 3, 0, true, 5, 1},
        {"no fast skip while subrated", 6, 3, 0x100, false, 6, 3},
        {"fast skip without subrating", 6, 1, 0x100, false, 7, 1},
    };
    for (const Case& k : cases) {
      const uint32_t I = 4u * k.interval;
      c.cur.interval = k.interval;
      c.cur.hop = 7;
      c.unmapped = 0;
      c.event_counter = 0;
      c.anchor = kA0;
      c.slave = 0;
      c.flags = 0;
      c.timeout_slots = k.deadline ? 160 : 0;
      c.last_sync = (kA0 + 5 * I - offset - 2u * c.timeout_slots) & BT_CLOCK_MASK;
      st->subrate.current = k.subrate;
      st->subrate.next_anchor = kA0 + 3 * I;
      SLC_leControlWord = k.control;
      EXPECT_EQ(SLC_LeCatchUp(&c, kA0 + 4 * I + 10), k.events) << k.name;
      EXPECT_EQ(c.anchor, kA0 + k.events * I) << k.name;
      EXPECT_EQ(c.event_counter, k.events) << k.name;
      EXPECT_EQ(c.unmapped, 7 * k.events % 37) << k.name;
      EXPECT_EQ(st->subrate.current, k.subrate_after) << k.name;
      if (k.subrate_after > 1) {
        EXPECT_EQ(st->subrate.next_anchor, c.anchor) << k.name;
      }
    }
    SLC_leControlWord = 0;
    // The close: four intervals since the last reception are one subrated
    // interval, below the missed-event limit of 3 (the priority below the base).
    BT_BufLock();
    SLC_DispatchJob* job = link_job(45);
    ASSERT_NE(job, nullptr);
    c.event_job = job;
    c.phase = 2;
    c.cur.interval = 24;
    c.timeout_slots = 1600;
    c.missed_limit = 3;
    c.event_counter = 0;
    const uint32_t clock = SYS_DB_GetPiconetClock(g_ll.link().piconet);
    c.anchor = (clock - 2 * 96) & BT_CLOCK_MASK;
    c.last_sync = (SYS_DB_GetNativeClock() - 4 * 96 - 2) & BT_CLOCK_MASK;
    c.rx_instant = c.anchor;  // the event just run
    c.variant = 1;            // an established event
    st->subrate.current = 3;
    st->subrate.next_anchor = (c.anchor + 3 * 96) & BT_CLOCK_MASK;
    const uint16_t base = static_cast<uint16_t>(SLC_LeConfigByte(79, 4) | SLC_LeConfigByte(79, 5) << 8);
    SLC_ActivityCtx done{};
    done.link = &g_ll.link();
    EXPECT_EQ(SLC_LeConnClose(&done), 0u);
    EXPECT_EQ(job->priority, static_cast<uint16_t>((base - 1) & SLC_PRIO_MASK));
    EXPECT_EQ(job->instant, SLC_LeEventInstant(&c));
    EXPECT_TRUE(SLC_LeClockAfter(job->instant, clock));
    EXPECT_EQ(c.anchor, st->subrate.next_anchor);
    EXPECT_EQ(c.event_counter, 3u);
    BT_BufUnlock();
    g_ll.end_connection();
  });
}

// An acknowledged LL control PDU that asks for it is handed to the link manager
// with 148 (opcode, link, the PDU), which frees it; one that asks for nothing is
// freed in the frame interrupt; none is lost either way.
FW_TEST(LeConn, AnAcknowledgedControlPduIsHandedOverOrFreed) {
  bt_test::Bt bt(chip);
  static uint32_t notes_from, free_before, free_after;
  static uintptr_t link_word, first_pdu;
  on_task(chip, [] {
    g_ll.prepare_connection({});
    link_word = reinterpret_cast<uintptr_t>(&g_ll.link());
    notes_from = llm_standin.notification_count;
    free_before = BT_StaticPools[BT_POOL_PDU].free_count;
    uint8_t* a = BT_BufGet(&BT_StaticPools[BT_POOL_PDU]);
    uint8_t* b = BT_BufGet(&BT_StaticPools[BT_POOL_PDU]);
    ASSERT_TRUE(a && b);
    first_pdu = reinterpret_cast<uintptr_t>(a);
    const uint8_t terminate[] = {0x02, 0x13};  // LL_TERMINATE_IND, reason 0x13
    a[3] = 0x80 | 2;
    std::memcpy(a + 4, terminate, 2);
    b[3] = 2;
    std::memcpy(b + 4, terminate, 2);
    SLC_LeAckControl(a, &g_ll.link());
    SLC_LeAckControl(b, &g_ll.link());
    SLC_LeAckControl(nullptr, &g_ll.link());
    SLC_leConns[0] = nullptr;
  });
  chip.run_for(20 * kMs);
  static std::vector<SLC_Notification> notes;
  on_task(chip, [] {
    notes = notes_since(notes_from);
    free_after = BT_StaticPools[BT_POOL_PDU].free_count;
  });
  EXPECT_EQ(free_after, free_before);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].code, 148);
  EXPECT_EQ(notes[0].value, 0x02);
  EXPECT_EQ(notes[0].word, link_word);
  EXPECT_EQ(notes[0].word2, first_pdu);
}

namespace {
// The chip initiates to an accepting peer advertiser; true once both sides run
// the connection.
bool connect_as_master(sim::Chip& chip, sim::BtLeDevice& peer) {
  peer.advertise(ble::kAdvInd, {2, 1, 6});
  on_task(chip, [] {
    g_ll.install();
    g_ll.prepare_connection({});
    std::memcpy(SLC_leOwn.initiator, kOwn, 6);
    SLC_leOwn.initiator_type = 0;
    EXPECT_TRUE(g_ll.start_initiating(kPeer, 1));
  });
  chip.run_until([&] { return peer.connected() && peer.events_heard() >= 2; }, 400 * kMs);
  return peer.connected() && peer.events_heard() >= 2;
}
bt_test::Bytes host_acl(uint16_t handle, uint8_t pb, const std::vector<uint8_t>& data) {
  bt_test::Bytes b(4 + data.size());
  b[0] = static_cast<uint8_t>(handle);
  b[1] = static_cast<uint8_t>(pb << 4 | handle >> 8);
  b[2] = static_cast<uint8_t>(data.size());
  b[3] = static_cast<uint8_t>(data.size() >> 8);
  std::copy(data.begin(), data.end(), b.begin() + 4);
  return b;
}
std::vector<uint8_t> bytes(size_t n, uint8_t first) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(first + i);
  return v;
}
}  // namespace

// Data both ways over the master connection: the host's packets go out in
// fragments of at most 27 bytes and 4 host buffers, each taken once by the peer
// even when it withheld an acknowledgement (the chip sends it again); the
// peer's data reaches the host once even when the peer repeats it with the same
// SN. The capture decodes cleanly.
FW_TEST(LeConnAir, DataBothWaysIsDeliveredOnceInFragmentsOfAtMost27Bytes) {
  bt_test::Bt bt(chip);
  const std::string path = ::testing::TempDir() + "slc_le_conn_data.pcap";
  sim::BtLeDevice peer(chip.bt_baseband(), {kPeer, true, path});
  ASSERT_TRUE(connect_as_master(chip, peer));
  EXPECT_EQ(peer.wrong_channel(), 0u);
  EXPECT_EQ(peer.off_anchor(), 0u);
  const uint16_t handle = 20;
  // One 60-byte host buffer: 27 + 27 + 6.
  const std::vector<uint8_t> big = bytes(60, 0x10);
  ASSERT_TRUE(bt.host.acl(host_acl(handle, 2, big)));
  chip.run_until([&] { return peer.received().size() >= 3; }, 500 * kMs);
  ASSERT_EQ(peer.received().size(), 3u);
  EXPECT_EQ(peer.received()[0].llid, 2);
  EXPECT_EQ(peer.received()[0].payload, std::vector<uint8_t>(big.begin(), big.begin() + 27));
  EXPECT_EQ(peer.received()[1].llid, 1);
  EXPECT_EQ(peer.received()[1].payload, std::vector<uint8_t>(big.begin() + 27, big.begin() + 54));
  EXPECT_EQ(peer.received()[2].payload, std::vector<uint8_t>(big.begin() + 54, big.end()));
  // Five 3-byte buffers of one L2CAP packet: 4 blocks, then the fifth.
  ASSERT_TRUE(bt.host.acl(host_acl(handle, 2, bytes(3, 0x40))));
  for (int i = 1; i < 5; ++i) ASSERT_TRUE(bt.host.acl(host_acl(handle, 1, bytes(3, static_cast<uint8_t>(0x40 + 3 * i)))));
  // A withheld acknowledgement: the chip sends the PDU again, the peer takes it once.
  peer.nak_next();
  chip.run_until([&] { return peer.received().size() >= 5; }, 500 * kMs);
  ASSERT_EQ(peer.received().size(), 5u);
  EXPECT_EQ(peer.received()[3].llid, 2);
  EXPECT_EQ(peer.received()[3].payload, bytes(12, 0x40));
  EXPECT_EQ(peer.received()[4].llid, 1);
  EXPECT_EQ(peer.received()[4].payload, bytes(3, 0x4C));

  // The peer's data to the host, once; then a PDU the peer repeats with its SN.
  peer.send_data(2, bytes(10, 0xA0));
  ASSERT_TRUE(bt.host.wait_acl(1, 500 * kMs));
  peer.ignore_ack_next();
  peer.send_data(2, bytes(5, 0xB0));
  chip.run_until([&] { return peer.data_left() == 0; }, 500 * kMs);
  chip.run_for(100 * kMs);
  bt.host.collect();
  ASSERT_EQ(bt.host.acl_in.size(), 2u);
  EXPECT_EQ(bt.host.acl_in[0], host_acl(handle, 2, bytes(10, 0xA0)));
  EXPECT_EQ(bt.host.acl_in[1], host_acl(handle, 2, bytes(5, 0xB0)));
  EXPECT_EQ(peer.repeats_heard(), 0u);
  // Three PDUs queued at once: the peer's MD keeps the master's event going, so
  // they are taken in one event (the last one's acknowledgement in the next).
  const uint32_t events_before = peer.events_heard();
  for (uint8_t i = 0; i < 3; ++i) peer.send_data(2, bytes(4, static_cast<uint8_t>(0xD0 + 4 * i)));
  chip.run_until([&] { return peer.data_left() == 0; }, 500 * kMs);
  EXPECT_LE(peer.events_heard() - events_before, 2u);
  chip.run_for(60 * kMs);
  bt.host.collect();
  ASSERT_EQ(bt.host.acl_in.size(), 5u);
  for (uint8_t i = 0; i < 3; ++i)
    EXPECT_EQ(bt.host.acl_in[2 + i], host_acl(handle, 2, bytes(4, static_cast<uint8_t>(0xD0 + 4 * i))));
  // While encryption is being started, a data PDU is dropped with 151 {link, 0x3D}.
  static uint32_t notes_from;
  on_task(chip, [] {
    notes_from = llm_standin.notification_count;
    g_ll.conn().ll_flags |= 0x08;
  });
  peer.send_data(2, bytes(4, 0xC0));
  chip.run_until([&] { return peer.data_left() == 0; }, 500 * kMs);
  chip.run_for(60 * kMs);
  bt.host.collect();
  EXPECT_EQ(bt.host.acl_in.size(), 5u);
  static std::vector<SLC_Notification> notes;
  on_task(chip, [] {
    notes = notes_since(notes_from);
    g_ll.end_connection();
  });
  EXPECT_EQ(count_code(notes, 151, 0x3D), 1u);
  EXPECT_EQ(capture_faults(path), "");
}

// The peer slave holds the chip master to its anchors: whether the peer's clock
// runs 50 ppm fast or slow, every master event starts inside the widened window
// around the anchor the peer expects, and once the master goes quiet the peer's
// supervision drops the connection; a master whose events run at another
// interval than its CONNECT_REQ announced is not followed after the first event.
FW_TEST(LeConnAir, ThePeerSlaveFollowsOnlyTheMastersAnnouncedAnchors) {
  bt_test::Bt bt(chip);
  struct Case {
    const char* what;
    int32_t ppm;
    uint8_t announced;  // the CONNECT_REQ's interval; the events run at 24 (30 ms)
    bool followed;
  };
  const Case cases[] = {{"peer 50 ppm fast", 50, 24, true},
                        {"peer 50 ppm slow", -50, 24, true},
                        {"45 ms announced, 30 ms run", 0, 36, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim::BtLeDevice peer(chip.bt_baseband(), {kPeer, true, ""});
    peer.set_drift_ppm(c.ppm);
    peer.advertise(ble::kAdvInd, {2, 1, 6});
    static uint8_t announced;
    announced = c.announced;
    on_task(chip, [] {
      g_ll.install();
      g_ll.prepare_connection({});
      SLC_leConnReqData[10] = announced;
      std::memcpy(SLC_leOwn.initiator, kOwn, 6);
      SLC_leOwn.initiator_type = 0;
      EXPECT_TRUE(g_ll.start_initiating(kPeer, 1));
    });
    chip.run_until([&] { return peer.connected() && peer.events_heard() >= 1; }, 400 * kMs);
    ASSERT_EQ(peer.events_heard(), 1u);
    chip.run_for(3000 * kMs);  // 100 events of the master
    if (c.followed) {
      EXPECT_GE(peer.events_heard(), 95u);
      EXPECT_EQ(peer.off_anchor(), 0u);
      EXPECT_EQ(peer.wrong_channel(), 0u);
      EXPECT_TRUE(peer.connected());
    } else {
      EXPECT_EQ(peer.events_heard(), 1u);
      EXPECT_GE(peer.off_anchor(), 20u);
      EXPECT_FALSE(peer.connected());  // 1 s of supervision
    }
    on_task(chip, [] { g_ll.end_connection(); });
    chip.run_for(1200 * kMs);
    EXPECT_FALSE(peer.connected());
    EXPECT_EQ(peer.supervision_timeouts(), 1u);
  }
}

// Kind 50 replaces the event job by a protected copy (first-event kind, variant
// 3); kind 40 takes the events back to the clock and catches up again in a new
// job: the counter and channel end where stepping forward from the clock puts them.
FW_TEST(LeConn, TheEventJobIsReplacedAndReanchored) {
  bt_test::Bt bt(chip);
  on_task(chip, [] {
    SLC_LeConn& c = g_ll.prepare_connection({});
    BT_BufLock();
    SLC_DispatchJob* ev = link_job(45);
    ASSERT_NE(ev, nullptr);
    ev->priority = 19;
    c.event_job = ev;
    SLC_DispatchJob* rep = link_job(50);
    ASSERT_NE(rep, nullptr);
    EXPECT_EQ(SLC_LeConnEventReplace(rep), 0u);
    EXPECT_NE(c.event_job, ev);
    EXPECT_EQ(ev->kind, 0);  // cancelled
    EXPECT_EQ(c.event_job->kind, 51);
    EXPECT_EQ(c.event_job->priority, 0x803C);
    EXPECT_EQ(c.variant, 3);
    // Re-anchoring from 10 events ahead of the clock, with the link subrated:
    // the new anchor is not subrated.
    g_ll.with_subrate_record();
    SLC_LeEventRecord* st = SLC_LeEventRecordOf(&c);
    ASSERT_NE(st, nullptr);
    st->subrate.current = 3;
    const uint32_t clock = SYS_DB_GetPiconetClock(SYS_DB_piconets[3]);
    c.cur.interval = 24;
    c.cur.hop = 7;
    c.event_counter = 50;
    c.unmapped = 3;
    c.anchor = (clock + 10 * 96 + 50) & BT_CLOCK_MASK;
    SLC_DispatchJob* old = c.event_job;
    SLC_DispatchJob* re = link_job(40);
    ASSERT_NE(re, nullptr);
    EXPECT_EQ(SLC_LeReanchor(re), 0u);
    EXPECT_NE(c.event_job, old);
    EXPECT_EQ(c.event_counter, 40);  // back 11 events to before the clock, one forward past it
    EXPECT_EQ(st->subrate.current, 1);
    EXPECT_EQ(c.unmapped, (3 + 37 * 10 - 10 * 7) % 37);
    EXPECT_TRUE(SLC_LeClockAfter(c.event_job->instant, clock));
    EXPECT_EQ(c.event_job->instant, SLC_LeEventInstant(&c));
    g_ll.end_connection();
    BT_BufUnlock();
  });
}

namespace {
// The notifications since `from`, taken with the connection ended.
std::vector<SLC_Notification> notes_and_end(sim::Chip& chip, uint32_t from) {
  static uint32_t since;
  static std::vector<SLC_Notification> notes;
  since = from;
  on_task(chip, [] {
    notes = notes_since(since);
    g_ll.end_connection();
  });
  return notes;
}
// Our connectable advertising (set `set`) takes the peer's CONNECT_REQ: the chip
// is the slave of the peer's connection. True once the peer's events are answered.
bool connect_as_slave(sim::Chip& chip, sim::BtLeDevice& peer, uint8_t set_index,
                      const le_ll_test::Component::ConnParams& p) {
  static uint8_t set;
  set = set_index;
  on_task(chip, [] {
    g_ll.install();
    ASSERT_TRUE(g_ll.advertise_connectable(set, kOurAdv, g_ll.prepare_connection({})));
  });
  peer.initiate(kOurAdv, true, lldata_of(p));
  chip.run_until([&] { return peer.master() && peer.events_heard() >= 2; }, 400 * kMs);
  return peer.master() && peer.events_heard() >= 2;
}
}  // namespace

// The slave road: the chip follows a master whose clock drifts by 50 ppm either
// way for a minute, every event's widened window latched again to the master's
// packet, and data goes both ways; once the chip stops answering, the master's
// supervision drops the connection. The capture decodes cleanly.
FW_TEST(LeConnAir, TheSlaveFollowsADriftingMasterForAMinute) {
  bt_test::Bt bt(chip);
  const int32_t drifts[] = {50, -50};
  uint8_t set = 0;
  for (const int32_t ppm : drifts) {
    SCOPED_TRACE(ppm);
    const std::string path = ::testing::TempDir() + "slc_le_slave.pcap";
    sim::BtLeDevice peer(chip.bt_baseband(), {kPeer, false, path});
    peer.set_drift_ppm(ppm);
    peer.set_first_packet_delay(700);  // inside the 2.5 ms transmit window
    static uint32_t notes_from;
    on_task(chip, [] { notes_from = llm_standin.notification_count; });
    le_ll_test::Component::ConnParams p;  // 30 ms, 1 s supervision, SCA 50 ppm
    ASSERT_TRUE(connect_as_slave(chip, peer, ++set, p));
    const uint32_t sent_at_start = peer.events_sent();
    const std::vector<uint8_t> big = bytes(40, 0x20);
    ASSERT_TRUE(bt.host.acl(host_acl(20, 2, big)));
    peer.send_data(2, bytes(8, 0x90));
    chip.run_for(60000 * kMs);
    // About 2000 events, each answered.
    const uint32_t sent = peer.events_sent() - sent_at_start;
    EXPECT_GE(sent, 1990u);
    EXPECT_GE(peer.events_heard(), sent);
    EXPECT_TRUE(peer.master());
    EXPECT_EQ(peer.wrong_channel(), 0u);
    EXPECT_LT(peer.max_window_lead_us(), 1250u + 700u + 100u);
    ASSERT_EQ(peer.received().size(), 2u);
    EXPECT_EQ(peer.received()[0].payload, std::vector<uint8_t>(big.begin(), big.begin() + 27));
    EXPECT_EQ(peer.received()[1].payload, std::vector<uint8_t>(big.begin() + 27, big.end()));
    bt.host.collect();
    ASSERT_EQ(bt.host.acl_in.size(), 1u);
    EXPECT_EQ(bt.host.acl_in[0], host_acl(20, 2, bytes(8, 0x90)));
    bt.host.acl_in.clear();
    const std::vector<SLC_Notification> notes = notes_and_end(chip, notes_from);
    EXPECT_EQ(count_code(notes, 147, 0), 1u);
    for (const SLC_Notification& n : notes) EXPECT_NE(n.code, 152) << "value " << int(n.value);
    // Silence: the master's supervision (1 s) ends the connection.
    chip.run_for(1500 * kMs);
    EXPECT_FALSE(peer.master());
    EXPECT_EQ(peer.supervision_timeouts(), 1u);
    EXPECT_EQ(capture_faults(path), "");
  }
}

namespace {
// The reference: AES-CCM of an LE data payload straight from the host's crypto
// library (nonce = 39-bit counter with the direction bit, then the IV; the
// header byte masked with 0xE3 as additional data; 4-byte MIC).
std::vector<uint8_t> reference_seal(const std::array<uint8_t, 16>& sk, const std::array<uint8_t, 8>& iv,
                                    uint64_t counter, bool from_master, uint8_t header,
                                    const std::vector<uint8_t>& plain) {
  uint8_t nonce[13];
  const uint64_t c = counter | (from_master ? 1ull << 39 : 0);
  for (int i = 0; i < 5; ++i) nonce[i] = static_cast<uint8_t>(c >> (8 * i));
  std::memcpy(nonce + 5, iv.data(), 8);
  EVP_CIPHER_CTX* x = EVP_CIPHER_CTX_new();
  std::vector<uint8_t> out(plain.size() + 4);
  int n = 0;
  const uint8_t aad = header & 0xE3;
  EVP_EncryptInit_ex(x, EVP_aes_128_ccm(), nullptr, nullptr, nullptr);
  EVP_CIPHER_CTX_ctrl(x, EVP_CTRL_AEAD_SET_IVLEN, 13, nullptr);
  EVP_CIPHER_CTX_ctrl(x, EVP_CTRL_AEAD_SET_TAG, 4, nullptr);
  EVP_EncryptInit_ex(x, nullptr, nullptr, sk.data(), nonce);
  EVP_EncryptUpdate(x, nullptr, &n, nullptr, static_cast<int>(plain.size()));
  EVP_EncryptUpdate(x, nullptr, &n, &aad, 1);
  EVP_EncryptUpdate(x, out.data(), &n, plain.data(), static_cast<int>(plain.size()));
  EVP_EncryptFinal_ex(x, out.data() + n, &n);
  EVP_CIPHER_CTX_ctrl(x, EVP_CTRL_AEAD_GET_TAG, 4, out.data() + plain.size());
  EVP_CIPHER_CTX_free(x);
  return out;
}
}  // namespace

// LE encryption on the air, with the chip as master and as slave: the chip's
// first data PDUs are the reference AES-CCM of their payloads with the session
// key and IV; the peer's sealed data reaches the host once, decrypted; a peer
// PDU whose MIC fails is not delivered and gives 152 {link, 0x3D}.
FW_TEST(LeConnAir, EncryptedDataMatchesTheReferenceAndAMicFailureIsReported) {
  bt_test::Bt bt(chip);
  static const std::array<uint8_t, 16> kSk = {0x99, 0xAD, 0x1B, 0x52, 0x26, 0xA3, 0x7E, 0x3E,
                                              0x05, 0x8E, 0x3B, 0x8E, 0x27, 0xC2, 0xC6, 0x66};
  static const std::array<uint8_t, 8> kIv = {0x24, 0xAB, 0xDC, 0xBA, 0xBE, 0xBA, 0xAF, 0xDE};
  uint8_t set = 0;
  for (const bool chip_master : {true, false}) {
    SCOPED_TRACE(chip_master ? "chip master" : "chip slave");
    const std::string path = ::testing::TempDir() + "slc_le_conn_enc.pcap";
    sim::BtLeDevice peer(chip.bt_baseband(), {kPeer, !chip_master ? false : true, path});
    if (chip_master) ASSERT_TRUE(connect_as_master(chip, peer));
    else ASSERT_TRUE(connect_as_slave(chip, peer, ++set, {}));
    static bool master;
    master = chip_master;
    static uint32_t notes_from;
    on_task(chip, [] {
      g_ll.encrypt_connection(kSk, kIv, master);
      notes_from = llm_standin.notification_count;
    });
    peer.encrypt(kSk, kIv);
    chip.run_for(100 * kMs);
    const size_t heard_from = peer.heard().size();
    const std::vector<uint8_t> first = bytes(10, 0x30), second = bytes(27, 0x50);
    ASSERT_TRUE(bt.host.acl(host_acl(20, 2, first)));
    ASSERT_TRUE(bt.host.acl(host_acl(20, 2, second)));
    chip.run_until([&] { return peer.received().size() >= 2; }, 500 * kMs);
    ASSERT_EQ(peer.received().size(), 2u);
    EXPECT_EQ(peer.received()[0].payload, first);
    EXPECT_EQ(peer.received()[1].payload, second);
    EXPECT_EQ(peer.mic_failures(), 0u);
    // On the air: the two data PDUs sealed with counters 0 and 1.
    std::vector<std::vector<uint8_t>> sealed;
    for (size_t i = heard_from; i < peer.heard().size(); ++i) {
      const auto& h = peer.heard()[i];
      if (h.crc_ok && h.pdu[1] && (sealed.empty() || h.pdu != sealed.back())) sealed.push_back(h.pdu);
    }
    ASSERT_EQ(sealed.size(), 2u);
    const std::vector<uint8_t>* plain[2] = {&first, &second};
    for (uint64_t k = 0; k < 2; ++k) {
      EXPECT_EQ(sealed[k][1], plain[k]->size() + 4);
      EXPECT_EQ(std::vector<uint8_t>(sealed[k].begin() + 2, sealed[k].end()),
                reference_seal(kSk, kIv, k, chip_master, sealed[k][0], *plain[k]))
          << "PDU " << k;
    }
    // The peer's sealed data: delivered once, decrypted.
    peer.send_data(2, bytes(6, 0x70));
    ASSERT_TRUE(bt.host.wait_acl(1, 500 * kMs));
    // A MIC that fails: not delivered, reported.
    peer.corrupt_mic_next();
    peer.send_data(2, bytes(5, 0x80));
    chip.run_for(200 * kMs);
    bt.host.collect();
    ASSERT_EQ(bt.host.acl_in.size(), 1u);
    EXPECT_EQ(bt.host.acl_in[0], host_acl(20, 2, bytes(6, 0x70)));
    bt.host.acl_in.clear();
    const std::vector<SLC_Notification> notes = notes_and_end(chip, notes_from);
    EXPECT_GE(count_code(notes, 152, 0x3D), 1u);
    EXPECT_EQ(bt_air_test::run("tshark -r " + path + " -Y 'btle.crc.incorrect' -T fields -e frame.number 2>/dev/null"),
              "");
    chip.run_for(1500 * kMs);  // the peer's supervision ends its side
  }
}

// The published LE encryption sample on the air: with its session key and IV
// loaded, our first sealed PDU, an LL_START_ENC_RSP under packet counter 0,
// carries the sample's ciphertext and MIC for our direction (9F CD A7 F4 48 from
// the master, A3 4C 13 A4 15 from the slave), and the peer opens it.
FW_TEST(LeConnAir, TheFirstSealedPduIsTheSamplesStartEncRsp) {
  bt_test::Bt bt(chip);
  static const std::array<uint8_t, 16> kSk = {0x99, 0xAD, 0x1B, 0x52, 0x26, 0xA3, 0x7E, 0x3E,
                                              0x05, 0x8E, 0x3B, 0x8E, 0x27, 0xC2, 0xC6, 0x66};
  static const std::array<uint8_t, 8> kIv = {0x24, 0xAB, 0xDC, 0xBA, 0xBE, 0xBA, 0xAF, 0xDE};
  struct Case {
    bool chip_master;
    std::vector<uint8_t> on_air;  // length, ciphertext, MIC
  };
  const Case cases[] = {{true, {5, 0x9F, 0xCD, 0xA7, 0xF4, 0x48}}, {false, {5, 0xA3, 0x4C, 0x13, 0xA4, 0x15}}};
  uint8_t set = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chip_master ? "chip master" : "chip slave");
    const std::string path = ::testing::TempDir() + "slc_le_conn_sample.pcap";
    sim::BtLeDevice peer(chip.bt_baseband(), {kPeer, c.chip_master, path});
    if (c.chip_master) ASSERT_TRUE(connect_as_master(chip, peer));
    else ASSERT_TRUE(connect_as_slave(chip, peer, ++set, {}));
    static bool master;
    master = c.chip_master;
    on_task(chip, [] {
      if (master) g_ll.with_lm();  // the slave's link has its record already
      g_ll.encrypt_connection(kSk, kIv, master);
    });
    peer.encrypt(kSk, kIv);
    chip.run_for(100 * kMs);
    const size_t heard_from = peer.heard().size();
    on_task(chip, [] {
      uint8_t* pdu = BT_BufGet(&BT_StaticPools[BT_POOL_PDU]);
      ASSERT_NE(pdu, nullptr);
      pdu[3] = 1;
      pdu[4] = 0x06;  // LL_START_ENC_RSP
      BT_BufLock();
      BT_BufQueuePut(pdu, &g_ll.link().lm->queues[LLM_Q_LMP_TX]);
      BT_BufUnlock();
    });
    chip.run_until([&] { return !peer.controls_received().empty(); }, 300 * kMs);
    ASSERT_EQ(peer.controls_received().size(), 1u);
    EXPECT_EQ(peer.controls_received()[0], std::vector<uint8_t>{0x06});
    EXPECT_EQ(peer.mic_failures(), 0u);
    const std::vector<uint8_t>* first = nullptr;
    for (size_t i = heard_from; i < peer.heard().size() && !first; ++i)
      if (peer.heard()[i].crc_ok && peer.heard()[i].pdu[1]) first = &peer.heard()[i].pdu;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ((*first)[0] & 0x03, 3);  // an LL control PDU
    EXPECT_EQ(std::vector<uint8_t>(first->begin() + 1, first->end()), c.on_air);
    (void)notes_and_end(chip, 0);
    on_task(chip, [] {
      if (master) g_ll.link().lm = nullptr;
    });
    EXPECT_EQ(capture_faults(path), "");
    chip.run_for(1500 * kMs);  // the peer's supervision ends its side
  }
}

// A slave connection whose master never sends: the chip listens in its first 6
// events (the transmit window, then the widened windows), hears nothing and ends
// the connection with 152 {link, 0x3E}; no event job is left.
FW_TEST(LeConnAir, ASlaveConnectionNeverHeardEndsAfterItsFirstSixEvents) {
  bt_test::Bt bt(chip);
  sim::BtLeDevice peer(chip.bt_baseband(), {kPeer, false, ""});
  peer.set_first_packet_delay(2000000);  // its first packet long after the chip gave up
  static uint32_t notes_from;
  on_task(chip, [] {
    g_ll.install();
    ASSERT_TRUE(g_ll.advertise_connectable(1, kOurAdv, g_ll.prepare_connection({})));
    notes_from = llm_standin.notification_count;
  });
  peer.initiate(kOurAdv, true, lldata_of({}));  // 30 ms interval
  chip.run_until([&] { return peer.connect_requests_sent() == 1; }, 300 * kMs);
  ASSERT_EQ(peer.connect_requests_sent(), 1u);
  // Five events (about 125 ms) on: still waiting for the master.
  chip.run_for(120 * kMs);
  static std::vector<SLC_Notification> notes;
  static bool job_left;
  on_task(chip, [] {
    notes = notes_since(notes_from);
    job_left = g_ll.conn().event_job != nullptr;
  });
  EXPECT_EQ(count_code(notes, 147, 0), 1u);
  EXPECT_EQ(count_code(notes, 152, 0x3E), 0u);
  EXPECT_TRUE(job_left);
  chip.run_for(130 * kMs);
  on_task(chip, [] {
    notes = notes_since(notes_from);
    job_left = g_ll.conn().event_job != nullptr;
  });
  EXPECT_EQ(count_code(notes, 152, 0x3E), 1u);
  EXPECT_FALSE(job_left);
  EXPECT_EQ(peer.events_heard(), 0u);
  (void)notes_and_end(chip, 0);
}

// A reception that the crypto engine, stuck busy, never decrypts is aborted and
// not delivered; the event's close then resets the engine. A working engine is
// never reset, and once the engine works again the connection goes on: the
// peer's sealed data reaches the host once, and both sides stay connected.
FW_TEST(LeConnAir, ABusyCryptoEngineIsResetAtTheCloseAndTheConnectionGoesOn) {
  bt_test::Bt bt(chip);
  static const std::array<uint8_t, 16> kSk = {0x99, 0xAD, 0x1B, 0x52, 0x26, 0xA3, 0x7E, 0x3E,
                                              0x05, 0x8E, 0x3B, 0x8E, 0x27, 0xC2, 0xC6, 0x66};
  static const std::array<uint8_t, 8> kIv = {0x24, 0xAB, 0xDC, 0xBA, 0xBE, 0xBA, 0xAF, 0xDE};
  const std::string path = ::testing::TempDir() + "slc_le_conn_busy.pcap";
  sim::BtLeDevice peer(chip.bt_baseband(), {kPeer, true, path});
  // The scheduler's reset at start-up resets the engine too.
  const uint32_t at_start = chip.bt_baseband().le_engine_resets();
  ASSERT_TRUE(connect_as_master(chip, peer));
  static uint32_t notes_from;
  on_task(chip, [] {
    g_ll.encrypt_connection(kSk, kIv, true);
    notes_from = llm_standin.notification_count;
  });
  peer.encrypt(kSk, kIv);
  peer.send_data(2, bytes(4, 0x10));
  ASSERT_TRUE(bt.host.wait_acl(1, 500 * kMs));
  EXPECT_EQ(chip.bt_baseband().le_engine_resets(), at_start);
  EXPECT_EQ(SLC_leEngineResets, 0u);

  chip.bt_ccm().keep_busy(true);
  peer.send_data(2, bytes(6, 0x70));
  chip.run_for(40 * kMs);
  bt.host.collect();
  EXPECT_EQ(bt.host.acl_in.size(), 1u);  // nothing new while the engine is stuck
  const uint32_t resets = chip.bt_baseband().le_engine_resets() - at_start;
  EXPECT_GE(resets, 1u);
  EXPECT_EQ(SLC_leEngineResets, resets);

  chip.bt_ccm().keep_busy(false);
  chip.run_until([&] { bt.host.collect(); return bt.host.acl_in.size() >= 2; }, 500 * kMs);
  ASSERT_EQ(bt.host.acl_in.size(), 2u);
  EXPECT_EQ(bt.host.acl_in[1], host_acl(20, 2, bytes(6, 0x70)));
  const uint32_t after = chip.bt_baseband().le_engine_resets();
  chip.run_for(200 * kMs);
  bt.host.collect();
  EXPECT_EQ(bt.host.acl_in.size(), 2u);
  EXPECT_EQ(chip.bt_baseband().le_engine_resets(), after);  // idle again: no further reset
  EXPECT_TRUE(peer.connected());
  const std::vector<SLC_Notification> notes = notes_and_end(chip, notes_from);
  EXPECT_EQ(count_code(notes, 152, 0x3D), 0u);  // no MIC failure from the reset
  EXPECT_EQ(count_code(notes, 152, 0x3E), 0u);
  chip.run_for(1500 * kMs);
}

// Over an encrypted master connection: our LL_PAUSE_ENC_RSP, once acknowledged,
// is handed over (148) and reported as the pause (154), and data goes plain
// from then on; the peer's LL_TERMINATE_IND reaches the link manager's queue and,
// once our acknowledgement of it has gone out, the termination is reported (155) once.
FW_TEST(LeConnAir, AnEncryptionPauseAndARemoteTerminationAreReported) {
  bt_test::Bt bt(chip);
  static const std::array<uint8_t, 16> kSk = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  static const std::array<uint8_t, 8> kIv = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7};
  const std::string path = ::testing::TempDir() + "slc_le_conn_pause.pcap";
  sim::BtLeDevice peer(chip.bt_baseband(), {kPeer, true, path});
  ASSERT_TRUE(connect_as_master(chip, peer));
  static uint32_t notes_from;
  on_task(chip, [] {
    g_ll.with_lm();
    g_ll.encrypt_connection(kSk, kIv, true);
  });
  peer.encrypt(kSk, kIv);
  chip.run_for(100 * kMs);
  on_task(chip, [] {
    notes_from = llm_standin.notification_count;
    uint8_t* pdu = BT_BufGet(&BT_StaticPools[BT_POOL_PDU]);
    ASSERT_NE(pdu, nullptr);
    pdu[3] = 0x80 | 1;  // its acknowledgement is asked for
    pdu[4] = 0x0B;      // LL_PAUSE_ENC_RSP
    BT_BufLock();
    BT_BufQueuePut(pdu, &g_ll.link().lm->queues[LLM_Q_LMP_TX]);
    BT_BufUnlock();
  });
  chip.run_for(100 * kMs);
  static std::vector<SLC_Notification> notes;
  static uint8_t enc;
  on_task(chip, [] {
    notes = notes_since(notes_from);
    enc = g_ll.conn().enc;
    // The link manager's part: the handed-over PDU is freed.
    for (const SLC_Notification& n : notes)
      if (n.code == 148) BT_BufFree(reinterpret_cast<uint8_t*>(n.word2));
  });
  EXPECT_EQ(count_code(notes, 148, 0x0B), 1u);
  EXPECT_EQ(count_code(notes, 154, 0x0B), 1u);
  EXPECT_EQ(enc & 0x03, 0);
  peer.stop_encryption();
  ASSERT_TRUE(bt.host.acl(host_acl(20, 2, bytes(9, 0x11))));
  chip.run_until([&] { return !peer.received().empty(); }, 300 * kMs);
  ASSERT_EQ(peer.received().size(), 1u);
  EXPECT_EQ(peer.received()[0].payload, bytes(9, 0x11));
  EXPECT_EQ(peer.heard().back().pdu[1], 9u);  // no MIC on the air
  // The peer ends the connection.
  on_task(chip, [] { notes_from = llm_standin.notification_count; });
  peer.send_data(3, {0x02, 0x13});
  chip.run_until([&] { return peer.data_left() == 0; }, 300 * kMs);
  chip.run_for(100 * kMs);
  static uint32_t queued;
  static uint8_t ll_flags;
  on_task(chip, [] {
    notes = notes_since(notes_from);
    ll_flags = g_ll.conn().ll_flags;
    queued = 0;
    BT_BufLock();
    while (uint8_t* b = BT_BufQueueGet(&g_ll.link().lm->queues[LLM_Q_LMP_RX])) {
      queued += b[3] == 2 && b[4] == 0x02 && b[5] == 0x13;
      BT_BufFree(b);
    }
    BT_BufUnlock();
    g_ll.end_connection();
    g_ll.link().lm = nullptr;
  });
  EXPECT_EQ(queued, 1u);
  EXPECT_TRUE(ll_flags & 0x04);
  EXPECT_EQ(count_code(notes, 155, 1), 1u);
  EXPECT_EQ(capture_faults(path), "");
}

namespace {
// Over `ms` of air time: the master's events that passed and those the chip
// listened to (the peer master sends only into an open receive window), and
// the longest run of events between two the chip answered.
struct Listened {
  uint32_t events, listened, longest_gap;
};
Listened listen_for(sim::Chip& chip, sim::BtLeDevice& peer, uint64_t ms) {
  const uint16_t e0 = peer.event_counter();
  const uint32_t s0 = peer.events_sent();
  const size_t h0 = peer.heard().size();
  chip.run_for(ms * kMs);
  Listened l{static_cast<uint16_t>(peer.event_counter() - e0), peer.events_sent() - s0, 0};
  // The chip's packets of distinct events, 30 ms apart.
  uint64_t last = 0;
  for (size_t i = h0; i < peer.heard().size(); ++i) {
    const uint64_t t = peer.heard()[i].us;
    if (last && t - last > 15000)
      l.longest_gap = std::max<uint32_t>(l.longest_gap, static_cast<uint32_t>((t - last + 15000) / 30000));
    if (!last || t - last > 15000) last = t;
  }
  return l;
}
// The link manager's acceptance of the peer's update: the same parameters, pending for its instant.
void accept_update(sim::Chip& chip, uint16_t latency, uint16_t instant) {
  static uint16_t lat, at;
  lat = latency, at = instant;
  on_task(chip, [] {
    BT_BufLock();
    SLC_LeConn& c = g_ll.conn();
    c.pending = c.cur;
    c.pending.window_size = 1;
    c.pending.window_offset = 0;
    c.pending.latency = lat;
    c.pending.instant = at;
    c.flags |= 0x01;
    BT_BufUnlock();
  });
}
}  // namespace

// A slave link with a latency: from the master's acknowledgement of our first
// PDU on, the chip listens at one event of every latency + 1 and the peer's data
// still reaches the host once; a connection update changes the latency at its
// instant (to 0: every event; to 2: one of every 3) and the connection stays up.
// The capture decodes cleanly.
FW_TEST(LeConnAir, ASlaveWithALatencyLetsEventsPassAndAnUpdateChangesIt) {
  bt_test::Bt bt(chip);
  const std::string path = ::testing::TempDir() + "slc_le_latency.pcap";
  sim::BtLeDevice peer(chip.bt_baseband(), {kPeer, false, path});
  static uint32_t notes_from;
  on_task(chip, [] { notes_from = llm_standin.notification_count; });
  le_ll_test::Component::ConnParams p;  // 30 ms, 1 s supervision
  p.latency = 3;
  ASSERT_TRUE(connect_as_slave(chip, peer, 1, p));
  chip.run_for(300 * kMs);
  static SLC_LeEventRecord ev;
  auto record = [&] {
    on_task(chip, [] { ev = g_ll.conn().ev; });
    return ev;
  };
  EXPECT_EQ(record().subrate.base, 4);
  EXPECT_EQ(ev.subrate.current, 4);
  EXPECT_EQ(ev.latency_flags, SLC_LE_LATENCY_ON);
  EXPECT_EQ(ev.flags, 0);  // the first acknowledgement came
  Listened l = listen_for(chip, peer, 3000);
  EXPECT_GE(l.events, 100u - 4);  // counted at the events listened to
  EXPECT_NEAR(l.listened, l.events / 4, 2);
  EXPECT_EQ(l.longest_gap, 4u);
  // The peer's data waits for an event the chip listens to, and arrives once.
  peer.send_data(2, bytes(8, 0x90));
  ASSERT_TRUE(bt.host.wait_acl(1, 500 * kMs));
  EXPECT_EQ(bt.host.acl_in[0], host_acl(20, 2, bytes(8, 0x90)));

  struct Step {
    uint16_t latency;
    uint32_t every;
  };
  for (const Step s : {Step{0, 1}, Step{2, 3}}) {
    SCOPED_TRACE(s.latency);
    const uint16_t instant = static_cast<uint16_t>(peer.event_counter() + 40);
    peer.update_connection(1, 0, 24, s.latency, 100, instant);
    accept_update(chip, s.latency, instant);
    chip.run_until([&] { return static_cast<int16_t>(peer.event_counter() - instant) > 8; }, 3000 * kMs);
    EXPECT_TRUE(peer.master());
    EXPECT_EQ(record().subrate.base, s.latency + 1);
    EXPECT_EQ(ev.subrate.current, s.every);
    EXPECT_EQ(ev.latency_flags, s.latency ? SLC_LE_LATENCY_ON : 0);
    l = listen_for(chip, peer, 1500);
    EXPECT_GE(l.events, 50u - s.every);
    EXPECT_NEAR(l.listened, l.events / s.every, 2);
    EXPECT_EQ(l.longest_gap, s.every);
  }
  EXPECT_TRUE(peer.master());
  EXPECT_EQ(peer.wrong_channel(), 0u);
  const std::vector<SLC_Notification> notes = notes_and_end(chip, notes_from);
  for (const SLC_Notification& n : notes) EXPECT_NE(n.code, 152) << "value " << int(n.value);
  EXPECT_EQ(count_code(notes, 153, 0), 2u);  // both updates applied
  chip.run_for(1500 * kMs);
  EXPECT_EQ(capture_faults(path), "");
}

// The slave's latency is held off, its events running one by one, while the
// master has not acknowledged our first PDU, while a channel map is pending
// (until the map's instant clears the busy bit) and while catching up after a
// missed anchor; a link without the record (master-side) is never subrated.
// The close turns the mark of a missed anchor into the catch-up flag; a late
// event marks the record the same way.
FW_TEST(LeConn, TheLeEventRecordHoldsTheLatencyOffAndTheCloseTurnsAMissedAnchorIntoACatchUp) {
  bt_test::Bt bt(chip);
  on_task(chip, [] {
    SLC_LeConn& c = g_ll.prepare_connection({});
    LLM_SubrateRecord* sub = &g_ll.with_subrate_record();
    SLC_LeEventRecord* ev = SLC_LeEventRecordOf(&c);
    ASSERT_NE(ev, nullptr);
    constexpr uint32_t kA0 = 20000;
    auto slave_at = [&](uint32_t anchor, uint8_t flags, uint8_t latency_flags) {
      c.slave = 1;
      c.cur.interval = 24;
      c.cur.hop = 7;
      c.anchor = anchor;
      c.event_counter = 0;
      c.timeout_slots = 0;
      c.flags = 0;
      ev->subrate.current = 4;
      ev->subrate.next_anchor = anchor;
      ev->subrate.busy = 0;
      ev->flags = flags;
      ev->latency_flags = latency_flags;
    };
    struct Case {
      const char* what;
      uint8_t flags, latency_flags, busy;
      bool record;
      uint32_t events;
    };
    constexpr uint8_t kOn = SLC_LE_LATENCY_ON;
    const Case cases[] = {
        {"latency 3 in force", 0, kOn, 0, true, 4},
        {"waiting for the first acknowledgement", SLC_LE_EV_FIRST_ACK, kOn, 0, true, 1},
        {"a channel map pending", 0, kOn, 1, true, 1},
        {"catching up after a missed anchor", 0, kOn | SLC_LE_LATENCY_CATCH_UP, 0, true, 1},
        {"no record", 0, kOn, 0, false, 1},
    };
    for (const Case& k : cases) {
      slave_at(kA0, k.flags, k.latency_flags);
      ev->subrate.busy = k.busy;
      g_ll.link().lm->subrate = k.record ? sub : nullptr;
      EXPECT_EQ(SLC_LeCatchUp(&c, kA0), k.events) << k.what;
      EXPECT_EQ(c.anchor, kA0 + 96 * k.events) << k.what;
    }
    g_ll.link().lm->subrate = sub;
    // The map's instant clears the busy bit.
    slave_at(kA0, 0, kOn);
    ev->subrate.busy = 1;
    c.flags = 0x02;
    c.map_instant = 1;
    std::memcpy(c.pending_map, c.map, 5);
    SLC_LeNextEvent(&c);
    EXPECT_EQ(ev->subrate.busy, 0);

    // The close of a slave event whose anchor was missed: one event on, not four.
    BT_BufLock();
    SLC_DispatchJob* job = link_job(46);
    ASSERT_NE(job, nullptr);
    c.event_job = job;
    c.phase = 2;
    c.variant = 2;
    const uint32_t clock = SYS_DB_GetPiconetClock(g_ll.link().piconet);
    slave_at((clock - 8) & BT_CLOCK_MASK, SLC_LE_EV_MISSED, kOn);
    c.rx_instant = c.anchor;
    SLC_ActivityCtx done{};
    done.link = &g_ll.link();
    (void)SLC_LeConnClose(&done);
    EXPECT_EQ(ev->flags, 0);
    EXPECT_EQ(ev->latency_flags, kOn | SLC_LE_LATENCY_CATCH_UP);
    EXPECT_EQ(c.event_counter, 1u);
    EXPECT_EQ(job->kind, 46);
    // Without a latency the mark is only cleared (the job taken off its queue, as its start does).
    (void)BT_BufQueueRemove(job->queued_in, SLC_JobBuf(job));
    slave_at((clock - 8) & BT_CLOCK_MASK, SLC_LE_EV_MISSED, 0);
    ev->subrate.current = 1;
    c.rx_instant = c.anchor;
    (void)SLC_LeConnClose(&done);
    EXPECT_EQ(ev->flags, 0);
    EXPECT_EQ(ev->latency_flags, 0);
    // A late event marks the record.
    EXPECT_EQ(SLC_LeConnEventLate(job), 0u);
    EXPECT_EQ(ev->flags, SLC_LE_EV_MISSED);
    BT_BufUnlock();
    g_ll.end_connection();
  });
}

// The close plans the event after the saved receive instant (the anchor of the
// event just run): its job's instant is one interval on. A close that ran past
// that event's start posts it behind the clock, and the dispatcher's late path
// takes it: the late handler catches the connection up to the clock, and the
// counter and channel go on as stepping event by event gives.
FW_TEST(LeConn, TheClosePlansTheEventAfterTheSavedReceiveInstant) {
  bt_test::Bt bt(chip);
  on_task(chip, [] {
    SLC_LeConn& c = g_ll.prepare_connection({});
    BT_BufLock();
    SLC_DispatchJob* job = link_job(45);
    ASSERT_NE(job, nullptr);
    c.event_job = job;
    c.phase = 2;
    c.variant = 1;
    c.cur.interval = 24;
    c.cur.hop = 7;
    c.unmapped = 0;
    c.event_counter = 0;
    c.timeout_slots = 1600;
    const uint32_t clock = SYS_DB_GetPiconetClock(g_ll.link().piconet);
    struct Case {
      const char* what;
      uint32_t ago;  // ticks from the event's anchor to the close
      bool late;
    };
    const Case cases[] = {{"a close in time", 8, false}, {"a close 2.5 intervals late", 240, true}};
    SLC_ActivityCtx done{};
    done.link = &g_ll.link();
    for (const Case& k : cases) {
      if (job->queued_in) (void)BT_BufQueueRemove(job->queued_in, SLC_JobBuf(job));
      c.anchor = (clock - k.ago) & BT_CLOCK_MASK;
      c.rx_instant = c.anchor;
      const uint16_t counter = c.event_counter;
      const uint8_t unmapped = c.unmapped;
      (void)SLC_LeConnClose(&done);
      EXPECT_EQ(c.event_counter, counter + 1) << k.what;
      EXPECT_EQ(job->instant, ((clock - k.ago + 96 - SLC_LE_EVENT_LEAD) & BT_CLOCK_MASK)) << k.what;
      EXPECT_EQ(SLC_LeClockAfter(job->instant, clock), !k.late) << k.what;
      if (!k.late) continue;
      EXPECT_EQ(SLC_LeConnEventLate(job), 0u);
      EXPECT_TRUE(SLC_LeClockAfter(job->instant, clock)) << k.what;
      EXPECT_EQ(c.event_counter, counter + 3) << k.what;
      EXPECT_EQ(c.unmapped, (unmapped + 3 * 7) % 37) << k.what;
      EXPECT_EQ(job->queued_in, &g_ll.link().piconet->jobs);
    }
    BT_BufUnlock();
    g_ll.end_connection();
  });
}

// The slave's receive window widens on both sides of the anchor: each event adds
// the step to the widening and twice the step to the window (which also holds the
// margin on both sides and, while none was heard, the transmit window), and the
// widening never exceeds half the interval less the 150 us turnaround.
TEST(LeConnWidening, TheWindowGrowsByTwiceTheStepUpToHalfTheIntervalLessTheTurnaround) {
  const struct {
    uint16_t interval, step;
    uint8_t window_size;
    uint32_t events;
    uint32_t widening;  // after the events
  } kRows[] = {
      {40, 20, 0, 3, 60},       // 50 ms: far from the cap
      {40, 20, 2, 1, 20},       // the transmit window of 2.5 ms on top
      {1, 300, 0, 2, 475},      // 1.25 ms: capped at 625 - 150
      {1, 475, 1, 1, 475},      // exactly at the cap
      {1, 476, 0, 1, 475},      // one above
  };
  for (const auto& r : kRows) {
    SCOPED_TRACE(::testing::Message() << r.interval << "/" << r.step);
    SLC_LeConn c{};
    c.cur.interval = r.interval;
    c.cur.window_size = r.window_size;
    c.widening_step = r.step;
    for (uint32_t i = 0; i < r.events; ++i) SLC_LeSlaveWidening(&c);
    EXPECT_EQ(c.widening_us, r.widening);
    EXPECT_EQ(c.window_us, 2 * (r.widening + SLC_LE_SLAVE_MARGIN_US) + 1250u * r.window_size);
  }
}
