// The remote device's sniff and hold: the slots in which it is awake for its
// link, on its piconet clock.
#include "peer_bt_device.h"

namespace sim {
namespace {
constexpr uint32_t kMask = 0x0FFFFFFF;
bool at_or_after(uint32_t a, uint32_t b) { return ((a - b) & kMask) < 0x08000000; }
}  // namespace

void BtPeerDevice::start_sniff(const Sniff& s) {
  sniff_ = s;
  sniffing_ = s.tsniff != 0;
  awake_until_ = s.anchor & kMask;
}

void BtPeerDevice::hold(uint32_t from, uint32_t until) {
  holding_ = true;
  hold_start_ = from & kMask;
  hold_end_ = until & kMask;
}

bool BtPeerDevice::asleep(uint32_t clock) {
  if (holding_ && at_or_after(clock, hold_start_)) {
    if (!at_or_after(clock, hold_end_)) return true;
    holding_ = false;
  }
  if (!sniffing_) return false;
  if (!at_or_after(clock, awake_until_)) return false;  // an attempt extended by traffic
  if (!at_or_after(clock, sniff_.anchor)) return true;
  const uint32_t interval = 2 * sniff_.tsniff;
  const uint32_t phase = ((clock - sniff_.anchor) & kMask) % interval;
  // The master may poll in the attempt and, after it, for the timeout.
  return phase >= 2 * (sniff_.attempt + sniff_.timeout);
}

void BtPeerDevice::heard_in_attempt(uint32_t clock, uint32_t slots) {
  if (!sniffing_) return;
  const uint32_t until = (clock + 2 * (slots + sniff_.timeout)) & kMask;
  if (at_or_after(until, awake_until_)) awake_until_ = until;
}

}  // namespace sim
