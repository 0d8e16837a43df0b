// Cross-processor spinlocks against a peer that holds the lock for a while.
#include <gtest/gtest.h>

#include <cstring>

#include "err.h"
#include "firmware_test.h"
#include "hostcomm_test_support.h"
#include "hw_wait.h"
#include "smem.h"
#include "spinlock.h"

namespace {

constexpr uint32_t kLock = 5;
constexpr uint64_t kPoll = hw_wait_ticks(HW_WAIT_POLL_US);  // 19 ticks
constexpr uint64_t kNever = ~uint64_t{0};

struct Took {
  uint64_t start = 0, end = 0;
  uint32_t owner = 0;
};

// The application processor holds lock 5 (when `hold` is not 0) from before the
// firmware runs until tick `hold`; the firmware takes it in its Main Task.
struct HoldCase {
  const char* name;
  uint64_t hold;
};

class SpinLockHeldByPeer : public ::testing::TestWithParam<HoldCase> {};
HoldCase g_case;
void PrintTo(const HoldCase& c, std::ostream* os) { *os << c.name; }

// The lock is taken in the Main Task's start-up body, whose frames a fatal
// error leaves behind without owning anything of the harness's.
void held_by_peer_body(sim::Chip& chip) {
  static Took took;
  sim::SmemPeer& apps = hostcomm_test::boot(chip, [] {
    smem_init();
    took.start = sim::Chip::current().clock().now();
    spin_lock(kLock);
    took.end = sim::Chip::current().clock().now();
    took.owner = spin_lock_owner(kLock);
    spin_unlock(kLock);
  });
  // Before the firmware runs: the peer holds the lock until tick `hold`.
  if (g_case.hold) {
    ASSERT_TRUE(apps.take_spinlock(kLock));
    if (g_case.hold != kNever) chip.clock().schedule_at(g_case.hold, [&apps] { apps.release_spinlock(kLock); });
  }
  chip.run_until_idle();
  if (g_case.hold == kNever) {
    // The fatal record names the wait: its file, the message and the lock.
    const sim::HaltInfo& h = chip.halt();
    ASSERT_TRUE(h.halted);
    EXPECT_EQ(h.message, "spin_lock: lock %d not released in %d us");
    EXPECT_EQ(h.file, "spinlock");
    EXPECT_EQ(h.args[0], kLock);
    EXPECT_EQ(h.args[1], HW_WAIT_BOUND_US);
    const char* rec = static_cast<const char*>(chip_to_host(ERR_CRASH_RECORD_ADDR, ERR_REC_SIZE));
    EXPECT_STREQ(rec + ERR_REC_FILE, "spinlock");
    EXPECT_STREQ(rec + ERR_REC_MESSAGE, "spin_lock: lock %d not released in %d us");
    EXPECT_EQ(chip.clock().now() - took.start, hw_wait_ticks(HW_WAIT_BOUND_US));
    return;
  }
  EXPECT_EQ(took.owner, 5u);  // this processor's tag
  // Taken at the first poll after the release.
  ASSERT_LE(took.start, g_case.hold);
  uint64_t polls = (g_case.hold - took.start + kPoll - 1) / kPoll;
  EXPECT_EQ(took.end - took.start, polls * kPoll);
  EXPECT_EQ(spin_lock_owner(kLock), 0u);
}

TEST_P(SpinLockHeldByPeer, IsTakenAtTheFirstPollAfterTheReleaseOrEndsFatal) {
  g_case = GetParam();
  sim::testing::run_isolated(held_by_peer_body);
}

INSTANTIATE_TEST_SUITE_P(Holds, SpinLockHeldByPeer,
                         ::testing::Values(HoldCase{"free", 0}, HoldCase{"one_us", 19},
                                           HoldCase{"two_ms", 2 * 19200},
                                           HoldCase{"never", kNever}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
