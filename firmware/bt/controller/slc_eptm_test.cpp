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

// The control payload as the master receives it: only a good 15-byte LMP PDU from
// 0xEF ending in the test record's copy is taken (opcode, TYPE, rate, length), the
// next activity becomes the test descriptor 23 and the test job steps (kind 32) at
// the piconet clock + 64; anything else leaves the test as it was.
FW_TEST(Eptm, OnlyAGoodControlPayloadStartsTheTest) {
  struct Row {
    const char* what;
    uint8_t first, llid, length, last_copy_byte;
    bool header_ok;
    uint32_t status;
    bool taken;
  };
  static const Row rows[] = {
      {"good", 0xEF, 3, 15, 5, true, 0, true},
      {"not 0xEF", 0xEE, 3, 15, 5, true, 0, false},
      {"copy differs", 0xEF, 3, 15, 6, true, 0, false},
      {"LLID 2", 0xEF, 2, 15, 5, true, 0, false},
      {"14 bytes", 0xEF, 3, 14, 5, true, 0, false},
      {"16 bytes", 0xEF, 3, 16, 5, true, 0, false},
      {"no header", 0xEF, 3, 15, 5, false, 0, false},
      {"payload error", 0xEF, 3, 15, 5, true, 0x04, false},
  };
  bt_test::Bt bt(chip);
  g_conn = bt_air_link::master_link(chip, 1).conn;
  ASSERT_NE(g_conn, nullptr);
  static size_t at;
  static uint32_t opcode[std::size(rows)], type[std::size(rows)], rate[std::size(rows)], length[std::size(rows)],
      descriptor[std::size(rows)], kind[std::size(rows)], instant_ok[std::size(rows)], mode[std::size(rows)],
      received[std::size(rows)];
  for (at = 0; at < std::size(rows); ++at) {
    on_task(chip, [] {
      BT_BufLock();
      enhanced(0);
      const Row& r = rows[at];
      SLC_TestPktCtx* c = SLC_testPkt;
      SLC_DispatchJob* job = nullptr;
      SLC_GetDispatchBuffer(&job);
      if (!job) return;
      job->kind = 0;
      job->instant = 0;
      c->job = job;
      // Opcode 0x33, TYPE 0x0B (3-DH3) at rate 2, length 0x0123.
      const uint8_t pdu[15] = {r.first, 0x33, 0x2B, 0, 0x23, 0x01, 0, 0, 0, 0, 1, 2, 3, 4, r.last_copy_byte};
      for (uint32_t i = 0; i < 15; ++i) out_byte(PFAL_BB_EXCHANGE + BB_XM_RX_PAYLOAD + i, pdu[i]);
      pfal_bb_out(BB_RX_PAYLOAD_HEADER, uint32_t{r.length} << 16 | r.llid);
      pfal_bb_out(BB_RX_STATUS, r.status);
      SLC_frame.flags = r.header_ok ? SLC_FF_HEADER_OK : 0;
      SLC_activity.descriptor = nullptr;
      const uint32_t count = SLC_eptmStats.control_received;
      (void)SLC_EptmControlRx(&SLC_activity);
      opcode[at] = c->test_opcode;
      type[at] = c->packet_type & 0x0F;
      rate[at] = c->rate;
      length[at] = c->length;
      descriptor[at] = SLC_activity.descriptor ? static_cast<uint32_t>(SLC_activity.descriptor - SLC_ActivityDescTable) : 0;
      kind[at] = job->kind;
      instant_ok[at] = job->instant == ((SYS_DB_GetPiconetClock(g_conn->link->piconet) + 64) & BT_CLOCK_MASK);
      mode[at] = c->mode;
      received[at] = SLC_eptmStats.control_received - count;
      pfal_bb_out(BB_RX_STATUS, 0);
      c->job = nullptr;
      BT_BufFree(SLC_JobBuf(job));
      SLC_TestPkt_FreeContext();
      BT_BufUnlock();
    });
  }
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].what);
    if (rows[i].taken) {
      EXPECT_EQ(opcode[i], 0x33u);
      EXPECT_EQ(type[i], 0x0Bu);
      EXPECT_EQ(rate[i], 2u);
      EXPECT_EQ(length[i], 0x0123u);
      EXPECT_EQ(descriptor[i], 23u);
      EXPECT_EQ(kind[i], 32u);
      EXPECT_EQ(instant_ok[i], 1u);
      EXPECT_EQ(mode[i], 2u);
      EXPECT_EQ(received[i], 1u);
    } else {
      EXPECT_EQ(opcode[i], 0x21u);  // the command's own opcode stays
      EXPECT_EQ(length[i], 27u);
      EXPECT_EQ(descriptor[i], 0u);
      EXPECT_EQ(kind[i], 0u);
      EXPECT_EQ(received[i], 0u);
    }
  }
}
