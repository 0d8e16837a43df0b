// Test side: the remote device's adapted hopping as its master sets it with
// LMP_set_AFH {instant (slots), mode, 10-byte channel map}: from the instant on
// a slave hops on the map (mode 1: adapted, answering on the master's channel) or
// on all channels again (mode 0).
#include <cstdint>
#include <vector>

#include "peer_bt_device.h"

namespace sim {

namespace {
constexpr uint8_t kSetAfh = 60;
constexpr uint32_t kClockMask = 0x0FFFFFFF;
bool at_or_after(uint32_t clock, uint32_t instant) { return ((clock - instant) & kClockMask) < 0x08000000u; }
}  // namespace

const std::vector<uint8_t>& BtPeerDevice::afh_map_at(uint32_t clock) const {
  return afh_due_ && at_or_after(clock, afh_instant_) ? afh_next_ : cfg_.afh_map;
}

bool BtPeerDevice::take_set_afh(const std::vector<uint8_t>& pdu) {
  if (cfg_.role != Role::Slave || pdu.size() < 16 || pdu[0] >> 1 != kSetAfh) return false;
  // A change whose instant has passed is the map in force now.
  const uint32_t now = static_cast<uint32_t>(static_cast<int64_t>(piconet_clock(clock_.now()))) & kClockMask;
  if (afh_due_ && at_or_after(now, afh_instant_)) cfg_.afh_map = afh_next_;
  const uint32_t slots = pdu[1] | pdu[2] << 8 | pdu[3] << 16 | static_cast<uint32_t>(pdu[4]) << 24;
  afh_instant_ = (2 * slots) & kClockMask;
  afh_next_ = pdu[5] == 1 ? std::vector<uint8_t>(pdu.begin() + 6, pdu.begin() + 16) : std::vector<uint8_t>{};
  afh_due_ = true;
  return true;
}

}  // namespace sim
