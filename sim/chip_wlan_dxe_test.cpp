// The DXE's firmware channel: a flat frame (the BD's 128 bytes, then the data) made
// into a BD and a chain of PDUs of 124 data bytes on a work queue, and a queue's head
// chain written back flat, with the channel's busy, done and error bits.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "chip.h"
#include "clock_test_support.h"
#include "chip_wlan.h"
#include "chip_wlan_bmu.h"
#include "chip_wlan_dxe.h"

namespace {

constexpr uint32_t kBds = 0xfb29a000;  // BDs 300-307: indices with bits above 8 set
constexpr uint32_t kFirstBd = 300;
constexpr uint32_t kSrc = 0xfb29c000, kDst = 0xfb29c800;
constexpr uint32_t kToChain = 0x4E44D, kToMemory = 0x4E12F;  // the firmware's control words
constexpr uint64_t kUs = 19;

uint32_t ld32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
void st32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

struct Rig {
  sim::Chip chip;
  sim::AddressSpace& m = chip.memory();
  sim::BmuModel& bmu = chip.wlan().bmu();
  Rig() {
    m.hw_set(sim::kBmuDdrBase, kBds - (kFirstBd - sim::kBmuCmemBds) * 128);
    for (uint32_t bd = kFirstBd; bd < kFirstBd + 8; ++bd) bmu.hw_push(0, bd);
  }
  uint8_t* at(uint32_t address, uint32_t len) { return static_cast<uint8_t*>(m.to_host(address, len)); }
  uint32_t status() { return m.read(sim::kDxeChStatus, 4); }
  void copy(uint32_t control, uint32_t src, uint32_t dst, uint32_t size = 0) {
    m.write(sim::kDxeChSize, 4, size);
    m.write(sim::kDxeChSrc, 4, src);
    m.write(sim::kDxeChDst, 4, dst);
    m.write(sim::kDxeChCtrl, 4, control);
  }
  void run(uint64_t ticks) { sim_test::run_events_for(chip.clock(), ticks); }
};

// 400 bytes: the BD and 272 data bytes in three PDUs (124, 124, 24), queued on work
// queue 6; written back flat they are the same bytes, and the chain goes back idle.
TEST(ChipWlanDxe, FlatFrameBecomesABdPduChainAndComesBackFlat) {
  Rig r;
  constexpr uint32_t kLen = 400;
  uint8_t* src = r.at(kSrc, kLen);
  ASSERT_NE(src, nullptr);
  for (uint32_t i = 0; i < kLen; ++i) src[i] = static_cast<uint8_t>(i * 7 + 3);
  st32(src + 8, 0);
  st32(src + 12, 0x40u << 16);            // MPDU header offset 0x40
  st32(src + 16, (kLen - 0x40) << 16);  // MPDU length: the frame ends at byte 400

  r.copy(kToChain, kSrc, 6, kLen);
  EXPECT_EQ(r.status() & 5, 1u) << "busy, not done";
  r.run(2 * kUs);
  EXPECT_EQ(r.status() & 5, 1u);
  r.run(20 * kUs);
  EXPECT_EQ(r.status() & 5, 4u) << "done, not busy";
  EXPECT_EQ(r.chip.wlan().dxe_channel().copies(), 1u);
  EXPECT_EQ(r.chip.wlan().dxe_channel().last_control(), kToChain);
  ASSERT_EQ(r.bmu.wq(6).nr, 1u);
  EXPECT_EQ(r.m.read(sim::kDxeQueueDataAvail, 4), 1u << 6 | 1u << 0);  // queue 0 still holds idle BDs
  EXPECT_EQ(r.bmu.wq(0).nr, 4u);  // one BD and three PDUs taken

  const uint32_t bd = r.bmu.queue(6).front();
  const uint8_t* b = r.bmu.bd_bytes(bd);
  EXPECT_EQ(std::memcmp(b + 16, src + 16, 112), 0);
  EXPECT_EQ(ld32(b + 12) & 0x7f, 3u);
  EXPECT_EQ(ld32(b + 12) >> 16, 0x40u);
  const uint32_t head = ld32(b + 8) >> 16, tail = ld32(b + 8) & 0xffff;
  uint32_t pdu = head, at = 128, n = 0;
  for (; pdu && n < 4; ++n) {
    const uint8_t* p = r.bmu.bd_bytes(pdu);
    const uint32_t take = std::min(124u, kLen - at);
    EXPECT_EQ(std::memcmp(p, src + at, take), 0) << "PDU " << n;
    for (uint32_t i = take; i < 124; ++i) ASSERT_EQ(p[i], 0) << "PDU " << n << " byte " << i;
    at += 124;
    if (n == 2) {
      EXPECT_EQ(pdu, tail);
    }
    pdu = ld32(p + 124);
  }
  EXPECT_EQ(n, 3u) << "the last PDU's next index ends the chain";

  uint8_t* dst = r.at(kDst, 2048);
  std::memset(dst, 0xee, 2048);
  r.copy(kToMemory, 6, kDst);
  r.run(40 * kUs);
  EXPECT_EQ(r.status() & 5, 4u);
  EXPECT_EQ(std::memcmp(dst + 16, src + 16, kLen - 16), 0);  // words 8 and 12 are the chain's
  EXPECT_EQ(dst[kLen], 0xee) << "written past the frame's last word";
  EXPECT_EQ(r.bmu.wq(6).nr, 0u);
  EXPECT_EQ(r.m.read(sim::kDxeQueueDataAvail, 4) & 1u << 6, 0u);
  EXPECT_EQ(r.bmu.free_count(), 8u) << "the BD and its PDUs go back idle";
}

// A frame ending inside a word brings the whole word; one that fits the BD needs no PDU.
TEST(ChipWlanDxe, BackToMemoryMovesWholeWords) {
  Rig r;
  std::vector<uint8_t> flat(128 + 10);
  for (size_t i = 0; i < flat.size(); ++i) flat[i] = static_cast<uint8_t>(0x80 + i);
  st32(flat.data() + 12, 0x20u << 16);
  st32(flat.data() + 16, (128 + 10 - 0x20) << 16);  // 138 bytes: ends two bytes into a word
  std::memcpy(r.at(kSrc, 138), flat.data(), 138);
  r.copy(kToChain, kSrc, 9, 138);
  r.run(20 * kUs);
  ASSERT_EQ(r.bmu.wq(9).nr, 1u);
  EXPECT_EQ(ld32(r.bmu.bd_bytes(r.bmu.queue(9).front()) + 12) & 0x7f, 1u);
  uint8_t* dst = r.at(kDst, 2048);
  std::memset(dst, 0xee, 2048);
  r.copy(kToMemory, 9, kDst);
  r.run(40 * kUs);
  EXPECT_EQ(std::memcmp(dst + 16, flat.data() + 16, 122), 0);
  EXPECT_EQ(dst[138], 0) << "the rest of the last word comes along";
  EXPECT_EQ(dst[139], 0);
  EXPECT_EQ(dst[140], 0xee);
}

// Only a control word with bits 0 and 13-15 starts a copy; an empty source queue
// copies nothing; the error bits: a copy without a BD, to memory outside the chip's
// RAM, and an injected one, each done with the error interrupt and its source in
// bits 6-10, cleared by writing them back; error bit 5 is cleared by writing 0x20.
TEST(ChipWlanDxe, StartsOnlyOnItsControlWordAndReportsErrorSources) {
  Rig r;
  sim::DxeChannelModel& ch = r.chip.wlan().dxe_channel();
  for (uint32_t control : {0x4E44Cu, 0x4C44Du, 0x0A44Du, 0x6444Du}) {
    r.copy(control, kSrc, 6, 64);
    r.run(20 * kUs);
    EXPECT_EQ(ch.copies(), 0u) << std::hex << control;
    EXPECT_EQ(r.status(), 0u) << std::hex << control;
  }
  r.copy(kToMemory, 7, kDst);  // queue 7 is empty
  r.run(40 * kUs);
  EXPECT_EQ(r.status(), 4u);
  EXPECT_EQ(std::memcmp(r.at(kDst, 4), "\0\0\0\0", 4), 0);

  r.copy(kToChain, kSrc, 28, 64);  // no such work queue: no BD is taken
  r.run(20 * kUs);
  EXPECT_EQ(r.status(), 4u | 1u << 14 | 1u << 6);
  EXPECT_EQ(r.bmu.free_count(), 8u);
  r.m.write(sim::kDxeChStatus, 4, 4u | 1u << 14 | 0x7c0);
  EXPECT_EQ(r.status(), 0u);

  r.copy(kToChain, kSrc, 6, 64);
  r.run(20 * kUs);
  r.copy(kToMemory, 6, 0xfb29e000);  // past the WLAN memory
  r.run(40 * kUs);
  EXPECT_EQ(r.status(), 4u | 1u << 14 | 3u << 6);
  EXPECT_EQ(r.bmu.wq(6).nr, 1u) << "the chain stays queued";
  r.m.write(sim::kDxeChStatus, 4, 4u | 1u << 14 | 0x7c0);

  ch.fail_next(5);
  r.copy(kToMemory, 6, kDst);
  r.run(40 * kUs);
  EXPECT_EQ(r.status(), 4u | 1u << 14 | 5u << 6);
  r.m.write(sim::kDxeChStatus, 4, 0xffffffff);

  ch.raise_error();
  EXPECT_EQ(r.status(), 1u << 5);
  r.m.write(sim::kDxeChStatus, 4, 1);  // busy is not the firmware's to write
  EXPECT_EQ(r.status(), 1u << 5);
  r.m.write(sim::kDxeChStatus, 4, 0x20);
  EXPECT_EQ(r.status(), 0u);
}

// Every PDU taken, the frame is cut where the idle lists ran out: error source 2,
// and the BD is queued with the PDUs it got.
TEST(ChipWlanDxe, RunningOutOfPdusReportsSourceTwo) {
  Rig r;
  while (r.bmu.wq(0).nr > 2) r.bmu.hw_pop(0);  // one BD and one PDU left
  std::memset(r.at(kSrc, 600), 0x11, 600);
  r.copy(kToChain, kSrc, 6, 600);
  r.run(20 * kUs);
  EXPECT_EQ(r.status(), 4u | 1u << 14 | 2u << 6);
  EXPECT_EQ(r.m.read(sim::kDxeQueueDataAvail, 4), 1u << 6) << "the idle list is empty";
  ASSERT_EQ(r.bmu.wq(6).nr, 1u);
  EXPECT_EQ(ld32(r.bmu.bd_bytes(r.bmu.queue(6).front()) + 12) & 0x7f, 1u);
}

// Held, a started copy stays busy and not done until released.
TEST(ChipWlanDxe, HeldCopyStaysBusyUntilReleased) {
  Rig r;
  sim::DxeChannelModel& ch = r.chip.wlan().dxe_channel();
  ch.hold_busy(true);
  r.copy(kToChain, kSrc, 6, 64);
  r.run(100 * kUs);
  EXPECT_EQ(r.status() & 5, 1u);
  r.m.write(sim::kDxeChStatus, 4, 0xffffffff);  // busy is not the firmware's to clear
  EXPECT_EQ(r.status() & 5, 1u);
  EXPECT_EQ(r.bmu.wq(6).nr, 0u);
  ch.hold_busy(false);
  EXPECT_EQ(r.status() & 5, 4u);
  EXPECT_EQ(r.bmu.wq(6).nr, 1u);
  ch.hold_busy(false);
  EXPECT_EQ(ch.copies(), 1u);
}

}  // namespace
