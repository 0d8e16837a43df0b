// The WLAN core's 16550-compatible debug UART at 0xfb207000 (sim/chip_wlan_uart.cpp):
// an input queue the test types into and a capture of every byte sent.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace sim {

class Chip;

constexpr uint32_t kWlanUartBase = 0xfb207000;
constexpr uint32_t kWlanUartSize = 0x1000;

class UartModel {
 public:
  explicit UartModel(Chip& chip) : chip_(chip) {}
  void build();
  // Bytes the receiver will hand out, in order.
  void type(const std::string& text) { input_.insert(input_.end(), text.begin(), text.end()); }
  size_t pending_input() const { return input_.size(); }
  // Every byte written to the transmitter, and taking them (the capture empties).
  const std::string& output() const { return output_; }
  std::string take_output() {
    std::string s;
    s.swap(output_);
    return s;
  }
  // Held: the transmitter never reports room (line status bit 5 clear).
  void hold_transmitter(bool held) { tx_held_ = held; }
  // The register writes in order (address, value), for the set-up sequence.
  const std::vector<std::pair<uint32_t, uint32_t>>& writes() const { return writes_; }

 private:
  Chip& chip_;
  std::deque<char> input_;
  std::string output_;
  bool tx_held_ = false;
  std::vector<std::pair<uint32_t, uint32_t>> writes_;
};

}  // namespace sim
