// The chip's 32-bit address space: RAM regions backed by host memory and register
// blocks whose registers latch by default and can be given hardware behaviour.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace sim {

// One 32-bit register. A write changes the `writable` bits that are not
// write-one-to-clear; a 1 written to a `w1c` bit clears it; `self_clearing` bits
// read back 0 once the write hook has seen them. `compute` replaces the latched
// value on reads (counters, status computed from other state).
struct Register {
  uint32_t value = 0;
  uint32_t writable = 0xffffffffu;
  uint32_t w1c = 0;
  uint32_t self_clearing = 0;
  std::function<uint32_t()> compute;
  std::function<void()> on_read;                                 // before the value is taken
  std::function<void(uint32_t old_value, uint32_t written)> on_write;  // after it latched
};

struct Fault {
  // SelfRefresh: RAM whose memory is in self-refresh (see AddressSpace::Ram).
  enum class Kind { Unmapped, Misaligned, SelfRefresh };
  Kind kind;
  uint32_t address;
  unsigned width;  // bytes
  bool write;
  uint32_t value;  // the value written
};

class AddressSpace {
 public:
  struct Ram {
    std::string name;
    uint32_t base;
    uint32_t size;
    uint8_t* host;
    // The memory keeps its contents but answers no access: every read, write and
    // host translation of it is a fault.
    bool self_refresh = false;
  };
  struct RegisterBlock {
    std::string name;
    uint32_t base;
    uint32_t size;
    std::unordered_map<uint32_t, Register> regs;  // by offset
    // A block whose registers are not independent latches (an alias view, a unit
    // with its own register file) answers every access itself: offsets are
    // 4-aligned and `lanes` holds the byte lanes the access covers.
    std::function<uint32_t(uint32_t offset)> read_word;
    std::function<void(uint32_t offset, uint32_t value, uint32_t lanes)> write_word;
  };

  AddressSpace() = default;
  ~AddressSpace();
  AddressSpace(const AddressSpace&) = delete;
  AddressSpace& operator=(const AddressSpace&) = delete;

  // Zero-filled RAM; regions must not overlap anything mapped.
  Ram& add_ram(const std::string& name, uint32_t base, uint32_t size);
  RegisterBlock& add_registers(const std::string& name, uint32_t base, uint32_t size);
  // Moves the named RAM regions by delta bytes together (contents kept), as a loader
  // placing an image at another physical address does. Aborts on an unknown name
  // or an overlap.
  void move_rams(const std::vector<std::string>& names, int64_t delta);

  // The register at a 4-aligned address of a register block (created as a plain
  // latch on first use). Aborts the process for an address outside every block:
  // that is a bug of the chip model, not of the firmware.
  Register& reg(uint32_t address);

  // Firmware-visible accesses (with register behaviour, faults recorded).
  uint32_t read(uint32_t address, unsigned width);
  void write(uint32_t address, unsigned width, uint32_t value);

  // Hardware-side access: no write behaviour, no hooks.
  uint32_t hw_value(uint32_t address) { return reg(address).value; }
  void hw_set(uint32_t address, uint32_t value) { reg(address).value = value; }
  void hw_set_bits(uint32_t address, uint32_t bits) { reg(address).value |= bits; }

  // RAM translation. to_host: nullptr (and a recorded fault) unless
  // [address, address + len) lies in one RAM region.
  void* to_host(uint32_t address, uint32_t len);
  bool to_chip(const void* host, uint32_t* address) const;
  const Ram* find_ram(uint32_t address) const;
  // Puts the named RAM regions into self-refresh or takes them out. Aborts on an
  // unknown name.
  void set_self_refresh(const std::vector<std::string>& names, bool on);

  const std::vector<Fault>& faults() const { return faults_; }
  // Called with every recorded fault (the chip halts the core on it).
  std::function<void(const Fault&)> on_fault;

 private:
  struct Region {
    uint32_t base;
    uint64_t end;  // exclusive
    Ram* ram;
    RegisterBlock* regs;
  };
  const Region* find(uint32_t address) const;
  Ram& named_ram(const std::string& name);
  void insert(Region r);
  void fault(Fault::Kind kind, uint32_t address, unsigned width, bool write, uint32_t value);

  std::map<uint32_t, Region> regions_;  // by base
  std::vector<std::unique_ptr<Ram>> rams_;
  std::vector<std::unique_ptr<RegisterBlock>> blocks_;
  std::vector<Fault> faults_;
};

}  // namespace sim
