// The WLAN core's debug UART: data (divisor low while the line control's bit 7
// is set), interrupt enable (divisor high), FIFO control, line control, modem
// control and line status, one register every 4 bytes.
#include "chip_wlan_uart.h"

#include "chip.h"

namespace sim {

namespace {
constexpr uint32_t kData = 0x00, kIer = 0x04, kFcr = 0x08, kLcr = 0x0c, kMcr = 0x10, kLsr = 0x14;
constexpr uint32_t kLsrDataReady = 1u << 0, kLsrTxEmpty = 1u << 5 | 1u << 6;
}  // namespace

void UartModel::build() {
  AddressSpace::RegisterBlock& b = chip_.memory().add_registers("wlan_uart", kWlanUartBase, kWlanUartSize);
  struct State {
    uint32_t lcr = 0, dll = 0, dlh = 0, ier = 0, fcr = 0, mcr = 0;
  };
  // Both handlers outlive build(), so they share ownership of the register state.
  auto st = std::make_shared<State>();
  b.read_word = [this, st](uint32_t offset) -> uint32_t {
    switch (offset) {
      case kData:
        if (st->lcr & 0x80) return st->dll;
        // An empty queue reads as 0, the same as a typed zero byte; only the line status tells
        // them apart.
        if (input_.empty()) return 0;
        {
          // The cast to an unsigned byte stops a char of 0x80 or more from being sign-extended
          // into the upper bits of the word.
          const uint8_t c = static_cast<uint8_t>(input_.front());
          input_.pop_front();
          return c;
        }
      case kIer: return (st->lcr & 0x80) ? st->dlh : st->ier;
      case kLcr: return st->lcr;
      case kMcr: return st->mcr;
      // Worked out at each read, so typed input and the transmitter hold show at once.
      case kLsr: return (input_.empty() ? 0 : kLsrDataReady) | (tx_held_ ? 0 : kLsrTxEmpty);
      default: return 0;
    }
  };
  b.write_word = [this, st](uint32_t offset, uint32_t value, uint32_t) {
    // Logged before decoding, so writes to offsets the switch ignores and divisor writes are in
    // the sequence too.
    writes_.emplace_back(kWlanUartBase + offset, value);
    switch (offset) {
      case kData:
        if (st->lcr & 0x80)
          st->dll = value & 0xff;
        else
          output_.push_back(static_cast<char>(value & 0xff));
        break;
      case kIer:
        if (st->lcr & 0x80)
          st->dlh = value & 0xff;
        else
          st->ier = value & 0xff;
        break;
      case kFcr:
        st->fcr = value & 0xff;
        // Bit 1 resets the receive FIFO: typed input not yet read is lost.
        if (value & 2) input_.clear();
        break;
      case kLcr: st->lcr = value & 0xff; break;
      case kMcr: st->mcr = value & 0xff; break;
      default: break;
    }
  };
}

}  // namespace sim
