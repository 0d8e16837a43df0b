// The connectivity power manager in the whole firmware: votes from a test component
// (directly and through "PM TASK"), checked in the resource framework, at the
// resource-power processor and in the chip's registers.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "chip_io.h"
#include "dal_clock.h"
#include "diag.h"
#include "firmware_test.h"
#include "npa_test_support.h"
#include "pm_test_support.h"
#include "rpm_test_support.h"
#include "rpmclient.h"
#include "sleep.h"
#include "sleep_test_support.h"
#include "smsm.h"
#include "sys_heap.h"
#include "wconn_util.h"

namespace {

using sleep_test::component;
using sleep_test::count;

constexpr uint32_t Key(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
         uint32_t(uint8_t(s[3])) << 24;
}
constexpr uint32_t kBmas = Key("bmas"), kBslv = Key("bslv"), kLdoa = Key("ldoa");
constexpr uint32_t kBw = 0x7762, kUv = 0x7675;  // "bw", "uv"

uint32_t npa_state(const char* name) {
  npa_query_type q{};
  return npa_query_by_name(name, NPA_QUERY_CURRENT_STATE, &q) == NPA_QUERY_SUCCESS ? q.data.state : 0xDEADu;
}

FW_TEST(PowerManager, StartsThroughTheModuleTableAndAppliesTheInitialStates) {
  rpm_test::boot(chip);
  diag_test::Host host(chip);
  static std::vector<std::string> log;
  static uint32_t cpu, latency, bt32_branch;
  component(chip, [] {
    log = npa_test::read_log("Keltro_PM Log");
    cpu = npa_state("/clk/cpu");
    latency = pm_resource_table()[PM_RES_CPU_LATENCY].applied;
    bt32_branch = in_dword(0xFB21B038) & 1;
  });
  const pm_context* ctx = pm_get_context();
  EXPECT_EQ(ctx->initialised, 1u);
  EXPECT_EQ(ctx->res_count, 18u);  // the three PMIC clients are absent
  for (uint32_t id = 0; id < PM_RES_COUNT; ++id) {
    const pm_resource& r = pm_resource_table()[id];
    EXPECT_EQ(ctx->res[r.id], (r.attributes & PM_RES_PRESENT) ? &r : nullptr) << id;
  }
  for (uint32_t i = 0; i < PM_VRES_COUNT; ++i) {
    EXPECT_EQ(ctx->vres[pm_vres_table()[i].id], &pm_vres_table()[i]) << i;
    EXPECT_EQ(pm_vres_table()[i].owner, ctx) << i;
  }
  EXPECT_EQ(radio_module_table[RADIO_MODULE_PM].init, pm_mgr_init);
  EXPECT_EQ(radio_module_table[RADIO_MODULE_PM].pc_enter, pm_bt_clk_disable);
  EXPECT_EQ(radio_module_table[RADIO_MODULE_PM].pc_exit, pm_bt_clk_enable);
  EXPECT_EQ(count(log, "pm_mgr_init context="), 1u);
  EXPECT_EQ(count(log, "pm_pfal_btclk_init."), 1u);
  EXPECT_EQ(cpu, 240000u);
  EXPECT_EQ(latency, 2u);
  EXPECT_EQ(bt32_branch, 1u);
  EXPECT_NE(npa_find_resource("/ssr/Keltro_PM/inited"), nullptr);
  EXPECT_NE(npa_find_resource("/core/cpu"), nullptr);
  // The low-power image buffer: the request table with its acknowledgement mask.
  const uint32_t b = ctx->ubsp_buffer;
  ASSERT_NE(b, 0u);
  EXPECT_EQ(chip.memory().read(b + 3, 1) | chip.memory().read(b + 4, 1) << 8, 5u);
  EXPECT_EQ(chip.memory().read(b + 7, 1), 0x60u);
  EXPECT_EQ(chip.memory().read(b + 11 + 2 * 9, 1), 3u);  // third entry: a bus master
  EXPECT_EQ(chip.memory().read(b + 11 + 2 * 9 + 1, 1), 3u);
  // "pm_init_done." after 5 s.
  chip.run_for(19200ull * 5100);
  component(chip, [] { log = npa_test::read_log("Keltro_PM Log"); });
  EXPECT_EQ(count(log, "pm_init_done."), 1u);
  EXPECT_FALSE(chip.core().halted());
}

// The low-power image reads the radios' power votes from the first two bytes of its
// buffer: WLAN's power field in the low nibble and Bluetooth's in the high one, then
// 0x10 plus WLAN's low-power-image vote.
FW_TEST(PowerManager, TheLowPowerImageBufferCarriesThePowerAndImageVotes) {
  rpm_test::boot(chip);
  diag_test::Host host(chip);
  static uint32_t pwr, image;
  component(chip, [] {
    pm_vote_power_mode(0x00000003, 0xFFFF);  // Bluetooth active
    pm_vote_power_mode(0x10004002, 0xFFFF);  // WLAN inactive, low-power image enabled
    pwr = in_byte(pm_get_context()->ubsp_buffer);
    image = in_byte(pm_get_context()->ubsp_buffer + 1);
  });
  EXPECT_EQ(pwr, 0x32u);
  EXPECT_EQ(image, 0x12u);
  EXPECT_FALSE(chip.core().halted());
}

// A field's state aggregates every client's vote, whichever client changed: the CPU
// clock takes the largest vote, the memory retention the smallest non-zero one.
FW_TEST(PowerManager, FieldStatesAggregateTheVotesOfEveryClient) {
  rpm_test::boot(chip);
  diag_test::Host host(chip);
  static uint32_t cpu_after_wlan, cpu_after_bt, cmem_after_wlan, cmem_after_bt, cmem_off;
  component(chip, [] {
    pm_vote_power_mode(0x00000C00, 0xFFFF);  // Bluetooth: CPU clock field 3
    pm_vote_power_mode(0x10000400, 0xFFFF);  // WLAN: CPU clock field 1
    cpu_after_wlan = pm_vres_table()[PM_VRES_CPU_CLK].state;
    pm_vote_power_mode(0x10000C00, 0xFFFF);  // WLAN: 3
    pm_vote_power_mode(0x00000400, 0xFFFF);  // Bluetooth: 1
    cpu_after_bt = pm_vres_table()[PM_VRES_CPU_CLK].state;
    pm_vote_power_mode(0x00000004, 0xFFFF);  // Bluetooth: memory field 1 (off)
    pm_vote_power_mode(0x10000008, 0xFFFF);  // WLAN: 2 (retention)
    cmem_after_wlan = pm_vres_table()[PM_VRES_CMEM].state;
    pm_vote_power_mode(0x00000008, 0xFFFF);  // Bluetooth: 2
    pm_vote_power_mode(0x10000004, 0xFFFF);  // WLAN: 1
    cmem_after_bt = pm_vres_table()[PM_VRES_CMEM].state;
    cmem_off = pm_resource_table()[PM_RES_CMEM].resolved;
  });
  EXPECT_EQ(cpu_after_wlan, 3u);
  EXPECT_EQ(cpu_after_bt, 3u);
  EXPECT_EQ(cmem_after_wlan, 1u);
  EXPECT_EQ(cmem_after_bt, 1u);
  EXPECT_EQ(cmem_off, 0u);  // memory off: no retention
  EXPECT_FALSE(chip.core().halted());
}

// The power field: active keeps the processor's latency limit, a client that
// disables itself loses every other field vote, and the Bluetooth 32 MHz clock stays
// on whatever the votes.
FW_TEST(PowerManager, PowerVotesSetTheLatencyLimitAndDropADisabledClientsVotes) {
  rpm_test::boot(chip);
  diag_test::Host host(chip);
  static uint32_t request_active, latency_active, request_idle, branch_active, branch_idle, cmem;
  component(chip, [] {
    pm_vote_power_mode(0x10000003, 0xFFFF);  // WLAN active
    request_active = pm_request_from(&pm_resource_table()[PM_RES_CPU_LATENCY], PM_VRES_PWR);
    latency_active = pm_resource_table()[PM_RES_CPU_LATENCY].applied;
    branch_active = in_dword(0xFB21B038) & 1;
    pm_vote_power_mode(0x00006D3B, 0xFFFF);  // Bluetooth: active, retention, RX_TX, bus 2, 240, uBSP off
    pm_vote_power_mode(0x00000001, 0xFFFF);  // Bluetooth disabled
    pm_vote_power_mode(0x10000002, 0xFFFF);  // WLAN inactive
    request_idle = pm_request_from(&pm_resource_table()[PM_RES_CPU_LATENCY], PM_VRES_PWR);
    branch_idle = in_dword(0xFB21B038) & 1;
    cmem = pm_resource_table()[PM_RES_CMEM].resolved;
  });
  EXPECT_EQ(request_active, 0u);
  EXPECT_EQ(latency_active, 2u);
  EXPECT_EQ(branch_active, 1u);
  EXPECT_EQ(request_idle, 1u);
  EXPECT_EQ(pm_resource_table()[PM_RES_CPU_LATENCY].applied, 0u);  // the limit is released
  EXPECT_EQ(branch_idle, 1u);
  EXPECT_EQ(pm_test::vote(PM_VRES_PWR, 0), 1u);
  for (uint8_t v = PM_VRES_LATENCY; v < PM_VRES_COUNT; ++v) EXPECT_EQ(pm_test::vote(v, 0), 0u) << int(v);
  EXPECT_EQ(pm_test::vote(PM_VRES_PWR, 1), 2u);
  EXPECT_EQ(cmem, 1u);  // the retention vote was applied before it was dropped
}

FW_TEST(PowerManager, EveryCpuClockVoteGivesTheTopFrequency) {
  rpm_test::boot(chip);
  diag_test::Host host(chip);
  static uint32_t khz[3];
  component(chip, [] {
    for (uint32_t level = 1; level <= 3; ++level) {
      pm_vote_power_mode(0x20000000 | level << 10, 0xFFFF);
      khz[level - 1] = npa_state("/clk/cpu");
    }
  });
  for (uint32_t k : khz) EXPECT_EQ(k, 240000u);
}

// Bus level 2 (vote 3): the largest instantaneous and the sum of the average
// bandwidths of the seven masters reach the arbiter and, for the subsystem's remote
// master and main memory, the resource-power processor. Votes above 4 are clamped.
FW_TEST(PowerManager, BusVotesReachTheArbiterAndTheResourcePowerProcessor) {
  sim::RpmPeer& rpm = rpm_test::boot(chip);
  diag_test::Host host(chip);
  struct Case {
    uint32_t vote;
    uint64_t ib, ab;
  };
  static const Case cases[] = {
      {1, 0xA000000, 0x5000000},  // level 0: master 0 alone
      {2, 0x28000000, 0xC800000ull + 0x18ED40 + 0xC80000 + 0x6E0000 + 0x6E0000 + 0x160000 + 0x1220000},
      {3, 0x28000000, 0x19000000ull + 0x1B80000 + 0xDC0000 + 0xDC0000 + 0x2C0000 + 0x3200000},
      {4, 0x32000000, 0xC800000ull + 0x3700000 + 0x1B80000 + 0x1B80000 + 0x580000 + 0x3700000},
      {6, 0x32000000, 0xC800000ull + 0x3700000 + 0x1B80000 + 0x1B80000 + 0x580000 + 0x3700000},
  };
  for (const Case& c : cases) {
    static uint32_t vote;
    static uint64_t ib, ab;
    vote = c.vote;
    static std::vector<std::string> arb;
    component(chip, [] {
      npa_test::read_log("ICB Arb Log");
      // Every client votes the level: the field takes the largest vote.
      pm_vote_power_mode(0x00000003 | vote << 7, 0xFFFF);
      for (uint32_t client = 1; client < PM_CLIENT_COUNT; ++client) pm_vote_power_mode(client << 28 | vote << 7, 0xFFFF);
      EXPECT_TRUE(pm_bus_vector(&ib, &ab));
      arb = npa_test::read_log("ICB Arb Log");
    });
    EXPECT_EQ(ib, c.ib) << c.vote;
    EXPECT_EQ(ab, c.ab) << c.vote;
    EXPECT_EQ(rpm.state(0, kBmas, 30, kBw), static_cast<uint32_t>(c.ab)) << c.vote;
    EXPECT_EQ(rpm.state(0, kBslv, 0, kBw), static_cast<uint32_t>(c.ab)) << c.vote;
    // An explicit {Ib, Ab} request, not one for the bus clocks only; the clamped vote
    // repeats the last vector and issues nothing.
    char issued[80];
    std::snprintf(issued, sizeof issued, "(request: Ib: 0x%08x Ab: 0x%08x) (clkOnly: 0)", static_cast<uint32_t>(c.ib),
                  static_cast<uint32_t>(c.ab));
    EXPECT_EQ(count(arb, issued) > 0, c.vote != 6) << c.vote;
    EXPECT_EQ(count(arb, "(clkOnly: 1)"), 0u) << c.vote;
  }
  static std::vector<std::string> log;
  component(chip, [] { log = npa_test::read_log("Keltro_PM Log"); });
  EXPECT_EQ(count(log, "bandwidth level 5 clamped to 3"), uint32_t{PM_CLIENT_COUNT});  // once per client's vote 6
}

// The power field's clock requests: the Bluetooth 32 MHz clock is asked for its
// initial frequency while Bluetooth or WLAN is above "disabled", the Bluetooth/FM
// 19.2 MHz clock while Bluetooth or FM is; the 19.2 MHz clock follows its request.
FW_TEST(PowerManager, PowerVotesRequestTheRadioClocksTheirVotersNeed) {
  rpm_test::boot(chip);
  diag_test::Host host(chip);
  struct Case {
    uint32_t bt, wlan, fm;
    uint32_t bt32, btfm;  // the requests from the power field
  };
  static const Case cases[] = {
      {1, 1, 1, 0, 0},         {1, 2, 1, 32000, 0},     {1, 3, 1, 32000, 0}, {2, 1, 1, 32000, 19200},
      {1, 1, 2, 0, 19200},     {1, 1, 3, 0, 19200},     {3, 1, 1, 32000, 19200}, {1, 1, 1, 0, 0},
  };
  for (const Case& c : cases) {
    static Case now;
    static uint32_t bt32, btfm, btfm_resolved, btfm_applied, bt32_resolved;
    now = c;
    component(chip, [] {
      pm_vote_power_mode(now.bt, 0xFFFF);
      pm_vote_power_mode(0x10000000 | now.wlan, 0xFFFF);
      pm_vote_power_mode(0x20000000 | now.fm, 0xFFFF);
      pm_resource* t = pm_resource_table();
      bt32 = pm_request_from(&t[PM_RES_BT_32M_CLK], PM_VRES_PWR);
      bt32_resolved = t[PM_RES_BT_32M_CLK].resolved;
      btfm = pm_request_from(&t[PM_RES_BTFM_19M_CLK], PM_VRES_PWR);
      btfm_resolved = t[PM_RES_BTFM_19M_CLK].resolved;
      btfm_applied = t[PM_RES_BTFM_19M_CLK].applied;
    });
    const std::string what = std::to_string(c.bt) + "/" + std::to_string(c.wlan) + "/" + std::to_string(c.fm);
    EXPECT_EQ(bt32, c.bt32) << what;
    EXPECT_EQ(bt32_resolved, 32000u) << what;  // the 32 MHz clock itself stays on
    EXPECT_EQ(btfm, c.btfm) << what;
    EXPECT_EQ(btfm_resolved, c.btfm) << what;
    EXPECT_EQ(btfm_applied, c.btfm) << what;
  }
  EXPECT_FALSE(chip.core().halted());
}

// What the frequency and rail checks read of the resources: the clocks' driver ids,
// the rails' regulator registers; other resources have neither.
FW_TEST(PowerManager, ClocksKnowTheirDriverIdsAndRailsTheirRegulatorRegisters) {
  rpm_test::boot(chip);
  diag_test::Host host(chip);
  static bool have[3], cpu_clk_id, null_id;
  static ClockIdType ids[3], expected[3];
  static const char* const kClocks[3] = {"slvs_common_slp_clk", "slvs_common_bt_32m_clk", "slvs_common_bt_fm_19m_clk"};
  component(chip, [] {
    const uint8_t res[3] = {PM_RES_SLP_CLK, PM_RES_BT_32M_CLK, PM_RES_BTFM_19M_CLK};
    pm_resource* t = pm_resource_table();
    for (int i = 0; i < 3; ++i) {
      have[i] = pm_resource_clock_id(&t[res[i]], &ids[i]);
      DalClock_GetClockId(pm_get_context()->clock, kClocks[i], &expected[i]);
    }
    ClockIdType id = 0;
    cpu_clk_id = pm_resource_clock_id(&t[PM_RES_CPU_CLK], &id);
    null_id = pm_resource_clock_id(&t[PM_RES_SLP_CLK], nullptr);
  });
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(have[i]) << kClocks[i];
    EXPECT_EQ(ids[i], expected[i]) << kClocks[i];
  }
  EXPECT_NE(ids[0], ids[1]);
  EXPECT_FALSE(cpu_clk_id);
  EXPECT_FALSE(null_id);
  pm_resource* t = pm_resource_table();
  struct Rail {
    uint8_t id;
    pm_ldo_desc desc;
  };
  const Rail rails[] = {{PM_RES_LDO11, {1, 0x4A40, 0x4A09, 750000, 12500}},
                        {PM_RES_LDO19, {1, 0x5240, 0x5209, 1750000, 50000}}};
  for (const Rail& r : rails) {
    const pm_ldo_desc* d = pm_ldo_descriptor(&t[r.id]);
    ASSERT_NE(d, nullptr) << int(r.id);
    EXPECT_EQ(d->slave, r.desc.slave) << int(r.id);
    EXPECT_EQ(d->voltage_reg, r.desc.voltage_reg) << int(r.id);
    EXPECT_EQ(d->status_reg, r.desc.status_reg) << int(r.id);
    EXPECT_EQ(d->base_uv, r.desc.base_uv) << int(r.id);
    EXPECT_EQ(d->step_uv, r.desc.step_uv) << int(r.id);
  }
  EXPECT_EQ(pm_ldo_descriptor(&t[PM_RES_CPU_CLK]), nullptr);
  EXPECT_EQ(pm_ldo_descriptor(&t[PM_RES_SLP_CLK]), nullptr);
}

// At start every client resource with its initial state issued on a client of its
// type (the bus and the regulator clients of the sleep sets suppressible), and each
// rail's records from its first row: the core rail's active record is LDO A11 mode 3
// and its sleep record mode 1, the PA rail's LDO A19 modes 4 and 2.
FW_TEST(PowerManager, StartupIssuesTheInitialStatesAndTheRailsFirstRows) {
  rpm_test::boot(chip);
  diag_test::Host host(chip);
  struct Client {
    uint8_t id;
    uint32_t initial, type;
  };
  const Client clients[] = {
      {PM_RES_CPU_VDD, 0, NPA_CLIENT_REQUIRED},           {PM_RES_CPU_CLK, 240000, NPA_CLIENT_REQUIRED},
      {PM_RES_BIMC, 20000, NPA_CLIENT_SUPPRESSIBLE},      {PM_RES_SNOC, 20000, NPA_CLIENT_SUPPRESSIBLE},
      {PM_RES_CPU_LATENCY, 2, NPA_CLIENT_REQUIRED},       {PM_RES_KVT_CORE, 0, NPA_CLIENT_REQUIRED},
      {PM_RES_KVT_CORE_SLEEP, 3, NPA_CLIENT_SUPPRESSIBLE}, {PM_RES_KVT_PA, 0, NPA_CLIENT_REQUIRED},
      {PM_RES_KVT_PA_SLEEP, 4, NPA_CLIENT_SUPPRESSIBLE},
  };
  pm_resource* t = pm_resource_table();
  for (const Client& c : clients) {
    npa_client_handle h = t[c.id].client;
    ASSERT_NE(h, nullptr) << int(c.id);
    EXPECT_STREQ(h->name, "/pyxa_pm") << int(c.id);
    EXPECT_STREQ(h->resource_name, t[c.id].name) << int(c.id);
    EXPECT_EQ(h->type, c.type) << int(c.id);
    EXPECT_NE(h->sequence, 0u) << int(c.id);  // a request went out, also for an initial 0
    EXPECT_EQ(npa_active_request(h).state, c.initial) << int(c.id);
    EXPECT_EQ(t[c.id].applied, c.initial) << int(c.id);
  }
  ASSERT_NE(t[PM_RES_ICB_ARBITER].client, nullptr);
  EXPECT_EQ(t[PM_RES_ICB_ARBITER].client->type, NPA_CLIENT_SUPPRESSIBLE_VECTOR);

  // Records {key, 4, value}: swen, lsmd, pcen, pcmd, uv, ma, hr, bypa, corn.
  struct Record {
    uint8_t id;
    uint32_t set;  // 0 active, 1 sleep
    uint32_t swen, lsmd, uv, ma, hr, bypa;
  };
  const Record records[] = {
      {PM_RES_LDO11, 0, 1, 1, 1325000, 260, 25, 1},
      {PM_RES_LDO11, 1, 1, 0, 1325000, 1, 25, 0},
      {PM_RES_LDO19, 0, 1, 0, 3300000, 515, 0, 0},
      {PM_RES_LDO19, 1, 1, 0, 3300000, 1, 0, 0},
  };
  for (const Record& r : records) {
    const uint32_t* w = pm_ldo_set_request(&t[r.id], r.set);
    ASSERT_NE(w, nullptr) << int(r.id) << "/" << r.set;
    const uint32_t expected[] = {r.swen, r.lsmd, 0, 0, r.uv, r.ma, r.hr, r.bypa, 0};
    for (uint32_t k = 0; k < 9; ++k) EXPECT_EQ(w[3 * k + 2], expected[k]) << int(r.id) << "/" << r.set << " key " << k;
  }
  EXPECT_EQ(pm_ldo_set_request(&t[PM_RES_LDO11], 2), nullptr);
  EXPECT_EQ(pm_ldo_set_request(&t[PM_RES_CPU_CLK], 0), nullptr);
  // The sleep-mode masks: "kvt_pm" starts enabled (1), the low-power image's mode waits
  // for its votes (0: no request).
  EXPECT_EQ(t[PM_RES_KVT_PM].applied, 1u);
  EXPECT_EQ(t[PM_RES_KVT_UBSP].applied, 0u);
  EXPECT_EQ(sleep_lprm_find("kvt_ubsp", "execution")->enabled, 0u);
  // The clocks hold their initial frequencies (kHz), the bus its initial state.
  EXPECT_EQ(t[PM_RES_SLP_CLK].applied, 32u);
  EXPECT_EQ(t[PM_RES_BT_32M_CLK].applied, 32000u);
  EXPECT_EQ(t[PM_RES_ICB_ARBITER].applied, 16u);
}

// The mux of each radio clock's domain gives back the frequency it runs at: M x 19.2 MHz
// / N (M non-zero) plus L x 19.2 MHz, over the divider when it is above 1. The manager's
// own frequency requests use match mode 3, which the clock driver refuses, so the
// 32 MHz clock is first set through the driver: its plan row comes from the PLL.
FW_TEST(PowerManager, TheRadioClocksMuxConfigurationsGiveTheirFrequencies) {
  rpm_test::boot(chip);
  diag_test::Host host(chip);
  static uint32_t set_hz;
  component(chip, [] {
    ClockIdType id = 0;
    ASSERT_TRUE(pm_resource_clock_id(&pm_resource_table()[PM_RES_BT_32M_CLK], &id));
    EXPECT_EQ(DalClock_SetClockFrequency(pm_get_context()->clock, id, 32000000, CLOCK_FREQUENCY_HZ_CLOSEST, &set_hz),
              DAL_SUCCESS);
  });
  ASSERT_EQ(set_hz, 32000000u);
  pm_resource* t = pm_resource_table();
  const struct {
    uint8_t id;
    uint64_t hz;
    bool pll;
  } clocks[] = {{PM_RES_BT_32M_CLK, 32000000, true}, {PM_RES_BTFM_19M_CLK, 19200000, false}};
  for (const auto& c : clocks) {
    const pm_clk_mux_config* m = pm_detect_clk_mux_config(&t[c.id]);
    ASSERT_NE(m, nullptr) << int(c.id);
    const uint64_t a = m->m ? uint64_t{m->m} * 19200000 / m->n : 0;
    uint64_t f = a + uint64_t{m->l} * 19200000;
    if (m->divider > 1) f /= m->divider;
    EXPECT_EQ(f, c.hz) << int(c.id) << ": M " << m->m << " N " << m->n << " L " << m->l << " div " << m->divider;
    EXPECT_EQ(m->l > 1, c.pll) << int(c.id);  // the crystal is L 1
  }
  EXPECT_EQ(pm_detect_clk_mux_config(&t[PM_RES_CPU_CLK]), nullptr);
}

// The rails follow the votes: a high latency puts the core rail's sleep record on LDO
// A11 mode 4 and a low one back on mode 1 (active mode 3 for both); the PA rail is off
// (mode 0 in both records) without a transmit vote and on LDO A19 modes 4 (active) and
// 2 (sleep) with one. Every client votes, so the fields take these values.
FW_TEST(PowerManager, RailRecordsFollowTheLatencyAndTransmitVotes) {
  rpm_test::boot(chip);
  diag_test::Host host(chip);
  struct Ldo {
    uint32_t swen, lsmd, uv, ma, hr, bypa;
  };
  const Ldo a11_mode1 = {1, 0, 1325000, 1, 25, 0}, a11_mode3 = {1, 1, 1325000, 260, 25, 1},
            a11_mode4 = {1, 0, 1225000, 1, 0, 0}, a19_mode2 = {1, 0, 3300000, 1, 0, 0},
            a19_mode4 = {1, 0, 3300000, 515, 0, 0}, off = {0, 0, 0, 0, 0, 0};
  struct Step {
    uint32_t fields;  // latency (bits 15..16) and transmit (bits 4..6)
    Ldo core_active, core_sleep, pa_active, pa_sleep;
  };
  const Step steps[] = {
      {0x10000 | 0x10, a11_mode3, a11_mode4, off, off},              // high latency, receive only
      {0x08000 | 0x30, a11_mode3, a11_mode1, a19_mode4, a19_mode2},  // low latency, receive and transmit
  };
  for (const Step& s : steps) {
    static uint32_t fields;
    fields = s.fields;
    component(chip, [] {
      for (uint32_t client = 0; client < PM_CLIENT_COUNT; ++client) pm_vote_power_mode(client << 28 | fields, 0xFFFF);
    });
    const struct {
      uint8_t id;
      uint32_t set;
      Ldo want;
    } checks[] = {{PM_RES_LDO11, 0, s.core_active},
                  {PM_RES_LDO11, 1, s.core_sleep},
                  {PM_RES_LDO19, 0, s.pa_active},
                  {PM_RES_LDO19, 1, s.pa_sleep}};
    for (const auto& c : checks) {
      const uint32_t* w = pm_ldo_set_request(&pm_resource_table()[c.id], c.set);
      ASSERT_NE(w, nullptr);
      const uint32_t want[] = {c.want.swen, c.want.lsmd, 0, 0, c.want.uv, c.want.ma, c.want.hr, c.want.bypa, 0};
      for (uint32_t k = 0; k < 9; ++k)
        EXPECT_EQ(w[3 * k + 2], want[k]) << std::hex << s.fields << std::dec << " rail " << int(c.id) << " set " << c.set
                                         << " key " << k;
    }
  }
  EXPECT_FALSE(chip.core().halted());
}

// The CPU clock's client asks for 240000 kHz from the start: the manager never
// requests another frequency on "/clk/cpu".
FW_TEST(PowerManager, TheCpuClockIsOnlyEverAskedForTheTopFrequency) {
  rpm_test::boot(chip);
  diag_test::Host host(chip);
  static std::vector<std::string> log;
  component(chip, [] {
    pm_vote_power_mode(0x20000400, 0xFFFF);
    log = npa_test::read_log("NPA Log");
  });
  size_t top = 0, other = 0;
  for (const std::string& l : log) {
    if (l.find("(client: \"/pyxa_pm\")") == std::string::npos || l.find("(resource: \"/clk/cpu\")") == std::string::npos ||
        l.find("npa_issue_") == std::string::npos)
      continue;
    (l.find("(request: 240000)") != std::string::npos ? top : other) += 1;
  }
  EXPECT_GT(top, 0u);
  EXPECT_EQ(other, 0u);
}

// A voltage vote re-issues both rail records with the voltage; the same voltage
// again does nothing.
FW_TEST(PowerManager, ACoreVoltageVoteReissuesBothRailRecords) {
  sim::RpmPeer& rpm = rpm_test::boot(chip);
  diag_test::Host host(chip);
  component(chip, [] {
    pm_vote_power_mode(0x31000000, 1300000);
    rpm_force_sync(RPM_SLEEP_SET);  // the sleep set goes out when it is applied
  });
  EXPECT_EQ(rpm.state(0, kLdoa, 11, kUv), 1300000u);
  EXPECT_EQ(rpm.state(1, kLdoa, 11, kUv), 1300000u);
  const size_t messages = rpm.messages().size();
  static std::vector<std::string> log;
  component(chip, [] {
    npa_test::read_log("Keltro_PM Log");
    pm_vote_power_mode(0x31000000, 1300000);
    log = npa_test::read_log("Keltro_PM Log");
  });
  EXPECT_EQ(rpm.messages().size(), messages);
  EXPECT_EQ(count(log, "pm_pfal_handle_rail_resource"), 0u);
  EXPECT_EQ(count(log, "CORE_VOLT:1300000.."), 1u);
  component(chip, [] { pm_vote_power_mode(0x32000000, 3000000); });  // the PA rail's own record
  EXPECT_EQ(rpm.state(0, kLdoa, 19, kUv), 3000000u);
  EXPECT_EQ(rpm.state(0, kLdoa, 11, kUv), 1300000u);
}

// "ubsp" aggregates by minimum: one client voting the low-power image disabled keeps
// its sleep mode disabled.
FW_TEST(PowerManager, TheLowPowerImageNeedsEveryVoterToEnableIt) {
  rpm_test::boot(chip);
  diag_test::Host host(chip);
  static uint32_t states[3];
  static uint8_t enabled[3];
  component(chip, [] {
    const uint32_t votes[3] = {0x00004000, 0x10002000, 0x10004000};  // BT on, WLAN off, WLAN on
    for (int i = 0; i < 3; ++i) {
      pm_vote_power_mode(votes[i], 0xFFFF);
      states[i] = pm_resource_table()[PM_RES_KVT_UBSP].applied;
      enabled[i] = sleep_lprm_find("kvt_ubsp", "execution")->enabled;
    }
  });
  EXPECT_EQ(states[0], 0xFFFFFFFFu);
  EXPECT_EQ(enabled[0], 1u);
  EXPECT_EQ(states[1], 0u);
  EXPECT_EQ(enabled[1], 0u);
  EXPECT_EQ(states[2], 0xFFFFFFFFu);
  EXPECT_EQ(enabled[2], 1u);
}

// The log line of a vote, and a vote without fields only logs.
FW_TEST(PowerManager, AVoteIsLoggedDecodedAndAnEmptyOneOnlyLogs) {
  rpm_test::boot(chip);
  diag_test::Host host(chip);
  char text[200];
  pm_vote_text(0x1000AD33, 0xFFFF, text, sizeof text);
  EXPECT_STREQ(text, "WLAN voted...pwr: active..RX_TX..bwLvl: 2..CPU_CLK_240..uBSP disabled..Low latency..");
  pm_vote_text(0x32000000, 3300000, text, sizeof text);
  EXPECT_STREQ(text, "Internal voted...PA_VOLT:3300000..");
  struct TextRow {
    uint32_t vote, value;
    const char* text;
  };
  const TextRow rows[] = {
      {0x00010000, 0, "BT voted...High latency.."},
      {0x00018000, 0, "BT voted..."},  // latency field 3: nothing
      {0x01000000, 1200000, "BT voted...CORE_VOLT:1200000.."},
      {0x03000000, 5, "BT voted..."},  // voltage field 3: nothing
      {0x20000005, 0, "FM voted...pwr: disabled..cmem: off.."},
      {0x0000000A, 0, "BT voted...pwr: inactive..cmem: retention.."},
      {0x00000010, 0, "BT voted...RX_ONLY.."},
      {0x00000020, 0, "BT voted...RX_ONLY_NEXT.."},
      {0x00000040, 0, "BT voted...RX_TX_NEXT.."},
      {0x00000380, 0, "BT voted...bwLvl: 7.."},
      {0x00000400, 0, "BT voted...CPU_CLK_60.."},
      {0x00000800, 0, "BT voted...CPU_CLK_120.."},
      {0x00004000, 0, "BT voted...uBSP enabled.."},
  };
  for (const TextRow& r : rows) {
    pm_vote_text(r.vote, r.value, text, sizeof text);
    EXPECT_STREQ(text, r.text) << std::hex << r.vote;
  }
  // A short buffer keeps what fits; an empty one is left alone.
  pm_vote_text(0x1000AD33, 0xFFFF, text, 10);
  EXPECT_STREQ(text, "WLAN vote");
  text[0] = 'x';
  pm_vote_text(0x1000AD33, 0xFFFF, text, 0);
  EXPECT_EQ(text[0], 'x');
  static std::vector<std::string> log;
  component(chip, [] {
    npa_test::read_log("Keltro_PM Log");
    pm_vote_power_mode(0x20000000, 0xFFFF);
    log = npa_test::read_log("Keltro_PM Log");
  });
  EXPECT_EQ(count(log, "+pm_handle_power_mode:0x20000000"), 1u);
  EXPECT_EQ(count(log, "FM voted..."), 1u);
  EXPECT_EQ(count(log, "+pm_apply_resources res_mask=0"), 1u);
  EXPECT_EQ(count(log, "pm_resources_request"), 0u);
  // A CPU clock vote touches the CPU clock alone (resource 1).
  component(chip, [] {
    npa_test::read_log("Keltro_PM Log");
    pm_vote_power_mode(0x20000C00, 0xFFFF);
    log = npa_test::read_log("Keltro_PM Log");
  });
  EXPECT_EQ(count(log, "+pm_apply_resources res_mask=2"), 1u);
  EXPECT_EQ(count(log, "has no resolve"), 0u);
  // A power vote touches the latency limit (resource 12) and the 19.2 MHz clock (4),
  // and the 32 MHz clock (3) only when its request changes: Bluetooth active, then
  // Bluetooth and WLAN disabled drops that request to 0 at one of the two votes.
  component(chip, [] {
    pm_vote_power_mode(0x00000003, 0xFFFF);
    npa_test::read_log("Keltro_PM Log");
    pm_vote_power_mode(0x00000001, 0xFFFF);
    pm_vote_power_mode(0x10000001, 0xFFFF);
    log = npa_test::read_log("Keltro_PM Log");
  });
  EXPECT_EQ(count(log, "+pm_apply_resources res_mask=1018"), 1u);
  EXPECT_EQ(count(log, "+pm_apply_resources res_mask=1010"), 1u);
}

// Votes posted to "PM TASK" are applied on its workloop like direct ones.
FW_TEST(PowerManager, VotesPostedToThePmTaskArriveTheSameWay) {
  rpm_test::boot(chip);
  diag_test::Host host(chip);
  static bool posted;
  component(chip, [] { posted = pm_queue_vote(0x20000D33); });
  ASSERT_TRUE(posted);
  chip.run_for(19200);
  EXPECT_TRUE(pm_test::holds(0x20000D33));
  EXPECT_NE(pm_task_workloop(), nullptr);
  EXPECT_FALSE(chip.core().halted());
}

// "PM TASK" is its own workloop (priority 150, two events) and takes votes at message
// priority 1: with that queue suspended a posted vote waits, and resumes with it. A
// vote the service cannot queue is refused and its buffer given back.
FW_TEST(PowerManager, ThePmTaskQueuesVotesAtPriorityOneAndRefusesWhatItCannotQueue) {
  rpm_test::boot(chip);
  diag_test::Host host(chip);
  const auto* wl = static_cast<const DALSYSWorkLoopObj*>(pm_task_workloop());
  ASSERT_NE(wl, nullptr);
  EXPECT_STREQ(wl->tcb.task_name, "PM TASK");
  EXPECT_EQ(wl->tcb.pri, 150u);
  EXPECT_EQ(wl->max_events, 2u);
  static int suspended, queued_while_suspended, resumed;
  static bool posted, refused;
  static uint32_t held_while_suspended, free_before, free_after;
  component(chip, [] {
    suspended = WCONN_Util_DisableQueue(pm_task_workloop(), 1);
    posted = pm_queue_vote(0x20000D33);
  });
  chip.run_for(19200);
  component(chip, [] {
    held_while_suspended = pm_test::vote(PM_VRES_CPU_CLK, 2);
    queued_while_suspended = !WCONN_Util_IsQueueEmpty(pm_task_workloop(), 1);
    resumed = WCONN_Util_EnableQueue(pm_task_workloop(), 1);
  });
  chip.run_for(19200);
  EXPECT_EQ(suspended, 1);
  EXPECT_TRUE(posted);
  EXPECT_EQ(held_while_suspended, 0u);
  EXPECT_TRUE(queued_while_suspended);
  EXPECT_EQ(resumed, 1);
  EXPECT_TRUE(pm_test::holds(0x20000D33));
  component(chip, [] {
    WCONN_Util_DelMssgPriorityFromWorkLoop(pm_task_workloop(), 1);
    free_before = WCONN_Util_PoolFreeCount(0);
    refused = !pm_queue_vote(0x20000403);
    free_after = WCONN_Util_PoolFreeCount(0);
    WCONN_Util_AddMssgPriorityToWorkLoop(pm_task_workloop(), pm_task_vote_handler, 1);
  });
  chip.run_for(19200);
  EXPECT_TRUE(refused);
  EXPECT_EQ(free_after, free_before);
  EXPECT_TRUE(pm_test::holds(0x20000D33));  // the refused vote changed nothing
  EXPECT_FALSE(chip.core().halted());
}

// The task's handler applies the first four bytes of a message as a vote (with value
// 0) and gives every message buffer back; a shorter message is not a vote.
struct HandlerRow {
  const char* what;
  uint32_t length;
  bool applied;
};
const HandlerRow kHandlerRows[] = {
    {"four bytes", 4, true},
    {"eight bytes", 8, true},
    {"three bytes", 3, false},
};
const HandlerRow* g_handler_row;

TEST(PowerManager, TheTaskHandlerAppliesFourByteVotesAndFreesEveryMessage) {
  for (const HandlerRow& row : kHandlerRows) {
    g_handler_row = &row;
    sim::testing::run_isolated([](sim::Chip& chip) {
      rpm_test::boot(chip);
      diag_test::Host host(chip);
      static uint32_t free_before, free_after, cpu_clk, core_volt;
      component(chip, [] {
        free_before = WCONN_Util_PoolFreeCount(0);
        void* message = nullptr;
        ASSERT_EQ(WCONN_Util_CommandBufferMalloc(8, &message), 1);
        // CPU clock 240 (field 3) and a core-voltage vote of the FM client.
        const uint32_t words[2] = {0x21000C00, 0};
        std::memcpy(message, words, sizeof words);
        pm_task_vote_handler(message, g_handler_row->length);
        free_after = WCONN_Util_PoolFreeCount(0);
        cpu_clk = pm_test::vote(PM_VRES_CPU_CLK, 2);
        core_volt = pm_test::vote(PM_VRES_CORE_VOLT, 2);
        pm_task_vote_handler(nullptr, 4);  // nothing to apply or to free
      });
      EXPECT_EQ(free_after, free_before) << g_handler_row->what;
      EXPECT_EQ(cpu_clk, g_handler_row->applied ? 3u : 0u) << g_handler_row->what;
      EXPECT_EQ(core_volt, 0u) << g_handler_row->what;
      EXPECT_FALSE(chip.core().halted()) << g_handler_row->what;
    });
  }
}

// A power collapse switches the Bluetooth 32 MHz clock off and on through the
// calibration and clears, then sets, the processor-awake state bit.
FW_TEST(PowerManager, PowerCollapseHooksSwitchTheBluetoothClockAndTheAwakeBit) {
  rpm_test::boot(chip);
  diag_test::Host host(chip);
  static uint32_t branch_off, awake_off, awake_on, branch_on, wakeups;
  component(chip, [] {
    wakeups = pm_get_context()->wakeups;
    pm_bt_clk_disable();
    branch_off = in_dword(0xFB21B038) & 1;
    awake_off = smsm_state_get(SMSM_PYXA_STATE) & SMSM_PROC_AWAKE;
    pm_bt_clk_enable();
    branch_on = in_dword(0xFB21B038) & 1;
    awake_on = smsm_state_get(SMSM_PYXA_STATE) & SMSM_PROC_AWAKE;
  });
  EXPECT_EQ(branch_off, 0u);
  EXPECT_EQ(awake_off, 0u);
  EXPECT_EQ(branch_on, 1u);
  EXPECT_EQ(awake_on, SMSM_PROC_AWAKE);
  EXPECT_EQ(pm_get_context()->wakeups, wakeups + 1);
  EXPECT_EQ(chip.bt_clock_cal().latch_requests(), 2u);
}

// The unit test's hook: each expected result of a step goes, as a copy, to the
// resource's verify function when its entry is enabled and the call's flag is set;
// the copies are freed after each call. An id past the table is skipped.
pm_expected_result g_seen;
uint32_t g_verified;
void Verify(pm_resource* r) {
  ++g_verified;
  g_seen = *static_cast<const pm_expected_result*>(r->test->expected);
  DALSYS_Malloc(12, &r->test->actual);  // the verify function's own record, freed by the hook
}

FW_TEST(PowerManager, ExpectedResultsReachTheVerifyFunctionOfEnabledEntries) {
  rpm_test::boot(chip);
  diag_test::Host host(chip);
  static pm_test_entry entry = {PM_RES_CPU_CLK, Verify, 1, nullptr, nullptr};
  static pm_test_entry off = {PM_RES_CMEM, Verify, 0, nullptr, nullptr};
  // A present resource without an entry (the sleep clock) and an id past the table
  // are skipped.
  static const pm_expected_result results[] = {{PM_RES_CPU_CLK, 240000, nullptr},
                                               {PM_RES_CMEM, 1, nullptr},
                                               {PM_RES_SLP_CLK, 32, nullptr},
                                               {0x55, 7, nullptr}};
  static const pm_test_step step = {4, 0, 1000000, 0, 0x00000D33, 0, results, 4};
  static uint32_t heap_before, heap_after;
  component(chip, [] {
    pm_resource_table()[PM_RES_CPU_CLK].test = &entry;
    pm_resource_table()[PM_RES_CMEM].test = &off;
    pm_resource_table()[PM_RES_SLP_CLK].test = nullptr;
    heap_before = sys_mem_heap.used_bytes;
    pm_populate_expected_test_result(&step, 0);  // flag 0: nothing verified
    pm_populate_expected_test_result(&step, 2);
    heap_after = sys_mem_heap.used_bytes;
    pm_test_start();
  });
  EXPECT_EQ(heap_after, heap_before);  // the copy and the verify function's record given back
  EXPECT_EQ(chip.memory().read(pm_get_context()->ubsp_buffer + 2, 1), 1u);  // the low-power test mode
  EXPECT_EQ(g_verified, 1u);
  EXPECT_EQ(g_seen.resource, uint32_t{PM_RES_CPU_CLK});
  EXPECT_EQ(g_seen.state, 240000u);
  EXPECT_EQ(entry.expected, nullptr);
  EXPECT_EQ(entry.actual, nullptr);
  EXPECT_FALSE(chip.core().halted());
}

}  // namespace
