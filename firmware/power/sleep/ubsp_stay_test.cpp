// The low-power image's requests at the resource-power processor, in the booted
// firmware with that processor's peer: the lowering requests at entry, their
// acknowledgements, the restore before the hand-back (once per stay), and the
// power-down decision.
#include <gtest/gtest.h>

#include <vector>

#include "chip_io.h"
#include "firmware_test.h"
#include "pending_stubs.h"
#include "rpm_test_support.h"
#include "sleep_test_support.h"
#include "smd.h"
#include "ubsp.h"
#include "ubsp_runtime.h"
#include "ubsp_sleep.h"

namespace {

using sleep_test::component;

constexpr uint32_t Key(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
         uint32_t(uint8_t(s[3])) << 24;
}

uint32_t value_of(const sim::RpmPeer::Entry& e) {
  uint32_t v = 0;
  for (size_t i = 0; i < e.value.size() && i < 4; ++i) v |= uint32_t{e.value[i]} << (8 * i);
  return v;
}

// A stay's start as the image makes it: its timers and interrupts empty, the main
// image's deadline `deadline_ms` ahead in the shared timer record, the resource-power
// processor's port interrupt off (the main image's enter turns it off).
void start_stay(uint32_t deadline_ms) {
  smd_host_intr_disable(6);
  ubsp_irq_reset();
  ubsp_timers_clear();
  ubsp_timers_init();
  const uint32_t shared = ubsp_cmem_alloc(48, UBSP_CMEM_ID_PM_TIMERS);
  const uint64_t deadline = ubsp_now() + ubsp_us_to_ticks(deadline_ms * 1000ull);
  out_dword(shared, static_cast<uint32_t>(deadline));
  out_dword(shared + 4, static_cast<uint32_t>(deadline >> 32));
  ubsp_pm_enter();
}

FW_TEST(UbspStay, EntryLowersTheRequestsAndRestoreRaisesThemOnce) {
  sim::RpmPeer& rpm = rpm_test::boot(chip);
  static std::vector<int32_t> acks;
  static uint32_t acked_after_restore, exited, bimc, snoc;
  static size_t before;
  before = rpm.messages().size();
  component(chip, [] {
    const uint32_t clocks = ubsp_cmem_alloc(12, UBSP_CMEM_ID_PM_CLOCKS);
    snoc = in_dword(clocks);
    bimc = in_dword(clocks + 4);
    start_stay(100);
    for (int i = 0; i < 5; ++i) acks.push_back(ubsp_rpm_read_ack(0));
    out_dword(UBSP_ACK_MASK_ADDR, 0x1F);
    ubsp_restore_ddr();
    acked_after_restore = in_dword(UBSP_ACK_MASK_ADDR);
    ubsp_restore_ddr();  // a second call in the same stay does nothing
    exited = in_byte(ubsp_cmem_alloc(2, UBSP_CMEM_ID_MODE) + UBSP_MODE_EXITED);
  });
  ASSERT_FALSE(chip.core().halted()) << chip.halt().message;
  EXPECT_EQ(acks, (std::vector<int32_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(acked_after_restore & 0x60, 0x60u);
  EXPECT_EQ(exited, 1u);
  const auto& m = rpm.messages();
  ASSERT_EQ(m.size(), before + 10);  // five lowering, five restoring, nothing more
  struct Expect {
    uint32_t type, id, pairs, value;
  };
  const Expect lowering[] = {{Key("clk2"), 0, 1, 0}, {Key("clk1"), 1, 1, 1}, {Key("bmas"), 3, 4, 0},
                             {Key("bslv"), 0, 1, 0}, {Key("bslv"), 24, 1, 0}};
  for (uint32_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    const auto& msg = m[before + i];
    EXPECT_EQ(msg.msg_id, i + 1);
    EXPECT_EQ(msg.type, lowering[i].type);
    EXPECT_EQ(msg.id, lowering[i].id);
    ASSERT_EQ(msg.entries.size(), lowering[i].pairs);
    for (const auto& e : msg.entries) EXPECT_EQ(value_of(e), lowering[i].value);
  }
  // Restoring: the clocks from the bus clock record, the bus entries their restore value.
  const uint32_t restored[] = {bimc, snoc, 60000000, 60000000, 60000000};
  for (uint32_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    const auto& msg = m[before + 5 + i];
    EXPECT_EQ(msg.msg_id, 6 + i);
    ASSERT_FALSE(msg.entries.empty());
    EXPECT_EQ(value_of(msg.entries[0]), restored[i]);
  }
  EXPECT_EQ(m[before + 5].entries[0].key, 0x007A484Bu);  // "KHz"
}

// The four clients' votes: the hand-back comes once every client has voted one way
// or the other and one needs the main image; clearing a may-sleep bit always takes
// the power-down permission away.
FW_TEST(UbspStay, VotesDecideBetweenPowerDownAndHandBack) {
  rpm_test::boot(chip);
  static uint8_t jump[4], allowed[4];
  component(chip, [] {
    start_stay(100);
    auto snap = [](int i) {
      jump[i] = in_byte(UBSP_STATE_ADDR + UBSP_STATE_JUMP_REQUEST);
      allowed[i] = in_byte(UBSP_STATE_ADDR + UBSP_STATE_POWERDOWN_ALLOWED);
    };
    ubsp_vote_sleep(0, 1);  // every may-sleep bit set
    snap(0);
    ubsp_vote_sleep(0, 0);  // WLAN withdraws: not all clients have voted now
    ubsp_vote_ddr(2, 1);
    snap(1);
    ubsp_vote_ddr(0, 0);
    ubsp_vote_sleep(0, 0);
    ubsp_vote_ddr(0, 1);  // WLAN needs the main image: everyone has voted
    snap(2);
    ubsp_vote_sleep(3, 0);
    snap(3);
  });
  ASSERT_FALSE(chip.core().halted()) << chip.halt().message;
  EXPECT_EQ(jump[0], 0);
  EXPECT_EQ(allowed[0], 1);
  EXPECT_EQ(jump[1], 0);
  EXPECT_EQ(allowed[1], 0);
  EXPECT_EQ(jump[2], 1);
  EXPECT_EQ(allowed[2], 0);
  EXPECT_EQ(allowed[3], 0);
}

// The main image's deadline timer (client 2) coming within 10 ms of the image's next
// event: the power-down collects the lowering acknowledgements and hands back.
FW_TEST(UbspStay, PowerDownBeforeAMainImageDeadlineHandsBack) {
  rpm_test::boot(chip);
  static uint32_t acked;
  component(chip, [] {
    start_stay(30);
    acked = in_dword(UBSP_ACK_MASK_ADDR);
    ubsp_sleep_powerdown();
  });
  ASSERT_TRUE(chip.core().halted());
  EXPECT_EQ(chip.halt().message, "JumpToDDR");
  EXPECT_EQ(chip.halt().args[0], 0xffff0000u);
  EXPECT_EQ(acked, 0u);
  EXPECT_EQ(chip.memory().read(UBSP_ACK_MASK_ADDR, 4) & 0x1F, 0x1Fu);
  EXPECT_EQ(chip.memory().read(UBSP_STATE_ADDR + UBSP_STATE_MARKER, 4), 0xdeadd00du);
  EXPECT_EQ(chip.memory().read(UBSP_STATE_ADDR + UBSP_STATE_EXITED, 1), 1u);
}

// An acknowledgement that never comes: the wait is bounded and names the message.
FW_TEST(UbspStay, AMissingAcknowledgementIsFatalNamingItsMessage) {
  sim::RpmPeer& rpm = rpm_test::boot(chip);
  rpm.hold_acks(true);
  component(chip, [] {
    start_stay(30);
    ubsp_sleep_powerdown();
  }, 19200 * 2000);
  ASSERT_TRUE(chip.core().halted());
  EXPECT_EQ(chip.halt().message, "uBSP: RPM acknowledgement of message %d not received");
  EXPECT_EQ(chip.halt().args[0], 1u);
}

// The peer may leave its read index anywhere below the FIFO's size: an acknowledgement
// that starts at an odd index and wraps round the FIFO's end is read whole.
FW_TEST(UbspStay, AnAcknowledgementAtAnUnalignedIndexIsReadAcrossTheWrap) {
  sim::Chip& c = chip;
  auto* fifo = static_cast<uint8_t*>(c.memory().to_host(UBSP_RPM_PEER_FIFO, UBSP_RPM_FIFO_SIZE));
  const uint32_t words[10] = {20, 0, 0, 0, 0, Key("req\0"), 0, Key("msg#"), 4, 7};
  const uint32_t start = UBSP_RPM_FIFO_SIZE - 13;
  for (uint32_t i = 0; i < 40; ++i)
    fifo[(start + i) % UBSP_RPM_FIFO_SIZE] = static_cast<uint8_t>(words[i / 4] >> (8 * (i % 4)));
  c.memory().write(UBSP_RPM_PEER_HALF + UBSP_RPM_READ_INDEX, 4, start);
  c.memory().write(UBSP_RPM_PEER_HALF + UBSP_RPM_WRITE_INDEX, 4, (start + 40) % UBSP_RPM_FIFO_SIZE);
  static int32_t id;
  id = 0;
  c.boot([](void*) { id = ubsp_rpm_read_ack(0); });
  EXPECT_EQ(c.run_until_idle(), sim::Core::Stop::Off);
  EXPECT_EQ(id, 7);
  EXPECT_EQ(c.memory().read(UBSP_RPM_PEER_HALF + UBSP_RPM_READ_INDEX, 4), (start + 40) % UBSP_RPM_FIFO_SIZE);
}

}  // namespace
