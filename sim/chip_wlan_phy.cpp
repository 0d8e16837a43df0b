// The PHY, AGC and RF registers of the WLAN core. Each register of the ranges below
// stays a latch (keeping any behaviour another model gave it) and appends every
// write to the log, so that tests see programmes in the order the firmware wrote them.
#include "chip_wlan_phy.h"

#include <functional>

#include "chip.h"

namespace sim {

namespace {

// The RF transceiver window, the waveform engine and its memory, the calibration
// block, the baseband clock register, the baseband, AGC, TX gain and FIR blocks and the
// DPD table.
struct Range {
  uint32_t first, end;
};
constexpr Range kLogged[] = {
    {0xfb000000, 0xfb002000}, {0xfb004000, 0xfb004100}, {0xfb006000, 0xfb008000},
    {0xfb008000, 0xfb008100}, {0xfb00f000, 0xfb00f100}, {0xfb010000, 0xfb019800},
};
constexpr size_t kLogLimit = 1u << 20;

}  // namespace

void PhyModel::build() {
  for (const Range& r : kLogged) log_range(r.first, r.end);
  Register& us = chip_.memory().reg(kPhyUsCounter);
  us.writable = 0;
  us.compute = [this] { return static_cast<uint32_t>(chip_.clock().now() * 10 / 192); };
  // A version-4 transceiver unless a test names another.
  set_rf_version_word(0x400);
  rf_.build();
  build_pktgen();
}

uint32_t PhyModel::pktgen_count() {
  const uint64_t sent = (chip_.clock().now() - pktgen_.start) / pktgen_.period;
  if (pktgen_.repeat && sent >= pktgen_.repeat) {
    pktgen_.running = false;
    return pktgen_.repeat;
  }
  return static_cast<uint32_t>(sent);
}

void PhyModel::build_pktgen() {
  AddressSpace& m = chip_.memory();
  // The AGC read-out of a receiver the loop-back tone reaches (bit 7 clear, level 60).
  m.hw_set(kPhyAgcReadout, 60);
  auto chain_write = [](Register& r, std::function<void(uint32_t, uint32_t)> f) {
    r.on_write = [previous = r.on_write, f](uint32_t old_value, uint32_t written) {
      if (previous) previous(old_value, written);
      f(old_value, written);
    };
  };
  auto freeze = [this] {
    AddressSpace& mem = chip_.memory();
    if (!pktgen_.running || mem.hw_value(0xfb004074) != pktgen_.shown) return;
    mem.hw_set(0xfb004074, pktgen_count());
    pktgen_.running = false;
  };
  chain_write(m.reg(0xfb004014), [this](uint32_t, uint32_t written) {
    AddressSpace& mem = chip_.memory();
    if (!(written & 1u) || !(mem.hw_value(0xfb004058) & 1u) || pktgen_.running) return;
    const uint32_t d0 = (mem.hw_value(0xfb006000) & 0xffffu) | mem.hw_value(0xfb006004) << 16;
    const uint64_t gap_us = ((d0 >> 7) & 0xffffffu) / 80;
    pktgen_.period = (kPktgenAirUs + gap_us) * Clock::kTicksPerSecond / 1000000;
    pktgen_.start = chip_.clock().now();
    pktgen_.repeat = mem.hw_value(0xfb00406c);
    pktgen_.running = true;
    pktgen_.shown = 0;
    ++pktgen_.starts;
    mem.hw_set(0xfb004074, 0);
  });
  chain_write(m.reg(0xfb004000), [freeze](uint32_t, uint32_t written) {
    if (written & (1u << 12)) freeze();
  });
  chain_write(m.reg(0xfb004058), [freeze](uint32_t, uint32_t written) {
    if (!(written & 1u)) freeze();
  });
  m.reg(0xfb004074).compute = [this] {
    AddressSpace& mem = chip_.memory();
    if (pktgen_.running && mem.hw_value(0xfb004074) == pktgen_.shown) {
      pktgen_.shown = pktgen_count();
      mem.hw_set(0xfb004074, pktgen_.shown);
    }
    return mem.hw_value(0xfb004074);
  };
}

void PhyModel::log_range(uint32_t first, uint32_t end) {
  AddressSpace& m = chip_.memory();
  for (uint32_t a = first; a < end; a += 4) {
    Register& r = m.reg(a);
    auto previous = r.on_write;
    r.on_write = [this, a, previous](uint32_t old_value, uint32_t written) {
      if (log_.size() >= kLogLimit) log_.erase(log_.begin(), log_.begin() + kLogLimit / 2);
      log_.push_back({a, written});
      if (previous) previous(old_value, written);
    };
  }
}

uint64_t PhyModel::count_now(const Counter& c) const {
  return c.base + static_cast<uint64_t>(c.rate) * (chip_.clock().now() - c.since) / Clock::kTicksPerSecond;
}

PhyModel::Counter& PhyModel::counter_at(uint32_t address, uint32_t bits) {
  auto [it, added] = counters_.try_emplace(address);
  Counter& c = it->second;
  c.mask = bits >= 32 ? 0xffffffffu : (1u << bits) - 1;
  if (added) {
    AddressSpace& m = chip_.memory();
    c.base = m.hw_value(address);
    c.since = chip_.clock().now();
    Register& r = m.reg(address);
    r.compute = [this, address] { return counter(address); };
    r.on_write = [this, address, previous = r.on_write](uint32_t old_value, uint32_t written) {
      if (previous) previous(old_value, written);
      Counter& w = counters_[address];
      w.base = written & w.mask;
      w.since = chip_.clock().now();
    };
  }
  return c;
}

void PhyModel::set_counter_rate(uint32_t address, uint32_t per_second, uint32_t bits) {
  Counter& c = counter_at(address, bits);
  c.base = count_now(c);
  c.since = chip_.clock().now();
  c.rate = per_second;
}

void PhyModel::advance_counter(uint32_t address, uint32_t events, uint32_t bits) {
  counter_at(address, bits).base += events;
}

uint32_t PhyModel::counter(uint32_t address) {
  auto it = counters_.find(address);
  if (it == counters_.end()) return chip_.memory().hw_value(address);
  return static_cast<uint32_t>(count_now(it->second)) & it->second.mask;
}

void PhyModel::set_rf_version_word(uint32_t word) { chip_.memory().hw_set(kPhyRfVersion, word); }

std::vector<uint32_t> PhyModel::writes_to(uint32_t address) const {
  std::vector<uint32_t> out;
  for (const PhyWrite& w : log_)
    if (w.address == address) out.push_back(w.value);
  return out;
}

uint32_t PhyModel::last_write(uint32_t address, uint32_t none) const {
  for (auto it = log_.rbegin(); it != log_.rend(); ++it)
    if (it->address == address) return it->value;
  return none;
}

uint32_t PhyModel::count_in(uint32_t first, uint32_t last) const {
  uint32_t n = 0;
  for (const PhyWrite& w : log_) n += w.address >= first && w.address <= last;
  return n;
}

}  // namespace sim
