#include "peer_spin_contender.h"

#include "peer_smem.h"

namespace sim {

volatile uint32_t* SpinContenderPeer::block() {
  uint32_t size = 0;
  uint8_t* item = smem_.find_item(kItem, &size);
  return item && size >= 32 ? reinterpret_cast<volatile uint32_t*>(item) : nullptr;
}

void SpinContenderPeer::contend(uint32_t lock, uint32_t presence_word, uint32_t hunger) {
  leading_ = false;
  lock_ = lock;
  word_ = presence_word;
  target_ = hunger;
  acquisitions_ = broken_ = waited_ = 0;
  active_ = true;
  bus_->schedule_in(kPollTicks, [this] { step(); });
}

void SpinContenderPeer::lead(uint32_t lock, uint32_t rounds) {
  leading_ = true;
  lock_ = lock;
  target_ = rounds;
  acquisitions_ = broken_ = 0;
  if (!smem_.find_item(kItem)) smem_.alloc_item(kItem, 32, true);
  if (volatile uint32_t* w = block()) w[1] = 4;
  active_ = true;
  bus_->schedule_in(kPollTicks, [this] { step(); });
}

void SpinContenderPeer::finish() {
  volatile uint32_t* w = block();
  if (w) {
    count_at_end_ = w[7];
    if (leading_)
      w[1] = 0;
    else
      w[word_] = 0;
  }
  active_ = false;
}

// The other side has not come (yet): look again, for a while.
void SpinContenderPeer::wait() {
  if (++waited_ > kMaxWaits) return finish();
  bus_->schedule_in(kPollTicks, [this] { step(); });
}

// One turn: release a held lock, or try to take it; then come back later.
void SpinContenderPeer::step() {
  volatile uint32_t* w = block();
  if (!w) return wait();
  if (holding_) {
    if (w[0] != 4) ++broken_;
    w[0] = 0;
    smem_.release_spinlock(lock_);
    holding_ = false;
    if (acquisitions_ >= target_) return finish();
    bus_->schedule_in(kPollTicks, [this] { step(); });
    return;
  }
  if (leading_) {
    // The rounds start once the contending test has raised its flag, and end
    // early when it has lowered it again.
    if (w[4] == 0) return acquisitions_ > 0 ? finish() : wait();
  } else {
    if (w[1] == 0) return acquisitions_ > 0 ? finish() : wait();  // no leading test (yet, or any more)
    w[word_] = 1;
  }
  waited_ = 0;
  if (smem_.take_spinlock(lock_)) {
    if (w[0] != 0) ++broken_;
    w[0] = 4;
    w[7] = w[7] + 1;
    ++acquisitions_;
    holding_ = true;
    bus_->schedule_in(kHoldTicks, [this] { step(); });
    return;
  }
  bus_->schedule_in(kPollTicks, [this] { step(); });
}

}  // namespace sim
