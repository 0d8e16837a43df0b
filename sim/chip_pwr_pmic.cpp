/*
 * Models the arbiter channel as a synchronous command interpreter over per-slave byte maps.
 * build() hooks the command register, so run() finishes inside the firmware's write; write data
 * must therefore be in its registers before the command. The status is the last register set,
 * after any data transfer.
 */
#include "chip_pwr_pmic.h"

#include "chip_memory.h"

namespace sim {

namespace {
constexpr uint32_t kCommand = kPmicChannelBase;
constexpr uint32_t kStatus = kPmicChannelBase + 0x08;
constexpr uint32_t kWrite0 = kPmicChannelBase + 0x10;
constexpr uint32_t kRead0 = kPmicChannelBase + 0x18;
}  // namespace

void PmicBus::build() {
  memory_.add_registers("pmic_arb", kPmicArbBase, kPmicArbSize);
  memory_.reg(kCommand).on_write = [this](uint32_t, uint32_t v) { run(v); };
  Register& status = memory_.reg(kStatus);
  status.writable = 0;
  status.on_read = [this] { ++status_reads_; };
  memory_.reg(kRead0).writable = 0;
  memory_.reg(kRead0 + 4).writable = 0;
  add_chip(0, 1, 2, 36);
}

// An absent chip or register reads as 0, and the lookup creates no entry.
uint8_t PmicBus::reg(uint32_t slave, uint32_t address) const {
  auto chip = regs_.find(slave);
  if (chip == regs_.end()) return 0;
  auto r = chip->second.find(address & 0xffff);
  return r == chip->second.end() ? 0 : r->second;
}

void PmicBus::add_chip(uint32_t slave, uint8_t model, uint8_t revision, uint32_t gpios) {
  set_reg(slave, 0x104, 0x51);
  set_reg(slave, 0x105, model);
  set_reg(slave, 0x103, revision);
  set_reg(slave, 0x102, 0);
  set_reg(slave + 1, 0x104, 0x51);
  for (uint32_t n = 0; n < gpios; ++n) {
    set_reg(slave, 0xC000 + (n << 8) + 4, 16);  // type GPIO
    set_reg(slave, 0xC000 + (n << 8) + 5, 1);
  }
}

// Command word: opcode 31:27, priority 26, slave 23:20, address 19:4, bytes - 1 in 3:0.
void PmicBus::run(uint32_t command) {
  // For example 0x08001041 is opcode 1, slave 0, address 0x104, 2 bytes; on the default chip it
  // leaves 0x0151 in the first read register.
  Command c = {command >> 27, command >> 20 & 0xf, command >> 4 & 0xffff, (command & 0xf) + 1};
  commands_.push_back(c);
  memory_.hw_set(kStatus, 0);
  if (never_done_) return;
  // A skip of 2 arms the counter with 3: two commands pass, the third fails without moving data,
  // and the counter rests at 0.
  if (fail_in_ && --fail_in_ == 0) {
    memory_.hw_set(kStatus, 1 | 4);
    return;
  }
  if (c.opcode == 1) {
    uint32_t w[2] = {0, 0};
    for (uint32_t i = 0; i < c.bytes && i < 8; ++i) w[i / 4] |= uint32_t{reg(c.slave, c.address + i)} << (8 * (i % 4));
    memory_.hw_set(kRead0, w[0]);
    memory_.hw_set(kRead0 + 4, w[1]);
  } else if (c.opcode == 0) {
    const auto rf = refused_.find(c.slave);
    // The whole burst is checked before a byte is stored, so one refused register rejects it all;
    // an ignored register drops only its own byte.
    for (uint32_t i = 0; rf != refused_.end() && i < c.bytes && i < 8; ++i)
      if (rf->second.count((c.address + i) & 0xffff)) {
        memory_.hw_set(kStatus, 1 | 2);
        return;
      }
    uint32_t w[2] = {memory_.hw_value(kWrite0), memory_.hw_value(kWrite0 + 4)};
    for (uint32_t i = 0; i < c.bytes && i < 8; ++i) {
      const auto ig = ignored_.find(c.slave);
      if (ig != ignored_.end() && ig->second.count((c.address + i) & 0xffff)) continue;
      set_reg(c.slave, c.address + i, static_cast<uint8_t>(w[i / 4] >> (8 * (i % 4))));
    }
  }
  // Other opcodes also end here, done and without effect.
  memory_.hw_set(kStatus, 1);
}

}  // namespace sim
