// The dump commands through "WLAN_CTRL": the response, the dispatch rule, the table,
// the printers, and the commands of every group with their refusals.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "chip_wlan.h"
#include "firmware_test.h"
#include "hal_bmu.h"
#include "hal_cfg.h"
#include "hal_clock.h"
#include "hal_context.h"
#include "hal_debug.h"
#include "hal_dump.h"
#include "hal_dump_print.h"
#include "hal_mem_map.h"
#include "hal_slm_if.h"
#include "hal_table_entries.h"
#include "hal_monitor.h"
#include "hal_msg.h"
#include "hal_mtu.h"
#include "hal_ps.h"
#include "hal_ra_ctx.h"
#include "hal_ra_sta.h"
#include "hal_rxp.h"
#include "hal_rate_table.h"
#include "hal_tpe.h"
#include "phy_tx_power.h"
#include "hal_callees.h"
#include "slm_links.h"
#include "slm_mcc.h"
#include "wlan_log.h"
#include "wlan_test_support.h"

namespace {

using wlan_test::Rig;

struct Rsp {
  uint32_t status = 0xffffffff, length = 0xffff;
  std::vector<uint8_t> data;
  size_t size = 0;
};

uint32_t ld32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

// Every packet the host reads after one dump command.
std::vector<std::vector<uint8_t>> send_dump(Rig& rig, uint32_t id, uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4) {
  std::vector<uint8_t> m = wlan_test::hal_msg(HAL_DUMP_COMMAND_REQ, HAL_DUMP_REQ_LEN);
  const uint32_t words[5] = {id, a1, a2, a3, a4};
  std::memcpy(m.data() + 8, words, sizeof words);
  rig.send(m);
  auto packets = rig.apps.read_packets(rig.wlan);
  rig.chip.run_until_idle();
  return packets;
}

// The dump command's own answers (type 122, 516 bytes) among them.
size_t dump_answers(const std::vector<std::vector<uint8_t>>& packets) {
  size_t n = 0;
  for (const auto& p : packets) n += p.size() == HAL_DUMP_RSP_LEN && (p[0] | p[1] << 8) == HAL_DUMP_COMMAND_RSP;
  return n;
}

Rsp dump(Rig& rig, uint32_t id, uint32_t a1 = 0, uint32_t a2 = 0, uint32_t a3 = 0, uint32_t a4 = 0) {
  Rsp r;
  auto packets = send_dump(rig, id, a1, a2, a3, a4);
  EXPECT_EQ(packets.size(), 1u);
  if (packets.empty()) return r;
  const std::vector<uint8_t>& p = packets[0];
  r.size = p.size();
  EXPECT_EQ(p[0] | p[1] << 8, HAL_DUMP_COMMAND_RSP);
  EXPECT_EQ(ld32(&p[4]), HAL_DUMP_RSP_LEN);
  r.status = ld32(&p[8]);
  r.length = p[12] | p[13] << 8;
  if (r.status == 0 && r.length <= 500) r.data.assign(p.begin() + 16, p.begin() + 16 + r.length);
  return r;
}

struct Started {
  explicit Started(sim::Chip& c) : rig(c) { EXPECT_EQ(rig.open_and_start().size(), 1u); }
  Rig rig;
  tHalMacContext* pMac = halGetMacContext();
};

FW_TEST(HalDump, ResponseAndDispatch) {
  Started st(chip);
  Rsp r = dump(st.rig, 7, 0xfb21c000);
  EXPECT_EQ(r.size, HAL_DUMP_RSP_LEN);
  EXPECT_EQ(r.status, 0u);
  ASSERT_EQ(r.length, 4u);
  EXPECT_EQ(ld32(r.data.data()), Rig::kChipVersion);
  for (uint32_t id : {0u, 1000u}) {
    r = dump(st.rig, id);
    EXPECT_EQ(r.status, 5u) << id;
    EXPECT_TRUE(wlan_test::logged("Received Dump Command not present"));
  }
  // 8 writes and reads back; 18 and 22 refuse what their registers cannot hold.
  r = dump(st.rig, 8, 0xfb081240, 0x1234);
  EXPECT_EQ(r.length, 0u);
  EXPECT_EQ(chip.memory().hw_value(0xfb081240), 0x1234u);
  EXPECT_TRUE(wlan_test::logged("Register Value Written = 0x00001234"));
  r = dump(st.rig, 18, 2, 0x7ff, 3);
  EXPECT_EQ(chip.memory().hw_value(0xfb080014 + 8), 3u << 16 | 0x7ff);
  const uint32_t d = chip.memory().hw_value(0xfb08008c);
  EXPECT_EQ(dump(st.rig, 18, 11, 1, 1).status, 0u);
  EXPECT_EQ(dump(st.rig, 22, 32).status, 0u);
  EXPECT_EQ(chip.memory().hw_value(0xfb08008c), d);
  EXPECT_TRUE(wlan_test::logged("BMU module 11 is not one of the 11: refused"));
  EXPECT_TRUE(wlan_test::logged("WQ 32 is beyond the 32-bit disable mask: refused"));
  // A register outside the WLAN windows: refused, nothing read, the firmware runs.
  r = dump(st.rig, 7, 0x40000000);
  EXPECT_EQ(r.status, 0u);
  EXPECT_EQ(r.length, 0u);
  EXPECT_TRUE(chip.memory().faults().empty());
  EXPECT_FALSE(chip.core().halted());
  // 98 fills an insert slot of the image.
  uint32_t cursor = st.pMac->hal.regBckup.fixedEnd;
  st.rig.host.component([&] { halRegBckup_LoadInsertSlots(st.pMac, &cursor); });
  dump(st.rig, 98, 0, 0xfb081234, 5, 1);
  uint32_t w = 0;
  std::memcpy(&w, chip.memory().to_host(st.pMac->hal.regBckup.insertStart, 4), 4);
  EXPECT_EQ(w, 0x081235u);
}

FW_TEST(HalDump, DeviceMemoryReadsAndRefusals) {
  Started st(chip);
  const uint32_t base = HAL_MEMMAP_BASE + 0x40;
  for (uint32_t i = 0; i < 100; ++i) {
    const uint32_t v = 0xa0000000 + i;
    std::memcpy(chip.memory().to_host(base + 4 * i, 4), &v, 4);
  }
  // Block 4, 100 words: 64 in the reply, all 100 logged.
  Rsp r = dump(st.rig, 9, base + 2, 100, 4);
  ASSERT_EQ(r.length, 256u);
  for (uint32_t i = 0; i < 64; ++i) EXPECT_EQ(ld32(&r.data[4 * i]), 0xa0000000 + i);
  EXPECT_TRUE(wlan_test::logged("debug Value = ?400"));
  // A 4-word row logs its 16 bytes, mem0 to mem15.
  EXPECT_TRUE(wlan_test::logged("mem15 Value = "));
  EXPECT_FALSE(wlan_test::logged("mem16 Value = "));
  r = dump(st.rig, 9, base, 3, 1);
  EXPECT_EQ(r.length, 12u);
  // The key tables are never read or logged.
  const uint32_t key = halMemMap_Get(st.pMac, MEMMAP_KEY_DESC), mic = halMemMap_Get(st.pMac, MEMMAP_MIC_KEY);
  for (uint32_t a : {key, mic + 4}) {
    r = dump(st.rig, 9, a, 4, 4);
    EXPECT_EQ(r.status, 0u);
    EXPECT_EQ(r.length, 0u);
  }
  EXPECT_TRUE(wlan_test::logged("holds keys: refused"));
  // Outside the WLAN device areas, and address 0.
  r = dump(st.rig, 9, 0x0d200000, 4, 1);
  EXPECT_EQ(r.length, 0u);
  EXPECT_TRUE(wlan_test::logged("outside the WLAN device areas: refused"));
  r = dump(st.rig, 9, 0, 4, 1);
  EXPECT_EQ(r.length, 0u);
  EXPECT_TRUE(wlan_test::logged("Invalid address 0x00000000"));
  // 10 zeroes inside an area and refuses outside.
  dump(st.rig, 10, base, 8);
  uint32_t v = 1;
  std::memcpy(&v, chip.memory().to_host(base + 4, 4), 4);
  EXPECT_EQ(v, 0u);
  EXPECT_TRUE(chip.memory().faults().empty());
}

FW_TEST(HalDump, BmuPrinters) {
  Started st(chip);
  dump(st.rig, 19);
  EXPECT_TRUE(wlan_test::logged("WQ 0: 0x80 (128)"));
  EXPECT_TRUE(wlan_test::logged("WQ 26: 0x0 (0)"));
  dump(st.rig, 20, 27);
  EXPECT_TRUE(wlan_test::logged("WQ 27: Head 0x1"));
  EXPECT_TRUE(wlan_test::logged("BD Index 1 pBd = 0xfb29a080"));
  EXPECT_EQ(dump(st.rig, 20, 28).length, 0u);
  EXPECT_EQ(dump(st.rig, 21, 5000).length, 0u);
  EXPECT_EQ(dump(st.rig, 25).status, 0u);
}

// The response is zero outside its header words and the reply: no stale bytes.
FW_TEST(HalDump, ResponseBytesBeyondTheReplyAreZero) {
  Started st(chip);
  auto packets = send_dump(st.rig, 7, 0xfb21c000, 0, 0, 0);
  ASSERT_EQ(packets.size(), 1u);
  const std::vector<uint8_t>& p = packets[0];
  ASSERT_EQ(p.size(), HAL_DUMP_RSP_LEN);
  EXPECT_EQ(p[2] | p[3] << 8, 0) << "version";
  EXPECT_EQ(p[12] | p[13] << 8, 4);
  EXPECT_EQ(p[14] | p[15] << 8, 0);
  for (size_t i = 20; i < p.size(); ++i) EXPECT_EQ(p[i], 0u) << i;
}

// 21 prints BDs 1 to 2047 and refuses index 0 and 2048.
FW_TEST(HalDump, BdPrintStandsOnItsBounds) {
  Started st(chip);
  for (uint32_t bd : {1u, 2047u}) {
    EXPECT_EQ(dump(st.rig, 21, bd).status, 0u);
    EXPECT_TRUE(wlan_test::logged(("BD Index " + std::to_string(bd) + " pBd = ").c_str())) << bd;
    EXPECT_FALSE(wlan_test::logged(("BD " + std::to_string(bd) + " is not a BD index: refused").c_str())) << bd;
  }
  for (uint32_t bd : {0u, 2048u}) {
    EXPECT_EQ(dump(st.rig, 21, bd).status, 0u);
    EXPECT_TRUE(wlan_test::logged(("BD " + std::to_string(bd) + " is not a BD index: refused").c_str())) << bd;
    EXPECT_FALSE(wlan_test::logged(("BD Index " + std::to_string(bd) + " pBd = ").c_str())) << bd;
  }
}

// 42: 2 lets a counter reset (0) clear the counters, 3 stops that again.
FW_TEST(HalDump, CounterResetCommands) {
  Started st(chip);
  auto& mem = chip.memory();
  const uint32_t a = halDebugCounters[0].address;
  mem.reg(a).value = 7;
  mem.reg(HAL_DBG_COUNTER_CTRL).value = 0;
  dump(st.rig, 42, 3);
  dump(st.rig, 42, 0);
  EXPECT_EQ(mem.reg(HAL_DBG_COUNTER_CTRL).value, 0xffu);
  EXPECT_EQ(mem.reg(a).value, 7u);
  dump(st.rig, 42, 2);
  EXPECT_EQ(mem.reg(a).value, 7u);
  dump(st.rig, 42, 0);
  EXPECT_EQ(mem.reg(a).value, 0u);
  mem.reg(a).value = 5;
  dump(st.rig, 42, 3);
  dump(st.rig, 42, 0);
  EXPECT_EQ(mem.reg(a).value, 5u);
}

FW_TEST(HalDump, SettingsAndInjectedMessages) {
  Started st(chip);
  // 91: BSS 255 sets every BSS entry, BSS 5 only the HAL's value.
  dump(st.rig, 91, 7, 255);
  for (uint32_t b = 0; b < st.pMac->hal.bssTableSize && b < HAL_NUM_BSSID; ++b)
    EXPECT_EQ(hal_table::g_bss[b].psParams.ucMaxPsPollBeforePm0, 7u) << b;
  dump(st.rig, 91, 9, 5);
  EXPECT_EQ(st.pMac->hal.dump.maxPsPoll, 9u);
  EXPECT_EQ(hal_table::g_bss[0].psParams.ucMaxPsPollBeforePm0, 7u);
  // 72: single debug flags and all four.
  dump(st.rig, 72, 32, 0);
  EXPECT_EQ(st.pMac->halDbgFlags & 0xf, 0u);
  dump(st.rig, 72, 2, 1);
  EXPECT_EQ(st.pMac->halDbgFlags & 0xf, 4u);
  // 43: the DPU's error inspection on, then off with the configuration's shadow back.
  dump(st.rig, 43, 1);
  EXPECT_EQ(chip.memory().hw_value(0xfb081820), 0x9fffffu);
  EXPECT_EQ(chip.memory().hw_value(0xfb081878), 0xfff80001u);
  dump(st.rig, 43, 0);
  EXPECT_EQ(chip.memory().hw_value(0xfb081820), 0x808040u);
  EXPECT_EQ(chip.memory().hw_value(0xfb081878), st.pMac->hal.dpu.shadow1878);
  dump(st.rig, 42, 7);
  EXPECT_TRUE(wlan_test::logged("Invalid arg 7"));
  // 41: the suspend indication goes through the HAL's own dispatcher.
  const uint32_t mark = halMsgHistory.index;
  dump(st.rig, 41, 1);
  EXPECT_EQ(Rig::history_ids(mark), (std::vector<uint32_t>{HAL_DUMP_COMMAND_REQ, 131}));
  // 23 with 1: a later fatal BMU error requests the reset at once.
  dump(st.rig, 23, 1);
  EXPECT_EQ(gHalBmuTrace.recoveryDisabled, 1u);
  gHalBmuTrace.recoveryDisabled = 0;
  // 55: the descriptor goes into a BD that is released again.
  sim::BmuModel& bmu = chip.wlan().bmu();
  const uint32_t bd = bmu.queue(0).front();
  dump(st.rig, 55, 3, 0x22, 0x5);
  const uint8_t* d = bmu.bd_bytes(bd);
  EXPECT_EQ(d[0], 8u);
  EXPECT_EQ(d[3], 5u);
  EXPECT_EQ(d[16], 13u);
  EXPECT_EQ(d[40], 8u);
  EXPECT_EQ(d[43], 5u);
  EXPECT_EQ(d[47], 0x22u);
  EXPECT_EQ(bmu.check_ownership(), "");
  EXPECT_EQ(dump(st.rig, 55, 32, 1, 1).length, 0u);
  EXPECT_TRUE(wlan_test::logged("station 32 beyond the flow-control mask: refused"));
}

FW_TEST(HalDump, RatePhyAndSapCommands) {
  Started st(chip);
  dump(st.rig, 214, 12);
  EXPECT_EQ(st.pMac->hal.raGlobal.weakLinkFailThresh, 12u);
  // 268: priority 5 is bits 8-15 of the DIFS limits; 8 and up only write it back.
  chip.memory().hw_set(0xfb081404, 0x11223344);
  dump(st.rig, 268, 5, 0x99);
  EXPECT_EQ(chip.memory().hw_value(0xfb081404), 0x11229944u);
  dump(st.rig, 268, 8, 0x55);
  EXPECT_EQ(chip.memory().hw_value(0xfb081404), 0x11229944u);
  EXPECT_TRUE(wlan_test::logged("invalid arg1"));
  // 243 programs nothing, for a valid pair or not.
  dump(st.rig, 243, 1, 1);
  EXPECT_FALSE(wlan_test::logged("Incorrect Tx/Rx chain selection"));
  dump(st.rig, 243, 2, 0);
  EXPECT_TRUE(wlan_test::logged("Incorrect Tx/Rx chain selection"));
  dump(st.rig, 245, 1);
  EXPECT_EQ(chip.memory().hw_value(0xfb010008), 2u);
  // 256: an 8-byte type-250 message dispatched from the host priority, which the scan
  // manager hands its roam-scan client (the motion event) before the HAL's table.
  const uint32_t mark = halMsgHistory.index;
  dump(st.rig, 256, 1);
  EXPECT_EQ(Rig::history_ids(mark), (std::vector<uint32_t>{HAL_DUMP_COMMAND_REQ}));
  EXPECT_TRUE(wlan_test::logged("Received motion start event"));
}

// 26: the firmware stops 250 ms of virtual time later.
FW_TEST(HalDump, DataAbortStopsTheFirmwareLater) {
  Started st(chip);
  const uint64_t t0 = chip.clock().now();
  dump(st.rig, 26, 0, 0);  // answered, then the idle firmware runs into the timer
  ASSERT_TRUE(chip.core().halted());
  EXPECT_EQ(chip.halt().message, "dump command 26: data abort");
  const uint64_t spent = chip.clock().now() - t0;
  EXPECT_GE(spent, sim::Clock::kTicksPerSecond / 4);
  EXPECT_LT(spent, sim::Clock::kTicksPerSecond / 2);  // the timer service rounds up
}

// A request shorter than its fields is refused with 5 and freed.
FW_TEST(HalDump, AShortRequestIsRefused) {
  Started st(chip);
  std::vector<uint8_t> m = wlan_test::hal_msg(HAL_DUMP_COMMAND_REQ, 20);
  st.rig.send(m);
  EXPECT_TRUE(wlan_test::logged("dump command of 20 bytes refused"));
  EXPECT_TRUE(wlan_test::pools_full());
}

}  // namespace

namespace {

// The WLAN logger's task ring since `from` bytes were written.
std::string log_since(uint64_t from) {
  const WLAN_LogRing& r = gWlanLogRings[WLAN_LOG_RING_TASK];
  std::string all(reinterpret_cast<const char*>(r.bytes), r.size);
  if (r.written > r.size) {
    const size_t at = r.written & (r.size - 1);
    all = all.substr(at) + all.substr(0, at);
  } else {
    all.resize(r.written);
  }
  const uint64_t fresh = r.written - from;
  if (fresh < all.size()) all = all.substr(all.size() - fresh);
  return all;
}

// Occurrences of `text` in the WLAN logger's task ring since `from` bytes were written.
size_t count_logged(const char* text, uint64_t from) {
  const std::string all = log_since(from);
  size_t n = 0;
  for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++n;
  return n;
}

uint64_t log_mark() { return gWlanLogRings[WLAN_LOG_RING_TASK].written; }

}  // namespace

// The table: 181 records in order, 13 group titles without handlers, 269 held twice,
// 260 and 266 on one handler, every command with a help text.
TEST(HalDumpTable, RecordsTitlesAndNumbers) {
  ASSERT_EQ(halDumpCmdCount, 181u);
  uint32_t titles = 0, last = 0, n269 = 0;
  tHalDumpHandler h260 = nullptr, h266 = nullptr;
  for (uint32_t i = 0; i < halDumpCmdCount; ++i) {
    const tHalDumpCmd& c = halDumpCmdTable[i];
    ASSERT_NE(c.help, nullptr) << i;
    EXPECT_NE(c.help[0], '\0') << i;
    if (c.id == 0) {
      ++titles;
      EXPECT_EQ(c.handler, nullptr) << c.help;
      continue;
    }
    EXPECT_NE(c.handler, nullptr) << c.id;
    EXPECT_GE(c.id, last) << "record " << i << " out of order";
    last = c.id;
    n269 += c.id == 269;
    if (c.id == 260) h260 = c.handler;
    if (c.id == 266) h266 = c.handler;
  }
  EXPECT_EQ(titles, 13u);
  EXPECT_EQ(n269, 2u);
  EXPECT_EQ(h260, h266);
  EXPECT_STREQ(halDumpCmdTable[0].help, "HAL Specific (50-299)");
  EXPECT_STREQ(halDumpCmdTable[85].help, "RateAdaptation (179-220)");
  EXPECT_STREQ(halDumpCmdTable[180].help, "Power manager test command PM_SetPowerModeWithOverride");
  EXPECT_EQ(halDumpCmdTable[84].id, 128u);
}

// The printers: one row per command, what its first lines say.
FW_TEST(HalDump, Printers) {
  Started st(chip);
  struct Row {
    uint32_t id, a1, a2;
    const char* line;
  };
  const Row rows[] = {
      {14, 0, 0, "**** MTU REGISTER VALUES ****"},
      {14, 0, 0, "cwMin: "},
      {16, 99, 0, "STA 99 invalid"},
      {17, 0, 0, "|  0 | IDLE BD  |"},
      {17, 0, 0, "| 17 | DPU ERR  |"},
      {17, 0, 0, "| 27 | INVALID  |"},
      {50, 0, 0, "pMac Size Breakup"},
      {64, 0, 0, "STATION DESCRIPTORS for all"},
      {70, 0, 0, "Current global link state = "},
      {108, 0, 0, "IMPS Disabled"},
      {242, 0, 0, "Dumping txfir 20MHz OFDM filter coefficients"},
      {248, 0, 0, "productId "},
      {248, 6, 40, "mfgSN index 40 invalid"},
      {248, 99, 0, "NV sub-command 99 invalid"},
      {299, 0, 0, "[255] kind 0"},
  };
  for (const Row& r : rows) {
    const uint64_t mark = log_mark();
    Rsp rsp = dump(st.rig, r.id, r.a1, r.a2);
    EXPECT_EQ(rsp.status, 0u) << r.id;
    EXPECT_EQ(rsp.length, 0u) << r.id;
    EXPECT_EQ(count_logged(r.line, mark), 1u) << r.id << " " << r.line;
  }
  // 242 prints the four 20 MHz OFDM filter words from 0xfb01800c on and the
  // eight tx IQ calibration words from 0xfb018800 on, four a line.
  for (uint32_t i = 0; i < 4; ++i) chip.memory().hw_set(0xfb01800c + 4 * i, 0xa1 + i);
  for (uint32_t i = 0; i < 8; ++i) chip.memory().hw_set(0xfb018800 + 4 * i, 0xc1 + i);
  const uint64_t fir_mark = log_mark();
  dump(st.rig, 242);
  EXPECT_EQ(count_logged("a1  a2  a3  a4\n", fir_mark), 1u);
  EXPECT_EQ(count_logged("c1  c2  c3  c4\n", fir_mark), 1u);
  EXPECT_EQ(count_logged("c5  c6  c7  c8\n", fir_mark), 1u);
  // 17's table has the 28 work queues 0 to 27, no more.
  uint64_t wq_mark = log_mark();
  dump(st.rig, 17);
  EXPECT_EQ(count_logged("| 27 |", wq_mark), 1u);
  EXPECT_EQ(count_logged("| 28 |", wq_mark), 0u);
  // With a valid BSS the power-save print names its BMPS state, not IMPS.
  hal_table::g_bss[0].flags |= 1;
  uint64_t mark = log_mark();
  dump(st.rig, 108);
  EXPECT_EQ(count_logged("BSS 0 : BMPS Disabled", mark), 1u);
  EXPECT_EQ(count_logged("IMPS", mark), 0u);
  mark = log_mark();
  dump(st.rig, 70);
  EXPECT_EQ(count_logged("BSS[0] link state = ", mark), 1u);
  hal_table::g_bss[0].flags &= static_cast<uint8_t>(~1u);
  // No valid station: one invalid line per entry; 19 prints 27 heads.
  mark = log_mark();
  dump(st.rig, 15);
  EXPECT_EQ(count_logged("is invalid", mark), st.pMac->hal.staTableSize);
  mark = log_mark();
  dump(st.rig, 19);
  EXPECT_EQ(count_logged("\n", mark) >= 28u, true);
  EXPECT_EQ(count_logged(": 0x", mark), 27u);
  // 222: a search pointer without its valid bit prints its raw value only; with it,
  // the entries between its bounds, each selected by a write of its index.
  chip.memory().hw_set(0xfb08082c, 0x0203);
  chip.memory().hw_set(0xfb080830, 0x10504);
  chip.memory().hw_set(0xfb080834, 0);
  std::vector<uint32_t> index_writes;
  // Each entry read holds the same third data word: dpuIdx 18 (bits 0-7), dpuRFOrBcMcIdx
  // 171 (8-15), dpuTag 5 (16-18), keyIdExtract 1 (19), dpuNE 0 (20), dpuMgmtBcMcIdx 60 (21-28).
  constexpr uint32_t kData2 = 18u | 171u << 8 | 5u << 16 | 1u << 19 | 60u << 21;
  sim::AddressSpace& mem = chip.memory();
  chip.memory().reg(0xfb080838).on_write = [&index_writes, &mem, old = chip.memory().reg(0xfb080838).on_write](uint32_t o,
                                                                                                            uint32_t w) {
    index_writes.push_back(w);
    if (old) old(o, w);
    mem.hw_set(0xfb080a58, kData2);
  };
  const uint32_t slot_writes = chip.wlan().rxp().slot_writes();
  mark = log_mark();
  dump(st.rig, 222);
  EXPECT_EQ(index_writes, (std::vector<uint32_t>{4, 5}));
  EXPECT_EQ(chip.wlan().rxp().slot_writes(), slot_writes);
  EXPECT_EQ(count_logged("ADDR1 POINTER = 0x203", mark), 1u);
  EXPECT_EQ(count_logged("ADDR1 POINTER: lowPtr", mark), 0u);
  EXPECT_EQ(count_logged("ADDR2 POINTER: lowPtr=0x4,  highPtr=0x5", mark), 1u);
  EXPECT_EQ(count_logged("macAddr=", mark), 2u);
  EXPECT_EQ(count_logged("dpuIdx=18, dpuRfOrBcMcIdx=171, dpuTag=5, keyIdExtract=1, dpuNE=0, dpuMgmtBcMcIdx=60", mark), 2u);
  EXPECT_EQ(chip.memory().hw_value(0xfb080838), 5u);
  EXPECT_TRUE(chip.memory().faults().empty());
  EXPECT_FALSE(chip.core().halted());
}

// Commands that set, refuse or hand on: argument -> a log line, a register or a callee.
FW_TEST(HalDump, CommandTable) {
  Started st(chip);
  // The link manager's entries the commands reach through weak references are linked.
  EXPECT_NE(mcc_SetCredentialPair, nullptr);
  EXPECT_NE(mcc_DebugMemTrace, nullptr);
  EXPECT_NE(Common_SetDynOffloadDisable, nullptr);
  EXPECT_NE(slmTdlsSendQoSNullFrm, nullptr);
  struct Row {
    uint32_t id, a1, a2, a3, a4;
    const char* line;  // logged by this command (null: none checked)
  };
  const Row rows[] = {
      {17, 1, 0, 0, 0, nullptr},
      {17, 3, 50, 1, 0, "station 50 invalid"},
      {29, 0, 0, 0, 0, "Total No Of Frames in BTQM for STA:0 are 0"},
      {29, 12, 0, 0, 0, "station 12 has no BTQM queues"},
      {31, 1, 3, 0, 0, "TDLS Off Channel start staId 3"},
      {31, 7, 3, 0, 0, "TDLS Off Ch invalid"},
      {34, 3, 9, 0, 0, nullptr},
      {35, 4, 2, 0, 0, nullptr},
      {36, 2, 1, 0, 0, "no PTI template for sta 2"},
      {37, 0, 1, 0, 0, "Don't send WLAN_HAL_GET_IBSS_PEER_INFO_RSP"},
      {44, 1, 255, 0, 0, "Invalid Bss!"},
      {45, 2, 1, 2, 3, nullptr},
      {71, 4, 1, 2, 3, "WlanAntennaCtrl_HandleDumpCommands called"},
      {74, 1, 1, 2, 3, "wlanAsd_SapHandleDumpCommands called"},
      {76, 0, 0, 0, 0, "ExtScan: Start Req test"},
      {77, 3, 4, 0, 0, "xxxxxxxx 3 4"},
      {78, 1, 2, 0, 0, "MaxBlacklistCount(arg1) should be greater than MinBlacklistCount(arg2)"},
      {78, 5, 2, 0, 1, "MinBadPeriod(arg3) should be greater than zero"},
      {90, 1, 1, 0, 0, "Dump Chip No PwrDown: enable: 1,pwrSaveType: 1"},
      {92, 65, 0, 0, 0, " 65 exceeds the maximum mpdu in ampdu limit"},
      {94, 0, 77, 0, 0, nullptr},
      {101, 0, 255, 0, 0, "link monitoring enabled = 0"},
      {106, 1, 2, 3, 4, nullptr},
      {109, 9, 0, 0, 0, nullptr},
      {128, 1, 0, 0, 0, " REGISTER READ SIFS = "},
      {128, 0, 41, 0, 0, nullptr},
      {179, 41, 1, 2, 3, "station 41 invalid"},
      {180, 45, 1, 2, 3, "station 45 invalid"},
      {181, 41, 0, 0, 0, "station 41 invalid"},
      {181, 0, 3, 0, 0, "bandwidth 3 invalid"},
      {207, 200, 0, 0, 0, "station 200 invalid"},
      {208, 32, 0, 0, 0, "Invalid pwr Index. make sure it is less than 32"},
      {213, 0x105, 2, 3, 4, "ATH_DEBUG CMD 5 2 3 4"},
      {216, 1, 8, 10, 0, "dump_wlantxpwrmgr_set_constraint [1, 8, 10 dBm]"},
      {216, 1, 8, 10, 0, "ERROR: Unable to Set Local constraint [1, 8, 10 dBm]"},
      {216, 1, 3, 10, 0, "Successfully Set Global constraint [3, 10 dBm]"},
      {216, 1, 5, 10, 0, "Successfully Set Global constraint [5, 10 dBm]"},  // 0..5 are global
      {217, 2, 0, 0, 0, "constraints to all BSSs"},
      {218, 0, 0, 0, 0, "Successfully Get Current Tx Pwr as "},
      {219, 1, 0, 0, 0, "Successfully Set/Reset the SAR constraint"},
      {221, 0, 41, 0, 0, "STA id is lees than max id"},
      {223, 0, 1, 0, 0, "Invalid bssIdx 0"},
      {225, 0, 0, 0, 0, "Global Constr. Index = 5"},
      {227, 7, 0, 0, 0, "Invalid BSS Index 7..exiting"},
      {234, 6, 0, 0, 0, "Cannot tune RF channel non RF boards"},
      {235, 0, 0, 0, 0, "Cannot execute rx dco cal for non RF boards"},
      {236, 0, 0, 0, 0, "Cannot execute Firmware init cal for non RF boards"},
      {238, 137, 0, 0, 0, "Invalid rate idx"},
      {244, 137, 0, 0, 0, "Invalid rate idx"},
      {247, 1, 41, 0, 0, "station 41 invalid"},
      {257, 1, 0, 0, 0, "dump_hal_enable_link_layer_feature_log"},
      {266, 128, 0, 0, 0, "Listen mode configuration <EDET threshold> = 128"},
      {269, 0, 0, 0, 0, "dump_hal_wapi_rxsensitivity_test"},
      {271, 41, 1, 2, 3, " StaIdx=41 pri=1 sec=2 ter=3****"},
      {274, 0, 0, 0, 0, "hal_transmit_timeout_handler called"},
      {282, 1, 0, 0, 0, "invalid case 0"},
      {285, 3, 5, 0, 0, "invalid arg1 3 (>2) arg2 5"},
      {287, 0, 100, 0, 0, "Invalid slotIdx"},
      {291, 1, 2, 0, 0, nullptr},
      {293, 1, 0, 0, 0, "LPWR(uBSP) Image Transition Enabled"},
      {294, 50, 0, 0, 0, "Unable to get station DPU index"},
      {296, 0, 0, 0, 0, " PRINT uBSP WLAN LOG"},
      {297, 1, 0, 0, 0, " Dynamic Offload =Enabled"},
      {300, 30, 150000, 250, 0, nullptr},
  };
  for (const Row& r : rows) {
    const uint64_t mark = log_mark();
    Rsp rsp = dump(st.rig, r.id, r.a1, r.a2, r.a3, r.a4);
    EXPECT_EQ(rsp.status, 0u) << r.id;
    if (r.line) {
      EXPECT_GE(count_logged(r.line, mark), 1u) << r.id << " " << r.line;
    }
    EXPECT_FALSE(chip.core().halted()) << r.id;
  }
  EXPECT_TRUE(chip.memory().faults().empty());
  EXPECT_TRUE(wlan_test::pools_full());
}

// 234 tunes the transceiver alone to the centre of the primary channel's bonding: the
// synthesiser's channel code (the frequency's 5 MHz steps from 2407 or 5000 MHz, bit 9
// the load strobe) and the bandwidth field
// of the mode register; a pair the channel table lacks writes nothing.
FW_TEST(HalDump, RfTuneCommandTunesTheTransceiver) {
  Started st(chip);
  struct Case {
    uint32_t channel, bonding;
    uint32_t code, modeBits;  // 0xfb000000 bits 0..9, 0xfb000004 bits 3..5
  } cases[] = {{6, 0, 6 | 1u << 9, 1},
               {36, 0, 1u << 8 | 36 | 1u << 9, 1},  // codes above 30 carry bit 8
               {36, 1, 1u << 8 | 38 | 1u << 9, 3},  // the 40 MHz centre
               {36, 7, 1u << 8 | 42 | 1u << 9, 4}};  // the 80 MHz centre
  for (const Case& c : cases) {
    dump(st.rig, 234, c.channel, c.bonding, 0, 0);
    EXPECT_EQ(chip.memory().hw_value(0xfb000000) & 0x3ffu, c.code) << c.channel;
    EXPECT_EQ(chip.memory().hw_value(0xfb000004) >> 3 & 7u, c.modeBits) << c.channel;
  }
  const uint32_t before = chip.memory().hw_value(0xfb000000);
  dump(st.rig, 234, 14, 1, 0, 0);  // channel 14 has no 40 MHz row
  EXPECT_EQ(chip.memory().hw_value(0xfb000000), before);
}

// Settings the commands leave in the HAL, the BSS entries and the registers.
FW_TEST(HalDump, SettingsOfTheSecondHalf) {
  Started st(chip);
  // 128: SIFS for a non-11a mode is 120 x a4 and the timing table keeps both values.
  uint8_t sifs[4];
  for (uint32_t mode = 0; mode < 4; ++mode) sifs[mode] = halMTU_GetDefaultParams()[mode].sifs;
  dump(st.rig, 128, 0, 0, 16, 10);
  const uint32_t mode = st.pMac->hal.mtu.mode;
  EXPECT_EQ(chip.memory().hw_value(0xfb0815e0), mode != 0 ? 1200u : 1680u);
  EXPECT_EQ(halMTU_GetDefaultParams()[0].sifs, 16u);
  EXPECT_EQ(halMTU_GetDefaultParams()[3].sifs, 10u);
  for (uint32_t mode = 0; mode < 4; ++mode) halMTU_SetDefaultSifs(mode, sifs[mode]);  // the table outlives the test
  // 29: the station's BTQM configuration status words 2-4 through the index register
  // (word 4's low bits: the queues holding frames); a unit that never takes the index
  // leaves them 0 after the bounded wait.
  sim::BmuModel& bmu = chip.wlan().bmu();
  bmu.set_btqm_chain(3, 2, {200, 201});
  uint64_t at = log_mark();
  dump(st.rig, 29, 3);
  EXPECT_EQ(chip.memory().hw_value(0xfb080174), 3u);
  EXPECT_EQ(count_logged(" staIdx:3 config_status2: 0 config_status3: 0 config_status4: 4", at), 1u);
  bmu.hold(sim::BmuModel::kHoldStaConfig, true);
  at = log_mark();
  dump(st.rig, 29, 3);
  EXPECT_EQ(count_logged("BTQM configuration status of station 3 not ready", at), 1u);
  EXPECT_EQ(count_logged(" staIdx:3 config_status2: 0 config_status3: 0 config_status4: 0", at), 1u);
  bmu.hold(sim::BmuModel::kHoldStaConfig, false);
  // 269: the WAPI receive-sensitivity settings, other bits kept.
  chip.memory().hw_set(0xfb080a50, 0);
  chip.memory().hw_set(0xfb080b14, 0xffffffff);
  chip.memory().hw_set(0xfb0809a0, 0xffffffff);
  chip.memory().hw_set(0xfb080980, 1u << 21 | 0x100);
  chip.memory().hw_set(0xfb0808f0, 0x1ff);
  dump(st.rig, 269);
  EXPECT_EQ(chip.memory().hw_value(0xfb080a50), 8u);
  EXPECT_EQ(chip.memory().hw_value(0xfb080b14), 0xff10ffffu);
  EXPECT_EQ(chip.memory().hw_value(0xfb0809a0), 0xffdfffffu);
  EXPECT_EQ(chip.memory().hw_value(0xfb080980), 0x21c0u);
  EXPECT_EQ(chip.memory().hw_value(0xfb0808f0), 0xfeu);
  // 93/95/101/267 with BSS 255 reach every BSS entry.
  dump(st.rig, 93, 0, 33, 255);
  dump(st.rig, 95, 1, 1, 255);
  dump(st.rig, 102, 0, 255);
  dump(st.rig, 267, 1, 255);
  for (uint32_t b = 0; b < st.pMac->hal.bssTableSize && b < HAL_NUM_BSSID; ++b) {
    const tHalBssEntry& e = hal_table::g_bss[b];
    EXPECT_EQ(e.psParams.ucUdataTimeoutMs, 33u) << b;
    EXPECT_EQ(e.psParams.uPsFeatures & (PS_FEAT_BCN_FILTER | PS_FEAT_RSSI_FILTER),
              PS_FEAT_BCN_FILTER | PS_FEAT_RSSI_FILTER);
    EXPECT_EQ(e.fwDbgFlags, HAL_BSS_FW_NO_UNKNOWN_ADDR2 | HAL_BSS_FW_HW_QOS_NULL) << b;
  }
  EXPECT_EQ(st.pMac->hal.dump.psUdataTimeoutMs, 33u);
  // 237 and 245: the shared record's bit 16 and the TPC loop.
  dump(st.rig, 237, 1);
  EXPECT_EQ(gHalFwConfig.flags >> 16 & 1, 1u);
  // Only bit 16 follows a1 & 1: bits 0 and 17 around it stay as they were.
  const uint32_t around = gHalFwConfig.flags;
  gHalFwConfig.flags = around | 1u | 1u << 17;
  dump(st.rig, 237, 2);  // a1 & 1 = 0
  EXPECT_EQ(gHalFwConfig.flags, (around | 1u | 1u << 17) & ~(1u << 16));
  gHalFwConfig.flags &= ~(1u | 1u << 17);
  dump(st.rig, 237, 3);
  EXPECT_EQ(gHalFwConfig.flags, (around & ~(1u | 1u << 17)) | 1u << 16);
  gHalFwConfig.flags = around;
  // 257 sets the link-layer statistics logging flag to a1 != 0.
  for (const uint32_t a1 : {1u, 0u, 2u, 0u}) {
    dump(st.rig, 257, a1);
    EXPECT_EQ(st.pMac->hal.dump.llStatsLogging, a1 != 0) << a1;
  }
  // 249 starts monitor mode with the command's body: channel and filter address.
  // (The channel change answers the host with its own ENABLE_MONITOR_MODE_RSP.)
  EXPECT_EQ(dump_answers(send_dump(st.rig, 249, 0x0b0a0006, 0x11223344, 0x5566, 0)), 1u);
  EXPECT_EQ(static_cast<uint32_t>(gHalMonitor.channel), 6u);
  EXPECT_EQ(static_cast<uint32_t>(gHalMonitor.maxAmpduLen), 0x1ffffu);
  EXPECT_EQ(static_cast<uint32_t>(gHalMonitor.maxMpduInAmpduLen), 0xed4u);
  EXPECT_EQ(static_cast<uint32_t>(gHalMonitor.numMacFilters), 1u);
  const uint8_t kFilter[6] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};  // a2's bytes high first, then a3's
  for (int i = 0; i < 6; ++i) EXPECT_EQ(gHalMonitor.filterMac[i], kFilter[i]) << i;
  EXPECT_EQ(static_cast<uint32_t>(gHalMonitor.isA1Filter), 1u);
  EXPECT_EQ(static_cast<uint32_t>(gHalMonitor.defaultPushWq), 0x0au);
  EXPECT_EQ(static_cast<uint32_t>(gHalMonitor.unknownAddrPushWq), 0x0bu);
  EXPECT_EQ(static_cast<uint32_t>(gHalMonitor.crcNeeded), 0u);  // byte 13
  EXPECT_EQ(static_cast<uint32_t>(gHalMonitor.isA2Filter), 0u);  // bytes 21-23: 1, 0, 0
  EXPECT_EQ(static_cast<uint32_t>(gHalMonitor.isA3Filter), 0u);
  EXPECT_EQ(gHalMonitor.typeSubtypeBitmap, ~0ull);  // bytes 24-31
  // A filter address from a3 alone still counts; with a2 and a3 both 0 there is none.
  struct FilterCase {
    uint32_t a2, a3, filters;
  };
  for (const FilterCase& f : {FilterCase{0, 0x5566, 1}, FilterCase{0x11223344, 0, 1}, FilterCase{0, 0, 0}}) {
    SCOPED_TRACE(testing::Message() << std::hex << f.a2 << " " << f.a3);
    send_dump(st.rig, 249, 0x0b0a0006, f.a2, f.a3, 0);
    EXPECT_EQ(static_cast<uint32_t>(gHalMonitor.numMacFilters), f.filters);
    EXPECT_EQ(static_cast<uint32_t>(gHalMonitor.isA1Filter), f.filters);
  }
  // Bits 16-31 of a3 set: monitor mode is stopped (its block cleared) and not started.
  send_dump(st.rig, 249, 0x0b0a0006, 0, 0x10000, 0);
  EXPECT_EQ(static_cast<uint32_t>(gHalMonitor.channel), 0u);
  EXPECT_EQ(gHalMonitor.typeSubtypeBitmap, 0u);
  // 274, the transmit-timeout handler, ends by undoing only what it did: the MTU
  // backoff bits set before it stay set, WQ 25 dequeues again, BTQM control 1 has
  // bits 2 and 3 again.
  chip.memory().hw_set(HAL_MTU_BKOFF_CTRL, 0x05u << 8 | 0x3);
  chip.memory().hw_set(HAL_BMU_DISABLE_WQ_DA, 1u << 3);
  chip.memory().hw_set(HAL_BTQM_CONTROL1, 0x1);
  dump(st.rig, 274);
  EXPECT_EQ(chip.memory().hw_value(HAL_MTU_BKOFF_CTRL), 0x05u << 8 | 0x3);
  EXPECT_EQ(chip.memory().hw_value(HAL_BMU_DISABLE_WQ_DA), 1u << 3);
  EXPECT_EQ(chip.memory().hw_value(HAL_BTQM_CONTROL1), 0x1u | 1u << 2 | 1u << 3);
  // 211 from station 16 on is the global logging word.
  dump(st.rig, 211, 16, 1);
  EXPECT_EQ(gHalRaLogSetting, 2u);
  gHalRaLogSetting = 0;
  EXPECT_FALSE(chip.core().halted());
}

// Every command of the table with host arguments at the edges of their fields: each
// refuses or runs, answers, and leaves the firmware running with its buffers free.
// (26 stops the firmware on purpose, 23 and 24 raise BMU faults: not here.)
FW_TEST(HalDump, EveryCommandTakesEdgeArguments) {
  Started st(chip);
  const uint32_t kEdges[][4] = {{0xffffffffu, 0xffffffffu, 0xffffffffu, 0xffffffffu},
                                {255, 255, 255, 255},
                                {41, 41, 0x10000, 2},
                                {1, 0x80000000u, 1, 1}};
  for (uint32_t i = 0; i < halDumpCmdCount; ++i) {
    const uint32_t id = halDumpCmdTable[i].id;
    if (id == 0 || id == 23 || id == 24 || id == 26) continue;
    for (const auto& a : kEdges) {
      // Requests injected as if from the host may answer the host too: the dump
      // command's own answer is the one of type 122.
      const auto packets = send_dump(st.rig, id, a[0], a[1], a[2], a[3]);
      ASSERT_EQ(dump_answers(packets), 1u) << id;
      for (const auto& p : packets) {
        if (p.size() == HAL_DUMP_RSP_LEN) {
          EXPECT_EQ(ld32(&p[8]), 0u) << id;
        }
      }
      ASSERT_FALSE(chip.core().halted()) << id << " " << chip.halt().message;
    }
  }
  EXPECT_TRUE(chip.memory().faults().empty());
  EXPECT_TRUE(wlan_test::pools_full());
}

namespace {

uint32_t rd32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
void wr32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> 8 * i);
}

// The three rate words of one bandwidth group of a station's TPE descriptor.
std::vector<uint32_t> rate_group(Rig& rig, tHalMacContext* pMac, uint8_t sta, uint32_t kind) {
  std::vector<uint32_t> w;
  rig.host.component([&] {
    const uint8_t* g = halTpe_GetStaDescRateInfo(pMac, sta, kind);
    if (g)
      for (int k = 0; k < 3; ++k) w.push_back(rd32(g + 4 * k));
  });
  return w;
}
// The HAL's copy of a station's TPE descriptor.
std::vector<uint8_t> desc_copy(Rig& rig, tHalMacContext* pMac, uint8_t sta) {
  std::vector<uint8_t> d(HAL_TPE_DESC_MAX);
  rig.host.component([&] {
    if (halTpe_GetStaDescCopy(pMac, sta, d.data()) != 0) d.clear();
  });
  d.resize(d.empty() ? 0 : halTpeGeometry.desc);
  return d;
}
void set_rate_group(Rig& rig, tHalMacContext* pMac, uint8_t sta, uint32_t kind, const std::vector<uint32_t>& w) {
  rig.host.component([&] {
    uint8_t* g = halTpe_GetStaDescRateInfo(pMac, sta, kind);
    ASSERT_NE(g, nullptr);
    for (int k = 0; k < 3; ++k) wr32(g + 4 * k, w[k]);
    halTpe_SetStaDescRateInfo(pMac, sta, kind, g);
  });
}

// Rate word fields: 0-8 rate, 9-10 STBC, 11-13 antennas, 14-18 power index, 19-25
// A-MPDU density, 26-28 protection, 29 low power.
// A TPE rate word: rate 0-8, STBC 9-10, antennas 11-13, power 14-18, density 19-25,
// protection 26-28, low power 29.
constexpr uint32_t word(uint32_t rate, uint32_t antennas, uint32_t power, uint32_t density, uint32_t lowPower,
                        uint32_t stbc = 0, uint32_t prot = 0) {
  return rate | stbc << 9 | antennas << 11 | power << 14 | density << 19 | prot << 26 | lowPower << 29;
}

}  // namespace

// 181 prints the bandwidth enables and the three rate words of the asked group field by
// field; 220 fixes the power index and low-power flag of every word of the 20, 40 and
// 80 MHz groups and leaves the other fields; 221 replaces only the tertiary word of the
// 20 MHz group by a 1 Mb/s word.
FW_TEST(HalDump, RateWordsOfAStation) {
  Started st(chip);
  tHalMacContext* pMac = st.pMac;
  ASSERT_TRUE(wlan_test::valid_stations(pMac, {3}));
  const std::vector<uint32_t> g20 = {word(421, 3, 19, 42, 1), word(7, 0, 0, 1, 0), word(300, 0, 31, 127, 0)};
  const std::vector<uint32_t> g40 = {word(20, 5, 4, 2, 0, 2, 6), word(21, 2, 5, 3, 1, 1, 1), word(22, 0, 6, 4, 0)};
  const std::vector<uint32_t> g80 = {word(5, 0, 2, 0, 0), word(5, 0, 2, 0, 0), word(5, 0, 2, 0, 0)};
  set_rate_group(st.rig, pMac, 3, HAL_TPE_RATE_20MHZ, g20);
  set_rate_group(st.rig, pMac, 3, HAL_TPE_RATE_40MHZ, g40);
  set_rate_group(st.rig, pMac, 3, HAL_TPE_RATE_80MHZ, g80);
  const uint8_t bw = gRaStaCtx[3].bwEnables;
  gRaStaCtx[3].bwEnables = 2;  // 80 MHz only
  uint64_t mark = log_mark();
  dump(st.rig, 181, 3, 0);
  EXPECT_EQ(count_logged("enable_40Mhz = 0, enable_80Mhz = 1", mark), 1u);
  EXPECT_EQ(count_logged("Prot = 0, AmpduDen = 42, TxPwr = 19, TxAntn = 3, STBC = 0, Rate = 421 LPE = 1", mark), 1u);
  EXPECT_EQ(count_logged("Prot = 0, AmpduDen = 1, TxPwr = 0, TxAntn = 0, STBC = 0, Rate = 7 LPE = 0", mark), 1u);
  EXPECT_EQ(count_logged("Prot = 0, AmpduDen = 127, TxPwr = 31, TxAntn = 0, STBC = 0, Rate = 300 LPE = 0", mark), 1u);
  // Every field from its own bits: three antenna bits, two STBC bits, protection 26-28.
  mark = log_mark();
  dump(st.rig, 181, 3, 1);
  EXPECT_EQ(count_logged("Prot = 6, AmpduDen = 2, TxPwr = 4, TxAntn = 5, STBC = 2, Rate = 20 LPE = 0", mark), 1u);
  EXPECT_EQ(count_logged("Prot = 1, AmpduDen = 3, TxPwr = 5, TxAntn = 2, STBC = 1, Rate = 21 LPE = 1", mark), 1u);
  EXPECT_EQ(count_logged("Prot = 0, AmpduDen = 4, TxPwr = 6, TxAntn = 0, STBC = 0, Rate = 22 LPE = 0", mark), 1u);
  // The station-descriptor dump reads the same fields.
  mark = log_mark();
  dump(st.rig, 64);
  EXPECT_EQ(count_logged("40MHz rate 0: prot 6 density 2 power 4 antenna 5 stbc 2 rate 20 lpe 0", mark), 1u);
  EXPECT_EQ(count_logged("40MHz rate 1: prot 1 density 3 power 5 antenna 2 stbc 1 rate 21 lpe 1", mark), 1u);
  EXPECT_EQ(count_logged("20MHz rate 0: prot 0 density 42 power 19 antenna 3 stbc 0 rate 421 lpe 1", mark), 1u);
  gRaStaCtx[3].bwEnables = 1;
  mark = log_mark();
  dump(st.rig, 181, 3, 2);
  EXPECT_EQ(count_logged("enable_40Mhz = 1, enable_80Mhz = 0", mark), 1u);
  EXPECT_EQ(count_logged("Prot = 0, AmpduDen = 0, TxPwr = 2, TxAntn = 0, STBC = 0, Rate = 5 LPE = 0", mark), 3u);
  gRaStaCtx[3].bwEnables = bw;

  // 220 with low power: index a4 (its 5 bits) and bit 29 in all nine words, and in no
  // other word of the station's descriptor copy.
  const std::vector<uint8_t> copy_before = desc_copy(st.rig, pMac, 3);
  mark = log_mark();
  dump(st.rig, 220, 3, static_cast<uint32_t>(-3), 1, 0x3b);
  for (const char* g : {"20Mhz", "40Mhz", "80Mhz"}) {
    const std::string line = std::string(g) + " set Power -3 PwrIdx Idx 59 isLowPower 1 staId 3";
    EXPECT_EQ(count_logged(line.c_str(), mark), 1u) << g;
  }
  const std::vector<uint32_t>* before[3] = {&g20, &g40, &g80};
  const uint32_t fields = 1u << 29 | 0x1fu << 14;
  for (uint32_t kind = 0; kind < 3; ++kind) {
    const std::vector<uint32_t> now = rate_group(st.rig, pMac, 3, kind);
    ASSERT_EQ(now.size(), 3u);
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(now[k], ((*before[kind])[k] & ~fields) | 1u << 29 | 0x1bu << 14) << kind << " " << k;
    }
  }
  const std::vector<uint8_t> copy_after = desc_copy(st.rig, pMac, 3);
  ASSERT_EQ(copy_after.size(), copy_before.size());
  for (size_t i = 0; i < copy_after.size(); ++i) {
    const bool rate_word = (i >= 24 && i < 48) || (i >= 124 && i < 136);  // the 20, 40 and 80 MHz groups
    if (!rate_word) {
      EXPECT_EQ(copy_after[i], copy_before[i]) << "byte " << i;
    }
  }
  // Without low power bit 29 goes again; the index comes from the dBm cap, not from a4.
  mark = log_mark();
  dump(st.rig, 220, 3, 10, 0, 0x1b);
  EXPECT_EQ(count_logged("isLowPower 0 staId 3", mark), 3u);
  for (uint32_t kind = 0; kind < 3; ++kind) {
    const std::vector<uint32_t> now = rate_group(st.rig, pMac, 3, kind);
    ASSERT_EQ(now.size(), 3u);
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(now[k] & ~(0x1fu << 14), (*before[kind])[k] & ~fields) << kind << " " << k;
    }
  }

  // 221: the tertiary word of the 20 MHz group becomes a 1 Mb/s word (TPE row 0, no
  // density, no low power); the first two words stay.
  set_rate_group(st.rig, pMac, 3, HAL_TPE_RATE_20MHZ, {0x0aaaa001, 0x0aaaa002, 0xffffffff});
  dump(st.rig, 221, 1, 3);
  const std::vector<uint32_t> fixed = rate_group(st.rig, pMac, 3, HAL_TPE_RATE_20MHZ);
  ASSERT_EQ(fixed.size(), 3u);
  EXPECT_EQ(fixed[0], 0x0aaaa001u);
  EXPECT_EQ(fixed[1], 0x0aaaa002u);
  EXPECT_EQ(fixed[2] & 0x1ffu, 0u);
  EXPECT_EQ(fixed[2] >> 19, 0u);
  EXPECT_FALSE(chip.core().halted());
}

// 206: on, the fixed rate (item 18) is 0 and the adaptation timer runs; off, item 18
// takes the 2.4 GHz default (item 25) or the 5 GHz one (item 26) by the current channel.
FW_TEST(HalDump, PeriodicRateAdaptationFollowsTheBand) {
  Started st(chip);
  tHalMacContext* pMac = st.pMac;
  auto set_item = [&](uint32_t id, uint32_t v) {
    const tHalCfgItem* it = halCfg_FindItem(id);
    ASSERT_NE(it, nullptr);
    std::memcpy(pMac->halCfg.bytes + it->offset, &v, 4);
  };
  ASSERT_TRUE(wlan_test::valid_stations(pMac, {3}));
  set_item(25, 3);
  set_item(26, 9);
  const uint16_t channel = pMac->hphy.curChannel;
  struct Case {
    uint16_t channel;
    uint32_t a1, fixed;
  } cases[] = {{6, 0, 3}, {36, 0, 9}, {1, 0, 3}, {149, 0, 9}, {6, 1, 0}, {36, 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.channel << " " << c.a1);
    set_item(18, 77);
    pMac->hal.raGlobal.rMode = 1;
    pMac->hphy.curChannel = c.channel;
    const uint64_t mark = log_mark();
    dump(st.rig, 206, c.a1);
    EXPECT_EQ(halCfg_Value(pMac, 18), c.fixed);
    EXPECT_EQ(count_logged("RA[STA3]: Selected", mark), 1u);  // the change reached the station
    EXPECT_EQ(pMac->hal.raGlobal.rMode, c.a1 ? 4u : 1u);  // the timer start resets the mode
  }
  pMac->hphy.curChannel = channel;
}

// The MCC settings: 285's dwell time per slot (2 both), 287's credential pair (clamped
// to 50..150, the other slot 200 minus it) for the slot of a station's BSS, 283's BSS
// check for the resets.
FW_TEST(HalDump, MccSettings) {
  Started st(chip);
  tHalMacContext* pMac = st.pMac;
  auto& slots = mccContext.ChannelInfo.slot;
  st.rig.host.component([] { WLAN_LogSetMask(WLAN_MODULE_SLM, 4, 1); });  // the link manager's prints
  slots[0].maxChannelDwellTime = slots[1].maxChannelDwellTime = 1;
  dump(st.rig, 285, 2, 7000);
  EXPECT_EQ(slots[0].maxChannelDwellTime, 7000u);
  EXPECT_EQ(slots[1].maxChannelDwellTime, 7000u);
  dump(st.rig, 285, 1, 5000);
  EXPECT_EQ(slots[0].maxChannelDwellTime, 7000u);
  EXPECT_EQ(slots[1].maxChannelDwellTime, 5000u);
  dump(st.rig, 285, 0, 4000);
  EXPECT_EQ(slots[0].maxChannelDwellTime, 4000u);
  EXPECT_EQ(slots[1].maxChannelDwellTime, 5000u);
  for (const uint32_t a1 : {3u, 0u}) {
    const uint64_t mark = log_mark();
    dump(st.rig, 285, a1, a1 == 3 ? 9000 : 0);
    EXPECT_EQ(count_logged("dump_hal_mcc_set_max_channel_dwell_time <slot> <value>. invalid", mark), 1u) << a1;
    EXPECT_EQ(slots[0].maxChannelDwellTime, 4000u);
    EXPECT_EQ(slots[1].maxChannelDwellTime, 5000u);
  }

  ASSERT_TRUE(wlan_test::valid_stations(pMac, {3}));
  const uint8_t bss = hal_table::g_sta[3].bssIdx;
  ASSERT_LT(bss, MCC_MAX_BSS);
  const uint8_t slot = mccContext.bssInfo[bss].slotIdx;
  mccContext.bssInfo[bss].slotIdx = 1;
  struct Credential {
    uint32_t a2;
    uint8_t mine, other;
  } credentials[] = {{100, 100, 100}, {120, 120, 80}, {10, 50, 150}, {151, 150, 50}, {256, 150, 50}, {0x1000, 150, 50}};
  for (const Credential& c : credentials) {
    dump(st.rig, 287, 3, c.a2);
    EXPECT_EQ(slots[1].credential, c.mine) << c.a2;
    EXPECT_EQ(slots[0].credential, c.other) << c.a2;
  }
  mccContext.bssInfo[bss].slotIdx = slot;
  // 279: feature 0 off gives both slots credential 100 again; on leaves them.
  dump(st.rig, 279, 0, 1);
  EXPECT_EQ(slots[0].credential, 50u);
  dump(st.rig, 279, 0, 0);
  EXPECT_EQ(slots[0].credential, 100u);
  EXPECT_EQ(slots[1].credential, 100u);
  // 289 prints the policy maker's configuration, up to its restore entry.
  uint64_t at = log_mark();
  dump(st.rig, 289);
  EXPECT_EQ(count_logged("[17] Restore default configuration", at), 1u);

  // BSS 2 is past the two BSSs for the resets 1..3 only; BSS 1 passes.
  struct Sync {
    uint32_t a1, a2;
    bool refused;
  } syncs[] = {{1, 2, true}, {2, 2, true}, {3, 2, true}, {0, 2, false}, {4, 2, false}, {1, 1, false}, {3, 1, false}};
  for (const Sync& s : syncs) {
    const uint64_t mark = log_mark();
    dump(st.rig, 283, s.a1, s.a2);
    const std::string line = "BSS " + std::to_string(s.a2) + " invalid";
    EXPECT_EQ(count_logged(line.c_str(), mark), s.refused ? 1u : 0u) << s.a1 << " " << s.a2;
  }
  // Within bounds the resets reach the link manager's beacon records.
  uint64_t mark = log_mark();
  dump(st.rig, 283, 1, 1);
  EXPECT_EQ(count_logged("mcc_ResetTsfTickDiff", mark) + count_logged("Synching done", mark), 1u);
  EXPECT_EQ(count_logged("mcc_ResetNumMissBcn", mark) + count_logged("Resetting MissBcn", mark), 0u);
  mark = log_mark();
  dump(st.rig, 283, 2, 1);
  EXPECT_EQ(count_logged("mcc_ResetNumMissBcn", mark) + count_logged("Resetting MissBcn", mark), 1u);
  EXPECT_EQ(count_logged("mcc_ResetTsfTickDiff", mark) + count_logged("Synching done", mark), 0u);
  // Only 3 marks a beacon record for a debug sync, and only the one of BSS a2.
  mccBeaconInfo& info = mccContext.bssInfo[1].beaconInfo;
  const mccBeaconInfo kept = info;
  info.valid = 1;
  info.bcnProperty = 0;
  for (const uint32_t a1 : {2u, 4u, 3u}) {
    info.bcnSyncState = 0;
    dump(st.rig, 283, a1, 1);
    EXPECT_EQ(info.bcnSyncState & MCC_SYNC_DEBUG, a1 == 3 ? MCC_SYNC_DEBUG : 0) << a1;
  }
  info = kept;
  // 292 sets a policy-maker item; item 17 restores the defaults.
  mark = log_mark();
  dump(st.rig, 292, 17, 0);
  EXPECT_EQ(count_logged("Restore default configuration", mark), 1u);
}

// 274, the transmit-timeout handler: with BTQM control 2's 11 bits at 0 and more than
// 500 ms since the link manager's stamp it stops at its log line; otherwise it holds
// WQ 25, every backoff and BTQM control 1's bits 2-3 while it waits for the TPE (WMAC
// status bit 6) and the BTQM (status bits 1, 3), and flushes the valid station 0..15
// with the most queued frames (the lowest index among equals).
FW_TEST(HalDump, TransmitTimeoutFlushesTheFullestStation) {
  Started st(chip);
  tHalMacContext* pMac = st.pMac;
  auto& mem = chip.memory();
  sim::BmuModel& bmu = chip.wlan().bmu();
  ASSERT_TRUE(wlan_test::valid_stations(pMac, {3, 5}));
  std::vector<uint32_t> free = bmu.queue(0);
  ASSERT_GE(free.size(), 8u);
  auto take = [&](size_t n) {
    std::vector<uint32_t> bds(free.end() - n, free.end());
    free.resize(free.size() - n);
    return bds;
  };

  // Disabled: control 2's low 11 bits are 0 (bit 11 is not one of them), and the
  // boot alone took more than 500 ms (no link-manager stamp is linked here).
  ASSERT_GT(chip.clock().now(), sim::Clock::kTicksPerSecond);
  mem.hw_set(HAL_BTQM_CONTROL2, 0x800);
  bmu.set_btqm_chain(5, 1, take(2));
  uint64_t mark = log_mark();
  const uint64_t before = chip.clock().now();
  dump(st.rig, 274);
  const uint64_t after = chip.clock().now();
  EXPECT_EQ(count_logged("Global BTQM is disabled 0x0", mark), 1u);
  // The time since the (absent, so 0) stamp in us: the 19.2 MHz ticks over 19.
  const std::string text = log_since(mark);
  const size_t at = text.find("timediff 0x");
  ASSERT_NE(at, std::string::npos);
  const uint64_t since = std::stoull(text.substr(at + 11), nullptr, 16);
  EXPECT_GE(since, before / 19);
  EXPECT_LE(since, after / 19);
  EXPECT_EQ(count_logged("No of frames = ", mark), 0u);
  EXPECT_EQ(bmu.btqm_chain(5, 1).size(), 2u);
  mem.hw_set(HAL_BTQM_CONTROL2, 0x7ff);

  // Station 5 holds 3 frames over two queues (the 2 above and 1), station 3 two: 5 is flushed, 3 keeps its.
  bmu.set_btqm_chain(5, 10, take(1));
  bmu.set_btqm_chain(3, 0, take(2));
  std::vector<uint32_t> bkoff, ctrl1, wqda;
  auto record = [&mem](uint32_t address, std::vector<uint32_t>& into) {
    mem.reg(address).on_write = [&into, old = mem.reg(address).on_write](uint32_t o, uint32_t w) {
      into.push_back(w);
      if (old) old(o, w);
    };
  };
  record(HAL_MTU_BKOFF_CTRL, bkoff);
  record(HAL_BTQM_CONTROL1, ctrl1);
  record(HAL_BMU_DISABLE_WQ_DA, wqda);
  mem.hw_set(HAL_BTQM_CONTROL1, 0xc);
  mark = log_mark();
  dump(st.rig, 274);
  EXPECT_EQ(count_logged("No of frames = 3 station id = 5", mark), 1u);
  EXPECT_TRUE(bmu.btqm_chain(5, 1).empty());
  EXPECT_TRUE(bmu.btqm_chain(5, 10).empty());
  EXPECT_EQ(bmu.btqm_chain(3, 0).size(), 2u);
  EXPECT_EQ(count_logged("not idle", mark), 0u);
  auto any = [](const std::vector<uint32_t>& writes, auto pred) {
    for (uint32_t w : writes)
      if (pred(w)) return true;
    return false;
  };
  EXPECT_TRUE(any(bkoff, [](uint32_t w) { return (w >> 8 & 0xff) == 0xff; }));
  EXPECT_TRUE(any(ctrl1, [](uint32_t w) { return (w & 0xc) == 0; }));
  EXPECT_TRUE(any(wqda, [](uint32_t w) { return (w >> 25 & 1) == 1; }));
  // Equal counts: the lower station.
  bmu.set_btqm_chain(5, 2, take(2));
  mark = log_mark();
  dump(st.rig, 274);
  EXPECT_EQ(count_logged("No of frames = 2 station id = 3", mark), 1u);
  EXPECT_TRUE(bmu.btqm_chain(3, 0).empty());
  EXPECT_EQ(bmu.btqm_chain(5, 2).size(), 2u);

  // Busy units are waited for in bounds and named; other status bits are not waited on.
  struct Busy {
    uint32_t wmac, btqm;
    uint32_t tpeLines, btqmLines;
  } busy[] = {{1u << 6, 0, 1, 0}, {1u << 5 | 1u << 7, 0, 0, 0}, {0, 1u << 1, 0, 1}, {0, 1u << 3, 0, 1},
              {0, 1u << 2, 0, 0}};
  for (const Busy& b : busy) {
    SCOPED_TRACE(testing::Message() << std::hex << b.wmac << " " << b.btqm);
    bmu.hold_wmac_busy(b.wmac);
    bmu.hold_btqm_busy(b.btqm);
    mark = log_mark();
    dump(st.rig, 274);
    EXPECT_EQ(count_logged("TPE not idle even after 10msec", mark), b.tpeLines);
    EXPECT_EQ(count_logged("BMU BTQM not idle even after 10ms", mark), b.btqmLines);
  }
  bmu.hold_wmac_busy(0);
  bmu.hold_btqm_busy(0);
  EXPECT_FALSE(chip.core().halted());
}

// Commands on the rate table and a station's flags: 208's power index for the 137 TPE
// rates (below 32, for a valid BSS), 182's rate range, 211's per-station flag (stations
// below 16) or global word, 247's low-power bit 21, 205's rate entry or whole table,
// 295's beamforming switch for 0 and 1 only.
FW_TEST(HalDump, RateTableAndStationFlagCommands) {
  Started st(chip);
  tHalMacContext* pMac = st.pMac;
  ASSERT_TRUE(wlan_test::valid_stations(pMac, {3}));
  uint8_t saved[HAL_RATE_POWER_ROWS];
  std::memcpy(saved, gRatePwrIdx, sizeof saved);
  std::memset(gRatePwrIdx, 3, sizeof gRatePwrIdx);
  dump(st.rig, 208, 17, 0);
  for (uint32_t r = 0; r < 137; ++r) ASSERT_EQ(gRatePwrIdx[r], 17u) << r;
  EXPECT_EQ(gRatePwrIdx[137], 3u);
  dump(st.rig, 208, 31, 0);
  EXPECT_EQ(gRatePwrIdx[136], 31u);
  for (const uint32_t bss : {2u, 7u}) {
    const uint64_t mark = log_mark();
    dump(st.rig, 208, 5, bss);
    EXPECT_EQ(gRatePwrIdx[0], 31u) << bss;
    EXPECT_EQ(count_logged(("BSS " + std::to_string(bss) + " invalid").c_str(), mark), 1u);
  }
  std::memcpy(gRatePwrIdx, saved, sizeof saved);

  // 182: a1 0 disables a2..a3 inclusive, 1 enables them again.
  for (uint32_t r = 9; r <= 13; ++r) ASSERT_TRUE(halRate_IsRateEnabled(r)) << r;
  dump(st.rig, 182, 0, 10, 12);
  for (uint32_t r = 9; r <= 13; ++r) EXPECT_EQ(halRate_IsRateEnabled(r), r < 10 || r > 12) << r;
  dump(st.rig, 182, 1, 10, 12);
  for (uint32_t r = 9; r <= 13; ++r) EXPECT_TRUE(halRate_IsRateEnabled(r)) << r;

  // 211: a peer below 16 loses bit 2 of its flags (others stay); from 16 on a2 decides
  // the global word: 2 or 0.
  uint8_t& flags = hal_table::g_sta[3].ra.raStaFlags;
  flags = HAL_RA_STA_FLAG2 | 0x01;
  gHalRaLogSetting = 0;
  dump(st.rig, 211, 3, 1);
  EXPECT_EQ(flags, 0x01u);
  EXPECT_EQ(gHalRaLogSetting, 0u);
  flags = HAL_RA_STA_FLAG2;
  dump(st.rig, 211, 15, 1);  // not a valid station
  EXPECT_EQ(flags, HAL_RA_STA_FLAG2);
  dump(st.rig, 211, 16, 7);
  EXPECT_EQ(gHalRaLogSetting, 2u);
  dump(st.rig, 211, 17, 0);
  EXPECT_EQ(gHalRaLogSetting, 0u);

  // 247: bit 21 of descriptor word 0, the rest kept.
  auto word0 = [&] {
    uint8_t w[4] = {};
    st.rig.host.component([&] { halTpe_ReadStaDescPart(pMac, 3, 0, w, 4); });
    return rd32(w);
  };
  st.rig.host.component([&] {
    uint8_t w[4];
    wr32(w, 0x00500a05);
    halTpe_WriteStaDescPart(pMac, 3, 0, w, 4);
  });
  dump(st.rig, 247, 1, 3);
  EXPECT_EQ(word0(), 0x00700a05u);
  dump(st.rig, 247, 0, 3);
  EXPECT_EQ(word0(), 0x00500a05u);
  dump(st.rig, 247, 1, 41);
  EXPECT_EQ(word0(), 0x00500a05u);

  // 205: rate 137 alone; from 138 on the table (0..136 and 210..225).
  uint64_t mark = log_mark();
  dump(st.rig, 205, 137);
  EXPECT_EQ(count_logged("rate 137: ", mark), 1u);
  EXPECT_EQ(count_logged("rate 0: ", mark), 0u);
  mark = log_mark();
  dump(st.rig, 205, 138);
  EXPECT_EQ(count_logged("rate 0: ", mark), 1u);
  EXPECT_EQ(count_logged("rate 225: ", mark), 1u);
  EXPECT_EQ(count_logged("rate 138: ", mark), 0u);

  // 295: 1 sets the TPE's enable bits 0x61, 0 clears bit 0, 2 does nothing.
  auto& mem = chip.memory();
  mem.hw_set(HAL_TPE_TXBF_ENABLE, 0x100);
  dump(st.rig, 295, 2);
  EXPECT_EQ(mem.hw_value(HAL_TPE_TXBF_ENABLE), 0x100u);
  dump(st.rig, 295, 1);
  EXPECT_EQ(mem.hw_value(HAL_TPE_TXBF_ENABLE), 0x161u);
  dump(st.rig, 295, 0);
  EXPECT_EQ(mem.hw_value(HAL_TPE_TXBF_ENABLE), 0x160u);
}

// The power manager's commands: 216 sets a global (0..5) or per-BSS constraint and 225
// and 226 read them back one line each; 217 applies the constraints of a BSS in the
// table or, past it, of all; 244 reports the power index the PHY gives a rate under a
// dBm cap (up to rate 136); 203 prints a valid station's rates and refuses another.
FW_TEST(HalDump, PowerConstraintAndQueryCommands) {
  Started st(chip);
  tHalMacContext* pMac = st.pMac;
  ASSERT_TRUE(wlan_test::valid_stations(pMac, {3}));
  const uint8_t bss = hal_table::g_sta[3].bssIdx;
  uint64_t mark = log_mark();
  dump(st.rig, 216, bss, 2, 15);
  dump(st.rig, 216, bss, 9, static_cast<uint32_t>(-4));
  EXPECT_EQ(count_logged("Successfully Set Global constraint [2, 15 dBm] !", mark), 1u);
  const std::string local = "Successfully Set Local constraint [" + std::to_string(bss) + ", 9, -4 dBm] !";
  EXPECT_EQ(count_logged(local.c_str(), mark), 1u);
  mark = log_mark();
  dump(st.rig, 225);
  EXPECT_EQ(count_logged("Global Constr. Index = 2, Power (in Dbm) = 15!", mark), 1u);
  EXPECT_EQ(count_logged("Power (in Dbm) = ", mark), 6u);  // indices 0..5
  EXPECT_EQ(count_logged("Read Failed", mark), 0u);
  mark = log_mark();
  dump(st.rig, 226, bss);
  EXPECT_EQ(count_logged("Local Constr. Index = 9, Power (in Dbm) = -4!", mark), 1u);
  EXPECT_EQ(count_logged("Power (in Dbm) = ", mark), 4u);  // indices 8..11
  // A BSS the manager does not hold: every read fails with its status (16).
  mark = log_mark();
  dump(st.rig, 226, HAL_NUM_BSSID);
  EXPECT_EQ(count_logged("Read Failed (HAL status code)= 16!", mark), 4u);
  EXPECT_EQ(count_logged("Power (in Dbm) = ", mark), 0u);

  // 217 past the BSS table: all BSSs, which always succeeds.
  mark = log_mark();
  dump(st.rig, 217, 200);
  EXPECT_EQ(count_logged("Successfully Applied the constraints to all BSSs !", mark), 1u);
  EXPECT_EQ(count_logged("ERROR: Unable to Apply the constraints to all BSSs !", mark), 0u);

  // 244: the logged index is the PHY's for that rate, cap and channel; two caps far
  // apart give two indices, so the cap reached the PHY.
  auto reported = [&](uint32_t rate, int8_t cap) {
    const uint64_t at = log_mark();
    dump(st.rig, 244, rate, static_cast<uint32_t>(cap));
    for (uint32_t i = 0; i < 256; ++i) {
      const std::string line = "is - " + std::to_string(i) + " ****";
      if (count_logged(line.c_str(), at) == 1) return static_cast<int>(i);
    }
    return -1;
  };
  auto phy = [&](uint32_t rate, int8_t cap) {
    uint8_t index = 0;
    uint32_t r = 1;
    st.rig.host.component([&] { r = halPhyGetPowerForRate(pMac, rate, 0, cap, &index, pMac->hphy.curChannel); });
    return r == 0 ? static_cast<int>(index) : -2;
  };
  for (const int8_t cap : {int8_t{0}, int8_t{22}}) {
    SCOPED_TRACE(static_cast<int>(cap));
    EXPECT_EQ(reported(5, cap), phy(5, cap));
  }
  EXPECT_NE(phy(5, 0), phy(5, 22));
  mark = log_mark();
  dump(st.rig, 244, 130, 10);  // below 137, beyond the PHY's rates
  EXPECT_EQ(count_logged("halPhyGetPowerForRate(rateIndex 130) failed", mark), 1u);
  mark = log_mark();
  dump(st.rig, 244, 137, 10);
  EXPECT_EQ(count_logged("Invalid rate idx", mark), 1u);
  EXPECT_EQ(count_logged("halPhyGetPowerForRate", mark), 0u);

  // 203: station 3's rate line; station 40 is refused before the rate-adaptation print.
  mark = log_mark();
  dump(st.rig, 203, 3);
  EXPECT_EQ(count_logged("supportedrates:", mark), 1u);
  mark = log_mark();
  dump(st.rig, 203, HAL_NUM_STA);
  EXPECT_EQ(count_logged("station 41 invalid", mark), 1u);
  EXPECT_EQ(count_logged("staIdx 41 invalid", mark), 0u);
  EXPECT_EQ(count_logged("supportedrates:", mark), 0u);
}

namespace {

std::string printed(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string printed(const char* format, ...) {
  char line[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  return line;
}

}  // namespace

// The printers' fields, each from its own bits: an RXP entry (MAC bytes 0-3 in data 0,
// bytes 4-5 and the station in data 1 with the drop, FT, RMF and valid bits 24-27),
// the MTU's DIFS bytes and contention-window halves, a station's block-ack sessions
// and HT flag, the BSS print's mode and role names, the BMU's 11 modules, the PHY's
// baseband registers and the IBSS register block.
FW_TEST(HalDump, PrintersShowEachField) {
  Started st(chip);
  tHalMacContext* pMac = st.pMac;
  sim::AddressSpace& mem = chip.memory();
  // One RXP entry, index 4, in the address-2 list.
  constexpr uint32_t kData0 = 0x44332211, kData1 = 0x6655u | 0x77u << 16 | 1u << 24 | 1u << 26 | 1u << 28;
  mem.hw_set(HAL_RXP_SEARCH_BOUNDS, 0);
  mem.hw_set(HAL_RXP_SEARCH_BOUNDS + 4, 1u << 16 | 4u << 8 | 4u);
  mem.hw_set(HAL_RXP_SEARCH_BOUNDS + 8, 0);
  mem.reg(HAL_RXP_SEARCH_CMD).on_write = [&mem, old = mem.reg(HAL_RXP_SEARCH_CMD).on_write](uint32_t o, uint32_t w) {
    if (old) old(o, w);
    mem.hw_set(HAL_RXP_SEARCH_DATA0, kData0);
    mem.hw_set(HAL_RXP_SEARCH_DATA1, kData1);
    mem.hw_set(HAL_RXP_SEARCH_DATA2, 0);
  };
  uint64_t mark = log_mark();
  dump(st.rig, 222);
  EXPECT_EQ(count_logged("[4]: macAddr={11 22 33 44 55 66}, staid=119", mark), 1u);
  EXPECT_EQ(count_logged("dropBit=1, ftBit=0, rmfBit=1, valid=0, dpuIdx=0", mark), 1u);

  // 14: DIFS bytes low first, cwMin the low and cwMax the high half of each word.
  mem.hw_set(HAL_MTU_DIFS_0TO3, 0x04030201);
  mem.hw_set(HAL_MTU_DIFS_4TO7, 0x08070605);
  for (uint32_t i = 0; i < 8; ++i) mem.hw_set(HAL_MTU_BKOFF_WORD + 4 * i, (200 + i) << 16 | (100 + i));
  mark = log_mark();
  dump(st.rig, 14);
  const char* kEight = "%4d  %4d  %4d  %4d  %4d  %4d  %4d  %4d \n";
  EXPECT_EQ(count_logged(("DIFS:  " + printed(kEight, 1, 2, 3, 4, 5, 6, 7, 8)).c_str(), mark), 1u);
  EXPECT_EQ(count_logged(("cwMin: " + printed(kEight, 100, 101, 102, 103, 104, 105, 106, 107)).c_str(), mark), 1u);
  EXPECT_EQ(count_logged(("cwMax: " + printed(kEight, 200, 201, 202, 203, 204, 205, 206, 207)).c_str(), mark), 1u);

  // 15 and 64: a station's sessions by TID and its HT flag (bit 2; bit 3 beside it).
  ASSERT_TRUE(wlan_test::valid_stations(pMac, {3}));
  tHalStaEntry& s = hal_table::g_sta[3];
  const tHalStaEntry kept = s;
  for (uint16_t t = 0; t < 8; ++t) s.baSession[t] = static_cast<uint16_t>(10 + t);
  s.flags = static_cast<uint8_t>((s.flags & ~0x0cu) | 0x04u);
  s.capability = static_cast<uint8_t>((s.capability & ~0x0cu) | 0x04u);  // RMF bit 2
  s.htExtFlags = static_cast<uint8_t>((s.htExtFlags & ~0xc0u) | 0x40u);   // greenfield bit 6
  const uint8_t kBssid[6] = {0xa1, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6};
  std::memcpy(s.bssid, kBssid, 6);
  mark = log_mark();
  dump(st.rig, 15);
  EXPECT_EQ(count_logged("per TID BA sessionId:  10,11,12,13 - 14,15,16,17", mark), 1u);
  EXPECT_EQ(count_logged("11n HT Capable Y", mark), 1u);
  mark = log_mark();
  dump(st.rig, 64);
  const std::string rmf = printed("bss a1:a2:a3:a4:a5:a6 assocId %d rmf 1\n", s.assocId);
  EXPECT_EQ(count_logged(rmf.c_str(), mark), 1u);
  EXPECT_EQ(
      count_logged(printed("\tbssIdx %d staIdx %d type %d ht 1 gf 1 ", s.bssIdx, s.staIdx, s.staType).c_str(), mark),
      1u);
  s = kept;

  // 70: the RXP mode's and the role's names.
  tHalBssEntry& b = hal_table::g_bss[0];
  const tHalBssEntry keptBss = b;
  b.flags |= 1;
  struct Bss {
    uint8_t rxpMode, systemRole, ibss;
    const char *mode, *role;
  } rows[] = {{4, 1, 0, "POST_ASSOC_MODE Mode", "Access Point"},
              {5, 2, 0, "UNKNOWN", "Station Mode"},
              {8, 1, 1, "AP_MODE Mode", "IBSS"}};
  for (const Bss& r : rows) {
    SCOPED_TRACE(r.mode);
    b.rxpMode = r.rxpMode, b.systemRole = r.systemRole, b.ibss = r.ibss;
    mark = log_mark();
    dump(st.rig, 70);
    EXPECT_EQ(count_logged(("BSS[0] rxp Mode = " + std::string(r.mode) + "\n").c_str(), mark), 1u);
    EXPECT_EQ(count_logged(("BSS[0] role = " + std::string(r.role) + "\n").c_str(), mark), 1u);
  }
  b = keptBss;

  // 17: the reservations of modules 0..10, no twelfth.
  mark = log_mark();
  dump(st.rig, 17);
  EXPECT_EQ(count_logged("|     10 |", mark), 1u);
  EXPECT_EQ(count_logged("|     11 |", mark), 0u);

  // 242: each baseband register's own value.
  mem.hw_set(0xfb018000, 0x1234);
  mem.hw_set(0xfb018054, 0x5678);
  mark = log_mark();
  dump(st.rig, 242);
  EXPECT_EQ(count_logged("0xfb018000 : 0x1234\n", mark), 1u);
  EXPECT_EQ(count_logged("0xfb018054 : 0x5678\n", mark), 1u);

  // The IBSS register block: the six counters and the six MTU/RXP registers.
  const uint32_t kCounters[6] = {0xfb0815b0, 0xfb081048, 0xfb08104c, 0xfb080a10, 0xfb080a14, 0xfb080a18};
  for (uint32_t i = 0; i < 6; ++i) mem.hw_set(kCounters[i], 11 * (i + 1));
  const uint32_t kRegs[6] = {HAL_MTU_BEACON_TIMING, HAL_MTU_CONTROL, HAL_MTU_PAIR_A,
                             HAL_MTU_PAIR_B, HAL_RXP_TIM_CTRL, HAL_MTU_VALID_BSSID};
  for (uint32_t i = 0; i < 6; ++i) mem.hw_set(kRegs[i], 0xabc00 + i);
  mark = log_mark();
  st.rig.host.component([&] { halIbssRelatedRegisterDump(pMac); });
  EXPECT_EQ(count_logged("RXP DMA Send counter  = 44\nIBSS <<< RXP Frame Counter     = 55\n"
                         "IBSS <<< RXP PHY Abort counter = 66\n",
                         mark),
            1u);
  EXPECT_EQ(count_logged("MTU->TPE bcn req valids = 11\nIBSS <<< TXP PHY ABORTS        = 22\n"
                         "IBSS <<< TXP NR FRAME XMIT Reg = 33\n",
                         mark),
            1u);
  EXPECT_EQ(count_logged("MTU Beacon slot   = 0x000ABC00\nIBSS <<< MTU HMAC controls = 0x000ABC01\n", mark), 1u);
  EXPECT_EQ(count_logged("RXP BCN TSF TIM EX REG= 0x000ABC04\nIBSS <<< MTU VALID BSSID BITMAP = 0x000ABC05\n", mark),
            1u);
  EXPECT_FALSE(chip.core().halted());
}
