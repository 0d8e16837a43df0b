// The HAL's life cycle through "WLAN_CTRL": the start and stop requests end to
// end with the link manager's scripted handshakes, the refused starts, the
// module walk and the chip checks of the simulated WLAN core.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "chip_io.h"
#include "firmware_test.h"
#include "hal_cfg.h"
#include "hal_context.h"
#include "hal_core.h"
#include "hal_fw.h"
#include "hal_mem_map.h"
#include "hal_slm_if.h"
#include "hal_start_msgs.h"
#include "selvarn_build_id.h"
#include "wlan_test_support.h"

namespace {

using wlan_test::hal_msg;
using wlan_test::Rig;

uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

std::vector<uint8_t> start_req(uint32_t driver = 0, const std::vector<uint8_t>& list = {}) {
  std::vector<uint8_t> m = hal_msg(0, static_cast<uint32_t>(16 + list.size()));
  m[8] = static_cast<uint8_t>(driver);
  m[12] = static_cast<uint8_t>(list.size());
  m[13] = static_cast<uint8_t>(list.size() >> 8);
  std::copy(list.begin(), list.end(), m.begin() + 16);
  return m;
}

// One update record: u16 id, u16 cfgLen, u16 padBytes, u16 0, the value, the pad.
[[maybe_unused]] std::vector<uint8_t> cfg_rec(uint16_t id, std::vector<uint8_t> value, uint16_t pad = 0) {
  std::vector<uint8_t> r = {static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8),
                            static_cast<uint8_t>(value.size()), 0, static_cast<uint8_t>(pad), 0, 0, 0};
  r.insert(r.end(), value.begin(), value.end());
  r.insert(r.end(), pad, 0);
  return r;
}
[[maybe_unused]] std::vector<uint8_t> u32v(uint32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}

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
  Rig rig(chip);
  rig.open_ports();
  tHalMacContext* pMac = halGetMacContext();
  pMac->hphy.nvCache[100] = 0x77;  // as the NV download left it
  const uint32_t slm_from = pending_hal_calls.slm_kept;
  const uint32_t votes_from = pending_wlan_calls.vote_count;
  rig.send(start_req());
  ASSERT_FALSE(chip.core().halted()) << chip.halt().message;
  // The power-up vote, every start stage in table order, then the init request.
  ASSERT_GE(pending_wlan_calls.vote_count, votes_from + 1);
  EXPECT_EQ(pending_wlan_calls.votes[votes_from][0], 0x10000D33u);
  EXPECT_EQ(pending_wlan_calls.votes[votes_from][1], 0xFFFFu);
  for (uint32_t row : {0, 3, 6, 7, 8, 9, 11, 12, 13, 14, 15, 16, 17, 18, 20, 21, 22, 26})
    EXPECT_EQ(pending_hal_calls.module_calls[row][HAL_STAGE_START], 2u) << row;  // the calibration run and this one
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

  const uint32_t stop_votes = pending_wlan_calls.vote_count;
  const uint32_t opens = halLifecycle.count[0];
  rig.send(hal_msg(2, 12));
  ASSERT_FALSE(chip.core().halted()) << chip.halt().message;
  EXPECT_EQ(slm_kept_since(slm_from, RWLANFW_HOST2FW_DEINIT_REQ), 1u);
  for (uint32_t row : {7, 9, 11, 13, 14, 15, 16, 17, 20, 21, 26})
    EXPECT_EQ(pending_hal_calls.module_calls[row][HAL_STAGE_STOP], 2u) << row;
  EXPECT_NE(chip.memory().hw_value(HAL_REG_DXE_CTRL) & (1u << 14), 0u);  // the engine stopped
  ASSERT_EQ(pending_wlan_calls.vote_count, stop_votes + 1);
  EXPECT_EQ(pending_wlan_calls.votes[stop_votes][0], 0x10000001u);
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
  EXPECT_TRUE(wlan_test::pools_full());
}

}  // namespace
