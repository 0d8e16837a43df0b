// The HAL debug module: the dump commands, the crash capture inside the fatal
// path, the flags and counters, and the GPIO register read-back against a model
// of the external chip's serial interface.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "err.h"
#include "firmware_test.h"
#include "hal_context.h"
#include "hal_debug.h"
#include "hal_gpio_if.h"
#include "wlan_test_support.h"

namespace {

using wlan_test::Rig;

// The task ring's text, oldest byte first.
std::string ring_text() {
  const WLAN_LogRing& r = gWlanLogRings[WLAN_LOG_RING_TASK];
  if (!r.bytes) return {};
  std::string s;
  uint32_t n = r.written < r.size ? r.written : r.size;
  for (uint32_t i = r.written - n; i != r.written; ++i) s += static_cast<char>(r.bytes[i & (r.size - 1)]);
  return s;
}
size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

TEST(HalDebugRegList, DistinctWordAlignedCoreRegisters) {
  std::set<uint32_t> seen(halDebugRegList, halDebugRegList + HAL_DBG_REG_LIST_SIZE);
  EXPECT_EQ(seen.size(), HAL_DBG_REG_LIST_SIZE);
  for (uint32_t a : halDebugRegList) EXPECT_EQ(a % 4, 0u) << std::hex << a;
}

FW_TEST(HalDebug, RegisterDumpPrintsEveryPairBetweenItsMarkers) {
  Rig rig(chip);
  chip.memory().hw_set(halDebugRegList[300], 0x1234abcd);
  rig.host.component([] { halDebug_DumpDebugCounters(halGetMacContext(), 0, 1); });
  std::string t = ring_text();
  size_t start = t.find("--------------------------Register Dump Start------------------------");
  size_t end = t.find("--------------------------Register Dump End------------------------");
  ASSERT_NE(start, std::string::npos);
  ASSERT_NE(end, std::string::npos);
  std::string body = t.substr(start, end - start);
  EXPECT_EQ(count(body, "] AD:0x"), HAL_DBG_REG_LIST_SIZE);
  char line[64];
  std::snprintf(line, sizeof line, "AD:0x%X=0x1234ABCD\n", halDebugRegList[300]);
  EXPECT_NE(body.find(line), std::string::npos);
  EXPECT_EQ(gHalDebug.regList[300].value, 0x1234abcdu);
}

FW_TEST(HalDebug, FrameFilterAndOutOfMemoryDumps) {
  Rig rig(chip);
  chip.memory().hw_set(HAL_DBG_FRAME_FILTER_BASE + 4 * 63, 0x55);
  rig.host.component([] {
    tHalMacContext* pMac = halGetMacContext();
    halDebug_Start(pMac, nullptr);
    halDebug_RxpOutOfMemory(pMac);
    halDebug_RxpOutOfMemory(pMac);
    halDebug_DumpDebugCounters(pMac, 0, 2);
    halDebug_DumpDebugCounters(pMac, 0, 4);
    halDebug_DumpDebugCounters(pMac, 0, 9);  // does nothing
  });
  std::string t = ring_text();
  EXPECT_EQ(count(t, "] Index:0x"), HAL_DBG_FRAME_FILTER_REGS);
  EXPECT_NE(t.find("Index:0x3F=0x55\n"), std::string::npos);
  EXPECT_NE(t.find("pMac->halDbgFlags.gCntRxpSysOutOFMem 2\n"), std::string::npos);
}

FW_TEST(HalDebugFlags, StartSetsTheSwitchesAndClearsTheCount) {
  Rig rig(chip);
  struct Case {
    uint32_t before, after;
  } cases[] = {{0, 0xd}, {0xffffffff, 0xfffd}, {0x00050002, 0xd}};  // bit 1 clears, the count goes
  static tHalMacContext ctx;
  for (const Case& c : cases) {
    ctx.halDbgFlags = c.before;
    halDebug_Start(&ctx, nullptr);
    EXPECT_EQ(ctx.halDbgFlags, c.after) << std::hex << c.before;
  }
  ctx.halDbgFlags = 0xffff0000;
  rig.host.component([] { halDebug_RxpOutOfMemory(&ctx); });  // the 16-bit count wraps inside its field
  EXPECT_EQ(ctx.halDbgFlags, 0u);
}

FW_TEST(HalDebug, CountersResetOnlyWhenEnabledAndAreLogged) {
  Rig rig(chip);
  for (const tHalDbgCounter& c : halDebugCounters) chip.memory().hw_set(c.address, 7);
  rig.host.component([] {
    halDebug_EnableCounters(nullptr);
    halDebug_ResetCounters();
  });
  EXPECT_EQ(chip.memory().reg(HAL_DBG_COUNTER_CTRL).value, 0xffu);
  EXPECT_EQ(chip.memory().reg(halDebugCounters[0].address).value, 7u);
  rig.host.component([] {
    halDebug_ReadCounter(halGetMacContext());
    static const int on = 1;
    halDebug_EnableCounters(&on);
    halDebug_ResetCounters();
  });
  for (const tHalDbgCounter& c : halDebugCounters) EXPECT_EQ(chip.memory().reg(c.address).value, 0u);
  EXPECT_TRUE(wlan_test::logged("halDebug_ReadCounter"));
  EXPECT_TRUE(wlan_test::logged("  TXP_NR_FRAMES_XMIT 0x00000007"));
}

// The BD-chain handshake of the buffer manager: the read request completes at
// once, the state read only for queues below 8 (the others time out).
void model_bd_chain(sim::Chip& chip) {
  auto& m = chip.memory();
  m.reg(0xfb08010c).on_write = [&m](uint32_t, uint32_t v) {
    if (v == 1) m.reg(0xfb08010c).value = 1u << 31 | 1;
    m.reg(0xfb080110).value = 0x800 | (m.reg(0xfb080100).value >> 8);  // the entry, bit 11 dropped
    m.reg(0xfb080114).value = 0x0123 << 16 | 0x0456;
  };
  m.reg(0xfb080174).on_write = [&m](uint32_t, uint32_t q) {
    m.reg(0xfb080174).value = q < 8 ? q : (1u << 31 | q);
    m.reg(0xfb080178).value = q | 0x4;
  };
}

FW_TEST(HalDebug, FatalErrorRunsTheCaptureOnceAndStillHaltsWithItsMessage) {
  Rig rig(chip);
  rig.open_and_start();
  model_bd_chain(chip);
  chip.memory().hw_set(0xfb080000, 3);  // three BDs in the pointer list
  chip.memory().hw_set(0xfb080164, 0x64);
  const uint32_t debugSelect = chip.memory().reg(0xfb0801ec).value;
  gHalDebug.captureAll = 1;
  rig.host.component([] {
    halDebug_Open(halGetMacContext(), nullptr);  // a second open keeps one registration
    ERR_FATAL_FILE("dbgTest", "broken %d", 5, 0, 0);
  });
  ASSERT_TRUE(chip.core().halted());
  EXPECT_EQ(chip.halt().file, "dbgTest");
  EXPECT_EQ(gHalDebug.captures, 1u);
  EXPECT_EQ(gHalDebug.regList[0].address, halDebugRegList[0]);
  // Test bus: 4 + 3 + 22 + 1 pairs; the last selector left in bits 8..12.
  EXPECT_EQ(chip.memory().reg(0xfb2050f4).value & 0xf, 0xfu);
  EXPECT_EQ(chip.memory().reg(0xfb21c050).value & (1u << 12), 1u << 12);
  EXPECT_EQ(chip.memory().reg(0xfb20502c).value & 0xff, 0x70u);
  const tHalDbgBdChain& ok = gHalDebug.bdChain[3][10];
  EXPECT_EQ(ok.valid, 1);
  EXPECT_EQ(ok.bd, 10);
  EXPECT_EQ(ok.next, 0x123u);
  EXPECT_EQ(ok.prev, 0x456u);
  EXPECT_EQ(ok.state, 3u);
  EXPECT_EQ(gHalDebug.bdChain[12][0].valid, 1);
  EXPECT_EQ(gHalDebug.bdChain[12][0].state, 0xffffffffu);
  EXPECT_EQ(gHalDebug.bdPointer[2], chip.wlan().bmu().link(2));  // read through the command space
  EXPECT_NE(gHalDebug.bdPointer[2], 0u);
  EXPECT_EQ(gHalDebug.bdWords[2047].data0, 0x64u);
  EXPECT_EQ(gHalDebug.bdWords[0].data0, 0u);
  EXPECT_EQ(chip.memory().reg(0xfb0801ec).value, debugSelect);  // the remembered value is back
}

FW_TEST(HalDebug, CrashDumpCommandCapturesThenPrintsQueuesBdWordsAndTraceBuffers) {
  Rig rig(chip);
  gHalDebug.captureAll = 1;
  chip.memory().hw_set(0xfb080cdc, 0xc0de);
  chip.wlan().bmu().hw_push(27, 0x345);  // queue 27 holds one BD: its tail
  rig.host.component([] { halDebug_DumpDebugCounters(halGetMacContext(), 0, 5); });
  EXPECT_EQ(gHalDebug.captures, 1u);
  std::string t = ring_text();  // the 2048 read-out lines wrap the ring: the tail is left
  EXPECT_NE(t.find("Index:0x2047) data0:0x0, data1:0x0, data2:0x0\n"), std::string::npos);
  EXPECT_NE(t.find("--------------------------Dump Bd Index Stop------------------------"), std::string::npos);
  EXPECT_NE(t.find("TB_LOW_REG1 0xC0DE,TB_HI_REG1 0x0,\n"), std::string::npos);
  EXPECT_NE(t.find("TB_LOW_REG2 0xC0DE,TB_HI_REG2 0x0,\n"), std::string::npos);
  EXPECT_EQ(gHalDebug.wq[27].tail, 0x345);
}

FW_TEST(HalDebug, ClosedModuleLeavesTheFatalPathAlone) {
  Rig rig(chip);
  rig.host.component([] {
    halDebug_Close(halGetMacContext(), nullptr);
    ERR_FATAL_FILE("dbgTest", "after close", 0, 0, 0);
  });
  ASSERT_TRUE(chip.core().halted());
  EXPECT_EQ(chip.halt().message, "after close");
  EXPECT_EQ(gHalDebug.captures, 0u);
}

FW_TEST(HalDebug, CaptureMarksChainsInvalidWhenTheReadNeverCompletes) {
  Rig rig(chip);
  chip.wlan().bmu().hold(sim::BmuModel::kHoldQueueAccess, true);  // the queue read never completes
  gHalDebug.captureAll = 1;
  rig.host.component([] { halDebug_CrashCapture(); });
  EXPECT_EQ(gHalDebug.bdChain[0][0].valid, 0);
  EXPECT_EQ(gHalDebug.bdChain[15][10].bd, 0);
  // A chain read the hardware forbids (bit 6 of 0xfb080eb4) is skipped whole.
  gHalDebug.bdChain[0][0].valid = 9;
  chip.memory().hw_set(0xfb080eb4, 1u << 6);
  rig.host.component([] { halDebug_CrashCapture(); });
  EXPECT_EQ(gHalDebug.bdChain[0][0].valid, 9);
}

// The external chip at the end of the five lines: it shifts in the command on
// each rising clock edge while selected, then drives its register's value out
// three bits a read cycle.
struct ExtChip {
  DalDeviceHandle handle{};
  DalTlmmInterface dev{};
  uint32_t level[41] = {};
  bool output[41] = {};
  uint32_t alt_config = 0, fail_config = 0;
  uint32_t command = 0, in_bits = 0, clock_rises = 0;
  bool bad = false;
  static ExtChip* self;
  static uint16_t value_of(uint32_t reg) { return static_cast<uint16_t>(reg * 0x0101 ^ 0xa5c3); }

  ExtChip() {
    self = this;
    handle.dwDalHandleId = DALDEVICE_HANDLE_MAGIC;
    handle.pVtbl = &dev.common;
    dev.ConfigGpio = [](DalDeviceHandle*, uint32_t c, uint32_t) -> DALResult {
      uint32_t line = c >> 4 & 0x3ff;
      if (line == self->fail_config) return DAL_ERROR;
      self->output[line] = c >> 14 & 1;
      if ((c & 0xf) == 1) ++self->alt_config;
      return DAL_SUCCESS;
    };
    dev.GpioOut = [](DalDeviceHandle*, uint32_t c, uint32_t high) -> DALResult {
      self->set(c >> 4 & 0x3ff, high);
      return DAL_SUCCESS;
    };
    dev.ReadGpio = [](DalDeviceHandle*, uint32_t c, uint32_t* high) -> DALResult {
      // Bits come least significant first: line 38, 37, 36 in each read cycle.
      static const uint32_t order[3] = {38, 37, 36};
      uint32_t line = c >> 4 & 0x3ff, k = self->in_bits++;
      if (line != order[k % 3] || self->output[line] || k >= 16) self->bad = true;
      *high = value_of(self->command >> 3) >> k & 1;
      return DAL_SUCCESS;
    };
  }
  void set(uint32_t line, uint32_t high) {
    if (line == 39 && high) command = clock_rises = in_bits = 0;
    if (line == 40 && high && !level[40] && clock_rises < 5) {
      command |= (level[38] | level[37] << 1 | level[36] << 2) << (3 * clock_rises);
      ++clock_rises;
    }
    level[line] = high;
  }
};
ExtChip* ExtChip::self = nullptr;

TEST(HalDebugExtRegs, ReadsEveryRegisterOverTheSerialLines) {
  ExtChip ext;
  gHalDebug.gpio = &ext.handle;
  EXPECT_EQ(halDebug_ReadExtRegs(), 0u);
  for (uint32_t r = 0; r < HAL_DBG_EXT_REGS; ++r) ASSERT_EQ(gHalDebug.extRegs[r], ExtChip::value_of(r)) << r;
  EXPECT_FALSE(ext.bad);
  EXPECT_EQ(ext.in_bits, 16u);
  EXPECT_EQ(ext.command, 254u * 8 + 3);  // the last register's command word
  EXPECT_EQ(ext.alt_config, 5u);   // all five lines back to their alternate function
  EXPECT_EQ(ext.level[39], 0u);
  gHalDebug.gpio = nullptr;
}

FW_TEST(HalDebug, ReadBackRefusedWithoutConfiguredLines) {
  Rig rig(chip);
  rig.open_and_start();
  ExtChip ext;
  ext.fail_config = 38;
  uint32_t result = 0, none = 0;
  rig.host.component([&] {
    gHalDebug.gpio = &ext.handle;
    result = halDebug_ReadExtRegs();
    gHalDebug.gpio = nullptr;
    none = halDebug_ReadExtRegs();  // the boot found no GPIO controller
  });
  EXPECT_EQ(result, 1u);
  EXPECT_EQ(none, 1u);
  EXPECT_EQ(ext.clock_rises, 0u);
  EXPECT_TRUE(wlan_test::logged("Configuration of TLMM GPIOs as IO pins failed"));
  // The boot kept the pin-multiplexing driver, which reports the pin interface.
  EXPECT_FALSE(wlan_test::logged("no external register read-back"));
}

}  // namespace
