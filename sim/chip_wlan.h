// Test view of the WLAN core's chip model (sim/chip_wlan.cpp): the chip version
// register, the power clamp and the data-transfer engine's stop handshake, the
// scratch register, the bus bridge's idle status, the two-level interrupt
// controller of the core's 166 sources, and the CCU around it.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>

#include "chip_memory.h"

#include "chip_wlan_bmu.h"
#include "chip_wlan_dxe.h"
#include "chip_wlan_medium.h"
#include "chip_wlan_phy.h"
#include "chip_wlan_rpe.h"
#include "chip_wlan_tpe.h"
#include "chip_wlan_uart.h"
#include "chip_wlan_units_b.h"

namespace sim {

class Chip;

// Register map of the model.
constexpr uint32_t kWlanChipVersion = 0xfb21c000;   // the whole word; bits 31..28 are also the chip class
constexpr uint32_t kWlanClamp = 0xfb21b054;         // bit 0 clamp; bit 31 power good follows it
constexpr uint32_t kWlanDxeCtrl = 0xfb202000;       // bit 1 stop request; bit 14 stopped follows it
constexpr uint32_t kWlanScratch = 0xfb000268;
constexpr uint32_t kWlanA2xbSelect = 0xfb080d00;    // debug view select
constexpr uint32_t kWlanA2xbStatus = 0xfb080d04;    // bit 31: bridge idle
constexpr uint32_t kWlanErrorRegs = 0xfb080d40;     // nine error capture registers
// The core's shared memory after CMEM and the Bluetooth exchange memory (which
// holds 0xfb290000-0xfb2927ff): the units' descriptors from 0xfb292800 and local
// packet memory 0xfb29a000-0xfb29e000.
constexpr uint32_t kWlanMemBase = 0xfb292800;
constexpr uint32_t kWlanMemSize = 0xfb29e000 - kWlanMemBase;
// The DXE's configuration block (0xfb20000c: the configuration the channel-0
// recovery saves and restores).
constexpr uint32_t kWlanDxeCfgBase = 0xfb200000;
constexpr uint32_t kWlanDxeCfgSize = 0x1000;
constexpr uint32_t kWlanCcuBase = 0xfb204000;
constexpr uint32_t kWlanCcuSize = 0x3000;
constexpr uint32_t kWlanAsicIntEnable = 0xfb2050d0;  // bit 11 lets the WLAN core's interrupts out
constexpr uint32_t kWlanAsicWlanBit = 1u << 11;
constexpr uint32_t kWlanCcuIntClear = 0xfb2050e8;
constexpr uint32_t kWlanCcuAck = 0xfb2050ec;
// CCU hardware mutex 7, which arbitrates WLAN register access between the host side
// and the firmware's power-down: a write with bit 31 set requests the owner in bits
// 8-15 (7 awake, 0 powered down); reads give the request in bits 8-15 and the
// current owner in bits 0-7.
constexpr uint32_t kWlanCcuMutex7 = 0xfb2060cc;
constexpr uint32_t kWlanIrqLine = 123;    // class 1
constexpr uint32_t kWlanFiqLine = 122;    // class 0
constexpr uint32_t kWlanErrorLine = 94;
constexpr uint32_t kWlanSources = 166;
// Settling time of the clamp's power-good bit and of the engine's stop, in ticks.
constexpr uint64_t kWlanClampTicks = 38;
constexpr uint64_t kWlanDxeTicks = 77;

class WlanModel {
 public:
  explicit WlanModel(Chip& chip)
      : chip_(chip), bmu_(std::make_unique<BmuModel>(chip)), rpe_(std::make_unique<RpeModel>(chip)),
        tpe_(std::make_unique<TpeModel>(chip)), phy_(std::make_unique<PhyModel>(chip)),
        medium_(std::make_unique<WlanMedium>(chip)), units_b_(chip),
        dxe_channel_(chip), uart_(chip) {}
  void build();
  // The buffer manager (sim/chip_wlan_bmu.h).
  BmuModel& bmu() { return *bmu_; }
  // The receive protocol engine (sim/chip_wlan_rpe.h).
  RpeModel& rpe() { return *rpe_; }
  // The transmit protocol engine (sim/chip_wlan_tpe.h).
  TpeModel& tpe() { return *tpe_; }
  // The PHY, AGC and RF registers (sim/chip_wlan_phy.h).
  PhyModel& phy() { return *phy_; }
  // The air as the radio sees it: what the chip sends and hears (sim/chip_wlan_medium.h).
  WlanMedium& medium() { return *medium_; }
  // The encryption unit, receive processor, timing unit and address translation
  // unit (sim/chip_wlan_units_b.h).
  DpuModel& dpu() { return units_b_.dpu; }
  RxpModel& rxp() { return units_b_.rxp; }
  MtuModel& mtu() { return units_b_.mtu; }
  MtuTick& mtu_tick() { return units_b_.tick; }
  MtuBeacon& mtu_beacon() { return units_b_.beacon; }
  MtuP2pTimers& mtu_p2p() { return units_b_.p2p; }
  AduModel& adu() { return units_b_.adu; }
  // The DXE's firmware channel (sim/chip_wlan_dxe.h) and the debug UART
  // (sim/chip_wlan_uart.h).
  DxeChannelModel& dxe_channel() { return dxe_channel_; }
  UartModel& uart() { return uart_; }

  void set_chip_version(uint32_t version);
  // Held: the status bit keeps its value until released (then it follows).
  void hold_clamp(bool held);
  void hold_dxe(bool held);
  // Broken: the scratch register reads back the complement of what was written.
  void break_scratch(bool broken);
  // Busy: the bus bridge never reports idle.
  void bridge_busy(bool busy);
  uint32_t bridge_status_reads() const { return bridge_reads_; }
  // Interrupt sources: a raised source stays pending until its clear register
  // takes its bit.
  void raise_source(uint32_t source);
  bool source_pending(uint32_t source) const;
  void raise_error();
  uint32_t ccu_acks() const { return ccu_acks_; }
  // Mutex 7's owner byte reads `owner` instead of the requested owner (-1: follows
  // the request again).
  void ccu_mutex7_owner(int owner) { mutex7_owner_ = owner; }

  // Power collapse of the WLAN block: the core's and the DXE's registers go back to
  // the values they had when the chip was built (the ADU's own registers
  // 0xfb082800-0xfb0828ff, which replay the image at wake-up, and computed
  // registers keep theirs), the buffer manager's queues, links and BTQM empty.
  void collapse();
  // Called once the blocks are built: their values now are the reset values.
  void keep_reset_values(AddressSpace::RegisterBlock& core, AddressSpace::RegisterBlock& dxe);

  // The sleep cycle's handshakes (sim/chip_wlan_sleep.cpp):
  // - 0xfb21c03c: bit 10 follows bit 9 about 1 us later. Bit 9 cleared powers the core
  //   down: the TSF pairs stop and the registers the re-init table at 0xfb20503c names
  //   (single and block entries) lose their values (read their reset values) before
  //   the ADU replays the table; bit 9 set again powers the core up (the TSFs run on);
  // - the ADU engine: 1 written to 0xfb205038 clears bit 9 of 0xfb016404, replays the
  //   table at the address in 0xfb20503c (at most 1024 words), then sets that bit;
  // - the receive stop 0xfb082414: bits 0 and 4 read clear (the latch keeps what was
  //   written); the RPE queue flush is RpeModel's queue command 0xfb082504;
  // - the PMU progress field, bits 1-8 of 0xfb21c088.
  // Each hold keeps its wait busy until released.
  void hold_collapse_ack(bool held);
  void hold_adu_done(bool held) { adu_held_ = held; }
  void hold_rpe_stop(bool held);
  bool core_down() const { return core_down_; }
  uint32_t collapses() const { return collapses_; }
  uint32_t lost_registers() const { return lost_registers_; }
  uint32_t adu_replays() const { return adu_replays_; }
  uint32_t pmu_progress() const;

 private:
  void update();
  void follow_clamp();
  void follow_dxe();
  void build_sleep();
  void follow_collapse();
  void lose_table_registers(uint32_t base);
  // The units' tables a power collapse loses (chip_wlan_collapse_units.cpp).
  void lose_unit_tables();
  void adu_replay_done();
  Chip& chip_;
  bool collapse_held_ = false, adu_held_ = false, core_down_ = false, adu_waiting_ = false, rpe_stop_held_ = false;
  uint32_t collapses_ = 0, lost_registers_ = 0, adu_replays_ = 0;
  bool clamp_held_ = false, dxe_held_ = false, bridge_busy_ = false;
  uint32_t bridge_reads_ = 0, ccu_acks_ = 0;
  uint32_t mutex7_request_ = 0;
  int mutex7_owner_ = -1;
  uint32_t main_raw_ = 0;
  struct ResetImage {
    AddressSpace::RegisterBlock* block = nullptr;
    std::unordered_map<uint32_t, uint32_t> values;
  };
  ResetImage reset_[2];
  uint32_t group_raw_[7] = {};
  std::unique_ptr<BmuModel> bmu_;
  std::unique_ptr<RpeModel> rpe_;
  std::unique_ptr<TpeModel> tpe_;
  std::unique_ptr<PhyModel> phy_;
  std::unique_ptr<WlanMedium> medium_;
  WlanUnitsB units_b_;
  DxeChannelModel dxe_channel_;
  UartModel uart_;
};

}  // namespace sim
