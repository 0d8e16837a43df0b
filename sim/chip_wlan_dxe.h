// The firmware's channel of the WLAN core's DXE (sim/chip_wlan_dxe.cpp): copies
// between chip memory and the buffer manager's BD/PDU chains. A memory-to-chain
// copy takes a flat image (the 128-byte BD, then the frame data), builds a BD
// and PDUs from the free lists and queues the BD on the destination work queue;
// a chain-to-memory copy pops the source queue's head, writes the BD image and
// the frame data flat, and releases the chain. PDUs carry data in bytes 0-123
// and the next index at 124. The source and destination memory addresses are bus
// (physical) addresses: the firmware translates its own with the image's load offset.
// A test reaches it through `chip.wlan().dxe_channel()`.
#pragma once

#include <cstdint>

namespace sim {

class Chip;

constexpr uint32_t kDxeChCtrl = 0xfb202480;    // written last: starts a copy (bits 0 and 13-15 set)
constexpr uint32_t kDxeChStatus = 0xfb202484;  // bit 0 busy, 2 done, 5 error, 14 error interrupt, 6-10 source
constexpr uint32_t kDxeChSize = 0xfb202488;
constexpr uint32_t kDxeChSrc = 0xfb20248c;
constexpr uint32_t kDxeChDst = 0xfb202494;
constexpr uint32_t kDxeQueueDataAvail = 0xfb20205c;  // bit n: work queue n holds a BD

class DxeChannelModel {
 public:
  explicit DxeChannelModel(Chip& chip) : chip_(chip) {}
  void build();
  // Held: a started copy keeps the channel busy (and not done) until released.
  void hold_busy(bool held);
  // Sets the error bit 5 of the status now (the firmware's check clears it).
  void raise_error() ;
  // The next copy completes with the error interrupt bit 14 and `source` in bits 6-10.
  void fail_next(uint32_t source);
  uint32_t copies() const { return copies_; }
  uint32_t last_control() const { return last_control_; }

 private:
  void start(uint32_t control);
  void finish();
  void mem_to_chain();
  void chain_to_mem();
  Chip& chip_;
  bool held_ = false, pending_ = false, fail_ = false;
  uint32_t fail_source_ = 0, control_ = 0, last_control_ = 0, copies_ = 0;
};

}  // namespace sim
