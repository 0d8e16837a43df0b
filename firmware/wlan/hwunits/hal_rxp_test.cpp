// The receive processor and its search table on the chip model: the start's
// filters and frame-disable words, the broadcast entry of the start event, the
// receive modes, the channel index, the TSF-mode switch, the SSID filter and the
// search table's sorted lists as the model's lookup finds them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "chip_wlan.h"
#include "firmware_test.h"
#include "hal_context.h"
#include "hal_feat_caps.h"
#include "hal_intr_regs.h"
#include "hal_mtu.h"
#include "hal_rxp.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "hwunits_callees.h"
#include "wlan_test_support.h"
#include "wlan_util_io.h"

namespace {

using wlan_test::Rig;

struct Mac {
  uint8_t b[6];
};

FW_TEST(HalRxp, StartProgramsFiltersModesAndTheBroadcastEntry) {
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  sim::AddressSpace& m = chip.memory();
  const sim::RxpModel& rxp = chip.wlan().rxp();
  // Filters 5 and 8 carry the idle mode's value with the inspection bit; the rest
  // are the default table.
  static const uint32_t kDefaults[48] = {
      0x32c0,   0xf2c0,   0x32c0,   0xf2c0,   0x3280,   0xe00,    0x1c0,    0x1c0,    0x8f200,  0x1c0,
      0xf200,   0xf2c0,   0xf200,   0x23600,  0x201c0,  0x1c0,    0x1c0,    0x1c0,    0x1c0,    0x1c0,
      0x101200, 0x181200, 0x1c0,    0x200000, 0x1032c0, 0x2012c0, 0x321ac0, 0x3032c0, 0x2002c0, 0x2002c0,
      0x3033c0, 0x2033c0, 0x6d600,  0x201c0,  0x1c0,    0x1c0,    0x22d200, 0x2201c0, 0x2001c0, 0x2001c0,
      0x6d600,  0x2d3c0,  0xd3c0,   0xd3c0,   0x22d200, 0x2201c0, 0x20d3c0, 0x20d3c0};
  for (uint32_t i = 0; i < 48; ++i) EXPECT_EQ(halRxpDefaultFilters[i], kDefaults[i]) << i;
  for (uint32_t i = 0; i < 64; ++i) {
    const uint32_t want = i == 5 || i == 8 ? (0xd200u | 0x80000) : i < 48 ? kDefaults[i] : 0;
    EXPECT_EQ(rxp.filter(i), want) << i;
  }
  EXPECT_EQ(m.hw_value(HAL_RXP_FRAME_DISABLE_LO), 0xffffffffu);
  EXPECT_EQ(m.hw_value(HAL_RXP_FRAME_DISABLE_HI), 0xff7fffffu);
  for (uint32_t r = 0xfb080c98; r <= 0xfb080ca4; r += 4) EXPECT_EQ(m.hw_value(r), 0x80000000u);
  // The start's own registers, as it leaves them.
  struct {
    uint32_t reg, mask, want;
  } regs[] = {
      {0xfb080808, 0xffffffff, 30},         {0xfb08084c, 0xffffffff, 68},
      {0xfb080810, 0xffffffff, 76},         {0xfb080a04, 0xffffffff, 0x12000},
      {0xfb080a54, 0x3f3f0000, 0x18070000}, {0xfb080b6c, 0xffffffff, 505 | 0x78400},
      {0xfb080b14, 0xffffffff, 0xff0effff}, {0xfb080b18, 0xffffffff, 0x00ffff03},
      {0xfb080b28, 0xc00, 0xc00},           {0xfb080b00, 0xffffffff, 8},
      {0xfb080b04, 0xffffffff, 0x03020100}, {0xfb080b08, 0xffffffff, 0x07060504},
      {0xfb080b0c, 0xffffffff, 0},          {0xfb080b10, 0xffffffff, 0},
      {0xfb080a5c, 0x8000000, 0x8000000},   {0xfb080b1c, 0x100, 0},
      {0xfb080a50, 0xffffefff, 0x010389df}, {0xfb080844, 0xffffffff, 0x1ffff},
      {0xfb080b7c, 4, 4},                   {0xfb080848, 0xffffffff, 0xed4},
      {0xfb080ba8, 0x3000, 0x3000},         {0xfb080404, 0x10000, 0x10000},
      {0xfb080414, 0xc0000000, 0xc0000000},
  };
  for (const auto& r : regs) EXPECT_EQ(m.hw_value(r.reg) & r.mask, r.want) << std::hex << r.reg;
  EXPECT_EQ(m.hw_value(0xfb013408), 120u);
  EXPECT_EQ(m.hw_value(HAL_RXP_CONTROL) & 0x10f, 0x10fu);
  EXPECT_EQ(m.hw_value(HAL_RXP_MODE_FIELD) >> 16 & 0x1ff, 0x103u);
  const uint8_t bcast[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
  const int slot = rxp.lookup(1, bcast);
  ASSERT_GE(slot, 0);
  EXPECT_EQ(rxp.slot(static_cast<uint32_t>(slot)).staid(), 252);
}

FW_TEST(HalRxp, SearchTableListsStaySortedAndSearchable) {
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  tHalMacContext* pMac = halGetMacContext();
  const sim::RxpModel& rxp = chip.wlan().rxp();
  const Mac a{{0x00, 0x11, 0x22, 0x33, 0x44, 0x55}}, b{{0x00, 0x11, 0x22, 0x33, 0x44, 0x56}},
      c{{0x11, 0x00, 0x22, 0x33, 0x44, 0x55}};
  // The stated key (bytes 2-5, then bytes 0-1, little-endian) orders c, a, b.
  EXPECT_LT(halRxp_SortKey(c.b), halRxp_SortKey(a.b));
  EXPECT_LT(halRxp_SortKey(a.b), halRxp_SortKey(b.b));
  // Each byte weighs as its place in the key says: bit 7 of byte 3 is below bit 0 of
  // byte 4, byte 2 below byte 3, byte 5 above all; byte 0 below byte 1 on a tie.
  const struct {
    Mac lower, higher;
  } ordered[] = {
      {{{0, 0, 0, 0x80, 0, 0}}, {{0, 0, 0, 0, 0x01, 0}}},    {{{0, 0, 0xff, 0, 0, 0}}, {{0, 0, 0, 0x01, 0, 0}}},
      {{{0, 0, 0, 0, 0x80, 0}}, {{0, 0, 0, 0, 0, 0x01}}},    {{{0xff, 0xff, 0, 0, 0, 0}}, {{0, 0, 0x01, 0, 0, 0}}},
      {{{0x80, 0, 0, 0, 0, 0}}, {{0, 0x01, 0, 0, 0, 0}}},    {{{0, 0, 0, 0, 0, 0x7f}}, {{0, 0, 0, 0, 0, 0x80}}},
  };
  for (size_t i = 0; i < sizeof ordered / sizeof ordered[0]; ++i)
    EXPECT_LT(halRxp_SortKey(ordered[i].lower.b), halRxp_SortKey(ordered[i].higher.b)) << "pair " << i;
  tHalRxpSearchTable* t = pMac->hal.rxp.table;
  uint32_t r15 = 0, vsta = 9, dup = 9;
  std::vector<uint32_t> script(8 * 40);
  uint32_t* cursor = script.data();
  rig.host.component([&] {
    halRxp_DelAllEntries(pMac);
    // Two address-1 entries, then three address-3 (role 3): list 3 in slots 2-4.
    halRxp_AddEntry(pMac, 1, b.b, 0, 0, 1, 2, 3, 1, 1, 1, 0, 0, 0);
    halRxp_AddEntry(pMac, 2, a.b, 5, 0, 1, 2, 3, 1, 1, 1, 0, 0, 0);
    for (const Mac* x : {&b, &a, &c}) halRxp_AddEntry(pMac, 3, x->b, 3, 0, 4, 5, 6, 2, 2, 2, 0, 0, 0);
  });
  EXPECT_TRUE(wlan_test::logged("write_rxp_search_table_reg: mac=0:11:22:33:44:56, staid=1, entry="));
  EXPECT_EQ(t->bounds[2].low, 2);
  EXPECT_EQ(t->bounds[2].high, 4);
  EXPECT_EQ(std::memcmp(t->list[2][0].mac, c.b, 6), 0);
  EXPECT_EQ(std::memcmp(t->list[2][2].mac, b.b, 6), 0);
  for (const Mac* x : {&a, &b, &c}) EXPECT_GE(rxp.lookup(3, x->b), 2) << int(x->b[0]);
  const int a1 = rxp.lookup(1, a.b);
  ASSERT_GE(a1, 0);
  // Key-id extraction is switched on in the one slot, its other fields kept.
  EXPECT_FALSE(rxp.slot(static_cast<uint32_t>(a1)).key_id_extract());
  rig.host.component([&] { EXPECT_EQ(halRxp_UpdateEntry(pMac, 2, 0, 1), 0u); });
  EXPECT_TRUE(rxp.slot(static_cast<uint32_t>(a1)).key_id_extract());
  EXPECT_EQ(rxp.slot(static_cast<uint32_t>(a1)).staid(), 2);
  EXPECT_EQ(rxp.slot(static_cast<uint32_t>(a1)).dpu_idx(), 1);
  rig.host.component([&] {
    // A second role-1 add of one address keeps one entry per list with its fields.
    const Mac p{{0x02, 0x20, 0x30, 0x40, 0x50, 0x60}};
    halRxp_AddEntry(pMac, 7, p.b, 1, 0, 8, 0, 0, 1, 0, 0, 0, 0, 0);
    dup = halRxp_AddEntry(pMac, 9, p.b, 1, 1, 10, 0, 0, 2, 0, 0, 0, 0, 0);
    vsta = halRxp_AddEntry(pMac, 20, p.b, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  });
  EXPECT_EQ(dup, 0u);
  EXPECT_EQ(vsta, 0u);  // virtual stations get nothing and succeed
  EXPECT_EQ(t->bounds[1].count, 1);
  EXPECT_EQ(t->bounds[2].count, 4);
  EXPECT_EQ(t->list[1][0].staid, 9);
  EXPECT_EQ(t->list[1][0].dpuIdx, 10u);
  const uint8_t p[6] = {0x02, 0x20, 0x30, 0x40, 0x50, 0x60};
  const int s2 = rxp.lookup(2, p);
  ASSERT_GE(s2, 0);
  EXPECT_EQ(rxp.slot(static_cast<uint32_t>(s2)).staid(), 9);
  EXPECT_EQ(rxp.lookup(1, p), -1);  // station 20 added nothing
  // Deleting the address held in lists 2 and 3 clears two slots behind list 3's end.
  const uint32_t end_before = t->bounds[2].high;
  rig.host.component([&] { halRxp_DelEntry(pMac, p); });
  EXPECT_EQ(t->bounds[1].count, 0);
  EXPECT_EQ(t->bounds[2].high, end_before - 2);
  EXPECT_FALSE(rxp.slot(end_before).valid());
  EXPECT_FALSE(rxp.slot(end_before - 1).valid());
  EXPECT_EQ(rxp.lookup(2, p), -1);
  // The fifteenth address of a list is refused and the list is unchanged.
  rig.host.component([&] {
    for (uint8_t i = 0; i < 14 - 2; ++i) {
      const uint8_t mac[6] = {0x02, 0, 0, 0, 0x77, static_cast<uint8_t>(i)};
      ASSERT_EQ(halRxp_AddEntry(pMac, 1, mac, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), 0u);
    }
    const uint8_t extra[6] = {0x02, 0, 0, 0, 0x78, 0};
    r15 = halRxp_AddEntry(pMac, 1, extra, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    halRxp_BckupRxpSearchTable(pMac, &cursor);
  });
  EXPECT_EQ(r15, 5u);
  EXPECT_EQ(t->bounds[0].count, 14);
  // The backup script replays into an empty table to the same slots.
  const uint32_t entries = static_cast<uint32_t>(cursor - script.data()) / 8;
  EXPECT_EQ(entries, 14u + 3u);
  std::vector<sim::RxpModel::Slot> before;
  for (uint32_t s = 0; s < 20; ++s) before.push_back(rxp.slot(s));
  chip.wlan().rxp().clear_table();
  rig.host.component([&] {
    for (uint32_t i = 0; i < entries * 4; ++i) {
      const uint32_t reg = 0xfb000000u | (script[2 * i] & ~1u);
      WLAN_Util_RegWrite(reg, script[2 * i + 1]);
    }
  });
  for (uint32_t s = 0; s < 20; ++s)
    for (int w = 0; w < 3; ++w) EXPECT_EQ(rxp.slot(s).word[w], before[s].word[w]) << s << " " << w;
  // Every address added is found.
  for (uint32_t l = 0; l < 3; ++l)
    for (uint32_t i = 0; i < t->bounds[l].count; ++i) EXPECT_GE(rxp.lookup(l + 1, t->list[l][i].mac), 0) << l << i;
}

// A station's address entries take its three DPU indices from the STA table, in
// list 1 (role 0) or list 2 (role 1); the lists are logged after each add. Without a
// table the backup and the delete-all fail with 5.
FW_TEST(HalRxp, StationEntriesTakeTheStationsDpuIndices) {
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  tHalMacContext* pMac = halGetMacContext();
  tHalRxpSearchTable* t = pMac->hal.rxp.table;
  ASSERT_NE(t, nullptr);
  const uint8_t a1[6] = {0x02, 0x20, 0x30, 0x40, 0x51, 0x62}, a2[6] = {0x02, 0x21, 0x31, 0x41, 0x52, 0x63};
  uint32_t r[4] = {9, 9, 9, 9};
  uint32_t backup[8] = {};
  uint32_t* cursor = backup;
  rig.host.component([&] {
    halRxp_DelAllEntries(pMac);
    ASSERT_EQ(halTable_AddPeerSta(pMac, 3, a1, a1), 0u);
    ASSERT_EQ(halTable_SetStaDpuIdx(pMac, 3, 4), 0u);
    ASSERT_EQ(halTable_SetStaBcastDpuIdx(pMac, 3, 5), 0u);
    ASSERT_EQ(halTable_SetStaBcastMgmtDpuIdx(pMac, 3, 6), 0u);
    r[0] = halRxp_AddAddr1Entry(pMac, a1, 3);
    r[1] = halRxp_AddPreAssocAddr2Entry(pMac, a2, 3);
    pMac->hal.rxp.table = nullptr;
    r[2] = halRxp_BckupRxpSearchTable(pMac, &cursor);
    r[3] = halRxp_DelAllEntries(pMac);
    pMac->hal.rxp.table = t;
  });
  EXPECT_EQ(r[0], 0u);
  EXPECT_EQ(r[1], 0u);
  for (uint32_t l = 0; l < 2; ++l) {
    ASSERT_EQ(t->bounds[l].count, 1) << "list " << l;
    const tHalRxpSearchEntry& e = t->list[l][0];
    EXPECT_EQ(std::memcmp(e.mac, l == 0 ? a1 : a2, 6), 0) << "list " << l;
    EXPECT_EQ(e.staid, 3) << "list " << l;
    EXPECT_EQ(e.dpuIdx, 4u) << "list " << l;
    EXPECT_EQ(e.dpuRFOrBcMcIdx, 5u) << "list " << l;
    EXPECT_EQ(e.dpuMgmtBcMcIdx, 6u) << "list " << l;
    EXPECT_EQ(e.flags, 0u) << "list " << l;  // no RMF, FT or key-id bit; a production driver
  }
  EXPECT_TRUE(wlan_test::logged("02:20:30:40:51:62 sta 3 dpu 4/5/6"));
  EXPECT_TRUE(wlan_test::logged("02:21:31:41:52:63 sta 3 dpu 4/5/6"));
  EXPECT_EQ(r[2], 5u);
  EXPECT_EQ(cursor, backup);
  EXPECT_EQ(r[3], 5u);
  EXPECT_TRUE(wlan_test::logged("pRXP is NULL"));
}

// Each receive mode's frame-disable words and filter value; an unknown mode disables
// every frame. The 5 GHz channel codes 1-25 both ways in the default order.
FW_TEST(HalRxp, ModeWordsAndChannelCodesAsListed) {
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  tHalMacContext* pMac = halGetMacContext();
  const struct {
    uint32_t mode, lo, hi, filter;
  } modes[] = {
      {0, 0xffffffff, 0xff7fffff, 0xd200},   {1, 0xffff, 0xc77ffedf, 0xf200},
      {2, 0x20ee, 0x047fc2d5, 0xd200},       {4, 0x20ee, 0x044fc2d5, 0xd200},
      {8, 0xeeee, 0x007fc3ea, 0x6f600},      {64, 0xffffffff, 0xffffffff, 0},
      {128, 0xeeee, 0x007fc2ca, 0xf200},     {256, 0xfefe, 0xc77fe6d5, 0xd200},
      {512, 0x20ee, 0x047fc2d5, 0xd200},     {1024, 0xeeee, 0x007fc3ea, 0xd200},
      {8192, 0xffffffff, 0xcf7fffff, 0},     {16384, 0xfffffefe, 0xdf7fffff, 0},
      {32768, 0xffff, 0xc77fdfef, 0xf200},   {0x10000, 0xffff, 0xc74fdfff, 0xf200},
      {0x20000, 0xffff, 0xc74fdedf, 0xf200}, {0x80000, 0xffff, 0xc77fdeff, 0xf600},
      {0x40000, 0xffffffff, 0xffffffff, 0},
  };
  for (const auto& m : modes) {
    uint32_t lo = 1, hi = 1, filter = 1;
    rig.host.component([&] { halRxp_getModeWords(pMac, m.mode, &lo, &hi, &filter); });
    EXPECT_EQ(std::vector<uint32_t>({lo, hi, filter}), std::vector<uint32_t>({m.lo, m.hi, m.filter})) << m.mode;
  }
  EXPECT_TRUE(wlan_test::logged("Unknown mode specified (262144)"));
  const uint8_t channels[25] = {36,  40,  44,  48,  52,  56,  60,  64,  100, 104, 108, 112, 116,
                                120, 124, 128, 132, 136, 140, 149, 153, 157, 161, 165, 144};
  std::vector<uint32_t> to_channel, to_code, outside;
  rig.host.component([&] {
    for (uint32_t code = 1; code <= 25; ++code) {
      to_channel.push_back(halRxp_ChannelCodeConvert(pMac, code, 1));
      to_code.push_back(halRxp_ChannelCodeConvert(pMac, channels[code - 1], 0));
    }
    for (uint32_t v : {26u, 0u}) outside.push_back(halRxp_ChannelCodeConvert(pMac, v, 1));
    outside.push_back(halRxp_ChannelCodeConvert(pMac, 38, 0));
  });
  for (uint32_t code = 1; code <= 25; ++code) {
    EXPECT_EQ(to_channel[code - 1], channels[code - 1]) << code;
    EXPECT_EQ(to_code[code - 1], code) << code;
  }
  EXPECT_EQ(outside, std::vector<uint32_t>(3, 0));
  EXPECT_TRUE(wlan_test::logged("Channel: 38 is not lsited in 'a' band channels"));
}

// Deleting zeroes the vacated last position, rewrites the address-2 list when it
// still holds entries, and writes the address-3 bounds even when that list empties;
// the broadcast entry carries the driver type as its DPU_NE bit (data word 2 bit 20).
FW_TEST(HalRxp, DeleteClearsTheLastPositionAndRewritesTheBounds) {
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  tHalMacContext* pMac = halGetMacContext();
  const tHalRxpSearchTable* t = pMac->hal.rxp.table;
  const uint8_t a[6] = {0x02, 0, 0, 0, 0, 0x01}, b[6] = {0x02, 0, 0, 0, 0, 0x02};
  uint32_t del[3] = {9, 9, 9};
  uint32_t bounds3_after = 9;
  tHalRxpSearchEntry vacated[2];
  std::memset(vacated, 0x5a, sizeof vacated);
  rig.host.component([&] {
    // Role 1: lists 2 and 3; b sorts after a, so deleting b vacates position 1.
    halRxp_DelAllEntries(pMac);
    halRxp_AddEntry(pMac, 5, a, 1, 0, 7, 0, 0, 0, 0, 0, 0, 0, 0);
    halRxp_AddEntry(pMac, 6, b, 1, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0);
    del[0] = halRxp_DelEntry(pMac, b);
    vacated[0] = t->list[1][1];
    vacated[1] = t->list[2][1];
    // Role 3 alone: the address-3 list empties and its bounds fall back.
    halRxp_DelAllEntries(pMac);
    halRxp_AddEntry(pMac, 5, a, 3, 0, 7, 0, 0, 0, 0, 0, 0, 0, 0);
    del[1] = halRxp_DelEntry(pMac, a);
    bounds3_after = WLAN_Util_RegRead(HAL_RXP_SEARCH_BOUNDS + 8);
  });
  EXPECT_EQ(del[0], 0u);
  EXPECT_EQ(t->bounds[1].count, 0u);  // emptied by the second DelAll
  const tHalRxpSearchEntry zero{};
  EXPECT_EQ(std::memcmp(&vacated[0], &zero, sizeof zero), 0);
  EXPECT_EQ(std::memcmp(&vacated[1], &zero, sizeof zero), 0);
  EXPECT_EQ(del[1], 0u);
  EXPECT_EQ(bounds3_after, 0u);  // low = high = address-2 high (0), disabled
  const uint8_t bcast[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
  for (uint32_t driver : {0u, 1u}) {
    rig.host.component([&] {
      const uint32_t saved = pMac->gDriverType;
      halRxp_DelAllEntries(pMac);
      pMac->gDriverType = driver;
      halRxp_addBroadcastEntry(pMac);
      pMac->gDriverType = saved;
    });
    const int slot = chip.wlan().rxp().lookup(1, bcast);
    ASSERT_GE(slot, 0) << driver;
    EXPECT_EQ(chip.wlan().rxp().slot(static_cast<uint32_t>(slot)).word[2] >> 20 & 1, driver) << driver;
  }
}

// Each mode's lookup logs its line at the level listed for it: 4 ("I "), 2 ("E ")
// for P2P send action, proximity and NAN and for an unknown mode; mode 8192 logs nothing.
FW_TEST(HalRxp, ModeLookupsLogAtTheirLevels) {
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  tHalMacContext* pMac = halGetMacContext();
  const struct {
    uint32_t mode;
    const char* text;  // null: no line
    const char* level;
  } modes[] = {
      {0, "RXP filter to IDLE mode", "I "},
      {1, "RXP filter to SCAN mode", "I "},
      {2, "RXP filter to PRE ASSOC mode", "I "},
      {4, "RXP filter to POST ASSOC mode", "I "},
      {8, "RXP filter to AP mode", "I "},
      {64, "RXP filter to POWER SAVE mode", "I "},
      {128, "RXP filter to IBSS mode", "I "},
      {256, "RXP filter to BTAMP PRE ASSOC mode", "I "},
      {512, "RXP filter to BTAMP POST ASSOC mode", "I "},
      {1024, "RXP filter to BTAMP mode", "I "},
      {8192, nullptr, nullptr},
      {16384, "RXP filter to FTM mode", "I "},
      {32768, "RXP filter to LISTEN mode", "I "},
      {0x10000, "RXP filter to P2P SEND ACTION mode", "E "},
      {0x20000, "RXP filter to PROXIMITY mode", "E "},
      {0x80000, "RXP filter to NAN mode", "E "},
      {0x40000, "Unknown mode specified (262144)", "E "},
  };
  rig.host.component([] { WLAN_LogSetMask(WLAN_MODULE_HAL, 4, 1); });
  for (const auto& m : modes) {
    std::string added;
    rig.host.component([&] {
      const WLAN_LogRing& ring = gWlanLogRings[WLAN_LOG_RING_TASK];
      const uint32_t before = ring.written;
      uint32_t lo = 0, hi = 0;
      halRxp_getModeWords(pMac, m.mode, &lo, &hi, nullptr);
      for (uint32_t at = before; at != ring.written; ++at) added += static_cast<char>(ring.bytes[at & (ring.size - 1)]);
    });
    if (!m.text) {
      EXPECT_EQ(added, "") << m.mode;
      continue;
    }
    // "[stamp][L :HAL:  seq] text": the level stands after the 18-character stamp.
    ASSERT_NE(added.find(m.text), std::string::npos) << m.mode;
    ASSERT_GT(added.size(), 21u) << m.mode;
    EXPECT_EQ(added.substr(19, 2), m.level) << m.mode;
  }
  rig.host.component([] { WLAN_LogSetMask(WLAN_MODULE_HAL, 4, 0); });
}

// The TxBF address-3 workaround: the five early chips set 0xfb080b9c bit 17 and
// leave the mode field alone; every other chip leaves bit 17 and takes the mode field.
FW_TEST(HalRxp, Addr3WorkaroundOfEarlyAndLaterChips) {
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  tHalMacContext* pMac = halGetMacContext();
  const struct {
    uint32_t revision;
    bool early;
  } chips[] = {
      {0x20020000, true},  {0x20030000, true},  {0x20040000, true},  {0x20050000, true},
      {0x20060000, true},  {0x20010000, false}, {0x20060001, false}, {0x20070000, false},
  };
  for (const auto& c : chips) {
    uint32_t bit_on = 9, bit_off = 9, field_on = 0, field_off = 0;
    uint32_t wq17_on = 9, wq17_off = 9;
    // Source 120 (WQ17) is bit 17 of 0xfb080e78.
    rig.host.component([&] {
      pMac->hal.chipRevision = c.revision;
      WLAN_Util_RegClearBits(0xfb080b9c, 1u << 17);
      halRxp_EnableVhtcbAddr3workaround(pMac, 1, 0, 4);
      bit_on = WLAN_Util_RegRead(0xfb080b9c) >> 17 & 1;
      field_on = WLAN_Util_RegRead(HAL_RXP_MODE_FIELD) >> 16 & 0x1ff;
      wq17_on = WLAN_Util_RegRead(0xfb080e78) >> 17 & 1;
      WLAN_Util_RegSetBits(0xfb080b9c, c.early ? 0 : 1u << 17);
      halRxp_EnableVhtcbAddr3workaround(pMac, 0, 0, 4);
      bit_off = WLAN_Util_RegRead(0xfb080b9c) >> 17 & 1;
      field_off = WLAN_Util_RegRead(HAL_RXP_MODE_FIELD) >> 16 & 0x1ff;
      wq17_off = WLAN_Util_RegRead(0xfb080e78) >> 17 & 1;
      halDeRegisterIntrCback(pMac, HAL_RXP_INT_TXBF, 1);
    });
    EXPECT_EQ(std::vector<uint32_t>({wq17_on, wq17_off}), std::vector<uint32_t>({1, 0})) << std::hex << c.revision;
    EXPECT_EQ(bit_on, c.early ? 1u : 0u) << std::hex << c.revision;
    EXPECT_EQ(bit_off, c.early ? 0u : 1u) << std::hex << c.revision;
    EXPECT_EQ(field_on, c.early ? 0x103u : 0x111u) << std::hex << c.revision;
    EXPECT_EQ(field_off, 0x103u) << std::hex << c.revision;
  }
}

// Without a WMI host interface the scan-mode bit follows its flag and marks the
// receive-control flags; a TSF mode without extraction is refused on disable too; the
// multicast/broadcast filter reports success; the factory self entry is station 0
// with every DPU field 0.
FW_TEST(HalRxp, ScanBitUnknownTsfDisableMcastResultAndFactorySelfEntry) {
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  tHalMacContext* pMac = halGetMacContext();
  const sim::RxpModel& rxp = chip.wlan().rxp();
  uint32_t on = 0, off = 9, flags = 0, disable5 = 0, disable0 = 0, mcast = 9, self = 9;
  rig.host.component([&] {
    pMac->hal.rxp.rxCtrlFlags = 0;
    halRxp_SetScanModeBit(pMac, 1);
    on = WLAN_Util_RegRead(HAL_RXP_CHANNEL) >> 12 & 1;
    flags = pMac->hal.rxp.rxCtrlFlags;
    halRxp_SetScanModeBit(pMac, 0);
    off = WLAN_Util_RegRead(HAL_RXP_CHANNEL) >> 12 & 1;
    disable5 = halRxp_DisableBssTsfMode(pMac, 0, 5);
    disable0 = halRxp_DisableBssTsfMode(pMac, 0, 0);
    mcast = halRxp_configureRxpFilterMcstBcst(pMac, 0);
    const uint8_t mac[6] = {0x02, 0x46, 0x54, 0x4d, 0x00, 0x07};
    std::memcpy(pMac->hal.rxp.ftmSelfMac, mac, 6);
    const uint32_t driver = pMac->gDriverType;
    pMac->gDriverType = 1;
    self = halFtmRx_Start(pMac);
    pMac->gDriverType = driver;
  });
  EXPECT_EQ(on, 1u);
  EXPECT_EQ(off, 0u);
  EXPECT_EQ(flags, 0x10u);
  EXPECT_EQ(disable5, 6u);
  EXPECT_EQ(disable0, 6u);
  EXPECT_TRUE(wlan_test::logged("Unknown Tsf Mode 5"));
  EXPECT_EQ(mcast, 0u);
  EXPECT_EQ(self, 0u);
  // Driver type 1 as the role: the entry goes to the address-2 list.
  const uint8_t mac[6] = {0x02, 0x46, 0x54, 0x4d, 0x00, 0x07};
  const int slot = rxp.lookup(2, mac);
  ASSERT_GE(slot, 0);
  const sim::RxpModel::Slot& e = rxp.slot(static_cast<uint32_t>(slot));
  EXPECT_EQ(e.word[0], 0x4d544602u);
  EXPECT_EQ(e.word[1], 0x00u | 0x07u << 8 | 1u << 27);
  EXPECT_EQ(e.word[2], 0u);
}

FW_TEST(HalRxp, FourthRandomAddressIsFatal) {
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  rig.host.component([&] {
    for (uint8_t i = 0; i < 4; ++i) {
      const uint8_t mac[6] = {0x06, 1, 2, 3, 4, i};
      halRxp_addRandomAddr1Entry(halGetMacContext(), mac);
    }
  });
  ASSERT_TRUE(chip.core().halted());
  EXPECT_EQ(chip.halt().message, "scan engine randAddrCount exceeded");
  EXPECT_EQ(chip.halt().args[0], 3u);
  EXPECT_EQ(chip.halt().args[1], 0u);
  EXPECT_EQ(chip.halt().args[2], 0u);
  // The three before it: address-1 entries of station 1 with no DPU fields.
  const tHalRxpSearchTable* t = halGetMacContext()->hal.rxp.table;
  uint32_t random = 0;
  for (uint32_t i = 0; i < t->bounds[0].count; ++i) {
    const tHalRxpSearchEntry& e = t->list[0][i];
    if (e.mac[0] != 0x06) continue;
    ++random;
    EXPECT_EQ(e.staid, 1) << i;
    EXPECT_EQ(e.dpuIdx, 0u) << i;
    EXPECT_EQ(e.dpuTag, 0u) << i;
    EXPECT_EQ(e.dpuRFOrBcMcIdx | e.dpuMgmtBcMcIdx | e.dpuDataBcMcTag | e.dpuMgmtBcMcTag, 0u) << i;
    EXPECT_EQ(e.flags, 0u) << i;
  }
  EXPECT_EQ(random, 3u);
}

FW_TEST(HalRxp, ReceiveModesChannelsTsfAndSsid) {
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  tHalMacContext* pMac = halGetMacContext();
  sim::AddressSpace& m = chip.memory();
  const sim::RxpModel& rxp = chip.wlan().rxp();
  struct Words {
    uint32_t lo, hi;
  } scan{}, idle_with_bss{};
  uint32_t ch144 = 0, ch11 = 0;
  uint8_t bss = 9;
  rig.host.component([&] {
    const uint8_t bssid[6] = {0x02, 0xaa, 0, 0, 0, 1};
    halTable_GetBssIndex(pMac, bssid, &bss);
    hal_table::g_bss[bss].rxpModeWord = eRXP_POST_ASSOC_MODE;
    // Scan ignores the BSSs' modes.
    halRxp_setSystemRxpFilterMode(pMac, eRXP_SCAN_MODE, 1);
    scan = {WLAN_Util_RegRead(HAL_RXP_FRAME_DISABLE_LO), WLAN_Util_RegRead(HAL_RXP_FRAME_DISABLE_HI)};
    // Enable 0 combines the idle words with the BSS's.
    halRxp_setSystemRxpFilterMode(pMac, eRXP_POST_ASSOC_MODE, 0);
    idle_with_bss = {WLAN_Util_RegRead(HAL_RXP_FRAME_DISABLE_LO), WLAN_Util_RegRead(HAL_RXP_FRAME_DISABLE_HI)};
    halRxp_SetChannelIndex(pMac, 144);
    ch144 = WLAN_Util_RegRead(HAL_RXP_CHANNEL);
    halRxp_SetChannelIndex(pMac, 11);
    ch11 = WLAN_Util_RegRead(HAL_RXP_CHANNEL);
  });
  EXPECT_EQ(scan.lo, 0xffffffffu);  // bits 16-31 forced
  EXPECT_EQ(scan.hi, 0xc77ffedfu);
  EXPECT_EQ(idle_with_bss.lo, (0xffffffffu & 0x20ee) | 0xffff0000u);
  EXPECT_EQ(idle_with_bss.hi, 0xff7fffffu & 0x044fc2d5u);
  EXPECT_EQ(ch144 >> 13 & 0xf, 9u);
  EXPECT_NE(ch144 & 0x800, 0u);
  EXPECT_EQ(ch11 >> 13 & 0xf, 11u);
  EXPECT_EQ(ch11 & 0x800, 0u);
  rig.host.component([&] { halRxp_setSystemRxpFilterMode(pMac, eRXP_SCAN_MODE, 1); });
  EXPECT_EQ(rxp.filter(5), 0xf200u | 0x80000);
  EXPECT_EQ(rxp.filter(8), 0xf200u | 0x80000);

  // The TxBF workaround on this chip counts its users.
  uint32_t field_on = 0, field_one_left = 0, field_off = 0;
  rig.host.component([&] {
    halRxp_EnableVhtcbAddr3workaround(pMac, 1, 0, 1);
    halRxp_EnableVhtcbAddr3workaround(pMac, 1, 0, 2);
    field_on = WLAN_Util_RegRead(HAL_RXP_MODE_FIELD) >> 16 & 0xff;
    halRxp_EnableVhtcbAddr3workaround(pMac, 0, 0, 1);
    field_one_left = WLAN_Util_RegRead(HAL_RXP_MODE_FIELD) >> 16 & 0xff;
    halRxp_EnableVhtcbAddr3workaround(pMac, 0, 0, 2);
    field_off = WLAN_Util_RegRead(HAL_RXP_MODE_FIELD) >> 16 & 0xff;
  });
  EXPECT_EQ(field_on, 0x11u);
  EXPECT_EQ(field_one_left, 0x11u);
  EXPECT_EQ(field_off, 3u);
  EXPECT_TRUE(wlan_test::logged("TxBF Addr3 workaround Disabled"));

  // A TSF-mode switch carries the running TSF from mode 1's pair to mode 3's.
  hal_table::g_bss[bss].tsfSlot = 1;
  chip.wlan().mtu().set_tsf(0, 0x123456789aull);
  uint64_t moved = 0;
  rig.host.component([&] {
    halRxp_SwitchRxpTsfMode(pMac, bss, 3);
    uint32_t lo = 0, hi = 0;
    halMTU_ReadTsf(pMac, &lo, &hi, 3);
    moved = static_cast<uint64_t>(hi) << 32 | lo;
  });
  EXPECT_GE(moved, 0x123456789aull);
  EXPECT_LT(moved, 0x123456789aull + 1000000);
  EXPECT_LT(chip.wlan().mtu().tsf(0), 1000000u);  // the old pair was cleared
  EXPECT_EQ(hal_table::g_bss[bss].tsfSlot, 3);
  EXPECT_NE(m.hw_value(HAL_RXP_TIM_CTRL) & 0x20000000u, 0u);

  // An SSID of length 40 is filtered as 32.
  uint8_t ssid[41];
  ssid[0] = 40;
  for (int i = 1; i <= 40; ++i) ssid[i] = static_cast<uint8_t>('A' + i);
  rig.host.component([&] { halRxp_EnableSSIDBasedFilter(pMac, ssid); });
  EXPECT_EQ(m.hw_value(HAL_RXP_TIM_CTRL) >> 8 & 0xff, 32u);
  EXPECT_EQ(m.hw_value(HAL_RXP_SSID_WORDS + 28), static_cast<uint32_t>(ssid[29] | ssid[30] << 8 | ssid[31] << 16 |
                                                                          ssid[32] << 24));
}

// Each TSF mode's pair follows the beacons of the BSSID it was enabled for, as the
// receive processor's beacon engine keeps it: a station's to its access point (mode 1),
// a P2P client's to its group owner (mode 3, the P2P beacon context), mode 2 likewise;
// a beacon of another BSSID, or of the BSSID once the mode is disabled, moves nothing.
FW_TEST(HalRxp, EachTsfModeFollowsItsBssidsBeacons) {
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  tHalMacContext* pMac = halGetMacContext();
  const uint8_t bssid[6] = {0x02, 0xaa, 0, 0, 0, 3}, stranger[6] = {0x02, 0xaa, 0, 0, 0, 4};
  uint8_t bss = 9;
  rig.host.component([&] { halTable_GetBssIndex(pMac, bssid, &bss); });
  ASSERT_LT(bss, 9);
  auto beacon = [](const uint8_t* from, uint64_t timestamp) {
    std::vector<uint8_t> f = {0x80, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
    f.insert(f.end(), from, from + 6);
    f.insert(f.end(), from, from + 6);
    f.insert(f.end(), {0x10, 0});
    for (int i = 0; i < 8; ++i) f.push_back(static_cast<uint8_t>(timestamp >> (8 * i)));
    f.insert(f.end(), {0x64, 0, 0x01, 0x04, 0, 2, 'a', 'b', 1, 1, 0x82, 3, 1, 6});
    return f;
  };
  auto tsf = [&](uint32_t mode) {
    uint32_t lo = 0, hi = 0;
    rig.host.component([&] { halMTU_ReadTsf(pMac, &lo, &hi, mode); });
    return static_cast<uint64_t>(hi) << 32 | lo;
  };
  constexpr uint64_t kNear = 1000000;  // 1 s: the virtual time of the component calls between
  for (uint32_t mode : {1u, 2u, 3u}) {
    SCOPED_TRACE(mode);
    const uint32_t context = mode == 3 ? 3 : 1;
    const uint64_t peer = 0x1234567800ull * mode;
    rig.host.component([&] { EXPECT_EQ(halRxp_EnableBssTsfMode(pMac, bss, mode), 0u); });
    const uint64_t others = tsf(mode == 1 ? 3 : 1);
    chip.wlan().rxp().receive_beacon(context, beacon(stranger, peer), -50);
    EXPECT_LT(tsf(mode), peer) << "another BSSID's beacon";
    chip.wlan().rxp().receive_beacon(context, beacon(bssid, peer), -50);
    const uint64_t now = tsf(mode);
    EXPECT_GE(now, peer);
    EXPECT_LT(now, peer + kNear);
    EXPECT_LT(tsf(mode == 1 ? 3 : 1), others + kNear) << "another mode's pair runs on";
    rig.host.component([&] { EXPECT_EQ(halRxp_DisableBssTsfMode(pMac, bss, mode), 0u); });
    chip.wlan().rxp().receive_beacon(context, beacon(bssid, peer + 50000000), -50);
    EXPECT_LT(tsf(mode), peer + kNear) << "disabled";
  }
}

FW_TEST(HalRxp, FlushAndSearchBusyAreBounded) {
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  tHalMacContext* pMac = halGetMacContext();
  chip.wlan().rxp().hold_flush(true);
  const uint32_t flushes = chip.wlan().rxp().flushes();
  uint32_t r = 9, add = 0;
  rig.host.component([&] { r = halRxp_disable(pMac, 1); });
  chip.wlan().rxp().hold_flush(false);
  EXPECT_EQ(r, 0u);  // ended silently
  EXPECT_EQ(chip.wlan().rxp().flushes(), flushes + 1);
  chip.wlan().rxp().hold_search_busy(true);
  rig.host.component([&] {
    const uint8_t mac[6] = {0x02, 9, 9, 9, 9, 9};
    add = halRxp_AddEntry(pMac, 3, mac, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  });
  chip.wlan().rxp().hold_search_busy(false);
  EXPECT_EQ(add, 5u);
  EXPECT_TRUE(wlan_test::logged("cmd reg status is not zero before write"));
  // The error interrupt logs and clears.
  chip.wlan().rxp().raise_interrupt(HAL_RXP_INT_ERR_A);
  chip.run_until_idle();
  EXPECT_FALSE(chip.wlan().source_pending(HAL_RXP_INT_ERR_A));
}

// A received NDP announcement (the beamforming source, status bit 24) runs the transmit
// engine's steering report: the PHY's report word moves to 0xfb141028 and the upper half
// of 0xfb141020 into 0xfb14102c.
FW_TEST(HalRxp, NdpAnnouncementHandsTheSteeringReportOn) {
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  tHalMacContext* pMac = halGetMacContext();
  sim::AddressSpace& m = chip.memory();
  rig.host.component([&] {
    pMac->hal.chipRevision = 0x20020000;  // the chips whose VHT work-around takes the interrupt
    halRxp_EnableVhtcbAddr3workaround(pMac, 1, 0, 0);
    WLAN_Util_RegSetBits(HAL_RXP_INT_ENABLE, 1u << 24);
  });
  m.hw_set(0xfb14101c, 0x1234abcd);
  m.hw_set(0xfb141020, 0x5a5a0077);
  m.hw_set(0xfb14102c, 0x0000beef);
  chip.wlan().rxp().raise_interrupt(HAL_RXP_INT_TXBF);
  chip.run_until_idle();
  EXPECT_EQ(m.hw_value(0xfb141028), 0x1234abcdu);
  EXPECT_EQ(m.hw_value(0xfb14102c), 0x5a5abeefu);
  EXPECT_FALSE(chip.wlan().source_pending(HAL_RXP_INT_TXBF));
  EXPECT_TRUE(m.faults().empty());
}

}  // namespace

namespace {

// A BSS's receive mode: the frame-disable words are the system mode's (idle after the
// start) combined with the BSS's, and each mode sets its own filters.
FW_TEST(HalRxp, BssModesSetTheirFiltersAndDisableWords) {
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  tHalMacContext* pMac = halGetMacContext();
  const sim::RxpModel& rxp = chip.wlan().rxp();
  sim::AddressSpace& m = chip.memory();
  uint8_t bss = 9;
  const uint8_t bssid[6] = {0x02, 0xaa, 0, 0, 0, 1};
  rig.host.component([&] { halTable_GetBssIndex(pMac, bssid, &bss); });
  ASSERT_LT(bss, 2);
  constexpr uint32_t kMarked = 0x12345;  // a filter value no mode writes
  struct Case {
    uint32_t mode, lo, hi;
    std::vector<std::pair<uint32_t, uint32_t>> filters;  // (filter, value) written
    std::vector<uint32_t> untouched;
  } cases[] = {
      {eRXP_IBSS_MODE, 0xeeee, 0x007fc2ca, {{8, 0x80000 | 0xf200}}, {5, 4, 13}},
      {eRXP_AP_MODE, 0xeeee, 0x007fc3ea, {{8, 0xf200}, {32, 0x6f600}, {40, 0x6f600}}, {5}},
      {eRXP_SCAN_MODE, 0xffff, 0xc77ffedf, {{5, 0xf200 | 0x80000}, {8, 0xf200 | 0x80000}}, {4, 13}},
      {eRXP_POST_ASSOC_MODE, 0x20ee, 0x044fc2d5, {{5, 0xd200 | 0x80000}, {8, 0xd200 | 0x80000}}, {4, 13}},
      {eRXP_BTAMP_POSTASSOC_MODE, 0x20ee, 0x047fc2d5, {{5, 0xd200 | 0x80000}, {8, 0xd200 | 0x80000}}, {13}},
      {eRXP_LISTEN_MODE, 0xffff, 0xc77fdfef, {{4, 0xf200}, {13, 0xf200}}, {5, 8}},
      {eRXP_P2P_SEND_ACTION_MODE, 0xffff, 0xc74fdfff, {{13, 0xf200}}, {4, 5, 8}},
      {eRXP_FTM_MODE, 0xfffffefe, 0xdf7fffff, {}, {4, 5, 8, 13}},
  };
  for (const Case& c : cases) {
    rig.host.component([&] {
      for (uint32_t f : {4u, 5u, 8u, 13u, 32u, 40u})
        WLAN_Util_RegWrite(HAL_RXP_FILTER_BASE + 4 * f, f == 8 ? kMarked | 0x80000 : kMarked);
      halRxp_setBssRxpFilterMode(pMac, c.mode, bssid, bss, 1);
    });
    EXPECT_EQ(hal_table::g_bss[bss].rxpModeWord, c.mode) << c.mode;
    EXPECT_EQ(m.hw_value(HAL_RXP_FRAME_DISABLE_LO), (0xffffffffu & c.lo) | 0xffff0000u) << c.mode;
    EXPECT_EQ(m.hw_value(HAL_RXP_FRAME_DISABLE_HI), 0xff7fffffu & c.hi) << c.mode;
    for (const auto& f : c.filters) EXPECT_EQ(rxp.filter(f.first), f.second) << c.mode << " filter " << f.first;
    for (uint32_t f : c.untouched)
      EXPECT_EQ(rxp.filter(f) & ~0x80000u, kMarked) << c.mode << " filter " << f << " untouched";
  }
  // A mode for a BSS index that is not valid combines its own words only.
  rig.host.component([&] {
    hal_table::g_bss[bss].rxpModeWord = eRXP_IDLE_MODE;
    halRxp_setBssRxpFilterMode(pMac, eRXP_SCAN_MODE, bssid, 1 - bss, 1);
  });
  EXPECT_EQ(m.hw_value(HAL_RXP_FRAME_DISABLE_HI), 0xff7fffffu & 0xc77ffedf);
  rig.host.component([&] { halRxp_setBssRxpMode(pMac, eRXP_LISTEN_MODE); });
  EXPECT_EQ(m.hw_value(HAL_RXP_FRAME_DISABLE_LO), 0xffffffffu);
  EXPECT_EQ(m.hw_value(HAL_RXP_FRAME_DISABLE_HI), 0xc77fdfefu);
}

// The small setters of the receive processor's registers and filters.
FW_TEST(HalRxp, SettersOfModeFieldInspectionAndFilters) {
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  tHalMacContext* pMac = halGetMacContext();
  const sim::RxpModel& rxp = chip.wlan().rxp();
  sim::AddressSpace& m = chip.memory();
  tHalRxpState& r = pMac->hal.rxp;
  // The mode field: bits 16..23 with bit 24, unless the workaround or a leader holds it.
  rig.host.component([&] { halRxp_SetRxpModeField(pMac, 0x27); });
  EXPECT_EQ(m.hw_value(HAL_RXP_MODE_FIELD) >> 16 & 0x1ff, 0x127u);
  EXPECT_EQ(r.modeField, 0x27u);
  r.rmcastLeader = 1;
  rig.host.component([&] { halRxp_SetRxpModeField(pMac, 0x05); });
  EXPECT_EQ(m.hw_value(HAL_RXP_MODE_FIELD) >> 16 & 0x1ff, 0x127u);
  EXPECT_EQ(r.modeField, 0x05u);
  r.rmcastLeader = 0;
  // Data inspection: bit 19 of filters 32 and 40, only on a change.
  rig.host.component([&] {
    WLAN_Util_RegWrite(HAL_RXP_FILTER_BASE + 4 * 32, 0x100);
    WLAN_Util_RegWrite(HAL_RXP_FILTER_BASE + 4 * 40, 0x200);
    r.dataInspection = 0;
    halRxp_SetDataInspection(pMac, 7);
  });
  EXPECT_EQ(rxp.filter(32), 0x80100u);
  EXPECT_EQ(rxp.filter(40), 0x80200u);
  EXPECT_EQ(r.dataInspection, 1);
  rig.host.component([&] {
    WLAN_Util_RegWrite(HAL_RXP_FILTER_BASE + 4 * 32, 0x100);
    halRxp_SetDataInspection(pMac, 1);  // no change: filters left alone
  });
  EXPECT_EQ(rxp.filter(32), 0x100u);
  rig.host.component([&] { halRxp_SetDataInspection(pMac, 0); });
  EXPECT_EQ(rxp.filter(40), 0x200u);
  EXPECT_EQ(r.dataInspection, 0);
  // One filter's inspection bit; an index past the 64 filters is ignored.
  rig.host.component([&] {
    WLAN_Util_RegWrite(HAL_RXP_FILTER_BASE + 4 * 63, 0x3);
    halRxp_SetFilterInspectionBit(pMac, 63, 1);
  });
  EXPECT_EQ(rxp.filter(63), 0x80003u);
  rig.host.component([&] { halRxp_SetFilterInspectionBit(pMac, 63, 0); });
  EXPECT_EQ(rxp.filter(63), 0x3u);
  // Filter masks and the type-bit query.
  uint32_t set_ok = 9, set_bad = 9, bit_on = 9, bit_off = 9, bit_out = 9, idx_out = 9;
  rig.host.component([&] {
    set_ok = halRxp_setFrameFilterMask(pMac, 63, 1u << 31 | 1u << 4 | 1u);
    set_bad = halRxp_setFrameFilterMask(pMac, 64, 1);
    bit_on = halRxp_IsFrameTypeFiltered(pMac, 63, 31);
    bit_off = halRxp_IsFrameTypeFiltered(pMac, 63, 30);
    bit_out = halRxp_IsFrameTypeFiltered(pMac, 63, 32);
    idx_out = halRxp_IsFrameTypeFiltered(pMac, 64, 4);
  });
  EXPECT_EQ(set_ok, 0u);
  EXPECT_EQ(set_bad, 5u);
  EXPECT_EQ(rxp.filter(63), 1u << 31 | 1u << 4 | 1u);
  EXPECT_EQ(std::vector<uint32_t>({bit_on, bit_off, bit_out, idx_out}), std::vector<uint32_t>({1, 0, 0, 0}));
  // Multicast/broadcast filter: switching on outside BMPS is ignored; off clears the bits.
  r.mcastBcastFilter = 3;
  rig.host.component([&] {
    WLAN_Util_RegWrite(HAL_RXP_FILTER_BASE + 4 * 32, 0xff);
    WLAN_Util_RegWrite(HAL_RXP_FILTER_BASE + 4 * 40, 0x1ff);
    halRxp_configureRxpFilterMcstBcst(pMac, 1);
  });
  EXPECT_EQ(rxp.filter(32), 0xffu);
  rig.host.component([&] { halRxp_configureRxpFilterMcstBcst(pMac, 0); });
  EXPECT_EQ(rxp.filter(32), 0x3fu);
  EXPECT_EQ(rxp.filter(40), 0x13fu);
  // Join reset; disable without flush clears the enables only.
  rig.host.component([&] {
    WLAN_Util_RegWrite(HAL_RXP_TIM_CTRL, 0xc0000001u);
    halRxp_ResetJoinFilterRegs(pMac, 0);
    WLAN_Util_RegWrite(HAL_RXP_CONTROL, 0xfff);
    halRxp_disable(pMac, 0);
  });
  EXPECT_EQ(m.hw_value(HAL_RXP_TIM_CTRL), 0x80000001u);
  EXPECT_EQ(m.hw_value(0xfb080b48), 15u);
  EXPECT_EQ(m.hw_value(HAL_RXP_CONTROL), 0xfffu & ~0x105u);
}

// The WAPI receive-sensitivity setup touches only its listed bits; an SSID of the
// longest length fills the eight SSID words and nothing past them; a TSF-mode switch
// of a BSS that is not valid is refused.
FW_TEST(HalRxp, WapiSensitivitySetupSsidBoundAndInvalidTsfSwitch) {
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  tHalMacContext* pMac = halGetMacContext();
  sim::AddressSpace& m = chip.memory();
  uint32_t wapi = 9, refused = 0;
  uint32_t before_a50 = 0, before_b14 = 0;
  rig.host.component([&] {
    WLAN_Util_RegWrite(0xfb080a50, 0x40000001u);
    WLAN_Util_RegWrite(0xfb080b14, 0x12345678u);
    WLAN_Util_RegWrite(0xfb0809a0, 0x00200001u);
    WLAN_Util_RegWrite(0xfb080980, 0x00a00000u);
    WLAN_Util_RegWrite(0xfb0808f0, 0x00000303u);
    before_a50 = WLAN_Util_RegRead(0xfb080a50);
    before_b14 = WLAN_Util_RegRead(0xfb080b14);
    wapi = Common_WapiRxSensitivityTest();
    WLAN_Util_RegWrite(HAL_RXP_SSID_WORDS + 32, 0x5a5a5a5au);
    uint8_t ssid[33];
    ssid[0] = 32;
    for (int i = 1; i <= 32; ++i) ssid[i] = static_cast<uint8_t>(i);
    halRxp_EnableSSIDBasedFilter(pMac, ssid);
    refused = halRxp_SwitchRxpTsfMode(pMac, 1, 3);
  });
  EXPECT_EQ(wapi, 0u);
  EXPECT_EQ(m.hw_value(0xfb080a50), before_a50 | 0x8u);
  EXPECT_EQ(m.hw_value(0xfb080b14), (before_b14 & 0xff00ffffu) | 0x100000u);
  EXPECT_EQ(m.hw_value(0xfb0809a0), 0x000020c1u);
  EXPECT_EQ(m.hw_value(0xfb080980), 0x008020c0u);
  EXPECT_EQ(m.hw_value(0xfb0808f0), 0x00000202u);
  EXPECT_EQ(m.hw_value(HAL_RXP_SSID_WORDS + 28), 0x201f1e1du);
  EXPECT_EQ(m.hw_value(HAL_RXP_SSID_WORDS + 32), 0x5a5a5a5au);
  EXPECT_EQ(refused, 5u);
  EXPECT_TRUE(wlan_test::logged("Invalid bssIdx 1"));
}

// With host capability 23 the 5 GHz codes follow the other channel order.
FW_TEST(HalRxp, ChannelCodesInTheOrderOfCapability23) {
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  std::vector<uint8_t> caps = wlan_test::hal_msg(175, 24);
  caps[8 + 23 / 8] = 1u << (23 % 8);
  rig.send(caps);
  (void)rig.apps.read_packets(rig.wlan);
  chip.run_until_idle();
  tHalMacContext* pMac = halGetMacContext();
  const uint8_t channels[25] = {52,  56,  60,  64,  100, 104, 108, 112, 116, 120, 124, 128, 132,
                                136, 140, 36,  40,  44,  48,  149, 153, 157, 161, 165, 144};
  uint32_t cap = 0;
  std::vector<uint32_t> to_channel, to_code;
  rig.host.component([&] {
    cap = halMsg_GetHostWlanFeatCaps(23);
    for (uint32_t code = 1; code <= 25; ++code) {
      to_channel.push_back(halRxp_ChannelCodeConvert(pMac, code, 1));
      to_code.push_back(halRxp_MapBdChannel(pMac, channels[code - 1], 0));
    }
  });
  ASSERT_EQ(cap, 1u);
  for (uint32_t code = 1; code <= 25; ++code) {
    EXPECT_EQ(to_channel[code - 1], channels[code - 1]) << code;
    EXPECT_EQ(to_code[code - 1], code) << code;
  }
}

// The TSF mode of a new BSS against the one other BSS that has one: the other is
// moved to mode 3 (and the new one gets 1) when it runs in operating mode 2, or in
// mode 0 beside a new BSS of a mode other than 0 and 2; otherwise the new one gets 3.
// Deleting a BSS moves the one left from mode 3 back to 1. The TSF is read most
// significant byte first into exactly eight bytes.
FW_TEST(HalRxp, TsfModeOfAnAddedAndADeletedBss) {
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  tHalMacContext* pMac = halGetMacContext();
  uint8_t bss[2] = {9, 9};
  rig.host.component([&] {
    const uint8_t bssid[2][6] = {{0x02, 0xaa, 0, 0, 0, 5}, {0x02, 0xaa, 0, 0, 0, 6}};
    for (int b = 0; b < 2; ++b) ASSERT_EQ(halTable_GetBssIndex(pMac, bssid[b], &bss[b]), 0u);
  });
  ASSERT_NE(bss[0], bss[1]);
  auto set = [&](uint8_t b, uint8_t operMode, uint8_t tsfMode) {
    tHalBssUnitInfo info{};
    halTable_GetBssUnitInfo(pMac, b, &info);
    info.operMode = operMode;
    info.tsfMode = tsfMode;
    halTable_SetBssUnitInfo(pMac, b, &info);
  };
  auto tsf_mode = [&](uint8_t b) {
    tHalBssUnitInfo info{};
    halTable_GetBssUnitInfo(pMac, b, &info);
    return info.tsfMode;
  };
  struct Case {
    uint8_t other_oper, new_oper;
    uint32_t want_new, want_other;
  } cases[] = {
      {0, 1, 1, 3}, {0, 3, 1, 3}, {2, 0, 1, 3}, {2, 2, 1, 3},
      {0, 0, 3, 1}, {0, 2, 3, 1}, {1, 0, 3, 1}, {1, 1, 3, 1}, {3, 1, 3, 1},
  };
  for (const Case& c : cases) {
    uint32_t got = 99;
    rig.host.component([&] {
      set(bss[0], c.other_oper, 1);
      set(bss[1], c.new_oper, 0);
      got = halRxp_HandleRxpTsfForAddBss(pMac, bss[1]);
    });
    EXPECT_EQ(got, c.want_new) << int(c.other_oper) << " " << int(c.new_oper);
    EXPECT_EQ(tsf_mode(bss[0]), c.want_other) << int(c.other_oper) << " " << int(c.new_oper);
  }
  // No other BSS with a TSF mode: mode 1 outside an IBSS.
  uint32_t alone = 99;
  rig.host.component([&] {
    set(bss[0], 0, 0);
    alone = halRxp_HandleRxpTsfForAddBss(pMac, bss[1]);
  });
  EXPECT_EQ(alone, 1u);
  // Deletion: the one left in mode 3 goes back to 1; one in mode 2 stays.
  for (uint8_t left : {3, 2}) {
    rig.host.component([&] {
      set(bss[0], 0, left);
      set(bss[1], 0, 1);
      halRxp_HandleRxpTsfForDelBss(pMac, bss[1]);
    });
    EXPECT_EQ(tsf_mode(bss[0]), left == 3 ? 1 : 2) << int(left);
  }
  uint8_t out[9];
  std::memset(out, 0xee, sizeof out);
  rig.host.component([&] {
    set(bss[0], 0, 1);
    WLAN_Util_RegWrite(0xfb080bd0, 0x44332211);
    WLAN_Util_RegWrite(0xfb080bdc, 0x88776655);
    halRxp_GetBssTsf(pMac, bss[0], out);
  });
  const uint8_t want[9] = {0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11, 0xee};
  EXPECT_EQ(std::memcmp(out, want, 9), 0);
}

// The lists each role fills and what each gets: the full entry (F), the address
// alone (A: station 0, no DPU fields or flags) or the address with the station (S).
// The key-id update finds a role-2 station in the address-2 list.
FW_TEST(HalRxp, EachRoleFillsItsListsWithItsEntryKinds) {
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  tHalMacContext* pMac = halGetMacContext();
  const uint8_t mac[6] = {0x02, 0x10, 0x20, 0x30, 0x40, 0x50};
  const char* fills[7] = {"F-A", "-FF", "-FS", "--F", "-FS", "F--", "-F-"};
  const uint32_t all_flags = HAL_RXP_ENTRY_RMF | HAL_RXP_ENTRY_FT | HAL_RXP_ENTRY_DPU_NE | HAL_RXP_ENTRY_KEYID;
  // The bound registers after the add (low | high << 8 | enable << 16): a list is
  // written only when it holds entries; it starts one past the list before it.
  const uint32_t bounds[7][3] = {
      {0x10000, 0, 0x10101}, {0, 0x10101, 0x10202}, {0, 0x10101, 0x10202}, {0, 0, 0x10101},
      {0, 0x10101, 0x10202}, {0x10000, 0, 0},       {0, 0x10101, 0},
  };
  for (uint32_t role = 0; role < 7; ++role) {
    uint32_t added = 9;
    rig.host.component([&] {
      halRxp_DelAllEntries(pMac);
      added = halRxp_AddEntry(pMac, 5, mac, role, 1, 7, 8, 9, 3, 4, 5, 1, 1, 1);
    });
    ASSERT_EQ(added, 0u) << role;
    const tHalRxpSearchTable* t = pMac->hal.rxp.table;
    for (uint32_t l = 0; l < 3; ++l) {
      const char kind = fills[role][l];
      SCOPED_TRACE(testing::Message() << "role " << role << " list " << l + 1);
      EXPECT_EQ(chip.memory().hw_value(HAL_RXP_SEARCH_BOUNDS + 4 * l), bounds[role][l]);
      if (kind == '-') {
        EXPECT_EQ(t->bounds[l].count, 0u);
        continue;
      }
      ASSERT_EQ(t->bounds[l].count, 1u);
      const tHalRxpSearchEntry& e = t->list[l][0];
      EXPECT_EQ(std::memcmp(e.mac, mac, 6), 0);
      EXPECT_EQ(e.staid, kind == 'A' ? 0 : 5);
      EXPECT_EQ(e.dpuIdx, kind == 'F' ? 7u : 0u);
      EXPECT_EQ(e.dpuMgmtBcMcTag, kind == 'F' ? 5u : 0u);
      EXPECT_EQ(e.flags, kind == 'F' ? all_flags : 0u);
    }
  }
  // Role 2 again without the key-id flag; the update sets it in the address-2 list
  // and rewrites that list's bounds with the enable.
  uint32_t r[3] = {9, 9, 9}, bounds2 = 0;
  rig.host.component([&] {
    halRxp_DelAllEntries(pMac);
    halRxp_AddEntry(pMac, 5, mac, 2, 0, 7, 0, 0, 0, 0, 0, 0, 0, 0);
    WLAN_Util_RegWrite(HAL_RXP_SEARCH_BOUNDS + 4, 0);  // rewritten by the update
    r[0] = halRxp_UpdateEntry(pMac, 5, 2, 1);
    bounds2 = WLAN_Util_RegRead(HAL_RXP_SEARCH_BOUNDS + 4);
    r[1] = halRxp_UpdateEntry(pMac, 5, 3, 0);
    r[2] = halRxp_UpdateEntry(pMac, 5, 4, 1);
  });
  EXPECT_EQ(r[0], 0u);
  EXPECT_EQ(r[1], 0u);
  EXPECT_EQ(r[2], 5u);
  EXPECT_EQ(bounds2, 0x10101u);
  EXPECT_EQ(pMac->hal.rxp.table->list[1][0].flags, HAL_RXP_ENTRY_KEYID);
  EXPECT_EQ(pMac->hal.rxp.table->list[2][0].flags, 0u);
  // Deleting one of two role-0 addresses: address 1 keeps one entry in slot 0, the
  // empty address-2 list is disabled at its predecessor's high pointer, address 3
  // keeps one entry in slot 1; a second delete finds nothing.
  const uint8_t other[6] = {0x02, 0x10, 0x20, 0x30, 0x40, 0x51};
  uint32_t del[2] = {9, 9};
  rig.host.component([&] {
    halRxp_DelAllEntries(pMac);
    halRxp_AddEntry(pMac, 5, mac, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0, 0);
    halRxp_AddEntry(pMac, 6, other, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0);
    WLAN_Util_RegWrite(HAL_RXP_SEARCH_BOUNDS + 4, 0x00010203);
    del[0] = halRxp_DelEntry(pMac, mac);
    del[1] = halRxp_DelEntry(pMac, mac);
  });
  EXPECT_EQ(del[0], 0u);
  EXPECT_EQ(del[1], 5u);
  EXPECT_EQ(chip.memory().hw_value(HAL_RXP_SEARCH_BOUNDS), 0x10000u);
  EXPECT_EQ(chip.memory().hw_value(HAL_RXP_SEARCH_BOUNDS + 4), 0u);
  EXPECT_EQ(chip.memory().hw_value(HAL_RXP_SEARCH_BOUNDS + 8), 0x10101u);
  EXPECT_EQ(pMac->hal.rxp.table->bounds[0].count, 1u);
  EXPECT_EQ(pMac->hal.rxp.table->list[0][0].staid, 6);
  // A factory-test driver's add sets bits 6-7 and clears bit 8 of filters 32, 40 and
  // 29, and sets bit 4 of the mode field.
  uint32_t f[3] = {}, mode = 0;
  rig.host.component([&] {
    const uint32_t driver = pMac->gDriverType;
    for (uint32_t i : {32u, 40u, 29u}) WLAN_Util_RegWrite(HAL_RXP_FILTER_BASE + 4 * i, 0x1100 + i);
    WLAN_Util_RegClearBits(HAL_RXP_MODE_FIELD, 0x10);
    pMac->gDriverType = 1;
    halRxp_AddEntry(pMac, 5, mac, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0, 0);
    pMac->gDriverType = driver;
    f[0] = WLAN_Util_RegRead(HAL_RXP_FILTER_BASE + 4 * 32);
    f[1] = WLAN_Util_RegRead(HAL_RXP_FILTER_BASE + 4 * 40);
    f[2] = WLAN_Util_RegRead(HAL_RXP_FILTER_BASE + 4 * 29);
    mode = WLAN_Util_RegRead(HAL_RXP_MODE_FIELD);
  });
  EXPECT_EQ(f[0], 0x10c0u + 32);
  EXPECT_EQ(f[1], 0x10c0u + 40);
  EXPECT_EQ(f[2], 0x10c0u + 29);
  EXPECT_EQ(mode & 0x10, 0x10u);
  // The wrappers take a missing address as nothing to do.
  uint32_t none[4] = {9, 9, 9, 9};
  rig.host.component([&] {
    none[0] = halRxp_AddAddr1Entry(pMac, nullptr, 1);
    none[1] = halRxp_AddPreAssocAddr2Entry(pMac, nullptr, 1);
    none[2] = halRxp_RemoveAddr1Entry(pMac, nullptr);
    none[3] = halRxp_RemovePreAssocAddr2Entry(pMac, nullptr);
  });
  for (uint32_t r : none) EXPECT_EQ(r, 0u);
}

}  // namespace
