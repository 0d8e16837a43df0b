// The HAL commands of the debug console, typed on the simulated UART: logs read
// at the diag host, register effects on the chip model, and the requests the HAL
// receives, taken where the resource manager hands them on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "cli.h"
#include "firmware_test.h"
#include "hal_cfg.h"
#include "scan_links.h"
#include "hal_context.h"
#include "hal_life_layouts.h"
#include "wlan_hal_unit_tests.h"
#include "wlan_test_support.h"

namespace {

using wlan_test::Rig;
using Msg = std::vector<uint8_t>;

// Every host-to-HAL message, as the resource manager passes it on.
std::vector<Msg> g_requests;
int tap(void* context, uint32_t direction, void* data, uint32_t length) {
  if (direction == WLANBAL_DIR_HOST2HAL) {
    const auto* p = static_cast<const uint8_t*>(data);
    g_requests.emplace_back(p, p + length);
  }
  return WLANSRM_RM_RxMsgCback(context, direction, data, length);
}

uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

// A booted image, the host's ports open (the HAL not started), the diag host
// taking every WLAN message, the resource manager tapped and the console running.
struct Console {
  explicit Console(sim::Chip& c) : chip(c), rig(c) {
    rig.open_ports();
    rig.host.connect();
    rig.host.ctrl(sim::DiagHost::MsgMaskAll(1, 4500, 4526, 0x1f));
    g_requests.clear();
    rig.host.component([] {
      const WLANBAL_RMCbacks cb = {nullptr, tap};
      WLANBAL_RegisterRMCbacks(&cb);
      cliInit();
    });
    expect_prompt();
  }
  // Types a command and runs until the prompt is back; the HAL's texts logged meanwhile.
  std::vector<std::string> line(const std::string& text) {
    const size_t from = rig.host.decoder.messages.size();
    chip.wlan().uart().type(text + "\r");
    expect_prompt();
    chip.run_until_idle();
    return texts_since(from);
  }
  // Runs a handler in the component task directly; the HAL's texts.
  template <typename Fn>
  std::vector<std::string> call(Fn fn) {
    const size_t from = rig.host.decoder.messages.size();
    rig.host.component(fn);
    return texts_since(from);
  }
  std::vector<std::string> texts_since(size_t from) {
    rig.host.pump();
    std::vector<std::string> out;
    const auto& m = rig.host.decoder.messages;
    for (size_t i = from; i < m.size(); ++i)
      if (m[i].ss_id == WLAN_LOG_SSID_BASE + WLAN_MODULE_HAL) out.push_back(m[i].text);
    return out;
  }
  void expect_prompt() {
    auto& uart = chip.wlan().uart();
    chip.run_until([&] { return uart.output().find("rwlan> ") != std::string::npos && !uart.pending_input(); },
                   2 * sim::Clock::kTicksPerSecond);
    EXPECT_NE(uart.take_output().find("rwlan> "), std::string::npos);
  }
  std::vector<std::vector<uint8_t>> host_reads() {
    auto p = rig.apps.read_packets(rig.wlan);
    chip.run_until_idle();
    return p;
  }
  sim::Chip& chip;
  Rig rig;
};

bool has(const std::vector<std::string>& texts, const std::string& s) {
  return std::any_of(texts.begin(), texts.end(), [&](const std::string& t) { return t.find(s) != std::string::npos; });
}
// The texts with their "[E :HAL:    n] " prefix taken off.
std::vector<std::string> bare(const std::vector<std::string>& texts) {
  std::vector<std::string> out;
  for (const std::string& t : texts) out.push_back(t.size() >= WLAN_LOG_PREFIX_LEN ? t.substr(WLAN_LOG_PREFIX_LEN) : t);
  return out;
}

FW_TEST(HalUnitTestCli, RegistersAreReadAndWrittenInsideTheWindowsOnly) {
  Console con(chip);
  auto w = con.line("writereg 0xFB080C04 0x80000000");
  EXPECT_TRUE(has(w, "Address = 0xfb080c04 Value = 0x80000000"));
  EXPECT_EQ(chip.memory().hw_value(0xFB080C04), 0x80000000u);
  chip.memory().hw_set(0xFB080C04, 0x12345678);
  auto r = con.line("dumpreg 0xFB080C04");
  EXPECT_TRUE(has(r, "Address = 0xfb080c04 Value = 0x12345678"));
  EXPECT_TRUE(w[0].find("[F :HAL:") == 0) << w[0];  // level 1
  // Outside every window, or not a whole word: refused before any access.
  for (const char* cmd : {"dumpreg 0x0", "dumpreg 0x03180000", "writereg 0x03300000 1", "dumpreg 0xFB080C06",
                          "writereg 0xFFFFFC00 1"})
    EXPECT_EQ(bare(con.line(cmd)), std::vector<std::string>{"Invalid address"}) << cmd;
  EXPECT_TRUE(chip.memory().faults().empty());
  EXPECT_FALSE(chip.core().halted());
  for (const char* cmd : {"dumpreg", "writereg 0xFB080C04", "dumpreg 0xFB080C04 1", "configloopback",
                          "dumprateindex", "dumpmtuparams"})
    EXPECT_EQ(bare(con.line(cmd)), std::vector<std::string>{"Wrong Number of Arguments."}) << cmd;
  EXPECT_EQ(chip.memory().hw_value(0xFB080C04), 0x12345678u);
}

// The PHY's commands: register reads and writes of the PHY and the RF block inside
// the windows only, a start with and without the power-on calibration, and the two
// commands that do nothing.
FW_TEST(HalUnitTestCli, PhyCommandsReadWriteAndStart) {
  Console con(chip);
  EXPECT_TRUE(has(con.line("phyWrite 0xFB008020 0x40"), "PHY Address = 0xfb008020 Value = 0x40"));
  EXPECT_EQ(chip.memory().hw_value(0xFB008020), 0x40u);
  chip.memory().hw_set(0xFB015030, 0x534);
  EXPECT_TRUE(has(con.line("rfread 0xFB015030"), "RF Address = 0xfb015030 Value = 0x534"));
  EXPECT_TRUE(has(con.line("rfwrite 0xFB015030 0x77"), "RF Address = 0xfb015030 Value = 0x77"));
  EXPECT_EQ(chip.memory().hw_value(0xFB015030), 0x77u);
  chip.memory().hw_set(0xFB008024, 0x10);
  EXPECT_TRUE(has(con.line("phyRead 0xFB008024"), "PHY Address = 0xfb008024 Value = 0x10"));
  for (const char* cmd : {"phyRead 0x0", "phyWrite 0xFB008022 1", "rfread 0x03300000", "rfwrite 0xFFFFFC00 1"})
    EXPECT_EQ(bare(con.line(cmd)), std::vector<std::string>{"Invalid address"}) << cmd;
  for (const char* cmd : {"phyRead", "phyWrite 0xFB008020", "rfread 0xFB015030 1", "phyStart"})
    EXPECT_EQ(bare(con.line(cmd)), std::vector<std::string>{"Wrong Number of Arguments."}) << cmd;
  EXPECT_TRUE(chip.memory().faults().empty());
  const auto with = con.line("phyStart 1");
  EXPECT_TRUE(has(with, "PHY start with calibration"));
  EXPECT_TRUE(has(with, "power_on_calibration = TRUE"));
  const auto without = con.line("phyStart 0");
  EXPECT_TRUE(has(without, "PHY start without calibration"));
  EXPECT_FALSE(has(without, "power_on_calibration = TRUE"));
  EXPECT_TRUE(bare(con.line("phySetChannel 6 0 0")).empty());
  EXPECT_TRUE(bare(con.line("phyRunUnitTest 3")).empty());
  EXPECT_FALSE(chip.core().halted()) << chip.halt().message;
}

FW_TEST(HalUnitTestCli, CountersDumpInTableOrderAtLevelFour) {
  Console con(chip);
  EXPECT_TRUE(bare(con.line("dumpcounters")).empty());  // level 4 is off by default
  WLAN_LogSetMask(WLAN_MODULE_HAL, 4, 1);
  for (uint32_t i = 0; i < HAL_UNIT_TEST_COUNTERS; ++i) chip.memory().hw_set(kHalUnitTestCounters[i].address, 0x100 + i);
  std::vector<std::string> want;
  for (uint32_t i = 0; i < HAL_UNIT_TEST_COUNTERS; ++i) {
    char line[96];
    std::snprintf(line, sizeof line, "%s [0x%x] Value = 0x%x", kHalUnitTestCounters[i].name,
                  kHalUnitTestCounters[i].address, 0x100 + i);
    want.push_back(line);
  }
  const auto got = con.line("dumpcounters");
  EXPECT_EQ(bare(got), want);
  EXPECT_EQ(want[0], "RXP_PHY_MPDU_CNT [0xfb080858] Value = 0x100");
  EXPECT_EQ(want[15], "PMI_PHY_ABORT [0xfb013828] Value = 0x10f");
  EXPECT_TRUE(got[0].find("[I :HAL:") == 0) << got[0];
}

FW_TEST(HalUnitTestCli, LoopbackSetsBit31AndClearsBits31And29) {
  Console con(chip);
  struct Case {
    uint32_t before;
    const char* cmd;
    uint32_t after;
  } cases[] = {
      {0xA0000001, "configloopback 0", 0x00000001},
      {0x20000001, "configloopback 1", 0xA0000001},
      {0x00000000, "configloopback 1", 0x80000000},
      {0x20000000, "configloopback 0x10", 0xA0000000},
  };
  for (const Case& c : cases) {
    chip.memory().hw_set(HAL_UNIT_TEST_LOOPBACK_REG, c.before);
    con.line(c.cmd);
    EXPECT_EQ(chip.memory().hw_value(HAL_UNIT_TEST_LOOPBACK_REG), c.after) << c.cmd << " " << c.before;
  }
}

FW_TEST(HalUnitTestCli, DumpsOfTheTimingUnitAndTheRateTable) {
  Console con(chip);
  for (uint32_t set = 0; set < 4; ++set) {
    auto t = con.line("dumpmtuparams " + std::to_string(set));
    EXPECT_TRUE(has(t, "Local Parameters")) << set;
    EXPECT_TRUE(has(t, "DIFS:")) << set;
  }
  EXPECT_TRUE(con.line("dumpmtuparams 4").empty());
  EXPECT_TRUE(con.line("dumpmtuparams 0xffffffff").empty());
  auto one = con.line("dumprateindex 5");
  ASSERT_EQ(one.size(), 1u);
  EXPECT_TRUE(has(one, "rate 5:"));
  auto all = con.line("dumpratetable");
  EXPECT_EQ(all.size(), 137u + 16u);
  EXPECT_TRUE(has(all, "rate 136:"));
  EXPECT_TRUE(has(all, "rate 210:"));
  EXPECT_FALSE(has(all, "rate 137:"));
}

FW_TEST(HalUnitTestCli, ConfigurationUpdatePassesTheTypedBytes) {
  Console con(chip);
  tHalMacContext* pMac = halGetMacContext();
  const uint32_t free0 = WCONN_Util_PoolFreeCount(0);
  EXPECT_EQ(bare(con.line("updatecfg")), std::vector<std::string>{"Printing Buffer"});
  EXPECT_EQ(bare(con.line("updatecfg 1 0x102 3")), (std::vector<std::string>{"Printing Buffer", "0x1", "0x2", "0x3"}));
  // One record: item 11 (RTS threshold), 4 bytes, 2000.
  ASSERT_NE(halCfg_Value(pMac, WNI_CFG_RTS_THRESHOLD), 2000u);
  auto t = con.line("updatecfg 11 0 4 0 0 0 0 0 0xd0 0x07 0 0");
  EXPECT_FALSE(has(t, "Failed to wlan_hal_cfg_update"));
  EXPECT_EQ(halCfg_Value(pMac, WNI_CFG_RTS_THRESHOLD), 2000u);
  // An integer item of 3 bytes: the update refuses it.
  EXPECT_TRUE(has(con.line("updatecfg 11 0 3 0 0 0 0 0 1 2 3"), "Failed to wlan_hal_cfg_update"));
  EXPECT_EQ(WCONN_Util_PoolFreeCount(0), free0);
  // Called past the console's 16 words: above the largest list, refused.
  std::vector<uint32_t> argn(HAL_UNIT_TEST_CFG_MAX + 2, 0);
  EXPECT_EQ(bare(con.call([&] { cliHalTestUpdateCfg(static_cast<uint32_t>(argn.size()), nullptr, argn.data()); })),
            std::vector<std::string>{"Wrong Number of Arguments."});
  EXPECT_EQ(WCONN_Util_PoolFreeCount(0), free0);
}

const Msg kAddr = {0x00, 0xDE, 0xAD, 0xBE, 0xEF, 0x00};
// A request of `type` and `len`, zero but for the listed bytes.
Msg fixed(uint16_t type, uint32_t len, std::initializer_list<std::pair<uint32_t, Msg>> at = {}) {
  Msg m = wlan_test::hal_msg(type, len);
  for (const auto& [off, bytes] : at) std::copy(bytes.begin(), bytes.end(), m.begin() + off);
  return m;
}

FW_TEST(HalUnitTestCli, StartAndStopAnswerAsAHostsDo) {
  Console con(chip);
  auto t = con.line("halstart");
  ASSERT_EQ(g_requests.size(), 1u);
  EXPECT_EQ(g_requests[0], fixed(0, 16));
  EXPECT_TRUE(has(t, "Start Sequence Test Success!!"));
  auto rsp = con.host_reads();
  ASSERT_EQ(rsp.size(), 1u);
  EXPECT_EQ(rsp[0][0], 1);  // START_RSP, status 0
  EXPECT_EQ(le32(rsp[0].data() + 4), rsp[0].size());
  EXPECT_EQ(rsp[0][8] | rsp[0][9] << 8, 0);
  EXPECT_EQ(halGetMacContext()->hal.fwReady, 1);

  g_requests.clear();
  t = con.line("halstop");
  ASSERT_EQ(g_requests.size(), 1u);
  EXPECT_EQ(g_requests[0], fixed(2, 12));
  EXPECT_TRUE(has(t, "Stop Sequence Test Success!!"));
  rsp = con.host_reads();
  ASSERT_EQ(rsp.size(), 1u);
  EXPECT_EQ(rsp[0][0], 3);  // STOP_RSP, status 0
  EXPECT_EQ(le32(rsp[0].data() + 8), 0u);

  // With the pool's small buffers all taken the command logs and stops; the
  // firmware runs on.
  std::vector<void*> held;
  con.rig.host.component([&] {
    while (WCONN_Util_PoolFreeCount(0)) {
      void* b = nullptr;
      WCONN_Util_CommandBufferMalloc(16, &b);
      held.push_back(b);
    }
  });
  g_requests.clear();
  EXPECT_EQ(bare(con.line("halstart")), std::vector<std::string>{"Failed to allocate tHalMacStartReqMsg"});
  EXPECT_TRUE(bare(con.line("setbsskey")) == (std::vector<std::string>{"Failed to allocate tHalSetBssReqMsg"}));
  EXPECT_TRUE(g_requests.empty());
  EXPECT_FALSE(chip.core().halted());
  con.rig.host.component([&] {
    for (void* b : held) WCONN_Util_CommandBufferFree(b);
  });
}

FW_TEST(HalUnitTestCli, RequestsReachTheHalByteForByte) {
  Console con(chip);
  struct Case {
    const char* cmd;
    Msg want;
    std::vector<std::string> texts;  // the console's own lines
  } cases[] = {
      {"initscan", fixed(4, 48, {{8, {2}}, {12, kAddr}}), {"Init Scan Test Success!!"}},
      {"startscan", fixed(6, 9, {{8, {1}}}), {"Start Scan Test Success!!"}},
      {"endscan", fixed(8, 9, {{8, {1}}}), {"End Scan Test Success!!"}},
      {"finishscan", fixed(10, 53, {{8, {2}}, {12, {1}}, {17, kAddr}}), {"Finish Scan Test Success!!"}},
      {"haljoin", fixed(20, 31, {{8, kAddr}, {14, {1}}}), {"Finish Join Test Success!!"}},
      // BSS 0, CCMP, one key record: key 0, direction 3, 16 zero key bytes.
      {"setbsskey", fixed(24, 243, {{9, {4}}, {13, {1}}, {16, {3}}, {37, {16}}}), {"Set Bss Key Test Success!!"}},
      // Station 1, CCMP, no default WEP key, one unicast key record of 16 zero bytes.
      {"setstakey", fixed(26, 248, {{8, {1}}, {10, {4}}, {18, {255}}, {20, {1, 3}}, {42, {16}}}), {"SET STAKEY INVOKED"}},
      {"rmvbsskey", fixed(28, 18, {{9, {4}}}), {"RMV BSSKEY INVOKED", "Remove Bss Key Test Success!!"}},
      {"rmvstakey", fixed(30, 16, {{8, {1}}, {10, {4}}, {15, {1}}}), {"RMV STAKEY INVOKED"}},
      {"halDump 7 8 9", fixed(121, 28, {{8, {7}}, {12, {8}}, {16, {9}}}), {"SEND DUMP COMMAND INVOKED"}},
      {"halDump 0x10 1 2 3 0xfffffffe", fixed(121, 28, {{8, {16}}, {12, {1}}, {16, {2}}, {20, {3}}, {24, {0xfe, 0xff, 0xff, 0xff}}}),
       {"SEND DUMP COMMAND INVOKED"}},
  };
  for (const Case& c : cases) {
    g_requests.clear();
    const auto t = bare(con.line(c.cmd));
    ASSERT_EQ(g_requests.size(), 1u) << c.cmd;
    EXPECT_EQ(g_requests[0], c.want) << c.cmd;
    for (const std::string& text : c.texts) EXPECT_TRUE(has(t, text)) << c.cmd << ": " << text;
  }
  // The dump command takes 2 to 5 values.
  for (const char* cmd : {"halDump 1", "halDump 1 2 3 4 5 6"}) {
    g_requests.clear();
    EXPECT_EQ(bare(con.line(cmd)), (std::vector<std::string>{"SEND DUMP COMMAND INVOKED", "Wrong Number of Arguments."}));
    EXPECT_TRUE(g_requests.empty()) << cmd;
  }
}

FW_TEST(HalUnitTestCli, BssAndTemplateRequestsCarryTheTestBss) {
  Console con(chip);
  con.line("halstart");
  con.host_reads();
  uint8_t self[6];
  halCfg_GetStaMac(halGetMacContext(), self);
  struct Case {
    const char* cmd;
    uint16_t type;
    uint32_t length;
    std::vector<std::pair<uint32_t, Msg>> at;
  } cases[] = {
      {"configbss", 16, HAL_CONFIG_BSS_REQ_LEN,
       {{offsetof(tHalConfigBssReq, bssId), kAddr},
        {offsetof(tHalConfigBssReq, selfMacAddr), Msg(self, self + 6)},
        {offsetof(tHalConfigBssReq, operMode), {1}},
        {offsetof(tHalConfigBssReq, beaconInterval), {100, 0}},
        {offsetof(tHalConfigBssReq, channel), {6}},
        {offsetof(tHalConfigBssReq, ssid), {4, 't', 'e', 's', 't'}},
        {offsetof(tHalConfigBssReq, sta) + offsetof(tHalStaParams, staIdx), {255}}}},
      {"postassoc", 22, 8 + HAL_STA_PARAMS_LEN,
       {{8 + offsetof(tHalStaParams, bssId), kAddr}, {8 + offsetof(tHalStaParams, staMac), kAddr},
        {8 + offsetof(tHalStaParams, staType), {1}}}},
      // Probe response from the test address; length 48; BSSID at 428.
      {"sendpr", 68, 434, {{8, {0x50, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}}, {18, kAddr}, {392, {48, 0, 0, 0}},
                           {428, kAddr}}},
      // Beacon of 54 bytes with its TIM element at 48; BSSID at 396.
      {"sendbeacon", 63, 408, {{12, {54, 0, 0, 0}}, {16, {0x80}}, {26, kAddr}, {64, {5, 4, 0, 1}}, {396, kAddr},
                               {402, {48, 0, 0, 0}}, {406, {0, 0}}}},
  };
  for (const Case& c : cases) {
    g_requests.clear();
    con.line(c.cmd);
    ASSERT_EQ(g_requests.size(), 1u) << c.cmd;
    const Msg& m = g_requests[0];
    ASSERT_EQ(m.size(), c.length) << c.cmd;
    EXPECT_EQ(m[0] | m[1] << 8, c.type) << c.cmd;
    EXPECT_EQ(le32(m.data() + 4), c.length) << c.cmd;
    for (const auto& [off, bytes] : c.at)
      EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), m.begin() + off)) << c.cmd << " at " << off;
  }
}

}  // namespace
