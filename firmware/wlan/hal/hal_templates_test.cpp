// Beacon and probe-response templates through "WLAN_CTRL": the beacon memory in the
// chip's RAM, the beacon parameters' changes, the template memory, the refusals.
#include <gtest/gtest.h>

#include <cstring>

#include "firmware_test.h"
#include "hal_chmove_test_support.h"
#include "hal_fw.h"
#include "hal_intr_regs.h"
#include "hal_mem_map.h"
#include "hal_ra.h"
#include "hal_ra_sta.h"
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

// The flag bytes of the request (9, 10, 14-17) at `others`, the one at `at` at `value`.
Msg beacon_params(uint8_t bss, uint16_t bitmap, uint8_t at, uint8_t value, uint8_t others) {
  Msg m = update_beacon(bss, bitmap);
  for (uint8_t f : {9, 10, 14, 15, 16, 17}) m[f] = f == at ? value : others;
  return m;
}

// The flag of the last coexistence parameters sent to the firmware for channel 6, or -1.
int coex_flag() {
  int flag = -1;
  for (uint32_t i = 0; i < pending_hal_calls.slm_kept && i < PENDING_SLM_KEPT; ++i) {
    const pending_slm_msg& s = pending_hal_calls.slm[i];
    if (s.id == RWLANFW_HAL_REQ && hal_bytes::ld16(s.body + 10) == 8 && s.body[13] == 6) flag = s.body[12];
  }
  return flag;
}

// The protection byte of the last BSS parameters sent to rate adaptation, or -1.
int ra_bss_param() {
  int value = -1;
  for (uint32_t i = 0; i < pending_hal_calls.slm_kept && i < PENDING_SLM_KEPT; ++i) {
    const pending_slm_msg& s = pending_hal_calls.slm[i];
    if (s.id == RWLANFW_RA_CTRL_MSG && hal_bytes::ld16(s.body + 10) == HAL_RA_CTRL_PARAM &&
        ld32(s.body + 12) == HAL_RA_PARAM_BSS)
      value = static_cast<int>(ld32(s.body + 16) & 0xff);
  }
  return value;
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
  // A 380-byte beacon passes the request's bound and meets the template's (360 bytes
  // after its header); a P2P offset must lie inside the beacon too, and none (0) stays 0.
  EXPECT_EQ(S.status(send_beacon(kBssid, 380, 40, 0), 64), 5u);
  EXPECT_TRUE(wlan_test::logged("Beacon of 380 bytes does not fit"));
  EXPECT_TRUE(wlan_test::logged("Failed to write beacon template for BSSID 2:aa:bb:cc:dd:1/BSS Index 0"));
  EXPECT_EQ(S.status(send_beacon(kBssid, 360, 40, 0), 64), 0u);
  EXPECT_EQ(halTemplates.timOffset[0], 60);
  EXPECT_EQ(halTemplates.p2pOffset[0], 0);
  EXPECT_EQ(S.status(send_beacon(kBssid, 1, 0, 1), 64), 5u);
  EXPECT_EQ(S.status(send_beacon(kBssid, 2, 0, 1), 64), 0u);
  EXPECT_EQ(halTemplates.timOffset[0], 20);
  EXPECT_EQ(halTemplates.p2pOffset[0], 21);
  EXPECT_EQ(S.status(hal_msg(63, HAL_SEND_BEACON_LEN - 1), 64), 5u);
  const uint8_t stranger[6] = {2, 0x13, 0x24, 0x35, 0x46, 0x57};
  EXPECT_EQ(S.status(send_beacon(stranger, 100, 40, 0), 64), 5u);
  EXPECT_TRUE(wlan_test::logged("Unable to find a matching BSS Index for BSSID 2:13:24:35:46:57"));
  // The template change holds its own bit of the scheduler's mask, not another's.
  gApCtx.protectionMask = 2;
  EXPECT_EQ(S.status(send_beacon(kBssid, 100, 40, 60), 64), 0u);
  EXPECT_EQ(gApCtx.protectionMask, 2);
  gApCtx.protectionMask = 0;
  log.clear();

  // Update: bitmap 0 refused; the interval with its scheduler calls, the mask change ended.
  EXPECT_EQ(S.status(update_beacon(0, 0), 62), 5u);
  EXPECT_EQ(S.status(hal_msg(61, HAL_UPDATE_BEACON_LEN - 1), 62), 5u);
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
  EXPECT_EQ(coex_flag(), 1);

  // Probe-response template: a known BSS's lands in the template memory.
  const uint32_t writeFailures = wlan_test::logged_count("Failed to write the probe response template");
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
  std::memcpy(probe.data() + 428, stranger, 6);
  probe[396] = 0xee;
  EXPECT_EQ(S.status(probe, 69), 0u);
  EXPECT_EQ(halTemplates.probeRspGlobal.bitmap[0], 0xee);
  EXPECT_EQ(halTemplates.probeRsp[0].bitmap[0], 1);
  EXPECT_EQ(wlan_test::logged_count("Unable to find a matching BSS Index for BSSID 2:13:24:35:46:57"), 2u);
  EXPECT_EQ(wlan_test::logged_count("Failed to write the probe response template"), writeFailures);
  // The longest template, 384 bytes, is taken: too long for its slot in the template
  // memory, which is only logged.
  std::memcpy(probe.data() + 428, kBssid, 6);
  st32(probe.data() + 392, 384);
  EXPECT_EQ(S.status(probe, 69), 0u);
  EXPECT_EQ(wlan_test::logged_count("Failed to write the probe response template"), writeFailures + 1);
  st32(probe.data() + 392, 385);
  EXPECT_EQ(S.status(probe, 69), 5u);
  EXPECT_EQ(S.status(hal_msg(68, HAL_PROBE_RSP_TEMPLATE_LEN - 1), 69), 5u);
}

// Each parameter bit sets its own bit of the BSS's protection byte from bit 0 of its own
// byte and leaves the others; the 11b flag to the firmware, the station counts, and
// the rate re-initialisation of every station but the self one.
FW_TEST(HalTemplates, BeaconParamBitsCountsAndRates) {
  ChRig S(chip);
  S.join();
  tHalMacContext* pMac = S.pMac;
  auto oper = [&] {
    uint32_t f = 0;
    S.rig.host.component([&] { halTable_GetBssOperFlagsWord(pMac, 0, &f); });
    return f & 0xff;
  };
  auto set_oper = [&](uint32_t f) { S.rig.host.component([&] { halTable_SetBssOperFlags(pMac, f, 0); }); };
  // Rows: the bitmap bit, its byte and its bit (none for the interval and the counts).
  const struct {
    uint16_t bitmap;
    uint8_t byte;
    uint32_t bit;
  } bits[] = {{0x002, 9, 1u << 0},  {0x020, 15, 1u << 1}, {0x010, 14, 1u << 2}, {0x040, 16, 1u << 3},
              {0x080, 17, 1u << 4}, {0x004, 10, 1u << 6}, {0x001, 9, 0},        {0x100, 9, 0}};
  for (const auto& b : bits) {
    SCOPED_TRACE(b.bitmap);
    set_oper(0);  // every byte set: its bit alone; rate adaptation told of any but these two
    pending_hal_calls.slm_kept = 0;
    const uint8_t first = halTemplates.staCount[0], second = halTemplates.staCount[1];
    EXPECT_EQ(S.status(beacon_params(0, b.bitmap, b.byte, 1, 1), 62), 0u);
    EXPECT_EQ(oper(), b.bit);
    if (b.bitmap != 0x100) {
      EXPECT_EQ(halTemplates.staCount[0], first);
      EXPECT_EQ(halTemplates.staCount[1], second);
    }
    EXPECT_EQ(ra_bss_param(), b.bitmap == 0x001 ? -1 : static_cast<int>(b.bit));
    set_oper(0);  // its byte alone set
    EXPECT_EQ(S.status(beacon_params(0, b.bitmap, b.byte, 1, 0), 62), 0u);
    EXPECT_EQ(oper(), b.bit);
    set_oper(0xff);  // its byte even (bit 0 clear), the others set
    EXPECT_EQ(S.status(beacon_params(0, b.bitmap, b.byte, 0xfe, 1), 62), 0u);
    EXPECT_EQ(oper(), 0xffu & ~b.bit);
  }

  // A short slot already set is no change: no new slot timing.
  set_oper(1u << 6);
  const uint32_t changes = wlan_test::logged_count("short slot changed");
  EXPECT_EQ(S.status(beacon_params(0, 0x004, 10, 1, 1), 62), 0u);
  EXPECT_EQ(wlan_test::logged_count("short slot changed"), changes);

  // The 11b flag to the firmware follows the 11b bits of the channel's BSSs, no other bit.
  for (uint8_t coex : {0, 1}) {
    SCOPED_TRACE(coex);
    set_oper(0xfb);
    pending_hal_calls.slm_kept = 0;
    EXPECT_EQ(S.status(beacon_params(0, 0x010, 14, coex, coex), 62), 0u);
    EXPECT_EQ(coex_flag(), coex);
  }

  // Station counts: byte 19 not 0 moves one from the first to the second, 0 back; an
  // empty count stays 0.
  halTemplates.staCount[0] = 2, halTemplates.staCount[1] = 0;
  const struct {
    uint8_t direction, first, second;
  } counts[] = {{1, 1, 1}, {2, 0, 2}, {1, 0, 3}, {0, 1, 2}, {0, 2, 1}, {0, 3, 0}, {0, 4, 0}};
  for (const auto& c : counts) {
    Msg m = update_beacon(0, 0x100);
    m[19] = c.direction;
    EXPECT_EQ(S.status(m, 62), 0u);
    EXPECT_EQ(halTemplates.staCount[0], c.first);
    EXPECT_EQ(halTemplates.staCount[1], c.second);
  }

  // Short preamble: every station's rate adaptation but the self station's starts again.
  uint8_t self = 255, ap = 255, selfType = 255, apType = 255;
  S.rig.host.component([&] {
    halTable_GetBssSelfStaIdxForBss(pMac, 0, &self);
    halTable_GetStaIndexForBss(pMac, 0, &ap);
    halTable_GetStaType(pMac, self, &selfType);
    halTable_GetStaType(pMac, ap, &apType);
  });
  ASSERT_EQ(selfType, 0);
  ASSERT_NE(apType, 0);
  halMacRaGetInfo(self)->rateAdaptMode = 7;
  halMacRaGetInfo(ap)->rateAdaptMode = 7;
  EXPECT_EQ(S.status(beacon_params(0, 0x002, 9, 1, 1), 62), 0u);
  EXPECT_EQ(halMacRaGetInfo(self)->rateAdaptMode, 7);
  EXPECT_LE(halMacRaGetInfo(ap)->rateAdaptMode, 1);
}

// The three answers: 12 bytes, the status at 8, every other byte 0; a send the host
// cannot take answers 5 and gives its buffer back.
FW_TEST(HalTemplates, Answers) {
  ChRig S(chip);
  using Sender = uint32_t (*)(tHalMacContext*, uint32_t);
  const struct {
    Sender send;
    uint16_t type;
  } senders[] = {{halMsg_SendBeaconRsp, 64}, {halMsg_UpdateBeaconRsp, 62}, {halMsg_UpdateProbeRspTemplateRsp, 69}};
  // The handlers answer through these and give their request back.
  using Handler = uint32_t (*)(tHalMacContext*, void*, uint32_t);
  for (Handler h : {halMsg_SendBeaconParam, halMsg_updateBeaconParam, halMsg_UpdateProbeRspTemplate}) {
    EXPECT_EQ(hand_to(S, h, hal_msg(1, 12)), 0u);
    Packets p = S.rig.apps.read_packets(S.rig.wlan);
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(ld32(p[0].data() + 8), 5u);  // too short
  }
  EXPECT_TRUE(wlan_test::pools_full());
  for (bool open : {true, false}) {
    if (!open) close_host(S);
    for (const auto& c : senders) {
      SCOPED_TRACE(c.type + (open ? 0 : 1000));
      uint32_t kept = 99;
      EXPECT_EQ(send_on_dirty_slot(S, 12, [&] { return c.send(S.pMac, 9); }, &kept), open ? 0u : 5u);
      EXPECT_EQ(kept, 0u);
      Packets p = S.rig.apps.read_packets(S.rig.wlan);
      if (!open) continue;
      ASSERT_EQ(p.size(), 1u);
      Msg want(12, 0);
      st16(want.data(), c.type);
      want[4] = 12, want[8] = 9;
      EXPECT_EQ(p[0], want);
    }
  }
}

}  // namespace
