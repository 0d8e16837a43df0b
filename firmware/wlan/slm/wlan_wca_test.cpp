// The off-channel arbiter after the WMI handshake: driven by WMI where a client exists
// (host scans, vdev starts) and by a test client of the arbiter otherwise, whose
// callbacks are recorded in order.
#include <gtest/gtest.h>

#include <vector>

#include "firmware_test.h"
#include "hal_context.h"
#include "hal_core.h"
#include "hal_ps.h"
#include "hal_ps_offload.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "pwrsave_arb.h"
#include "slm_scan_answers.h"
#include "wlan_scan_wmi_test_support.h"
#include "wlan_wca.h"

namespace {

using namespace wmi_scan_test;

struct Call {
  char kind;  // b begin, e end, s start, f finish
  uint8_t id;
  uint32_t status;
  bool operator==(const Call& o) const { return kind == o.kind && id == o.id && status == o.status; }
};
std::ostream& operator<<(std::ostream& os, const Call& c) { return os << c.kind << int(c.id) << ":" << c.status; }

struct Client {
  std::vector<Call> calls;
  static void begin(uint8_t id, void* c, uint32_t s) { static_cast<Client*>(c)->calls.push_back({'b', id, s}); }
  static void end(uint8_t id, void* c, uint32_t s) { static_cast<Client*>(c)->calls.push_back({'e', id, s}); }
  static void start(uint8_t id, uint32_t, void* c, uint32_t s) { static_cast<Client*>(c)->calls.push_back({'s', id, s}); }
  static void finish(uint8_t id, uint32_t, void* c, uint32_t s) { static_cast<Client*>(c)->calls.push_back({'f', id, s}); }
  tWcaReqDesc desc(uint8_t type, uint8_t sub = 0, uint8_t channel = 1) {
    tWcaReqDesc d{};
    d.type = type;
    d.subPriority = sub;
    d.beginCb = begin;
    d.endCb = end;
    d.startCb = start;
    d.finishCb = finish;
    d.cbCtx = this;
    d.channel = channel;
    return d;
  }
};

struct WcaRig : Rig {
  explicit WcaRig(sim::Chip& c) : Rig(c) {}
  Client client;
  uint32_t begin(uint8_t type, uint8_t* id, uint8_t mode = WCA_MODE_SCAN, uint8_t sub = 0) {
    uint32_t r = 0;
    tWcaReqDesc d = client.desc(type, sub);
    on([&] { r = WCA_BeginOffchannel(wca(), mode, &d, id, 0); });
    return r;
  }
  uint32_t channel(uint8_t id, uint8_t ch, uint32_t ms) {
    uint32_t r = 0;
    on([&] { r = WCA_NewRequest(wca(), id, ch, ms); });
    return r;
  }
  uint8_t state() const { return WCASM_State(wca()); }
  // A BMPS request that never ends: power save holds every init scan from here on.
  void hold_init_scans() {
    on([] {
      halPS_GetContext(halGetMacContext())->psState = HAL_PS_BMPS_REQUESTED;
      gWlanPowerCtx->bss[0].flags |= WLAN_POWER_ENTER_BUSY;
    });
  }
  uint32_t busy() {
    uint32_t b = 0;
    on([&] { b = WCA_IsBusy(wca()); });
    return b;
  }
};

// Arbiter cases driven by a test client. Types 0 and 1 need no channel switch; with no
// vdev up they need no init scan either.
FW_TEST(Wca, ReservationsRequestsAndCancels) {
  WcaRig r(chip);
  // Type 0 with no STA vdev up: no init scan, begun at once; busy until freed.
  uint8_t a = 0xff;
  EXPECT_EQ(r.busy(), 0u);
  EXPECT_EQ(r.begin(0, &a), WCA_STATUS_PENDING);
  EXPECT_EQ(r.busy(), 1u);
  r.run_ms(10);
  EXPECT_EQ(r.client.calls, (std::vector<Call>{{'b', a, 0}}));
  EXPECT_EQ(r.count("halMsg_InitScanCon"), 0u);
  EXPECT_EQ(r.state(), WCASM_PENDING_CHANNEL_CHANGE);
  // A channel dwells; cancelling it ends it with 8 and the machine waits for the next.
  EXPECT_EQ(r.channel(a, 6, 60000), 0u);
  r.run_ms(10);
  EXPECT_EQ(r.state(), WCASM_CHANNEL_DWELL);
  r.on([&] { WCA_CancelRequest(Rig::wca(), a); });
  r.run_ms(10);
  EXPECT_EQ(r.client.calls, (std::vector<Call>{{'b', a, 0}, {'s', a, 0}, {'f', a, 8}}));
  EXPECT_EQ(r.state(), WCASM_PENDING_CHANNEL_CHANGE);
  // A second reservation queues; cancelling its queued request calls finish at once.
  uint8_t b = 0xff;
  EXPECT_EQ(r.begin(1, &b, WCA_MODE_WMI_FILTER), WCA_STATUS_PENDING);
  EXPECT_EQ(r.channel(b, 6, 100), 0u);
  r.client.calls.clear();
  r.on([&] { WCA_CancelRequest(Rig::wca(), b); });
  EXPECT_EQ(r.client.calls, (std::vector<Call>{{'f', b, 8}}));
  // Ending both: the active one goes home (end callback), the queued one is freed.
  r.on([&] {
    WCA_EndOffchannel(Rig::wca(), b, 1);
    WCA_EndOffchannel(Rig::wca(), a, 1);
  });
  r.run_ms(10);
  EXPECT_EQ(r.client.calls.back(), (Call{'e', a, 0}));
  EXPECT_EQ(r.state(), WCASM_IDLE);
  EXPECT_EQ(r.busy(), 0u);
}

FW_TEST(Wca, TableLimitsAndRefusals) {
  WcaRig r(chip);
  // A reservation of type 1 (the best priority) is open: a scan begin worse than it
  // gets 7 and takes no slot.
  uint8_t top = 0xff, id = 0xff;
  ASSERT_EQ(r.begin(1, &top), WCA_STATUS_PENDING);
  r.run_ms(10);
  EXPECT_EQ(r.begin(3, &id), WCA_STATUS_REFUSED);
  EXPECT_EQ(id, WCA_INVALID_ID);
  EXPECT_EQ(Rig::wca()->slotCount, 1u);
  // The filter's mode is not refused: nine more fill the table, the eleventh gets 5.
  for (int i = 0; i < 9; ++i) ASSERT_EQ(r.begin(0, &id, WCA_MODE_WMI_FILTER), WCA_STATUS_PENDING) << i;
  EXPECT_EQ(r.begin(0, &id, WCA_MODE_WMI_FILTER), WCA_STATUS_FAILURE);
  // Ten channel requests are kept, the eleventh gets 5.
  for (int i = 0; i < 10; ++i) ASSERT_EQ(r.channel(top, 6, 60000), 0u) << i;
  EXPECT_EQ(r.channel(top, 6, 60000), WCA_STATUS_FAILURE);
  // A descriptor without its channel callbacks, and requests for ids out of range.
  tWcaReqDesc bad = r.client.desc(0);
  bad.finishCb = nullptr;
  uint32_t res = 0;
  r.on([&] { res = WCA_BeginOffchannel(Rig::wca(), WCA_MODE_SCAN, &bad, &id, 0); });
  EXPECT_EQ(res, WCA_STATUS_INVALID_PARAM);
  EXPECT_EQ(r.channel(10, 6, 100), WCA_STATUS_FAILURE);
}

// No init-scan answer within 10500 ms: beginCb(5), then the reservation ends.
FW_TEST(Wca, InitScanWithoutAnswerTimesOut) {
  WcaRig r(chip);
  r.hold_init_scans();
  uint8_t id = 0xff;
  const uint64_t t0 = chip.clock().now();
  ASSERT_EQ(r.begin(3, &id), WCA_STATUS_PENDING);
  r.run_ms(10);
  EXPECT_EQ(r.count("halMsg_InitScanCon"), 1u);
  EXPECT_EQ(r.state(), WCASM_PENDING_OFFCHANNEL_START);
  chip.run_until([&] { return !r.client.calls.empty(); }, 11000 * kTicksPerMs);
  EXPECT_GE(chip.clock().now() - t0, 10500 * kTicksPerMs);
  r.run_ms(10);
  EXPECT_EQ(r.client.calls, (std::vector<Call>{{'b', id, 5}, {'e', id, 0}}));
  EXPECT_EQ(r.state(), WCASM_IDLE);
  EXPECT_EQ(r.count("halMsg_FinishScan"), 0u);  // nothing to undo
  EXPECT_EQ(r.busy(), 0u);
}

// A finish scan the HAL never answers is not timed: the reservation stays in PENDING
// OFFCHANNEL END.
FW_TEST(Wca, FinishScanWithoutAnswerIsNotTimed) {
  WcaRig r(chip);
  uint8_t id = 0xff;
  ASSERT_EQ(r.begin(3, &id), WCA_STATUS_PENDING);
  r.run_ms(50);
  ASSERT_EQ(r.client.calls, (std::vector<Call>{{'b', id, 0}}));
  slmScanAnswers.answer = 0;  // the link manager stops answering the HAL's scan messages
  r.on([&] { WCA_EndOffchannel(Rig::wca(), id, 1); });
  r.run_ms(30000);
  EXPECT_EQ(r.count("halMsg_FinishScan"), 1u);
  EXPECT_EQ(r.state(), WCASM_PENDING_OFFCHANNEL_END);
  EXPECT_EQ(r.busy(), 1u);
  EXPECT_EQ(r.client.calls.size(), 1u);  // no end callback
}

// A vdev start while a host scan dwells preempts it: the dwell ends with 6, the scan
// with INTERNAL_FAILURE, the finish scan goes out, then the start runs.
FW_TEST(Wca, VdevStartPreemptsAHostScan) {
  WcaRig r(chip);
  const uint8_t ap[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
  r.send(sim::wmi::command(0x6001, {words(97, {0, lo(ap), hi(ap), 0}, 16)}));
  r.send(chan_list({{2412}, {2437}}));
  Start s;
  s.active = 3000;
  r.clear();
  r.send(start_scan(s));
  r.run_events(2);
  ASSERT_EQ(r.kinds(), (std::vector<uint32_t>{WMI_SCAN_EVENT_STARTED, WMI_SCAN_EVENT_FOREIGN_CHANNEL}));
  EXPECT_EQ(r.state(), WCASM_CHANNEL_DWELL);
  Bytes f = words(88, {0, 0, 100, 1, 0, 2}, 72);
  r.send(sim::wmi::command(0x5003, {f, words(80, {2437, 2437, 0, 1}, 24), tlv(18, 0)}));
  r.run_ms(200);
  ASSERT_GE(r.events.size(), 3u);
  EXPECT_EQ(r.events.back().event, WMI_SCAN_EVENT_COMPLETED);
  EXPECT_EQ(r.events.back().reason, WMI_SCAN_REASON_INTERNAL_FAILURE);
  EXPECT_EQ(r.count("halMsg_FinishScan"), 1u);
  ASSERT_NE(r.req("halMsg_ConfigBss"), nullptr);
  bool resp = false;
  for (const Bytes& m : r.others)
    if (m.size() == 32 && get32(m, 0) == 0x80005001u) resp = get32(m, 20) == 0;
  EXPECT_TRUE(resp);
}

// A host scan asked for while a vdev start holds the arbiter runs once that
// reservation has ended (the scheduler's monitor tries again).
FW_TEST(Wca, HostScanWaitsForAVdevStartsReservation) {
  WcaRig r(chip);
  const uint8_t ap[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
  r.send(sim::wmi::command(0x6001, {words(97, {0, lo(ap), hi(ap), 0}, 16)}));
  r.send(chan_list({{2412}, {2437}}));
  Bytes f = words(88, {0, 0, 100, 1, 0, 2}, 72);
  r.send(sim::wmi::command(0x5003, {f, words(80, {2437, 2437, 0, 1}, 24), tlv(18, 0)}));
  EXPECT_EQ(r.state(), WCASM_CHANNEL_DWELL);  // the STA start's 5000 ms
  const uint64_t asked = chip.clock().now() / kTicksPerMs;
  r.clear();
  r.send(start_scan(Start{}));
  r.run_events(1, 8000);
  ASSERT_FALSE(r.events.empty());
  EXPECT_EQ(r.events[0].event, WMI_SCAN_EVENT_STARTED);
  EXPECT_GE(chip.clock().now() / kTicksPerMs - asked, 4900u);
  // Between channels the scan goes home to the started vdev's channel.
  r.run_ms(3000);
  EXPECT_EQ(r.kinds().back(), WMI_SCAN_EVENT_COMPLETED);
  EXPECT_EQ(r.events.back().reason, WMI_SCAN_REASON_COMPLETED);
}

// A reservation ended while its channel dwells finishes the channel (8) and goes home;
// one ended while its init scan is pending goes home without a begin. A better
// reservation arriving while an init scan is pending makes that begin end with 6, and
// the better one runs next.
FW_TEST(Wca, EndsBeforeAndDuringTheDwell) {
  WcaRig r(chip);
  uint8_t a = 0xff;
  ASSERT_EQ(r.begin(0, &a), WCA_STATUS_PENDING);
  ASSERT_EQ(r.channel(a, 6, 60000), 0u);
  r.run_ms(10);
  ASSERT_EQ(r.state(), WCASM_CHANNEL_DWELL);
  r.on([&] { WCA_EndOffchannel(Rig::wca(), a, 1); });
  r.run_ms(10);
  EXPECT_EQ(r.client.calls, (std::vector<Call>{{'b', a, 0}, {'s', a, 0}, {'f', a, 8}, {'e', a, 0}}));
  EXPECT_EQ(r.state(), WCASM_IDLE);
  r.hold_init_scans();
  r.client.calls.clear();
  uint8_t scan = 0xff;
  ASSERT_EQ(r.begin(3, &scan), WCA_STATUS_PENDING);
  r.run_ms(10);
  ASSERT_EQ(r.state(), WCASM_PENDING_OFFCHANNEL_START);
  r.on([&] { WCA_EndOffchannel(Rig::wca(), scan, 1); });
  r.run_ms(10);
  EXPECT_EQ(r.client.calls, (std::vector<Call>{{'e', scan, 0}}));
  EXPECT_EQ(r.state(), WCASM_IDLE);
}

FW_TEST(Wca, BetterReservationPreemptsAPendingInitScan) {
  WcaRig r(chip);
  r.hold_init_scans();
  uint8_t scan = 0xff;
  ASSERT_EQ(r.begin(3, &scan), WCA_STATUS_PENDING);
  r.run_ms(10);
  ASSERT_EQ(r.state(), WCASM_PENDING_OFFCHANNEL_START);
  uint8_t top = 0xff;
  ASSERT_EQ(r.begin(1, &top), WCA_STATUS_PENDING);
  chip.run_until([&] { return r.client.calls.size() >= 3; }, 11000 * kTicksPerMs);
  EXPECT_EQ(r.client.calls, (std::vector<Call>{{'b', scan, 6}, {'e', scan, 0}, {'b', top, 0}}));
}

// The priority table (index 2 x type + sub-priority; the lower value wins and equal
// values never win), the selection (free and suspended slots skipped, the lower index
// on a tie), the refusal check (strictly better and in use) and the preemption (a
// filter request on the active slot's channel always preempts).
FW_TEST(Wca, PrioritiesSelectionAndPreemption) {
  const int32_t table[24] = {2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 17, 16, 15, 20, 19, 18, 23, 22, 21};
  auto slot = [](uint32_t index) {
    tWcaSlot s{};
    s.type = static_cast<uint8_t>(index / 2);
    s.subPriority = static_cast<uint8_t>(index % 2);
    return s;
  };
  for (uint32_t a = 0; a < 24; ++a) {
    SCOPED_TRACE(a);
    const tWcaSlot sa = slot(a);
    EXPECT_EQ(WCA_PriorityValue(&sa), static_cast<uint32_t>(table[a]));
    // Sub-priority 2 lands on the next type's first entry.
    if (a + 2 < 24) {
      tWcaSlot s2 = slot(a - a % 2);
      s2.subPriority = 2;
      EXPECT_EQ(WCA_PriorityValue(&s2), static_cast<uint32_t>(table[a - a % 2 + 2]));
    }
    for (uint32_t b = 0; b < 24; ++b) {
      const tWcaSlot sb = slot(b);
      EXPECT_EQ(WCA_IsHigherPriority(&sa, &sb), table[a] < table[b]) << b;
    }
  }

  auto* c = new tWcaCtx{};
  auto use = [&](uint8_t i, uint32_t index, uint16_t flags = 0, uint8_t mode = WCA_MODE_SCAN, uint8_t ch = 1) {
    tWcaSlot& s = c->slots[i];
    s = slot(index);
    s.inUse = 1;
    s.flags = flags;
    s.mode = mode;
    s.channel = ch;
  };
  EXPECT_EQ(WCA_SelectRequest(c), WCA_INVALID_ID);
  use(3, 4);  // value 4
  use(5, 1);  // value 1
  use(8, 1);  // the same value at a higher index
  EXPECT_EQ(WCA_SelectRequest(c), 5);
  use(1, 2, WCA_FLAG_SUSPENDED);  // value 0, suspended
  EXPECT_EQ(WCA_SelectRequest(c), 5);
  c->slots[1].flags = 0;
  EXPECT_EQ(WCA_SelectRequest(c), 1);
  c->slots[1].inUse = 0;
  EXPECT_EQ(WCA_SelectRequest(c), 5);

  // In use: values 4 (slot 3), 1 (slots 5 and 8); slot 1 (value 0) is free.
  const struct {
    uint32_t index, exists;
  } refusals[] = {{1, 0}, {2, 0}, {0, 1}, {3, 1}};  // values 1, 0, 2, 5
  for (const auto& r : refusals) {
    const tWcaSlot s = slot(r.index);
    tWcaReqDesc d{};
    d.type = s.type;
    d.subPriority = s.subPriority;
    EXPECT_EQ(WCA_IsHigherPriorityReqExist(c, &d), r.exists) << r.index;
  }

  const struct {
    uint32_t index;
    uint8_t mode, channel;
    bool preempts;
  } preempts[] = {
      {3, WCA_MODE_WMI_FILTER, 6, true},   // worse, filter, same channel
      {3, WCA_MODE_WMI_FILTER, 7, false},  // worse, filter, another channel
      {3, WCA_MODE_SCAN, 6, false},        // worse, scan, same channel
      {4, WCA_MODE_SCAN, 7, false},        // equal
      {5, WCA_MODE_SCAN, 7, true},         // better
  };
  use(0, 4, 0, WCA_MODE_SCAN, 6);  // the active one: value 4 on channel 6
  for (const auto& p : preempts) {
    SCOPED_TRACE(p.index);
    use(9, p.index, 0, p.mode, p.channel);
    EXPECT_EQ(WCA_ShouldPreempt(c, 9, 0), p.preempts);
  }
  EXPECT_FALSE(WCA_ShouldPreempt(c, WCA_MAX_REQUESTS, 0));
  EXPECT_FALSE(WCA_ShouldPreempt(c, 9, WCA_MAX_REQUESTS));
  delete c;
}

// A reservation's HAL requests: the init scan (type 4, 51 bytes: the request type's
// scan mode, the vdev's MAC at 12, frame type 2, no absence without a group owner, the
// absence duration at 49) and, at its end, the finish scan (type 10, 53 bytes: the same
// mode, the MAC at 17, frame type 2).
FW_TEST(Wca, InitAndFinishScanRequests) {
  const struct {
    uint8_t type;
    uint32_t mode;
    uint16_t noa;
  } rows[] = {{3, 2, 0x1234}, {6, 5, 40}, {2, 2, 0}};
  WcaRig r(chip);
  for (const auto& row : rows) {
    SCOPED_TRACE(int{row.type});
    hal_reqs().clear();
    uint8_t id = 0xff;
    tWcaReqDesc d = r.client.desc(row.type);
    uint32_t res = 0;
    r.on([&] { res = WCA_BeginOffchannel(Rig::wca(), WCA_MODE_SCAN, &d, &id, row.noa); });
    ASSERT_EQ(res, WCA_STATUS_PENDING);
    r.run_ms(50);
    const HalReq* init = r.req("halMsg_InitScanCon");
    ASSERT_NE(init, nullptr);
    const Bytes& m = init->bytes;
    ASSERT_EQ(m.size(), 51u);
    EXPECT_EQ(m[0] | m[1] << 8, 4);
    EXPECT_EQ(m[2] | m[3] << 8, 0);
    EXPECT_EQ(get32(m, 4), 51u);
    EXPECT_EQ(get32(m, 8), row.mode);
    EXPECT_EQ(Bytes(m.begin() + 12, m.begin() + 18), Bytes(kStaMac, kStaMac + 6));
    EXPECT_EQ(m[18], 0) << "no BSS up: nobody to notify";
    EXPECT_EQ(m[19], 2);
    EXPECT_EQ(m[20], 0);
    EXPECT_EQ(m[47], 0);
    EXPECT_EQ(m[48], 0);
    EXPECT_EQ(m[49] | m[50] << 8, row.noa);
    r.on([&] { WCA_EndOffchannel(Rig::wca(), id, 1); });
    r.run_ms(50);
    const HalReq* fin = r.req("halMsg_FinishScan");
    ASSERT_NE(fin, nullptr);
    const Bytes& f = fin->bytes;
    ASSERT_EQ(f.size(), 53u);
    EXPECT_EQ(f[0] | f[1] << 8, 10);
    EXPECT_EQ(get32(f, 4), 53u);
    EXPECT_EQ(get32(f, 8), row.mode);
    EXPECT_EQ(Bytes(f.begin() + 17, f.begin() + 23), Bytes(kStaMac, kStaMac + 6));
    EXPECT_EQ(f[23], 0);
    EXPECT_EQ(f[24], 2);
    EXPECT_EQ(f[25], 0);
    EXPECT_EQ(f[52], 0);
    EXPECT_EQ(r.state(), WCASM_IDLE);
  }
}

// Types 0 and 1 dwell on the requested channel without a PHY switch; other types
// switch (and the completion reports it).
FW_TEST(Wca, ChannelSwitchByRequestType) {
  const struct {
    uint8_t type;
    bool switched;
  } rows[] = {{0, false}, {1, false}, {3, true}};
  WcaRig r(chip);
  for (const auto& row : rows) {
    SCOPED_TRACE(int{row.type});
    uint8_t id = 0xff;
    ASSERT_EQ(r.begin(row.type, &id), WCA_STATUS_PENDING);
    r.run_ms(50);
    const uint32_t before = wlan_test::logged_count("++WCA_SwitchChannelComplete: status : 0");
    r.client.calls.clear();
    EXPECT_EQ(r.channel(id, 11, 60000), 0u);
    r.run_ms(20);
    EXPECT_EQ(r.state(), WCASM_CHANNEL_DWELL);
    EXPECT_EQ(wlan_test::logged_count("++WCA_SwitchChannelComplete: status : 0") > before, row.switched);
    EXPECT_EQ(r.client.calls, (std::vector<Call>{{'s', id, 0}})) << "the channel started once, with success";
    EXPECT_FALSE(wlan_test::logged("halPhy_ChangeChannel Failed Status"));
    r.on([&] { WCA_EndOffchannel(Rig::wca(), id, 1); });
    r.run_ms(200);
    EXPECT_EQ(r.state(), WCASM_IDLE);
  }
}

// With a group owner up and no absence scheduled, a scan's init scan asks for an
// absence (byte 48), unless the scan's channel is the group owner's own channel.
FW_TEST(Wca, InitScanAbsenceWithAGroupOwner) {
  WcaRig r(chip);
  constexpr uint8_t kGoBss = 1, kGoClient = 10;
  ASSERT_EQ(hal_table::g_bss[0].flags & 1, 0) << "BSS 0 is not up";
  r.on([&] {
    tHalBssEntry& b = hal_table::g_bss[kGoBss];
    b.flags |= 1;
    b.halBssPersona = 3;
    b.channel = 6;
    tHalStaEntry& s = hal_table::g_sta[kGoClient];
    s.flags |= 1;
    s.bssIdx = kGoBss;
  });
  const struct {
    uint8_t mode, channel, absence;
  } rows[] = {{WCA_MODE_SCAN, 1, 1}, {WCA_MODE_SCAN, 6, 0}, {WCA_MODE_SCAN, 0, 1}, {WCA_MODE_WMI_FILTER, 6, 1}};
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << int(row.mode) << " channel " << int(row.channel));
    hal_reqs().clear();
    uint8_t id = 0xff;
    tWcaReqDesc d = r.client.desc(3, 0, row.channel);
    uint32_t res = 0;
    r.on([&] { res = WCA_BeginOffchannel(Rig::wca(), row.mode, &d, &id, 0x40); });
    ASSERT_EQ(res, WCA_STATUS_PENDING);
    r.run_ms(50);
    const HalReq* init = r.req("halMsg_InitScanCon");
    ASSERT_NE(init, nullptr);
    ASSERT_EQ(init->bytes.size(), 51u);
    EXPECT_EQ(init->bytes[48], row.absence);
    r.run_ms(500);
    r.on([&] { WCA_EndOffchannel(Rig::wca(), id, 1); });
    r.run_ms(500);
    EXPECT_EQ(r.state(), WCASM_IDLE);
  }
  r.on([&] {
    hal_table::g_sta[kGoClient].flags &= static_cast<uint8_t>(~1);
    hal_table::g_bss[kGoBss].flags &= static_cast<uint8_t>(~1);
  });
}

}  // namespace
