// Another processor that contends for a hardware spinlock with the connectivity
// processor's spinlock tests, on the shared block in item 134 (eight words: 0 the
// datum, 4 while a holder owns the lock; 1 the leading test's flag; 2, 3, 5, 6 the
// contenders' presence; 4 the connectivity processor's test flag; 7 the count of
// acquisitions). It acts on virtual time, every poll interval, while it plays.
#pragma once

#include <cstdint>

#include "chip_peer.h"

namespace sim {

class SmemPeer;

class SpinContenderPeer : public Peer {
 public:
  static constexpr uint32_t kItem = 134;
  static constexpr uint64_t kPollTicks = Clock::kTicksPerSecond / 2000;  // 500 us
  static constexpr uint64_t kHoldTicks = Clock::kTicksPerSecond / 10000;  // 100 us
  // Polls for the other side's flag before giving up (2 s): a peer that polls
  // keeps the chip from going idle.
  static constexpr uint32_t kMaxWaits = 4000;

  explicit SpinContenderPeer(SmemPeer& smem) : smem_(smem) {}
  const char* name() const override { return "spin-contender"; }
  void attach(PeerBus& bus) override { bus_ = &bus; }

  // Contends for `lock` with a leading test: once the leading flag is up, sets its
  // presence word (2, 3, 5 or 6), takes the lock `hunger` times (holding the
  // datum at 4 each time) and then clears its presence word.
  void contend(uint32_t lock, uint32_t presence_word, uint32_t hunger);
  // Leads: makes item 134 when absent, raises the leading flag and, once the
  // connectivity processor's test flag is up, takes the lock `rounds` times (or
  // until that flag goes), then lowers the leading flag.
  void lead(uint32_t lock, uint32_t rounds);

  bool done() const { return !active_; }
  uint32_t acquisitions() const { return acquisitions_; }
  // Times the datum was not 0 when this side had just taken the lock.
  uint32_t broken() const { return broken_; }
  // Word 7 of the block when this side stopped.
  uint32_t count_at_end() const { return count_at_end_; }

 private:
  volatile uint32_t* block();
  void step();
  void wait();
  void finish();

  SmemPeer& smem_;
  PeerBus* bus_ = nullptr;
  bool leading_ = false, active_ = false, holding_ = false;
  uint32_t lock_ = 0, word_ = 0, target_ = 0;
  uint32_t acquisitions_ = 0, broken_ = 0, count_at_end_ = 0, waited_ = 0;
};

}  // namespace sim
