// The WLAN core's sleep cycle as the firmware's power-down and power-up meet it: the
// collapse handshake (the core's power, the TSF pairs stop, the re-init table's
// registers lose their values), the ADU engine that replays the re-init table, the
// RPE flush and receive stop, and the PMU progress field.
#include "chip.h"
#include "chip_wlan.h"
#include "chip_wlan_adu.h"
#include "chip_wlan_mtu.h"

namespace sim {

namespace {

constexpr uint32_t kCollapse = 0xfb21c03c, kCollapseReq = 1u << 9, kCollapseAck = 1u << 10;
constexpr uint32_t kAduTable = 0xfb20503c, kAduStart = 0xfb205038;
constexpr uint32_t kAduStatus = 0xfb016404, kAduDone = 1u << 9;
constexpr uint32_t kRpeStop = 0xfb082414;
constexpr uint32_t kPmuProgress = 0xfb21c088;
constexpr uint64_t kAckTicks = 20;  // about 1 us
constexpr uint32_t kTableWords = 1024;

}  // namespace

void WlanModel::build_sleep() {
  AddressSpace& m = chip_.memory();
  Register& c = m.reg(kCollapse);
  c.writable &= ~kCollapseAck;
  c.value |= kCollapseReq | kCollapseAck;  // the core is powered at reset
  c.on_write = [this](uint32_t, uint32_t) { chip_.clock().schedule_in(kAckTicks, [this] { follow_collapse(); }); };
  m.reg(kAduStart).on_write = [this](uint32_t, uint32_t written) {
    if (!(written & 1)) return;
    AddressSpace& mem = chip_.memory();
    mem.hw_set(kAduStatus, mem.hw_value(kAduStatus) & ~kAduDone);
    const uint32_t base = mem.hw_value(kAduTable);
    if (core_down_) lose_table_registers(base);
    ++adu_replays_;
    units_b_.adu.start_replay(base, kTableWords);
    adu_waiting_ = true;
    chip_.clock().schedule_in(kAckTicks, [this] { adu_replay_done(); });
  };
  // The receive stop: bits 0 and 4 of 0xfb082414 read clear once the stop is done (the
  // latch keeps what was written; the RPE's queue command 0xfb082504 is RpeModel's).
  Register& stop = m.reg(kRpeStop);
  stop.compute = [this, r = &stop] { return rpe_stop_held_ ? r->value : r->value & ~0x11u; };
}

void WlanModel::follow_collapse() {
  if (collapse_held_) return;
  AddressSpace& m = chip_.memory();
  const uint32_t v = m.hw_value(kCollapse);
  const bool up = (v & kCollapseReq) != 0;
  m.hw_set(kCollapse, up ? v | kCollapseAck : v & ~kCollapseAck);
  if (up == !core_down_) return;
  core_down_ = !up;
  units_b_.mtu.freeze(core_down_);
  if (core_down_) {
    ++collapses_;
    const uint32_t base = m.hw_value(kAduTable);
    if (base) lose_table_registers(base);
    lose_unit_tables();
  }
}

void WlanModel::hold_collapse_ack(bool held) {
  collapse_held_ = held;
  if (!held) follow_collapse();
}

// The registers the table writes go back to their values at build.
void WlanModel::lose_table_registers(uint32_t base) {
  AddressSpace& m = chip_.memory();
  auto word = [&](uint32_t i) {
    auto* p = static_cast<const uint8_t*>(m.to_host(base + 4 * i, 4));
    return p ? uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24 : 0xff000000u;
  };
  auto lose = [&](uint32_t reg) {
    if (reg < kWlanCoreBase || reg >= kWlanCoreBase + kWlanCoreSize) return;
    auto it = reset_[0].values.find(reg - kWlanCoreBase);
    const uint32_t reset = it == reset_[0].values.end() ? 0 : it->second;
    m.hw_set(reg, reset);
    ++lost_registers_;
  };
  for (uint32_t i = 0; i < kTableWords;) {
    const uint32_t a = word(i);
    if ((a >> 24) == 0xff) return;
    const uint32_t kind = a >> 28;
    if (kind == 0x8) {
      ++i;
      continue;
    }
    const uint32_t b = word(i + 1);
    if (kind == 0xa) {
      i += 2;
      continue;
    }
    const uint32_t reg = 0xfb000000u | (a & 0x00fffffcu);
    if (kind == 0xb) {
      for (uint32_t k = 0; k < (b & 0xff); ++k) lose(reg + 4 * k);
      i += 2 + (b & 0xff);
      continue;
    }
    if (!(a & 0x01000000u)) lose(reg);
    i += 2;
  }
}

void WlanModel::adu_replay_done() {
  if (!adu_waiting_) return;
  if (adu_held_ || units_b_.adu.replay_running()) {
    chip_.clock().schedule_in(kAckTicks, [this] { adu_replay_done(); });
    return;
  }
  adu_waiting_ = false;
  AddressSpace& m = chip_.memory();
  m.hw_set(kAduStatus, m.hw_value(kAduStatus) | kAduDone);
}

void WlanModel::hold_rpe_stop(bool held) { rpe_stop_held_ = held; }

uint32_t WlanModel::pmu_progress() const { return (chip_.memory().hw_value(kPmuProgress) >> 1) & 0xff; }

}  // namespace sim
