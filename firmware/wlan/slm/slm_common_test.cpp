// The SLM's records and the HAL's requests: personas, TX stop reasons against the
// TPE descriptor word in device memory, message 0x10A's EDCA, coexistence and
// queue updates, the nested interrupt lock, and the channel, test-mode and
// receive-route messages of 0x101-0x103.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "chip_wlan.h"
#include "firmware_test.h"
#include "hal_core.h"
#include "hal_internal.h"
#include "hal_msg.h"
#include "hal_slm_if.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "slm_common.h"
#include "slm_fw_rx_wq.h"
#include "slm_rx.h"
#include "slm_test_support.h"
#include "wlan_test_support.h"
#include "wlan_util_io.h"
#include "hal_mem_map.h"

namespace {

using wlan_test::Rig;

using slm_test::slm_msg;

// Message 0x10A with sub-command `sub` and its body from byte 12.
uint32_t hal_fw_req(Rig& rig, uint16_t sub, const std::vector<uint8_t>& body) {
  std::vector<uint8_t> b(4 + body.size(), 0);
  hal_bytes::st16(b.data() + 2, sub);
  std::memcpy(b.data() + 4, body.data(), body.size());
  uint32_t r = 9;
  rig.host.component([&] {
    const uint16_t length = static_cast<uint16_t>(8 + b.size());
    r = slmMsgDispatch(slm_msg(RWLANFW_HAL_REQ, length, b), length);
  });
  return r;
}
std::vector<uint8_t> edca_body(uint8_t kind, uint8_t channel) {
  std::vector<uint8_t> b(68, 0);
  b[0] = kind;
  b[3] = channel;
  for (uint32_t w = 0; w < 16; ++w) hal_bytes::st32(b.data() + 4 + 4 * w, 0x100 + w);
  return b;
}
uint32_t reg(sim::Chip& chip, uint32_t address) { return chip.memory().hw_value(address); }

FW_TEST(SlmRecords, PersonaBitmap) {
  Rig rig(chip);
  WLAN_LogSetMask(WLAN_MODULE_SLM, 6, 1);
  gWlanFwCfgSystemFwRole = 0;
  Common_set_systemFwRole(1, 3);
  EXPECT_EQ(gWlanFwCfgSystemFwRole, 1u << 11);
  Common_set_systemFwRole(1, 3);
  EXPECT_TRUE(wlan_test::logged("fwBssPersona: 3 is already set in systemFwRole"));
  Common_set_systemFwRole(4, 0);
  Common_set_systemFwRole(0, 8);
  EXPECT_EQ(gWlanFwCfgSystemFwRole, 1u << 11);
  EXPECT_TRUE(wlan_test::logged("bssIdx: 4 fwBssPersona: 0 can't be added to systemFwRole"));
  Common_clear_systemFwRole(1, 3);
  Common_clear_systemFwRole(1, 3);
  EXPECT_EQ(gWlanFwCfgSystemFwRole, 0u);
  EXPECT_TRUE(wlan_test::logged("fwBssPersona = 3 is already cleared from"));
  // A valid BSS whose persona byte holds two bits has persona 4; one bit names it.
  uint32_t two = 9, one = 9;
  rig.host.component([&] {
    tHalMacContext* pMac = halGetMacContext();
    ASSERT_TRUE(wlan_test::valid_stations(pMac, {1}));
    Common_set_systemFwRole(0, 1);
    Common_set_systemFwRole(0, 2);
    Common_get_fwBssPersona(0, &two);
    Common_clear_systemFwRole(0, 1);
    Common_get_fwBssPersona(0, &one);
  });
  EXPECT_EQ(two, 4u);
  EXPECT_EQ(one, 2u);
}

// The persona bitmap's corners: BSS 3 with persona 7 is the last bit (31); the persona
// read back is the single bit of persona 0-3 in the BSS's own byte, with that bit
// returned; a byte holding a higher persona, an invalid BSS or index 2 give persona 4.
FW_TEST(SlmRecords, PersonaBitmapCorners) {
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  WLAN_LogSetMask(WLAN_MODULE_SLM, 6, 1);
  gWlanFwCfgSystemFwRole = 0;
  Common_set_systemFwRole(3, 7);
  EXPECT_EQ(gWlanFwCfgSystemFwRole, 1u << 31);
  Common_set_systemFwRole(0, 0);
  EXPECT_EQ(gWlanFwCfgSystemFwRole, 1u << 31 | 1u);
  Common_clear_systemFwRole(3, 7);
  Common_clear_systemFwRole(4, 0);
  Common_clear_systemFwRole(0, 8);
  EXPECT_EQ(gWlanFwCfgSystemFwRole, 1u);
  EXPECT_TRUE(wlan_test::logged("bssIdx: 4 fwBssPersona: 0 can't be cleared from systemFwRole"));
  EXPECT_TRUE(wlan_test::logged("bssIdx: 0 fwBssPersona: 8 can't be cleared from systemFwRole"));
  EXPECT_TRUE(wlan_test::logged("gWlanFwCfg.systemFwRole is 80000000 after adding bssIdx: 3"));

  struct Row {
    const char* name;
    uint32_t word, bss;
    bool bss1Valid;
    uint32_t persona, result;
  };
  const Row rows[] = {
      {"persona 0", 1u << 0, 0, false, 0, 1u << 0},
      {"persona 3", 1u << 3, 0, false, 3, 1u << 3},
      {"persona 4's bit", 1u << 4, 0, false, 4, 0},
      {"only BSS 1's byte", 1u << 8, 0, true, 4, 0},
      {"BSS 1, persona 2", 1u << 10 | 1u, 1, true, 2, 1u << 2},
      {"BSS 1 not valid", 1u << 10, 1, false, 4, 0},
      {"BSS index 2", 1u << 16, 2, true, 4, 0},
  };
  rig.host.component([] { ASSERT_TRUE(wlan_test::valid_stations(halGetMacContext(), {1})); });
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    uint32_t persona = 9, result = 9;
    rig.host.component([&] {
      tHalBssEntry& b1 = hal_table::g_bss[1];
      const uint8_t flags = b1.flags;
      b1.flags = static_cast<uint8_t>(r.bss1Valid ? flags | 1 : flags & ~1u);
      gWlanFwCfgSystemFwRole = r.word;
      result = Common_get_fwBssPersona(r.bss, &persona);
      b1.flags = flags;
    });
    EXPECT_EQ(persona, r.persona);
    EXPECT_EQ(result, r.result);
  }
  gWlanFwCfgSystemFwRole = 0;
}

// TX stop reasons: suspending twice changes nothing the second time; a resume
// while 0x131 holds its reason leaves the field 0; bits outside 6..24 are kept.
FW_TEST(SlmRecords, TxStopReasonsInTheTpeDescriptor) {
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  constexpr uint8_t kSta = 2;
  uint32_t word = 0, address = 0;
  auto field = [&] {
    rig.host.component([&] { slmCommonReadTxDescField(kSta, &word); });
    return word;
  };
  rig.host.component([&] {
    tHalMacContext* pMac = halGetMacContext();
    ASSERT_TRUE(wlan_test::valid_stations(pMac, {kSta}));
    halBssTableGetBssInfo(hal_table::g_sta[kSta].bssIdx)->systemRole = 3;
    address = WLAN_Util_RegRead(SLM_REG_TPE_STA_DESC_BASE);
  });
  ASSERT_NE(address, 0u);
  // Queues 0 and 2 added through 0x10A sub-command 6 (the start acknowledged at once).
  chip.memory().hw_set(SLM_REG_QUEUE_STATUS, 0x80000000u);
  for (uint32_t q : {0u, 2u}) {
    const uint16_t w = static_cast<uint16_t>(kSta << 12 | q << 7 | 0x40);
    EXPECT_EQ(hal_fw_req(rig, 6, {0, 0, static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 8)}), 1u);
  }
  const uint32_t mask = (1u << 0 | 1u << 2) << 6;  // mask bits 1 and 3 at field bits 6 and 8
  EXPECT_EQ(field() & 0x01ffffc0u, mask);
  // Bits outside the field are kept by its writers.
  rig.host.component([&] {
    uint32_t w = 0;
    slmCommonReadTxDescField(kSta, &w);
    w |= 0xfe00003fu;
    halWriteDeviceMemory(address + kSta * halTpeGeometry.block + 20, &w, 4);
  });
  struct Step {
    const char* what;
    int suspend;        // -1: message 0x131 with `value`
    uint32_t value;
    uint32_t expected;  // the field
  } steps[] = {
      {"suspend", 1, 0, 0},
      {"suspend again", 1, 0, 0},
      {"0x131 stops", -1, 0, 0},
      {"resume while 0x131 holds", 0, 0, 0},
      {"0x131 releases with its value", -1, 0x28, 0x28u << 6},
  };
  for (const Step& s : steps) {
    rig.host.component([&] {
      if (s.suspend >= 0) {
        Common_SetStaTxSuspend(kSta, static_cast<uint32_t>(s.suspend));
      } else {
        std::vector<uint8_t> body(8, 0);
        body[0] = kSta;
        hal_bytes::st32(body.data() + 4, s.value);
        slmMsgDispatch(slm_msg(0x131, 16, body), 16);
      }
    });
    EXPECT_EQ(field() & 0x01ffffc0u, s.expected) << s.what;
  }
  EXPECT_EQ(field() & 0xfe00003fu, 0xfe00003fu);
  EXPECT_EQ(slmCommonGetStaPrivInfo(kSta)->txQueueMask & SLM_TX_SUSPENDED, 0u);
  EXPECT_TRUE(wlan_test::pools_full());
}

// Message 0x10A: the EDCA words per kind, a channel that is not the current slot's,
// the coexistence bit, the queue number checks and a queue start that never comes.
FW_TEST(SlmRecords, HalFwRequests) {
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  WLAN_LogSetMask(WLAN_MODULE_SLM, 6, 1);
  struct Case {
    uint8_t kind, channel;
    bool written, txop, low;  // any write; TXOP words; contention words 1-4 and the two further words
  } cases[] = {{1, 0, true, true, false}, {2, 0, true, false, true}, {3, 0, true, true, true},
               {1, 6, false, false, false}};
  for (const Case& c : cases) {
    for (uint32_t a : {0xfb0814bcu, 0xfb0814c8u, 0xfb081404u, 0xfb08200cu, 0xfb0814acu, 0xfb08140cu})
      chip.memory().hw_set(a, 0);
    EXPECT_EQ(hal_fw_req(rig, 7, edca_body(c.kind, c.channel)), 1u);
    EXPECT_EQ(reg(chip, 0xfb0814bc), c.written ? 0x104u : 0u) << int(c.kind);
    EXPECT_EQ(reg(chip, 0xfb0814c8), c.written ? 0x107u : 0u) << int(c.kind);
    EXPECT_EQ(reg(chip, 0xfb081404), c.written ? 0x109u : 0u) << int(c.kind);
    EXPECT_EQ(reg(chip, 0xfb08200c), c.txop ? 0x10du : 0u) << int(c.kind);
    EXPECT_EQ(reg(chip, 0xfb0814ac), c.low ? 0x100u : 0u) << int(c.kind);
    EXPECT_EQ(reg(chip, 0xfb08140c), c.low ? 0x10fu : 0u) << int(c.kind);
  }
  EXPECT_TRUE(wlan_test::logged("**** SLM EDCA: 1 0 0 0 cw 100 101 102 103 104 105 106 107 aifs 108 109"));
  EXPECT_TRUE(wlan_test::logged("Update is for non active channel. So don't update HW registers"));
  // No MCC slot holds channel 6: the store fails and is logged.
  EXPECT_TRUE(wlan_test::logged("MCC update EDCA Params failed"));
  // Coexistence bit 9 of 0xfb08203c, set and cleared on the current channel.
  EXPECT_EQ(hal_fw_req(rig, 8, {1, 0}), 1u);
  EXPECT_TRUE(reg(chip, SLM_REG_COEX) & 1u << 9);
  EXPECT_EQ(hal_fw_req(rig, 8, {0, 0}), 1u);
  EXPECT_FALSE(reg(chip, SLM_REG_COEX) & 1u << 9);
  // A body shorter than its sub-command's fields is refused.
  EXPECT_EQ(hal_fw_req(rig, 7, {1, 0, 0, 0}), 0u);
  EXPECT_TRUE(wlan_test::logged("Error processing message, type (0xa) status (0x6)"));
  // Queue 19 is refused; a queue start whose bit 31 never comes gives up.
  rig.host.component([&] { ASSERT_TRUE(wlan_test::valid_stations(halGetMacContext(), {3})); });
  chip.memory().hw_set(SLM_REG_QUEUE_STATUS, 0);
  const uint16_t q19 = static_cast<uint16_t>(3 << 12 | 19 << 7 | 0x40), q5 = static_cast<uint16_t>(3 << 12 | 5 << 7 | 0x40);
  hal_fw_req(rig, 6, {0, 0, static_cast<uint8_t>(q19), static_cast<uint8_t>(q19 >> 8)});
  EXPECT_TRUE(wlan_test::logged("Common_TxQueueUpdate: queue 19 out of range for staIdx 3"));
  EXPECT_EQ(slmCommonGetStaPrivInfo(3)->txQueueMask, 0u);
  const uint64_t t0 = chip.clock().now();
  hal_fw_req(rig, 6, {0, 0, static_cast<uint8_t>(q5), static_cast<uint8_t>(q5 >> 8)});
  EXPECT_TRUE(wlan_test::logged("Common_StartStaQueue: queue 5 of staIdx 3 did not start"));
  EXPECT_EQ(slmCommonGetStaPrivInfo(3)->txQueueMask, 1u << 6);
  EXPECT_EQ(reg(chip, SLM_REG_QUEUE_CMD), (5u << 8) | 3);
  EXPECT_GE(chip.clock().now() - t0, sim::Clock::kTicksPerSecond / 5);  // 20,000 polls of 10 us
  EXPECT_TRUE(wlan_test::pools_full());
}

// The nested lock keeps the CCU WLAN IRQ and FIQ masked until the outer unlock;
// an unlock without a lock is not checked.
FW_TEST(SlmRecords, NestedInterruptLock) {
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  constexpr uint32_t kIrq = 123, kFiq = 122;
  bool inner_irq = true, inner_fiq = true, after_irq = false, after_fiq = false;
  uint32_t wrapped = 0;
  rig.host.component([&] {
    slmCommonIntrLock();
    slmCommonIntrLock();
    slmCommonIntrUnlock();
    inner_irq = sim::Chip::current().interrupts().enabled(kIrq);
    inner_fiq = sim::Chip::current().interrupts().enabled(kFiq);
    slmCommonIntrUnlock();
    after_irq = sim::Chip::current().interrupts().enabled(kIrq);
    after_fiq = sim::Chip::current().interrupts().enabled(kFiq);
    slmCommonIntrUnlock();
    wrapped = slmCommonIntrLockCount;
    slmCommonIntrLockCount = 0;
  });
  EXPECT_FALSE(inner_irq);
  EXPECT_FALSE(inner_fiq);
  EXPECT_TRUE(after_irq);
  EXPECT_TRUE(after_fiq);
  EXPECT_EQ(wrapped, 0xffffffffu);
  EXPECT_FALSE(chip.core().halted());
}

// The channel record, the test mode and the receive route.
FW_TEST(SlmRx, ChannelTestModeAndRoute) {
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  WLAN_LogSetMask(WLAN_MODULE_SLM, 6, 1);
  // 0x102: the record, 514 {514, 16, 0 at 12} to the HAL, coexistence told.
  const uint32_t mark = slm_test::history_mark();
  std::vector<uint8_t> body(16, 0);
  body[0] = 44;
  body[4] = 2;
  body[8] = 0;
  body[12] = 3;
  uint32_t r = 9;
  rig.host.component([&] { r = slmMsgDispatch(slm_msg(RWLANFW_HOST2FW_SET_CHANNEL_REQ, 24, body), 24); });
  EXPECT_EQ(r, 1u);
  EXPECT_EQ(slmCurrentChannel.channel, 44u);
  EXPECT_EQ(slmCurrentChannel.secondary, 2u);
  EXPECT_EQ(slm_test::history_since(mark, HAL_MSG_HISTORY_SLM), std::vector<uint32_t>{514});
  EXPECT_EQ(slmCoexContext.currentChannel, 44u) << "coexistence hears the channel";
  // The BSS entry follows only with feature 33 announced: without it nothing moves.
  EXPECT_FALSE(wlan_test::logged("mcc_ChannelSwitchAnnouncement: "));
  // slmBssChannelUpdate: the MCC call only when the other slot is valid.
  rig.host.component([&] {
    tHalMacContext* pMac = halGetMacContext();
    ASSERT_TRUE(wlan_test::valid_stations(pMac, {1}));
    const uint8_t bss = hal_table::g_sta[1].bssIdx;
    slmBssChannelUpdate(bss, 11, 0);
    EXPECT_EQ(halBssTableGetBssInfo(bss)->channel, 11);
    EXPECT_FALSE(wlan_test::logged("mcc_ChannelSwitchAnnouncement: "));
    const uint8_t other_bssid[6] = {0x02, 0, 0, 0, 0xcc, 1};
    uint8_t other = 0;
    halTable_GetBssIndex(pMac, other_bssid, &other);
    if (hal_table::bss_valid(pMac, bss ^ 1)) {
      slmBssChannelUpdate(bss, 36, 1);
      EXPECT_TRUE(wlan_test::logged("mcc_ChannelSwitchAnnouncement: channel Switch announcement on bssIdx"));
    }
  });
  // The diversion mask; the key (type << 4 | subtype) is taken modulo 256.
  struct Divert {
    uint32_t mask, type, subtype, result;
  } diverts[] = {{1, 0, 8, 1},  {2, 0, 8, 0},  {0xf, 1, 13, 0}, {4, 0, 4, 1},    {8, 0, 13, 1},
                 {2, 0, 5, 1},  {1, 16, 8, 1}, {4, 8, 4, 0},    {0xf, 0, 12, 0}, {0xf, 2, 8, 0}};
  for (const Divert& d : diverts) {
    WlanRxMgmtRt2Hal_SetDivergeMask(d.mask);
    EXPECT_EQ(WlanRxMgmtRt2Hal_IsDiverted(d.type, d.subtype), d.result) << d.mask << " " << d.type << d.subtype;
  }
  WlanRxMgmtRt2Hal_SetDivergeMask(0);
  EXPECT_EQ(WlanRxMgmtRt2Hal_InvokeRxHook(7), 7u);
  // 0x101: start places the firmware in the data path only from an empty mask.
  auto ftm = [&](uint32_t start) {
    std::vector<uint8_t> b(4, 0);
    b[0] = static_cast<uint8_t>(start);
    rig.host.component([&] { slmMsgDispatch(slm_msg(0x101, 12, b), 12); });
  };
  slmFwDataPathMask = 1u << 2;  // coexistence holds it already
  ftm(1);
  EXPECT_EQ(slmFwDataPathMask, 1u << 2 | 1u << 4);
  ftm(0);
  EXPECT_EQ(slmFwDataPathMask, 1u << 2);
  slmFwDataPathMask = 0;
  ftm(1);
  EXPECT_EQ(slmFwDataPathMask, 1u << 4);
  EXPECT_EQ(reg(chip, 0xfb080b14) >> 16 & 0xff, 0x10u);
  EXPECT_EQ(reg(chip, 0xfb0809a0) & (0x20c0 | 1u << 21), 0x20c0u);
  EXPECT_EQ(reg(chip, 0xfb0808f0) & 0x101u, 0u);
  ftm(0);
  EXPECT_EQ(slmFwDataPathMask, 0u);
  // 0x103: 515 with the receive statistics.
  slmFwRxWqStats.lastRssiByte = 0xc4;
  slmFwRxWqStats.macFilterFrames = 12;
  const uint32_t m2 = slm_test::history_mark();
  rig.host.component([&] { slmMsgDispatch(slm_msg(0x103, 8, {}), 8); });
  EXPECT_EQ(slm_test::history_since(m2, HAL_MSG_HISTORY_SLM), std::vector<uint32_t>{515});
  // The scan-result queue's interrupt: disabled, status written, the router told (it
  // has no scan module here, so nothing is posted).
  chip.memory().hw_set(0xfb080e84, 0);
  rig.host.component([] { WlanRxMgmtRt2Hal_ScanResultWQHandler(nullptr, SLM_SCAN_RESULT_WQ_SOURCE); });
  EXPECT_TRUE(wlan_test::logged("WlanRxMgmtRt2Hal_ScanResultWQHandler: ScanResultWQHandler : Disable the interrupt"));
  EXPECT_EQ(reg(chip, 0xfb080e84), 0x40000u);
  rig.host.component([] { WlanRxMgmtRt2Hal_IntrEnableScanResultWq(); });
  EXPECT_TRUE(wlan_test::pools_full());
}

// The test mode's receive filter, from registers of all ones and of zero; the receive
// counters in their order; message 0x101's answer and data path; the diversion switch.
FW_TEST(SlmRx, TestModeFilterAndCounters) {
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  struct Reg {
    uint32_t addr, fromOnes, fromZero;
  };
  const Reg regs[] = {
      {0xfb080a50, 0xffffffffu, 1u << 3},
      {0xfb080b14, 0xff10ffffu, 0x10u << 16},
      {0xfb0809a0, ~(1u << 21), 0x20c0u},
      {0xfb080980, ~(1u << 21), 0x20c0u},
      {0xfb0808f0, ~(1u | 1u << 8), 0u},
  };
  for (uint32_t start : {0xffffffffu, 0u}) {
    for (const Reg& r : regs) chip.memory().hw_set(r.addr, start);
    uint32_t rc = 9;
    rig.host.component([&] { rc = slmRxpConfigForFtm(); });
    EXPECT_EQ(rc, 0u);
    for (const Reg& r : regs) EXPECT_EQ(reg(chip, r.addr), start ? r.fromOnes : r.fromZero) << std::hex << r.addr;
  }
  chip.memory().hw_set(0xfb081800, 11);
  chip.memory().hw_set(0xfb080880, 22);
  chip.memory().hw_set(0xfb08248c, 33);
  uint32_t out[4] = {0, 0, 0, 0x5a5a5a5a};
  rig.host.component([&] { WlanRxMgmtRt2Hal_ReadRxCounters(out); });
  EXPECT_EQ(std::vector<uint32_t>(out, out + 4), (std::vector<uint32_t>{11, 22, 33, 0x5a5a5a5a}));

  // 0x101 is answered with 513. The firmware joins the data path (bit 21 of 0xfb0809b0
  // and 0xfb080990, the host path, cleared) only when the test mode is the first reason,
  // and leaves it (the bits set again) only when it was the last.
  struct Step {
    uint32_t maskBefore;
    uint8_t start;
    uint32_t hostPathBefore, hostPathAfter, maskAfter;
  };
  const Step steps[] = {
      {1u << 2, 1, 1, 1, 1u << 2 | 1u << 4},
      {1u << 2 | 1u << 4, 0, 0, 0, 1u << 2},
      {0, 1, 1, 0, 1u << 4},
      {1u << 4, 0, 0, 1, 0},
  };
  for (const Step& st : steps) {
    SCOPED_TRACE(testing::Message() << st.maskBefore << " " << int{st.start});
    slmFwDataPathMask = st.maskBefore;
    for (uint32_t a : {0xfb0809b0u, 0xfb080990u}) chip.memory().hw_set(a, st.hostPathBefore << 21);
    const uint32_t mark = slm_test::history_mark();
    rig.host.component([&] { slmMsgDispatch(slm_msg(0x101, 12, {st.start, 0, 0, 0}), 12); });
    EXPECT_EQ(slm_test::history_since(mark, HAL_MSG_HISTORY_SLM), std::vector<uint32_t>{513});
    EXPECT_EQ(slmFwDataPathMask, st.maskAfter);
    for (uint32_t a : {0xfb0809b0u, 0xfb080990u}) EXPECT_EQ(reg(chip, a) >> 21 & 1, st.hostPathAfter) << std::hex << a;
  }
  for (uint32_t mask : {0u, 1u, 8u, 0x80000000u}) {
    WlanRxMgmtRt2Hal_SetDivergeMask(mask);
    EXPECT_EQ(WlanRxMgmtRt2Hal_IsDivertEnabled(), mask ? 1u : 0u) << mask;
  }
  WlanRxMgmtRt2Hal_SetDivergeMask(0);
}

// With feature 33 announced, 0x102 moves the channel of the station BSS it names (role
// 3, BSS 0 or 1) when it differs; other roles and a BSS index of 2 only set the record.
FW_TEST(SlmRx, ChannelMessageMovesTheStationBss) {
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  std::vector<uint8_t> caps = wlan_test::hal_msg(175, 24);
  caps[8 + 33 / 8] = static_cast<uint8_t>(caps[8 + 33 / 8] | 1u << (33 % 8));
  rig.send(caps);
  rig.apps.read_packets(rig.wlan);
  uint8_t bss = 0;
  rig.host.component([&] {
    ASSERT_TRUE(wlan_test::valid_stations(halGetMacContext(), {1}));
    bss = hal_table::g_sta[1].bssIdx;
  });
  ASSERT_LT(bss, 2);
  struct Row {
    const char* name;
    uint8_t bssIdx;
    uint32_t role;
    bool moved;
  };
  const Row rows[] = {
      {"station BSS", bss, 3, true},
      {"access point role", bss, 1, false},
      {"role 4", bss, 4, false},
      {"BSS index 2", 2, 3, false},
  };
  uint32_t channel = 40;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    channel += 4;
    tHalBssEntry& e = hal_table::g_bss[bss];
    e.channel = 1;
    e.cbState = 0;
    std::vector<uint8_t> body(16, 0);
    hal_bytes::st32(body.data(), channel);
    hal_bytes::st32(body.data() + 4, 2);
    body[8] = r.bssIdx;
    hal_bytes::st32(body.data() + 12, r.role);
    rig.host.component([&] { slmMsgDispatch(slm_msg(RWLANFW_HOST2FW_SET_CHANNEL_REQ, 24, body), 24); });
    EXPECT_EQ(slmCurrentChannel.channel, channel);
    EXPECT_EQ(slmCurrentChannel.secondary, 2u);
    EXPECT_EQ(e.channel, r.moved ? channel : 1u);
    EXPECT_EQ(e.cbState, r.moved ? 2u : 0u);
  }
}

}  // namespace
