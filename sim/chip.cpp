/*
 * Assembles one simulated chip: it registers RAM and register blocks in the address space, gives
 * registers behaviour through compute and on_write callbacks, and hands the remaining blocks to
 * their own models. Timer registers, virtual clock and interrupt lines form a loop, in which a
 * register write re-evaluates the match and may schedule an event that evaluates it again.
 * Firmware enters through the free functions at the end, which find the current chip and translate
 * the address first, while peers use PeerBus with untranslated addresses. The constructor must
 * have run before firmware code touches an address.
 */
#include "chip.h"

#include "chip_bt_patch.h"
#include "chip_coex_uart.h"

#include <cstdio>
#include <cstdlib>

#include "chip_bt_noise.h"
#include "chip_io.h"
#include "chip_ram_fill.h"
#include "chip_pwr_info.h"

namespace sim {

namespace {

// Any kind other than the two tested is reported as unmapped. The results are string literals, so
// the pointer stays valid for as long as a halt record keeps it.
const char* fault_text(const Fault& f) {
  if (f.kind == Fault::Kind::SelfRefresh) return "main memory in self-refresh";
  if (f.kind == Fault::Kind::Misaligned) return f.write ? "misaligned write" : "misaligned read";
  return f.write ? "unmapped write" : "unmapped read";
}
}  // namespace

// Must not return, because current() dereferences the null pointer right after this call.
void Chip::no_chip() {
  std::fprintf(stderr, "sim: firmware code ran without a simulated chip\n");
  std::abort();
}

Chip::Chip() : bus_(*this) {
  if (current_) {
    std::fprintf(stderr, "sim: only one simulated chip may exist at a time\n");
    std::abort();
  }
  // Set before the core and the blocks are built, so that current() already works while they are
  // constructed.
  current_ = this;
  core_ = std::make_unique<Core>(*this);
  memory_.on_fault = [this](const Fault& f) {
    // Only an access made on the core halts the firmware; a bad access by the test harness or a
    // peer outside it records no halt here.
    if (core_->on_core()) core_->halt(fault_text(f), "sim", 0, f.address, f.width, f.value);
  };
  build_standard_map();
}

Chip::~Chip() {
  // Destroys the core while current_ and the models declared after it still exist. Left to member
  // order, it would go after those models.
  core_.reset();
  current_ = nullptr;
}

void Chip::build_standard_map() {
  memory_.add_ram("image", kImageBase, kImageSize);
  memory_.add_ram("debug", kBootDebugBase, kBootDebugSize);
  memory_.add_ram("heap", kHeapPhysBase, kHeapPhysSize);
  memory_.add_ram("image_ubsp", kImageTailBase, kImageTailSize);
  memory_.add_ram("smem", kSharedMemBase, kSharedMemSize);
  memory_.add_ram("cmem", kCmemBase, kCmemSize);
  memory_.add_ram("imem", kImemBase, kImemSize);
  memory_.add_ram("rpm_msg_ram", kRpmMsgRamBase, kRpmMsgRamSize);

  memory_.add_registers("ktimer", kKtimerBase, kKtimerSize);
  Register& lo = memory_.reg(kCounterLow);
  lo.writable = 0;
  // Both halves are computed at the moment of the read and neither latches the other, so the low
  // half can wrap between two reads.
  lo.compute = [this] { return static_cast<uint32_t>(clock_.counter()); };
  Register& hi = memory_.reg(kCounterHigh);
  hi.writable = 0;
  hi.compute = [this] { return static_cast<uint32_t>(clock_.counter() >> 32) & 0xffffffu; };
  memory_.reg(kCompareHigh).writable = 0xffffff;
  Register& ctl = memory_.reg(kTimerControl);
  ctl.writable = 0x3;
  auto rearm = [this](uint32_t, uint32_t) { update_timer_match(); };
  memory_.reg(kCompareLow).on_write = rearm;
  memory_.reg(kCompareHigh).on_write = rearm;
  ctl.on_write = rearm;
  // Bits 0 and 1 come from the latch; bit 2 is worked out on each read and shows that the compare
  // value is reached even when the timer is disabled or masked.
  ctl.compute = [this] {
    uint32_t v = memory_.hw_value(kTimerControl) & 0x3;
    uint64_t cmp = uint64_t{memory_.hw_value(kCompareHigh)} << 32 | memory_.hw_value(kCompareLow);
    if (clock_.counter() >= cmp) v |= 0x4;
    return v;
  };
  // The largest 56-bit compare value keeps a timer that is enabled before it is programmed from
  // matching at once.
  memory_.reg(kCompareLow).value = 0xffffffffu;
  memory_.reg(kCompareHigh).value = 0xffffff;

  // Must precede build_watchdog(), which sets up registers inside this block without adding the
  // block itself.
  memory_.add_registers("boot_ctl", kBootCtlBase, kBootCtlSize);
  memory_.reg(kResetBase).value = kImageBase >> 16;  // loaded at the link address
  build_prng();
  build_boot_blocks();
  build_hw_mutexes();
  build_watchdog();
  build_gic();
  build_tlmm();
  build_wlan();
  build_bt_ident();
  build_bt_noise(memory_);
  build_fm_debug();
  build_coex();
  build_spm();
  build_bt_patch(*this);
  clock_controller_ = std::make_unique<ClockController>(memory_, clock_);
  clock_controller_->build();
  pmic_ = std::make_unique<PmicBus>(memory_);
  pmic_->build();
  identity_ = std::make_unique<ChipIdentity>(memory_);
  identity_->build();
  trace_ = std::make_unique<TraceBlocks>(memory_);
  trace_->build();
  bt_clock_cal_ = std::make_unique<BtClockCal>(*this);
  bt_clock_cal_->build();
  coex_uart_ = std::make_unique<CoexUart>(*this);
  coex_uart_->build();
  bt_rom_ = std::make_unique<BtCodecRom>(*core_);
}

// Blocks that the reset path touches: plain latches, except that the bus bridge's
// error syndrome is the hardware's alone and the trace unit reports its
// programming state in status bit 1 as soon as the bit is written.
void Chip::build_boot_blocks() {
  memory_.add_registers("bridge", kBridgeBase, kBridgeSize);
  memory_.reg(kBridgeErrorSyndrome).writable = 0;
  memory_.add_registers("debug_hold", kDebugHoldBase, kDebugHoldSize);
  memory_.add_registers("etm", kEtmBase, kEtmSize);
  Register& status = memory_.reg(kEtmBase + 0x010);
  status.writable = 0;
  // Moves bit 10 of the control word to bit 1: a control value of 0x400 makes the status read 2.
  status.compute = [this] { return (memory_.hw_value(kEtmBase) >> 10 & 1u) << 1; };
}

void Chip::bus_bridge_error(uint32_t bits) {
  // Both registers are set before the pulse, so a handler finds the cause already recorded.
  memory_.hw_set_bits(kBridgeErrorStatus, bits);
  memory_.hw_set_bits(kBridgeErrorSyndrome, bits);
  interrupts_.pulse(kBridgeErrorLine);
}

namespace {
// These names must match the add_ram() names in build_standard_map(). Self-refresh and image
// relocation both act on exactly this set.
const std::vector<std::string> kMainMemory = {"image", "debug", "heap", "image_ubsp"};
}

void Chip::set_main_memory_self_refresh(bool on) {
  // Counts only the change from off to on; repeating the same state adds nothing.
  if (on && !self_refresh_) ++self_refresh_entries_;
  self_refresh_ = on;
  memory_.set_self_refresh(kMainMemory, on);
}

void Chip::load_image_at(uint32_t load_base) {
  // The distance is taken from the current base, not the link address, so the image can be moved
  // again. It is signed to allow a move downwards: from 0x0d200000 to 0x0d000000 gives -0x200000.
  memory_.move_rams(kMainMemory, int64_t{load_base} - int64_t{image_base_});
  image_base_ = load_base;
  memory_.reg(kResetBase).value = load_base >> 16;
}

// The random generator always has a word ready; its clock branch only changes
// what the clock status reports.
void Chip::build_prng() {
  memory_.add_registers("prng", kPrngBase, kPrngSize);
  Register& data = memory_.reg(kPrngData);
  data.writable = 0;
  // Each read advances the state, so the words firmware sees depend on how many reads came before.
  // The shifts never turn a non-zero state into zero, and a zero output word is skipped.
  data.compute = [this] {
    uint32_t word;
    do {
      prng_state_ ^= prng_state_ << 13;
      prng_state_ ^= prng_state_ >> 7;
      prng_state_ ^= prng_state_ << 17;
      word = static_cast<uint32_t>(prng_state_ >> 16);
    } while (word == 0);
    return word;
  };
  Register& status = memory_.reg(kPrngStatus);
  status.writable = 0;
  status.value = 1;
  memory_.add_registers("gcc", kGccBase, kGccSize);
  memory_.add_registers("gcc_upper", kGccUpperBase, kGccUpperSize);
  Register& clock_status = memory_.reg(kPrngClockStatus);
  clock_status.writable = 0;
  clock_status.compute = [this] {
    return (memory_.hw_value(kPrngClockBranch) & 0x2000u) ? 0u : 0x80000000u;
  };
}

// The match line is high while the timer is enabled, unmasked and the counter has
// reached the compare value; an event raises it when that time comes.
void Chip::update_timer_match() {
  // Dropping the earlier event first keeps at most one match event pending, however often the
  // registers are rewritten.
  if (match_event_) clock_.cancel(match_event_);
  match_event_ = 0;
  uint32_t ctl = memory_.hw_value(kTimerControl);
  uint64_t cmp = uint64_t{memory_.hw_value(kCompareHigh)} << 32 | memory_.hw_value(kCompareLow);
  bool on = (ctl & 1) && !(ctl & 2);
  if (on && clock_.counter() >= cmp) {
    interrupts_.raise(kTimerMatchLine);
    return;
  }
  interrupts_.lower(kTimerMatchLine);
  if (on) {
    // Converts a counter value to clock time. With now 1000, counter 400 and compare 500, the
    // event lands at 1100.
    uint64_t at = clock_.now() - clock_.counter() + cmp;
    match_event_ = clock_.schedule_at(at, [this] {
      // Cleared first because this event has already fired; otherwise the call below would try to
      // cancel it.
      match_event_ = 0;
      update_timer_match();
    }, Clock::Kind::Timer);
  }
}

void Chip::add_peer(std::unique_ptr<Peer> peer) {
  peers_.push_back(std::move(peer));
  // The peer is attached through the vector because the parameter is empty after the move.
  peers_.back()->attach(bus_);
}

bool Chip::poll_peers() {
  bool acted = false;
  // The call stands left of the || so that every peer gets its turn even after an earlier one has
  // acted.
  for (auto& p : peers_) acted = p->quiescent(bus_) || acted;
  return acted;
}

// --- Peer bus --------------------------------------------------------------------
uint32_t PeerBus::read(uint32_t address, unsigned width) { return chip_.memory().read(address, width); }
// Takes value before width, the reverse of AddressSpace::write(). Unlike a firmware write, it
// bypasses the MMU and opens no interrupt window.
void PeerBus::write(uint32_t address, uint32_t value, unsigned width) {
  chip_.memory().write(address, width, value);
}
void* PeerBus::ram(uint32_t address, uint32_t len) { return chip_.memory().to_host(address, len); }
void PeerBus::set_main_memory_self_refresh(bool on) { chip_.set_main_memory_self_refresh(on); }
void PeerBus::raise(uint32_t line) { chip_.interrupts().raise(line); }
void PeerBus::lower(uint32_t line) { chip_.interrupts().lower(line); }
void PeerBus::pulse(uint32_t line) { chip_.interrupts().pulse(line); }
uint64_t PeerBus::now() const { return chip_.clock().now(); }
void PeerBus::set_pmic_reg(uint32_t slave, uint32_t address, uint8_t value) { chip_.pmic().set_reg(slave, address, value); }
std::vector<WlanHostFrame> PeerBus::take_wlan_host_frames() { return chip_.wlan().bmu().take_host_frames(); }
bool PeerBus::cancel(Clock::EventId id) { return chip_.clock().cancel(id); }
void PeerBus::on_core_wake(std::function<void()> fn) { chip_.spm().add_wake_listener(std::move(fn)); }
Clock::EventId PeerBus::schedule_in(uint64_t ticks, std::function<void()> fn) {
  return chip_.clock().schedule_in(ticks, std::move(fn));
}
// Differs from schedule_in() only in the Timer kind, which the timer match event also uses.
Clock::EventId PeerBus::schedule_deadline_in(uint64_t ticks, std::function<void()> fn) {
  return chip_.clock().schedule_in(ticks, std::move(fn), Clock::Kind::Timer);
}

}  // namespace sim

// --- Firmware accessors ------------------------------------------------------------
// Firmware addresses are virtual: the MMU translates them while it is on.
namespace {
inline uint32_t chip_read(uint32_t address, unsigned width) {
  sim::Chip& chip = sim::Chip::current();
  return chip.memory().read(chip.mmu().translate(address), width);
}
inline void chip_write(uint32_t address, unsigned width, uint32_t value) {
  sim::Chip& chip = sim::Chip::current();
  chip.memory().write(chip.mmu().translate(address), width, value);
  // A write may raise an interrupt line: the core sees it at the next instruction.
  if (chip.core().on_core()) chip.core().interrupt_window();
}
}  // namespace

uint8_t in_byte(uint32_t address) { return static_cast<uint8_t>(chip_read(address, 1)); }
uint16_t in_word(uint32_t address) { return static_cast<uint16_t>(chip_read(address, 2)); }
uint32_t in_dword(uint32_t address) { return chip_read(address, 4); }
void out_byte(uint32_t address, uint8_t value) { chip_write(address, 1, value); }
void out_word(uint32_t address, uint16_t value) { chip_write(address, 2, value); }
void out_dword(uint32_t address, uint32_t value) { chip_write(address, 4, value); }
// Performs a real read and then a write, so a register's read behaviour runs too. Old 0xff, mask
// 0x0f and value 0x35 store 0xf5.
void out_dword_masked(uint32_t address, uint32_t mask, uint32_t value) {
  uint32_t old = chip_read(address, 4);
  chip_write(address, 4, (old & ~mask) | (value & mask));
}

// A virtual range is handed out only when it is one run of physical memory.
void* chip_to_host(uint32_t address, uint32_t len) {
  sim::Chip& chip = sim::Chip::current();
  const sim::Mmu& mmu = chip.mmu();
  uint32_t pa = mmu.translate(address);
  if (mmu.enabled() && len > 1) {
    // Checks the start of each further page the range touches. For address 0x1ff0 and length 0x20
    // that is 0x2000, which must translate to pa + 0x10. The 64-bit sum keeps a range near the top
    // of the address space from wrapping.
    for (uint64_t page = (uint64_t{address} & ~0xfffull) + 0x1000; page < uint64_t{address} + len;
         page += 0x1000) {
      if (mmu.translate(static_cast<uint32_t>(page)) != pa + (page - address))
        return chip.memory().to_host(address, len);  // records the fault
    }
  }
  return chip.memory().to_host(pa, len);
}

void chip_zero(uint32_t address, uint32_t len) {
  // A range without a host pointer is left untouched.
  if (void* host = chip_to_host(address, len)) sim::clear_host_ram(host, len);
}

// Looks regions up without accessing them. Unlike chip_to_host(), it accepts pages that are
// scattered in physical memory.
bool chip_ram_mapped(uint32_t address, uint32_t len) {
  if (len == 0) len = 1;
  const uint64_t end = uint64_t{address} + len;
  // A range may end exactly at 4 GB: address 0xfffffff0 passes this test with length 0x10 but not
  // with 0x11.
  if (end > 0x100000000ull) return false;
  sim::Chip& chip = sim::Chip::current();
  const sim::Mmu& mmu = chip.mmu();
  for (uint64_t va = address; va < end;) {
    const uint64_t page_end = (va | 0xfffull) + 1;
    const uint64_t chunk_end = page_end < end ? page_end : end;
    const uint32_t pa = mmu.translate(static_cast<uint32_t>(va));
    const sim::AddressSpace::Ram* ram = chip.memory().find_ram(pa);
    // Each chunk must fit in a single RAM region; one that runs on into a neighbouring region is
    // refused.
    if (!ram || uint64_t{pa} + (chunk_end - va) > uint64_t{ram->base} + ram->size) return false;
    va = chunk_end;
  }
  return true;
}

// Leaves *address alone on failure. With the MMU on, a physical address that has no virtual
// mapping is returned as it is.
bool host_to_chip(const void* host, uint32_t* address) {
  sim::Chip& chip = sim::Chip::current();
  uint32_t pa;
  if (!chip.memory().to_chip(host, &pa)) return false;
  uint32_t va;
  *address = chip.mmu().enabled() && chip.mmu().reverse(pa, &va) ? va : pa;
  return true;
}
