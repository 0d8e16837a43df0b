// The WLAN and HAL loggers: lines at the diag host, masks, the RAM rings and
// the fatal level.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "firmware_test.h"
#include "wlan_test_support.h"

namespace {

using wlan_test::Rig;

// Messages of the WLAN subsystem ids that reached the diag host.
std::vector<const sim::DiagMessage*> wlan_messages(Rig& rig) {
  std::vector<const sim::DiagMessage*> out;
  for (const auto& m : rig.host.decoder.messages)
    if (m.ss_id >= WLAN_LOG_SSID_BASE && m.ss_id < WLAN_LOG_SSID_BASE + WLAN_LOG_MODULES) out.push_back(&m);
  return out;
}

FW_TEST(WlanLog, HalLinesReachTheDiagHostWithTheirPrefixAndMask) {
  Rig rig(chip);
  rig.host.connect();
  rig.host.ctrl(sim::DiagHost::MsgMaskAll(1, 4500, 4526, 0x1f));
  rig.host.component([] {
    halLog(nullptr, 2, "%s: %d: value %d%%", "halTest", 42, 7);
    WLAN_LogSetMask(WLAN_MODULE_HAL, 5, 1);
    WLAN_Log("t", 1, WLAN_MODULE_HAL, 9, "low %d", 9);  // 9 is taken as 5
    WLAN_LogSetMask(WLAN_MODULE_HAL, 5, 0);
    WLAN_Log("t", 2, WLAN_MODULE_HAL, 9, "filtered");
  });
  rig.host.pump();
  auto got = wlan_messages(rig);
  ASSERT_GE(got.size(), 2u);
  const auto& e = *got[got.size() - 2];
  EXPECT_EQ(e.ss_id, 4511);
  EXPECT_EQ(e.level, 0x08u);
  EXPECT_EQ(e.text.substr(0, 8), "[E :HAL:");
  EXPECT_NE(e.text.find("] halTest: 42: value 7%"), std::string::npos) << e.text;
  EXPECT_EQ(e.text[14], ' ');
  const auto& l = *got.back();
  EXPECT_EQ(l.text.substr(0, 8), "[IL:HAL:");
  EXPECT_EQ(l.level, 0x01u);
  EXPECT_FALSE(wlan_test::logged("filtered"));
}

FW_TEST(WlanLog, LongTextIsCutToTheLineBuffer) {
  Rig rig(chip);
  std::string seen;
  rig.host.component([&] {
    std::string text(600, 'x');
    WLAN_Log("t", 1, WLAN_MODULE_MTP, 2, "%s", text.c_str());
  });
  const WLAN_LogRing& r = gWlanLogRings[WLAN_LOG_RING_TASK];
  std::string all(reinterpret_cast<const char*>(r.bytes), r.size);
  size_t at = all.find(std::string(100, 'x'));
  ASSERT_NE(at, std::string::npos);
  size_t end = all.find('\n', at);
  EXPECT_EQ(end - at, WLAN_LOG_TEXT_ROOM - 1);  // 493 characters and the terminator
  EXPECT_EQ(all.substr(at - WLAN_LOG_PREFIX_LEN - 18, 1), "[");  // the timer stamp before the prefix
}

TEST(WlanLogMasks, SetMaskTable) {
  struct Case {
    uint32_t level, enable;
    uint8_t mask;
  } cases[] = {{0, 1, 0x01}, {6, 0, 0xbf}, {3, 0, 0xb7}, {7, 1, 0xb7}};
  for (const Case& c : cases) {
    WLAN_LogSetMask(WLAN_MODULE_HAL, c.level, c.enable);
    EXPECT_EQ(WLAN_LogGetMask(WLAN_MODULE_HAL), c.mask) << c.level;
  }
  EXPECT_EQ(WLAN_LogCheck(WLAN_MODULE_HAL, 9), 1);  // as level 5
  EXPECT_EQ(WLAN_LogCheck(WLAN_MODULE_HAL, 3), 0);
  EXPECT_EQ(WLAN_LogCheck(8, 1), 0);
}

FW_TEST(WlanLog, TaskRingWrapsAndInterruptLinesGoToTheIrqRing) {
  Rig rig(chip);
  uint32_t before = 0;
  rig.host.component([&] {
    WLAN_Log("t", 1, WLAN_MODULE_MTP, 2, "first");
    before = gWlanLogRings[WLAN_LOG_RING_TASK].written;
    std::string text(400, 'y');
    while (gWlanLogRings[WLAN_LOG_RING_TASK].written < before + 65536)
      WLAN_Log("t", 1, WLAN_MODULE_MTP, 2, "%s", text.c_str());
    gWlanLogInIrq = 1;
    WLAN_Log("t", 1, WLAN_MODULE_HAL, 2, "from the interrupt");
    gWlanLogInIrq = 0;
  });
  const WLAN_LogRing& t = gWlanLogRings[WLAN_LOG_RING_TASK];
  EXPECT_GT(before, 0u);
  EXPECT_GT(t.written, 65536u);
  // The byte written after 65536 others sits at offset 0 again, over the first line.
  EXPECT_FALSE(wlan_test::logged("first"));
  EXPECT_EQ(t.bytes[(t.written - 1) & 0xffff], '\n');
  EXPECT_TRUE(wlan_test::logged("from the interrupt", WLAN_LOG_RING_IRQ));
  EXPECT_FALSE(wlan_test::logged("from the interrupt", WLAN_LOG_RING_TASK));
}

FW_TEST(WlanLog, FatalLevelLogsThenStops) {
  Rig rig(chip);
  rig.host.component([] { halLog(nullptr, HAL_LOG_FATAL, "%s: %d: broken", "halX", 3); });
  ASSERT_TRUE(chip.core().halted());
  EXPECT_EQ(chip.halt().file, "halDebug");
  EXPECT_EQ(chip.halt().line, 526u);
  EXPECT_TRUE(wlan_test::logged("########## WLAN LOGP Fatal Error ##########"));
  EXPECT_TRUE(wlan_test::logged("halX: 3: broken"));
}

}  // namespace
