// The link manager's side of the BSS and station life cycle, called as the HAL
// calls it after filling its tables on the MTP: the access-point role switches,
// the station roles' power-save words, the station link limits, the coexistence
// events and the SoftAP's beacon state at the last access-point role's end; then
// the small queries, the history rings and the BD word-16 helper.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "hal_rxp.h"
#include "pwrsave_bmps_tsf.h"
#include "pwrsave_pktflt.h"
#include "pwrsave_txptrn.h"
#include "chip_wlan.h"
#include "cli_log.h"
#include "diag_test_support.h"
#include "firmware_test.h"
#include "hal_ps.h"
#include "hal_ps_txptrn.h"
#include "hal_ra_adapt.h"
#include "hal_ra_core.h"
#include "hal_ra_sta.h"
#include "hal_core.h"
#include "hal_internal.h"
#include "hal_intr_regs.h"
#include "hal_mem_map.h"
#include "hal_slm_if.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "hal_tpe.h"
#include "slm_ap.h"
#include "slm_common.h"
#include "slm_mcc.h"
#include "slm_rx.h"
#include "slm_rx_route.h"
#include "slm_net_test_support.h"
#include "slm_test_support.h"
#include "wlan_test_support.h"
#include "wlan_util_io.h"

namespace {

using wlan_test::Rig;

constexpr uint8_t kBssid1[6] = {0x02, 0, 0, 0, 0xbb, 1};
constexpr uint32_t kApRegs[3][2] = {{0xfb080e68, 1u << 13}, {0xfb0801e0, 1u << 0}, {0xfb0801d8, 1u << 31}};

// A started link manager with BSS 0 (stations 1..3 in it) and BSS 1.
struct Life {
  sim::Chip& chip;
  Rig rig;
  tHalMacContext* pMac = nullptr;
  explicit Life(sim::Chip& c) : chip(c), rig(c) {
    EXPECT_EQ(rig.open_and_start().size(), 1u);
    WLAN_LogSetMask(WLAN_MODULE_SLM, 6, 1);
    slmLinkMonCfg = {};
    slmCoexWlanEventTap = tap;
    on([&] {
      pMac = halGetMacContext();
      ASSERT_TRUE(wlan_test::valid_stations(pMac, {1, 2, 3}));
      uint8_t bss1 = 0;
      halTable_GetBssIndex(pMac, kBssid1, &bss1);
      ASSERT_EQ(bss1, 1);
    });
  }
  template <typename F>
  void on(F f) {
    rig.host.component(f);
  }
  tHalBssEntry& bss(uint8_t b) { return hal_table::g_bss[b]; }
  tHalStaEntry& sta(uint8_t s) { return hal_table::g_sta[s]; }
  void set_bss(uint8_t b, uint8_t role, uint8_t persona, uint16_t interval = 100) {
    bss(b).systemRole = role;
    bss(b).halBssPersona = persona;
    bss(b).beaconInterval = interval;
    bss(b).dtimPeriod = 1;
  }
  uint32_t reg(uint32_t address) { return chip.memory().hw_value(address); }
  void clear_bits(uint32_t address, uint32_t bits) { chip.memory().hw_set(address, reg(address) & ~bits); }
  uint8_t cfg_byte(uint32_t offset) {
    uint8_t v = 0;
    on([&] { halReadDeviceMemory(slmGlobalCtx.fwStatusBlock + offset, &v, 1); });
    return v;
  }
  // Every coexistence event in order: the plain events (station 255) and the
  // extended ones.
  struct Event {
    uint32_t event;
    uint8_t sta;
    uint32_t index;  // the tap's own number
  };
  static std::vector<Event>& taps() {
    static std::vector<Event> t;
    return t;
  }
  static void tap(uint8_t, uint32_t event, uint8_t sta) {
    taps().push_back({event, sta, static_cast<uint32_t>(taps().size())});
  }
  // The plain events from tap number `first` on.
  std::vector<uint32_t> coex_events_from(size_t first) {
    std::vector<uint32_t> out;
    for (size_t i = first; i < taps().size(); ++i)
      if (taps()[i].sta == 255) out.push_back(taps()[i].event);
    return out;
  }
  // The events from tap number `first` on (plain or extended).
  std::vector<uint32_t> coex_events_since(uint32_t first, bool extended = false) {
    std::vector<uint32_t> out;
    for (const Event& e : taps())
      if (e.index >= first && (e.sta != 255) == extended) out.push_back(e.event);
    return out;
  }
  uint32_t tap_mark() { return static_cast<uint32_t>(taps().size()); }
};

// The first access-point-role BSS switches the shared AP hardware on and records
// itself in the configuration block; a second one touches none of it; deleting the
// first of two flushes nothing, deleting the last does and stops the SoftAP's
// pre-beacon timer with the protection held.
FW_TEST(SlmLife, AccessPointRoleCount) {
  Life L(chip);
  L.on([&] {
    L.set_bss(0, 1, 1);
    L.set_bss(1, 1, 1);
    L.bss(0).softApPeriod[0] = 300;
    L.bss(0).softApPeriod[1] = 700;
    L.bss(1).softApFlags = 1u << 21;
    L.bss(0).dtimPeriod = 0;
  });
  for (const auto& r : kApRegs) L.clear_bits(r[0], r[1]);
  gApCtx.protectionMask = 0;
  uint32_t mark = L.tap_mark();
  slmCommonGetBssPrivInfo(0)->pwr.pTsfLoReg = 0;
  L.on([&] { CommonAddBss(0, 0); });
  EXPECT_EQ(slmCommonGetBssPrivInfo(0)->pwr.pTsfLoReg, PWRSAVE_TSF_SLOT1_LO) << "the set-up names the BSS's TSF slot";
  for (const auto& r : kApRegs) EXPECT_EQ(L.reg(r[0]) & r[1], r[1]) << std::hex << r[0];
  EXPECT_EQ(slmCommonApRoleCount(), 1u);
  EXPECT_EQ(L.cfg_byte(FW_CFG_SLM_BYTE_353), 1);
  EXPECT_EQ(L.cfg_byte(FW_CFG_SLM_BYTE_345), 0);
  EXPECT_NE(gWlanFwCfgSystemFwRole & 1u << 1, 0u);  // BSS 0, persona 1
  EXPECT_EQ(L.coex_events_since(mark), std::vector<uint32_t>{5});
  EXPECT_EQ(mccContext.bssInfo[0].slotIdx, 0) << "MCC keeps the BSS in its first slot";
  EXPECT_EQ(mccContext.selfBeaconBssIdx, 0);
  EXPECT_TRUE(wlan_test::logged("AddBssSLM 0"));
  EXPECT_TRUE(wlan_test::logged("[SLM]: CommonAddBss. pBss->bssRole:1 . pBss->halBssPersona:1"));
  // The SoftAP's coexistence session: the interval in microseconds, beacon source 8,
  // and the next TBTT a DTIM period less one beacon interval away.
  const auto& session = slmCommonGetBssPrivInfo(0)->coexSession;
  EXPECT_EQ(session.beaconIntervalUs, 100u * 1024u);
  EXPECT_EQ(session.beaconSource, 8u);
  EXPECT_EQ(session.nextTbtt, 0u) << "no DTIM period: no distance";

  for (const auto& r : kApRegs) L.clear_bits(r[0], r[1]);
  mark = L.tap_mark();
  L.on([&] {
    L.bss(1).dtimPeriod = 3;
    CommonAddBss(1, 0);
  });
  EXPECT_EQ(slmCommonGetBssPrivInfo(1)->coexSession.nextTbtt, 200u) << "DTIM period 3: two beacon intervals";
  for (const auto& r : kApRegs) EXPECT_EQ(L.reg(r[0]) & r[1], 0u) << std::hex << r[0];
  EXPECT_EQ(slmCommonApRoleCount(), 2u);
  EXPECT_EQ(L.cfg_byte(FW_CFG_SLM_BYTE_345), 1);
  uint8_t active = 9;
  L.on([&] { EXPECT_EQ(Common_IsApRoleBssActive(&active), 1u); });
  EXPECT_EQ(active, 0);

  // The SoftAP's pre-beacon timer runs while an access-point role is there.
  L.on([] { ApBeacon_StartPreBeaconTmr(); });
  auto pre_beacon_on = [&] { return L.reg(HAL_INTR_MAIN_ENABLE[1]) >> AP_PRE_BEACON_SOURCE & 1; };
  ASSERT_EQ(pre_beacon_on(), 1u);
  mark = L.tap_mark();
  gCoalesce.gCoalesceDelay = 5;  // the receive queue's clean-up stops the coalescing timer
  // A SoftAP's end stops the two per-BSS timers of its record.
  slmCommonBssPrivInfo& rec0 = *slmCommonGetBssPrivInfo(0);
  L.on([&] {
    CorexTimer_Start(&rec0.keepAliveTimer, 5000, 1, 0, 0, [](void*) {}, nullptr);
    CorexTimer_Start(&rec0.linkMonTimer, 5000, 0, 0, 0, [](void*) {}, nullptr);
  });
  ASSERT_TRUE(rec0.keepAliveTimer.active && rec0.linkMonTimer.active);
  L.on([&] { Common_DelBss(0); });
  EXPECT_FALSE(rec0.keepAliveTimer.active);
  EXPECT_FALSE(rec0.linkMonTimer.active);
  EXPECT_EQ(slmCommonApRoleCount(), 1u);
  EXPECT_EQ(gCoalesce.gCoalesceDelay, 5u) << "no clean-up";
  EXPECT_EQ(pre_beacon_on(), 1u) << "the other BSS still beacons";
  EXPECT_EQ(gApCtx.protectionMask, 0);
  EXPECT_EQ(L.coex_events_since(mark), std::vector<uint32_t>{6});
  EXPECT_EQ(gWlanFwCfgSystemFwRole & 1u << 1, 0u);
  mark = L.tap_mark();
  L.on([&] { Common_DelBss(1); });
  EXPECT_EQ(slmCommonApRoleCount(), 0u);
  EXPECT_EQ(gCoalesce.gCoalesceDelay, 0u) << "the receive queue cleaned up";
  EXPECT_EQ(pre_beacon_on(), 0u) << "the pre-beacon timer stopped";
  // The mask's bit 0 holds the protection (bit 28 of the beacon control clear) until a
  // new beacon template ends it.
  EXPECT_EQ(gApCtx.protectionMask, 1);
  EXPECT_EQ(L.reg(AP_REG_BEACON_CTRL) & 1u << 28, 0u);
  // A further delete of an access-point-role BSS leaves the count at 0.
  L.on([&] { Common_DelBss(1); });
  EXPECT_EQ(slmCommonApRoleCount(), 0u);
  EXPECT_TRUE(wlan_test::pools_full());
}

// Bit 2 of the power-update register: a role-1 BSS sets it; a station BSS clears it
// when its access point is the one whose power-management frame the exception path
// recorded last, unless a SoftAP is up; a station BSS's end sets it again.
FW_TEST(SlmLife, PowerUpdateBit) {
  Life L(chip);
  constexpr uint32_t kPwrUpdate = 0xfb080a50;
  constexpr uint8_t kPeer[6] = {0x02, 0, 0, 0, 0xaa, 7}, kOther[6] = {0x02, 0, 0, 0, 0xaa, 8}, kNone[6] = {};
  struct Case {
    const char* what;
    const uint8_t* recorded;
    const uint8_t* peer;
    bool softApUp;
    bool cleared;
  } cases[] = {
      {"the recorded access point", kPeer, kPeer, false, true},
      {"another access point", kOther, kPeer, false, false},
      {"none recorded", kNone, kNone, false, false},
      {"a SoftAP is up", kPeer, kPeer, true, false},
  };
  for (const Case& c : cases) {
    L.on([&] {
      L.set_bss(1, c.softApUp ? 1 : 3, c.softApUp ? 1 : 0);
      L.set_bss(0, 3, 0);
      L.bss(0).peerStaIdx = 1;
      std::memcpy(L.sta(1).mac, c.peer, 6);
      std::memcpy(slmRxApPmFrameMac, c.recorded, 6);
      WLAN_Util_RegSetBits(kPwrUpdate, 4);
      CommonAddBss(0, 0);
    });
    EXPECT_EQ(L.reg(kPwrUpdate) & 4, c.cleared ? 0u : 4u) << c.what;
    L.on([&] { Common_DelBss(0); });
    EXPECT_EQ(L.reg(kPwrUpdate) & 4, 4u) << c.what << ": the station's end sets it";
  }
  EXPECT_TRUE(wlan_test::logged("clearing pwr update bit***"));
  std::memset(slmRxApPmFrameMac, 0, sizeof slmRxApPmFrameMac);
  L.clear_bits(kPwrUpdate, 4);
  L.on([&] {
    L.set_bss(0, 1, 1);
    CommonAddBss(0, 0);
  });
  EXPECT_EQ(L.reg(kPwrUpdate) & 4, 4u) << "a SoftAP sets it";
}

// A valid client (type 1) of a SoftAP with an index among the virtual stations is
// served as a virtual station when the chip supports them; its deletion ends that.
FW_TEST(SlmLife, SoftApClientsBeyondTheHardwareStations) {
  Life L(chip);
  // A virtual station's slice timer keeps the chip busy: each step is given 1 ms.
  const auto brief = [&](std::function<void()> f) {
    diag_test::component_work() = std::move(f);
    chip.interrupts().pulse(diag_test::kComponentLine);
    chip.run_for(19200);
  };
  struct Case {
    const char* what;
    uint8_t sta, staType, flags, role, support;
    bool virtualSta;
  } cases[] = {
      {"a SoftAP client", 18, 1, 1, 1, 1, true},
      {"the last virtual index", AP_VSTA_LAST, 1, 1, 7, 1, true},
      {"a type-2 entry", 18, 2, 1, 1, 1, false},
      {"an invalid entry", 18, 1, 0, 1, 1, false},
      {"no virtual stations", 18, 1, 1, 1, 0, false},
      {"a station BSS", 18, 1, 1, 3, 1, false},
  };
  for (const Case& c : cases) {
    brief([&] {
      L.set_bss(0, c.role, c.role == 3 ? 0 : 1);
      L.pMac->hal.vstaSupport = c.support;
      L.sta(c.sta) = {};
      L.sta(c.sta).bssIdx = 0;
      L.sta(c.sta).staType = c.staType;
      L.sta(c.sta).flags = c.flags;
      L.sta(c.sta).mac[5] = c.sta;
      Common_AddSta(c.sta, 0);
    });
    const auto vsta = [&] { return slmCommonGetStaPrivInfo(c.sta)->vstaState >> 16 & 1; };
    EXPECT_EQ(vsta(), c.virtualSta ? 1u : 0u) << c.what;
    brief([&] { Common_DelSta(c.sta); });
    EXPECT_EQ(vsta(), 0u) << c.what;
  }
  EXPECT_EQ(gApCtx.vsta.count, 0u);
}

// A role-4 BSS counts as an access-point role only while the marks byte has none of
// its index's bits: its update counts nothing. The marks hold the index values ORed.
FW_TEST(SlmLife, RoleFourCountsOnce) {
  Life L(chip);
  L.on([&] {
    L.set_bss(1, 4, 0);
    L.set_bss(0, 1, 1);
    CommonAddBss(1, 0);
  });
  EXPECT_EQ(slmCommonApRoleCount(), 1u);
  EXPECT_EQ(slmCommonApRoleMarks(), 1);
  L.on([&] { CommonAddBss(1, 1); });
  EXPECT_EQ(slmCommonApRoleCount(), 1u) << "the update of a marked role-4 BSS";
  L.on([&] { CommonAddBss(0, 0); });
  EXPECT_EQ(slmCommonApRoleCount(), 2u);
  EXPECT_EQ(slmCommonApRoleMarks(), 1) << "BSS 0's value adds no bit; BSS 1's stays";
  EXPECT_EQ(L.cfg_byte(FW_CFG_SLM_BYTE_345), 0);
  L.on([&] { Common_DelBss(1); });
  EXPECT_EQ(slmCommonApRoleCount(), 1u);
  EXPECT_EQ(slmCommonApRoleMarks(), 0);
}

// Station, IBSS and group-owner roles: the power-save words and the station-mode
// bit, the coexistence start and stop events, and the group owner's persona reset.
FW_TEST(SlmLife, RolesAndTheirEvents) {
  Life L(chip);
  struct Case {
    const char* what;
    uint8_t role, persona;
    std::vector<uint32_t> addEvents, delEvents;
  } cases[] = {
      {"station", 3, 0, {}, {}},
      {"P2P client", 3, 2, {12}, {13}},
      {"IBSS", 2, 0, {26}, {27}},
      {"no persona", 3, 4, {}, {}},
      {"group owner", 1, 3, {10}, {11}},
  };
  // BSS 1 stays valid for the last check; the cases see BSS 0 alone.
  L.on([&] { L.bss(1).flags &= ~1u; });
  for (const Case& c : cases) {
    L.on([&] { L.set_bss(0, c.role, c.persona); });
    L.on([] { halPS_SetVdevPsParam(halGetMacContext(), 0x1234); });  // the host's power-save setting
    L.clear_bits(0xfb080920, 1u << 19);
    size_t first = Life::taps().size();
    L.on([&] { CommonAddBss(0, 0); });
    EXPECT_EQ(L.coex_events_from(first), c.addEvents) << c.what;
    if (c.role == 3) {
      EXPECT_EQ(L.bss(0).slmFlags & 1u << 24, 1u << 24) << c.what;
      EXPECT_EQ((L.bss(0).slmPsWord >> 8) & 0xffff, 0x1234u) << c.what;
      EXPECT_EQ(L.reg(0xfb080920) & 1u << 19, 1u << 19) << c.what;
    }
    first = Life::taps().size();
    gCoalesce.gCoalesceDelay = 5;
    L.on([&] { Common_DelBss(0); });
    EXPECT_EQ(L.coex_events_from(first), c.delEvents) << c.what;
    if (c.role == 3) {
      // No other active BSS: the receive queue is flushed and the station-mode bit cleared.
      EXPECT_EQ(gCoalesce.gCoalesceDelay, 0u) << c.what;
      EXPECT_EQ(L.reg(0xfb080920) & 1u << 19, 0u) << c.what;
    }
  }
  EXPECT_EQ(L.bss(0).halBssPersona, 0);
  // Another station BSS still up keeps station mode when BSS 0 goes.
  L.on([&] {
    L.bss(1).flags |= 1u;
    L.set_bss(0, 3, 0);
    CommonAddBss(0, 0);
    Common_DelBss(0);
  });
  EXPECT_EQ(L.reg(0xfb080920) & 1u << 19, 1u << 19);
  EXPECT_TRUE(wlan_test::logged("RESET PERSONA"));
  EXPECT_TRUE(wlan_test::logged("IBSS addBss, report event to Coex"));
  // A setting word of 0 clears the flag again.
  L.on([&] {
    halPS_SetVdevPsParam(halGetMacContext(), 0);
    L.set_bss(0, 3, 0);
    CommonAddBss(0, 1);
  });
  EXPECT_EQ(L.bss(0).slmFlags & 1u << 24, 0u);
  EXPECT_EQ(L.bss(0).slmPsWord, 0u);
}

// Link limits of a SoftAP client and of a station link, one table.
FW_TEST(SlmLife, StationLinkLimits) {
  Life L(chip);
  struct Case {
    uint8_t persona;
    uint16_t beaconInterval, listenInterval;
    uint32_t linkMonSec;
    uint16_t limit;
    uint32_t timeoutMs;
  } cases[] = {
      {1, 400, 0, 10, 30, 10000},  // 1000 / 400 = 2, raised to 3
      {1, 100, 0, 10, 100, 10000},
      {1, 100, 10, 0, 200, 20000},
      {1, 100, 50, 0, 250, 25000},
      {1, 0, 0, 10, 30, 10000},     // no beacon interval: the floor of 3
      {3, 400, 0, 10, 30, 10000},   // group owner, its own settings
      {0, 100, 10, 10, 0, 1500},    // station link: the station value
  };
  for (const Case& c : cases) {
    slmLinkMonCfg = {};
    if (c.persona == 3) {
      slmLinkMonCfg.goLinkMonSec = c.linkMonSec;
    } else {
      slmLinkMonCfg.apLinkMonSec = c.linkMonSec;
    }
    slmLinkMonCfg.staLinkMonMs = 1500;
    L.on([&] {
      L.set_bss(0, c.persona == 0 ? 3 : 1, c.persona, c.beaconInterval);
      L.sta(1).listenInterval = c.listenInterval;
      L.sta(1).updateFlag = 0;
      Common_AddSta(1, 0);
    });
    EXPECT_EQ(slmCommonGetStaPrivInfo(1)->clientInactivityLimit, c.limit) << c.beaconInterval << "/" << c.listenInterval;
    EXPECT_EQ(L.sta(1).linkTimeout, c.timeoutMs) << c.beaconInterval << "/" << c.listenInterval;
  }
  EXPECT_TRUE(wlan_test::logged(" CFG+ APslmcommon 30 ucApLinkMonitorMsec 10"));
  EXPECT_TRUE(wlan_test::logged(" CFG+ GOslmcommon 30 ucApLinkMonitorMsec 10"));
  // The persona's keep-alive period in seconds becomes the BSS's in ms; none keeps it.
  struct {
    uint8_t persona;
    uint32_t apSec, goSec, ms;
  } keep[] = {{1, 5, 9, 5000}, {3, 5, 9, 9000}, {1, 0, 9, 1234}, {3, 5, 0, 1234}};
  for (const auto& k : keep) {
    slmLinkMonCfg = {};
    slmLinkMonCfg.apKeepAliveSec = k.apSec;
    slmLinkMonCfg.goKeepAliveSec = k.goSec;
    L.on([&] {
      L.set_bss(0, 1, k.persona);
      L.bss(0).keepAliveMs = 1234;
      L.sta(1).updateFlag = 0;
      Common_AddSta(1, 0);
    });
    EXPECT_EQ(L.bss(0).keepAliveMs, k.ms) << int(k.persona) << " " << k.apSec << "/" << k.goSec;
  }
}

// Station add and delete: the fresh add clears the record and counts the station,
// an update keeps both; the MU-MIMO access point's action-frame route; the TDLS
// peer's events and virtual station; the role-1 client's event and MCC call; the
// reserved argument's rate-adaptation add; a station without a BSS.
FW_TEST(SlmLife, StationAddAndDelete) {
  Life L(chip);
  L.on([&] {
    L.set_bss(0, 3, 0);
    CommonAddBss(0, 0);
  });
  EXPECT_EQ(slmCommonGetBssPrivInfo(0)->staCount, 0u);
  slmCommonGetStaPrivInfo(1)->btqmDisableReasons = 7;
  uint32_t mark = L.tap_mark();
  L.on([&] {
    L.sta(1).staType = 1;
    L.sta(1).muMimo = 1;
    Common_AddSta(1, 1);
  });
  EXPECT_EQ(slmCommonGetBssPrivInfo(0)->staCount, 1u);
  EXPECT_EQ(slmCommonGetStaPrivInfo(1)->btqmDisableReasons, 0u);
  // Action frames (subtype 13) of the MU-MIMO access point go to the firmware.
  EXPECT_EQ(slmCommonGetBssPrivInfo(0)->dpuRxMgmtRouting[2], 8192u);
  EXPECT_NE(L.reg(HAL_RXP_FILTER_BASE + 4 * 13) & 0x80000u, 0u);
  EXPECT_NE(gRaCore.activeSet & uint64_t{1} << 1, 0u) << "rate adaptation serves the peer";
  EXPECT_TRUE(wlan_test::logged("ADDBSS 0 for STA 1"));
  EXPECT_EQ(slmCommonGetStaPrivInfo(1)->descAddr,
            L.reg(SLM_REG_TPE_STA_DESC_BASE) + 1 * halTpeGeometry.block);
  // An update keeps the record and the count.
  slmCommonGetStaPrivInfo(1)->btqmDisableReasons = 7;
  L.on([&] {
    L.sta(1).updateFlag = 1;
    Common_AddSta(1, 0);
  });
  EXPECT_EQ(slmCommonGetBssPrivInfo(0)->staCount, 1u);
  EXPECT_EQ(slmCommonGetStaPrivInfo(1)->btqmDisableReasons, 7u);
  EXPECT_TRUE(wlan_test::logged("staIDX 1 @isP2P 0 action = 1, BTQM Disabled: 7"));
  mark = L.tap_mark();
  L.on([&] { Common_DelSta(1); });
  EXPECT_EQ(slmCommonGetBssPrivInfo(0)->dpuRxMgmtRouting[2], 0u);
  EXPECT_EQ(L.reg(HAL_RXP_FILTER_BASE + 4 * 13) & 0x80000u, 0u);
  EXPECT_EQ(L.reg(0xfb00f1a4), 0u);  // the VHT group registers cleared
  EXPECT_EQ(L.sta(1).muMimo, 0);
  EXPECT_EQ(gRaCore.activeSet & uint64_t{1} << 1, 0u);
  EXPECT_EQ(L.coex_events_since(mark), std::vector<uint32_t>{4}) << "the connection ends for coexistence";

  // A TDLS peer: the setup event and its virtual station; its update goes straight
  // to the virtual-station update.
  mark = L.tap_mark();
  L.on([&] {
    L.sta(2).staType = 4;
    L.sta(2).updateFlag = 0;
    Common_AddSta(2, 0);
    Common_TdlsConnComplete(2);
  });
  EXPECT_EQ(L.coex_events_since(mark, true), (std::vector<uint32_t>{23, 24}));
  EXPECT_EQ(slmCoexContext.session[0].tdlsPeer[2], 2) << "the TDLS link is up";
  EXPECT_NE(slmCoexContext.session[0].opContext & COEX_CTX_TDLS, 0u);
  EXPECT_NE(gRaCore.activeSet & uint64_t{1} << 2, 0u);  // a valid TDLS peer, directly
  const size_t extended = L.coex_events_since(0, true).size();
  L.on([&] {
    L.sta(2).updateFlag = 1;
    Common_AddSta(2, 0);
  });
  EXPECT_EQ(L.coex_events_since(0, true).size(), extended) << "the update ends before the set-up event";
  EXPECT_NE(gRaCore.activeSet & uint64_t{1} << 2, 0u);

  // A client of a role-1 BSS: event 15 and the MCC addition.
  L.on([&] {
    L.set_bss(0, 1, 1);
    L.sta(3).staType = 1;
    L.sta(3).updateFlag = 0;
  });
  mark = L.tap_mark();
  L.on([&] { Common_AddSta(3, 0); });
  EXPECT_EQ(L.coex_events_since(mark), std::vector<uint32_t>{15});
  EXPECT_EQ(mccContext.sched.forceCount, 0u) << "no MCC running: the station forces nothing";

  // A station whose BSS index names no BSS is logged and left alone.
  mark = L.tap_mark();
  L.on([&] {
    L.sta(3).bssIdx = 2;
    Common_AddSta(3, 0);
    Common_DelSta(3);
    L.sta(3).bssIdx = 0;
  });
  EXPECT_TRUE(wlan_test::logged(" BSS pointer is invalid for staIDX 3"));
  EXPECT_EQ(L.tap_mark(), mark) << "no coexistence event";
}

// Broadcast and self stations (types 2 and 3) get the BSS's management rate in their
// TPE rate words at their add; a peer (type 1) keeps what rate adaptation wrote.
FW_TEST(SlmLife, BroadcastAndSelfStationsTakeTheManagementRate) {
  Life L(chip);
  constexpr uint16_t mgmt = 8;  // the BSS's management (multicast) rate index
  L.on([&] {
    L.set_bss(0, 3, 0);
    CommonAddBss(0, 0);
    halSetMulticastRateIdx(L.pMac, mgmt);
  });
  struct {
    uint8_t type;
    bool takesMgmt;
  } rows[] = {{1, false}, {2, true}, {3, true}};
  for (const auto& r : rows) {
    for (uint32_t kind : {HAL_TPE_RATE_20MHZ, HAL_TPE_RATE_BD}) {
      uint32_t rate = 0xffff;
      L.on([&] {
        L.sta(1).staType = r.type;
        L.sta(1).updateFlag = 0;
        uint8_t* g = halTpe_GetStaDescRateInfo(L.pMac, 1, kind);
        ASSERT_NE(g, nullptr);
        uint32_t word = 0;
        std::memcpy(&word, g, 4);
        word &= ~0x1FFu;
        std::memcpy(g, &word, 4);
        halTpe_SetStaDescRateInfo(L.pMac, 1, kind, g);
        Common_AddSta(1, 0);
        std::memcpy(&word, halTpe_GetStaDescRateInfo(L.pMac, 1, kind), 4);
        rate = word & 0x1FF;
      });
      EXPECT_EQ(rate, r.takesMgmt ? mgmt : 0u) << "type " << int(r.type) << " kind " << kind;
    }
  }
  // A BSS without a self station takes the added station as its own: a broadcast
  // station added with the reserved argument is the BSSID's.
  L.on([&] {
    L.bss(0).selfStaIdx = 255;
    L.sta(1).staType = 2;
    L.sta(1).updateFlag = 0;
    Common_AddSta(1, 1);
  });
  EXPECT_TRUE(wlan_test::logged("ADDBSS 0 for BSSID 1"));
}

// Rate adaptation of a station with a valid record: the set-up refuses an index past the table and starts a station without a fixed rate
// automatically; the coexistence paths' rate floor is requester 0's, and while it
// stands the RSSI floor's requester 1 changes nothing; 287 everywhere clears it.
FW_TEST(SlmLife, RateAdaptationSetUpAndRateFloors) {
  Life L(chip);
  L.on([&] {
    L.set_bss(0, 3, 0);
    CommonAddBss(0, 0);
  });
  tHalRaInfo& ra = L.sta(1).ra;
  ra.raFlags |= HAL_RA_ACTIVE;  // the record the HAL's station add fills from the host's rates
  uint32_t bad = 0, ok = 9;
  L.on([&] {
    bad = ra_InitSta(RA_NUM_STA);
    ra.rateAdaptMode = 0;
    ra.currentRate = HAL_RA_RATES;  // no fixed rate to keep
    ok = ra_InitSta(1);
  });
  EXPECT_EQ(bad, RA_STATUS_BAD_PARAM);
  EXPECT_EQ(ok, 0u);
  EXPECT_EQ(ra.rateAdaptMode, 1) << "automatic";
  EXPECT_LT(ra.currentRate, HAL_RA_RATES);
  L.on([] { ra_ApplyToAllStas(8, 8, 0); });
  EXPECT_EQ(ra.minRateReqMask, 1u);
  EXPECT_EQ(ra.minHtRate, 8);
  EXPECT_EQ(ra.minOfdmRate, 8);
  EXPECT_EQ(ra.min11bRate, 0);
  L.on([] { ra_SetStaMinRates(287, 287, 287, 1, 1); });
  EXPECT_EQ(ra.minHtRate, 8) << "requester 1 is ignored while requester 0's floor stands";
  L.on([] { ra_ApplyToAllStas(287, 287, 287); });
  EXPECT_EQ(ra.minRateReqMask, 0u);
  EXPECT_EQ(ra.minHtRate, 287);
}

// A station BSS's end stops its periodic TX patterns' timer.
FW_TEST(SlmLife, StationBssEndStopsItsPatternTimer) {
  slm_net::Net N(chip);
  gHalFwConfig.appsAwake = 1;
  cliLogSetLevel(CLI_LOG_MODULE_PWRSAVE, 4);
  N.on([&] {
    N.bss(0).flags |= 1;
    N.bss(0).bssIdx = 0;
    N.sta(slm_net::kSelf).bssIdx = 0;
  });
  // A 34-byte Ethernet II frame every 1000 ms from the self station.
  std::vector<uint8_t> m = wlan_test::hal_msg(HAL_ADD_PERIODIC_TX_PTRN_IND, 16 + 34);
  m[8] = slm_net::kSelf;
  m[10] = 34;
  m[12] = 0xe8, m[13] = 0x03;
  for (int i = 0; i < 34; ++i) m[16 + i] = static_cast<uint8_t>(i == 0 ? 2 : i == 12 ? 0x88 : i == 13 ? 0xb5 : i);
  N.rig.send(m);
  ASSERT_NE(PwrSave_FindPeriodicTxPtrnEntry(slm_net::kSelf), nullptr);
  const uint32_t stops = wlan_test::logged_count("Periodic Tx Ptrn timer stopped");
  N.on([] { Common_DelBss(0); });
  EXPECT_EQ(wlan_test::logged_count("Periodic Tx Ptrn timer stopped"), stops + 1);
  m = wlan_test::hal_msg(HAL_DEL_PERIODIC_TX_PTRN_IND, 16);
  m[8] = slm_net::kSelf;
  m[12] = 0x3f;
  N.rig.send(m);
  EXPECT_EQ(PwrSave_FindPeriodicTxPtrnEntry(slm_net::kSelf), nullptr);
}

// A P2P group owner's legacy clients pause NoA; the last one leaving restarts it.
FW_TEST(SlmLife, GroupOwnerLegacyClients) {
  Life L(chip);
  L.on([&] {
    L.set_bss(0, 1, 3);
    for (uint8_t s : {1, 2}) {
      L.sta(s).staType = 1;
      L.sta(s).updateFlag = 0;
    }
  });
  // A continuous NoA in force: a legacy client stops it, the last one's leaving
  // brings it back from the request.
  SlmP2pGo& go = slmCommonGetBssPrivInfo(0)->p2p.go;
  go.reqNoa = go.noa = {255, 20000, 102400, 5000};
  slmCommonGetBssPrivInfo(0)->noaActive = 1;
  L.on([&] {
    Common_AddSta(1, 0);
    Common_AddSta(2, 0);
  });
  EXPECT_EQ(go.noa.duration, 0u);
  EXPECT_EQ(slmCommonGetBssPrivInfo(0)->noaActive, 0);
  EXPECT_EQ(slmCommonGetBssPrivInfo(0)->legacyClientMask, 0x6u);
  L.on([&] { Common_DelSta(1); });
  EXPECT_EQ(go.noa.duration, 0u);
  L.on([&] { Common_DelSta(2); });
  EXPECT_EQ(go.noa.duration, 20000u);
  EXPECT_EQ(slmCommonGetBssPrivInfo(0)->noaActive, 1);
  EXPECT_TRUE(wlan_test::logged("\n Legacy Station removed. slmCoex to update status"));
}

// The beacon update of a group owner: the coexistence case counts it, and the TIM's
// changed bit set for the update is cleared again (the template itself: SoftAp and
// P2pGo tests).
FW_TEST(SlmLife, BeaconUpdateOrder) {
  Life L(chip);
  slmCoexContext.session[0].p2pState = 2;  // coexistence knows the group owner
  L.on([&] {
    L.set_bss(0, 1, 3);
    Common_UpdateBeacon(0);
    Common_UpdateBeacon(2);
  });
  EXPECT_EQ(slmCoexContext.session[0].noa.goBcnUpdateStatus, 1) << "coexistence counts the update";
  EXPECT_EQ(gApCtx.bss[0].tim.flags & AP_TIM_CHANGED, 0u);
}

// The per-station queue byte, the IBSS TSF start, the BD word-16 field and the
// history rings' wrap.
FW_TEST(SlmLife, SmallQueriesAndRings) {
  Life L(chip);
  chip.memory().hw_set(0xfb080214, 0x44332211);
  chip.memory().hw_set(0xfb080218, 0x88776655);
  chip.memory().hw_set(0xfb080244, 0xccbbaa99);
  chip.memory().hw_set(0xfb080244 + 4 * 8, 0x00ee00dd);
  struct {
    uint32_t sta;
    uint8_t byte;
  } queues[] = {{0, 0x11}, {5, 0x66}, {8, 0x99}, {11, 0xcc}, {40, 0xdd}, {41, 0x00}, {42, 0}, {200, 0}};
  for (const auto& q : queues) {
    uint8_t byte = 0xff;
    L.on([&] { byte = Common_GetStaQueueByte(q.sta); });
    EXPECT_EQ(byte, q.byte) << q.sta;
  }

  PwrSave_SetBssTsfReg(&L.bss(0));
  L.chip.wlan().mtu().set_tsf(0, 0x123456789abcull);
  slmCommonStaPrivInfo rec{};
  rec.ibssMissed = 3;
  rec.ibssWord = 9;
  Common_IbssStaInitTsf(&rec, &L.bss(0));
  EXPECT_EQ(rec.ibssLastSeen, 0x123456789abcull);
  EXPECT_EQ(rec.ibssMissed, 0);
  EXPECT_EQ(rec.ibssWord, 0u);

  const uint32_t bd = slmGlobalCtx.scanTemplate;
  ASSERT_NE(bd, 0u);
  uint32_t word = 0xf000ffffu | 0x0aaa0000u, next = 0x5a5a5a5au;
  L.on([&] {
    halWriteDeviceMemory(bd + 64, &word, 4);
    halWriteDeviceMemory(bd + 68, &next, 4);
    WlanRxMgmtRt2Hal_SetBdWord16Field(bd, 0x1abc);
    halReadDeviceMemory(bd + 64, &word, 4);
    halReadDeviceMemory(bd + 68, &next, 4);
  });
  EXPECT_EQ(word, 0xf000ffffu | 0x0abc0000u);
  EXPECT_EQ(next, 0x5a5a5a5au) << "word 17 is left alone";

  // Each writer advances the index first: entry 1 is the first written, and the
  // limit's write lands at 0.
  slmCommonLogApEventHistory.index = 0;
  L.on([&] {
    for (uint32_t i = 1; i <= 256; ++i) slmCommonLogApEvent(static_cast<uint8_t>(i), i, 2 * i);
  });
  EXPECT_EQ(slmCommonLogApEventHistory.index, 0u);
  EXPECT_EQ(slmCommonLogApEventHistory.entries[1].arg1, 1u);
  EXPECT_EQ(slmCommonLogApEventHistory.entries[0].arg2, 512u);
  slmCommonLogUtilHistory.index = 0;
  L.on([&] {
    for (uint32_t i = 1; i <= 65; ++i) slmCommonLogUtil(1, i, 0);
  });
  EXPECT_EQ(slmCommonLogUtilHistory.index, 1u);
  EXPECT_EQ(slmCommonLogUtilHistory.entries[1].arg1, 65u);
  EXPECT_EQ(slmCommonIntrLockCount, 0u);
}

}  // namespace
