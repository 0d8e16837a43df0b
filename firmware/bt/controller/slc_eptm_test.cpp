// The enhanced production test's frames: the control payload (15 bytes from
// 0xEF, the test record's copy at its end) and the five-channel mode stepping
// through its channels, then again; channel mode 1 stays on channel 2.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "bt_air_link_test_support.h"
#include "bt_hci_fixture.h"
#include "firmware_test.h"
#include "llm_test_task.h"
#include "pfal_lc_regs.h"
#include "slc_dut.h"
#include "slc_frame.h"
#include "slc_test_pkt.h"

namespace {
constexpr uint64_t kMs = bt_test::kMs;
void on_task(sim::Chip& chip, std::function<void()> work) {
  EXPECT_TRUE(llm_test::run_on_test_task(chip, std::move(work), 100 * kMs));
}
LLM_LmRecord* g_conn;

// An enhanced test on a master link: payload kind 2 (0xAA), channels 0, 10, 20,
// 30, 78, DH1 of 27 bytes, the record's copy 1-5.
void enhanced(uint8_t channel_mode) {
  SLC_TestPktCtx* c = SLC_TestPkt_AllocContext();
  ASSERT_NE(c, nullptr);
  const uint8_t cmd[24] = {0x04, 0xFC, 20, 1, 2, 0, 10, 20, 30, 78, 0x04, 0, 27, 0,
                           1, 2, 3, 4, 5, 6, 3, 0x21, channel_mode, 0};
  ASSERT_EQ(SLC_TestPkt_ConfigureFromTestCmd(g_conn->link, cmd), 1u);
  for (uint8_t i = 0; i < 5; ++i) c->record[i] = static_cast<uint8_t>(i + 1);
  SLC_TestPkt_RefreshDispatch();
  SLC_activity = {};
  SLC_activity.link = g_conn->link;
  SLC_activity.piconet = g_conn->link->piconet;
}
}  // namespace

FW_TEST(Eptm, TheControlPayloadIs15BytesFrom0xEF) {
  bt_test::Bt bt(chip);
  g_conn = bt_air_link::master_link(chip, 1).conn;
  ASSERT_NE(g_conn, nullptr);
  static std::vector<uint8_t> payload;
  static uint32_t payload_header;
  on_task(chip, [] {
    BT_BufLock();
    enhanced(0);
    SLC_activity.descriptor = &SLC_ActivityDescTable[22];
    (void)SLC_EptmControlTx(&SLC_activity);
    payload_header = pfal_xm_in(BB_XM_TX_PAYLOAD_HEADER);
    payload.clear();
    for (uint32_t i = 0; i < 15; ++i) payload.push_back(in_byte(PFAL_BB_EXCHANGE + BB_XM_FHS + i));
    SLC_TestPkt_FreeContext();
    BT_BufUnlock();
  });
  EXPECT_EQ(payload_header >> 16, 15u);
  EXPECT_EQ(payload_header & 3, 3u);  // LLID 3
  ASSERT_EQ(payload.size(), 15u);
  EXPECT_EQ(payload[0], 0xEF);
  EXPECT_EQ(payload[1], 0x21);   // the test opcode
  EXPECT_EQ(payload[2], 0x04);   // rate 0, DH1
  EXPECT_EQ(payload[4], 27);     // the length
  EXPECT_EQ(std::vector<uint8_t>(payload.begin() + 10, payload.end()), (std::vector<uint8_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ((payload[6] | payload[7] << 8) % 4, 0) << "the next frame's clock";
}

FW_TEST(Eptm, FiveChannelModeStepsThroughItsChannels) {
  bt_test::Bt bt(chip);
  g_conn = bt_air_link::master_link(chip, 1).conn;
  ASSERT_NE(g_conn, nullptr);
  static std::vector<uint32_t> channels;
  static uint8_t mode;
  for (mode = 0; mode < 2; ++mode) {
    SCOPED_TRACE(int{mode});
    channels.clear();
    on_task(chip, [] {
      BT_BufLock();
      enhanced(mode);
      SLC_activity.descriptor = &SLC_ActivityDescTable[23];
      for (int i = 0; i < 7; ++i) {
        (void)SLC_EptmTestTx(&SLC_activity);
        channels.push_back(pfal_bb_in(BB_FIXED_CHANNEL));
      }
      SLC_TestPkt_FreeContext();
      BT_BufUnlock();
    });
    if (mode == 0) EXPECT_EQ(channels, (std::vector<uint32_t>{2, 12, 22, 32, 80, 2, 12}));
    else EXPECT_EQ(channels, std::vector<uint32_t>(7, 2));
  }
}
