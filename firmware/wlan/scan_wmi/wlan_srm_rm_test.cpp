// The resource and message manager in a started image: host messages from the host
// peer and HAL messages to it pass the manager; a tap in place of the HAL's receive
// callback records what reaches the HAL (the "HAL" answers nothing unless a test
// says so). Scan-scheduler events arrive as the scan engine posts them.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "firmware_test.h"
#include "hal_table_entries.h"
#include "wconn_util.h"
#include "wlan_bal.h"
#include "wlan_scan_test_support.h"
#include "wlan_srm_rm.h"

namespace {

using Msg = std::vector<uint8_t>;
using wlan_test::hal_msg;

struct AtHal {
  Msg bytes;
  uint64_t ms;
  uint32_t last_event;  // the latest scan event in the manager's history at delivery
};
std::vector<AtHal> g_hal;
sim::Chip* g_chip;
int hal_tap(void*, uint32_t, void* data, uint32_t length) {
  const auto* p = static_cast<const uint8_t*>(data);
  uint32_t last_event = 0;
  for (uint32_t i = 0, at = gMrmHistoryIndex; i < MRM_HISTORY_ENTRIES;
       ++i, at = (at + MRM_HISTORY_ENTRIES - 1) % MRM_HISTORY_ENTRIES)
    if (gMrmHistory[at].code == WMI_SCAN_EVENT_SCHEDULER_DISABLED ||
        gMrmHistory[at].code == WMI_SCAN_EVENT_SCHEDULER_ENABLED) {
      last_event = gMrmHistory[at].code;
      break;
    }
  g_hal.push_back({Msg(p, p + length), g_chip->clock().now() / scan_test::kTicksPerMs, last_event});
  WCONN_Util_CommandBufferFree(data);
  return 0;
}

// A client's handler that records the types it sees and answers `verdict`.
struct TestClient {
  std::vector<uint32_t> types;
  uint32_t verdict = SRM_MSG_FORWARD;
  std::vector<uint32_t>* order = nullptr;  // shared record of the clients' order
  uint32_t id = 0;
  static uint32_t handle(void* user, uint32_t, uint32_t type, void*, uint32_t, uint8_t* freeMsg) {
    auto* c = static_cast<TestClient*>(user);
    c->types.push_back(type);
    if (c->order) c->order->push_back(c->id);
    if (c->verdict == SRM_MSG_HANDLED) *freeMsg = 1;
    return c->verdict;
  }
};

// A message in a fresh command buffer handed to the manager from the current context:
// host-to-HAL to its callback, HAL-to-host through the bus layer's send.
void inject(uint32_t dir, const Msg& m) {
  void* buf = nullptr;
  WCONN_Util_CommandBufferMalloc(static_cast<uint32_t>(m.size()), &buf);
  std::memcpy(buf, m.data(), m.size());
  if (dir == MSG_DIR_HAL2Host)
    WLANBAL_SendMsg(WLANBAL_DIR_HAL2HOST, buf, static_cast<uint32_t>(m.size()));
  else
    WLANSRM_RM_RxMsgCback(nullptr, dir, buf, static_cast<uint32_t>(m.size()));
}

uint16_t type_of(const Msg& m) { return static_cast<uint16_t>(m[0] | m[1] << 8); }
void put32(Msg& m, size_t off, uint32_t v) {
  for (int i = 0; i < 4; ++i) m[off + i] = static_cast<uint8_t>(v >> (8 * i));
}

struct RmRig {
  explicit RmRig(sim::Chip& c) : s(c) {
    g_chip = &c;
    g_hal.clear();
    s.on([] {
      const WLANBAL_HalCbacks cb = {nullptr, hal_tap, nullptr, nullptr};
      WLANBAL_RegisterHalCbacks(&cb);
    });
  }
  // A host message through the port, run until everything settled.
  void from_host(const Msg& m) { s.rig.send(m); }
  // A message handed to the manager by the component task, nothing run yet; `check`
  // runs right after, before any posted scan event.
  template <typename F>
  void direct(uint32_t dir, const Msg& m, F check) {
    s.on([&] {
      inject(dir, m);
      check();
    });
  }
  void direct(uint32_t dir, const Msg& m) {
    direct(dir, m, [] {});
  }
  void to_host(const Msg& m) { direct(MSG_DIR_HAL2Host, m); }
  std::vector<uint16_t> host_types() { return s.rig.host_reads_types(); }
  std::vector<uint16_t> hal_types() const {
    std::vector<uint16_t> t;
    for (const AtHal& h : g_hal) t.push_back(type_of(h.bytes));
    return t;
  }
  void register_client(uint32_t id, TestClient* c) {
    c->id = id;
    s.on([&] {
      const WLANSRM_RM_ClientRecord r = {TestClient::handle, c};
      EXPECT_EQ(WLANSRM_RM_Client_Register(id, &r), 0);
    });
  }
  uint32_t reasons() const { return gWlanSrmRmCtx.uMrmScanDisableSrc; }
  scan_test::Rig s;
};

void chip_idle(RmRig& r) { r.s.chip.run_until_idle(); }

Msg status_msg(uint16_t type, uint32_t status, uint32_t length = 12) {
  Msg m = hal_msg(type, length);
  put32(m, 8, status);
  return m;
}
Msg set_link(uint32_t state, uint32_t length = 24) {
  Msg m = hal_msg(44, length);
  if (length >= 18) put32(m, 14, state);
  return m;
}

// Idle, the scheduler reports the suspension inside the disable call: the request
// reaches the HAL, released by that event, before the receive callback returns.
FW_TEST(SrmRm, InitScanWaitsForTheSchedulerSuspension) {
  RmRig r(chip);
  r.direct(0, hal_msg(4, 20), [&] {
    ASSERT_EQ(g_hal.size(), 1u) << scan_test::log_text();
    EXPECT_EQ(g_hal[0].last_event, WMI_SCAN_EVENT_SCHEDULER_DISABLED);
    EXPECT_EQ(gWlanSrmRmCtx.heldCount, 0);
  });
  EXPECT_EQ(r.reasons(), MRM_REASON_HOST_SCAN);
  // A successful INIT_SCAN_RSP passes and keeps the reason; FINISH_SCAN_RSP ends it.
  r.to_host(status_msg(5, 0));
  EXPECT_EQ(r.host_types(), (std::vector<uint16_t>{5}));
  EXPECT_EQ(r.reasons(), MRM_REASON_HOST_SCAN);
  r.to_host(status_msg(11, 0));
  EXPECT_EQ(r.host_types(), (std::vector<uint16_t>{11}));
  EXPECT_EQ(r.reasons(), 0u);
  // A failed INIT_SCAN_RSP ends the reason as well.
  r.from_host(hal_msg(4, 20));
  EXPECT_EQ(r.hal_types(), (std::vector<uint16_t>{4, 4}));
  r.to_host(status_msg(5, 1));
  EXPECT_EQ(r.host_types(), (std::vector<uint16_t>{5}));
  EXPECT_EQ(r.reasons(), 0u);
}

// The hooks below run inside the test client's scan events (counts: 1 STARTED,
// 2 FOREIGN_CHANNEL, then 3 PREEMPTED and 4 SCHEDULER_DISABLED once a host scan
// came in at 2); the scheduler's events of requests made there come later.
void client_scan(RmRig& r, std::map<size_t, std::function<void()>> hooks) {
  r.s.client.hooks = std::move(hooks);
  ASSERT_NE(r.s.start(scan_test::params({2412, 2437, 2462})), 0u);
  r.s.run_events(12);
  chip_idle(r);
}

FW_TEST(SrmRm, InitScanDuringAClientScanWaitsForItsPreemption) {
  RmRig r(chip);
  size_t at_hal_on_preempt = 99;
  client_scan(r, {{2, [&] {
                     inject(0, hal_msg(4, 20));
                     EXPECT_TRUE(g_hal.empty());
                     EXPECT_EQ(gWlanSrmRmCtx.heldCount, 1);
                   }},
                  {3, [&] { at_hal_on_preempt = g_hal.size(); }}});
  const std::vector<uint32_t> k = r.s.kinds();
  ASSERT_GE(k.size(), 4u) << scan_test::log_text();
  EXPECT_EQ(std::vector<uint32_t>(k.begin(), k.begin() + 4),
            (std::vector<uint32_t>{scan_test::kStarted, scan_test::kForeign, scan_test::kPreempted,
                                   scan_test::kDisabled}));
  EXPECT_EQ(at_hal_on_preempt, 0u);
  ASSERT_EQ(r.hal_types(), (std::vector<uint16_t>{4}));
  EXPECT_EQ(g_hal[0].last_event, WMI_SCAN_EVENT_SCHEDULER_DISABLED);
  EXPECT_GE(g_hal[0].ms, r.s.client.events[2].ms);
}

FW_TEST(SrmRm, FinishScanRspWaitsForTheResume) {
  RmRig r(chip);
  client_scan(r, {{2, [&] { inject(0, hal_msg(4, 20)); }},
                  {4, [&] {
                     inject(MSG_DIR_HAL2Host, status_msg(11, 0));
                     EXPECT_EQ(gWlanSrmRmCtx.heldCount, 1);
                     EXPECT_EQ(gWlanSrmRmCtx.resumePending, 1);
                     EXPECT_EQ(gWlanSrmRmCtx.uMrmScanDisableSrc, MRM_REASON_HOST_SCAN);
                   }}});
  EXPECT_EQ(r.host_types(), (std::vector<uint16_t>{11}));
  EXPECT_EQ(r.reasons(), 0u);
  EXPECT_EQ(gWlanSrmRmCtx.resumePending, 0);
  // The resumed event found the reason still set and released the response.
  bool seen = false;
  for (const MrmHistoryEntry& e : gMrmHistory)
    if (e.code == WMI_SCAN_EVENT_SCHEDULER_ENABLED && e.uMrmScanDisableSrc == MRM_REASON_HOST_SCAN) seen = true;
  EXPECT_TRUE(seen);
  const std::string log = scan_test::log_text();
  EXPECT_LT(log.rfind("resume event received"), log.rfind("msgCB-type 11"));
  EXPECT_TRUE(wlan_test::pools_full());
}

FW_TEST(SrmRm, ConfigBssAsksForItsOwnDisableAndTheSchedulerResumesAfter5s) {
  RmRig r(chip);
  r.from_host(hal_msg(4, 20));
  ASSERT_EQ(r.reasons(), MRM_REASON_HOST_SCAN);
  uint64_t t0 = 0;
  r.direct(0, hal_msg(16, 40), [&] {
    t0 = r.s.now_ms();
    EXPECT_EQ(r.s.scan->sched->disable_duration, 5000u);
    ASSERT_EQ(g_hal.size(), 2u);
    EXPECT_EQ(g_hal[1].last_event, WMI_SCAN_EVENT_SCHEDULER_DISABLED);  // released by its suspension
  });
  EXPECT_EQ(r.hal_types(), (std::vector<uint16_t>{4, 16}));
  EXPECT_EQ(r.reasons(), MRM_REASON_HOST_SCAN | MRM_REASON_CONNECTION);
  EXPECT_EQ(gWlanSrmRmCtx.uConnectionInProgress, 1);
  ASSERT_LT(r.s.now_ms() - t0, 4900u);
  r.s.run_ms(4900 - (r.s.now_ms() - t0));
  EXPECT_EQ(r.s.scan->sched->enabled, 0);
  EXPECT_EQ(r.reasons(), MRM_REASON_HOST_SCAN | MRM_REASON_CONNECTION);
  r.s.run_ms(200);
  // The scheduler re-enabled itself; the manager follows it.
  EXPECT_EQ(r.s.scan->sched->enabled, 1);
  EXPECT_EQ(r.reasons(), 0u);
}

FW_TEST(SrmRm, JoinDuringAConnectionStillReachesPno) {
  RmRig r(chip);
  TestClient pno;
  r.register_client(SRM_CLIENT_PNO, &pno);
  r.from_host(hal_msg(16, 40));
  r.from_host(hal_msg(20, 40));
  EXPECT_TRUE(wlan_test::logged("connectionInProgress is already set"));
  EXPECT_EQ(pno.types, (std::vector<uint32_t>{16, 20}));
  EXPECT_EQ(r.hal_types(), (std::vector<uint16_t>{16, 20}));
  // PNO holding the join: it waits for the client's release.
  pno.verdict = SRM_MSG_HOLD;
  r.from_host(hal_msg(20, 40));
  EXPECT_EQ(r.hal_types().size(), 2u);
  r.s.on([] { WLANSRM_RM_MsgCback(); });
  chip.run_until_idle();
  EXPECT_EQ(r.hal_types(), (std::vector<uint16_t>{16, 20, 20}));
}

FW_TEST(SrmRm, SetLinkOfTheWrongSizePassesUnchanged) {
  RmRig r(chip);
  for (uint32_t len : {23u, 25u}) {
    Msg m = set_link(2, len);
    r.from_host(m);
    ASSERT_FALSE(g_hal.empty());
    EXPECT_EQ(g_hal.back().bytes, m);
    EXPECT_EQ(r.reasons(), 0u);
  }
  // 24 bytes, state 2: the set-link reason until its response.
  r.from_host(set_link(2));
  EXPECT_EQ(r.reasons(), MRM_REASON_SET_LINK);
  r.to_host(status_msg(45, 0));
  EXPECT_EQ(r.host_types(), (std::vector<uint16_t>{45}));
  EXPECT_EQ(r.reasons(), 0u);
  // Only 0 and 1 are the connection's states: a state word with any other byte set
  // takes the set-link reason as well.
  for (uint32_t state : {0x100u, 0x10000u, 0x1000000u, 0x80000000u}) {
    r.from_host(set_link(state));
    EXPECT_EQ(r.reasons(), MRM_REASON_SET_LINK) << std::hex << state;
    r.to_host(status_msg(45, 0));
    EXPECT_EQ(r.host_types(), (std::vector<uint16_t>{45}));
    EXPECT_EQ(r.reasons(), 0u);
  }
  // State 1 starts a connection.
  r.from_host(set_link(1));
  EXPECT_EQ(r.reasons(), MRM_REASON_CONNECTION);
  EXPECT_EQ(r.hal_types().size(), 8u);
  // A successful set-link response leaves the connection on; a failed one ends it.
  r.to_host(status_msg(45, 0));
  EXPECT_EQ(r.host_types(), (std::vector<uint16_t>{45}));
  EXPECT_EQ(r.reasons(), MRM_REASON_CONNECTION);
  EXPECT_EQ(gWlanSrmRmCtx.uConnectionInProgress, 1u);
  r.to_host(status_msg(45, 1));
  EXPECT_EQ(r.host_types(), (std::vector<uint16_t>{45}));
  EXPECT_EQ(r.reasons(), 0u);
  EXPECT_EQ(gWlanSrmRmCtx.uConnectionInProgress, 0u);
}

FW_TEST(SrmRm, DeleteBssRunsItsSixPasses) {
  RmRig r(chip);
  std::vector<uint32_t> order;
  TestClient pno, roam, obss;
  for (TestClient* c : {&pno, &roam, &obss}) c->order = &order;
  r.register_client(SRM_CLIENT_PNO, &pno);
  r.register_client(SRM_CLIENT_ROAM, &roam);
  r.register_client(SRM_CLIENT_OBSS, &obss);
  // A P2P group owner at BSS 0 with a one-shot absence running.
  r.s.on([] {
    hal_table::g_bss[0].flags |= 1;
    hal_table::g_bss[0].halBssPersona = 3;
  });
  Msg noa = hal_msg(119, 27);
  noa[26] = 4;
  put32(noa, 22, 0x12345678);  // the one-shot duration, logged as read
  r.from_host(noa);
  ASSERT_EQ(r.reasons(), MRM_REASON_NOA);
  EXPECT_TRUE(wlan_test::logged("single_noa_duration=305419896"));
  Msg del = hal_msg(18, 12);
  del[8] = 0;
  r.direct(0, del, [&] {
    // Pass 2 set the delete reason, pass 3 ended the absence's without resuming.
    EXPECT_EQ(gWlanSrmRmCtx.uMrmScanDisableSrc, MRM_REASON_DELETE_BSS);
    EXPECT_EQ(gWlanSrmRmCtx.resumePending, 0);
  });
  chip.run_until_idle();
  EXPECT_EQ(order, (std::vector<uint32_t>{SRM_CLIENT_ROAM, SRM_CLIENT_OBSS, SRM_CLIENT_PNO}));
  EXPECT_EQ(r.hal_types(), (std::vector<uint16_t>{119, 18}));
  r.to_host(status_msg(19, 0));
  EXPECT_EQ(r.host_types(), (std::vector<uint16_t>{19}));
  EXPECT_EQ(r.reasons(), 0u);
}

FW_TEST(SrmRm, ClientMessagesWithoutTheirClient) {
  RmRig r(chip);
  r.s.on([] { EXPECT_EQ(WLANSRM_RM_Client_Deregister(SRM_CLIENT_PNO), 0); });
  scan_test::without_scan_clients(r.s);
  // Batch scan and OBSS messages are freed; PNO and extended scan ones pass.
  for (uint16_t t : {222, 224, 254, 255}) r.from_host(hal_msg(t, 40));
  EXPECT_TRUE(g_hal.empty());
  EXPECT_TRUE(r.host_types().empty());
  EXPECT_TRUE(wlan_test::pools_full());
  for (uint16_t t : {147, 269, 91}) r.from_host(hal_msg(t, 40));
  EXPECT_EQ(r.hal_types(), (std::vector<uint16_t>{147, 269, 91}));
  // A registered client that consumes its message.
  TestClient batch;
  batch.verdict = SRM_MSG_HANDLED;
  r.register_client(SRM_CLIENT_BATCHSCAN, &batch);
  r.from_host(hal_msg(226, 40));
  EXPECT_EQ(batch.types, (std::vector<uint32_t>{226}));
  EXPECT_EQ(g_hal.size(), 3u);
  EXPECT_TRUE(wlan_test::pools_full());
  // Registration checks.
  r.s.on([] {
    const WLANSRM_RM_ClientRecord rec = {TestClient::handle, nullptr};
    EXPECT_EQ(WLANSRM_RM_Client_Register(0, &rec), -1);
    EXPECT_EQ(WLANSRM_RM_Client_Register(8, &rec), -1);
    EXPECT_EQ(WLANSRM_RM_Client_Deregister(SRM_CLIENT_BATCHSCAN), 0);
  });
  r.from_host(hal_msg(226, 40));
  EXPECT_EQ(batch.types.size(), 1u);
}

// Four messages fill the hold: a fifth held by its client, a host scan's request and
// its finish response each go on at once, and the four go on at their releases.
FW_TEST(SrmRm, MessagesFindingTheHoldFullGoOnAtOnce) {
  RmRig r(chip);
  TestClient roam;
  roam.verdict = SRM_MSG_HOLD;
  r.register_client(SRM_CLIENT_ROAM, &roam);
  for (int i = 0; i < 4; ++i) r.from_host(hal_msg(91, 40));
  EXPECT_EQ(gWlanSrmRmCtx.heldCount, 4);
  EXPECT_TRUE(g_hal.empty());
  r.from_host(hal_msg(91, 40));
  EXPECT_EQ(r.hal_types(), (std::vector<uint16_t>{91}));
  r.from_host(hal_msg(4, 20));
  EXPECT_EQ(r.hal_types(), (std::vector<uint16_t>{91, 4}));
  EXPECT_EQ(r.reasons(), MRM_REASON_HOST_SCAN);
  r.to_host(status_msg(11, 0));
  EXPECT_EQ(r.host_types(), (std::vector<uint16_t>{11}));
  EXPECT_EQ(r.reasons(), 0u);
  EXPECT_EQ(gWlanSrmRmCtx.heldCount, 4);
  for (int i = 0; i < 4; ++i) r.s.on([] { WLANSRM_RM_MsgCback(); });
  chip.run_until_idle();
  EXPECT_EQ(r.hal_types(), (std::vector<uint16_t>{91, 4, 91, 91, 91, 91}));
  EXPECT_EQ(gWlanSrmRmCtx.heldCount, 0);
  EXPECT_TRUE(wlan_test::pools_full());
}

FW_TEST(SrmRm, TheTrapTypeAndShortMessagesPass) {
  RmRig r(chip);
  r.from_host(hal_msg(0x7FFF, 12));
  Msg short_init = hal_msg(4, 7);
  r.from_host(short_init);
  EXPECT_EQ(r.hal_types(), (std::vector<uint16_t>{0x7FFF, 4}));
  EXPECT_EQ(r.reasons(), 0u);
}

FW_TEST(SrmRm, HeldResponseAndHeldRequestGoOnInOrder) {
  RmRig r(chip);
  // FINISH_SCAN_RSP waits for the resume; ENTER_BMPS_REQ arrives before it.
  client_scan(r, {{2, [&] { inject(0, hal_msg(4, 20)); }},
                  {4, [&] {
                     inject(MSG_DIR_HAL2Host, status_msg(11, 0));
                     inject(0, hal_msg(78, 40));
                     ASSERT_EQ(gWlanSrmRmCtx.heldCount, 2);
                     EXPECT_EQ(gWlanSrmRmCtx.held[0].waitsFor, MRM_WAIT_RESUMED);
                     EXPECT_EQ(gWlanSrmRmCtx.held[1].waitsFor, MRM_WAIT_SUSPENDED);
                   }}});
  EXPECT_EQ(r.host_types(), (std::vector<uint16_t>{11}));
  EXPECT_EQ(r.hal_types(), (std::vector<uint16_t>{4, 78}));
  const std::string log = scan_test::log_text();
  EXPECT_LT(log.rfind("msgCB-type 11"), log.rfind("msgCB-type 78"));
  EXPECT_EQ(r.reasons(), MRM_REASON_ENTER_BMPS);
  EXPECT_EQ(gWlanSrmRmCtx.heldCount, 0);
  // Another requestor's disable while the reason is set and nothing is held.
  r.s.on([&] { WLANSCAN_DisableScanScheduler(r.s.scan, SCAN_REQUESTOR_WMI_HOST, 2000); });
  chip.run_until_idle();
  EXPECT_TRUE(wlan_test::logged("No message buffered for Host!"));
  r.to_host(status_msg(97, 0));
  EXPECT_EQ(r.host_types(), (std::vector<uint16_t>{97}));
  EXPECT_EQ(r.reasons(), 0u);
  // The firmware runs on: the next host scan goes through as before.
  r.from_host(hal_msg(4, 20));
  EXPECT_EQ(r.hal_types(), (std::vector<uint16_t>{4, 78, 4}));
}

FW_TEST(SrmRm, NoaExpiryAndIndications) {
  RmRig r(chip);
  Msg noa = hal_msg(119, 27);
  noa[26] = 4;
  put32(noa, 22, 0x12345678);  // the one-shot duration, logged as read
  r.from_host(noa);
  ASSERT_EQ(r.reasons(), MRM_REASON_NOA);
  EXPECT_TRUE(wlan_test::logged("single_noa_duration=305419896"));
  // Status 25 in the start indication keeps the reason; another failure ends it.
  Msg ind = status_msg(184, 25, 16);
  r.to_host(ind);
  EXPECT_EQ(r.reasons(), MRM_REASON_NOA);
  r.s.on([] { WLAN_MRM_SingleNoaExpiredCB(); });
  chip.run_until_idle();
  EXPECT_EQ(r.reasons(), 0u);
  // A periodic absence (byte 26 not 4) sets nothing.
  noa[26] = 1;
  r.from_host(noa);
  EXPECT_EQ(r.reasons(), 0u);
  noa[26] = 4;
  r.from_host(noa);
  r.to_host(status_msg(120, 3));
  EXPECT_EQ(r.reasons(), 0u);
  EXPECT_EQ(r.host_types(), (std::vector<uint16_t>{184, 120}));
}

// The scan-mutex history: the index moves on before each write and after 255 comes 0;
// each record holds the values from before its operation.
FW_TEST(SrmRm, TheHistoryRingWrapsAfter255) {
  RmRig r(chip);
  r.s.on([] { gMrmHistoryIndex = 254; });
  r.from_host(hal_msg(4, 20));
  ASSERT_EQ(r.reasons(), MRM_REASON_HOST_SCAN);
  const MrmHistoryEntry& start = gMrmHistory[255];
  EXPECT_EQ(start.code, 0x4001u);
  EXPECT_EQ(start.reason, MRM_REASON_HOST_SCAN);
  EXPECT_EQ(start.uMrmScanDisableSrc, 0u);
  EXPECT_EQ(start.msgType, 4u);
  EXPECT_EQ(start.direction, MSG_DIR_Host2HAL);
  const MrmHistoryEntry& suspended = gMrmHistory[0];
  EXPECT_EQ(suspended.code, static_cast<uint32_t>(WMI_SCAN_EVENT_SCHEDULER_DISABLED));
  EXPECT_EQ(suspended.reason, MRM_REASON_HOST_SCAN) << "the requested sources before the event";
  EXPECT_EQ(suspended.uMrmScanDisableSrc, MRM_REASON_HOST_SCAN);
  EXPECT_EQ(suspended.suspendPending, 1);
  EXPECT_EQ(suspended.msgType, 0x7FFFu);
  EXPECT_EQ(suspended.direction, 0);
  EXPECT_EQ(gMrmHistoryIndex, 0u);
  // A record names the type of any message that has one, however short.
  r.s.on([] {
    uint8_t two[2] = {0x34, 0x12};
    EXPECT_EQ(WLAN_MRM_End_ScanMutex(&gWlanSrmRmCtx, MRM_REASON_NOA, two, 2, MSG_DIR_Host2HAL, 0, 0), 0u);
  });
  EXPECT_EQ(gMrmHistoryIndex, 1u);
  EXPECT_EQ(gMrmHistory[1].code, 0x4002u);
  EXPECT_EQ(gMrmHistory[1].msgType, 0x1234u);
}

}  // namespace
