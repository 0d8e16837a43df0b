// The WLAN MAC of the low-power image's stays: TSF save/restore and RSSI bits, the
// readable sides of the event pairs, the reception offset, and the scripted beacon
// engine that serves each TBTT the image wakes for.
#include "chip_wlan_lpmac.h"

#include <cstring>

#include "chip.h"
#include "chip_wlan.h"
#include "chip_wlan_bmu.h"
#include "chip_wlan_mtu.h"

namespace sim {

namespace {

// Kept in tenths so that the tick arithmetic stays in integers: 250 us is 250 * 192 / 10 = 4,800
// ticks.
constexpr uint64_t kTenthTicksPerUs = 192;  // 19.2 ticks per microsecond
constexpr uint32_t kTsfRequest = 1u << 9, kTsfDone = 1u << 10;
constexpr uint32_t kRssiShift = 16;
constexpr uint32_t kBeaconPairStatus = 0xfb080b24, kBeaconGroupStatus = 0xfb080b1c;
constexpr uint32_t kOtherPairStatus = 0xfb080bb8, kOtherGroupStatus = 0xfb080bb0;
constexpr uint32_t kWqPairStatus = 0xfb080e7c, kWqGroupStatus = 0xfb080e80, kWqGroupClear = 0xfb080e84;
constexpr uint32_t kEventHandled = 0x37, kEventForHost = 0x36;
constexpr uint32_t kBuffers = 128;

}  // namespace

// The register hooks and clock events set up here capture this, so the model has to outlive any
// register access or event that can still reach them. An address that matches no TSF pair leaves
// pair 0 selected.
LpMacModel::LpMacModel(Chip& chip, uint32_t tsf_low, uint32_t beacon_interval) : chip_(chip), bi_(beacon_interval) {
  for (uint32_t p = 0; p < 4; ++p)
    if (kMtuTsfLow[p] == tsf_low) pair_ = p;
  AddressSpace& m = chip_.memory();
  Register& ctrl = m.reg(kLpMacTsfCtrl);
  ctrl.value = 0;  // the stay's TSF handshake starts idle (the core's powered bits are not its)
  ctrl.writable = ~(kTsfDone | 0xFFu << kRssiShift);
  ctrl.on_write = [this](uint32_t old_value, uint32_t written) {
    // The XOR picks out a change of the request bit, so its rise and its fall each count once and
    // rewriting the same value counts nothing.
    if ((old_value ^ written) & kTsfRequest) ++tsf_requests_;
    // 192 / 10 + 1 = 20 ticks, the 19.2 of a microsecond rounded up. The event looks at the
    // request bit as it stands when it fires, not as it was written.
    chip_.clock().schedule_in(kTenthTicksPerUs / 10 + 1, [this] {
      AddressSpace& mem = chip_.memory();
      const uint32_t v = mem.hw_value(kLpMacTsfCtrl);
      mem.hw_set(kLpMacTsfCtrl, (v & kTsfRequest) ? v | kTsfDone : v & ~kTsfDone);
    });
  };
  // The RSSI byte is merged in on each read, so a new signal level shows without a register write.
  ctrl.compute = [this] {
    return (chip_.memory().hw_value(kLpMacTsfCtrl) & ~(0xFFu << kRssiShift)) | uint32_t{rssi_byte_} << kRssiShift;
  };
  m.reg(kLpMacRxOffset).compute = [this] { return last_offset_us_; };
  m.reg(kBeaconPairStatus).compute = [this] { return chip_.memory().read(kBeaconGroupStatus, 4); };
  m.reg(kOtherPairStatus).compute = [this] { return chip_.memory().read(kOtherGroupStatus, 4); };
  Register& wq = m.reg(kWqPairStatus);
  wq.compute = [this] { return chip_.memory().read(kWqGroupStatus, 4); };
  wq.on_write = [this](uint32_t, uint32_t written) { chip_.memory().write(kWqGroupClear, 4, written); };
  m.reg(kLpMacDecodeStart).on_write = [this](uint32_t, uint32_t written) {
    if (written & 1) decode_start();
  };
}

uint64_t LpMacModel::tsf() const { return chip_.wlan().mtu().tsf(pair_); }

void LpMacModel::decode_start() {
  ++decode_starts_;
  Step step{default_, {}, true};
  // A start consumes its script entry at once, even if the delivery is dropped later.
  if (!script_.empty()) {
    step = std::move(script_.front());
    script_.pop_front();
  }
  const uint64_t period = uint64_t{bi_} * 1024;
  const uint64_t now = tsf();
  // Rounds up to a multiple of the period, and a TSF already on one stays. With an interval of 100
  // the period is 102,400: TSF 511,000 gives 512,000, and an offset of 250 makes the wait 1,250
  // us. A zero interval takes the present TSF, avoiding a division by zero.
  const uint64_t tbtt = period ? (now + period - 1) / period * period : now;
  const uint64_t us = tbtt + rx_offset_us_ - now;
  chip_.clock().schedule_in(us * kTenthTicksPerUs / 10, [this, step = std::move(step), tbtt]() mutable {
    deliver(std::move(step), tbtt);
  });
}

void LpMacModel::deliver(Step step, uint64_t tbtt) {
  // Power is judged at delivery. A dropped beacon is still recorded, but leaves the offset
  // register and the queue alone.
  const bool off = chip_.memory().hw_value(kLpMacPower) == 0;
  served_.push_back({tbtt, chip_.clock().now(), step.kind, off});
  if (off) return;
  last_offset_us_ = rx_offset_us_;
  switch (step.kind) {
    case Beacon::Handled:
      chip_.wlan().raise_source(kEventHandled);
      break;
    case Beacon::ForHost:
      chip_.wlan().raise_source(kEventForHost);
      break;
    case Beacon::Missed:
      break;
    case Beacon::Frame:
      if (step.stamp && step.frame.size() >= 32)
        for (int i = 0; i < 8; ++i) step.frame[24 + i] = static_cast<uint8_t>(tbtt >> (8 * i));
      write_frame(step.frame);
      break;
  }
}

void LpMacModel::write_frame(const std::vector<uint8_t>& frame) {
  const uint32_t per = kLpMacRxBufBytes - kLpMacRxBufData;
  // Rounds up: 250 bytes at 120 each need 3 buffers, the last holding 10.
  const uint32_t count = frame.empty() ? 1 : static_cast<uint32_t>((frame.size() + per - 1) / per);
  std::vector<uint32_t> chain;
  for (uint32_t i = 0; i < count; ++i) {
    chain.push_back(next_buffer_);
    // Index 0 is skipped because a next index of 0 ends a chain.
    next_buffer_ = next_buffer_ + 1 < kBuffers ? next_buffer_ + 1 : 1;
  }
  for (uint32_t i = 0; i < count; ++i) {
    auto* b = static_cast<uint8_t*>(
        chip_.memory().to_host(kLpMacRxBufBase + chain[i] * kLpMacRxBufBytes, kLpMacRxBufBytes));
    std::memset(b, 0, kLpMacRxBufBytes);
    const uint32_t next = i + 1 < count ? chain[i + 1] : 0;
    std::memcpy(b, &next, 4);
    if (i == 0) {
      const uint16_t len = static_cast<uint16_t>(frame.size());
      std::memcpy(b + 4, &len, 2);
    }
    const size_t from = size_t{i} * per;
    const size_t n = frame.size() > from ? std::min<size_t>(frame.size() - from, per) : 0;
    if (n) std::memcpy(b + kLpMacRxBufData, frame.data() + from, n);
  }
  // Queued last, once the whole chain is written and linked.
  chip_.wlan().bmu().hw_push(kLpMacDpuQueue, chain[0]);
}

}  // namespace sim
