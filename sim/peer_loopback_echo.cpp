#include "peer_loopback_echo.h"

#include "peer_smem.h"

namespace sim {

void LoopbackEchoPeer::serve() {
  if (port_ < 0) port_ = smem_.open_port("LOOPBACK", edge_, kFifo);
}

// The core rang: copy a little later on virtual time, so that a firmware that
// polls (rather than waits) sees the far side act.
void LoopbackEchoPeer::interrupt_from_core(PeerBus& bus, uint32_t) {
  if (port_ < 0 || scheduled_) return;
  scheduled_ = true;
  bus.schedule_in(Clock::kTicksPerSecond / 100000, [this] {
    scheduled_ = false;
    copy();
  });
}

bool LoopbackEchoPeer::copy() {
  if (port_ < 0) return false;
  if (!smem_.port_open(port_)) {
    held_.clear();  // a closed channel starts afresh
    return false;
  }
  bool acted = false;
  for (;;) {
    if (!held_.empty()) {
      const uint32_t n = smem_.write_raw(port_, held_.data(), static_cast<uint32_t>(held_.size()));
      if (n) acted = true;
      echoed_ += n;
      held_.erase(held_.begin(), held_.begin() + n);
      if (!held_.empty()) break;
    }
    std::vector<uint8_t> got = smem_.read_raw(port_, kCopyBuffer - static_cast<uint32_t>(held_.size()));
    if (got.empty()) break;
    acted = true;
    held_.insert(held_.end(), got.begin(), got.end());
  }
  return acted;
}

}  // namespace sim
