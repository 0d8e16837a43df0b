// The per-packet services on fixture links: the received-signal measures from the
// level register's three ranges (first sample, constant level, the two weights,
// the LE smoothing), the transmit programming of a connection's packet with its
// counters, and the transmit-state byte.
#include <gtest/gtest.h>

#include <functional>

#include "bt_config.h"
#include "bt_hci_fixture.h"
#include "chip_io.h"
#include "firmware_test.h"
#include "llm_lmp_test_support.h"
#include "llm_txp.h"
#include "llm_test_task.h"
#include "pfal_lc_regs.h"
#include "slc_link_book.h"

using namespace lmp_test;
using llm_test::on_task;

namespace {
void level(uint32_t range, uint32_t value) { out_dword(PFAL_BB_BASE + BB_LEVEL0, range << 16 | value); }
LLM_LmRecord* g_conn;
}  // namespace

FW_TEST(TxpMeasure, RangesFirstSampleConstantLevelAndTheTwoWeights) {
  bt_test::Bt bt(chip);
  static uint32_t got[6];
  static LLM_TxpState t[4];
  on_task(chip, [] {
    g_conn = make_link(true);
    ASSERT_NE(g_conn, nullptr);
    // The three ranges on one scale: code 3 by byte 16, code 1 by byte 17, else as read.
    level(3, 100), got[0] = PF_TXP_ReadMeasurement();
    level(1, 100), got[1] = PF_TXP_ReadMeasurement();
    level(2, 100), got[2] = PF_TXP_ReadMeasurement();
    level(0, 0xFFFF), got[3] = PF_TXP_ReadMeasurement();
    // Whatever the measures held, the first packet sets both to its level.
    g_conn->txp.measure = g_conn->txp.fast = 0x12345;
    level(0, 800);
    PF_TXP_UpdateLinkAverages(g_conn);
    t[0] = g_conn->txp;
    for (int i = 0; i < 5; ++i) PF_TXP_UpdateLinkAverages(g_conn);
    t[1] = g_conn->txp;
    // A step to 1600: the measure moves by an eighth, the fast measure by a quarter.
    level(0, 1600);
    PF_TXP_UpdateLinkAverages(g_conn);
    t[2] = g_conn->txp;
    got[4] = PF_TXP_AverageStep(0xFFFFFFFF, 0xFFFFFFFF, 3);
    got[5] = PF_TXP_AverageStep(7, 0, 3);
  });
  EXPECT_EQ(got[0], 100u * LLM_powerControlParams[LLM_PC_SCALE_RANGE3]);
  EXPECT_EQ(got[1], 100u * LLM_powerControlParams[LLM_PC_SCALE_RANGE1]);
  EXPECT_EQ(got[2], 100u);
  EXPECT_EQ(got[3], 0xFFFFu);
  EXPECT_EQ(t[0].measure, 800u);
  EXPECT_EQ(t[0].fast, 800u);
  EXPECT_EQ(t[0].last_raw, 800u);
  EXPECT_EQ(t[1].measure, 800u) << "a constant level keeps both measures on it";
  EXPECT_EQ(t[1].fast, 800u);
  EXPECT_EQ(t[2].measure, 900u);
  EXPECT_EQ(t[2].fast, 1000u);
  EXPECT_EQ(t[2].last_raw, 1600u);
  EXPECT_EQ(got[4], 0xFFFFFFFFu) << "no overflow at the top";
  EXPECT_EQ(got[5], 0u) << "a sample below the weight's step is lost";
}

FW_TEST(TxpMeasure, AnLeLinkSmoothsWithTheConfiguredShiftAndKeepsTheRawLevelFast) {
  bt_test::Bt bt(chip);
  static LLM_TxpState t;
  on_task(chip, [] {
    g_conn = make_link(true);
    ASSERT_NE(g_conn, nullptr);
    LLM_linkTable[g_conn->link->link_index].kind = LLM_LINK_LE;
    uint8_t* item = BT_CFG_ItemForWrite(BT_CFG_ITEM_LE);
    ASSERT_NE(item, nullptr);
    ASSERT_GT(BT_CFG_ItemLength(BT_CFG_ITEM_LE), 24);
    item[24] = 1;  // weight one half
    level(0, 400);
    PF_TXP_UpdateLinkAverages(g_conn);
    level(0, 800);
    PF_TXP_UpdateLinkAverages(g_conn);
    t = g_conn->txp;
    LLM_linkTable[g_conn->link->link_index].kind = LLM_LINK_ACL;
  });
  EXPECT_EQ(t.measure, 600u);
  EXPECT_EQ(t.fast, 800u);
}

FW_TEST(TxpSubmit, AccessCodeDescriptorAndCountersOfTheSlotAndClass) {
  bt_test::Bt bt(chip);
  static uint32_t words[3], by_type[2];
  static uint16_t by_class[3];
  static uint8_t tx_state;
  on_task(chip, [] {
    g_conn = make_link(true);
    ASSERT_NE(g_conn, nullptr);
    SYS_AccessCode& code = g_conn->link->piconet->access_code;
    for (uint8_t i = 0; i < 8; ++i) code.sync_word[i] = static_cast<uint8_t>(0x11 * (i + 1));
    SLC_basebandStats = {};
    g_conn->proc.pt_mode = 1;
    PF_TXP_SubmitPacket(g_conn, 5);
    PF_TXP_SubmitPacket(g_conn, 5);
    g_conn->proc.pt_mode = 4;  // outside the classes: counted in class 0
    PF_TXP_SubmitPacket(g_conn, 5);
    PF_TXP_SubmitPacket(g_conn, PF_TXP_SLOT_INDICES);  // no counter of its own
    words[0] = pfal_xm_in(BB_XM_ACCESS_CODE);
    words[1] = pfal_xm_in(BB_XM_ACCESS_CODE + 4);
    words[2] = pfal_xm_in(0x430);
    by_type[0] = SLC_basebandStats.by_type[5];
    by_type[1] = SLC_basebandStats.by_type[0];
    by_class[0] = SLC_basebandStats.by_rate_type[1][5];
    by_class[1] = SLC_basebandStats.by_rate_type[0][5];
    by_class[2] = SLC_basebandStats.by_rate_type[0][0];
    PFAL_LC_SetLinkTxPowerIndex(g_conn, 9);
    tx_state = g_conn->txp.tx_state;
  });
  EXPECT_EQ(words[0], 0x44332211u);
  EXPECT_EQ(words[1], 0x88776655u);
  EXPECT_EQ(words[2], 0x00040008u) << "8 bytes at offset 4";
  EXPECT_EQ(by_type[0], 3u);
  EXPECT_EQ(by_type[1], 0u);
  EXPECT_EQ(by_class[0], 2u);
  EXPECT_EQ(by_class[1], 1u);
  EXPECT_EQ(by_class[2], 0u);
  EXPECT_EQ(tx_state, 9);
}
