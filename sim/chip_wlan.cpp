// The WLAN core's registers: the blocks of their own (MAC and PHY control, the
// data-transfer engine, the CCU), the behaviour of the clock and power registers
// inside the "boot_ctl" block, and the core's interrupt controller. Registers
// are latches unless given behaviour here.
#include "chip_wlan.h"

#include "chip_bt_baseband.h"

#include "chip.h"

namespace sim {

namespace {

// A second-level group: source `first` + n is bit n of its enable, status and clear registers, and
// an enabled pending source shows in the main status as main_bits.
struct Group {
  uint32_t first, last, enable, status, clear, main_bits;
};
// The ranges cover 32..165 without gap or overlap, none wider than 32 sources. Source 50 is bit 3
// of the second group and shows as main bits 12 and 30. The sixth group shares those bits, so only
// the group status registers tell the two apart.
constexpr Group kGroups[7] = {
    {32, 46, 0xfb080e58, 0xfb080e60, 0xfb080e64, 1u << 3},
    {47, 78, 0xfb080b20, 0xfb080b1c, 0xfb080b24, 1u << 12 | 1u << 30},
    {79, 102, 0xfb080e68, 0xfb080e70, 0xfb080e74, 1u << 13},
    {103, 127, 0xfb080e78, 0xfb080e80, 0xfb080e84, 1u << 25},
    {128, 140, 0xfb015c0c, 0xfb015c04, 0xfb015c00, 1u << 26},
    {141, 156, 0xfb080bb4, 0xfb080bb0, 0xfb080bb8, 1u << 12 | 1u << 30},
    {157, 165, 0xfb082478, 0xfb082474, 0xfb08247c, 1u << 15},
};
// These arrays and kLines share one index, the interrupt class: 0 is the FIQ line, 1 the IRQ line.
constexpr uint32_t kMainEnable[2] = {0xfb080e38, 0xfb080e48};
constexpr uint32_t kMainStatus[2] = {0xfb080e40, 0xfb080e50};
constexpr uint32_t kMainClear[2] = {0xfb080e44, 0xfb080e54};
constexpr uint32_t kLines[2] = {kWlanFiqLine, kWlanIrqLine};

}  // namespace

void Chip::build_wlan() {
  AddressSpace::RegisterBlock& core = memory_.add_registers("wlan_core", kWlanCoreBase, kWlanCoreSize);
  AddressSpace::RegisterBlock& dxe = memory_.add_registers("wlan_dxe", kWlanDxeBase, kWlanDxeSize);
  // A clock root takes its update at once and clears the request bit 0; a test
  // holds it by clearing self_clearing.
  for (uint32_t select : kWlanClockRootSelects) memory_.reg(select).self_clearing = 0x1;
  wlan_ = std::make_unique<WlanModel>(*this);
  wlan_->build();
  // This must follow build(), because the snapshot takes whatever values the registers hold at
  // this point as their reset values.
  wlan_->keep_reset_values(core, dxe);
}

// Keeps pointers to both blocks for collapse(), so the blocks must stay at their addresses as long
// as the model is used.
void WlanModel::keep_reset_values(AddressSpace::RegisterBlock& core, AddressSpace::RegisterBlock& dxe) {
  reset_[0].block = &core;
  reset_[1].block = &dxe;
  for (ResetImage& r : reset_) {
    r.values.clear();
    for (const auto& [offset, reg] : r.block->regs) r.values[offset] = reg.value;
  }
}

void WlanModel::collapse() {
  for (ResetImage& r : reset_) {
    // The block is null until keep_reset_values() has run; a collapse before that restores no
    // registers.
    if (!r.block) continue;
    for (auto& [offset, reg] : r.block->regs) {
      const uint32_t address = r.block->base + offset;
      if (reg.compute || (address >= 0xfb082800 && address < 0xfb082900)) continue;
      // A register added after the snapshot has no entry and goes to 0. Assigning the value
      // directly runs no on_write hook, so restoring the clamp or engine control schedules no
      // follow-up.
      auto it = r.values.find(offset);
      reg.value = it == r.values.end() ? 0 : it->second;
    }
  }
  bmu_->reset();
}

// The hooks installed here capture `this`, so the model must not move once built.
void WlanModel::build() {
  AddressSpace& m = chip_.memory();
  m.add_registers("wlan_ccu", kWlanCcuBase, kWlanCcuSize);
  m.add_registers("wlan_dxe_cfg", kWlanDxeCfgBase, kWlanDxeCfgSize);
  static_assert(kBtExchangeBase + kBtExchangeSize == kWlanMemBase,
                "the WLAN core's memory follows the Bluetooth exchange memory");
  m.add_ram("wlan_mem", kWlanMemBase, kWlanMemSize);
  Register& clamp = m.reg(kWlanClamp);
  // Firmware writes cannot change bit 31; follow_clamp() sets it once the delay is over.
  clamp.writable = ~0x80000000u;
  // The event reads the clamp when it fires, not when it was written. With 1 written at tick 0 and
  // 0 at tick 10, the event at tick 38 already sees 0 and resets nothing.
  clamp.on_write = [this](uint32_t, uint32_t) {
    chip_.clock().schedule_in(kWlanClampTicks, [this] { follow_clamp(); });
  };
  Register& dxe = m.reg(kWlanDxeCtrl);
  dxe.writable = ~(1u << 14);
  dxe.on_write = [this](uint32_t, uint32_t) { chip_.clock().schedule_in(kWlanDxeTicks, [this] { follow_dxe(); }); };
  // Bit 31 the bridge's idle status; bit 6 the coexistence enable the WLAN side keeps.
  Register& bridge = m.reg(kWlanA2xbStatus);
  bridge.writable = 1u << 6;
  bridge.compute = [this, b = &bridge] {
    ++bridge_reads_;
    return (b->value & 1u << 6) | (bridge_busy_ ? 0u : 0x80000000u);
  };
  // Counts only bit 2 going from 0 to 1: writing 4, 4, 0, 4 counts two acknowledgements.
  m.reg(kWlanCcuAck).on_write = [this](uint32_t old_value, uint32_t written) {
    if (!(old_value & 4) && (written & 4)) ++ccu_acks_;
  };
  Register& mutex7 = m.reg(kWlanCcuMutex7);
  // A write without bit 31 leaves the request as it was. Writing 0x80000700 requests owner 7 and
  // reads back 0x707; with the owner forced to 0 it reads 0x700.
  mutex7.on_write = [this](uint32_t, uint32_t written) {
    if (written & 0x80000000u) mutex7_request_ = (written >> 8) & 0xff;
  };
  mutex7.compute = [this] {
    const uint32_t owner = mutex7_owner_ >= 0 ? static_cast<uint32_t>(mutex7_owner_) & 0xff : mutex7_request_;
    return mutex7_request_ << 8 | owner;
  };
  for (int c = 0; c < 2; ++c) {
    m.reg(kMainEnable[c]).on_write = [this](uint32_t, uint32_t) { update(); };
    Register& st = m.reg(kMainStatus[c]);
    st.writable = 0;
    // Computed at each read with the same formula as update(); the two must stay alike, or the
    // status would disagree with the line.
    st.compute = [this, c] {
      uint32_t summary = main_raw_;
      for (int g = 0; g < 7; ++g)
        if (group_raw_[g] & chip_.memory().hw_value(kGroups[g].enable)) summary |= kGroups[g].main_bits;
      return summary & chip_.memory().hw_value(kMainEnable[c]);
    };
    // Both classes clear the same main_raw_, but a group's summary bit is derived and stays until
    // the group's own source is cleared or disabled.
    m.reg(kMainClear[c]).on_write = [this](uint32_t, uint32_t written) {
      main_raw_ &= ~written;
      update();
    };
  }
  for (int g = 0; g < 7; ++g) {
    m.reg(kGroups[g].enable).on_write = [this](uint32_t, uint32_t) { update(); };
    Register& st = m.reg(kGroups[g].status);
    st.writable = 0;
    // Disabled sources are hidden, not dropped: enabling one that is already pending shows it at
    // once.
    st.compute = [this, g] { return group_raw_[g] & chip_.memory().hw_value(kGroups[g].enable); };
    m.reg(kGroups[g].clear).on_write = [this, g](uint32_t, uint32_t written) {
      group_raw_[g] &= ~written;
      update();
    };
  }
  m.reg(kWlanAsicIntEnable).on_write = [this](uint32_t, uint32_t) { update(); };
  bmu_->build();
  rpe_->build();
  tpe_->build();
  phy_->build();
  units_b_.build();
  dxe_channel_.build();
  uart_.build();
  build_sleep();
}

void WlanModel::follow_clamp() {
  // While held, due events are dropped; releasing the hold calls this directly, so the bit catches
  // up without a further delay.
  if (clamp_held_) return;
  AddressSpace& m = chip_.memory();
  uint32_t v = m.hw_value(kWlanClamp);
  m.hw_set(kWlanClamp, (v & 1) ? v & ~0x80000000u : v | 0x80000000u);
  // The clamped core loses its state: the engine's control register resets.
  if (v & 1) {
    m.hw_set(kWlanDxeCtrl, 0);
    bmu_->reset();
  }
}

void WlanModel::follow_dxe() {
  if (dxe_held_) return;
  AddressSpace& m = chip_.memory();
  uint32_t v = m.hw_value(kWlanDxeCtrl);
  m.hw_set(kWlanDxeCtrl, (v & 2) ? v | 1u << 14 : v & ~(1u << 14));
}

void WlanModel::set_chip_version(uint32_t version) { chip_.memory().hw_set(kWlanChipVersion, version); }
void WlanModel::hold_clamp(bool held) {
  clamp_held_ = held;
  if (!held) follow_clamp();
}
void WlanModel::hold_dxe(bool held) {
  dxe_held_ = held;
  if (!held) follow_dxe();
}
void WlanModel::break_scratch(bool broken) {
  Register& r = chip_.memory().reg(kWlanScratch);
  // The stored word stays intact and only the read is inverted: 5 reads as 0xfffffffa, and
  // repairing the register brings 5 back.
  if (broken)
    r.compute = [this] { return ~chip_.memory().hw_value(kWlanScratch); };
  else
    r.compute = nullptr;
}
void WlanModel::bridge_busy(bool busy) { bridge_busy_ = busy; }

// Records the source whether or not it is enabled; update() applies the enables. A number above
// 165 matches no group and leaves nothing pending.
void WlanModel::raise_source(uint32_t source) {
  if (source < 32) {
    main_raw_ |= 1u << source;
  } else {
    for (int g = 0; g < 7; ++g)
      if (source >= kGroups[g].first && source <= kGroups[g].last) group_raw_[g] |= 1u << (source - kGroups[g].first);
  }
  update();
}

bool WlanModel::source_pending(uint32_t source) const {
  if (source < 32) return main_raw_ >> source & 1;
  for (int g = 0; g < 7; ++g)
    if (source >= kGroups[g].first && source <= kGroups[g].last) return group_raw_[g] >> (source - kGroups[g].first) & 1;
  return false;
}

// Goes straight to its own line, bypassing the groups, the class enables and the CCU gate.
void WlanModel::raise_error() { chip_.interrupts().pulse(kWlanErrorLine); }

// Each class's line is a level: up while its enabled status is non-zero and the
// CCU lets the core's interrupts out.
void WlanModel::update() {
  AddressSpace& m = chip_.memory();
  bool out = (m.hw_value(kWlanAsicIntEnable) & kWlanAsicWlanBit) != 0;
  for (int c = 0; c < 2; ++c) {
    uint32_t summary = main_raw_;
    for (int g = 0; g < 7; ++g)
      if (group_raw_[g] & m.hw_value(kGroups[g].enable)) summary |= kGroups[g].main_bits;
    if (out && (summary & m.hw_value(kMainEnable[c])))
      chip_.interrupts().raise(kLines[c]);
    else
      chip_.interrupts().lower(kLines[c]);
  }
}

}  // namespace sim
