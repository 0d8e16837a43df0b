// The configuration table through WLAN_HAL_UPDATE_CFG_REQ: the per-item checks,
// the refused records and the regulatory power lookups.
#include <gtest/gtest.h>

#include <string>
#include <utility>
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
      {"padding after a value is stepped over", update({cfg_rec(16, u32v(44), 4), cfg_rec(17, u32v(55))}), 0, 17, 55},
      {"the record before the padding", update({}), 0, 16, 44},
      {"a trailing 8-byte header is no record", update({cfg_rec(18, u32v(3)), cfg_rec(19, {})}), 0, 18, 3},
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
  // An id without an integer field reads 0: the address item, an unused row, an unknown id.
  EXPECT_EQ(halCfg_Value(pMac, 0), 0u);
  EXPECT_EQ(halCfg_Value(pMac, 209), 0u);
  EXPECT_EQ(halCfg_Value(pMac, 300), 0u);
  EXPECT_EQ(halCfg_Field(pMac, 300), nullptr);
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
  // A 2.4 GHz table of three bands {first channel, count, power}: each channel takes
  // the power of the band that holds it, a channel past them all none (127).
  const std::vector<uint8_t> bands = cfg_rec(72, {1, 3, 20, 4, 4, 17, 8, 6, 14});
  const uint32_t channels[] = {1, 3, 4, 7, 8, 13, 14};
  const int8_t powers[] = {20, 20, 17, 17, 14, 14, 127};
  int8_t got[7] = {}, firstOnly = 0, firstTwo = 0;
  rig.host.component([&] {
    wlan_hal_cfg_update(pMac, static_cast<uint32_t>(bands.size()), bands.data());
    for (int i = 0; i < 7; ++i) got[i] = cfgGetRegulatoryMaxTransmitPower(pMac, channels[i]);
    // A length of 3 reads the first band alone, 6 the first two.
    firstOnly = cfgGetDot11dTransmitPower(pMac, 72, 3, 2);
    firstTwo = cfgGetDot11dTransmitPower(pMac, 72, 6, 5);
  });
  for (int i = 0; i < 7; ++i) EXPECT_EQ(got[i], powers[i]) << channels[i];
  EXPECT_EQ(firstOnly, 20);
  EXPECT_EQ(firstTwo, 17);
  // Every record of the table: ids 0..211 but 209 once each, then two empty rows.
  std::vector<int> seen(212, 0);
  for (uint32_t i = 0; i < HAL_CFG_TABLE_ROWS - 2; ++i) ++seen.at(halCfgTable[i].cfgId);
  for (uint32_t id = 0; id < 212; ++id) EXPECT_EQ(seen[id], id == 209 ? 0 : 1) << id;
  EXPECT_EQ(halCfgTable[HAL_CFG_TABLE_ROWS - 1].length, 0u);
}

// The integer items as the table lists them: id, default, then the limits.
struct IntItem {
  uint32_t id, def, min, max;
};
const IntItem kIntItems[] = {
    {1, 1, 1, 1}, {2, 1, 1, 2}, {3, 0, 0, 1}, {4, 785, 0, 65535}, {5, 5, 2, 10}, {6, 0, 0, 1}, {7, 0, 0, 1},
    {8, 3, 0, 3}, {9, 1024, 0, 65535}, {10, 64, 0, 65535}, {11, 2347, 0, 2347}, {12, 15, 0, 255},
    {13, 15, 0, 255}, {14, 8000, 256, 8000}, {15, 5, 0, 255}, {16, 10, 0, 255}, {17, 15, 0, 255},
    {18, 0, 0, 226}, {19, 4, 0, 255}, {20, 0, 0, 255}, {21, 0, 0, 255}, {22, 5, 0, 5}, {23, 1, 0, 226},
    {24, 0, 0, 226}, {25, 1, 0, 226}, {26, 5, 0, 226}, {27, 40, 0, 64}, {28, 20, 1, 255}, {29, 1, 0, 1},
    {30, 1, 0, 1}, {31, 20, 1, 20}, {32, 10, 1, 10}, {33, 30000, 0, 65535}, {34, 0, 0, 1}, {35, 1, 0, 65535},
    {40, 1, 0, 65535}, {41, 2560, 0, 2560}, {42, 30, 0, 65535}, {43, 30, 0, 65535}, {44, 30, 0, 65535},
    {45, 30, 0, 65535}, {46, 30, 0, 65535}, {47, 1, 0, 2}, {48, 1, 0, 65535}, {49, 40, 0, 65535},
    {50, 10, 0, 255}, {51, 0, 0, 255}, {52, 10, 0, 10}, {53, 20, 0, 255}, {54, 0, 0, 1}, {55, 0, 0, 1},
    {56, 0, 0, 1}, {57, 0, 0, 255}, {58, 0, 0, 80}, {59, 0, 0, 1}, {60, 3, 0, 7}, {61, 10, 5, 255},
    {62, 5, 0, 7}, {63, 15, 5, 255}, {64, 1, 0, 1}, {66, 299, 299, 299}, {67, 300, 299, 299},
    {68, 301, 299, 299}, {69, 302, 299, 299}, {70, 0, 0, 3}, {71, 5, 1, 255}, {74, 0, 0, 65535}, {75, 0, 0, 1},
    {76, 0, 0, 5}, {77, 0, 0, 255}, {78, 15, 0, 255}, {79, 300, 0, 255}, {80, 0, 0, 0xFFFFFFFF},
    {81, 20, 1, 255}, {82, 20, 1, 255}, {83, 0, 0, 1}, {84, 120000, 5000, 500000}, {85, 10000, 5000, 500000},
    {86, 10000, 5000, 500000}, {87, 10000, 5000, 500000}, {88, 30000, 0, 500000}, {89, 0, 0, 500000},
    {90, 0, 0, 500000}, {91, 0, 0, 500000}, {92, 250000, 25000, 500000}, {93, 45000, 15000, 500000},
    {94, 1, 0, 100}, {95, 1, 0, 1}, {96, 0, 0, 1}, {97, 0, 0, 1}, {98, 10, 10, 32}, {99, 0, 0, 1},
    {100, 0, 0, 1}, {101, 0, 0, 1}, {102, 10, 3, 255}, {103, 300, 0, 300}, {104, 0, 0, 1}, {105, 0, 0, 1},
    {106, 0, 0, 1}, {107, 20, 1, 255}, {108, 0, 0, 1}, {109, 0, 0, 15}, {110, 0, 0, 10}, {111, 10, 10, 20},
    {112, 0, 0, 3}, {113, 0, 0, 1}, {114, 0, 0, 9}, {115, 1, 0, 1}, {116, 0, 0, 1}, {117, 0, 0, 0xFFFFFFFF},
    {118, 0, 0, 0xFFFFFFFF}, {119, 0, 0, 0xFFFFFFFF}, {120, 0, 0, 0xFFFFFFFF}, {121, 0, 0, 0xFFFFFFFF},
    {122, 0, 0, 0xFFFFFFFF}, {123, 0, 0, 0xFFFFFFFF}, {124, 0, 0, 0xFFFFFFFF}, {125, 0, 0, 0xFFFFFFFF},
    {126, 0, 0, 0xFFFFFFFF}, {127, 0, 0, 0xFFFFFFFF}, {128, 0, 0, 0xFFFFFFFF}, {129, 0, 0, 0xFFFFFFFF},
    {130, 0, 0, 0xFFFFFFFF}, {131, 0, 0, 0xFFFFFFFF}, {132, 0, 0, 0xFFFFFFFF}, {133, 0, 0, 0xFFFFFFFF},
    {134, 0, 0, 0xFFFFFFFF}, {135, 0, 0, 0xFFFFFFFF}, {136, 0, 0, 0xFFFFFFFF}, {137, 0, 0, 0xFFFFFFFF},
    {138, 0, 0, 0xFFFFFFFF}, {139, 0, 0, 0xFFFFFFFF}, {140, 0, 0, 0xFFFFFFFF}, {141, 0, 0, 0xFFFFFFFF},
    {142, 0, 0, 0xFFFFFFFF}, {143, 0, 0, 0xFFFFFFFF}, {144, 0, 0, 0xFFFFFFFF}, {145, 0, 0, 0xFFFFFFFF},
    {146, 0, 0, 0xFFFFFFFF}, {147, 0, 0, 0xFFFFFFFF}, {148, 0, 0, 0xFFFFFFFF}, {149, 0, 0, 0xFFFFFFFF},
    {150, 0, 0, 0xFFFFFFFF}, {151, 0, 0, 0xFFFFFFFF}, {152, 0, 0, 0xFFFFFFFF}, {153, 0, 0, 0xFFFFFFFF},
    {154, 0, 0, 0xFFFFFFFF}, {155, 0, 0, 0xFFFFFFFF}, {156, 0, 0, 0xFFFFFFFF}, {157, 0, 0, 0xFFFFFFFF},
    {158, 0, 0, 0xFFFFFFFF}, {159, 0, 0, 0xFFFFFFFF}, {160, 0, 0, 0xFFFFFFFF}, {161, 0, 0, 0xFFFFFFFF},
    {162, 0, 0, 0xFFFFFFFF}, {163, 0, 0, 0xFFFFFFFF}, {164, 13, 0, 21}, {165, 10, 3, 30},
    {166, 60000, 0, 250000}, {167, 90000, 0, 250000}, {168, 30000, 0, 250000}, {169, 30000, 0, 250000},
    {170, 9, 0, 226}, {171, 50, 1, 500}, {172, 0xFFFFFFC4, 0xFFFFFF9C, 0xFFFFFFF6}, {173, 3, 0, 5},
    {174, 0, 0, 1}, {175, 1, 0, 1}, {176, 1, 0, 1}, {177, 0, 0, 1}, {178, 0, 0, 1}, {179, 0, 0, 11},
    {180, 300, 0, 65535}, {181, 3, 0, 255}, {182, 0, 0, 0xFFFFFFFF}, {183, 0, 0, 255}, {184, 0, 0, 65535},
    {185, 1, 0, 1}, {186, 1, 0, 1}, {187, 0, 0, 1}, {188, 1, 0, 1}, {189, 0, 0, 255},
    {191, 0x31800120, 0, 0xFFFFFFFF}, {192, 0x01860002, 0, 0x1FFFFFFF}, {193, 0x01860002, 0, 0x1FFFFFFF},
    {194, 0, 0, 1}, {195, 60, 0, 60}, {196, 2, 0, 2}, {197, 1, 0, 1}, {198, 0, 0, 1}, {199, 1, 0, 3},
    {200, 6000, 1000, 60000}, {201, 10, 0, 500}, {202, 50, 0, 5000}, {203, 50, 0, 5000}, {204, 500, 50, 50000},
    {205, 500, 50, 50000}, {206, 0, 0, 255}, {207, 10, 1, 255}, {208, 1, 0, 1}, {210, 0, 0, 300}, {211, 1, 0, 5},
};

// Byte-array items: id, field length, default bytes.
struct ByteItem {
  uint32_t id, length;
  std::vector<uint8_t> def;
};
std::vector<ByteItem> byte_items() {
  auto hex = [](const char* t) {
    std::vector<uint8_t> b;
    for (; t[0] && t[1]; t += 2) b.push_back(static_cast<uint8_t>(std::stoul(std::string(t, 2), nullptr, 16)));
    return b;
  };
  return {{0, 6, {}},
          {36, 20, hex("0007000F03FF00001F03FF00000F03FF00")},
          {37, 20, hex("0003000F03FF00001F03FF00000F03FF00")},
          {38, 20, hex("0002000300072F0007000F66000300072F")},
          {39, 20, hex("00020007000F5E000F001FBC0007000F5E")},
          {65, 20, hex("36")},
          {72, 128, hex("010E1E")},
          {73, 128, hex("24821E")},
          {190, 16, hex("FF00")}};
}

uint32_t top(const IntItem& i) {
  if (i.min == 0 && i.max >= 0x1FFFFFFFu) return 0x12345601u + i.id % 200;
  return (i.max & 0xff) ? i.max : i.max - 1;
}

// Every integer item through an update: its limits pass unchanged and without a
// complaint, one past either limit takes the default. The items go 40 to a message,
// so an item whose field overlaps another's shows as a wrong value.
FW_TEST(HalCfg, EveryIntegerItemKeepsItsLimitsAndDefault) {
  Rig rig(chip);
  rig.open_ports();
  tHalMacContext* pMac = halGetMacContext();
  for (const IntItem& it : kIntItems) EXPECT_EQ(halCfg_Value(pMac, it.id), it.def) << "open, item " << it.id;
  struct Pass {
    const char* what;
    bool (*applies)(const IntItem&);
    uint32_t (*value)(const IntItem&);
    uint32_t (*expect)(const IntItem&);
  } passes[] = {
      {"minimum", [](const IntItem&) { return true; }, [](const IntItem& i) { return i.min; },
       [](const IntItem& i) { return i.min; }},
      {"maximum", [](const IntItem&) { return true; }, [](const IntItem& i) { return i.max; },
       [](const IntItem& i) { return i.max; }},
      {"above", [](const IntItem& i) { return i.max != 0xFFFFFFFFu; }, [](const IntItem& i) { return i.max + 1; },
       [](const IntItem& i) { return i.def; }},
      {"below", [](const IntItem& i) { return i.min != 0; }, [](const IntItem& i) { return i.min - 1; },
       [](const IntItem& i) { return i.def; }},
      // In range with a non-zero low byte, and for the wide items a high byte unlike
      // any low byte: a field that reaches into its neighbour's first byte shows.
      {"top", [](const IntItem&) { return true; }, top, top},
  };
  const size_t n = sizeof kIntItems / sizeof kIntItems[0];
  for (size_t k = 0; k < sizeof passes / sizeof passes[0]; ++k) {
    const Pass& p = passes[k];
    for (size_t from = 0; from < n; from += 40) {
      std::vector<std::vector<uint8_t>> recs;
      for (size_t i = from; i < n && i < from + 40; ++i)
        if (p.applies(kIntItems[i])) {
          recs.push_back(cfg_rec(static_cast<uint16_t>(kIntItems[i].id), u32v(p.value(kIntItems[i]))));
        }
      if (recs.empty()) continue;
      rig.send(update(recs));
      auto rsp = rig.apps.read_packets(rig.wlan);
      chip.run_until_idle();
      ASSERT_EQ(rsp.size(), 1u) << p.what;
      EXPECT_EQ(rsp[0][8], 0) << p.what << " from item " << kIntItems[from].id;
    }
    for (const IntItem& it : kIntItems) {
      if (p.applies(it)) {
        EXPECT_EQ(halCfg_Value(pMac, it.id), p.expect(it)) << p.what << ", item " << it.id;
      }
    }
    if (k < 2) {
      EXPECT_FALSE(wlan_test::logged("allowed M")) << p.what;  // in range: no limit enforced
    }
  }
  EXPECT_TRUE(wlan_test::logged("Cfg Id [14] < allowed Minimum [255 < 256]. Enforcing default"));
  EXPECT_TRUE(wlan_test::pools_full());
}

// Byte-array items: their defaults at open, a value as long as the field is taken
// and one byte more refused; a full-length value leaves every other item as it was.
FW_TEST(HalCfg, ByteArrayItemsTakeUpToTheirFieldLength) {
  Rig rig(chip);
  rig.open_ports();
  tHalMacContext* pMac = halGetMacContext();
  for (const ByteItem& b : byte_items()) {
    if (b.def.empty()) continue;
    const uint8_t* f = halCfg_Field(pMac, b.id);
    ASSERT_NE(f, nullptr) << b.id;
    std::vector<uint8_t> expect = b.def;
    expect.resize(b.length, 0);
    EXPECT_EQ(std::vector<uint8_t>(f, f + b.length), expect) << "default of item " << b.id;
  }
  for (const ByteItem& b : byte_items()) {
    const std::vector<uint8_t> fill(b.length, static_cast<uint8_t>(0xA0 + b.id % 16));
    std::vector<uint8_t> longer(b.length + 1, 0x5A);
    for (const auto& [value, status] : {std::pair{fill, 0}, std::pair{longer, 5}}) {
      rig.send(update({cfg_rec(static_cast<uint16_t>(b.id), value)}));
      auto rsp = rig.apps.read_packets(rig.wlan);
      chip.run_until_idle();
      ASSERT_EQ(rsp.size(), 1u) << b.id;
      EXPECT_EQ(rsp[0][8], status) << "item " << b.id << ", " << value.size() << " bytes";
    }
    const uint8_t* f = halCfg_Field(pMac, b.id);
    EXPECT_EQ(std::vector<uint8_t>(f, f + b.length), fill) << "item " << b.id;
  }
  for (const IntItem& it : kIntItems) EXPECT_EQ(halCfg_Value(pMac, it.id), it.def) << "item " << it.id;
  for (const ByteItem& b : byte_items()) {
    const uint8_t* f = halCfg_Field(pMac, b.id);
    EXPECT_EQ(std::vector<uint8_t>(f, f + b.length), std::vector<uint8_t>(b.length, 0xA0 + b.id % 16)) << b.id;
  }
}

}  // namespace
