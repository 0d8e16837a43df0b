// The HAL's power-save states as the firmware's answers move them (519-528: IMPS, BMPS
// and U-APSD entry and exit) and what the host hears, and the requests refused by the
// state checks before anything reaches the firmware.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <vector>

#include "firmware_test.h"
#include "chip_io.h"
#include "hal_chmove_test_support.h"
#include "hal_bmu.h"
#include "hal_ps.h"
#include "hal_rxp.h"
#include "hal_table.h"
#include "wlan_util_io.h"

namespace {

using namespace chmove_test;
using hal_bytes::ld16;

struct Ps : ChRig {
  using ChRig::ChRig;
  void set(uint16_t ps, uint8_t b0, uint8_t b1) {
    rig.host.component([&] {
      tHalPsContext* c = halPS_GetContext(pMac);
      c->psState = ps;
      c->bssPsState[0] = b0;
      c->bssPsState[1] = b1;
    });
  }
  void get(uint16_t* ps, uint8_t* b0, uint8_t* b1) {
    rig.host.component([&] {
      tHalPsContext* c = halPS_GetContext(pMac);
      *ps = c->psState;
      *b0 = c->bssPsState[0];
      *b1 = c->bssPsState[1];
    });
  }
  // The firmware's answer {+8 bss, +12 status}; what the host hears.
  Packets fw(uint16_t id, uint8_t bss, uint32_t status) {
    Packets p = inject(id, 16, [&](uint8_t* m) {
      m[8] = bss;
      st32(m + 12, status);
    });
    result = slm_result;
    return p;
  }
  uint32_t result = 0;
};

}  // namespace

FW_TEST(HalPs, FirmwareAnswersMoveTheStates) {
  Ps S(chip);
  S.join();
  struct Case {
    const char* what;
    uint16_t id;
    uint8_t bss;
    uint32_t status;
    uint16_t ps;
    uint8_t b0, b1;
    uint32_t result;
    uint16_t wantPs;
    uint8_t wantB0, wantB1;
    uint16_t rsp;  // 0: the host hears nothing
    uint32_t rspStatus;
  } cases[] = {
      // The power module owns IMPS (impsCtrl): its answers, not the HAL's, reach the host.
      {"IMPS entered while not requested", 519, 0, 0, 0x0000, 0, 0, 5, 0x0000, 0, 0, 0, 0},
      {"IMPS entered", 519, 0, 0, 0x0001, 0, 0, 0, 0x0002, 0, 0, 0, 0},
      {"IMPS entry failed", 519, 0, 3, 0x8001, 0, 0, 0, 0x8000, 0, 0, 0, 0},
      {"IMPS left while not in IMPS", 520, 0, 0, 0x0000, 0, 0, 5, 0x0000, 0, 0, 0, 0},
      {"IMPS exit failed", 520, 0, 4, 0x0002, 0, 0, 0, 0x0002, 0, 0, 0, 0},
      {"IMPS left", 520, 0, 0, 0x8002, 0, 0, 0, 0x8000, 0, 0, 0, 0},
      {"BMPS entered while not requested", 521, 0, 0, 0x8000, 0x04, 0, 5, 0x8000, 0x04, 0, 0, 0},
      {"BMPS entry failed", 521, 0, 2, 0x8020, 0x20, 0, 0, 0x8000, 0, 0, 97, 2},
      {"BMPS entry answer for BSS 2", 521, 2, 0, 0x8020, 0x20, 0x20, 5, 0x8020, 0x20, 0x20, 0, 0},
      {"BMPS left while not in BMPS", 522, 0, 0, 0x8004, 0x20, 0, 5, 0x8004, 0x20, 0, 0, 0},
      {"BMPS left, NULL not acknowledged", 522, 0, 1, 0x8004, 0x04, 0, 0, 0x0000, 0, 0, 98, 0},
      {"BMPS exit failed", 522, 0, 7, 0x8004, 0x04, 0, 0, 0x0000, 0, 0, 98, 5},
      {"BMPS left by one of two", 522, 1, 0, 0x8004, 0x04, 0x04, 0, 0x8004, 0x04, 0, 98, 0},
      {"U-APSD answer for BSS 2", 527, 2, 0, 0x8004, 0x04, 0, 5, 0x8004, 0x04, 0, 0, 0},
      {"U-APSD entry failed", 527, 0, 9, 0x8004, 0x04, 0, 0, 0x8004, 0x04, 0, 99, 5},
      {"U-APSD exit answer for BSS 2", 528, 2, 0, 0x8014, 0x14, 0, 5, 0x8014, 0x14, 0, 0, 0},
      {"U-APSD left by one of two", 528, 0, 0, 0x8014, 0x14, 0x14, 0, 0x8014, 0x04, 0x14, 100, 0},
      {"U-APSD exit failed, the last one", 528, 1, 6, 0x8014, 0x04, 0x14, 0, 0x8004, 0x04, 0x04, 100, 5},
  };
  for (const Case& c : cases) {
    S.set(c.ps, c.b0, c.b1);
    Packets p = S.fw(c.id, c.bss, c.status);
    EXPECT_EQ(S.result, c.result) << c.what;
    uint16_t ps = 0;
    uint8_t b0 = 0, b1 = 0;
    S.get(&ps, &b0, &b1);
    EXPECT_EQ(ps, c.wantPs) << c.what;
    EXPECT_EQ(b0, c.wantB0) << c.what;
    EXPECT_EQ(b1, c.wantB1) << c.what;
    if (!c.rsp) {
      EXPECT_TRUE(p.empty()) << c.what;
      continue;
    }
    ASSERT_EQ(p.size(), 1u) << c.what;
    EXPECT_EQ(ld16(p[0].data()), c.rsp) << c.what;
    EXPECT_EQ(ld32(p[0].data() + 8), c.rspStatus) << c.what;
    // The BMPS and U-APSD answers name the BSS.
    EXPECT_EQ(p[0].size(), c.rsp <= 96 ? 12u : 13u) << c.what;
    if (p[0].size() == 13) {
      EXPECT_EQ(p[0][12], c.bss) << c.what;
    }
  }
}

// Requests the state checks refuse: the host hears the failure at once and the
// states stay as they were.
FW_TEST(HalPs, RequestsRefusedByTheirStateChecks) {
  Ps S(chip);
  S.join();
  auto req = [](uint16_t type, std::vector<uint8_t> body) {
    Msg m = hal_msg(type, static_cast<uint32_t>(8 + body.size()));
    std::copy(body.begin(), body.end(), m.begin() + 8);
    return m;
  };
  // Enter BMPS: +8 BSS, +17 DTIM count, +18 DTIM period.
  Msg bmps = req(78, std::vector<uint8_t>(20, 0));
  bmps[18] = 1;
  struct Case {
    const char* what;
    Msg m;
    uint16_t ps;
    uint8_t b0;
    uint16_t rsp;
    uint32_t status;
  } cases[] = {
      {"enter BMPS while the BSS is in BMPS", bmps, 0x8004, 0x04, 97, 5},
      {"exit BMPS while active", req(79, {0, 0}), 0x0000, 0, 98, 5},
      {"enter U-APSD while active", req(80, {0xf, 0}), 0x0000, 0, 99, 5},
      {"speculative polls while requested", req(195, {0, 0, 0, 0, 0, 0}), 0x8020, 0x20, 196, 5},
      {"speculative polls in U-APSD", req(195, {0, 0, 0, 0, 0, 0}), 0x8014, 0x14, 196, 5},
  };
  for (const Case& c : cases) {
    S.set(c.ps, c.b0, 0);
    Packets p = S.send(c.m);
    ASSERT_EQ(p.size(), 1u) << c.what;
    EXPECT_EQ(ld16(p[0].data()), c.rsp) << c.what;
    EXPECT_EQ(ld32(p[0].data() + 8), c.status) << c.what;
    uint16_t ps = 0;
    uint8_t b0 = 0, b1 = 0;
    S.get(&ps, &b0, &b1);
    EXPECT_EQ(ps, c.ps) << c.what;
    EXPECT_EQ(b0, c.b0) << c.what;
  }
  S.set(0, 0, 0);
}

// Host-busy holds on CCU mutex 7: granted while the mutex's owner byte is above 1 (each
// kind counted apart); the kind-1 hold does not wait for the firmware's core (owner 1)
// and gets 5; a release writes 0x100 and takes one hold of its kind back.
FW_TEST(HalPs, HostBusyHoldsOnTheCcuMutex) {
  Ps S(chip);
  struct {
    uint32_t first, second, refused, held0, held1, afterRelease0, afterRelease1, reg;
  } r{};
  S.rig.host.component([&] {
    tHalPsContext* c = halPS_GetContext(S.pMac);
    r.first = halPS_SetHostBusy(S.pMac, 0);
    r.second = halPS_SetHostBusy(S.pMac, 1);
    r.held0 = c->busyHold0;
    r.held1 = c->busyHold1;
    chip.wlan().ccu_mutex7_owner(1);
    r.refused = halPS_SetHostBusy(S.pMac, 1);
    chip.wlan().ccu_mutex7_owner(-1);
    halPS_ReleaseHostBusy(S.pMac, 1);
    r.afterRelease0 = c->busyHold0;
    r.afterRelease1 = c->busyHold1;
    halPS_ReleaseHostBusy(S.pMac, 1);  // none left: stays 0
    halPS_ReleaseHostBusy(S.pMac, 0);
    r.reg = WLAN_Util_RegRead(HAL_PS_CCU_MUTEX7);
  });
  EXPECT_EQ(r.first, 0u);
  EXPECT_EQ(r.second, 0u);
  EXPECT_EQ(r.held0, 1u);
  EXPECT_EQ(r.held1, 1u);
  EXPECT_EQ(r.refused, 5u);
  EXPECT_EQ(r.afterRelease0, 1u);
  EXPECT_EQ(r.afterRelease1, 0u);
  uint8_t h0 = 0, h1 = 0;
  S.rig.host.component([&] {
    h0 = halPS_GetContext(S.pMac)->busyHold0;
    h1 = halPS_GetContext(S.pMac)->busyHold1;
  });
  EXPECT_EQ(h0, 0);
  EXPECT_EQ(h1, 0);
  // The start requested the mutex for owner 7 (0x80000700).
  EXPECT_EQ(r.reg & 0xffff, 0x0707u);
}

// The restore list's fixed part, laid when the HAL starts, closes with the registers
// the power-save engine updates in it (their ADU-local headers, in this order), then
// the end command; every mode replays that one list. An ADU-local header maps back
// to its MAC register (bit 0 is the entry's kind); any other window has none.
FW_TEST(HalPs, FixedRestoreListEndsWithTheEngineRegisters) {
  Ps S(chip);
  const uint32_t engine[] = {0xFB080A5C, 0xFB080B48, 0xFB080920, 0xFB080014, 0xFB081598, 0xFB08159C,
                             0xFB0815A8, 0xFB080EB8, 0xFB0808F0, 0xFB0808F4, 0xFB08008C, 0xFB080B20};
  const tHalPsContext ps = *halPS_GetContext(S.pMac);
  ASSERT_NE(ps.regListBase, 0u);
  ASSERT_GE(ps.regListFixedWords, 2 * std::size(engine));
  const auto* list = static_cast<const uint32_t*>(chip_to_host(ps.regListBase, HAL_PS_REG_LIST_WORDS * 4));
  ASSERT_NE(list, nullptr);
  const uint32_t* group = list + ps.regListFixedWords - 2 * std::size(engine);
  for (size_t i = 0; i < std::size(engine); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(group[2 * i], engine[i] & 0x00ffffffu);
  }
  EXPECT_EQ(list[ps.regListFixedWords] >> 24, 0xffu);  // the end command
  EXPECT_EQ(ps.impsRestoreList, ps.regListBase);
  EXPECT_EQ(ps.bmpsRestoreList, ps.regListBase);
  EXPECT_EQ(ps.uapsdRestoreList, ps.regListBase);
  EXPECT_EQ(gHalFwConfig.regRestoreTable, ps.regListBase);
  struct Case {
    uint32_t header, address;
  } cases[] = {{0x00080A5C, 0xFB080A5C}, {0x00080A5D, 0xFB080A5C}, {0x00FFFFFE, 0xFBFFFFFC},
               {0x01080A5C, 0}, {0xFF000000, 0}};
  for (const Case& c : cases) EXPECT_EQ(halAdu_GetRegAddr(S.pMac, c.header), c.address) << std::hex << c.header;
}

// The indirect part follows the fixed part at each power-save entry: four pairs per
// RXP search entry, three per UMA station (none for a joined station), a station
// command and its 1600-unit wait per valid BTQM station, the RF register set, then
// the end command inside the list. Without a list nothing is written (5).
FW_TEST(HalPs, IndirectPartFollowsTheFixedPart) {
  Ps S(chip);
  S.join();
  uint32_t result = 9, noList = 9, rxpEntries = 0, stations = 0;
  S.rig.host.component([&] {
    result = halPS_RegBckupIndirectRegisters(S.pMac);
    tHalPsContext* c = halPS_GetContext(S.pMac);
    const uint32_t base = c->regListBase;
    c->regListBase = 0;
    noList = halPS_RegBckupIndirectRegisters(S.pMac);
    c->regListBase = base;
    for (const auto& b : S.pMac->hal.rxp.table->bounds) rxpEntries += std::min<uint32_t>(b.count, HAL_RXP_LIST_ROOM);
    for (uint8_t sta = 0; sta < HAL_BMU_BTQM_STATIONS; ++sta) stations += halTable_IsStaValid(S.pMac, sta) == 0;
  });
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(noList, 5u);
  ASSERT_GT(rxpEntries, 0u);
  ASSERT_GT(stations, 0u);
  const tHalPsContext ps = *halPS_GetContext(S.pMac);
  const auto* list = static_cast<const uint32_t*>(chip_to_host(ps.regListBase, HAL_PS_REG_LIST_WORDS * 4));
  ASSERT_NE(list, nullptr);
  uint32_t w = ps.regListFixedWords, rxp = 0, uma = 0, btqm = 0;
  auto headers = [&](std::initializer_list<uint32_t> hs) {
    uint32_t k = 0;
    for (uint32_t h : hs)
      if (w + 2 * k >= HAL_PS_REG_LIST_WORDS || list[w + 2 * k++] != h) return false;
    return true;
  };
  for (; headers({0x0008083d, 0x00080841, 0x00080a59, 0x00080839}); w += 8) ++rxp;
  for (; headers({0x00082869, 0x00082865, 0x0008286d}); w += 6) ++uma;
  for (; headers({HAL_BTQM_STA_CONTROL | 1, 0x80000000u + 1600}); w += 4) ++btqm;
  EXPECT_EQ(rxp, rxpEntries);
  EXPECT_EQ(uma, 0u);
  EXPECT_EQ(btqm, stations);
  while (w < HAL_PS_REG_LIST_WORDS && list[w] >> 24 != 0xff) w += 2;
  EXPECT_LT(w, HAL_PS_REG_LIST_WORDS);  // the end command
}
