// The WLAN core's buffer manager as far as the firmware's host-bound traffic needs it:
// 128-byte buffer descriptors named by an index 1..2047 (128 in the core's local
// packet memory, the rest in system memory), a free list popped by reading
// 0xfb81082c (0 when empty), work queues pushed by writing a BD index to
// 0xfb800000 + q * 0x100, and the host DMA that takes each BD pushed to queues 3, 4
// and 24 to the application processor and frees it.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

namespace sim {

class Chip;

constexpr uint32_t kWlanBmuBase = 0xfb800000;
constexpr uint32_t kWlanBmuSize = 0x20000;
constexpr uint32_t kWlanBmuFreeBdPop = 0xfb81082c;
constexpr uint32_t kWlanBmuQueueStride = 0x100;
constexpr uint32_t kWlanBmuQueues = 32;
constexpr uint32_t kWlanBdSize = 128;
constexpr uint32_t kWlanBdCount = 2048;
constexpr uint32_t kWlanBdCmemCount = 128;
constexpr uint32_t kWlanBdCmemBase = 0xfb29a000;  // the core's local packet memory
constexpr uint32_t kWlanBdDdrBase = 0x0e000000;
// A BD's frame: its u16 length at byte 18, the bytes from byte 76.
constexpr uint32_t kWlanBdFrameLength = 18;
constexpr uint32_t kWlanBdFrameOffset = 76;

constexpr uint32_t wlan_bd_address(uint32_t index) {
  return index < kWlanBdCmemCount ? kWlanBdCmemBase + index * kWlanBdSize
                                  : kWlanBdDdrBase + (index - kWlanBdCmemCount) * kWlanBdSize;
}

// What the host DMA handed to the application processor.
struct WlanHostFrame {
  uint32_t queue;
  std::vector<uint8_t> bd;     // the 128 bytes
  std::vector<uint8_t> frame;  // the frame bytes the BD describes
};

class WlanBmuModel {
 public:
  explicit WlanBmuModel(Chip& chip) : chip_(chip) {}
  void build();
  // Empties the free list (a pool without free BDs) or gives BDs back to it.
  void drain_free_list();
  uint32_t free_count() const { return static_cast<uint32_t>(free_.size()); }
  // The BDs queued to a work queue the host DMA does not serve, in order.
  const std::deque<uint32_t>& queue(uint32_t q) const { return queues_[q]; }
  std::vector<WlanHostFrame> take_host_frames();

 private:
  void push(uint32_t q, uint32_t index);
  Chip& chip_;
  std::deque<uint32_t> free_;
  std::deque<uint32_t> queues_[kWlanBmuQueues];
  std::vector<WlanHostFrame> host_;
};

}  // namespace sim
