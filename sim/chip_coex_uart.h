// The Bluetooth core's coexistence UART at 0xfb4c0000 (line 136) and, on its far
// side, the test's external coexistence peer.
//
// Registers: +0x00 interrupt status (bit 24 received data waiting, bits 0, 1, 25
// and 26 line errors; a 1 written clears a status bit), +0x08 configuration word,
// +0x0c control (bit 0 receive enable: bytes that arrive while it is clear are
// lost), +0x14 FIFO control (bits 24..29 the received bytes waiting, at most 63 in
// view; a 1 written to bit 21 flushes the receive FIFO), +0x18 transmit data,
// +0x1c receive data. The FIFO holds 64 bytes; more set the overrun bit 25. The
// line is pulsed (an edge) whenever a status bit becomes set, also when received
// data is still waiting after its bit was cleared.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

namespace sim {

class Chip;

constexpr uint32_t kCoexUartBase = 0xfb4c0000;
constexpr uint32_t kCoexUartSize = 0x1000;
constexpr uint32_t kCoexUartLine = 136;

class CoexUart {
 public:
  static constexpr uint32_t kRxData = 1u << 24;
  static constexpr uint32_t kOverrun = 1u << 25;
  static constexpr uint32_t kFraming = 1u << 0;
  static constexpr uint32_t kStatusBits = 0x07030103;
  static constexpr size_t kFifoBytes = 64;

  explicit CoexUart(Chip& chip) : chip_(chip) {}
  void build();

  // The line side: bytes into the receive FIFO, line error bits into the status
  // (with garbage bytes the error left in the FIFO), and every transmitted byte.
  void receive(const std::vector<uint8_t>& bytes);
  void line_error(uint32_t bits, const std::vector<uint8_t>& garbage);
  std::function<void(uint8_t)> on_transmit;

  size_t rx_waiting() const { return fifo_.size(); }
  uint32_t flushes() const { return flushes_; }
  uint32_t status() const { return status_; }
  // Register writes in order (offset, value), for the set-up sequence.
  const std::vector<std::pair<uint32_t, uint32_t>>& writes() const { return writes_; }

 private:
  void set_status(uint32_t bits);
  Chip& chip_;
  std::deque<uint8_t> fifo_;
  uint32_t status_ = 0;
  uint32_t control_ = 0;
  uint32_t flushes_ = 0;
  std::vector<std::pair<uint32_t, uint32_t>> writes_;
};

// The external coexistence peer: it unframes what the controller sends (0x7E, the
// length L = message bytes + 1, the message with 0x7D/0x7E escaped as 0x7D, byte
// XOR 0x20, then 0x7E), acknowledges every message but an acknowledgement with
// {0, clk16, type} after `ack_delay` ticks, and sends its own messages on command.
class CoexUartPeer {
 public:
  using Bytes = std::vector<uint8_t>;
  enum class AckMode { Normal, Silent, WrongType };

  explicit CoexUartPeer(Chip& chip);
  ~CoexUartPeer();
  CoexUartPeer(const CoexUartPeer&) = delete;
  CoexUartPeer& operator=(const CoexUartPeer&) = delete;

  void set_ack_mode(AckMode m) { ack_mode_ = m; }
  uint64_t ack_delay = 19200 / 2;  // half a millisecond

  // Frames a message (escaping it) and puts it on the line now.
  void send(const Bytes& message);
  void send_sync(uint8_t sequence) { send({1, 0, 0, sequence}); }
  void send_reset() { send({2, 0, 0}); }
  void send_wlan_channels(uint16_t mask) { send({8, 0, 0, static_cast<uint8_t>(mask), static_cast<uint8_t>(mask >> 8)}); }
  // Raw line bytes, unframed.
  void send_raw(const Bytes& bytes);
  void inject_line_error(uint32_t bits, const Bytes& garbage);
  static Bytes frame(const Bytes& message);

  // Messages received whole, in order; the bytes seen on the line; acknowledgements sent.
  std::vector<Bytes> messages;
  Bytes wire;
  std::vector<Bytes> acks_sent;
  // Messages other than acknowledgements.
  std::vector<Bytes> reports() const;
  void clear() {
    messages.clear();
    wire.clear();
    acks_sent.clear();
  }

 private:
  void on_byte(uint8_t b);
  Chip& chip_;
  AckMode ack_mode_ = AckMode::Normal;
  Bytes frame_;
  int state_ = 0;  // 0 hunting, 1 length, 2 data
  bool escape_ = false;
  uint8_t length_ = 0;
};

}  // namespace sim
