// The HAL's life cycle through "WLAN_CTRL": the start and stop requests end to
// end with the link manager's scripted handshakes, the refused starts, the
// module walk and the chip checks of the simulated WLAN core.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "hal_pwrsave_links.h"
#include "chip_io.h"
#include "firmware_test.h"
#include "sys_heap.h"
#include "hal_ath.h"
#include "hal_cfg.h"
#include "hal_context.h"
#include "hal_core.h"
#include "hal_feat_caps.h"
#include "hal_fw.h"
#include "hal_mem_map.h"
#include "hal_slm_if.h"
#include "hal_start_msgs.h"
#include "hal_tpe.h"
#include "selvarn_build_id.h"
#include "selvarn_ctrl.h"
#include "tmc.h"
#include "wlan_test_support.h"
#include "pm_test_support.h"
#include "phy_test_support.h"

namespace {

using wlan_test::hal_msg;
using wlan_test::Rig;
using wlan_test::u32v;
using wlan_test::cfg_rec;

// A register layer that refuses the RTS threshold's write into the TPE control
// register's upper field (the start event's last step); the engine's own start
// leaves that field 0.
uint32_t refuse_rts_field(tHalMacContext* pMac, uint32_t address, uint32_t value) {
  return address == HAL_TPE_CTRL && value >> 16 ? 5 : halNormalWriteRegister(pMac, address, value);
}

// A register layer that refuses the transmit engine's descriptor-table base.
uint32_t refuse_tpe_table_base(tHalMacContext* pMac, uint32_t address, uint32_t value) {
  return address == HAL_TPE_STA_DESC_BASE ? 5 : halNormalWriteRegister(pMac, address, value);
}

uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

using wlan_test::start_req;


std::vector<std::vector<uint8_t>> answers(Rig& rig) {
  auto p = rig.apps.read_packets(rig.wlan);
  rig.chip.run_until_idle();
  return p;
}

uint32_t slm_kept_since(uint32_t from, uint16_t id) {
  uint32_t n = 0;
  for (uint32_t i = from; i < pending_hal_calls.slm_kept && i < PENDING_SLM_KEPT; ++i) n += pending_hal_calls.slm[i].id == id;
  return n;
}

const pending_slm_msg* find_slm(uint32_t from, uint16_t id) {
  for (uint32_t i = from; i < pending_hal_calls.slm_kept && i < PENDING_SLM_KEPT; ++i)
    if (pending_hal_calls.slm[i].id == id) return &pending_hal_calls.slm[i];
  return nullptr;
}

FW_TEST(HalLifeCycle, StartAndStopRunEndToEndAndStartAgain) {
  // A chip of class 2 (version code 3, "2.0"), RF transceiver 0x5120 and a 38.4 MHz
  // crystal: the start response's hardware text names them.
  chip.set_chip_class(2);
  chip.set_bt_chip_id(0x5120);
  chip.fm().set_crystal_code(2);
  Rig rig(chip);
  rig.open_ports();
  tHalMacContext* pMac = halGetMacContext();
  // As an NV download at cold boot left it: later opens keep it.
  gNvDownloadedAtColdBoot = 1;
  pMac->hphy.nvCache[100] = 0x77;
  const uint32_t slm_from = pending_hal_calls.slm_kept;
  rig.send(start_req());
  ASSERT_FALSE(chip.core().halted()) << chip.halt().message;
  // The power-up vote, every start stage in table order, then the init request.
  EXPECT_TRUE(pm_test::holds(0x10000D33u));
  EXPECT_EQ(pMac->halDbgFlags & 0xf, 0xdu);  // row 0, the debug module's switches
  EXPECT_NE(pMac->hal.regBckup.fixedEnd, pMac->hal.regBckup.imageBase);  // row 3, the image's fixed part
  EXPECT_EQ(pMac->hal.athCtx, &athContext);  // row 26, the adaptive receive threshold
  EXPECT_EQ(pMac->hal.athEnable, 1);         // item 113 is 0
  EXPECT_NE(gWlanPowerCtx, nullptr);  // row 20, the power-save module's start (its arbitration record)
  EXPECT_EQ(pMac->hal.raGlobal.raPeriod, 50u);  // row 21 wrote rate adaptation's defaults
  ASSERT_EQ(slm_kept_since(slm_from, RWLANFW_SLM_INIT_REQ), 1u);
  const pending_slm_msg& init = *find_slm(slm_from, RWLANFW_SLM_INIT_REQ);
  EXPECT_EQ(init.id, RWLANFW_SLM_INIT_REQ);
  EXPECT_EQ(init.length, SLM_INIT_REQ_LEN);
  const uint32_t cfg_addr = le32(init.body + 8), map_addr = le32(init.body + 20);
  const uint8_t* cfg = static_cast<const uint8_t*>(chip_to_host(cfg_addr, FW_CFG_BLOCK_LEN));
  const uint8_t* map = static_cast<const uint8_t*>(chip_to_host(map_addr, MEMMAP_LEN));
  ASSERT_TRUE(cfg && map);
  halFW_SetFwMailbox(pMac, 0xA5A5F00D);
  EXPECT_EQ(le32(cfg + FW_CFG_MAILBOX), 0xA5A5F00Du);  // the mailbox word leads the block
  EXPECT_EQ(le32(cfg + FW_CFG_COPIES), 0u);            // item 76
  EXPECT_EQ(le32(cfg + FW_CFG_COPIES + 4 * 3), 120000u);  // item 84
  EXPECT_EQ(le32(cfg + FW_CFG_TRAILING + 8), 2u);
  EXPECT_EQ(le32(map + MEMMAP_MAX_STA), 12u);
  EXPECT_EQ(le32(map + MEMMAP_SLM_SW_TEMPLATE), 0xfb296aacu);
  EXPECT_EQ(le32(map + MEMMAP_SLM_SW_TEMPLATE + 4), 0x400u);
  // The 512 answer brings the start response.
  auto rsp = answers(rig);
  ASSERT_EQ(rsp.size(), 1u);
  const std::vector<uint8_t>& r = rsp[0];
  ASSERT_EQ(r.size(), HAL_START_RSP_LEN);
  EXPECT_EQ(r[0], 1);
  EXPECT_EQ(le32(r.data() + 4), HAL_START_RSP_LEN);
  EXPECT_EQ(r[8] | r[9] << 8, 0);
  EXPECT_EQ(r[10], 41);
  EXPECT_EQ(r[11], 2);
  EXPECT_EQ(std::vector<uint8_t>(r.begin() + 12, r.begin() + 16), (std::vector<uint8_t>{2, 1, 5, 1}));
  EXPECT_STREQ(reinterpret_cast<const char*>(r.data() + 16), SELVARN_BUILD_ID);
  EXPECT_STREQ(reinterpret_cast<const char*>(r.data() + 80), "KVT v2.0 RadioPhy vDova_GF_1.2 with 38.4MHz XO");
  EXPECT_EQ(pMac->hal.fwReady, 1);
  EXPECT_EQ(pMac->hal.flags & 1, 1u);
  // The calibration run's power-down cleared the DXE's control register; the power-up
  // enables the engine again.
  EXPECT_EQ(halLifecycle.dxeAtStart & HAL_DXE_CTRL_ENABLE, 0u);
  EXPECT_NE(chip.memory().hw_value(HAL_REG_DXE_CTRL) & HAL_DXE_CTRL_ENABLE, 0u);

  const uint32_t opens = halLifecycle.count[0];
  rig.send(hal_msg(2, 12));
  ASSERT_FALSE(chip.core().halted()) << chip.halt().message;
  EXPECT_EQ(slm_kept_since(slm_from, RWLANFW_HOST2FW_DEINIT_REQ), 1u);
  EXPECT_EQ(pMac->hal.athCtx, nullptr);
  EXPECT_NE(halLifecycle.dxeAtStop & (1u << 14), 0u);  // the engine had stopped
  EXPECT_EQ(pm_test::vote(PM_VRES_PWR, 1), 1u);  // disabled: its other votes dropped
  EXPECT_EQ(pm_test::vote(PM_VRES_CPU_CLK, 1), 0u);
  EXPECT_EQ(halLifecycle.count[0], opens + 1);  // open again after the power-down
  EXPECT_EQ(pMac->hphy.nvCache[100], 0x77);
  EXPECT_EQ(pMac->hal.fwReady, 0);
  rsp = answers(rig);
  ASSERT_EQ(rsp.size(), 1u);
  EXPECT_EQ(rsp[0], (std::vector<uint8_t>{3, 0, 0, 0, 12, 0, 0, 0, 0, 0, 0, 0}));

  rig.send(start_req());
  rsp = answers(rig);
  ASSERT_EQ(rsp.size(), 1u);
  EXPECT_EQ(rsp[0].size(), HAL_START_RSP_LEN);
  EXPECT_EQ(rsp[0][8], 0);
  EXPECT_EQ(halLifecycle.dxeAtStart & HAL_DXE_CTRL_ENABLE, 0u);  // this stop's power-down
  EXPECT_NE(chip.memory().hw_value(HAL_REG_DXE_CTRL) & HAL_DXE_CTRL_ENABLE, 0u);
  EXPECT_TRUE(wlan_test::pools_full());
}


// Starts and stops through the host's messages hold no more of the system heap after
// the first: what a start allocates the stop or the next start gives back.
FW_TEST(HalLifeCycle, RepeatedStartsAndStopsHoldNoMoreHeap) {
  Rig rig(chip);
  rig.open_ports();
  auto cycle = [&] {
    rig.send(start_req());
    ASSERT_EQ(answers(rig).size(), 1u);
    rig.send(hal_msg(2, 12));
    ASSERT_EQ(answers(rig).size(), 1u);
    ASSERT_FALSE(chip.core().halted()) << chip.halt().message;
  };
  cycle();
  const uint32_t held = sys_mem_heap.used_bytes;
  for (int i = 0; i < 4; ++i) cycle();
  EXPECT_EQ(sys_mem_heap.used_bytes, held);
}

// Every refused start answers a 144-byte response with its status and nothing else.
FW_TEST(HalLifeCycle, RefusedStartsAnswerTheirStatusOnly) {
  Rig rig(chip);
  rig.open_ports();
  struct Case {
    const char* what;
    std::vector<uint8_t> msg;
    void (*before)();
    uint16_t status;
    const char* logged;
  } cases[] = {
      {"15 bytes", hal_msg(0, 15), [] {}, 5, "Insufficient message length"},
      {"list length", [] { auto m = start_req(0, cfg_rec(5, u32v(7))); m[12] = 3; return m; }(), [] {}, 5,
       "Incorrect total message length"},
      {"cfgLen 2", start_req(0, cfg_rec(5, {1, 0})), [] {}, 5, "Atleast one CFG update failed"},
      {"start event", start_req(), [] {
         // The engine's start keeps the field: an earlier start's value is cleared first.
         sim::Chip::current().memory().hw_set(HAL_TPE_CTRL, 0);
         halGetMacContext()->hal.regAccess.write = refuse_rts_field;
       }, 5,
       "halProcessCfgDownloadComplete failed"},
      {"unlisted chip", start_req(), [] { wlan_test::set_chip_version(sim::Chip::current(), 0x20070000); }, 5,
       "Unknown chip_version"},
  };
  for (const Case& c : cases) {
    c.before();
    rig.send(c.msg);
    ASSERT_FALSE(chip.core().halted()) << c.what << ": " << chip.halt().message;
    auto rsp = answers(rig);
    ASSERT_EQ(rsp.size(), 1u) << c.what;
    ASSERT_EQ(rsp[0].size(), HAL_START_RSP_LEN) << c.what;
    EXPECT_EQ(rsp[0][0], 1) << c.what;
    EXPECT_EQ(rsp[0][8] | rsp[0][9] << 8, c.status) << c.what;
    EXPECT_EQ(std::vector<uint8_t>(rsp[0].begin() + 10, rsp[0].end()), std::vector<uint8_t>(134, 0)) << c.what;
    EXPECT_TRUE(wlan_test::logged(c.logged)) << c.what;
    halGetMacContext()->hal.regAccess.write = halNormalWriteRegister;
    wlan_test::set_chip_version(chip, Rig::kChipVersion);
    // A handshake that got as far as the link manager is stopped before the next case.
    if (halGetMacContext()->hal.flags & 1) {
      rig.send(hal_msg(2, 12));
      EXPECT_EQ(answers(rig).size(), 1u) << c.what;
    }
  }
  // Records before the malformed one stay applied.
  EXPECT_TRUE(wlan_test::pools_full());
}

// A second start without a stop between is refused with its status; the running
// start is not disturbed and its stop still works.
FW_TEST(HalLifeCycle, RepeatedStartIsRefusedWhileStarted) {
  Rig rig(chip);
  rig.open_ports();
  rig.send(start_req());
  ASSERT_FALSE(chip.core().halted()) << chip.halt().message;
  answers(rig);
  rig.send(start_req());
  ASSERT_FALSE(chip.core().halted()) << chip.halt().message;
  auto rsp = answers(rig);
  ASSERT_EQ(rsp.size(), 1u);
  EXPECT_EQ(rsp[0][0], 1);
  EXPECT_EQ(rsp[0][8] | rsp[0][9] << 8, 5);
  EXPECT_TRUE(wlan_test::logged("WLAN_HAL_START_REQ while started"));
  rig.send(hal_msg(2, 12));
  EXPECT_EQ(answers(rig).size(), 1u);
  EXPECT_FALSE(chip.core().halted());
  EXPECT_TRUE(wlan_test::pools_full());
}

// The station count follows the chip version; the DPU entries add the two BSSs.
FW_TEST(HalLifeCycle, StationCountFollowsTheChipVersion) {
  Rig rig(chip);
  rig.open_ports();
  // The TPE block per station: its size, then the descriptor, statistics and further parts.
  struct Case {
    uint32_t version, stations, dpu;
    const char* line;
    uint32_t tpe[4];
  } cases[] = {{0x20000000, 9, 11, "pMac->hal.memMap.maxDpuEntries 0xB", {0x400, 0x180, 0x280, 0x1E0}},
               {0x20030000, 12, 14, "pMac->hal.memMap.maxDpuEntries 0xE", {0x200, 0x104, 0xFC, 0x5C}}};
  for (const Case& c : cases) {
    wlan_test::set_chip_version(chip, c.version);
    rig.send(start_req());
    ASSERT_EQ(answers(rig).size(), 1u);
    tHalMacContext* pMac = halGetMacContext();
    const tHalTpeGeometry g = halTpeGeometry;
    EXPECT_EQ((std::vector<uint32_t>{g.block, g.desc, g.stats, g.further}),
              std::vector<uint32_t>(c.tpe, c.tpe + 4)) << c.version;
    EXPECT_EQ(halMemMap_Get(pMac, MEMMAP_MAX_STA), c.stations);
    EXPECT_EQ(halMemMap_Get(pMac, MEMMAP_MAX_DPU), c.dpu);
    EXPECT_EQ(pMac->hal.staTableSize, c.stations);
    EXPECT_TRUE(wlan_test::logged(c.line)) << c.version;
    if (c.version == 0x20000000) {
      EXPECT_EQ(halMemMap_Get(pMac, MEMMAP_TPE_STA), 0xfb293880u);
      EXPECT_EQ(halMemMap_Get(pMac, MEMMAP_TPE_STA_SIZE), 0x2400u);
      EXPECT_EQ(halMemMap_Get(pMac, MEMMAP_ADU_RECFG) + 0x2800, 0xfb299fc4u);
    } else {
      const uint32_t expect[][3] = {
          {MEMMAP_DPU_DESC, 0xfb292800, 0x540}, {MEMMAP_KEY_DESC, 0xfb292d40, 0xE0},
          {MEMMAP_MIC_KEY, 0xfb292e20, 0xE0},   {MEMMAP_REPLAY, 0xfb292f00, 0xE00},
          {MEMMAP_RPE_STA, 0xfb295500, 0x1080}, {MEMMAP_RPE_BITMAP, 0xfb296580, 0xC},
          {MEMMAP_BTQM_WQ, 0xfb29658c, 0x420},  {MEMMAP_SW_TEMPLATE, 0xfb2969ac, 0x100},
          {MEMMAP_SLM_SW_TEMPLATE, 0xfb296aac, 0x400}, {MEMMAP_BEACON_TEMPLATE, 0xfb296eac, 0x300},
          {MEMMAP_PROBE_RSP_TEMPLATE, 0xfb2971ac, 0x300}, {MEMMAP_ADU_UMA, 0xfb2974ac, 0xC0},
          {MEMMAP_ADU_RECFG, 0xfb29756c, 0x2800}};
      for (const auto& e : expect) {
        EXPECT_EQ(halMemMap_Get(pMac, e[0]), e[1]) << e[0];
        EXPECT_EQ(halMemMap_Get(pMac, e[0] + 4), e[2]) << e[0];
      }
      EXPECT_EQ(halMemMap_Get(pMac, MEMMAP_TPE_STA), 0xfb293d00u);
      EXPECT_EQ(halMemMap_Get(pMac, MEMMAP_TPE_STA_SIZE), 0x1800u);
      EXPECT_EQ(halMemMap_Get(pMac, MEMMAP_LOCAL_PKT_START), 0xfb29a000u);
    }
    rig.send(hal_msg(2, 12));
    ASSERT_EQ(answers(rig).size(), 1u);
  }
  EXPECT_FALSE(wlan_test::logged("Re-check MEMORY MAP!!!"));
}

// With virtual stations the RPE, BTQM and SLM template regions have fixed sizes,
// whatever the station count.
FW_TEST(HalLifeCycle, VirtualStationLayoutHasFixedRegionSizes) {
  Rig rig(chip);
  uint32_t rpe = 0, btqm = 0, slm = 0;
  rig.host.component([&] {
    tHalMacContext* pMac = halGetMacContext();
    pMac->hal.vstaSupport = 1;
    halMemMap_SetStations(pMac, 12);
    halMemoryMap_Start(pMac, nullptr);  // a second start, over the booted layout
    rpe = halMemMap_Get(pMac, MEMMAP_RPE_STA + 4);
    btqm = halMemMap_Get(pMac, MEMMAP_BTQM_WQ + 4);
    slm = halMemMap_Get(pMac, MEMMAP_SLM_SW_TEMPLATE + 4);
    pMac->hal.vstaSupport = 0;
  });
  EXPECT_EQ(rpe, 0x1600u);
  EXPECT_EQ(btqm, 0x580u);
  EXPECT_EQ(slm, 0x800u);
}

// The open writes the map's head from the open parameters {maxStation, maxBssId}: BSS
// count, station count, their sum as the DPU entries, the count 11, the region base
// and size.
FW_TEST(HalLifeCycle, OpenWritesTheMapHeadFromItsParameters) {
  Rig rig(chip);
  struct Row {
    uint16_t stations, bsss;
  } rows[] = {{41, 2}, {12, 3}};
  rig.host.component([&] {
    tHalMacContext* pMac = halGetMacContext();
    const uint16_t kept[2] = {static_cast<uint16_t>(halMemMap_Get(pMac, MEMMAP_MAX_STA)),
                              static_cast<uint16_t>(halMemMap_Get(pMac, MEMMAP_MAX_BSS))};
    for (const Row& r : rows) {
      SCOPED_TRACE(r.stations);
      const uint16_t params[2] = {r.stations, r.bsss};
      ASSERT_EQ(halMemoryMap_Open(pMac, const_cast<uint16_t*>(params)), 0u);
      EXPECT_EQ(halMemMap_Get(pMac, MEMMAP_MAX_BSS), r.bsss);
      EXPECT_EQ(halMemMap_Get(pMac, MEMMAP_MAX_STA), r.stations);
      EXPECT_EQ(halMemMap_Get(pMac, MEMMAP_MAX_DPU), static_cast<uint32_t>(r.stations + r.bsss));
      EXPECT_EQ(halMemMap_Get(pMac, MEMMAP_COUNT), 11u);
      EXPECT_EQ(halMemMap_Get(pMac, MEMMAP_REGION_BASE), 0xfb292800u);
      EXPECT_EQ(halMemMap_Get(pMac, MEMMAP_REGION_SIZE), 0x7800u);
    }
    // The booted layout back.
    halMemoryMap_Open(pMac, const_cast<uint16_t*>(kept));
    halMemoryMap_Start(pMac, nullptr);
  });
}

// A layout of 41 stations runs into local packet memory: only a warning.
FW_TEST(HalLifeCycle, LayoutReachingLocalPacketMemoryOnlyWarns) {
  Rig rig(chip);
  uint32_t r = 5;
  rig.host.component([&] {
    tHalMacContext* pMac = halGetMacContext();
    halMemMap_SetStations(pMac, 41);
    r = halMemoryMap_Start(pMac, nullptr);
  });
  EXPECT_EQ(r, 0u);
  EXPECT_TRUE(wlan_test::logged("Re-check MEMORY MAP!!!"));
}

// Virtual stations, 2 BSSs and 12 stations on a 0x200-byte TPE chip: the DPU descriptors
// (14 x 0x60) and the 25 virtual stations' TPE blocks lie in allocated memory, the key
// tables start at the descriptor base, 16 TPE blocks, the fixed RPE, BTQM and SLM
// template sizes; the layout ends at 0xfb29ab0c, past local packet memory, and the start
// goes on.
FW_TEST(HalLifeCycle, VirtualStationLayout) {
  Rig rig(chip);
  uint32_t r = 5, chipVersion = 0;
  rig.host.component([&] {
    tHalMacContext* pMac = halGetMacContext();
    halMemMap_SetStations(pMac, 12);
    pMac->hal.vstaSupport = 1;
    chipVersion = halPhy_GetChipVersion(pMac);
    r = halMemoryMap_Start(pMac, nullptr);
  });
  EXPECT_EQ(r, 0u);
  ASSERT_NE(chipVersion, 0x20000000u);
  tHalMacContext* pMac = halGetMacContext();
  struct Region {
    uint32_t slot, sizeSlot, offset, size;
  };
  const Region regions[] = {{MEMMAP_KEY_DESC, MEMMAP_KEY_DESC + 4, 0xfb292800, 0xE0},
                            {MEMMAP_MIC_KEY, MEMMAP_MIC_KEY + 4, 0xfb2928e0, 0xE0},
                            {MEMMAP_REPLAY, MEMMAP_REPLAY + 4, 0xfb2929c0, 0xE00},
                            {MEMMAP_TPE_STA, MEMMAP_TPE_STA_SIZE, 0xfb2937c0, 0x2000},
                            {MEMMAP_RPE_STA, MEMMAP_RPE_STA + 4, 0xfb2957c0, 0x1600},
                            {MEMMAP_RPE_BITMAP, MEMMAP_RPE_BITMAP + 4, 0xfb296dc0, 0xC},
                            {MEMMAP_BTQM_WQ, MEMMAP_BTQM_WQ + 4, 0xfb296dcc, 0x580},
                            {MEMMAP_SW_TEMPLATE, MEMMAP_SW_TEMPLATE + 4, 0xfb29734c, 0x100},
                            {MEMMAP_SLM_SW_TEMPLATE, MEMMAP_SLM_SW_TEMPLATE + 4, 0xfb29744c, 0x800},
                            {MEMMAP_BEACON_TEMPLATE, MEMMAP_BEACON_TEMPLATE + 4, 0xfb297c4c, 0x300},
                            {MEMMAP_PROBE_RSP_TEMPLATE, MEMMAP_PROBE_RSP_TEMPLATE + 4, 0xfb297f4c, 0x300},
                            {MEMMAP_ADU_UMA, MEMMAP_ADU_UMA + 4, 0xfb29824c, 0xC0},
                            {MEMMAP_ADU_RECFG, MEMMAP_ADU_RECFG + 4, 0xfb29830c, 0x2800}};
  for (const Region& e : regions)
    EXPECT_TRUE(halMemMap_Get(pMac, e.slot) == e.offset && halMemMap_Get(pMac, e.sizeSlot) == e.size)
        << "slot " << e.slot << std::hex << ": 0x" << halMemMap_Get(pMac, e.slot) << " size 0x"
        << halMemMap_Get(pMac, e.sizeSlot);
  const uint32_t dpu = halMemMap_Get(pMac, MEMMAP_DPU_DESC), vsta = halMemMap_Get(pMac, MEMMAP_TPE_VSTA);
  EXPECT_EQ(halMemMap_Get(pMac, MEMMAP_DPU_DESC + 4), 14u * 0x60);
  for (uint32_t a : {dpu, vsta}) EXPECT_TRUE(a != 0 && (a < 0xfb292800 || a >= 0xfb29e000)) << std::hex << a;
  EXPECT_TRUE(dpu + 14 * 0x180 <= vsta || vsta + 25 * 0x200 <= dpu) << "the two blocks overlap";
  EXPECT_EQ(halMemMap_Get(pMac, MEMMAP_LOCAL_PKT_START), 0xfb29a000u);
  EXPECT_EQ(halMemMap_Get(pMac, MEMMAP_LOCAL_PKT_END), 0xfb29e000u);
  EXPECT_TRUE(wlan_test::logged("TPE VSTA Desc offset 0x"));
  EXPECT_TRUE(wlan_test::logged("Re-check MEMORY MAP!!!"));
}

// Boot: the open stage runs the rows in table order; the chip checks.
FW_TEST(HalBoot, ModulesOpenInTableOrderAndTheCalibrationRunAnswersOnlyItsRun) {
  Rig rig(chip);
  rig.open_ports();
  const WLAN_LogRing& ring = gWlanLogRings[WLAN_LOG_RING_TASK];
  std::string all(reinterpret_cast<const char*>(ring.bytes), ring.size);
  size_t at = 0;
  for (const char* name : {"HalDebug open", "MemMap open", "RegisterBackup open", "halNv open", "halAntCtrl open",
                           "halPhy open", "DPU open", "RXP open", "Tables open", "Mac Stats open", "Firmware/SLM open"}) {
    size_t p = all.find(name, at);
    ASSERT_NE(p, std::string::npos) << name;
    at = p;
  }
  // The calibration run's start and stop answered nothing on "WLAN_CTRL"; its
  // stop ended with the completion indication on "SELVARN_CTRL".
  EXPECT_TRUE(rig.apps.read_packets(rig.wlan).empty());
  ASSERT_EQ(rig.boot_ctrl_packets.size(), 1u);
  EXPECT_EQ(le32(rig.boot_ctrl_packets[0].data()), 0x0100000cu);
  EXPECT_EQ(gCbcInternalStart, 0);
  EXPECT_EQ(gCbcInternalStop, 0);
  EXPECT_EQ(gWlanChipCheckResult, 0u);
}

// The bring-up check tunes the PHY to channel 1 (2412 MHz: its frequency divider
// 5242880 / 2412 in 0xfb00f008, and the 2.4 GHz band word 0x51aa in 0xfb0006ac) and
// then runs the RF chip programme (the band word again) before it tries the scratch
// register.
FW_TEST(HalBoot, ChipCheckTunesChannelOneAndRunsTheChipProgrammeFirst) {
  Rig rig(chip);
  const std::vector<sim::PhyWrite>& w = chip.wlan().phy().writes();
  size_t scratch = 0;
  while (scratch < w.size() && !(w[scratch].address == 0xfb000268 && w[scratch].value == 0x55)) ++scratch;
  ASSERT_LT(scratch, w.size());
  uint32_t band_words = 0, dividers = 0;
  for (size_t i = 0; i < scratch; ++i) {
    if (w[i].address == 0xfb0006ac && w[i].value == 0x51aa) ++band_words;
    if (w[i].address == 0xfb00f008 && (w[i].value & 0xfff) == 5242880u / 2412) ++dividers;
  }
  EXPECT_EQ(band_words, 2u);
  EXPECT_EQ(dividers, 1u);
}

// A start puts the radio back on the channel the station last joined (channel 11,
// 2462 MHz) before the modules start.
FW_TEST(HalLifeCycle, StartTunesTheRadioToTheLastJoinedChannel) {
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  rig.send(phy_test::join_req(11, 0));
  answers(rig);
  rig.send(hal_msg(2, 12));
  ASSERT_EQ(answers(rig).size(), 1u);
  chip.wlan().phy().clear_writes();
  rig.send(start_req());
  ASSERT_EQ(answers(rig).size(), 1u);
  const std::vector<uint32_t> dividers = chip.wlan().phy().writes_to(0xfb00f008);
  ASSERT_FALSE(dividers.empty());
  EXPECT_EQ(dividers[0] & 0xfff, 5242880u / 2462);
}

FW_TEST(HalBoot, UnlistedChipVersionFailsTheChipCheck) {
  Rig rig(chip, 0x20070000);
  EXPECT_EQ(gWlanChipCheckResult, 1u);
  EXPECT_TRUE(wlan_test::logged("Unknown chip_version 0x20070000"));
  EXPECT_EQ(tmc_chip_GetModuleStatus(RADIO_MODULE_WLAN), 510u);  // the module's init result
}

FW_TEST(HalBoot, BrokenScratchReadBackIsFatal) {
  chip.wlan().break_scratch(true);
  wlan_test::set_chip_version(chip, Rig::kChipVersion);
  diag_test::boot(chip);
  ASSERT_TRUE(chip.core().halted());
  EXPECT_EQ(chip.halt().message, "halChipPowerOnCheck: register write check failed 0x%x 0x%x");
  EXPECT_EQ(chip.halt().args[0], ~0x55u);
}

// The transmit engine's start cannot write its descriptor-table base: the module walk
// logs the failing row at the fatal level and the firmware stops.
FW_TEST(HalLifeCycle, FailingModuleStageEndsInTheFatalError) {
  Rig rig(chip);
  rig.open_ports();
  rig.host.component([] { halGetMacContext()->hal.regAccess.write = refuse_tpe_table_base; });
  rig.send(start_req());
  ASSERT_TRUE(chip.core().halted());
  EXPECT_EQ(chip.halt().file, "halDebug");
  EXPECT_TRUE(wlan_test::logged("TPE start failed (status 0x5)"));
}

// The power switch's poll waits as long as the model holds the bit.
// Before the start lays out the memory map every region base reads 0: the units'
// accesses made from it are refused with a log line and the firmware goes on.
FW_TEST(HalLifeCycle, DeviceMemoryOfRegionsNotLaidOutIsRefused) {
  wlan_test::Rig rig(chip);
  rig.open_ports();
  uint8_t bytes[16] = {};
  uint32_t r[4] = {9, 9, 9, 9};
  rig.host.component([&] {
    r[0] = halReadDeviceMemory(0x10, bytes, sizeof bytes);
    r[1] = halWriteDeviceMemory(0xfff00, bytes, sizeof bytes);
    r[2] = halZeroDeviceMemory(0x2c, 4);
    r[3] = halReadDeviceMemory(HAL_MEMMAP_BASE, bytes, 4);
  });
  EXPECT_EQ(r[0], 5u);
  EXPECT_EQ(r[1], 5u);
  EXPECT_EQ(r[2], 5u);
  EXPECT_EQ(r[3], 0u);  // the memory map's own record is real memory
  EXPECT_TRUE(wlan_test::logged("device read at 0x10 refused: region not laid out"));
  EXPECT_TRUE(wlan_test::logged("device write at 0xfff00 refused: region not laid out"));
  EXPECT_FALSE(chip.core().halted());
}

FW_TEST(HalLifeCycle, StopWaitsForTheEngineAndTheBridge) {
  Rig rig(chip);
  rig.open_ports();
  rig.send(start_req());
  ASSERT_EQ(answers(rig).size(), 1u);
  // The engine's stop bit is held for 1 ms; the stop waits for it, then answers.
  chip.wlan().hold_dxe(true);
  const uint64_t sent_at = chip.clock().now();
  chip.clock().schedule_in(19200, [&] { chip.wlan().hold_dxe(false); });
  rig.send(hal_msg(2, 12));
  EXPECT_FALSE(chip.core().halted());
  EXPECT_EQ(answers(rig).size(), 1u);
  EXPECT_GE(chip.clock().now() - sent_at, 19200u);
  // A bridge that never goes idle stops the firmware after 1000 reads.
  rig.send(start_req());
  ASSERT_EQ(answers(rig).size(), 1u);
  chip.wlan().bridge_busy(true);
  const uint32_t reads = chip.wlan().bridge_status_reads();
  rig.send(hal_msg(2, 12));
  ASSERT_TRUE(chip.core().halted());
  EXPECT_EQ(chip.halt().message, "halCcu_WaitA2xbIdle: bus bridge not idle 0x%x");
  EXPECT_EQ(chip.wlan().bridge_status_reads() - reads, 1000u + 7u);  // then the seven debug views
}

}  // namespace

namespace {

std::vector<uint8_t> caps_req(uint32_t word0) {
  std::vector<uint8_t> m = hal_msg(175, 24);
  for (int i = 0; i < 4; ++i) m[8 + i] = static_cast<uint8_t>(word0 >> (8 * i));
  m[16] = 1;  // feature 64, in word 2 (no consumer)
  return m;
}

uint32_t word(const std::vector<uint8_t>& r, int w) { return le32(r.data() + 8 + 4 * w); }

FW_TEST(HalFeatureCaps, ExchangeAnswersTheListedBitsUntilTheStop) {
  Rig rig(chip);
  rig.open_ports();
  uint32_t before = 9;
  rig.host.component([&] { before = halMsg_GetHostWlanFeatCaps(3) + halMsg_GetFwWlanFeatCaps(0); });
  EXPECT_EQ(before, 0u);
  EXPECT_TRUE(wlan_test::logged("Caps exchange feature NOT supported. Return NOT SUPPORTED for 3 feature"));
  rig.send(start_req());
  ASSERT_EQ(answers(rig).size(), 1u);
  struct Case {
    uint32_t no_11ac;
    uint32_t words[2];
  } cases[] = {{0, {0xfdf877ffu, 0x0001dfbfu}}, {1, {0xfdf877fbu, 0x0001ddbfu}}};
  for (const Case& c : cases) {
    chip.memory().hw_set(0xfb0001b0, c.no_11ac);  // the RF fuse: bits 1..0 set turn 11ac off
    rig.send(caps_req(1u << 3));
    auto rsp = answers(rig);
    ASSERT_EQ(rsp.size(), 1u);
    ASSERT_EQ(rsp[0].size(), 24u);
    EXPECT_EQ(rsp[0][0], 176);
    EXPECT_EQ(rsp[0][2] | rsp[0][3] << 8, 0);        // header version 0
    EXPECT_EQ(le32(rsp[0].data() + 4), 24u);          // and length 24
    EXPECT_EQ(word(rsp[0], 0), c.words[0]) << c.no_11ac;
    EXPECT_EQ(word(rsp[0], 1), c.words[1]) << c.no_11ac;
    EXPECT_EQ(word(rsp[0], 2) | word(rsp[0], 3), 0u);
  }
  uint32_t bits[6] = {};
  rig.host.component([&] {
    bits[0] = halMsg_GetHostWlanFeatCaps(3);
    bits[1] = halMsg_GetHostWlanFeatCaps(4);
    bits[2] = halMsg_GetFwWlanFeatCaps(48);
    bits[3] = halMsg_GetFwWlanFeatCaps(128);
    bits[4] = halMsg_GetHostWlanFeatCaps(64);
    bits[5] = halMsg_GetHostWlanFeatCaps(32);
  });
  EXPECT_EQ(bits[4], 1u);
  EXPECT_EQ(bits[5], 0u);
  EXPECT_EQ(bits[0], 1u);
  EXPECT_EQ(bits[1], 0u);
  EXPECT_EQ(bits[2], 1u);
  EXPECT_EQ(bits[3], 0u);
  // The exchange succeeds (0): the dispatcher logs no failure for it.
  EXPECT_FALSE(wlan_test::logged("Fail UMAC msg WLAN_HAL_FEATURE_CAPS_EXCHANGE_REQ (175)"));
  // The count of listed bits: 41, two of them (2 and 41) fused off above.
  uint32_t n = 0;
  for (uint8_t b : std::vector<uint8_t>(halFwFeatureList, halFwFeatureList + HAL_FW_FEATURE_COUNT)) n += b < 128;
  EXPECT_EQ(n, 41u);
  rig.send(hal_msg(2, 12));
  ASSERT_EQ(answers(rig).size(), 1u);
  rig.host.component([&] { before = halMsg_GetHostWlanFeatCaps(3) + halMsg_GetFwWlanFeatCaps(0); });
  EXPECT_EQ(before, 0u);
  EXPECT_TRUE(wlan_test::pools_full());
}

// The host's four words are features 0..127 in order, word i from byte 8 + 4i: the
// last word's top bit is feature 127.
FW_TEST(HalFeatureCaps, HostWordsInOrderUpToFeature127) {
  Rig rig(chip);
  rig.open_ports();
  rig.send(start_req());
  ASSERT_EQ(answers(rig).size(), 1u);
  std::vector<uint8_t> m = caps_req(0);
  m[16] = 0;
  const uint32_t words[4] = {0, 1u << 1, 0, 1u << 31};  // features 33 and 127
  std::memcpy(m.data() + 8, words, sizeof words);
  rig.send(m);
  ASSERT_EQ(answers(rig).size(), 1u);
  struct Row {
    uint32_t feature, set;
  } rows[] = {{33, 1}, {127, 1}, {32, 0}, {64, 0}, {96, 0}, {126, 0}, {128, 0}};
  for (const Row& r : rows) {
    uint32_t got = 9;
    rig.host.component([&] { got = halMsg_GetHostWlanFeatCaps(r.feature); });
    EXPECT_EQ(got, r.set) << r.feature;
  }
}

}  // namespace

namespace {

// The start event's WMM defaults, TXOP table and timing values, from the
// configuration the start request carries.
FW_TEST(HalStartEvent, WmmDefaultsTimingAndFactoryTestMode) {
  Rig rig(chip);
  rig.open_ports();
  struct Edca {
    uint8_t aifsn, cwmin, cwmax;
    uint16_t txop;
  };
  auto edca = [](int ac) {
    const tHalEdcaRecord& e = halGetMacContext()->hal.edca[ac];
    return Edca{static_cast<uint8_t>(e.aciAifsn >> 4), static_cast<uint8_t>(e.cw >> 4),
                static_cast<uint8_t>(e.cw & 15), e.txop};
  };
  struct Case {
    const char* what;
    uint32_t driver;
    std::vector<uint8_t> list;
    uint32_t timing;
    uint8_t cal_enable;
  } cases[] = {
      {"defaults", 0, {}, 3000, 1},
      {"item 5 = 10", 0, cfg_rec(5, u32v(10)), 6000, 1},
      {"item 5 = 2", 0, cfg_rec(5, u32v(2)), 1200, 1},
      {"factory test skips calibration control", 1, {}, 3000, 0},
  };
  for (const Case& c : cases) {
    rig.send(start_req(c.driver, c.list));
    ASSERT_EQ(answers(rig).size(), 1u) << c.what;
    tHalMacContext* pMac = halGetMacContext();
    EXPECT_EQ(pMac->hal.timing[2], c.timing) << c.what;
    EXPECT_EQ(pMac->hphy.calEnable, c.cal_enable) << c.what;
    if (c.list.empty() && c.driver == 0) {
      const Edca be = edca(0), bk = edca(1), vi = edca(2), vo = edca(3);
      EXPECT_EQ(std::vector<int>({be.aifsn, be.cwmin, be.cwmax, be.txop}), (std::vector<int>{3, 4, 10, 0}));
      EXPECT_EQ(std::vector<int>({bk.aifsn, bk.cwmin, bk.cwmax, bk.txop}), (std::vector<int>{7, 4, 10, 0}));
      EXPECT_EQ(std::vector<int>({vi.aifsn, vi.cwmin, vi.cwmax, vi.txop}), (std::vector<int>{2, 3, 4, 94}));
      EXPECT_EQ(std::vector<int>({vo.aifsn, vo.cwmin, vo.cwmax, vo.txop}), (std::vector<int>{2, 2, 3, 47}));
      // The firmware's EDCA request (HAL request type 7) carries the eight TXOPs at 44,
      // capped at 1280: VI's 94 and VO's 47 (x 32) are 3008 and 1504.
      std::vector<uint32_t> txop;
      for (uint32_t i = pending_hal_calls.slm_kept; i-- > 0 && txop.empty();) {
        if (i >= PENDING_SLM_KEPT) continue;
        const pending_slm_msg& m = pending_hal_calls.slm[i];
        if (m.id != RWLANFW_HAL_REQ || (m.body[10] | m.body[11] << 8) != 7) continue;
        for (int k = 0; k < 8; ++k) txop.push_back(m.body[12 + 44 + 2 * k] | m.body[12 + 45 + 2 * k] << 8);
      }
      EXPECT_EQ(txop, (std::vector<uint32_t>{0, 0, 0, 0, 1280, 1280, 0, 0}));
    }
    rig.send(hal_msg(2, 12));
    ASSERT_EQ(answers(rig).size(), 1u) << c.what;
  }
  // A best-effort profile with ACM set and a CWmax of 0xFFFF in the 11g set.
  std::vector<uint8_t> profile = {0x01, 0x03, 0x00, 0x0F, 0x03, 0xFF, 0x00, 0x00, 0x1F, 0x03,
                                  0xFF, 0x00, 0x00, 0x0F, 0xFF, 0xFF, 0x00};
  rig.send(start_req(0, cfg_rec(37, profile)));
  ASSERT_EQ(answers(rig).size(), 1u);
  const tHalEdcaRecord& be = halGetMacContext()->hal.edca[0];
  EXPECT_EQ(be.aciAifsn & 0x08, 0x08);
  EXPECT_EQ(be.cw & 15, 15);
}

}  // namespace

namespace {

// The power-save code's forms of the sequences: registers only, progress codes.
FW_TEST(HalLifeCycle, PowerSequencesWithoutLogsOrVotes) {
  Rig rig(chip);
  rig.open_ports();
  rig.send(start_req());
  ASSERT_EQ(answers(rig).size(), 1u);
  const auto votes = pm_test::votes();
  uint32_t clamp_down = 0, clamp_up = 0;
  rig.host.component([&] {
    halWlanPwrDownNoLog();
    clamp_down = chip.memory().hw_value(HAL_REG_CLAMP);
    halGetPwrUpRoutine()();
    clamp_up = chip.memory().hw_value(HAL_REG_CLAMP);
  });
  EXPECT_EQ(pm_test::votes(), votes);
  EXPECT_EQ(chip.memory().hw_value(HAL_REG_PROGRESS) >> 1 & 0xFF, 0xE6u);
  EXPECT_EQ(clamp_down & 0x80000001u, 1u);           // clamped, power good gone
  EXPECT_EQ(clamp_up & 0x80000001u, 0x80000000u);    // released, power good back
  EXPECT_EQ(halLifecycle.pwrDownDone, 1);
}

}  // namespace

namespace {

// The start response's hardware description: the chip class and the RF transceiver's
// id are read once at boot, so every identity boots a chip of its own.
struct Identity {
  uint32_t class_nibble;  // bits 31..28 of the class register: 1 is version 1, 2 is version 3
  uint16_t rf;
  const char* text;
};
const Identity* g_identity;

void describe_identity(sim::Chip& chip) {
  chip.set_bt_chip_id(g_identity->rf);
  chip.fm().set_crystal_code(2);
  // The class nibble is the top of the WLAN chip version word.
  Rig rig(chip, g_identity->class_nibble << 28 | (Rig::kChipVersion & 0x0fffffffu));
  char text[64] = {};
  rig.host.component([&] { halMsg_HardwareDescription(text, sizeof text); });
  EXPECT_STREQ(text, g_identity->text);
}

TEST(HalStartRsp, HardwareDescriptionNamesTheChipAndItsTransceiver) {
  const Identity cases[] = {
      {1, 0x0100, "KVT v1.0 RadioPhy vVuko_TSMC_1.0 with 38.4MHz XO"},
      {2, 0x0110, "KVT v2.0 RadioPhy vVuko_TSMC_1.1 with 38.4MHz XO"},
      {0, 0x0200, "KVT vUnknown RadioPhy vVuko_TSMC_2.0 with 38.4MHz XO"},
      {3, 0x0300, "KVT vUnknown RadioPhy vVuko_TSMC_3.0 with 38.4MHz XO"},
      {2, 0x0400, "KVT v2.0 RadioPhy vVuko_TSMC_4.0 with 38.4MHz XO"},
      {2, 0x1200, "KVT v2.0 RadioPhy vVuko_GF_2.0 with 38.4MHz XO"},
      {2, 0x1300, "KVT v2.0 RadioPhy vVuko_GF_3.0 with 38.4MHz XO"},
      {2, 0x4100, "KVT v2.0 RadioPhy vDova_TSMC_1.0 with 38.4MHz XO"},
      {2, 0x5100, "KVT v2.0 RadioPhy vDova_GF_1.0 with 38.4MHz XO"},
      {2, 0x5110, "KVT v2.0 RadioPhy vDova_GF_1.1 with 38.4MHz XO"},
      {2, 0x5111, "KVT v2.0 RadioPhy vDova_GF_1.11 with 38.4MHz XO"},
      {2, 0x5112, "KVT v2.0 RadioPhy vDova_GF_1.12 with 38.4MHz XO"},
      {1, 0x5120, "KVT v1.0 RadioPhy vDova_GF_1.2 with 38.4MHz XO"},
      {2, 0x5121, "KVT v2.0 RadioPhy vUnknown with 38.4MHz XO"},
      {2, 0x0101, "KVT v2.0 RadioPhy vUnknown with 38.4MHz XO"},
  };
  for (const Identity& c : cases) {
    SCOPED_TRACE(c.text);
    g_identity = &c;
    sim::testing::run_isolated(describe_identity);
  }
}

// The crystal is read when the description is made; a failed start answers its
// status alone, and the stop response carries its status word.
FW_TEST(HalStartRsp, CrystalTextsAndStatusOnlyAnswers) {
  Rig rig(chip);
  rig.open_ports();
  const uint32_t crystal = chip.fm().crystal_code();  // byte 4 of the platform status record
  const struct {
    uint8_t type;
    const char* text;
  } crystals[] = {{1, "19.2MHz"}, {2, "38.4MHz"}, {3, "48MHz"}, {0, "Unknown"}, {4, "Unknown"}};
  for (const auto& x : crystals) {
    chip.fm().set_crystal_code(x.type);
    char text[64] = {};
    rig.host.component([&] { halMsg_HardwareDescription(text, sizeof text); });
    EXPECT_EQ(std::string(text), std::string("KVT v2.0 RadioPhy vDova_GF_1.2 with ") + x.text + " XO") << +x.type;
  }
  chip.fm().set_crystal_code(crystal);
  rig.host.component([&] {
    halMsg_SendStartRsp(halGetMacContext(), 7);
    halMsg_SendStopRsp(halGetMacContext(), 0x01020304);
  });
  auto rsp = answers(rig);
  ASSERT_EQ(rsp.size(), 2u);
  std::vector<uint8_t> start(HAL_START_RSP_LEN, 0);
  start[0] = 1;
  start[4] = HAL_START_RSP_LEN;
  start[8] = 7;
  EXPECT_EQ(rsp[0], start);  // header and status only
  EXPECT_EQ(rsp[1], (std::vector<uint8_t>{3, 0, 0, 0, 12, 0, 0, 0, 4, 3, 2, 1}));
}

}  // namespace
