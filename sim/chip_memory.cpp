/*
 * Keeps an ordered map of disjoint regions, each leading to RAM or a register block, and routes
 * chip accesses through it. A read or write finds the region, checks range, alignment and
 * self-refresh in that order, then copies RAM bytes or applies the register's masks and hooks. A
 * failed check records a fault, and the read gives 0 or the write is dropped. Setup mistakes such
 * as overlapping regions abort the process instead.
 */
#include "chip_memory.h"
#include "chip_ram_fill.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace sim {

AddressSpace::~AddressSpace() {
  for (auto& r : rams_) munmap(r->host, r->size);
}

// The stored regions are disjoint, so only the two neighbours of the new base need checking. Ends
// are exclusive and 64-bit: a region may start where another ends, and may itself end exactly at
// 2^32.
void AddressSpace::insert(Region r) {
  auto next = regions_.lower_bound(r.base);
  bool overlap = (next != regions_.end() && next->second.base < r.end);
  if (next != regions_.begin()) {
    auto prev = std::prev(next);
    overlap = overlap || prev->second.end > r.base;
  }
  if (overlap || r.end > (uint64_t{1} << 32)) {
    std::fprintf(stderr, "sim: region at 0x%08x overlaps the address map\n", r.base);
    std::abort();
  }
  regions_.emplace(r.base, r);
}

void clear_host_ram(void* p, size_t n) {
  const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t at = reinterpret_cast<uintptr_t>(p);
  // With 4096-byte pages, 0x3014 bytes from 0xff4 give first 0x1000 and last 0x4000, leaving 12
  // bytes before and 8 after to be written directly.
  const uintptr_t first = (at + page - 1) & ~(page - 1), last = (at + n) & ~(page - 1);
  // Relies on p lying in a private anonymous mapping, as add_ram makes, where dropped pages read
  // back as zero. A range holding no whole page, or a refused madvise, is written in full.
  if (first >= last || madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED) != 0) {
    std::memset(p, 0, n);
    return;
  }
  std::memset(p, 0, first - at);
  std::memset(reinterpret_cast<uint8_t*>(last), 0, at + n - last);
}

AddressSpace::Ram& AddressSpace::add_ram(const std::string& name, uint32_t base, uint32_t size) {
  // Anonymous mappings are zero-filled and cost nothing until touched.
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) {
    std::perror("sim: mmap");
    std::abort();
  }
  // Held by pointer so that the Ram keeps its address when the vector grows; the region map points
  // at it.
  rams_.push_back(std::make_unique<Ram>(Ram{name, base, size, static_cast<uint8_t*>(p)}));
  insert({base, uint64_t{base} + size, rams_.back().get(), nullptr});
  return *rams_.back();
}

AddressSpace::RegisterBlock& AddressSpace::add_registers(const std::string& name, uint32_t base,
                                                         uint32_t size) {
  blocks_.push_back(std::make_unique<RegisterBlock>(RegisterBlock{name, base, size, {}, {}, {}}));
  insert({base, uint64_t{base} + size, nullptr, blocks_.back().get()});
  return *blocks_.back();
}

AddressSpace::Ram& AddressSpace::named_ram(const std::string& name) {
  for (auto& r : rams_)
    if (r->name == name) return *r;
  std::fprintf(stderr, "sim: no RAM region named %s\n", name.c_str());
  std::abort();
}

void AddressSpace::set_self_refresh(const std::vector<std::string>& names, bool on) {
  for (const std::string& name : names) named_ram(name).self_refresh = on;
}

void AddressSpace::move_rams(const std::vector<std::string>& names, int64_t delta) {
  std::vector<Ram*> moved;
  for (const std::string& name : names) {
    Ram* ram = &named_ram(name);
    // All named regions leave the map before any returns, so one may move into a place another is
    // vacating, as when neighbours of 0x1000 bytes both shift by 0x1000.
    regions_.erase(ram->base);
    moved.push_back(ram);
  }
  for (Ram* ram : moved) {
    ram->base = static_cast<uint32_t>(int64_t{ram->base} + delta);
    insert({ram->base, uint64_t{ram->base} + ram->size, ram, nullptr});
  }
}

const AddressSpace::Region* AddressSpace::find(uint32_t address) const {
  auto it = regions_.upper_bound(address);
  if (it == regions_.begin()) return nullptr;
  --it;
  return address < it->second.end ? &it->second : nullptr;
}

const AddressSpace::Ram* AddressSpace::find_ram(uint32_t address) const {
  const Region* r = find(address);
  return r ? r->ram : nullptr;
}

Register& AddressSpace::reg(uint32_t address) {
  const Region* r = find(address);
  if (!r || !r->regs || (address & 3)) {
    std::fprintf(stderr, "sim: no register at 0x%08x in the chip model\n", address);
    std::abort();
  }
  // Creates the register on first use. References handed out earlier stay valid, since
  // unordered_map does not move its elements.
  return r->regs->regs[address - r->base];
}

void AddressSpace::fault(Fault::Kind kind, uint32_t address, unsigned width, bool write,
                         uint32_t value) {
  // Recorded before the hook runs, so the fault is kept even if the hook does not return.
  faults_.push_back({kind, address, width, write, value});
  if (on_fault) on_fault(faults_.back());
}

uint32_t AddressSpace::read(uint32_t address, unsigned width) {
  const Region* r = find(address);
  // The 64-bit sum keeps an access near 0xffffffff from wrapping to a low address.
  if (!r || uint64_t{address} + width > r->end) {
    fault(Fault::Kind::Unmapped, address, width, false, 0);
    return 0;
  }
  if (address & (width - 1)) {
    fault(Fault::Kind::Misaligned, address, width, false, 0);
    return 0;
  }
  if (r->ram && r->ram->self_refresh) {
    fault(Fault::Kind::SelfRefresh, address, width, false, 0);
    return 0;
  }
  if (r->ram) {
    uint32_t v = 0;
    std::memcpy(&v, r->ram->host + (address - r->base), width);  // little-endian host
    return v;
  }
  unsigned shift = (address & 3) * 8;
  if (r->regs->read_word) {
    uint32_t word = r->regs->read_word((address - r->base) & ~3u);
    return (word >> shift) & (width == 4 ? 0xffffffffu : ((1u << (width * 8)) - 1));
  }
  Register& reg = r->regs->regs[(address - r->base) & ~3u];
  if (reg.on_read) reg.on_read();
  uint32_t word = reg.compute ? reg.compute() : reg.value;
  uint32_t mask = width == 4 ? 0xffffffffu : ((1u << (width * 8)) - 1);
  return (word >> shift) & mask;
}

void AddressSpace::write(uint32_t address, unsigned width, uint32_t value) {
  const Region* r = find(address);
  if (!r || uint64_t{address} + width > r->end) {
    fault(Fault::Kind::Unmapped, address, width, true, value);
    return;
  }
  if (address & (width - 1)) {
    fault(Fault::Kind::Misaligned, address, width, true, value);
    return;
  }
  if (r->ram && r->ram->self_refresh) {
    fault(Fault::Kind::SelfRefresh, address, width, true, value);
    return;
  }
  if (r->ram) {
    std::memcpy(r->ram->host + (address - r->base), &value, width);
    return;
  }
  unsigned shift = (address & 3) * 8;
  // A halfword 0xabcd at offset 2 gives shift 16, lanes 0xffff0000 and v 0xabcd0000, leaving the
  // register's low half alone.
  uint32_t lanes = (width == 4 ? 0xffffffffu : ((1u << (width * 8)) - 1)) << shift;
  uint32_t v = (value << shift) & lanes;
  if (r->regs->write_word) {
    r->regs->write_word((address - r->base) & ~3u, v, lanes);
    return;
  }
  Register& reg = r->regs->regs[(address - r->base) & ~3u];
  uint32_t old = reg.value;
  // With value 0xa0, w1c 0xf0 and 0x2f written, bit 5 clears to leave 0x80, then the low nibble
  // latches to give 0x8f.
  reg.value &= ~(v & reg.w1c);
  uint32_t latch = reg.writable & ~reg.w1c & lanes;
  reg.value = (reg.value & ~latch) | (v & latch);
  // The hook gets the written lanes, not the merged register, and runs even when no bit is
  // writable.
  if (reg.on_write) reg.on_write(old, v);
  reg.value &= ~reg.self_clearing;
}

void* AddressSpace::to_host(uint32_t address, uint32_t len) {
  const Region* r = find(address);
  if (!r || !r->ram || uint64_t{address} + len > r->end) {
    fault(Fault::Kind::Unmapped, address, len, false, 0);
    return nullptr;
  }
  if (r->ram->self_refresh) {
    fault(Fault::Kind::SelfRefresh, address, len, false, 0);
    return nullptr;
  }
  return r->ram->host + (address - r->base);
}

// Uses the region's current base, so a pointer taken before move_rams translates to the new chip
// address.
bool AddressSpace::to_chip(const void* host, uint32_t* address) const {
  auto p = reinterpret_cast<uintptr_t>(host);
  for (const auto& ram : rams_) {
    auto base = reinterpret_cast<uintptr_t>(ram->host);
    if (p >= base && p < base + ram->size) {
      *address = ram->base + static_cast<uint32_t>(p - base);
      return true;
    }
  }
  return false;
}

}  // namespace sim
