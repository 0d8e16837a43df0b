// The clock driver and its hardware layer in a full boot with the application
// processor and the resource-power processor: register effects are read from the
// chip's clock controller, remote effects from the resource-power peer.
#include <gtest/gtest.h>

#include <vector>

#include "chip_io.h"
#include "clock_driver.h"
#include "clock_hal.h"
#include "firmware_test.h"
#include "npa_remote.h"
#include "npa_test_support.h"
#include "npa.h"
#include "rpm_test_support.h"
#include "sleep.h"
#include "pm_test_support.h"

namespace {

constexpr uint32_t kClk0 = 0x306B6C63, kClk1 = 0x316B6C63, kClk2 = 0x326B6C63;
constexpr uint32_t kEnab = 0x62616E45;  // "Enab"
constexpr uint32_t kPhyCommand = 0xFB21B0A0;  // "slvs_wlan_phy_main1_fast_clk"'s generator
constexpr uint32_t kRfifBranch = 0xFB21B07C;  // "slvs_wlan_rfif_clk"

DalDeviceHandle* clock() {
  DalDeviceHandle* h = nullptr;
  EXPECT_EQ(DAL_DeviceAttach(DALDEVICEID_CLOCK, &h), DAL_SUCCESS);
  return h;
}
ClockIdType id_of(const char* name) {
  ClockIdType id = 0;
  EXPECT_EQ(DalClock_GetClockId(clock(), name, &id), DAL_SUCCESS) << name;
  return id;
}

FW_TEST(ClockBoot, LocksThePllAndRunsTheCpuAt240MHz) {
  rpm_test::boot(chip);
  EXPECT_EQ(in_dword(0xFB21B1C0) & 7u, 7u);
  EXPECT_EQ(in_dword(0xFB21B1C4), 50u);  // crystal reference: 50 × 19.2 MHz
  EXPECT_EQ(in_dword(0xFB21B124) & 0x71Fu, 0x103u);
  EXPECT_EQ(chip.clock_controller().domain_hz(0xFB21B120), 240000000u);
}

// Each boot lock attempt polls the status 25 times.
FW_TEST(ClockBoot, PllLockingAtTheLastAttemptCompletesTheBoot) {
  chip.clock_controller().set_pll_lock_polls(49 * 25);
  rpm_test::boot(chip);
  EXPECT_EQ(chip.clock_controller().pll_status_reads(), 49u * 25 + 1);
  EXPECT_EQ(in_dword(0xFB21B124) & 0x71Fu, 0x103u);
}

FW_TEST(ClockBoot, PllThatNeverLocksStopsTheFirmware) {
  chip.clock_controller().set_pll_lock_polls(50 * 25);
  boot_harness::power_on(chip);
  chip.run_until_idle();
  EXPECT_STREQ(chip.halt().message.c_str(), "Failed to enable PLL!");
}

FW_TEST(Clock, TwoEnablesAndTwoDisablesSwitchTheBranchOnceEachWay) {
  sim::RpmPeer& rpm = rpm_test::boot(chip);
  (void)rpm;
  static std::vector<uint32_t> writes;
  chip.memory().reg(kRfifBranch).on_write = [](uint32_t, uint32_t v) { writes.push_back(v & 1u); };
  diag_test::Host host(chip);
  host.component([] {
    ClockIdType id = id_of("slvs_wlan_rfif_clk");
    uint8_t on = 0;
    EXPECT_EQ(DalClock_EnableClock(clock(), id), DAL_SUCCESS);
    EXPECT_EQ(DalClock_EnableClock(clock(), id), DAL_SUCCESS);
    EXPECT_EQ(DalClock_IsClockOn(clock(), id, &on), DAL_SUCCESS);
    EXPECT_EQ(on, 1);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(DalClock_DisableClock(clock(), id), DAL_SUCCESS);
    EXPECT_EQ(DalClock_IsClockEnabled(clock(), id, &on), DAL_SUCCESS);
    EXPECT_EQ(on, 0);
    EXPECT_EQ(DalClock_EnableClock(clock(), id), DAL_SUCCESS);  // the count stayed at 0
  });
  EXPECT_EQ(writes, (std::vector<uint32_t>{1, 0, 1}));
}

struct FrequencyCase {
  uint32_t mhz, match;
  DALResult result;
  uint32_t got;
};
const FrequencyCase kFrequencyCases[] = {
    {33, CLOCK_FREQUENCY_HZ_AT_LEAST, DAL_SUCCESS, 60}, {33, CLOCK_FREQUENCY_HZ_AT_MOST, DAL_SUCCESS, 32},
    {33, CLOCK_FREQUENCY_HZ_CLOSEST, DAL_SUCCESS, 32},  {46, CLOCK_FREQUENCY_HZ_CLOSEST, DAL_SUCCESS, 32},
    {58, CLOCK_FREQUENCY_HZ_CLOSEST, DAL_SUCCESS, 60},  {33, 3, DAL_ERROR, 0},
    {400, CLOCK_FREQUENCY_HZ_AT_LEAST, DAL_ERROR, 0},   {320, CLOCK_FREQUENCY_HZ_AT_MOST, DAL_SUCCESS, 320},
};

FW_TEST(Clock, FrequencyPlanRulesPickTheRow) {
  rpm_test::boot(chip);
  diag_test::Host host(chip);
  host.component([] {
    ClockIdType id = id_of("wlan_phy_main1_tx_clk");
    for (const FrequencyCase& c : kFrequencyCases) {
      uint32_t got = 7;
      EXPECT_EQ(DalClock_SetClockFrequency(clock(), id, c.mhz, c.match | CLOCK_FREQUENCY_MHZ, &got), c.result)
          << c.mhz << " rule " << c.match;
      EXPECT_EQ(got, c.got) << c.mhz << " rule " << c.match;
    }
    uint32_t khz = 0;
    EXPECT_EQ(DalClock_SetClockFrequency(clock(), id, 19200, CLOCK_FREQUENCY_KHZ, &khz), DAL_SUCCESS);
    EXPECT_EQ(khz, 19200u);
  });
}

// Every row of the frequency plans runs its clock at the row's frequency: set through
// the driver, the chip's generator makes what the driver reports.
struct PlanRowCase {
  const char* clock;
  uint32_t generator;  // the command register of its root generator
  uint32_t hz;
};
const PlanRowCase kPlanRows[] = {
    {"wlan_phy_main1_tx_clk", 0xFB21B0C0, 19200000},  {"wlan_phy_main1_tx_clk", 0xFB21B0C0, 32000000},
    {"wlan_phy_main1_tx_clk", 0xFB21B0C0, 60000000},  {"wlan_phy_main1_tx_clk", 0xFB21B0C0, 80000000},
    {"wlan_phy_main1_tx_clk", 0xFB21B0C0, 120000000}, {"wlan_phy_main1_tx_clk", 0xFB21B0C0, 160000000},
    {"wlan_phy_main1_tx_clk", 0xFB21B0C0, 240000000}, {"wlan_phy_main1_tx_clk", 0xFB21B0C0, 320000000},
    {"slvs_common_bt_32m_clk", 0xFB21B140, 32000000}, {"slvs_common_bt_fm_19m_clk", 0xFB21B160, 19200000},
};

FW_TEST(Clock, EveryPlanRowRunsItsClockAtTheRowsFrequency) {
  rpm_test::boot(chip);
  diag_test::Host host(chip);
  host.component([] {
    for (const PlanRowCase& c : kPlanRows) {
      ClockIdType id = id_of(c.clock);
      uint32_t got = 0, hz = 0;
      EXPECT_EQ(DalClock_SetClockFrequency(clock(), id, c.hz, CLOCK_FREQUENCY_HZ_CLOSEST, &got), DAL_SUCCESS);
      EXPECT_EQ(got, c.hz) << c.clock;
      EXPECT_EQ(DalClock_GetClockFrequency(clock(), id, &hz), DAL_SUCCESS);
      EXPECT_EQ(hz, c.hz) << c.clock;
      EXPECT_EQ(sim::Chip::current().clock_controller().domain_hz(c.generator), c.hz) << c.clock << " at " << c.hz;
    }
  });
}

// The PLL's half-rate output serves even half-unit dividers that are multiples of 4.
FW_TEST(ClockHal, GeneratorSelectsThePllOutputByDivider) {
  rpm_test::boot(chip);
  diag_test::Host host(chip);
  host.component([] {
    ClockIdType id = id_of("slvs_wlan_phy_main1_fast_clk");
    uint32_t got;
    ASSERT_EQ(DalClock_SetClockFrequency(clock(), id, 240, CLOCK_FREQUENCY_MHZ, &got), DAL_SUCCESS);
    EXPECT_EQ(in_dword(kPhyCommand + 4) & 0x71Fu, 0x103u);
    HAL_clk_ClockDomainDesc* d = HAL_clk_GetNextClockDomain(nullptr);  // the PHY domain walks first
    HAL_clk_ClockMuxConfig cfg;
    HAL_clk_DetectClockMuxConfig(d, &cfg);
    EXPECT_EQ(cfg.source, 19u);
    EXPECT_EQ(cfg.divider, 8u);
    ASSERT_EQ(DalClock_SetClockFrequency(clock(), id, 320, CLOCK_FREQUENCY_MHZ, &got), DAL_SUCCESS);
    EXPECT_EQ(in_dword(kPhyCommand + 4) & 0x71Fu, 0x205u);
    EXPECT_EQ(in_dword(kPhyCommand + 8), 0u);  // no M/N: those registers stay untouched
    EXPECT_EQ(in_dword(kPhyCommand + 4) & 0x3000u, 0u);
  });
  EXPECT_EQ(chip.clock_controller().domain_hz(kPhyCommand), 320000000u);
}

// The PLL's configuration (mode register P = 0xFB21B1C0; L, M, N at P+4..P+12, user
// control at P+16): L, M and N written; user control = (old AND 0xCECF8CFF) with the
// reference select (bit 20 or 21), pre-divider - 1 in bits 14:12 for 1..8, 0x100 or
// 0x300 for post-divider 2 or 4, bit 24 for 0 < M < N, output select - 1 in bits 29:28
// for 2 or 4, and bit 0; mode bits 19:8 become 6 << 14 (stepped start) and a running
// PLL runs again. The read-back returns what was written. Options 1..10 set and clear
// mode bit 20 and user bits 1, 2 and 3.
FW_TEST(ClockHal, PllConfigurationFieldsAndOptions) {
  rpm_test::boot(chip);
  diag_test::Host host(chip);
  host.component([] {
    constexpr uint32_t P = 0xFB21B1C0;
    struct Case {
      HAL_clk_PLLConfig cfg;
      uint32_t bits;
    } cases[] = {
        {{1, 1, 3, 2, 40, 1, 3, 2}, 1u << 20 | 2u << 12 | 0x100 | 1u << 24 | 1u << 28},
        {{1, 2, 9, 4, 50, 0, 1, 4}, 1u << 21 | 0x300 | 3u << 28},
        {{1, 0, 1, 1, 50, 5, 5, 3}, 0},
        {{1, 0, 8, 1, 45, 2, 7, 0}, 7u << 12 | 1u << 24},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.cfg.l);
      const uint32_t mode = in_dword(P), user = in_dword(P + 16);
      const bool running = (mode & 7) == 7;
      HAL_clk_ConfigPLL(HAL_CLK_SOURCE_PLL, &c.cfg);
      EXPECT_EQ(in_dword(P + 4), c.cfg.l);
      EXPECT_EQ(in_dword(P + 8), c.cfg.m);
      EXPECT_EQ(in_dword(P + 12), c.cfg.n);
      EXPECT_EQ(in_dword(P + 16), (user & 0xCECF8CFFu) | c.bits | 1u);
      EXPECT_EQ(in_dword(P), (mode & ~0xFFF07u) | 6u << 14 | (running ? 7u : 0u));
      HAL_clk_PLLConfig back{};
      EXPECT_TRUE(HAL_clk_DetectPLLConfig(HAL_CLK_SOURCE_PLL, &back));
      EXPECT_EQ(back.l, c.cfg.l);
      EXPECT_EQ(back.m, c.cfg.m);
      EXPECT_EQ(back.n, c.cfg.n);
      EXPECT_EQ(back.ref_select, c.cfg.ref_select);
      EXPECT_EQ(back.pre_div, c.cfg.pre_div <= 8 ? c.cfg.pre_div : 1u);
      EXPECT_EQ(back.post_div, c.cfg.post_div == 4 ? 4u : c.cfg.post_div == 2 ? 2u : 1u);
      EXPECT_EQ(back.input, (mode >> 4 & 3) == 0 ? 1u : 3u);
    }
    struct Option {
      uint32_t option, reg_offset, bit;
      bool set;
    } options[] = {{1, 0, 20, true},  {2, 0, 20, false}, {4, 16, 1, true}, {3, 16, 1, false},
                   {6, 16, 2, true},  {5, 16, 2, false}, {10, 16, 3, true}, {9, 16, 3, false}};
    for (const Option& o : options) {
      SCOPED_TRACE(o.option);
      const uint32_t other = o.reg_offset ? P : P + 16;
      const uint32_t before = in_dword(other);
      HAL_clk_ConfigSource(HAL_CLK_SOURCE_PLL, o.option);
      EXPECT_EQ((in_dword(P + o.reg_offset) >> o.bit & 1) != 0, o.set);
      EXPECT_EQ(in_dword(other), before);
    }
    const uint32_t mode = in_dword(P), user = in_dword(P + 16);
    HAL_clk_ConfigSource(HAL_CLK_SOURCE_PLL, 7);  // no such option
    EXPECT_EQ(in_dword(P), mode);
    EXPECT_EQ(in_dword(P + 16), user);
  });
}

// The core rail "/pmic/client/rail_cx" is SMPS B2 at the resource-power
// processor, its corner the rail level. The CPU holds 4 suppressibly, so the
// active set stays at 4 and the required part shows in the sleep set.
constexpr uint32_t kSmpb = 0x62706D73, kCorn = 0x6E726F63;
std::vector<uint32_t> g_required_at_switch;

FW_TEST(Clock, RailIsRaisedBeforeTheSwitchAndLoweredAfterIt) {
  sim::RpmPeer& rpm = rpm_test::boot(chip);
  diag_test::Host host(chip);
  host.component([] {
    ClockIdType id = id_of("slvs_wlan_phy_main1_fast_clk");
    uint32_t got;
    ASSERT_EQ(DalClock_SetClockFrequency(clock(), id, 120, CLOCK_FREQUENCY_MHZ, &got), DAL_SUCCESS);
    ASSERT_EQ(DalClock_EnableClock(clock(), id), DAL_SUCCESS);
    EXPECT_EQ(npa_find_resource("/pmic/client/rail_cx")->internal_state[0], 3u);
    sim::Chip::current().memory().reg(kPhyCommand + 4).on_write = [](uint32_t, uint32_t) {
      g_required_at_switch.push_back(npa_find_resource("/pmic/client/rail_cx")->internal_state[0]);
    };
    ASSERT_EQ(DalClock_SetClockFrequency(clock(), id, 240, CLOCK_FREQUENCY_MHZ, &got), DAL_SUCCESS);
    ASSERT_EQ(DalClock_SetClockFrequency(clock(), id, 120, CLOCK_FREQUENCY_MHZ, &got), DAL_SUCCESS);
    rpm_force_sync(RPM_SLEEP_SET);
  });
  // At both switches the required level was 4: raised before the first, lowered
  // after the second.
  EXPECT_EQ(g_required_at_switch, (std::vector<uint32_t>{4, 4}));
  EXPECT_EQ(rpm.state(1, kSmpb, 2, kCorn), 3u);
  EXPECT_EQ(rpm.state(0, kSmpb, 2, kCorn), 4u);
}

FW_TEST(Clock, CpuResourceFollowsRequestsOnceDcvsIsOn) {
  rpm_test::boot(chip);
  diag_test::Host host(chip);
  host.component([] {
    // The power manager's start defined "/core/cpu" (DCVS is on) and requested 240 MHz.
    EXPECT_NE(npa_find_resource("/core/cpu"), nullptr);
    EXPECT_EQ(npa_find_resource("/clk/cpu")->active_state, 240000u);
    npa_client_handle c = npa_create_sync_client("/clk/cpu", "test", NPA_CLIENT_REQUIRED);
    ASSERT_NE(c, nullptr);
    npa_issue_scalar_request(c, 100000);
    EXPECT_EQ(npa_find_resource("/clk/cpu")->active_state, 240000u);
    npa_complete_request(pm_resource_table()[PM_RES_CPU_CLK].client);  // the power manager lets go
    EXPECT_EQ(npa_find_resource("/clk/cpu")->active_state, 120000u);
    const npa_resource_state cases[][2] = {{200000, 240000}, {100000, 120000}, {0xFFFFFFFF, 240000}};
    for (const auto& k : cases) {
      npa_issue_scalar_request(c, k[0]);
      EXPECT_EQ(npa_find_resource("/clk/cpu")->active_state, k[1]) << k[0];
    }
  });
  EXPECT_EQ(chip.clock_controller().domain_hz(0xFB21B120), 240000000u);
}

FW_TEST(Clock, MeasurementCountsTheSelectedClock) {
  rpm_test::boot(chip);
  diag_test::Host host(chip);
  static uint32_t measurements_before;
  host.component([] {
    uint32_t hz = 0;
    EXPECT_EQ(DalClock_CalcClockFrequency(clock(), id_of("slvs_common_cpu_clk"), &hz), DAL_SUCCESS);
    EXPECT_NEAR(hz, 240000000.0, 4000.0);
    measurements_before = sim::Chip::current().clock_controller().measurements();
    HAL_clk_ClockDesc outside = {"outside", 0, 0, 0, 0, nullptr, 0x1234, 0};
    EXPECT_EQ(HAL_clk_CalcClockFreq(&outside), 0u);
  });
  EXPECT_EQ(chip.clock_controller().measurements(), measurements_before);
}

FW_TEST(Clock, ClockThatNeverTurnsOnIsReportedAsAFailure) {
  rpm_test::boot(chip);
  chip.memory().reg(kRfifBranch).compute = [] { return 0x80000000u | sim::Chip::current().memory().hw_value(kRfifBranch); };
  diag_test::Host host(chip);
  host.component([] {
    ClockIdType id = id_of("slvs_wlan_rfif_clk");
    EXPECT_EQ(DalClock_EnableClock(clock(), id), DAL_ERROR);
    uint8_t enabled = 0;
    EXPECT_EQ(DalClock_IsClockEnabled(clock(), id, &enabled), DAL_SUCCESS);
    EXPECT_EQ(enabled, 1);
    EXPECT_EQ(DalClock_DisableClock(clock(), id), DAL_SUCCESS);
    EXPECT_EQ(DalClock_IsClockEnabled(clock(), id, &enabled), DAL_SUCCESS);
    EXPECT_EQ(enabled, 0);
  });
}

// Configurations 1..5 are accepted (nothing behind them on this target), any
// other value is refused.
FW_TEST(Clock, ConfigClockAcceptsConfigurationsOneToFive) {
  rpm_test::boot(chip);
  diag_test::Host host(chip);
  host.component([] {
    for (uint32_t config = 1; config <= 5; ++config)
      EXPECT_EQ(DalClock_ConfigClock(clock(), id_of("slvs_wlan_rfif_clk"), config), DAL_SUCCESS) << config;
  });
}

FW_TEST(Clock, RefusedCallsAnswerMinusOne) {
  rpm_test::boot(chip);
  diag_test::Host host(chip);
  host.component([] {
    ClockIdType id = 5;
    EXPECT_EQ(DalClock_GetClockId(clock(), "no_such_clk", &id), DAL_ERROR);
    EXPECT_EQ(id, 0u);
    uint32_t hz = 9;
    EXPECT_EQ(DalClock_GetClockFrequency(clock(), 0, &hz), DAL_ERROR);
    EXPECT_EQ(hz, 0u);
    EXPECT_EQ(DalClock_EnableClock(clock(), id_of("slvs_wlan_rfif_clk") + 4), DAL_ERROR);  // not a record
    for (uint32_t config : {0u, 6u, 0xFFFFFFFFu})
      EXPECT_EQ(DalClock_ConfigClock(clock(), id_of("slvs_wlan_rfif_clk"), config), DAL_ERROR) << config;
    EXPECT_EQ(DalClock_ConfigClock(clock(), 0, 1), DAL_ERROR);
    EXPECT_EQ(DalClock_SetUARTBaudClock(clock(), id_of("slvs_wlan_rfif_clk"), 1, 1, &hz), DAL_ERROR);
  });
}

// M = 16 a and N = (b x multiplier) / 2: a divider of 0 is refused, never divided by.
TEST(Clock, UartDividerRefusesZeroAndReducesByTheCommonDivisor) {
  struct Case {
    uint32_t a, b, multiplier;
    DALResult result;
    uint32_t m, n;
  };
  const Case cases[] = {
      {1, 1, 1, DAL_ERROR, 0, 0},           // N = 1 / 2 = 0
      {1, 0, 4, DAL_ERROR, 0, 0},           // b = 0
      {0, 3, 4, DAL_ERROR, 0, 0},           // M = 0
      {3, 100, 48, DAL_SUCCESS, 1, 50},     // 48 / 2400
      {0x20000000, 1, 2, DAL_ERROR, 0, 0},  // M past 32 bits
  };
  for (const Case& c : cases) {
    uint32_t m = 0, n = 0;
    EXPECT_EQ(Clock_UartDivider(c.a, c.b, c.multiplier, &m, &n), c.result) << c.a << "/" << c.b;
    EXPECT_EQ(m, c.m);
    EXPECT_EQ(n, c.n);
  }
}

FW_TEST(Clock, ResourcePowerProcessorHoldsTheInitialClockVotes) {
  sim::RpmPeer& rpm = rpm_test::boot(chip);
  diag_test::Host host(chip);
  host.component([] { pm_test::release(); });  // beneath the power manager's own votes
  for (uint32_t id : {0u, 1u, 2u}) EXPECT_EQ(rpm.state(0, kClk1, id, rpm_test::kKHz), 0u) << id;
  EXPECT_EQ(rpm.state(0, kClk2, 0, rpm_test::kKHz), 0u);
  EXPECT_EQ(rpm.state(0, kClk0, 0, kEnab), 1u);
  EXPECT_TRUE(rpm.log().empty());
}

}  // namespace

namespace {

// The self-test enables, sets every plan row, measures and disables each clock
// that is off, and checks the clocks that run.
FW_TEST(Clock, SelfTestPassesOnTheChip) {
  rpm_test::boot(chip);
  diag_test::Host host(chip);
  static std::vector<std::string> lines, state;
  host.component([] {
    Clock_RunBIST(Clock_Driver());
    lines = npa_test::read_log("Clock BIST Log");
    ULogHandle log = nullptr;
    ULogFront_RealTimeInit(&log, "clock state", 8192, ULOG_MEMORY_DEFAULT, ULOG_LOCK_OS);
    EXPECT_EQ(DalClock_LogState(clock(), log, 1), DAL_SUCCESS);
    state = npa_test::read_log("clock state");
  });
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.back().find("Clock BIST Passed!"), std::string::npos) << lines.back();
  bool cpu = false;
  for (const auto& l : state) cpu |= l.find(",slvs_common_cpu_clk,1,1,0,1,240000000,") != std::string::npos;
  EXPECT_TRUE(cpu);
}

}  // namespace

namespace {

// "/xo/cxo" waits for the sleep framework's "/sleep/lpr"; from then on the
// crystal's regular users switch it through the resource: with none left the
// crystal may be shut down in sleep (1 on "/sleep/lpr").
FW_TEST(Clock, CrystalIsSwitchedThroughItsResource) {
  rpm_test::boot(chip);
  diag_test::Host host(chip);
  host.component([] {
    pm_test::release();  // the power manager's clocks are regular users too
    // "/xo/cxo" appeared with the sleep framework's "/sleep/lpr" and registered "cxo".
    npa_resource* cxo = npa_find_resource("/xo/cxo");
    ASSERT_NE(cxo, nullptr);
    sleep_lprm* shutdown = sleep_lprm_find("cxo", "shutdown");
    ASSERT_NE(shutdown, nullptr);
    ASSERT_NE(shutdown->parent_lpr, nullptr);
    EXPECT_EQ(shutdown->parent_lpr->registered, 1);
    ClockIdType xo = id_of("slvs_top_xo_clk");  // a regular user of the crystal
    ASSERT_EQ(DalClock_EnableClock(clock(), xo), DAL_SUCCESS);
    EXPECT_EQ(cxo->active_state, 2u);  // must stay on: the shutdown mode is not usable
    EXPECT_EQ(shutdown->enabled, 0);
    ASSERT_EQ(DalClock_DisableClock(clock(), xo), DAL_SUCCESS);
    EXPECT_EQ(cxo->active_state, 0u);
    EXPECT_EQ(shutdown->enabled, 1);
  });
}

}  // namespace
