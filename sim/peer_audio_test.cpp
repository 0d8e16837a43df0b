// The audio processor on the audio command mailbox, driven as the sender drives it:
// a 64-byte mailbox (command word with bit 31 pending, 28 payload bytes, then the
// processor's message word and payload), its address in 0xFB206008, the doorbell 0x100
// in the outgoing interrupt register, and interrupt 0x3A back.
#include <gtest/gtest.h>

#include <vector>

#include "chip.h"
#include "chip_fm.h"
#include "peer_audio.h"

namespace {

constexpr uint32_t kMailbox = sim::kSharedMemBase + 0x1000;
constexpr uint32_t kPending = 0x80000000u;
constexpr uint64_t kTicksPerMs = sim::Clock::kTicksPerSecond / 1000;
constexpr uint32_t kLine = 0x3a;

struct Rig {
  sim::Chip chip;
  sim::AudioPeer& peer = sim::AudioPeer::add_to(chip);
  Rig() { chip.interrupts().set_edge(kLine, true); }
  sim::AddressSpace& mem() { return chip.memory(); }
  void send(uint32_t kind, uint8_t first_byte = 0x40, uint32_t at = kMailbox) {
    for (uint32_t i = 0; i < 28; ++i) mem().write(at + 4 + i, 1, static_cast<uint8_t>(first_byte + i));
    mem().write(at, 4, kind | kPending);
    ring(at);
  }
  void ring(uint32_t at = kMailbox, uint32_t bits = 0x100) {
    mem().write(sim::kAudioMboxAddrReg, 4, at);
    mem().write(sim::kIpcOutgoing, 4, bits);
  }
  void pass_ms(double ms) {
    chip.clock().advance(static_cast<uint64_t>(ms * kTicksPerMs));
    chip.clock().fire_due();
  }
  // Whether interrupt 0x3A came since the last look.
  bool answered() {
    const bool p = chip.interrupts().pending(kLine);
    chip.interrupts().set_pending(kLine, false);
    return p;
  }
};

TEST(AudioPeer, CompletesACommandByClearingItsPendingBitAndInterrupting) {
  Rig r;
  r.send(5, 0x40);
  ASSERT_EQ(1u, r.peer.commands().size());
  EXPECT_EQ(5u, r.peer.commands()[0].kind);
  for (uint32_t i = 0; i < 28; ++i) EXPECT_EQ(0x40 + i, r.peer.commands()[0].payload[i]) << i;
  EXPECT_EQ(kMailbox, r.peer.mailbox());
  // The default delay is 1 ms: still pending just before, done after.
  r.pass_ms(0.9);
  EXPECT_EQ(5u | kPending, r.mem().read(kMailbox, 4));
  EXPECT_FALSE(r.answered());
  r.pass_ms(0.2);
  EXPECT_EQ(5u, r.mem().read(kMailbox, 4));
  EXPECT_TRUE(r.answered());
  EXPECT_EQ(1u, r.peer.completions().size());
  // A ring of an acknowledged word (bit 31 clear) is no new command.
  r.ring();
  r.pass_ms(5);
  EXPECT_EQ(1u, r.peer.commands().size());
  EXPECT_FALSE(r.answered());
}

TEST(AudioPeer, IgnoresOtherBitsAndMailboxesOutsideMemory) {
  struct Row {
    const char* what;
    uint32_t bits, address;
    uint32_t doorbells;
  };
  for (const Row& row : {Row{"another outgoing bit", 0x80, kMailbox, 0}, Row{"no mailbox address", 0x100, 0, 1},
                         Row{"mailbox outside memory", 0x100, 0x10, 1},
                         Row{"mailbox past the end of shared memory", 0x100,
                             sim::kSharedMemBase + sim::kSharedMemSize - 60, 1}}) {
    Rig r;
    r.mem().write(kMailbox, 4, 5 | kPending);
    // A pending command where the mailbox would start, where that is memory.
    if (row.address >= sim::kSharedMemBase) r.mem().write(row.address, 4, 5 | kPending);
    r.ring(row.address, row.bits);
    r.pass_ms(5);
    EXPECT_EQ(row.doorbells, r.peer.doorbells()) << row.what;
    EXPECT_TRUE(r.peer.commands().empty()) << row.what;
    EXPECT_EQ(5u | kPending, r.mem().read(kMailbox, 4)) << row.what;
    EXPECT_FALSE(r.answered()) << row.what;
  }
}

// A mailbox in the last 64 bytes of shared memory is whole.
TEST(AudioPeer, TakesAMailboxThatEndsWithSharedMemory) {
  Rig r;
  const uint32_t at = sim::kSharedMemBase + sim::kSharedMemSize - 64;
  r.send(5, 0x40, at);
  r.pass_ms(2);
  ASSERT_EQ(1u, r.peer.commands().size());
  EXPECT_EQ(0x40u + 27, r.peer.commands()[0].payload[27]);
  EXPECT_EQ(5u, r.mem().read(at, 4));
  EXPECT_TRUE(r.answered());
}

// The sender's time-out rings again for the command in flight: a processor told to
// answer by then completes it once; before that the command stays pending.
TEST(AudioPeer, DelaysPerKindAndTheTimeOutRingOfASilentProcessor) {
  Rig r;
  r.peer.set_delay_ms(0x100, 3);
  r.peer.set_never(6);
  r.send(0x100);
  r.pass_ms(2.9);
  EXPECT_EQ(0x100u | kPending, r.mem().read(kMailbox, 4));
  r.pass_ms(0.2);
  EXPECT_EQ(0x100u, r.mem().read(kMailbox, 4));
  EXPECT_TRUE(r.answered());
  r.send(6);
  r.pass_ms(50);
  EXPECT_EQ(6u | kPending, r.mem().read(kMailbox, 4));
  EXPECT_FALSE(r.answered());
  r.ring();  // the time-out's ring, still silent
  r.pass_ms(50);
  EXPECT_EQ(6u | kPending, r.mem().read(kMailbox, 4));
  r.peer.set_delay_ms(6, 2);
  r.ring();
  r.ring();  // a second ring while scheduled changes nothing
  EXPECT_EQ(2u, r.peer.commands().size());
  r.pass_ms(2.1);
  EXPECT_EQ(6u, r.mem().read(kMailbox, 4));
  EXPECT_TRUE(r.answered());
  EXPECT_EQ(2u, r.peer.completions().size());
  r.pass_ms(10);
  EXPECT_EQ(2u, r.peer.completions().size());
  EXPECT_FALSE(r.answered());
}

// A message of the processor: the word at byte 32 with bit 31 set and its 28 bytes at
// 36; at once with its own interrupt, or together with the next completion.
TEST(AudioPeer, PostsMessagesInTheSecondHalfOfTheMailbox) {
  Rig r;
  r.send(5);
  r.pass_ms(2);
  ASSERT_TRUE(r.answered());
  r.peer.post_message(0x1234, {1, 2, 3});
  EXPECT_EQ(0x1234u | kPending, r.mem().read(kMailbox + 32, 4));
  EXPECT_EQ(0x030201u, r.mem().read(kMailbox + 36, 4));
  for (uint32_t i = 3; i < 28; ++i) EXPECT_EQ(0u, r.mem().read(kMailbox + 36 + i, 1)) << i;
  EXPECT_TRUE(r.answered());
  r.mem().write(kMailbox + 32, 4, 0);
  r.peer.message_with_next_completion(0x77, {9});
  r.pass_ms(5);
  EXPECT_EQ(0u, r.mem().read(kMailbox + 32, 4));
  EXPECT_FALSE(r.answered());
  r.send(2);
  r.pass_ms(2);
  EXPECT_EQ(0x77u | kPending, r.mem().read(kMailbox + 32, 4));
  EXPECT_EQ(9u, r.mem().read(kMailbox + 36, 1));
  EXPECT_TRUE(r.answered());
  // Only once.
  r.mem().write(kMailbox + 32, 4, 0);
  r.send(2);
  r.pass_ms(2);
  EXPECT_EQ(0u, r.mem().read(kMailbox + 32, 4));
}

// The FM commands 0x100 and 0x300 start a stream, 0x200 and 0x400 stop it; while it
// runs the audio unit advances by 120 frames (48 kHz) every 2.5 ms.
TEST(AudioPeer, FmStreamsClockTheAudioUnitUntilTheirStop) {
  struct Row {
    uint32_t start, stop;
  };
  for (const Row& row : {Row{0x100, 0x200}, Row{0x300, 0x400}, Row{0x100, 0x400}}) {
    SCOPED_TRACE(testing::Message() << std::hex << row.start << " then " << row.stop);
    Rig r;
    r.mem().write(sim::kFmCoreIntEnable, 4, 1u << 14);
    const uint32_t position = sim::kFmCoreBase + 0x14;
    r.send(5);
    r.pass_ms(10);
    EXPECT_FALSE(r.peer.streaming());
    EXPECT_EQ(0u, r.mem().read(position, 4));
    r.send(row.start);
    r.pass_ms(1);  // completed: the stream starts
    EXPECT_TRUE(r.peer.streaming());
    r.pass_ms(2.4);
    EXPECT_EQ(0u, r.mem().read(position, 4));
    r.pass_ms(0.2);
    EXPECT_EQ(120u, r.mem().read(position, 4));
    r.pass_ms(2.5);
    EXPECT_EQ(0u, r.mem().read(position, 4));  // 240 words wrap
    r.pass_ms(2.5 * 3);
    EXPECT_EQ(120u, r.mem().read(position, 4));
    // Another start while streaming adds no second clock.
    r.send(row.start);
    r.pass_ms(1);
    r.pass_ms(2.5);
    EXPECT_EQ(0u, r.mem().read(position, 4));
    r.send(row.stop);
    r.pass_ms(1);
    EXPECT_FALSE(r.peer.streaming());
    const uint32_t stopped = r.mem().read(position, 4);
    r.pass_ms(20);
    EXPECT_EQ(stopped, r.mem().read(position, 4));
  }
}

}  // namespace
