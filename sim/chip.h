// The simulated connectivity chip: address map, virtual-time counter, interrupt
// controller, the core and the peers, with the chip's standard memory map.
// One chip exists at a time in a process; firmware code reaches it through the
// accessors of chip_io.h.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "chip_bt_baseband.h"
#include "chip_btclk_cal.h"
#include "chip_bt_rom.h"
#include "chip_bt_ccm.h"
#include "chip_bt_radio.h"
#include "chip_clock.h"
#include "chip_core.h"
#include "chip_fm.h"
#include "chip_interrupts.h"
#include "chip_kdss.h"
#include "chip_memory.h"
#include "chip_mmu.h"
#include "chip_peer.h"
#include "chip_pwr_clock.h"
#include "chip_pwr_info.h"
#include "chip_pwr_pmic.h"
#include "chip_spm.h"
#include "chip_wlan.h"

namespace sim {

// RAM regions of the standard map.
constexpr uint32_t kImageBase = 0x0d200000;      // the image's range, up to the debug page
constexpr uint32_t kImageSize = 0x005c0000;
constexpr uint32_t kBootDebugBase = 0x0d7c0000;  // boot debug record, 4 KB
constexpr uint32_t kBootDebugSize = 0x1000;
constexpr uint32_t kHeapPhysBase = 0x0d7c1000;   // the system heap's physical memory
constexpr uint32_t kHeapPhysSize = 0x000c0000;
constexpr uint32_t kImageTailBase = 0x0d881000;  // the image's copy of the low-power image
constexpr uint32_t kImageTailSize = 0x00010000;
constexpr uint32_t kSharedMemBase = 0x0fa00000;  // shared memory with the other processors
constexpr uint32_t kSharedMemSize = 0x00200000;
constexpr uint32_t kCmemBase = 0xfb280000;       // on-chip memory of the low-power image
constexpr uint32_t kCmemSize = 0x00010000;
constexpr uint32_t kImemBase = 0xfe802000;       // holds the shared-memory target-info block
constexpr uint32_t kImemSize = 0x00001000;

// Register blocks of the standard map (every register a latch unless given behaviour).
constexpr uint32_t kKtimerBase = 0xfb211000;     // control frame, then frame 0 at +0x1000
constexpr uint32_t kKtimerSize = 0x2000;
constexpr uint32_t kCounterLow = 0xfb212000;     // 19.2 MHz counter, bits 31:0 (read-only)
constexpr uint32_t kCounterHigh = 0xfb212004;    // bits 55:32 in 23:0 (read-only)
constexpr uint32_t kCompareLow = 0xfb212020;
constexpr uint32_t kCompareHigh = 0xfb212024;
constexpr uint32_t kTimerControl = 0xfb21202c;   // bit 0 enable, 1 mask, 2 status (read-only)
constexpr uint32_t kTimerMatchLine = 146;        // level while enabled, unmasked and due
constexpr uint32_t kBootCtlBase = 0xfb21b000;
constexpr uint32_t kBootCtlSize = 0x3000;
// The connectivity platform's 8-byte status record (in the boot-control block).
constexpr uint32_t kPlatformStatus = 0xfb21c0a0;
constexpr uint32_t kBootProgress = 0xfb21c088;   // boot progress code in bits 8:1
constexpr uint32_t kResetBase = 0xfb21d004;      // load address >> 16 at reset
constexpr uint32_t kBootStatus = 0xfb21c004;     // bit 0: warm boot
constexpr uint32_t kBridgeBase = 0xfb100000;     // bus bridge control and error status
constexpr uint32_t kBridgeSize = 0x1000;
constexpr uint32_t kBridgeErrorStatus = 0xfb100404;  // error latch, cleared by the firmware
constexpr uint32_t kBridgeErrorSyndrome = 0xfb10040c;  // read-only: bit 0 write, 1 read, 2 split timeout
constexpr uint32_t kBridgeErrorLine = 137;
constexpr uint32_t kGicCpuBase = 0xfb20c000;     // interrupt controller CPU interface
constexpr uint32_t kGicCpuSize = 0x1000;
constexpr uint32_t kDebugHoldBase = 0xfe805000;  // IMEM page with the debugger hold word
constexpr uint32_t kDebugHoldSize = 0x1000;
constexpr uint32_t kDebugHoldWord = 0xfe805940;
constexpr uint32_t kEtmBase = 0xfc34c000;        // program-trace unit
constexpr uint32_t kEtmSize = 0x1000;
constexpr uint32_t kPrngBase = 0xf9bff000;       // hardware random generator
constexpr uint32_t kPrngSize = 0x1000;
constexpr uint32_t kPrngData = 0xf9bff000;       // a fresh non-zero word per read
constexpr uint32_t kPrngStatus = 0xf9bff004;     // bit 0: a word is available
// The clock controller's range, with the resource-power processor's message RAM
// inside it: registers below and above the RAM.
constexpr uint32_t kGccBase = 0xfc400000;        // global clock controller
constexpr uint32_t kGccSize = 0x28000;
constexpr uint32_t kRpmMsgRamBase = 0xfc428000;  // shared-memory secondary region
constexpr uint32_t kRpmMsgRamSize = 0x4000;
constexpr uint32_t kGccUpperBase = kRpmMsgRamBase + kRpmMsgRamSize;
constexpr uint32_t kGccUpperSize = 0xfc480000 - kGccUpperBase;
constexpr uint32_t kPrngClockBranch = 0xfc401584;  // bit 0x2000 enables the PRNG bus clock
constexpr uint32_t kPrngClockStatus = 0xfc400d04;  // bit 31 set while that clock is off

// Hardware mutexes of the shared-memory spinlocks: register of id n at
// kHwMutexBase + kHwMutexStride * n; the low byte holds the owner's tag.
constexpr uint32_t kCoreTopCsrBase = 0xfd480000;
constexpr uint32_t kCoreTopCsrSize = 0x30000;
constexpr uint32_t kHwMutexBase = kCoreTopCsrBase + 0x4000;
constexpr uint32_t kHwMutexStride = 0x80;
constexpr uint32_t kHwMutexCount = 8;
// Watchdog of the connectivity processor (in the boot_ctl block).
constexpr uint32_t kWdogCtl = 0xfb21c068;     // bit 0 enable: every write with it set restarts the count
constexpr uint32_t kWdogCount = 0xfb21c070;   // 21 bits, 32768 Hz
constexpr uint32_t kWdogCfg = 0xfb21c074;
constexpr uint32_t kWdogBark = 0xfb21c078;
constexpr uint32_t kWdogBite = 0xfb21c07c;
constexpr uint32_t kWdogBarkLine = 125;
constexpr uint32_t kWdogBiteLine = 126;
constexpr uint64_t kWdogTickHz = 32768;
// Outgoing inter-processor interrupts: one bit per target line; reads back 0.
constexpr uint32_t kIpcOutgoing = 0xfb21c064;
// Generic interrupt controller: distributor and CPU interface.
constexpr uint32_t kGicDistBase = 0xfb20a000;  // CPU interface: kGicCpuBase
// WLAN core registers outside the blocks above (sim/chip_wlan.cpp): MAC and PHY
// control, the data-transfer engine, and the clock roots' select registers in
// "boot_ctl" (bit 0, the update request, clears itself).
constexpr uint32_t kWlanCoreBase = 0xfb000000;
constexpr uint32_t kWlanCoreSize = 0x00100000;
constexpr uint32_t kWlanClockRootSelects[4] = {0xfb21b0a0, 0xfb21b0c0, 0xfb21b0e0, 0xfb21b100};
constexpr uint32_t kWlanDxeBase = 0xfb202000;  // data-transfer engine; +0 is its control register
constexpr uint32_t kWlanDxeSize = 0x1000;
// Pin controller with its interrupt registers.
constexpr uint32_t kTlmmBase = 0xfd500000;
constexpr uint32_t kTlmmSize = 0x14000;
constexpr uint32_t kTlmmPins = 146;
constexpr uint32_t kTlmmSummaryLine = 52;
constexpr uint32_t kTlmmDirectLines[2] = {53, 168};
// Chip identification: class in bits 31..28 of kChipClassReg (default 1), variant in
// bits 2..1 of kChipVariantReg (beside the warm-boot bit 0 of kBootStatus), and the
// serial register bus whose registers 1 and 0 hold the chip id's high and low byte.
constexpr uint32_t kChipClassReg = 0xfb21c000;
constexpr uint32_t kChipVariantReg = 0xfb21c004;
constexpr uint32_t kSerialBusBase = 0xfb480000;
constexpr uint32_t kSerialBusSize = 0x1000;
constexpr uint32_t kSerialBusCommand = kSerialBusBase;      // bit 24 read, register in 15..8
constexpr uint32_t kSerialBusStatus = kSerialBusBase + 4;   // done 27, error 26, data 7..0
constexpr uint32_t kSerialBusDone = 1u << 27;
constexpr uint32_t kSerialBusError = 1u << 26;
constexpr uint16_t kDefaultBtChipId = 0x5120;
// Boot information page: the word at +0x18 points at a text the boot placed.
constexpr uint32_t kBootInfoBase = 0x70000000;
constexpr uint32_t kBootInfoSize = 0x1000;
constexpr uint32_t kBootInfoTextPointer = kBootInfoBase + 0x18;
constexpr uint32_t kBootInfoText = kBootInfoBase + 0x100;
// Baseband register block of the Bluetooth radio (sim/chip_bt_baseband.h; the
// coexistence register at +0x168 among them).
constexpr uint32_t kBtBasebandBase = kBtBasebandRegBase;
constexpr uint32_t kBtBasebandSize = 0x1000;
// The FM debug-pin byte (latches; pins in bits 1 and 2 of the byte at 0x9404).
constexpr uint32_t kFmDebugBase = 0x9400;
constexpr uint32_t kFmDebugSize = 0x10;
constexpr uint32_t kFmDebugPinReg = 0x9404;

// Coexistence timer block (chip_coex.cpp): a 32-bit clock at the chip's 19.2 MHz
// with a latch, four compare timers with reload, and their interrupt line.
constexpr uint32_t kCoexBase = 0xfb208000;
constexpr uint32_t kCoexSize = 0x1000;
constexpr uint32_t kCoexTimerLine = 130;

class WlanModel;
class CoexUart;

class Chip {
 public:
  Chip();
  ~Chip();
  Chip(const Chip&) = delete;
  Chip& operator=(const Chip&) = delete;

  static Chip& current() {
    if (!current_) no_chip();
    return *current_;
  }
  static bool exists() { return current_ != nullptr; }

  AddressSpace& memory() { return memory_; }
  Clock& clock() { return clock_; }
  InterruptController& interrupts() { return interrupts_; }
  Core& core() { return *core_; }
  Mmu& mmu() { return mmu_; }
  BtBaseband& bt_baseband() { return *bt_baseband_; }
  // The radio chip on the serial bus and the CCM engine (sim/chip_bt_radio.h, chip_bt_ccm.h).
  BtRadio& bt_radio() { return *bt_radio_; }
  BtCcm& bt_ccm() { return *bt_ccm_; }
  FmChip& fm() { return *fm_; }

  // Places the firmware image's RAM (image, debug page, heap memory, the image's
  // low-power copy) at physical load_base instead of its link address and sets the
  // reset base register to match, as the loader does before releasing reset.
  void load_image_at(uint32_t load_base);

  // Main memory (the image's RAM above: image, debug page, heap memory, low-power
  // copy) in self-refresh: it keeps its contents, and every access to it by the core
  // (read, write, host translation) is a fault ("main memory in self-refresh", args:
  // address, width, value). The memory controller enters it when the memory clock
  // stops (the resource-power processor's model drives it, sim/peer_rpm.h).
  void set_main_memory_self_refresh(bool on);
  bool main_memory_self_refresh() const { return self_refresh_; }
  uint32_t self_refresh_entries() const { return self_refresh_entries_; }

  // Harness shortcuts.
  void boot(void (*entry)(void*), void* arg = nullptr) { core_->boot(entry, arg); }
  Core::Stop run_until_idle() { return core_->run_until_idle(); }
  Core::Stop run_until_idle(const std::function<bool()>& reached) { return core_->run_until_idle(reached); }
  Core::Stop run_until_idle_within(uint64_t max_ticks) { return core_->run_until_idle_within(max_ticks); }
  Core::Stop run_for(uint64_t ticks) { return core_->run_for(ticks); }
  Core::Stop run_until(const std::function<bool()>& reached, uint64_t max_ticks) {
    return core_->run_until(reached, max_ticks);
  }
  // The halt record; reading it counts as the test having looked at it.
  const HaltInfo& halt() {
    halt_seen_ = true;
    return core_->halt_info();
  }
  bool halt_seen() const { return halt_seen_; }

  // Watchdog: kicks seen and bites (a bite would reset the chip).
  uint32_t watchdog_kicks() const { return wdog_kicks_; }
  uint32_t watchdog_bites() const { return wdog_bites_; }
  // The bus bridge fails a transfer: the error bits (bit 0 write, 1 read, 2 split
  // timeout) latch in its status and syndrome registers and line 137 pulses.
  void bus_bridge_error(uint32_t bits);
  // Pins: the input level the outside world drives on a pin.
  void set_pin(uint32_t pin, bool high);
  // Every word written to the outgoing inter-processor interrupt register.
  const std::vector<uint32_t>& outgoing_interrupts() const { return ipc_writes_; }

  // Chip identification the firmware reads at start-up (chip_bt_ident.cpp).
  void set_chip_class(uint32_t nibble);
  void set_chip_variant(uint32_t bits);
  void set_bt_chip_id(uint16_t id) { bt_chip_id_ = id; }
  // The FM debug pins: bit 0 is pin bit 1 of the byte at 0x9404, bit 1 pin bit 2.
  uint8_t fm_debug_pins();
  // The coexistence clock: its value now, and setting it (it counts on from there).
  uint32_t coex_clock() const;
  void set_coex_clock(uint32_t value);
  // The WLAN core's model (sim/chip_wlan.h).
  WlanModel& wlan() { return *wlan_; }
  // The subsystem clock controller and the measurement counter (sim/chip_pwr_clock.h).
  ClockController& clock_controller() { return *clock_controller_; }
  // The PMIC arbiter and the power-management chips (sim/chip_pwr_pmic.h).
  PmicBus& pmic() { return *pmic_; }
  // The identity registers and the subsystem straps (sim/chip_pwr_info.h).
  ChipIdentity& identity() { return *identity_; }
  // The debug-trace blocks and the stimulus ports (sim/chip_kdss.h).
  TraceBlocks& trace() { return *trace_; }
  // The power sequencer and the wake-up timer (sim/chip_spm.h).
  Spm& spm() { return *spm_; }
  // The Bluetooth sleep-clock calibration block (sim/chip_btclk_cal.h).
  BtClockCal& bt_clock_cal() { return *bt_clock_cal_; }
  // The Bluetooth coexistence UART (sim/chip_coex_uart.h).
  CoexUart& coex_uart() { return *coex_uart_; }
  // The built-in voice codec routines (sim/chip_bt_rom.h).
  BtCodecRom& bt_rom() { return *bt_rom_; }

  void add_peer(std::unique_ptr<Peer> peer);
  bool poll_peers();  // the core is quiescent: let the peers act

 private:
  [[noreturn]] static void no_chip();
  static inline Chip* current_ = nullptr;
  void build_standard_map();
  void update_timer_match();
  void build_prng();
  void build_boot_blocks();
  void build_hw_mutexes();
  void build_watchdog();
  void update_watchdog();
  void build_gic();
  void build_tlmm();
  void build_wlan();
  void update_tlmm();
  void build_bt_ident();
  void build_fm_debug();
  void build_coex();
  void build_spm();
  void update_coex();

  AddressSpace memory_;
  Mmu mmu_{memory_};
  Clock clock_;
  InterruptController interrupts_;
  std::unique_ptr<Core> core_;
  std::unique_ptr<BtBaseband> bt_baseband_;
  std::unique_ptr<BtRadio> bt_radio_;
  std::unique_ptr<BtCcm> bt_ccm_;
  std::unique_ptr<FmChip> fm_;
  std::vector<std::unique_ptr<Peer>> peers_;
  PeerBus bus_;
  bool halt_seen_ = false;
  bool self_refresh_ = false;
  uint32_t self_refresh_entries_ = 0;
  Clock::EventId match_event_ = 0;
  uint32_t image_base_ = kImageBase;
  uint64_t prng_state_ = 0x9e3779b97f4a7c15ull;  // fixed seed: runs repeat exactly
  uint64_t wdog_start_ = 0;
  uint32_t wdog_kicks_ = 0;
  uint32_t wdog_bites_ = 0;
  Clock::EventId wdog_event_ = 0;
  std::vector<uint32_t> ipc_writes_;
  bool pin_level_[kTlmmPins] = {};
  uint16_t bt_chip_id_ = kDefaultBtChipId;
  uint64_t coex_epoch_ = 0;       // chip tick at which the coexistence clock read coex_start_
  uint32_t coex_start_ = 0;
  uint32_t coex_expired_ = 0;     // expired timer bits, read (and cleared) at +0x2c
  uint32_t coex_armed_ = 0;       // timers that expire when the clock reaches their compare
  Clock::EventId coex_event_ = 0;
  std::unique_ptr<WlanModel> wlan_;
  std::unique_ptr<ClockController> clock_controller_;
  std::unique_ptr<PmicBus> pmic_;
  std::unique_ptr<ChipIdentity> identity_;
  std::unique_ptr<TraceBlocks> trace_;
  std::unique_ptr<Spm> spm_;
  std::unique_ptr<BtClockCal> bt_clock_cal_;
  std::unique_ptr<CoexUart> coex_uart_;
  std::unique_ptr<BtCodecRom> bt_rom_;
};

}  // namespace sim
