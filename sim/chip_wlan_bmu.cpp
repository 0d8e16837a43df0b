#include "chip_wlan_bmu.h"

#include <cstring>

#include "chip.h"

namespace sim {

namespace {
bool host_queue(uint32_t q) { return q == 3 || q == 4 || q == 24; }
}  // namespace

void WlanBmuModel::build() {
  AddressSpace& m = chip_.memory();
  m.add_registers("wlan_bmu", kWlanBmuBase, kWlanBmuSize);
  m.add_ram("wlan_bd_ddr", kWlanBdDdrBase, (kWlanBdCount - kWlanBdCmemCount) * kWlanBdSize);
  // Until the buffer manager's start fills the pool, every BD but 0 is free.
  for (uint32_t i = 1; i < kWlanBdCount; ++i) free_.push_back(i);
  Register& pop = m.reg(kWlanBmuFreeBdPop);
  pop.writable = 0;
  pop.on_read = [this] {
    uint32_t bd = 0;
    if (!free_.empty()) {
      bd = free_.front();
      free_.pop_front();
    }
    chip_.memory().hw_set(kWlanBmuFreeBdPop, bd);
  };
  for (uint32_t q = 0; q < kWlanBmuQueues; ++q)
    m.reg(kWlanBmuBase + q * kWlanBmuQueueStride).on_write = [this, q](uint32_t, uint32_t written) {
      push(q, written & (kWlanBdCount - 1));
    };
}

void WlanBmuModel::push(uint32_t q, uint32_t index) {
  if (index == 0) return;
  if (!host_queue(q)) {
    queues_[q].push_back(index);
    return;
  }
  const auto* bd = static_cast<const uint8_t*>(chip_.memory().to_host(wlan_bd_address(index), kWlanBdSize));
  WlanHostFrame f{q, std::vector<uint8_t>(bd, bd + kWlanBdSize), {}};
  uint32_t len = bd[kWlanBdFrameLength] | bd[kWlanBdFrameLength + 1] << 8;
  if (len > kWlanBdSize - kWlanBdFrameOffset) len = kWlanBdSize - kWlanBdFrameOffset;  // one BD, no chain
  f.frame.assign(bd + kWlanBdFrameOffset, bd + kWlanBdFrameOffset + len);
  host_.push_back(std::move(f));
  free_.push_back(index);
}

void WlanBmuModel::drain_free_list() { free_.clear(); }

std::vector<WlanHostFrame> WlanBmuModel::take_host_frames() {
  std::vector<WlanHostFrame> out;
  out.swap(host_);
  return out;
}

}  // namespace sim
