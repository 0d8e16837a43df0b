// The configuration table through WLAN_HAL_UPDATE_CFG_REQ: the per-item checks,
// the refused records and the regulatory power lookups.
#include <gtest/gtest.h>

#include <vector>

#include "firmware_test.h"
#include "hal_cfg.h"
#include "hal_context.h"
#include "wlan_test_support.h"

namespace {

using wlan_test::hal_msg;
using wlan_test::Rig;
using wlan_test::u32v;
using wlan_test::cfg_rec;

std::vector<uint8_t> update(const std::vector<std::vector<uint8_t>>& recs) {
  std::vector<uint8_t> list;
  for (const auto& r : recs) list.insert(list.end(), r.begin(), r.end());
  std::vector<uint8_t> m = hal_msg(48, static_cast<uint32_t>(12 + list.size()));
  for (int i = 0; i < 4; ++i) m[8 + i] = static_cast<uint8_t>(list.size() >> (8 * i));
  for (size_t i = 0; i < list.size(); ++i) m[12 + i] = list[i];
  return m;
}

FW_TEST(HalCfg, UpdateRequestAppliesChecksAndAnswersItsStatus) {
  Rig rig(chip);
  rig.open_ports();
  tHalMacContext* pMac = halGetMacContext();
  struct Case {
    const char* what;
    std::vector<uint8_t> msg;
    uint32_t status;
    uint32_t id, value;  // the item afterwards
  } cases[] = {
      {"out of range takes the default", update({cfg_rec(5, u32v(20))}), 0, 5, 5},
      {"in range", update({cfg_rec(5, u32v(7))}), 0, 5, 7},
      {"below an unsigned minimum", update({cfg_rec(172, u32v(5))}), 0, 172, 0xFFFFFFC4},
      {"default outside its own limits", update({cfg_rec(67, u32v(1))}), 0, 67, 300},
      {"unused and unknown ids skipped", update({cfg_rec(209, u32v(1)), cfg_rec(300, u32v(1)), cfg_rec(10, u32v(99))}), 0, 10, 99},
      {"cfgLen 2 ends the update, earlier kept", update({cfg_rec(12, u32v(33)), cfg_rec(13, {1, 0}), cfg_rec(14, u32v(300))}), 5,
       12, 33},
      {"the malformed record's neighbour is not applied", update({}), 0, 14, 8000},
      {"a record past the list's end is not read", [] { auto m = update({cfg_rec(15, u32v(77))}); m[12 + 2] = 8; return m; }(),
       0, 15, 5},
      {"a list length other than the message's", [] { auto m = update({cfg_rec(15, u32v(77))}); m[8] = 11; return m; }(),
       5, 15, 5},
      {"a byte-array update keeps the field's tail", update({cfg_rec(0, {0x02, 0x11})}), 0, 0, 0},
  };
  for (const Case& c : cases) {
    rig.send(c.msg);
    auto rsp = rig.apps.read_packets(rig.wlan);
    chip.run_until_idle();
    ASSERT_EQ(rsp.size(), 1u) << c.what;
    ASSERT_EQ(rsp[0].size(), 12u) << c.what;
    EXPECT_EQ(rsp[0][0], 49) << c.what;
    EXPECT_EQ(rsp[0][8], c.status) << c.what;
    if (c.id != 0) {
      EXPECT_EQ(halCfg_Value(pMac, c.id), c.value) << c.what;
    }
  }
  uint8_t mac[6] = {};
  halCfg_GetStaMac(pMac, mac);
  EXPECT_EQ(std::vector<uint8_t>(mac, mac + 6), (std::vector<uint8_t>{0x02, 0x11, 0x00, 0x00, 0xA0, 0x01}));
  // Under 12 bytes: status 5.
  rig.send(hal_msg(48, 11));
  auto rsp = rig.apps.read_packets(rig.wlan);
  ASSERT_EQ(rsp.size(), 1u);
  EXPECT_EQ(rsp[0][8], 5);
  EXPECT_TRUE(wlan_test::pools_full());
}

FW_TEST(HalCfg, DefaultsAndRegulatoryPower) {
  Rig rig(chip);
  tHalMacContext* pMac = halGetMacContext();
  // Defaults written at open, those outside their limits as they are.
  for (auto [id, v] : std::vector<std::pair<uint32_t, uint32_t>>{{4, 785}, {67, 300}, {79, 300}, {172, 0xFFFFFFC4},
                                                                 {191, 0x31800120}, {211, 1}})
    EXPECT_EQ(halCfg_Value(pMac, id), v) << id;
  EXPECT_EQ(halCfg_Field(pMac, 36)[2], 0x00);
  EXPECT_EQ(halCfg_Field(pMac, 36)[3], 0x0F);
  EXPECT_EQ(halCfg_Field(pMac, 190)[0], 0xFF);
  int8_t p14 = 0, p15 = 0, p36 = 0, p165 = 0, p166 = 0, shortList = 0;
  rig.host.component([&] {
    p14 = cfgGetDot11dTransmitPower(pMac, 72, 128, 14);
    p15 = cfgGetDot11dTransmitPower(pMac, 72, 128, 15);
    p36 = cfgGetRegulatoryMaxTransmitPower(pMac, 36);
    p165 = cfgGetRegulatoryMaxTransmitPower(pMac, 165);
    p166 = cfgGetRegulatoryMaxTransmitPower(pMac, 166);
    shortList = cfgGetDot11dTransmitPower(pMac, 72, 2, 1);
  });
  EXPECT_EQ(p14, 30);
  EXPECT_EQ(p15, 127);
  EXPECT_EQ(p36, 30);
  EXPECT_EQ(p165, 30);
  EXPECT_EQ(p166, 127);  // read from the 2.4 GHz table
  EXPECT_EQ(shortList, 127);
  // Every record of the table: ids 0..211 but 209 once each, then two empty rows.
  std::vector<int> seen(212, 0);
  for (uint32_t i = 0; i < HAL_CFG_TABLE_ROWS - 2; ++i) ++seen.at(halCfgTable[i].cfgId);
  for (uint32_t id = 0; id < 212; ++id) EXPECT_EQ(seen[id], id == 209 ? 0 : 1) << id;
  EXPECT_EQ(halCfgTable[HAL_CFG_TABLE_ROWS - 1].length, 0u);
}

}  // namespace
