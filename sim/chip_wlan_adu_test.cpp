// The address translation unit: its UMA entry, initialisation-done and error
// latches, and the register re-initialisation image it replays at a wake-up (writes,
// waits of n / 120 us, polls of a register field, blocks and the end marker).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "chip.h"
#include "clock_test_support.h"
#include "chip_wlan.h"
#include "chip_wlan_adu.h"

namespace {

constexpr uint32_t kImage = 0xfb29a000;
// Replay targets in plain WLAN memory: word A's bits 2-23 name them.
constexpr uint32_t kT = 0xfb29b000;
constexpr uint32_t kA = kT & 0x00ffffff;
constexpr uint64_t kUs = 192 / 10;  // 19.2 counter ticks

struct Rig {
  sim::Chip chip;
  sim::AduModel& adu = chip.wlan().adu();
  uint64_t t0 = 0;

  void start(const std::vector<uint32_t>& words, uint32_t max_words = 0) {
    auto* p = static_cast<uint8_t*>(chip.memory().to_host(kImage, static_cast<uint32_t>(4 * words.size())));
    ASSERT_NE(p, nullptr);
    std::memcpy(p, words.data(), 4 * words.size());
    t0 = chip.clock().now();
    adu.start_replay(kImage, max_words ? max_words : static_cast<uint32_t>(words.size()));
  }
  // Runs the hardware events up to t0 + ticks.
  void run_to(uint64_t ticks) { sim_test::run_events_to(chip.clock(), t0 + ticks); }
  uint32_t ram(uint32_t address) { return chip.memory().read(address, 4); }
};

TEST(ChipWlanAdu, ReplaysWritesBlocksAndPollsUpToTheEndMarker) {
  Rig r;
  r.chip.memory().hw_set(sim::kAduExpandSource, 0x0000a5fb);  // bits 0-7 give the top byte
  r.chip.memory().write(kT + 0x40, 4, 0x00001a50);             // bits 4-11: 0xa5
  r.start({
      kA, 0x11111111,                       // top byte 0: 0xfb
      0x01000000 | (kA + 4), 0x22222222,    // bit 24: the top byte from the expansion source
      kA + 8 + 3, 0x33333333,               // the two flag bits are not address bits
      0xa0000000 | (kA + 0x40), 4 | 7 << 5 | 0xa5u << 16,  // 8 bits from bit 4 equal 0xa5: passes at once
      0xb0000000 | (kA + 0x20 + 1), 3, 7, 8, 9,  // a block of three data words (the fixed flag set)
      0xff000000, 0,
      kA + 0x30, 0x99,                      // after the end: never written
  });
  r.run_to(1000 * kUs);
  const sim::AduModel::ReplayResult& res = r.adu.replay_result();
  EXPECT_FALSE(r.adu.replay_running());
  EXPECT_TRUE(res.ended);
  EXPECT_EQ(res.written, (std::vector<uint32_t>{kT, kT + 4, kT + 8}));
  EXPECT_EQ(res.writes, 3u);
  EXPECT_EQ(res.polled, (std::vector<uint32_t>{kT + 0x40}));
  EXPECT_EQ(res.polls, 1u);
  EXPECT_EQ(res.poll_timeouts, 0u);
  EXPECT_EQ(res.blocks, 1u);
  const uint32_t want[] = {0x11111111, 0x22222222, 0x33333333, 0, 0, 0, 0, 0, 7, 8, 9, 0, 0};
  for (uint32_t i = 0; i < 13; ++i) EXPECT_EQ(r.ram(kT + 4 * i), want[i]) << "word " << i;
}

// A wait word pauses n / 120 us: 12,000 is 100 us, 1,920 ticks; the filler's 1 at
// least one tick. It is one word: the next word is the next entry.
TEST(ChipWlanAdu, WaitsPauseNOver120Microseconds) {
  struct Case {
    uint32_t n;
    uint64_t ticks;
  };
  for (const Case c : {Case{12000, 1920}, Case{1200, 192}, Case{1, 1}}) {
    Rig r;
    r.start({kA, 1, 0x80000000u | c.n, kA + 4, 2, 0xff000000, 0});  // a wait is one word
    r.run_to(1);
    EXPECT_EQ(r.ram(kT), 1u) << c.n;
    r.run_to(c.ticks);
    EXPECT_EQ(r.ram(kT + 4), 0u) << c.n << ": written before the wait ended";
    r.run_to(c.ticks + 1);
    EXPECT_EQ(r.ram(kT + 4), 2u) << c.n;
    EXPECT_EQ(r.adu.replay_result().waits, 1u);
    EXPECT_TRUE(r.adu.replay_result().ended);
  }
}

// A poll holds the replay until the field matches (read 1 us apart); a field that
// never matches passes after 1,000 reads and counts as a timeout.
TEST(ChipWlanAdu, PollWaitsForTheFieldAndGivesUpAfterItsBound) {
  {
    Rig r;
    r.start({0xa0000000 | (kA + 0x40), 0 | 15 << 5 | 0xbeefu << 16, kA, 5, 0xff000000, 0});
    r.run_to(50 * kUs);
    EXPECT_EQ(r.ram(kT), 0u);
    EXPECT_TRUE(r.adu.replay_running());
    r.chip.memory().write(kT + 0x40, 4, 0x0001beef);  // bits 0-15 match, bit 16 is outside the field
    r.run_to(52 * kUs);
    EXPECT_EQ(r.ram(kT), 5u);
    EXPECT_EQ(r.adu.replay_result().polls, 1u);
    EXPECT_EQ(r.adu.replay_result().poll_timeouts, 0u);
  }
  {
    Rig r;
    r.chip.memory().write(kT + 0x40, 4, 0x1);  // shift 1 leaves 0, the field wants 1
    r.start({0xa0000000 | (kA + 0x40), 1 | 0 << 5 | 1u << 16, kA, 5, 0xff000000, 0});
    // Reads 1 us (19 ticks) apart from tick 1: the 1,000th at tick 1 + 999 * 19.
    r.run_to(999 * kUs);
    EXPECT_EQ(r.ram(kT), 0u) << "gave up before 1,000 reads";
    r.run_to(999 * kUs + 1);
    EXPECT_EQ(r.ram(kT), 5u);
    EXPECT_EQ(r.adu.replay_result().polls, 1u);
    EXPECT_EQ(r.adu.replay_result().poll_timeouts, 1u);
    EXPECT_EQ(r.adu.replay_result().polled.size(), 1u);  // one poll, however many reads
  }
}

// Word B's bits 5-8 give the field width less one: a difference in the field's top
// bit fails the poll, one just above it does not.
TEST(ChipWlanAdu, PollFieldWidthCoversExactlyItsBits) {
  struct Case {
    uint32_t reg, shift, width_less_one, want;
    bool times_out;
  };
  const Case cases[] = {
      {0x00000080, 0, 7, 0x00, true},      // bit 7 is the top of an 8-bit field
      {0x00000100, 0, 7, 0x00, false},     // bit 8 is outside it
      {0x00000800, 4, 7, 0x00, true},      // shifted by 4: bits 4-11
      {0x00001000, 4, 7, 0x00, false},
      {0x00003eef, 0, 15, 0xbeef, true},   // the widest field, 16 bits: bit 15 counts
      {0x00000002, 1, 0, 0x01, false},     // one bit
  };
  for (const Case& c : cases) {
    Rig r;
    r.chip.memory().write(kT + 0x40, 4, c.reg);
    r.start({0xa0000000 | (kA + 0x40), c.shift | c.width_less_one << 5 | c.want << 16, kA, 5, 0xff000000, 0});
    r.run_to(1001 * kUs);
    EXPECT_EQ(r.ram(kT), 5u) << std::hex << c.reg;
    EXPECT_EQ(r.adu.replay_result().poll_timeouts, c.times_out ? 1u : 0u) << std::hex << c.reg;
  }
}

// Without an end marker the replay stops at its word count; an image outside memory
// reads as the end marker.
TEST(ChipWlanAdu, ReplayStopsAtItsWordCountOrAtUnreadableMemory) {
  Rig r;
  r.start({kA, 1, kA + 4, 2, kA + 8, 3}, 4);
  r.run_to(10);
  EXPECT_FALSE(r.adu.replay_running());
  EXPECT_FALSE(r.adu.replay_result().ended);
  EXPECT_EQ(r.adu.replay_result().writes, 2u);
  EXPECT_EQ(r.ram(kT + 8), 0u);

  r.adu.start_replay(0xfb29e000, 8);  // just past the WLAN memory
  r.run_to(20);
  EXPECT_FALSE(r.adu.replay_running());
  EXPECT_TRUE(r.adu.replay_result().ended);
  EXPECT_EQ(r.adu.replay_result().writes, 0u);

  // An entry in the last 8 bytes of the memory is read whole.
  auto* end = static_cast<uint8_t*>(r.chip.memory().to_host(0xfb29e000 - 8, 8));
  ASSERT_NE(end, nullptr);
  const uint32_t entry[2] = {kA + 0x10, 7};
  std::memcpy(end, entry, 8);
  r.adu.start_replay(0xfb29e000 - 8, 4);
  r.run_to(30);
  EXPECT_EQ(r.ram(kT + 0x10), 7u);
  EXPECT_EQ(r.adu.replay_result().writes, 1u);
}

TEST(ChipWlanAdu, LatchesUmaEntriesInitDoneAndErrorStatus) {
  sim::Chip chip;
  sim::AduModel& adu = chip.wlan().adu();
  auto& m = chip.memory();
  m.write(sim::kAduUmaEntry, 4, 0x00050011);
  m.write(sim::kAduUmaAddr, 4, 0x22334455);
  m.write(sim::kAduUmaCmd, 4, 5);  // no write bit: only counted
  EXPECT_FALSE(adu.uma(5).written);
  m.write(sim::kAduUmaCmd, 4, 0x100 + 5);
  EXPECT_EQ(adu.uma_commands(), 2u);
  EXPECT_TRUE(adu.uma(5).written);
  EXPECT_EQ(adu.uma(5).entry, 0x00050011u);
  EXPECT_EQ(adu.uma(5).address, 0x22334455u);
  EXPECT_FALSE(adu.uma(4).written);
  EXPECT_FALSE(adu.uma(6).written);

  EXPECT_EQ(m.read(sim::kAduInitDone, 4), 1u);
  m.write(sim::kAduInitDone, 4, 0);  // read-only
  EXPECT_EQ(m.read(sim::kAduInitDone, 4), 1u);
  adu.hold_init_done(true);
  EXPECT_EQ(m.read(sim::kAduInitDone, 4), 0u);
  adu.hold_init_done(false);
  EXPECT_EQ(m.read(sim::kAduInitDone, 4), 1u);

  EXPECT_FALSE(chip.wlan().source_pending(sim::kAduErrorSource));
  adu.inject_error(0x20);
  adu.inject_error(0x04);
  EXPECT_TRUE(chip.wlan().source_pending(sim::kAduErrorSource));
  EXPECT_EQ(m.read(sim::kAduErrStatus, 4), 0x24u);
  m.write(sim::kAduErrStatus, 4, 0x04);  // a one clears its bit
  EXPECT_EQ(m.read(sim::kAduErrStatus, 4), 0x20u);
}

}  // namespace
