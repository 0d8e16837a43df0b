// The power-save lock, cache maintenance and the DMA copies through the chip
// model's DXE firmware channel and buffer manager.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "boot.h"
#include "cache_mmu.h"
#include "chip_io.h"
#include "firmware_test.h"
#include "hal_intr_regs.h"
#include "oru.h"
#include "pwrsave_dma.h"
#include "wlan_test_support.h"
#include "wlan_util_io.h"

namespace {

using wlan_test::Rig;

constexpr uint32_t kDxeCsr = 0xfb202000;

uint32_t ld32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t{p[3]} << 24; }
void st32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// A started HAL (the buffer manager's free lists filled, the DXE enabled) and a 4 KB
// buffer in chip RAM.
struct DmaRig {
  explicit DmaRig(sim::Chip& c, uint32_t load_base = BOOT_LINK_BASE)
      : chip(c), rig(c, Rig::kChipVersion, load_base) {
    rig.open_and_start();
    rig.host.component([&] { DALSYS_Malloc(4096, reinterpret_cast<void**>(&buf)); });
    uint32_t a = 0;
    EXPECT_TRUE(host_to_chip(buf, &a));
  }
  // A flat image: the BD (MPDU header offset 128, length n), then n frame bytes.
  std::vector<uint8_t> image(uint32_t n, uint8_t seed) {
    std::vector<uint8_t> v(128 + n);
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<uint8_t>(seed + i * 7);
    st32(v.data() + 8, 0);
    st32(v.data() + 12, 128u << 16);
    st32(v.data() + 16, n << 16);
    return v;
  }
  sim::BmuModel& bmu() { return chip.wlan().bmu(); }
  // A BD on `wq` that describes a frame of 76 + 2000 bytes (above the 2048 a copy holds).
  uint32_t queue_oversized(uint32_t wq) {
    const uint32_t bd = bmu().hw_pop(0);
    uint8_t* b = bmu().bd_bytes(bd);
    std::memset(b, 0, 128);
    st32(b + 12, 76u << 16);
    st32(b + 16, 2000u << 16);
    bmu().hw_push(wq, bd);
    return bd;
  }
  // The chain of BD `bd` read from the model: BD bytes, then each PDU's data.
  std::vector<uint8_t> chain(uint32_t bd, uint32_t n) {
    const uint8_t* b = bmu().bd_bytes(bd);
    std::vector<uint8_t> v(b, b + 128);
    for (uint32_t pdu = ld32(b + 8) >> 16; pdu && v.size() < 128 + n; pdu = ld32(bmu().bd_bytes(pdu) + 124)) {
      const uint8_t* p = bmu().bd_bytes(pdu);
      v.insert(v.end(), p, p + std::min<size_t>(124, 128 + n - v.size()));
    }
    return v;
  }
  sim::Chip& chip;
  Rig rig;
  uint8_t* buf = nullptr;
};

// The BD words the DXE sets (head and tail PDU, the PDU count) left out.
bool same_frame(std::vector<uint8_t> a, std::vector<uint8_t> b) {
  if (a.size() != b.size()) return false;
  for (auto* v : {&a, &b}) {
    st32(v->data() + 8, 0);
    (*v)[12] &= 0x80;
  }
  return a == b;
}

FW_TEST(PwrSaveDma, FramesGoToQueueSixAndComeBackWhole) {
  DmaRig d(chip);
  for (uint32_t n : {60u, 124u, 1500u}) {
    const std::vector<uint8_t> img = d.image(n, static_cast<uint8_t>(n));
    uint32_t r = 9;
    d.rig.host.component([&] {
      std::memcpy(d.buf, img.data(), img.size());
      r = PwrSaveUtility_ConvertMem2BDPDU(d.buf, static_cast<uint32_t>(img.size()), 6);
    });
    ASSERT_EQ(r, 0u) << n;
    const std::vector<uint32_t> q = d.bmu().queue(6);
    ASSERT_EQ(q.size(), 1u) << n;
    EXPECT_EQ(d.bmu().bd_bytes(q[0])[12] & 0x7f, (n + 123) / 124) << n;
    EXPECT_TRUE(same_frame(d.chain(q[0], n), img)) << n;
    EXPECT_GT(gPwrSaveDmaStats.uDonePollCnt, 0u);
    // Back to memory: the head chain is popped and released.
    d.rig.host.component([&] {
      std::memset(d.buf, 0, 2048);
      r = PwrSaveUtility_ConvertBDPDU2Mem(d.buf, 6);
    });
    chip.run_until_idle();
    EXPECT_EQ(r, 0u) << n;
    EXPECT_TRUE(d.bmu().queue(6).empty()) << n;
    EXPECT_TRUE(same_frame(std::vector<uint8_t>(d.buf, d.buf + img.size()), img)) << n;
    EXPECT_EQ(d.bmu().check_ownership(), "");
  }
  EXPECT_EQ(gPwrSaveDmaStats.uWqNoDataCnt + gPwrSaveDmaStats.uWqNotPoppedCnt + gPwrSaveDmaStats.uAddrReadbackErrCnt, 0u);
  EXPECT_EQ(gPwrSaveGlobalCtx.bPwrSaveLockHeld, 0);
}

// An image loaded 1 MB above its link address: the DXE is given bus addresses
// (firmware address + offset) and the processor reads the BDs that the buffer
// manager keeps at the packet memory's bus address through their firmware address.
FW_TEST(PwrSaveDma, RelocatedImageCopiesThroughTheBusOffset) {
  constexpr uint32_t kOffset = 0x100000;
  DmaRig d(chip, BOOT_LINK_BASE + kOffset);
  uint32_t offset = 0;
  d.rig.host.component([&] { offset = boot_get_reloc_offset(); });
  ASSERT_EQ(offset, kOffset);
  uint32_t bus = 0;
  ASSERT_TRUE(chip.memory().to_chip(d.buf, &bus));
  const std::vector<uint8_t> img = d.image(1500, 3);
  uint32_t r[4] = {9, 9, 9, 9};
  d.rig.host.component([&] {
    std::memcpy(d.buf, img.data(), img.size());
    r[0] = PwrSaveUtility_ConvertMem2BDPDU(d.buf, static_cast<uint32_t>(img.size()), 6);
  });
  EXPECT_EQ(chip.memory().hw_value(sim::kDxeChSrc), bus);
  ASSERT_EQ(r[0], 0u);
  const std::vector<uint32_t> q = d.bmu().queue(6);
  ASSERT_EQ(q.size(), 1u);
  EXPECT_TRUE(same_frame(d.chain(q[0], 1500), img));
  // The processor's copy of the queued chain, then the DXE's, which pops it.
  d.rig.host.component([&] {
    std::memset(d.buf, 0, 4096);
    r[1] = PwrSaveUtility_CopyBDPDU2Mem(d.buf + 2048, q[0], 2048);
    r[2] = PwrSaveUtility_ConvertBDPDU2Mem(d.buf, 6);
  });
  chip.run_until_idle();
  EXPECT_EQ(r[1], 0u);
  EXPECT_EQ(r[2], 0u);
  EXPECT_EQ(chip.memory().hw_value(sim::kDxeChDst), bus);
  EXPECT_TRUE(same_frame(std::vector<uint8_t>(d.buf + 2048, d.buf + 2048 + img.size()), img));
  EXPECT_TRUE(same_frame(std::vector<uint8_t>(d.buf, d.buf + img.size()), img));
  EXPECT_TRUE(d.bmu().queue(6).empty());
  // The head frame's size is read from its BD: one above 2048 bytes stays queued.
  const uint32_t bd = d.queue_oversized(11);
  d.rig.host.component([&] { r[3] = PwrSaveUtility_ConvertBDPDU2Mem(d.buf, 11); });
  EXPECT_EQ(r[3], 1u);
  EXPECT_EQ(gPwrSaveDmaStats.uOversizeCnt, 1u);
  EXPECT_EQ(d.bmu().queue(11), std::vector<uint32_t>{bd});
  EXPECT_EQ(d.bmu().check_ownership(), "");
}

FW_TEST(PwrSaveDma, ChainToMemoryAnomaliesAndLimits) {
  DmaRig d(chip);
  uint32_t r[3] = {9, 9, 9};
  // An empty queue: counted as no data and dumped, nothing popped, result 0; a
  // queue outside 2-24 always counts; a frame above 2048 bytes stays queued.
  const uint32_t bd = d.queue_oversized(11);
  d.rig.host.component([&] {
    r[0] = PwrSaveUtility_ConvertBDPDU2Mem(d.buf, 7);
    r[1] = PwrSaveUtility_ConvertBDPDU2Mem(d.buf, 25);
    r[2] = PwrSaveUtility_ConvertBDPDU2Mem(d.buf, 11);
  });
  EXPECT_EQ(r[0], 0u);
  EXPECT_EQ(r[1], 0u);
  EXPECT_EQ(r[2], 1u);
  EXPECT_EQ(gPwrSaveDmaStats.uWqNoDataCnt, 2u);
  EXPECT_EQ(gPwrSaveDmaStats.uOversizeCnt, 1u);
  EXPECT_EQ(d.bmu().queue(11), std::vector<uint32_t>{bd});
  EXPECT_TRUE(wlan_test::logged("PwrSaveUtility_DXEregdump dxe_0_dma_ch_done_reg "));
  EXPECT_TRUE(wlan_test::logged("PwrSaveUtility_DXEregdumpmix_signal_module_test_bus_low "));
}

FW_TEST(PwrSaveDma, ProcessorCopyIsBoundedByItsCountAndBuffer) {
  DmaRig d(chip);
  // BD a with PDUs p1 -> p2 -> p3; each case sets the count, length and destination size.
  uint32_t a = d.bmu().hw_pop(0), p[3];
  for (uint32_t& x : p) x = d.bmu().hw_pop(0);
  for (int i = 0; i < 3; ++i) {
    uint8_t* pb = d.bmu().bd_bytes(p[i]);
    std::memset(pb, 0x11 * (i + 1), 124);
    st32(pb + 124, i < 2 ? p[i + 1] : 0);
  }
  struct Case {
    const char* what;
    uint32_t head, count, length, dstSize, bdIdx, result;
  } cases[] = {
      {"no PDU", 0, 0, 40, 2048, a, 0},
      {"one PDU", p[2], 1, 100, 2048, a, 0},
      {"three PDUs", p[0], 3, 400, 2048, a, 0},
      {"short chain", p[1], 3, 300, 2048, a, 25},
      {"chain longer than its count", p[0], 2, 200, 2048, a, 25},
      {"frame larger than the buffer", p[0], 3, 400, 256, a, 25},
      {"buffer under 128", 0, 0, 40, 100, a, 25},
      {"BD 0", 0, 0, 40, 2048, 0, 25},
  };
  for (const Case& c : cases) {
    uint8_t* bd = d.bmu().bd_bytes(a);
    std::memset(bd, 0xa5, 128);
    st32(bd + 8, c.head << 16);
    st32(bd + 12, 76u << 16 | c.count);
    st32(bd + 16, c.length << 16);
    uint32_t r = 9;
    d.rig.host.component([&] {
      std::memset(d.buf, 0, 2048);
      r = PwrSaveUtility_CopyBDPDU2Mem(d.buf, c.bdIdx, c.dstSize);
    });
    EXPECT_EQ(r, c.result) << c.what;
    if (c.result) continue;
    EXPECT_EQ(std::memcmp(d.buf, bd, 128), 0) << c.what;
    const uint32_t total = (c.length + 76 + 3) & ~3u;
    EXPECT_EQ(d.buf[std::max<uint32_t>(total, 128)], 0) << c.what;  // nothing past the frame
    if (total > 128) {
      EXPECT_NE(d.buf[total - 1], 0) << c.what;
    }
  }
}

FW_TEST(PwrSaveDma, ErrorBitIsClearedAndCountedAndTheCopyGoesOn) {
  DmaRig d(chip);
  chip.wlan().dxe_channel().raise_error();
  const std::vector<uint8_t> img = d.image(60, 1);
  uint32_t r = 9;
  d.rig.host.component([&] {
    std::memcpy(d.buf, img.data(), img.size());
    r = PwrSaveUtility_ConvertMem2BDPDU(d.buf, static_cast<uint32_t>(img.size()), 6);
  });
  EXPECT_EQ(r, 0u);
  EXPECT_EQ(gPwrSaveDmaStats.uDxeErrorCnt, 1u);
  EXPECT_EQ(chip.memory().hw_value(sim::kDxeChStatus) & 0x20, 0u);
  EXPECT_EQ(d.bmu().queue(6).size(), 1u);
  EXPECT_TRUE(wlan_test::logged("DXE ERROR 0x"));
}

FW_TEST(PwrSaveDma, ErrorInterruptHaltsWithItsSource) {
  DmaRig d(chip);
  chip.wlan().dxe_channel().fail_next(9);
  const std::vector<uint8_t> img = d.image(60, 1);
  d.rig.host.component([&] {
    std::memcpy(d.buf, img.data(), img.size());
    PwrSaveUtility_ConvertMem2BDPDU(d.buf, static_cast<uint32_t>(img.size()), 6);
  });
  EXPECT_EQ(chip.halt().message, "FW DMA H2B INT_ERR source %d");
  EXPECT_EQ(chip.halt().args[0], 9u << 6);
}

FW_TEST(PwrSaveDma, DisabledDxeHalts) {
  DmaRig d(chip);
  chip.memory().hw_set(kDxeCsr, 0);
  d.rig.host.component([&] { PwrSaveUtility_ConvertBDPDU2Mem(d.buf, 6); });
  EXPECT_EQ(chip.halt().message, "DXE is disabled.");
}

FW_TEST(PwrSaveDma, BusyChannelIsSnapshottedAndTheCopyFailsAtTheBound) {
  DmaRig d(chip);
  const std::vector<uint8_t> img = d.image(60, 1);
  chip.wlan().dxe_channel().hold_busy(true);
  uint32_t r[2] = {9, 9};
  d.rig.host.component([&] {
    std::memcpy(d.buf, img.data(), img.size());
    r[0] = PwrSaveUtility_ConvertMem2BDPDU(d.buf, static_cast<uint32_t>(img.size()), 6);
    r[1] = PwrSaveUtility_ConvertMem2BDPDUBounded(d.buf, static_cast<uint32_t>(img.size()), 6);
  });
  ASSERT_FALSE(chip.core().halted()) << chip.halt().message;
  EXPECT_EQ(r[0], 1u);
  EXPECT_EQ(r[1], 1u);
  EXPECT_EQ(gPwrSaveDmaStats.uDonePollCnt, PWRSAVE_DXE_WAIT_POLLS);
  EXPECT_EQ(gPwrSaveDmaStats.uWaitTimeoutCnt, 1u);
  // Snapshots at 50,000 polls and then every 5,000: 11 in the ring of 10.
  EXPECT_EQ(gPwrSaveDxeSnapshotIdx, 1u);
  EXPECT_NE(gPwrSaveDxeSnapshots[0].ticks, 0u);
  EXPECT_TRUE(wlan_test::logged("FW DMA H2B Fail"));
  EXPECT_EQ(gPwrSaveGlobalCtx.bPwrSaveLockHeld, 0);
  chip.wlan().dxe_channel().hold_busy(false);
}

FW_TEST(PwrSaveLock, NestsWithInterruptsMaskedUntilTheOuterExit) {
  Rig rig(chip);
  uint32_t masked[3] = {};
  uint8_t held[2] = {};
  uint64_t lines[3] = {};
  rig.host.component([&] {
    auto probe = [] {
      const uint32_t was = oru_int_lock();
      if (!was) oru_int_free();
      return was;
    };
    PwrSaveUtility_EnterLock();
    PwrSaveUtility_EnterLock();
    PwrSaveUtility_ExitLock();
    masked[0] = probe();
    held[0] = gPwrSaveGlobalCtx.bPwrSaveLockHeld;
    PwrSaveUtility_ExitLock();
    masked[1] = probe();
    held[1] = gPwrSaveGlobalCtx.bPwrSaveLockHeld;
    lines[0] = cache_lines_maintained();
    PwrSaveUtility_CacheFlushAddr(WLAN_UTIL_CMEM_BASE + 0x100, 256);
    PwrSaveUtility_CacheInvalidateAddr(WLAN_UTIL_CMEM_BASE + 0x100, 256);
    lines[1] = cache_lines_maintained();
    void* mem = nullptr;
    DALSYS_Malloc(256, &mem);
    PwrSaveUtility_CacheFlush(mem, 256);
    lines[2] = cache_lines_maintained();
  });
  EXPECT_NE(masked[0], 0u);
  EXPECT_EQ(held[0], 0);
  EXPECT_EQ(masked[1], 0u);
  EXPECT_EQ(lines[1], lines[0]);  // CMEM is uncached
  EXPECT_GT(lines[2], lines[1]);
}

FW_TEST(PwrSaveMacHold, SourcesStayMaskedAndPendingChangesApplyAtTheExit) {
  Rig rig(chip);
  rig.open_and_start();
  uint32_t before[2] = {}, during[2] = {}, after[2] = {};
  constexpr uint32_t kSource = 5;  // a source of its own main bit
  rig.host.component([&] {
    halIntrDisable(kSource, 0, 0);
    before[0] = WLAN_Util_RegRead(0xFB080E38);
    before[1] = WLAN_Util_RegRead(0xFB080E48);
    PwrSaveUtility_MacIntrHoldEnter();
    halIntrEnable(kSource, 0, 0);
    during[0] = WLAN_Util_RegRead(0xFB080E38);
    during[1] = WLAN_Util_RegRead(0xFB080E48);
    PwrSaveUtility_MacIntrHoldExit();
    after[0] = WLAN_Util_RegRead(0xFB080E38);
    after[1] = WLAN_Util_RegRead(0xFB080E48);
    gPwrSaveGlobalCtx.uPsFlags |= PS_FLAG_CHIP_POWERED_DOWN;
    WLAN_Util_RegWrite(0xFB08008C, 0xff);
    PwrSaveUtility_ClearMacRegBits(0x0f);
    gPwrSaveGlobalCtx.uPsFlags = 0;
  });
  EXPECT_EQ(during[0] | during[1], 0u);
  EXPECT_EQ((after[0] | after[1]) & ~(before[0] | before[1]), 1u << kSource);
  EXPECT_EQ(after[0] & before[0], before[0]);
  EXPECT_EQ(after[1] & before[1], before[1]);
  EXPECT_TRUE(wlan_test::logged("EXITLOCK "));
  EXPECT_EQ(chip.memory().hw_value(0xFB08008C), 0xffu);
}

}  // namespace
