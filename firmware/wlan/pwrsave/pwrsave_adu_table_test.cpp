// The look-ups in the register restore list: the list the HAL lays at its start, hand
// laid tables with batch, poll and delay entries, and tables that are not closed or
// lack a register.
#include <gtest/gtest.h>

#include <vector>

#include "firmware_test.h"
#include "hal_ps.h"
#include "pwrsave_adu_table.h"
#include "wlan_test_support.h"

namespace {

using Table = std::vector<uint32_t>;

// A table of HAL_PS_REG_LIST_WORDS words: `head`, then delay entries, closed when asked.
Table table(std::initializer_list<uint32_t> head, bool closed = true) {
  Table t(head);
  t.resize(HAL_PS_REG_LIST_WORDS, 0x80000000u);
  if (closed) t[head.size()] = HAL_ADU_TABLE_END;
  return t;
}

uint32_t local(uint32_t reg) { return reg & 0x00FFFFFCu; }

}  // namespace

FW_TEST(PwrSaveAduTable, TheHalsListHoldsEveryRegisterTheEngineLooksFor) {
  wlan_test::Rig rig(chip);
  rig.open_and_start();
  uint32_t found = 0, tsf = 0;
  rig.host.component([&] {
    const uint32_t* t = PwrSave_GetAduReinitTable();
    ASSERT_NE(t, nullptr);
    found = PwrSaveUtility_FindRegInAduReinitTable(t);
    tsf = PwrSaveUtility_FindTsfRegsInAduReinitTable(t);
    // Each slot is the value word right after its register's header.
    EXPECT_EQ(gPwrSaveAduSlots.bet[-1], local(0xFB080B48));
    EXPECT_EQ(gPwrSaveAduSlots.bcnIntv[-1], local(0xFB0815A8));
  });
  EXPECT_EQ(found, 1u);
  EXPECT_EQ(tsf, 1u);
  EXPECT_EQ(gPwrSaveAduSlots.bmuThr0InBatch, 0);
}

FW_TEST(PwrSaveAduTable, HandLaidTables) {
  wlan_test::Rig rig(chip);
  rig.open_and_start();
  const uint32_t regs[] = {0xFB080A5C, 0xFB080B48, 0xFB080920, 0xFB08025C};
  struct Case {
    const char* what;
    Table t;
    uint32_t found;
    uint8_t inBatch;
  } cases[] = {
      {"single entries among poll and delay entries",
       table({0xA0080170, 30, local(regs[0]), 1, 0x80000001, local(regs[1]), 2, local(regs[2]), 3, local(regs[3]), 4,
              local(0xFB080014), 5}),
       1, 0},
      {"threshold 0 inside a batch", table({local(regs[0]), 1, local(regs[1]), 2, local(regs[2]), 3, local(regs[3]), 4,
                                            0xB0000000u | local(0xFB080010), 3, 7, 8, 9}),
       1, 1},
      {"a register written as it stands is no restore entry",
       table({local(regs[0]), 1, local(regs[1]) | 1, 2, local(regs[2]), 3, local(regs[3]), 4, local(0xFB080014), 5}), 0,
       0},
      {"entries after the end are not read",
       table({local(regs[0]), 1, HAL_ADU_TABLE_END, local(regs[1]), 2, local(regs[2]), 3, local(regs[3]), 4,
              local(0xFB080014), 5}),
       0, 0},
      {"an unclosed table stops at its size", table({local(regs[0]), 1}, false), 0, 0},
      {"a batch longer than the table", table({0xB0000000u | local(0xFB080010), 0xFF}, false), 0, 0},
  };
  for (Case& c : cases) {
    uint32_t found = 9;
    rig.host.component([&] { found = PwrSaveUtility_FindRegInAduReinitTable(c.t.data()); });
    EXPECT_EQ(found, c.found) << c.what;
    if (c.found) {
      EXPECT_EQ(*gPwrSaveAduSlots.bet, 2u) << c.what;
      EXPECT_EQ(gPwrSaveAduSlots.bmuThr0InBatch, c.inBatch) << c.what;
      EXPECT_EQ(*gPwrSaveAduSlots.bmuThr0, c.inBatch ? 8u : 5u) << c.what;
    }
  }
  EXPECT_EQ(PwrSaveUtility_FindRegInAduReinitTable(nullptr), 0u);
  EXPECT_EQ(PwrSaveUtility_FindTsfRegsInAduReinitTable(nullptr), 0u);
}
