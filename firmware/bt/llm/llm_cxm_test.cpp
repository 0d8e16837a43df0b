// The link manager's coexistence callbacks on the booted firmware: the manager's
// table holds them after the controller's start; the WLAN channel mask and the LTE
// channel range leave the host classification and reach an AFH slave as
// LMP_set_AFH, and come back; the LTE connected state, the 3-wire sense, the
// role-switch and low-power commands; the clock reads and the link-critical query.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bt_config.h"
#include "bt_hci_fixture.h"
#include "bt_vendor.h"
#include "cxm_state.h"
#include "cxm_wwan_test_support.h"
#include "firmware_test.h"
#include "llm_afh.h"
#include "llm_conndb.h"
#include "llm_cxm.h"
#include "llm_cxm_test_support.h"
#include "llm_data.h"
#include "llm_lmp_test_support.h"
#include "llm_pending.h"
#include "llm_power.h"
#include "llm_test_task.h"
#include "llm_txp.h"
#include "sys_db.h"
#include "wlan_log.h"

using namespace lmp_test;
using llm_test::on_task;
using bt_test::Bytes;

namespace {
constexpr uint64_t kMs = bt_test::kMs;
LLM_LmRecord* g_conn;
std::vector<Pdu> g_pdus;

// Callbacks run on the test task as the manager's thread calls them; then the
// message module and the LLM workloop act on them.
struct Coex : cxm_llm_test::Booted {
  using Booted::Booted;
  void call(std::function<void()> work) {
    on_task(chip, std::move(work));
    chip.run_for(5 * kMs);
  }
};

// The manager's own log holds `text`.
bool manager_logged(const char* text) {
  const WLAN_LogRing& r = gWlanLogRings[WLAN_LOG_RING_TASK];
  if (!r.bytes) return false;
  return std::string(reinterpret_cast<const char*>(r.bytes), r.size).find(text) != std::string::npos;
}

// A master link to a peer that hops adaptively; what its set-up sent is dropped.
void afh_master(sim::Chip& chip) {
  on_task(chip, [] {
    g_conn = make_link(true, 1);
    if (!g_conn) return;
    g_conn->proc.remote_features[4] = 0x18;
    g_conn->proc.poll_interval = 400;
    LLM_afhConnectionSetup(g_conn);
    (void)sent(g_conn);
  });
  ASSERT_NE(g_conn, nullptr);
  // The enabling map's instant passes before the coexistence changes come.
  for (int i = 0; i < 500 && g_conn->afh.instant_state != LLM_AFH_INSTANT_NONE; ++i) chip.run_for(10 * kMs);
  ASSERT_EQ(g_conn->afh.state, LLM_AFH_ON);
}
std::vector<Pdu> take(sim::Chip& chip) {
  on_task(chip, [] { g_pdus = sent(g_conn); });
  return g_pdus;
}
bool usable(const uint8_t* map, uint32_t c) { return (map[c / 8] >> (c % 8)) & 1; }
// The channels of 0..78 the map leaves out.
std::vector<uint32_t> removed(const uint8_t* map) {
  std::vector<uint32_t> out;
  for (uint32_t c = 0; c < LLM_AFH_CHANNELS; ++c)
    if (!usable(map, c)) out.push_back(c);
  return out;
}
std::vector<uint32_t> range(uint32_t a, uint32_t b) {
  std::vector<uint32_t> out;
  for (uint32_t c = a; c <= b; ++c) out.push_back(c);
  return out;
}
std::vector<uint32_t> host_removed() { return removed(LLM_afh.host_map); }
}  // namespace

FW_TEST(CxmRegistration, TheManagerHoldsTheLinkManagersThirteenEntries) {
  Coex t(chip);
  const CxM_BtCallbacksType& c = CxM_BtCallbacks;
  EXPECT_EQ(c.AFH_ChanMap, &CxM_MSG_CP2BT_AFH_ChanMap);
  EXPECT_EQ(c.LTE_AFHChanMap, &CxM_MSG_CP2BT_LTE_AFHChanMap);
  EXPECT_EQ(c.getBtClkN, &CxM_CLOCK_getBtClkN);
  EXPECT_EQ(c.ConfigCoex_helper, &CxM_MSG_CP2BT_ConfigCoex_helper);
  EXPECT_EQ(c.RoleSwitch2M, &CxM_MSG_CP2BT_RoleSwitch2M);
  EXPECT_EQ(c.SetLocalLps, &CxM_MSG_CP2BT_SetLocalLps);
  EXPECT_EQ(c.getBtPiconetClkN, &CxM_CLOCK_getBtPiconetClkN);
  EXPECT_EQ(c.LTE_ConnectedState, &CxM_MSG_CP2BT_LTE_ConnectedState);
  EXPECT_EQ(c.ForcePTALowPriority, &CxM_CP2BT_ForcePTALowPriority);
  EXPECT_EQ(c.IsBTLinkCritical, &CxM_MSG_CP2BT_IsBTLinkCritical);
  EXPECT_EQ(c.CalClockOffset, &CxM_CLOCK_CalClockOffset);
  EXPECT_EQ(c.LTE_SetFrameSyncCapture, &CxM_CP2BT_LTE_SetFrameSyncCapture);
  EXPECT_EQ(c.SimGetRand, &CxM_CP2BT_SimGetRand);
  EXPECT_TRUE(manager_logged("CxM BT Registered"));
  EXPECT_FALSE(manager_logged("CxM_MSG_CP2BT_IsBTLinkCritical is NULL"));
  EXPECT_NE(LLM_cxmWorkloop, nullptr) << "the message module runs";
  // Two draws of the frame simulation's random source differ.
  static uint32_t a, b;
  on_task(chip, [] {
    a = CxM_BtCallbacks.SimGetRand();
    b = CxM_BtCallbacks.SimGetRand();
  });
  EXPECT_NE(a, b);
  EXPECT_LE(a, 0xFFFFu);
}

// WLAN channel 1 (2412 MHz) covers Bluetooth channel 10 and the item's half-width
// around it; the exclusion reaches the slave and is given back by mask 0.
FW_TEST(CxmAfh, WlanChannelsLeaveTheHostMapUntilTheirMaskChanges) {
  Coex t(chip);
  afh_master(chip);
  const uint8_t half = BT_CFG_Item(53)[10];
  ASSERT_EQ(half, 11);
  const std::vector<uint32_t> wlan1 = range(0, 10 + half);
  t.call([] { CxM_BtCallbacks.AFH_ChanMap(0x0001); });
  EXPECT_TRUE(t.saw("LLM CxM - Rx'd WLAN ChanMap - 0x0001"));
  EXPECT_EQ(host_removed(), wlan1);
  std::vector<Pdu> pdus = take(chip);
  ASSERT_EQ(pdus.size(), 1u);
  ASSERT_EQ(pdus[0][0], 60 << 1) << "LMP_set_AFH";
  EXPECT_EQ(removed(pdus[0].data() + 6), wlan1);

  // Channels 15 and 16 do not exist: bits 14 and 15 remove nothing more.
  t.call([] { CxM_BtCallbacks.AFH_ChanMap(0xC001); });
  EXPECT_EQ(host_removed(), wlan1);

  // With an LTE range over 0..5, mask 0 gives back all but the LTE channels.
  t.call([] { CxM_BtCallbacks.LTE_AFHChanMap(0, 5); });
  t.call([] { CxM_BtCallbacks.AFH_ChanMap(0); });
  EXPECT_EQ(host_removed(), range(0, 5));

  // A classification from the host replaces the map: everything usable until the
  // next coexistence message.
  t.call([] { CxM_BtCallbacks.AFH_ChanMap(0x0001); });
  Bytes cmd{0x3F, 0x0C, 0x0A};
  cmd.insert(cmd.end(), LLM_AFH_DEFAULT_MAP, LLM_AFH_DEFAULT_MAP + 10);
  (void)bt_test::exchange(t.bt, cmd);
  EXPECT_TRUE(host_removed().empty());
  t.call([] { CxM_BtCallbacks.LTE_AFHChanMap(0, 5); });
  EXPECT_EQ(host_removed(), wlan1) << "the next message removes both again";
}

// A WLAN channel n (1..13 at 2412 + 5 (n - 1) MHz, 14 at 2484 MHz) takes the
// Bluetooth channels within the configured half width of its centre; others none.
FW_TEST(CxmAfh, EachWlanChannelTakesTheChannelsAroundItsCentre) {
  Coex t(chip);
  const struct {
    uint16_t wlan;
    std::vector<uint32_t> cleared;
  } kRows[] = {
      {1, range(7, 13)}, {6, range(32, 38)}, {13, range(67, 73)}, {14, range(79, 78)},
      {0, {}},           {15, {}},
  };
  on_task(chip, [] { BT_CFG_ItemForWrite(53)[10] = 3; });
  for (const auto& r : kRows) {
    SCOPED_TRACE(testing::Message() << "WLAN channel " << r.wlan);
    static uint16_t wlan;
    static uint8_t map[10];
    wlan = r.wlan;
    on_task(chip, [] {
      std::copy(LLM_AFH_DEFAULT_MAP, LLM_AFH_DEFAULT_MAP + 10, map);
      LLM_afhClearWlanChannel(wlan, map);
    });
    EXPECT_EQ(removed(map), r.cleared);
  }
  // Half width 5 reaches channel 14's centre (82) from 77: 77 and 78 go.
  static uint8_t map[10];
  on_task(chip, [] {
    BT_CFG_ItemForWrite(53)[10] = 5;
    std::copy(LLM_AFH_DEFAULT_MAP, LLM_AFH_DEFAULT_MAP + 10, map);
    LLM_afhClearWlanChannel(14, map);
  });
  EXPECT_EQ(removed(map), range(77, 78));
}

FW_TEST(CxmAfh, TheLteRangeLeavesTheHostMapAndEmptyRangesRemoveNothing) {
  Coex t(chip);
  afh_master(chip);
  on_task(chip, [] { LLM_lteClock.lte_timing_active = 1; });
  t.call([] { CxM_BtCallbacks.LTE_AFHChanMap(0, 19); });
  EXPECT_TRUE(t.saw("LLM CxM - Rx'd LTE low Ch - 0x0000 LTE high Ch - 0x0013"));
  EXPECT_EQ(host_removed(), range(0, 19));
  std::vector<Pdu> pdus = take(chip);
  ASSERT_FALSE(pdus.empty());
  EXPECT_EQ(removed(pdus.back().data() + 6), range(0, 19));
  EXPECT_EQ(LLM_lteClock.lte_timing_active, 1);
  struct Case {
    uint32_t low, high;
  };
  // No channels (and LTE timing ends), low above high, an end at 80: all reopen.
  for (Case c : {Case{0, 0}, Case{30, 20}, Case{70, 80}, Case{80, 81}}) {
    static Case k;
    k = c;
    t.call([] { CxM_BtCallbacks.LTE_AFHChanMap(k.low, k.high); });
    EXPECT_TRUE(host_removed().empty()) << c.low << ".." << c.high;
    t.call([] { CxM_BtCallbacks.LTE_AFHChanMap(0, 19); });
  }
  EXPECT_EQ(LLM_lteClock.lte_timing_active, 0) << "LTE without channels ends the LTE timing";
  t.call([] { CxM_BtCallbacks.LTE_AFHChanMap(78, 79); });
  EXPECT_EQ(host_removed(), range(78, 78)) << "channel 79 is no channel";
}

FW_TEST(CxmMessages, TheLteConnectedStateAsksThePeerForMaximumPower) {
  Coex t(chip);
  on_task(chip, [] {
    g_conn = make_link(true, 1);
    g_conn->proc.remote_features[2] = 0x04;
    g_conn->proc.remote_features[7] = 0x04;
    LLM_localDevice.features[7] |= 0x04;
    g_conn->txp.measure_flags = LLM_TXP_FIRST_SAMPLE;
    g_conn->txp.measure = 4000;
  });
  t.call([] { CxM_BtCallbacks.LTE_ConnectedState(1); });
  EXPECT_TRUE(t.saw("LLM CxM - calling CXM_LMP_SET_MAX_PWR_REQ..."));
  EXPECT_TRUE(t.saw("LLM CxM - Rx'd LTE connected state - 0x0001"));
  EXPECT_EQ(LLM_CxmState.flags & LLM_CXM_MAX_POWER, LLM_CXM_MAX_POWER);
  on_task(chip, [] {
    for (int i = 0; i < 3; ++i) LLM_evaluateGenPowerControl();
    g_pdus = sent(g_conn);
  });
  EXPECT_EQ(g_pdus, (std::vector<Pdu>{ext(31, 0, {2})})) << "LMP_power_control_req: maximum";
  t.call([] { CxM_BtCallbacks.LTE_ConnectedState(0x100); });  // low byte 0
  EXPECT_TRUE(t.saw("LLM CxM - calling CXM_LMP_CLEAR_MAX_PWR_REQ..."));
  EXPECT_EQ(LLM_CxmState.flags & LLM_CXM_MAX_POWER, 0);
}

FW_TEST(CxmMessages, TheThreeWireSenseWritesThePriorityMask) {
  Coex t(chip);
  on_task(chip, [] {
    uint8_t* writable = BT_CFG_ItemForWrite(53);
    writable[12] = 0xF5;  // the priority pins, both bytes
    writable[13] = 0x5A;
  });
  constexpr uint16_t pins = 0x5AF5;
  constexpr uint16_t kSense = 0x0030;
  on_task(chip, [] { LLM_cxmThreeWireSense = kSense; });
  struct Case {
    uint32_t selection;
    uint32_t reg;
    uint16_t mask;
  };
  for (Case c : {Case{1, static_cast<uint16_t>(pins & ~kSense), static_cast<uint16_t>(~kSense)},
                 Case{0, pins, 0xFFFF}, Case{2, pins, 0xFFFF}}) {
    static uint32_t s;
    s = c.selection;
    t.call([] { CxM_BtCallbacks.ConfigCoex_helper(s); });
    EXPECT_EQ(chip.bt_baseband().coex_written(), c.reg) << "selection " << c.selection;
    EXPECT_EQ(PFAL_DBG_RfEnableMask(), c.mask) << "selection " << c.selection;
  }
}

FW_TEST(CxmDirect, ClockReadsAndTheLinkCriticalQuery) {
  Coex t(chip);
  static uint32_t piconet_clock, db_clock, le_clock, native, ok, le_ok;
  static uint32_t critical[3];
  on_task(chip, [] {
    g_conn = make_link(false, 2);
    g_conn->link->piconet->offset = {1000, 0};
    LLM_LinkRecord* le = LLM_standinAddLink(3, LLM_LINK_LE, 0x81, 5, 0);
    ok = CxM_BtCallbacks.getBtPiconetClkN(&piconet_clock, 2);
    db_clock = SYS_DB_GetPiconetClock(g_conn->link->piconet);
    le_clock = 0xDEAD;
    le_ok = CxM_BtCallbacks.getBtPiconetClkN(&le_clock, le ? 5 : 5);
    (void)CxM_BtCallbacks.getBtClkN(&native);
    const uint32_t now = SYS_DB_GetNativeClock();
    g_conn->link->last_activity = (now - 9599) & 0x0FFFFFFF;
    critical[0] = CxM_BtCallbacks.IsBTLinkCritical();
    g_conn->link->last_activity = (now - 9600) & 0x0FFFFFFF;
    critical[1] = CxM_BtCallbacks.IsBTLinkCritical();
    // A link that is no longer connected counts only while its sniff is pending.
    g_conn->link->state = 0x01;
    critical[2] = CxM_BtCallbacks.IsBTLinkCritical();
    g_conn->link->state = 0x81;
  });
  EXPECT_EQ(ok, 1u);
  EXPECT_EQ(piconet_clock, db_clock);
  EXPECT_NE(piconet_clock, native) << "the slave piconet's clock is not the native one";
  EXPECT_EQ(le_ok, 0u);
  EXPECT_EQ(le_clock, 0u);
  EXPECT_TRUE(t.saw("CxM - MESSAGE ERROR -could not find the hciHandle:5"));
  EXPECT_EQ(critical[0], 0u);
  EXPECT_EQ(critical[1], 1u);
  EXPECT_EQ(critical[2], 0u);
  t.call([] { CxM_BtCallbacks.ForcePTALowPriority(1); });
  EXPECT_EQ(LLM_CxmState.force_pta_low, 1);
  EXPECT_TRUE(t.saw("CxM - LLM_CxM_EnableForcePTALowPriority:1"));
}

// The manager's role-switch request (0x1004) asks for master on the link and clears
// its low-power bit 0; the low-power commands (0x1006) set and clear bits 0 and 2.
FW_TEST(CxmMessages, RoleSwitchAndLowPowerCommandsReachTheLink) {
  Coex t(chip);
  on_task(chip, [] {
    g_conn = make_link(false, 2);
  });
  ASSERT_EQ(g_conn->link->coex_lps, 0xFF);
  t.call([] { CxM_BtCallbacks.RoleSwitch2M(2); });
  EXPECT_TRUE(t.saw("LLM CxM - Sending Role Switch Req"));
  // The slave asks its peer for the switch to master.
  chip.run_for(10 * kMs);
  bool switch_req = false;
  for (const auto& p : take(chip)) switch_req = switch_req || (!p.empty() && (p[0] >> 1) == 19);
  EXPECT_TRUE(switch_req) << "no LMP_switch_req";
  EXPECT_EQ(g_conn->link->coex_lps, 0xFE);
  struct Case {
    uint32_t command;
    uint8_t after;
  };
  for (Case c : {Case{3, 0xFA}, Case{0, 0xFB}, Case{2, 0xFF}, Case{1, 0xFE}, Case{9, 0xFE}}) {
    static uint32_t cmd;
    cmd = c.command;
    t.call([] { CxM_BtCallbacks.SetLocalLps(2, cmd); });
    EXPECT_EQ(g_conn->link->coex_lps, c.after) << "command " << c.command;
  }
  EXPECT_TRUE(t.saw("LLM CxM - Rx'd Uknown BT LLPS command - 0x9"));
  t.call([] { CxM_BtCallbacks.SetLocalLps(7, 0); });  // no link: nothing
  EXPECT_EQ(g_conn->link->coex_lps, 0xFE);
}

// The modem's WWAN indication of an LTE uplink at 2350 MHz (band 40) through the
// manager's WWAN client: Bluetooth channels 0-19 leave the host classification and
// the links are asked to run at maximum power; the modem's empty indication gives
// the channels back and ends both.
FW_TEST(CxmAfh, TheModemsLteBandReachesTheHostMapThroughTheManager) {
  using namespace cxm_wwan_test;
  ipc_router_test::Rig boot = ipc_router_test::boot(chip);
  cxm_test::Rig cxm(chip, *boot.apps);
  CoexServicePeer coex(*boot.rm, kServicePort);
  auto settle = [&] {
    for (int i = 0; i < 4; i++) {
      boot.pump();
      coex.serve();
    }
    boot.pump();
    chip.run_for(5 * kMs);
  };
  coex.advertise();
  settle();
  ASSERT_EQ(coex.clients(), 1u);
  ASSERT_EQ(CxM_BtCallbacks.LTE_AFHChanMap, &CxM_MSG_CP2BT_LTE_AFHChanMap) << "no double: the link manager's own";
  State band40;
  band40.sets.push_back({CoexServicePeer::kLte, {{2350000, 20000, CoexServicePeer::kUplink}}});
  ASSERT_EQ(coex.indicate(band40), 1);
  settle();
  EXPECT_EQ(LLM_CxmState.lte_low, 0);
  EXPECT_EQ(LLM_CxmState.lte_high, 19);
  EXPECT_EQ(host_removed(), range(0, 19));
  EXPECT_EQ(LLM_CxmState.flags & LLM_CXM_MAX_POWER, LLM_CXM_MAX_POWER);
  ASSERT_EQ(coex.indicate(State{}), 1);
  settle();
  EXPECT_TRUE(host_removed().empty());
  EXPECT_EQ(LLM_CxmState.flags & LLM_CXM_MAX_POWER, 0);
}
