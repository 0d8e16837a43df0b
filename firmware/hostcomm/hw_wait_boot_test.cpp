// Waits on another processor's answer on the booted firmware: a task raises an
// interrupt towards a peer and waits for the peer's acknowledge bit, which the
// peer sets after a delay of its choosing.
#include <gtest/gtest.h>

#include <cstring>

#include "chip_io.h"
#include "diag_test_support.h"
#include "err.h"
#include "firmware_test.h"
#include "hw_wait.h"

namespace {

constexpr uint32_t kRequestBit = 1u << 17;
constexpr uint32_t kAckWord = sim::kImemBase + 0x100;  // the peer's acknowledge bit 0
constexpr uint32_t kBoundUs = 300000;                  // this handshake's bound: 300 ms
constexpr uint64_t kPoll = hw_wait_ticks(HW_WAIT_POLL_US);
constexpr uint64_t kNever = ~uint64_t{0};

class AckPeer : public sim::Peer {
 public:
  explicit AckPeer(uint64_t delay) : delay_(delay) {}
  const char* name() const override { return "ack"; }
  void interrupt_from_core(sim::PeerBus& bus, uint32_t bits) override {
    if (!(bits & kRequestBit) || delay_ == kNever) return;
    if (delay_ == 0) {
      bus.write(kAckWord, 1);
      return;
    }
    bus.schedule_in(delay_, [&bus] { bus.write(kAckWord, 1); });
  }

 private:
  uint64_t delay_;
};

struct AckCase {
  const char* name;
  uint64_t delay;
};
AckCase g_case;
void PrintTo(const AckCase& c, std::ostream* os) { *os << c.name; }

struct Seen {
  uint64_t start = 0, end = 0;
};

void handshake_body(sim::Chip& chip) {
  static Seen seen;
  chip.add_peer(std::make_unique<AckPeer>(g_case.delay));
  diag_test::boot(chip, 50);
  diag_test::component_work() = [] {
    out_dword(kAckWord, 0);
    seen.start = sim::Chip::current().clock().now();
    out_dword(sim::kIpcOutgoing, kRequestBit);
    HW_WAIT_OR_FATAL("handshake", "handshake: request %d not acknowledged in %d us", 17,
                     in_dword(kAckWord) & 1, HW_WAIT_POLL_US, kBoundUs);
    seen.end = sim::Chip::current().clock().now();
  };
  uint32_t kicks = chip.watchdog_kicks();
  chip.interrupts().pulse(diag_test::kComponentLine);
  sim::Core::Stop stop = chip.run_until([] { return seen.end != 0; }, sim::Clock::kTicksPerSecond);
  if (g_case.delay == kNever) {
    ASSERT_EQ(stop, sim::Core::Stop::Halted);
    const sim::HaltInfo& h = chip.halt();
    EXPECT_EQ(h.message, "handshake: request %d not acknowledged in %d us");
    EXPECT_EQ(h.file, "handshake");
    EXPECT_EQ(h.args[0], 17u);
    EXPECT_EQ(h.args[1], kBoundUs);
    // The crash time is the tick at which the bound ran out.
    const uint8_t* rec = static_cast<const uint8_t*>(chip_to_host(ERR_CRASH_RECORD_ADDR, ERR_REC_SIZE));
    uint64_t crash_time;
    std::memcpy(&crash_time, rec + ERR_REC_TIME, sizeof crash_time);
    EXPECT_EQ(crash_time - seen.start, hw_wait_ticks(kBoundUs));
    EXPECT_STREQ(reinterpret_cast<const char*>(rec + ERR_REC_FILE), "handshake");
    // The low-priority task waited with interrupts on: the watchdog task went on
    // kicking on its 100 ms timer meanwhile.
    EXPECT_GE(chip.watchdog_kicks(), kicks + 2);
    EXPECT_EQ(chip.watchdog_bites(), 0u);
    return;
  }
  ASSERT_EQ(stop, sim::Core::Stop::Reached);
  uint64_t polls = (g_case.delay + kPoll - 1) / kPoll;
  EXPECT_EQ(seen.end - seen.start, polls * kPoll);
}

class HandshakeAnsweredAfter : public ::testing::TestWithParam<AckCase> {};

TEST_P(HandshakeAnsweredAfter, IsSeenAtTheFirstPollAfterTheAnswerOrEndsFatal) {
  g_case = GetParam();
  sim::testing::run_isolated(handshake_body);
}

INSTANTIATE_TEST_SUITE_P(Delays, HandshakeAnsweredAfter,
                         ::testing::Values(AckCase{"at_once", 0}, AckCase{"one_us", 19},
                                           AckCase{"two_ms", 2 * 19200}, AckCase{"never", kNever}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
