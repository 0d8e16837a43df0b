/*
 * Models a serial port as two register callbacks over a receive FIFO, a status word and a control
 * word, with a peer at the other end of the line. A byte written to the transmit register goes
 * straight through on_transmit into the peer's frame parser. The peer's frames enter the FIFO
 * through receive, and set_status turns new status bits into an interrupt pulse. Acknowledgements
 * take the same way back, but only after a clock delay.
 */
#include "chip_coex_uart.h"

#include <array>
#include <memory>

#include "chip.h"

namespace sim {

namespace {
constexpr uint32_t kStatus = 0x00, kConfig = 0x08, kControl = 0x0c, kFifo = 0x14, kTx = 0x18, kRx = 0x1c;
constexpr uint32_t kFlush = 1u << 21;
}  // namespace

void CoexUart::build() {
  AddressSpace::RegisterBlock& b = chip_.memory().add_registers("coex_uart", kCoexUartBase, kCoexUartSize);
  // Both callbacks hold this array by shared pointer, so the two words live as long as the
  // register block can call them.
  auto config = std::make_shared<std::array<uint32_t, 2>>();
  b.read_word = [this, config](uint32_t offset) -> uint32_t {
    switch (offset) {
      case kStatus: return status_;
      case kConfig: return (*config)[0];
      case kControl: return control_;
      case kFifo: {
        // The count field has six bits: a full FIFO of 64 would land in bit 30 and read as 0, so
        // it shows as 63.
        const uint32_t n = fifo_.size() > 63 ? 63 : static_cast<uint32_t>(fifo_.size());
        return ((*config)[1] & ~(0x3fu << 24) & ~kFlush) | n << 24;
      }
      case kRx: {
        if (fifo_.empty()) return 0;
        const uint8_t c = fifo_.front();
        fifo_.pop_front();
        return c;
      }
      default: return 0;
    }
  };
  b.write_word = [this, config](uint32_t offset, uint32_t value, uint32_t) {
    writes_.emplace_back(offset, value);
    switch (offset) {
      case kStatus:
        status_ &= ~(value & kStatusBits);
        // With the bit just cleared, set_status sees it rise again and pulses; if the write left
        // it set, nothing changes and no pulse goes out.
        if (!fifo_.empty()) set_status(kRxData);
        break;
      case kConfig: (*config)[0] = value; break;
      case kControl: control_ = value; break;
      case kFifo:
        (*config)[1] = value;
        if (value & kFlush) {
          fifo_.clear();
          ++flushes_;
          status_ &= ~kRxData;
        }
        break;
      case kTx:
        if (on_transmit) on_transmit(static_cast<uint8_t>(value));
        break;
      default: break;
    }
  };
}

void CoexUart::set_status(uint32_t bits) {
  const uint32_t was = status_;
  status_ |= bits;
  // An edge for every newly set bit; received data still waiting after its bit
  // was cleared counts as new.
  if (status_ != was) chip_.interrupts().pulse(kCoexUartLine);
}

void CoexUart::receive(const std::vector<uint8_t>& bytes) {
  if (!(control_ & 1)) return;
  // Bits are gathered over the whole burst and set once, so 65 bytes into an empty FIFO raise data
  // and overrun with one pulse.
  uint32_t bits = 0;
  for (uint8_t c : bytes) {
    if (fifo_.size() >= kFifoBytes) {
      bits |= kOverrun;
      continue;
    }
    fifo_.push_back(c);
  }
  if (!fifo_.empty()) bits |= kRxData;
  set_status(bits);
}

void CoexUart::line_error(uint32_t bits, const std::vector<uint8_t>& garbage) {
  if (!(control_ & 1)) return;
  for (uint8_t c : garbage)
    if (fifo_.size() < kFifoBytes) fifo_.push_back(c);
  set_status((bits & 0x06000003u) | (fifo_.empty() ? 0 : kRxData));
}

// --- The peer ----------------------------------------------------------------------

CoexUartPeer::CoexUartPeer(Chip& chip) : chip_(chip) {
  chip_.coex_uart().on_transmit = [this](uint8_t b) { on_byte(b); };
}

// The callback captures this peer, so it must not outlive it.
CoexUartPeer::~CoexUartPeer() { chip_.coex_uart().on_transmit = nullptr; }

CoexUartPeer::Bytes CoexUartPeer::frame(const Bytes& message) {
  Bytes f = {0x7e, static_cast<uint8_t>(message.size() + 1)};
  for (uint8_t b : message) {
    if (b == 0x7d || b == 0x7e) {
      f.push_back(0x7d);
      f.push_back(b ^ 0x20);
    } else {
      f.push_back(b);
    }
  }
  f.push_back(0x7e);
  return f;
}

void CoexUartPeer::send(const Bytes& message) { chip_.coex_uart().receive(frame(message)); }
void CoexUartPeer::send_raw(const Bytes& bytes) { chip_.coex_uart().receive(bytes); }
void CoexUartPeer::inject_line_error(uint32_t bits, const Bytes& garbage) {
  chip_.coex_uart().line_error(bits, garbage);
}

std::vector<CoexUartPeer::Bytes> CoexUartPeer::reports() const {
  std::vector<Bytes> out;
  for (const Bytes& m : messages)
    if (!m.empty() && m[0] != 0) out.push_back(m);
  return out;
}

// The controller's frames: the length byte is never escaped.
void CoexUartPeer::on_byte(uint8_t b) {
  wire.push_back(b);
  switch (state_) {
    case 0:
      if (b == 0x7e) state_ = 1;
      return;
    case 1:
      if (b == 0x7e) return;
      length_ = b;
      frame_.clear();
      escape_ = false;
      state_ = 2;
      return;
    default: break;
  }
  if (b == 0x7e) {
    state_ = 1;  // a closing flag may open the next frame
    if (length_ == 0 || frame_.size() + 1 != length_) return;
    messages.push_back(frame_);
    const Bytes& m = messages.back();
    if (m[0] == 0 || ack_mode_ == AckMode::Silent) return;
    const uint8_t type = ack_mode_ == AckMode::WrongType ? static_cast<uint8_t>(m[0] + 1) : m[0];
    // A short message is padded with zeros: {8} is acknowledged as {0, 0, 0, 8} in normal mode.
    const Bytes ack = {0, m.size() > 1 ? m[1] : uint8_t{0}, m.size() > 2 ? m[2] : uint8_t{0}, type};
    acks_sent.push_back(ack);
    chip_.clock().schedule_in(ack_delay, [this, ack] { send(ack); });
    return;
  }
  if (b == 0x7d) {
    escape_ = true;
    return;
  }
  // Undoes the escape: after 0x7d, a 0x5e is stored as 0x7e.
  frame_.push_back(escape_ ? static_cast<uint8_t>(b ^ 0x20) : b);
  escape_ = false;
}

}  // namespace sim
