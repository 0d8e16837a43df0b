// The host side of the WLAN data path (sim/chip_wlan_dxe_host.cpp): the DXE's four
// host channels and the application processor's driver that feeds them.
//
// DxeHostChannels (the chip): channels 1 (data) and 3 (management) move frames from
// the host's transmit rings into BD/PDU chains on the work queue each descriptor
// names; channels 0 and 4 move the BDs of the host queues (0: work queue 3; 4: work
// queues 4, 11 and 24) into the buffers of the host's receive rings, whole chains,
// and hand the units back to the idle lists. Registers per channel at
// 0xfb202400 + 0x40 x channel: +0x00 the channel's configuration word (a receive
// channel runs while its bit 0 is set and bit 19, the suspend the firmware sets while
// the host sleeps, is clear; the firmware rewrites the transmit channels' words
// periodically; every write makes the channel look at its ring), +0x04 its state
// (bit 0: on a transmit channel the host's enable, on a receive channel a frame
// moving now; bit 3 the host's mask of a transmit channel; bit 5 read-only, a
// descriptor waits; the firmware's DXE idle check reads bits 0 and 3), +0x1c the bus
// address of the next descriptor the channel takes. A channel with nothing to move
// stays idle when it is kicked (no "moving" bit, so the firmware's power-down may go
// on); while the WLAN core is power-collapsed nothing moves: a waiting descriptor or
// host-queue BD is taken once the core is up again.
//
// Back-pressure, both ways: a transmit descriptor waits in the host's ring while the
// idle lists cannot hold its frame (the channel tries again as units come back); a
// host-queue BD waits in its work queue while the host has no free receive buffer
// (the buffer manager's free count falls, which the firmware's traffic regulation
// watches) and moves once the host hands buffers back.
//
// A descriptor is 32 bytes in host memory, little-endian words: 0 control (bit 0
// owned by the DXE, bit 1 done, bit 2 error; bits 8-12 the work queue a transmit
// frame goes to), 1 byte count (transmit: the image; receive: the buffer's size in,
// the bytes written out), 2 the buffer's bus address, 3 the next descriptor's bus
// address, 4 the work queue a received frame came from.
//
// WlanHostDriver (the application processor): lays out the rings in its memory (RAM
// "apps_ddr" at kAppsDdrBase), programs and enables the four channels, builds each
// transmit BD as the host driver does (BD type, header offset 44, header length,
// data offset, MPDU length, TID, station and DPU descriptor index from the HAL's
// answers; the frame in the BD's big-endian word order), masks its transmit channels
// while its rings are empty (the firmware's DXE idle check wants them masked), and
// takes received frames from its receive ring, handing the buffers back.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

namespace sim {

class Chip;

constexpr uint32_t kAppsDdrBase = 0x20000000;
constexpr uint32_t kAppsDdrSize = 0x00200000;
constexpr uint32_t kDxeHostChBase = 0xfb202400;
constexpr uint32_t kDxeHostChStride = 0x40;
constexpr uint32_t kDxeChRxLow = 0, kDxeChTxData = 1, kDxeChTxMgmt = 3, kDxeChRxHigh = 4;
constexpr uint32_t kDxeDescBytes = 32;

class DxeHostChannels {
 public:
  explicit DxeHostChannels(Chip& chip);
  ~DxeHostChannels();
  DxeHostChannels(const DxeHostChannels&) = delete;
  DxeHostChannels& operator=(const DxeHostChannels&) = delete;
  // The channel looks at its ring again (the host kicks it by writing its control).
  void kick(uint32_t ch);
  uint32_t moved(uint32_t ch) const { return moved_[ch]; }
  uint32_t stalls(uint32_t ch) const { return stalls_[ch]; }
  // Called when a receive channel completed a descriptor (the host's interrupt).
  void on_rx(std::function<void()> fn);
  // Called when a transmit channel completed a descriptor.
  void on_tx(std::function<void()> fn);

 private:
  static uint32_t reg(uint32_t ch, uint32_t off) { return kDxeHostChBase + kDxeHostChStride * ch + off; }
  bool enabled(uint32_t ch) const;
  // Something for the channel to move: a descriptor the host handed over (transmit),
  // a BD in one of its host queues (receive).
  bool has_work(uint32_t ch) const;

  // One descriptor each; true when one was completed (the channel looks again).
  bool serve_tx(uint32_t ch);
  bool serve_rx(uint32_t ch);
  void retry_later(uint32_t ch);
  uint8_t* host(uint32_t bus, uint32_t len) const;
  Chip& chip_;
  std::array<uint32_t, 5> moved_{}, stalls_{};
  std::array<bool, 5> busy_{}, retry_{};
  std::function<void()> on_rx_, on_tx_;
};

class WlanHostDriver {
 public:
  // `rx_buffers` receive buffers on each receive ring, each holding a 2,346-byte MPDU.
  explicit WlanHostDriver(Chip& chip, uint32_t rx_buffers = 16);
  ~WlanHostDriver();
  WlanHostDriver(const WlanHostDriver&) = delete;
  WlanHostDriver& operator=(const WlanHostDriver&) = delete;

  // What the host fills in a transmit BD: from the HAL's answers (ADD_STA_SELF,
  // CONFIG_BSS).
  struct TxMeta {
    uint8_t sta = 0;       // station index
    uint8_t dpu = 0;       // DPU descriptor index
    uint8_t tid = 0;
    uint8_t queue_id = 0;  // the BTQM queue (word 5 bits 7-11)
    uint32_t wq = 6;       // the work queue the DXE hands it to (the DPU's)
  };
  // Puts `frame` (air order, no FCS) on the management or data ring and kicks the
  // channel; false when the ring is full.
  bool send(const std::vector<uint8_t>& frame, const TxMeta& meta, bool management);
  // Frames the host received since the last call: the BD and the frame in air order.
  struct Rx {
    uint32_t queue;
    uint32_t channel;
    std::vector<uint8_t> bd;     // 128 bytes
    std::vector<uint8_t> frame;  // air order, the MPDU length the BD gives
  };
  std::vector<Rx> take_received();
  // Holds received frames in the ring (the host is busy): no buffer goes back.
  void hold_buffers(bool held);
  uint32_t tx_pending() const;
  uint32_t tx_done() const { return tx_done_; }
  // Receive descriptors the channel ended in error (the frame did not fit its buffer).
  uint32_t rx_errors() const { return rx_errors_; }
  DxeHostChannels& channels() { return channels_; }

  static std::vector<uint8_t> tx_image(const std::vector<uint8_t>& frame, const TxMeta& meta);

 private:
  struct Ring {
    uint32_t base = 0, count = 0, next = 0, reap = 0;
  };
  uint32_t desc(const Ring& r, uint32_t i) const { return r.base + kDxeDescBytes * i; }
  uint32_t* words(uint32_t bus);
  void reap_tx();
  void collect();
  Chip& chip_;
  DxeHostChannels channels_;
  uint32_t cursor_ = kAppsDdrBase;
  Ring tx_[2], rx_[2];
  uint32_t rx_errors_ = 0;
  std::vector<uint32_t> tx_buf_[2];
  uint32_t tx_done_ = 0;
  bool hold_ = false;
  std::deque<Rx> received_;
};

}  // namespace sim
