// The connectivity chip's identification: the chip class and variant in the
// "boot_ctl" block, the serial register bus that answers the chip id, the boot
// information page with its text, and the Bluetooth baseband block.
#include "chip.h"

#include <cstring>

namespace sim {

void Chip::build_bt_ident() {
  memory_.hw_set(kChipClassReg, (memory_.hw_value(kChipClassReg) & 0x0fffffffu) | 1u << 28);
  memory_.add_registers("serial_bus", kSerialBusBase, kSerialBusSize);
  Register& status = memory_.reg(kSerialBusStatus);
  status.writable = 0;
  // A read command (bit 24, register in bits 15..8) completes at once: done with
  // the data byte, or the error bit for a register the chip does not have.
  memory_.reg(kSerialBusCommand).on_write = [this](uint32_t, uint32_t cmd) {
    uint32_t reg = cmd >> 8 & 0xff;
    if (!(cmd & 1u << 24) || reg > 1) {
      memory_.hw_set(kSerialBusStatus, kSerialBusError);
      return;
    }
    uint32_t byte = reg == 1 ? bt_chip_id_ >> 8 : bt_chip_id_ & 0xff;
    memory_.hw_set(kSerialBusStatus, kSerialBusDone | byte);
  };
  AddressSpace::Ram& info = memory_.add_ram("boot_info", kBootInfoBase, kBootInfoSize);
  static const char kText[] = "SELVARN boot 1.0";
  std::memcpy(info.host + (kBootInfoText - kBootInfoBase), kText, sizeof kText);
  uint32_t at = kBootInfoText;
  std::memcpy(info.host + (kBootInfoTextPointer - kBootInfoBase), &at, 4);
  bt_baseband_ = std::make_unique<BtBaseband>(memory_, clock_, interrupts_);
  // The radio chip takes the serial bus over: every register, not only the chip id.
  bt_radio_ = std::make_unique<BtRadio>(
      memory_, clock_, bt_chip_id_,
      [this](uint32_t pin) { return pin < kTlmmPins && (memory_.read(kTlmmBase + 0x11004 + 16 * pin, 4) & 1); },
      [this](uint32_t pin, bool high) { set_pin(pin, high); });
  bt_ccm_ = std::make_unique<BtCcm>(memory_, clock_, *bt_baseband_);
  // A hopping slot goes out on the channel the radio manager programmed last.
  bt_baseband_->set_channel_source([this] { return bt_radio_->channel(); });
}

void Chip::set_chip_class(uint32_t nibble) {
  memory_.hw_set(kChipClassReg,
                 (memory_.hw_value(kChipClassReg) & 0x0fffffffu) | (nibble & 0xf) << 28);
}

void Chip::set_chip_variant(uint32_t bits) {
  memory_.hw_set(kChipVariantReg,
                 (memory_.hw_value(kChipVariantReg) & ~0x6u) | (bits & 0x3) << 1);
}

}  // namespace sim
