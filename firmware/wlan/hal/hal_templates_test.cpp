// Beacon and probe-response templates through "WLAN_CTRL": the beacon memory in the
// chip's RAM, the beacon parameters' changes, the template memory, the refusals.
#include <gtest/gtest.h>

#include <cstring>

#include "firmware_test.h"
#include "hal_chmove_test_support.h"
#include "hal_fw.h"
#include "hal_intr_regs.h"
#include "hal_mem_map.h"
#include "hal_templates.h"
#include "hal_table_entries.h"
#include "hal_tpe.h"
#include "slm_ap.h"
#include "slm_test_support.h"
#include "wlan_pal.h"

namespace {

using namespace chmove_test;

Msg send_beacon(const uint8_t* bssid, uint32_t length, uint32_t tim, uint16_t p2p) {
  Msg m = hal_msg(63, HAL_SEND_BEACON_LEN);
  st32(m.data() + 12, length);
  for (uint32_t i = 0; i < 380; ++i) m[16 + i] = static_cast<uint8_t>(i);
  std::memcpy(m.data() + 396, bssid, 6);
  st32(m.data() + 402, tim);
  st16(m.data() + 406, p2p);
  return m;
}

Msg update_beacon(uint8_t bss, uint16_t bitmap, uint16_t interval = 100) {
  Msg m = hal_msg(61, HAL_UPDATE_BEACON_LEN);
  m[8] = bss;
  m[10] = 1;  // short slot
  st16(m.data() + 11, interval);
  m[14] = 1;  // 11b coexistence
  st16(m.data() + 20, bitmap);
  return m;
}

std::vector<uint8_t> device(uint32_t address, uint32_t length) {
  std::vector<uint8_t> out(length);
  palReadDeviceMemory(address, out.data(), length);
  return out;
}

FW_TEST(HalTemplates, BeaconUpdateAndProbeTemplate) {
  ChRig S(chip);
  S.join();
  tHalMacContext* pMac = S.pMac;
  // The BSS beacons as a SoftAP: the beacon scheduler's protection mask reaches the
  // beacon control (bit 28 set: no protection) while the BSS is there.
  S.rig.host.component([&] { hal_table::g_bss[0].systemRole = 1; });
  gApCtx.protectionMask = 0;
  constexpr uint32_t kNoProt = 1u << 28, kPreBeacon = 1u << AP_PRE_BEACON_SOURCE;
  slm_test::RegisterLog log(chip.memory(), {AP_REG_BEACON_CTRL, HAL_INTR_MAIN_ENABLE[1], AP_REG_PRE_BEACON});
  // The beacon: header and the frame with each word's bytes reversed; the offsets + 20.
  EXPECT_EQ(S.status(send_beacon(kBssid, 100, 40, 60), 64), 0u);
  std::vector<uint8_t> mem;
  S.rig.host.component([&] { mem = device(halMemMap_Get(pMac, MEMMAP_BEACON_TEMPLATE), 24 + 100); });
  EXPECT_EQ((ld32(mem.data()) >> 13) & 0xfff, 104u);
  EXPECT_EQ(mem[24 + 0], 3);
  EXPECT_EQ(mem[24 + 3], 0);
  EXPECT_EQ(mem[24 + 4], 7);
  EXPECT_EQ(halTemplates.timOffset[0], 60);
  EXPECT_EQ(halTemplates.p2pOffset[0], 80);
  // Protected while the template changed, unprotected again after.
  EXPECT_EQ(log.values(AP_REG_BEACON_CTRL, kNoProt), (std::vector<uint32_t>{0, kNoProt}));
  EXPECT_EQ(gApCtx.protectionMask, 0);
  log.clear();

  // Refusals, before anything is written: unknown BSSID, 381 bytes, a TIM offset past it.
  const uint8_t other[6] = {2, 9, 9, 9, 9, 9};
  EXPECT_EQ(S.status(send_beacon(other, 100, 40, 0), 64), 5u);
  EXPECT_EQ(S.status(send_beacon(kBssid, 381, 40, 0), 64), 5u);
  EXPECT_EQ(S.status(send_beacon(kBssid, 100, 100, 0), 64), 5u);
  EXPECT_EQ(S.status(send_beacon(kBssid, 100, 40, 100), 64), 5u);
  // Every refusal ends the protection it started.
  EXPECT_EQ(log.values(AP_REG_BEACON_CTRL, kNoProt), (std::vector<uint32_t>{0, kNoProt, 0, kNoProt, 0, kNoProt, 0, kNoProt}));
  EXPECT_EQ(gApCtx.protectionMask, 0);
  log.clear();

  // Update: bitmap 0 refused; the interval with its scheduler calls, the mask change ended.
  EXPECT_EQ(S.status(update_beacon(0, 0), 62), 5u);
  EXPECT_EQ(S.status(update_beacon(5, 1), 62), 16u);
  EXPECT_TRUE(log.values(AP_REG_BEACON_CTRL).empty()) << "a refused update leaves the beacon alone";
  // The BSS's pre-beacon timer runs when its interval changes.
  S.rig.host.component([] { ApBeacon_StartPreBeaconTmr(); });
  log.clear();
  WLAN_LogSetMask(WLAN_MODULE_SLM, 6, 1);
  EXPECT_EQ(S.status(update_beacon(0, 0x001, 200), 62), 0u);
  EXPECT_TRUE(wlan_test::logged("mcc_ChangeSelfBeaconInterval bcnIntervalUs: 204800"));
  uint16_t bi = 0;
  S.rig.host.component([&] { halTable_GetBssBeaconInterval(pMac, 0, &bi); });
  EXPECT_EQ(bi, 200);
  // The chip sees, in order: protection on, the pre-beacon interrupt off, the new
  // interval, the pre-beacon comparator armed, the interrupt on, protection off.
  auto at = [&](uint32_t address, uint32_t mask, uint32_t value) { return log.first(address, mask, value); };
  const int protect = at(AP_REG_BEACON_CTRL, kNoProt, 0), stop = at(HAL_INTR_MAIN_ENABLE[1], kPreBeacon, 0),
            interval = at(AP_REG_BEACON_CTRL, 0xffff, 200), arm = at(AP_REG_PRE_BEACON, 0, 0),
            start = at(HAL_INTR_MAIN_ENABLE[1], kPreBeacon, kPreBeacon), release = at(AP_REG_BEACON_CTRL, kNoProt, kNoProt);
  EXPECT_GE(protect, 0);
  EXPECT_GT(stop, protect);
  EXPECT_GT(interval, stop);
  EXPECT_GT(arm, interval);
  EXPECT_GT(start, arm);
  EXPECT_GT(release, start);
  EXPECT_EQ(chip.memory().hw_value(AP_REG_BEACON_CTRL), kNoProt | 200);
  EXPECT_EQ(gApCtx.protectionMask, 0);
  // Short slot and 11b coexistence: the MTU's slot timing and the coexistence parameters.
  uint32_t flags = 0;
  S.rig.host.component([&] { halTable_GetBssOperFlagsWord(pMac, 0, &flags); });
  flags &= ~0x44u;
  S.rig.host.component([&] { halTable_SetBssOperFlags(pMac, flags, 0); });
  pending_hal_calls.slm_kept = 0;
  EXPECT_EQ(S.status(update_beacon(0, 0x014), 62), 0u);
  S.rig.host.component([&] { halTable_GetBssOperFlagsWord(pMac, 0, &flags); });
  EXPECT_EQ(flags & 0x44u, 0x44u);
  EXPECT_TRUE(wlan_test::logged("short slot changed 1"));
  bool coex = false;
  for (uint32_t i = 0; i < pending_hal_calls.slm_kept && i < PENDING_SLM_KEPT; ++i) {
    const pending_slm_msg& s = pending_hal_calls.slm[i];
    if (s.id == RWLANFW_HAL_REQ && hal_bytes::ld16(s.body + 10) == 8 && s.body[12] == 1 && s.body[13] == 6)
      coex = true;
  }
  EXPECT_TRUE(coex);

  // Probe-response template: a known BSS's lands in the template memory.
  Msg probe = hal_msg(68, HAL_PROBE_RSP_TEMPLATE_LEN);
  for (int i = 0; i < 120; ++i) probe[8 + i] = static_cast<uint8_t>(0x40 + i);
  st32(probe.data() + 392, 120);
  std::memcpy(probe.data() + 428, kBssid, 6);
  for (int i = 0; i < 32; ++i) probe[396 + i] = static_cast<uint8_t>(i + 1);
  EXPECT_EQ(S.status(probe, 69), 0u);
  EXPECT_EQ(0, std::memcmp(halTemplates.probeRsp[0].bitmap, probe.data() + 396, 32));
  EXPECT_EQ(0, std::memcmp(halTemplates.probeRspGlobal.bitmap, probe.data() + 396, 32));
  uint8_t self = 0;
  S.rig.host.component([&] {
    halTable_GetBssSelfStaIdxForBss(pMac, 0, &self);
    mem = device(halMemMap_Get(pMac, MEMMAP_PROBE_RSP_TEMPLATE) + self * HAL_PROBE_RSP_SLOT, 48);
  });
  EXPECT_EQ(mem[3], 120);  // the length word, byte-reversed
  EXPECT_EQ(mem[HAL_PROBE_RSP_DESC + 3], 0x40);
  // An unknown BSSID: only the global part, and still the element search's status.
  std::memcpy(probe.data() + 428, other, 6);
  probe[396] = 0xee;
  EXPECT_EQ(S.status(probe, 69), 0u);
  EXPECT_EQ(halTemplates.probeRspGlobal.bitmap[0], 0xee);
  EXPECT_EQ(halTemplates.probeRsp[0].bitmap[0], 1);
  st32(probe.data() + 392, 385);
  EXPECT_EQ(S.status(probe, 69), 5u);
}

}  // namespace
