// The PMIC arbiter (0xFC4C0000) with the connectivity processor's channel 5, and
// the power-management chips on its SPMI bus. A command written to the channel
// runs at once: reads fill the read-data registers from the addressed chip's
// registers, writes store the write-data bytes, and the status reports done
// (unless the test makes it never complete). Chips are byte-register files per
// SPMI slave id; the default chip answers at slave 0 (second slave 1) with the
// identification 0x51 and 36 GPIO peripherals at 0xC000 + n × 0x100.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <vector>

namespace sim {

class AddressSpace;

constexpr uint32_t kPmicArbBase = 0xfc4c0000;
constexpr uint32_t kPmicArbSize = 0x10000;
constexpr uint32_t kPmicArbChannel = 5;
constexpr uint32_t kPmicChannelBase = kPmicArbBase + 0xF800 + 0x80 * kPmicArbChannel;

class PmicBus {
 public:
  struct Command {
    uint32_t opcode, slave, address, bytes;
  };

  explicit PmicBus(AddressSpace& memory) : memory_(memory) {}
  void build();

  // A chip's register (slave id, 16-bit address).
  uint8_t reg(uint32_t slave, uint32_t address) const;
  void set_reg(uint32_t slave, uint32_t address, uint8_t value) { regs_[slave][address & 0xffff] = value; }
  // Puts a chip at slave id (and id + 1) with its identification and GPIO peripherals.
  void add_chip(uint32_t slave, uint8_t model, uint8_t revision, uint32_t gpios);
  void remove_all_chips() { regs_.clear(); }
  // The status never reports done.
  void set_never_done(bool on) { never_done_ = on; }
  // Writes to the register are acknowledged and not kept.
  void set_ignores_writes(uint32_t slave, uint32_t address) { ignored_[slave].insert(address & 0xffff); }
  // Writes to the register end with the transaction-denied status and are not kept.
  void set_refuses_writes(uint32_t slave, uint32_t address) { refused_[slave].insert(address & 0xffff); }
  // The command after `skip` more commands ends with the transaction-failed status.
  void fail_command_after(uint32_t skip) { fail_in_ = skip + 1; }
  const std::vector<Command>& commands() const { return commands_; }
  uint32_t status_reads() const { return status_reads_; }

 private:
  void run(uint32_t command);

  AddressSpace& memory_;
  std::map<uint32_t, std::map<uint32_t, uint8_t>> regs_;
  bool never_done_ = false;
  std::map<uint32_t, std::set<uint32_t>> ignored_, refused_;
  uint32_t fail_in_ = 0;
  std::vector<Command> commands_;
  uint32_t status_reads_ = 0;
};

}  // namespace sim
