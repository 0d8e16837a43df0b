// The WLAN core's receive protocol engine (sim/chip_wlan_rpe.cpp): the queue
// command 0xfb082504 (bit 1 busy for a few microseconds) and the error word
// 0xfb08247c of block-ack requests outside an agreement, which raises source 163.
#pragma once

#include <cstdint>

namespace sim {

class Chip;

constexpr uint32_t kRpeQueueCmd = 0xfb082504;
constexpr uint32_t kRpeErrorInfo = 0xfb08247c;  // also the clear register of sources 157-165
constexpr uint32_t kRpeBarSource = 163;

class RpeModel {
 public:
  explicit RpeModel(Chip& chip) : chip_(chip) {}
  void build();
  // A block-ack request outside an agreement: the error word, then source 163.
  void bar_outside_agreement(uint32_t sta, uint32_t tid, uint32_t reason);
  void hold_queue_command(bool held);
  uint32_t queue_commands() const { return commands_; }

 private:
  Chip& chip_;
  uint32_t error_word_ = 0;
  bool held_ = false;
  uint32_t commands_ = 0;
};

}  // namespace sim
