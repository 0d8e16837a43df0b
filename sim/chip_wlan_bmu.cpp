// The buffer manager of the WLAN core. Work queues are linked lists of BD indices:
// a queue holds its head, tail and count, each BD its next link. The firmware
// drives it through the command space (queue or BD index in bits 8-18 of the
// address, the command in the low byte) and the registers of the "wlan_core"
// block; engines that take time (fast link set-up, queue access, station command
// and configuration, BD information, station-memory init) finish a few
// microseconds of virtual time later unless a test holds them.
#include "chip_wlan_bmu.h"

#include <algorithm>
#include <cstring>

#include "chip.h"
#include "chip_wlan.h"

namespace sim {

namespace {

// BD indices are 11 bits wide. Index 0 stands for "no BD": push and release ignore it, and pop and
// make_chain return it for "none".
constexpr uint32_t kIndexMask = 0x7ff;
constexpr uint32_t kFifoThreshold = 16;  // the level at which the FIFO reports full
constexpr uint32_t kEngineUs = 2;        // time an engine takes for one command
constexpr uint32_t kFastLinkUs = 5;

// Ticks run at 19.2 per microsecond; the +5 rounds to the nearest whole tick. For 1 us that is
// (192 + 5) / 10 = 19, for 2 us 389 / 10 = 38, for 5 us 965 / 10 = 96.
uint64_t us_ticks(uint32_t us) { return (uint64_t{us} * 192 + 5) / 10; }

}  // namespace

// Runs fn after a delay, unless the model was reset in between: reset() bumps generation_, so a
// callback that captured the old number does nothing when it comes due. Without this, an engine
// started before a reset would change the state built up after it.
void BmuModel::later(uint32_t us, std::function<void()> fn) {
  const uint32_t gen = generation_;
  chip_.clock().schedule_in(us_ticks(us), [this, gen, fn] {
    if (gen == generation_) fn();
  });
}

void BmuModel::build() {
  AddressSpace::RegisterBlock& cmd = chip_.memory().add_registers("wlan_bmu_cmd", kBmuCmdBase, kBmuCmdSize);
  cmd.read_word = [this](uint32_t offset) { return read_cmd(offset); };
  cmd.write_word = [this](uint32_t offset, uint32_t value, uint32_t) { write_cmd(offset, value); };
  // The bus-master control block whose low six enables the start sets.
  chip_.memory().add_registers("wlan_bmu_master", kBmuMasterBase, 0x1000);
  wire_registers();
  serve_host_queues();
}

void BmuModel::serve_host_queues() {
  // The host DMA serves the host queues: each BD's frame goes to the application
  // processor and the BD back to its idle list.
  for (uint32_t q : kBmuHostWqs) {
    // The consumer runs from inside push, through after_queue_change, so a pushed BD is taken off
    // again before push returns.
    set_consumer(q, [this, q](uint32_t bd) {
      if (pop(q) != bd) return;
      const uint8_t* d = bd_bytes(bd);
      // bd_bytes hands out the model's own zeroed buffer when the address does not map, so
      // comparing the pointers detects the failure. The BD is still returned to its idle list.
      if (d == unmapped_bd_) {
        // The host DMA's read of the BD failed (a recorded fault): no frame goes up.
        push(bd < kBmuCmemBds ? 27 : 0, bd);
        return;
      }
      WlanHostFrame f{q, std::vector<uint8_t>(d, d + 128), {}};
      // The length is a little-endian 16-bit field at bytes 18-19, and the frame starts at byte
      // 76. One BD therefore carries at most 128 - 76 = 52 bytes; a length of 60 is cut to 52.
      uint32_t len = d[18] | d[19] << 8;
      if (len > 128 - 76) len = 128 - 76;  // one BD, no chain
      f.frame.assign(d + 76, d + 76 + len);
      host_.push_back(std::move(f));
      // Idle BDs live on two lists: indices below kBmuCmemBds, in local packet memory, go to queue
      // 27, those in DDR to queue 0.
      push(bd < kBmuCmemBds ? 27 : 0, bd);
    });
  }
}

// Swapping leaves host_ empty, so a frame is handed out once and the next call starts afresh.
std::vector<WlanHostFrame> BmuModel::take_host_frames() {
  std::vector<WlanHostFrame> out;
  out.swap(host_);
  return out;
}

// pop returns 0 on an empty queue, which ends each loop. The BDs taken land in held_, so
// check_ownership still finds them.
void BmuModel::drain_free_list() {
  while (pop(0)) {
  }
  while (pop(27)) {
  }
}

// These are the numbers the free-count register reports; they are not derived from the lengths of
// queues 0 and 27. The 16-bit masks keep the two halves from overlapping when the register packs
// them.
void BmuModel::set_free_counts(uint32_t bds, uint32_t pdus) {
  free_bds_ = bds & 0xffff;
  free_pdus_ = pdus & 0xffff;
  check_reserve();
}

void BmuModel::set_reserve(uint32_t bds, uint32_t pdus) {
  chip_.memory().hw_set(kBmuReserve, (bds & 0x7ff) | (pdus & 0xffff) << 16);
  check_reserve();
}

// Raises the source on the crossing, not on the level. With a reserve of 10, going from 10 to 9
// free BDs raises it, 9 to 8 does not, and a return to 10 or more arms it again. The PDU half of
// the reserve is not compared.
void BmuModel::check_reserve() {
  const bool below = free_bds_ < (chip_.memory().hw_value(kBmuReserve) & 0x7ff);
  if (below && !below_reserve_) chip_.wlan().raise_source(kBmuLowBuffersSource);
  below_reserve_ = below;
}

void BmuModel::wire_registers() {
  AddressSpace& m = chip_.memory();
  Register& counts = m.reg(kBmuFreeCounts);
  counts.writable = 0;
  counts.compute = [this] { return free_pdus_ << 16 | free_bds_; };
  m.reg(kBmuReserve).on_write = [this](uint32_t, uint32_t) { check_reserve(); };
  // Written ones clear their bits: 0x201 with 0x200 written leaves 0x001. The value 0x1ffffffe is
  // a special case that clears the whole register, including bit 0 and the top three bits, which
  // are not set in it.
  m.reg(kBmuErrorStatus).on_write = [this](uint32_t old_value, uint32_t written) {
    chip_.memory().hw_set(kBmuErrorStatus, written == 0x1ffffffe ? 0 : old_value & ~written);
  };
  // Bit 5 while work queue 5 holds frames, beside what a test latched.
  Register& wqIntr = m.reg(kBmuWqIntrStatus);
  wqIntr.compute = [this, &wqIntr] { return wqIntr.value | (wqs_[kBmuTxDataWq].nr ? 1u << kBmuTxDataWq : 0u); };
  Register& level = m.reg(kBmuReleaseFifoStatus);
  level.writable = 0;
  level.compute = [this] { return release_fifo_level(); };
  // The reset takes two writes: one with bit 6 set arms it, the next with bit 6 clear carries it
  // out. A write with the bit clear does nothing when none was armed.
  m.reg(kBmuResetPulse).on_write = [this](uint32_t, uint32_t written) {
    if (written & 64) {
      reset_armed_ = true;
      return;
    }
    if (!reset_armed_) return;
    // The pulse's end: the BMU's queues, BD links, release FIFO and the BTQM's
    // station queues are gone; BDs held outside stay held.
    reset_armed_ = false;
    ++reset_pulses_;
    for (Wq& w : wqs_) w = Wq{};
    for (uint32_t& l : links_) l = 0;
    for (Station& st : stations_)
      for (Wq& w : st.queue) w = Wq{};
    // fifo_draining_ is left as it is, because the pulse does not change generation_: a drain
    // already scheduled still fires, and on an empty FIFO clears the flag itself.
    fifo_.clear();
  };
  // Queues whose disable bit goes from 1 to 0 are looked at again, since BDs pushed while dequeue
  // was off did not reach the consumer. Queues left disabled, or enabled before, are skipped.
  m.reg(kBmuDequeueDisable).on_write = [this](uint32_t old_value, uint32_t written) {
    for (uint32_t q = 0; q < kBmuWqs; ++q)
      if ((old_value >> q & 1) && !(written >> q & 1)) after_queue_change(q);
  };
  Register& fast = m.reg(kBmuFastLink);
  // Bit 31 starts the engine and bit 30 shows it busy; a write without bit 31 starts nothing.
  fast.on_write = [this](uint32_t, uint32_t written) {
    if (!(written & 0x80000000u)) return;
    chip_.memory().hw_set_bits(kBmuFastLink, 1u << 30);
    later(kFastLinkUs, [this] { finish_fast_link(); });
  };
  // The station is in bits 0-7 and the command in bits 8-15, so 0x0503 is command 5 for station 3.
  // The command is logged at once; bit 31 stays set as busy, and bit 24 of the status register
  // clear, until the engine finishes.
  m.reg(kBtqmStaCommand).on_write = [this](uint32_t, uint32_t written) {
    AddressSpace& mm = chip_.memory();
    mm.hw_set(kBtqmStaCommand, written | 0x80000000u);
    mm.hw_set(kBtqmCmdStatus, mm.hw_value(kBtqmCmdStatus) & ~(1u << 24));
    const uint32_t sta = written & 0xff;
    if (sta < kBtqmStations) {
      stations_[sta].last_command = written >> 8 & 0xff;
      stations_[sta].commands.push_back(written >> 8 & 0xff);
    }
    later(kEngineUs, [this] {
      if (holds_[kHoldStationCommand]) return;
      AddressSpace& a = chip_.memory();
      a.hw_set(kBtqmStaCommand, a.hw_value(kBtqmStaCommand) & ~0x80000000u);
      a.hw_set_bits(kBtqmCmdStatus, 1u << 24);
    });
  };
  // Bit 31 means "done" here, the reverse of the busy bits of the neighbouring engines: it is
  // cleared at the start and set by queue_access at the end.
  m.reg(kBtqmQCtrl).on_write = [this](uint32_t, uint32_t written) {
    chip_.memory().hw_set(kBtqmQCtrl, written & ~0x80000000u);
    later(kEngineUs, [this] { queue_access(); });
  };
  // Bit 8 gives the direction: set, the three data words are stored for the station; clear, they
  // are loaded from it. Bit 31 is busy until the transfer is done.
  m.reg(kBmuStaConfig).on_write = [this](uint32_t, uint32_t written) {
    chip_.memory().hw_set(kBmuStaConfig, written | 0x80000000u);
    later(kEngineUs, [this, written] {
      if (holds_[kHoldStaConfig]) return;
      AddressSpace& a = chip_.memory();
      const uint32_t sta = written & 0xff;
      if (sta < kBtqmStations) {
        for (uint32_t i = 0; i < 3; ++i) {
          if (written & 0x100)
            stations_[sta].config[i] = a.hw_value(kBmuStaConfigData + 4 * i);
          else
            a.hw_set(kBmuStaConfigData + 4 * i, stations_[sta].config[i]);
        }
        // A read overlays live state on the stored words. Word 0 gets the power-save bit (12) and
        // ps_flags, word 2 a bitmap in bits 0-10 of the queues with frames: queues 0 and 5 filled
        // give 0x21. Only the data registers change, not the stored configuration.
        if (!(written & 0x100)) {
          uint32_t data = 0;
          for (uint32_t q = 0; q < kBtqmQueues; ++q)
            if (stations_[sta].queue[q].nr) data |= 1u << q;
          const bool ps = a.hw_value(kBtqmPsBitmap) >> (16 + sta) & 1;
          a.hw_set(kBmuStaConfigData, (a.hw_value(kBmuStaConfigData) & ~0x7000u) | (ps ? 0x1000u : 0u) |
                                          stations_[sta].ps_flags);
          a.hw_set(kBmuStaConfigData + 8, (a.hw_value(kBmuStaConfigData + 8) & ~0x7ffu) | data);
        }
      }
      // Busy clears even for a station out of range, so firmware that polls the bit does not wait
      // forever.
      a.hw_set(kBmuStaConfig, written & ~0x80000000u);
    });
  };
  // Acts on the rising edge of bit 28, so rewriting the register with the bit still set does not
  // start a second init. Bit 31 is busy meanwhile. The stations' BDs move to held_ rather than
  // vanish.
  m.reg(kBtqmControl1).on_write = [this](uint32_t old_value, uint32_t written) {
    if ((written & 1u << 28) && !(old_value & 1u << 28)) {
      chip_.memory().hw_set_bits(kBtqmControl1, 0x80000000u);
      later(kEngineUs, [this] {
        if (holds_[kHoldStaMemInit]) return;
        for (Station& s : stations_)
          for (Wq& w : s.queue) take_chain(w);
        AddressSpace& a = chip_.memory();
        a.hw_set(kBtqmControl1, a.hw_value(kBtqmControl1) & ~0x80000000u);
      });
    }
  };
  // The answer is whatever set_bd_info last stored, copied when the engine finishes and not when
  // the firmware asks. The three words are in place before busy clears.
  m.reg(kBmuBdInfo).on_write = [this](uint32_t, uint32_t written) {
    chip_.memory().hw_set(kBmuBdInfo, written | 0x80000000u);
    later(kEngineUs, [this, written] {
      if (holds_[kHoldBdInfo]) return;
      AddressSpace& a = chip_.memory();
      a.hw_set(kBmuBdInfoA, bd_info_[0]);
      a.hw_set(kBmuBdInfoB, bd_info_[1]);
      a.hw_set(kBmuBdInfoC, bd_info_[2]);
      a.hw_set(kBmuBdInfo, written & ~0x80000000u);
    });
  };
  Register& count = m.reg(kBmuDelayCount);
  count.writable = 0;
  // The select value holds the bin in bits 0-2, the TID in bits 3-6 and the second index in bit 7:
  // 0xaa reads bins_[5][1][2]. Bin numbers 4-7 have no counter and read 0.
  count.compute = [this] {
    const uint32_t sel = chip_.memory().hw_value(kBmuDelaySelect);
    const uint32_t bin = sel & 7;
    return bin < 4 ? bins_[sel >> 3 & 0xf][sel >> 7 & 1][bin] : 0u;
  };
}

// The upper half of the register has one bit per station in power save and the lower half their
// number: stations 1 and 3 give 0x000a0002. A frame that repeats the known state returns early, so
// the source is raised on changes alone. Change bits accumulate by OR.
void BmuModel::rx_pm(uint32_t sta, bool pm) {
  if (sta >= kBtqmStations) return;
  AddressSpace& m = chip_.memory();
  const uint32_t bitmap = m.hw_value(kBtqmPsBitmap);
  const bool was = bitmap >> (16 + sta) & 1;
  if (was == pm) return;
  const uint32_t bits = pm ? bitmap | 1u << (16 + sta) : bitmap & ~(1u << (16 + sta));
  const uint32_t count = static_cast<uint32_t>(__builtin_popcount(bits >> 16));
  m.hw_set(kBtqmPsBitmap, (bits & 0xffff0000u) | count);
  m.hw_set(kBtqmPsChange, m.hw_value(kBtqmPsChange) | 1u << sta);
  chip_.wlan().raise_source(kBtqmPsChangeSource);
}

// Unlike the reset pulse, this also forgets held BDs and the stations' whole state, and cancels
// engine work in flight. Consumers, filters and holds stay in place.
void BmuModel::reset() {
  ++generation_;
  for (Wq& w : wqs_) w = Wq{};
  for (uint32_t& l : links_) l = 0;
  for (Station& s : stations_) s = Station{};
  held_.clear();
  fifo_.clear();
  // Must be cleared by hand: the pending drain was cancelled with the old generation, and with the
  // flag still set release() would not schedule another.
  fifo_draining_ = false;
  reset_armed_ = false;
}

void BmuModel::hold_wmac_busy(uint32_t bits) { chip_.memory().hw_set(kMcuWmacStatus, bits); }
void BmuModel::hold_btqm_busy(uint32_t bits) { chip_.memory().hw_set(kBtqmStatus, bits); }
void BmuModel::hold_tpe_busy(uint32_t bits) { chip_.memory().hw_set(kTpeBtqmBusy, bits); }

// Collects the BDs that the DMA's registers still refer to: the prefetch registers where bit 16
// marks the index valid, and the descriptor registers of enabled channels 1-4, 64 bytes apart,
// where bit 23 does. A set, because one BD may show in several registers.
std::set<uint32_t> BmuModel::dxe_held() const {
  AddressSpace& m = chip_.memory();
  std::set<uint32_t> bds;
  for (uint32_t r : {kDxePrefetchBd, kDxePrefetchPdu}) {
    const uint32_t v = m.hw_value(r);
    if (v & 1u << 16 && (v & kIndexMask)) bds.insert(v & kIndexMask);
  }
  const uint32_t enabled = m.hw_value(kDxeChannelEnable);
  for (uint32_t ch = 1; ch <= 4; ++ch) {
    if (!(enabled >> ch & 1)) continue;
    for (uint32_t r : kDxeDescRegs) {
      const uint32_t v = m.hw_value(r + 64 * ch);
      if (v & 1u << 23 && (v & kIndexMask)) bds.insert(v & kIndexMask);
    }
  }
  return bds;
}

uint32_t BmuModel::read_cmd(uint32_t offset) {
  // An allocation prefers the DDR list and falls back to local packet memory; 0 tells the firmware
  // that both are empty.
  if (offset + kBmuCmdBase == kBmuAllocRead) {
    uint32_t bd = pop(0);
    if (!bd) bd = pop(27);
    return bd;
  }
  // Offset 0x0504 pops queue 5 and 0x1b1c reads the count of queue 27. The pop command and the
  // allocation read change state, so a stray read of them takes a BD off its list.
  const uint32_t cmd = offset & 0xff, index = offset >> 8 & kIndexMask;
  switch (cmd) {
    case 0x04:
      return index < kBmuWqs ? pop(index) : 0;
    case 0x0c:
      return index < kBmuWqs ? wqs_[index].head : 0;
    case 0x14:
      return index < kBmuWqs ? wqs_[index].tail : 0;
    case 0x1c:
      return index < kBmuWqs ? wqs_[index].nr : 0;
    case 0x24:
      return links_[index];
    default:
      recorded_.push_back({kBmuCmdBase + offset, 0, false});
      return 0;
  }
}

// Only command 0x00 goes through push. Writing a head, tail, count or link sets that one word: no
// source is raised, no consumer runs and held_ stays as it was.
void BmuModel::write_cmd(uint32_t offset, uint32_t value) {
  const uint32_t cmd = offset & 0xff, index = offset >> 8 & kIndexMask;
  const uint32_t v = value & kIndexMask;
  // Offset 0xff00 is the release FIFO and not a queue, so it has to be recognised before the range
  // check below.
  if (cmd == 0x00 && index == 0xff && !(offset >> 16)) {
    release(v);
    return;
  }
  // Commands up to 0x18 index a queue; 0x20 indexes a BD's link, for which a larger index is
  // valid.
  if (cmd <= 0x18 && index >= kBmuWqs) {
    recorded_.push_back({kBmuCmdBase + offset, value, true});
    return;
  }
  switch (cmd) {
    case 0x00:
      push(index, v);
      break;
    case 0x08:
      wqs_[index].head = v;
      break;
    case 0x10:
      wqs_[index].tail = v;
      break;
    case 0x18:
      wqs_[index].nr = value & 0xffff;
      break;
    case 0x20:
      links_[index] = v;
      break;
    default:
      recorded_.push_back({kBmuCmdBase + offset, value, true});
      break;
  }
}

// Appends at the tail: pushing 5, then 9 to an empty queue gives head 5, links_[5] = 9, tail 9,
// count 2. The count decides whether the queue is empty, not the head. The BD must not be on
// another list, as its link is overwritten.
void BmuModel::push(uint32_t q, uint32_t bd) {
  if (!bd) return;
  Wq& w = wqs_[q];
  if (w.nr == 0)
    w.head = bd;
  else
    links_[w.tail] = bd;
  w.tail = bd;
  links_[bd] = 0;
  ++w.nr;
  held_.erase(bd);
  // Comes last, since a consumer may pop from this same queue and needs head, tail, link and count
  // to agree.
  after_queue_change(q);
}

// The BD taken belongs to the caller, recorded in held_ until it is pushed or released. Its old
// link is not cleared. If BDs remain, after_queue_change raises the queue's source again.
uint32_t BmuModel::pop(uint32_t q) {
  Wq& w = wqs_[q];
  if (w.nr == 0) return 0;
  const uint32_t bd = w.head;
  if (--w.nr == 0) {
    w.head = w.tail = 0;
  } else {
    w.head = links_[bd];
  }
  held_.insert(bd);
  after_queue_change(q);
  return bd;
}

void BmuModel::after_queue_change(uint32_t q) {
  if (wqs_[q].nr == 0) return;
  if (q == kBmuUnknownAddr2Wq) chip_.wlan().raise_source(kBmuUnknownAddr2Source);
  // The firmware's receive, exception and scan-result queues raise their sources
  // (group 3, enables 0xfb080e78, status cleared through 0xfb080e84).
  if (q == kBmuFwRxWq) chip_.wlan().raise_source(kBmuFwRxSource);
  if (q == kBmuExcWq) chip_.wlan().raise_source(kBmuExcSource);
  if (q == kBmuScanResultWq) chip_.wlan().raise_source(kBmuScanResultSource);
  if (q == kBmuRpeWq) chip_.wlan().raise_source(kBmuRpeSource);
  if (q == kBmuDefPushWq) chip_.wlan().raise_source(kBmuDefPushSource);
  if (q == kBmuTxDataWq) chip_.wlan().raise_source(kBmuTxDataSource);
  // The filter sees the newest BD, after the source was raised; returning true keeps the consumer
  // from running.
  if (filters_[q] && filters_[q](wqs_[q].tail)) return;
  if (consumers_[q] && !(chip_.memory().hw_value(kBmuDequeueDisable) >> q & 1)) {
    // The consumer runs once per pushed BD it finds at the head.
    const uint32_t bd = wqs_[q].tail;
    consumers_[q](bd);
  }
}

// At 16 or more entries the write is flagged as an error (bit 9), yet the BD is still queued and
// not lost. The first release starts the drain; later ones join the one already running.
void BmuModel::release(uint32_t bd) {
  if (!bd) return;
  if (release_fifo_level() >= kFifoThreshold) {
    ++fifo_full_writes_;
    chip_.memory().hw_set_bits(kBmuErrorStatus, 1u << 9);
    chip_.wlan().raise_source(kBmuErrorSource);
  }
  held_.erase(bd);
  fifo_.push_back(bd);
  if (!fifo_draining_) {
    fifo_draining_ = true;
    later(1, [this] { drain_fifo(); });
  }
}

// Moves one BD per microsecond to its idle list and reschedules itself until the FIFO is empty.
// Under the hold it stops, and hold() starts it again.
void BmuModel::drain_fifo() {
  if (holds_[kHoldReleaseFifoFull] || fifo_.empty()) {
    fifo_draining_ = false;
    return;
  }
  const uint32_t bd = fifo_.front();
  fifo_.pop_front();
  // A non-zero value in this register moves the boundary between local and DDR BDs; zero means the
  // default, kBmuCmemBds.
  const uint32_t cmem = chip_.memory().hw_value(0xfb080f34) & kIndexMask;
  // fifo_draining_ is still true during this push, so a release made from a filter or consumer
  // does not start a second drain.
  push(bd < (cmem ? cmem : kBmuCmemBds) ? 27 : 0, bd);
  if (fifo_.empty()) {
    fifo_draining_ = false;
    return;
  }
  later(1, [this] { drain_fifo(); });
}

// A held FIFO with 3 entries reports 16, so that it looks full; 70 entries report 63, the highest
// level returned.
uint32_t BmuModel::release_fifo_level() const {
  const uint32_t n = static_cast<uint32_t>(fifo_.size());
  const uint32_t level = holds_[kHoldReleaseFifoFull] && n < kFifoThreshold ? kFifoThreshold : n;
  return level > 63 ? 63 : level;
}

// Links first up to last in sequence: for 1 and 4 it writes 1->2, 2->3 and 3->4, and leaves the
// link of BD 4 alone. The range is read from the register at the end of the delay, not when the
// command was written.
void BmuModel::finish_fast_link() {
  if (holds_[kHoldFastLink]) return;
  AddressSpace& m = chip_.memory();
  const uint32_t v = m.hw_value(kBmuFastLink);
  const uint32_t first = v & kIndexMask, last = v >> 16 & kIndexMask;
  for (uint32_t bd = first; bd < last; ++bd) links_[bd] = bd + 1;
  // Busy clears; the start bit stays as written (a replay of the value links again).
  m.hw_set(kBmuFastLink, v & ~(1u << 30));
}

// Hands a queue's BDs to held_ and empties it. Both the count and a zero link end the walk, so a
// chain that loops back on itself cannot run on.
void BmuModel::take_chain(Wq& w) {
  uint32_t bd = w.head;
  for (uint32_t i = 0; i < w.nr && bd; ++i) {
    held_.insert(bd);
    bd = links_[bd];
  }
  w = Wq{};
}

// Carries out the access set up in the address register, station in bits 0-7 and queue in bits
// 8-15. Control bit 0 set copies the queue's count, head and tail out without changing it; clear
// replaces them from the write registers.
void BmuModel::queue_access() {
  if (holds_[kHoldQueueAccess]) return;
  AddressSpace& m = chip_.memory();
  const uint32_t addr = m.hw_value(kBtqmQAddr);
  const uint32_t sta = addr & 0xff, q = addr >> 8 & 0xff;
  const uint32_t ctrl = m.hw_value(kBtqmQCtrl);
  if (sta < kBtqmStations && q < kBtqmQueues) {
    Wq& w = stations_[sta].queue[q];
    if (ctrl & 1) {
      ++stations_[sta].reads[q];
      m.hw_set(kBtqmQRead0, w.nr & kIndexMask);
      m.hw_set(kBtqmQRead1, w.head << 16 | w.tail);
    } else {
      // The firmware writes the queue back: whatever it held is the firmware's now.
      take_chain(w);
      w.nr = m.hw_value(kBtqmQWrite0) & kIndexMask;
      const uint32_t ht = m.hw_value(kBtqmQWrite1);
      w.head = ht >> 16 & kIndexMask;
      w.tail = ht & kIndexMask;
    }
  }
  // Done is set for an invalid station or queue too, so a poll for it ends.
  m.hw_set(kBtqmQCtrl, ctrl | 0x80000000u);
}

// The result is shorter than the count if a zero link comes early, which check_ownership uses to
// spot a broken chain.
std::vector<uint32_t> BmuModel::queue(uint32_t q) const {
  std::vector<uint32_t> bds;
  uint32_t bd = wqs_[q].head;
  for (uint32_t i = 0; i < wqs_[q].nr && bd; ++i) {
    bds.push_back(bd);
    bd = links_[bd];
  }
  return bds;
}

std::vector<uint32_t> BmuModel::btqm_chain(uint32_t sta, uint32_t q) const {
  std::vector<uint32_t> bds;
  const Wq& w = stations_[sta].queue[q];
  uint32_t bd = w.head;
  for (uint32_t i = 0; i < w.nr && bd; ++i) {
    bds.push_back(bd);
    bd = links_[bd];
  }
  return bds;
}

// Gives a station queue an exact chain. count is stored as passed and need not equal bds.size(),
// so a test can set up a queue whose count and chain disagree.
void BmuModel::set_btqm_chain(uint32_t sta, uint32_t q, const std::vector<uint32_t>& bds, uint32_t count) {
  // Take each BD out of whatever list holds it.
  for (uint32_t bd : bds) {
    for (uint32_t w = 0; w < kBmuWqs; ++w) {
      std::vector<uint32_t> in = queue(w);
      bool found = false;
      for (uint32_t x : in) found |= x == bd;
      if (!found) continue;
      // The queue is relinked by hand and not by pop and push, which would raise sources and run
      // consumers.
      Wq rebuilt;
      for (uint32_t x : in) {
        if (x == bd) continue;
        if (rebuilt.nr == 0)
          rebuilt.head = x;
        else
          links_[rebuilt.tail] = x;
        rebuilt.tail = x;
        ++rebuilt.nr;
      }
      // The last BD kept may have pointed at the one removed, so its link is ended here.
      if (rebuilt.nr) links_[rebuilt.tail] = 0;
      wqs_[w] = rebuilt;
    }
    held_.erase(bd);
  }
  Wq& w = stations_[sta].queue[q];
  take_chain(w);
  // Needed a second time: take_chain has just put the queue's old BDs into held_, and some of them
  // may be in the new chain.
  for (uint32_t bd : bds) held_.erase(bd);
  for (size_t i = 0; i < bds.size(); ++i) links_[bds[i]] = i + 1 < bds.size() ? bds[i + 1] : 0;
  w.head = bds.empty() ? 0 : bds.front();
  w.tail = bds.empty() ? 0 : bds.back();
  w.nr = count;
}

// BDs are 128 bytes each and the low 7 bits of a base are ignored. With a local base of
// 0xfb29a000, BD 1 is at 0xfb29a080; BD kBmuCmemBds is the first at the DDR base.
uint32_t BmuModel::bd_address(uint32_t bd) const {
  AddressSpace& m = chip_.memory();
  if (bd < kBmuCmemBds) return (m.hw_value(kBmuCmemBase) & ~0x7fu) + bd * 128;
  return (m.hw_value(kBmuDdrBase) & ~0x7fu) + (bd - kBmuCmemBds) * 128;
}

// Does not return null. The fallback is one shared buffer, zeroed on each failed lookup, so what
// was written to it does not last and two unmapped BDs give the same pointer.
uint8_t* BmuModel::bd_bytes(uint32_t bd) {
  if (auto* p = static_cast<uint8_t*>(chip_.memory().to_host(bd_address(bd), 128))) return p;
  std::memset(unmapped_bd_, 0, sizeof unmapped_bd_);
  return unmapped_bd_;
}

void BmuModel::hw_push(uint32_t q, uint32_t bd) { push(q, bd); }
uint32_t BmuModel::hw_pop(uint32_t q) { return pop(q); }

void BmuModel::set_consumer(uint32_t q, std::function<void(uint32_t)> consumer) {
  consumers_[q] = std::move(consumer);
}

// An engine whose time came during a hold has already returned early and will not be called again,
// so letting go must finish its work here. holds_ is updated first because the finishing methods
// test it.
void BmuModel::hold(Hold what, bool held) {
  holds_[what] = held;
  if (held) return;
  switch (what) {
    case kHoldFastLink:
      if (chip_.memory().hw_value(kBmuFastLink) & 1u << 30) finish_fast_link();
      break;
    case kHoldReleaseFifoFull:
      if (!fifo_draining_ && !fifo_.empty()) {
        fifo_draining_ = true;
        later(1, [this] { drain_fifo(); });
      }
      break;
    case kHoldStationCommand:
      chip_.memory().hw_set(kBtqmStaCommand, chip_.memory().hw_value(kBtqmStaCommand) & ~0x80000000u);
      chip_.memory().hw_set_bits(kBtqmCmdStatus, 1u << 24);
      break;
    case kHoldQueueAccess:
      queue_access();
      break;
    default:
      break;
  }
}

// Address and data are stored before the source is raised, so that the handler finds them in
// place.
void BmuModel::inject_error(uint32_t status, uint32_t address, uint32_t data) {
  AddressSpace& m = chip_.memory();
  m.hw_set_bits(kBmuErrorStatus, status);
  m.hw_set(kBmuErrorAddr, address);
  m.hw_set(kBmuErrorData, data);
  chip_.wlan().raise_source(kBmuErrorSource);
}

void BmuModel::set_bd_info(uint32_t a, uint32_t b, uint32_t c) {
  bd_info_[0] = a;
  bd_info_[1] = b;
  bd_info_[2] = c;
}

void BmuModel::set_delay_bins(uint32_t tid, uint32_t second, const uint32_t counts[4]) {
  for (int i = 0; i < 4; ++i) bins_[tid & 0xf][second & 1][i] = counts[i];
}

// Checks that each BD from 1 to kBmuBds - 1 has exactly one owner among work queues, station
// queues, release FIFO and holders. Returns the first problem found, or an empty string.
std::string BmuModel::check_ownership() const {
  std::vector<uint32_t> owners(kBmuBds, 0);
  std::string problem;
  auto count = [&](uint32_t bd, const std::string& where) {
    if (bd == 0 || bd >= kBmuBds) {
      if (problem.empty()) problem = where + " holds BD " + std::to_string(bd);
      return;
    }
    if (++owners[bd] > 1 && problem.empty()) problem = "BD " + std::to_string(bd) + " twice (also " + where + ")";
  };
  for (uint32_t q = 0; q < kBmuWqs; ++q) {
    std::vector<uint32_t> bds = queue(q);
    if (bds.size() != wqs_[q].nr && problem.empty())
      problem = "WQ " + std::to_string(q) + " count " + std::to_string(wqs_[q].nr) + " but chain " +
                std::to_string(bds.size());
    for (uint32_t bd : bds) count(bd, "WQ " + std::to_string(q));
  }
  for (uint32_t s = 0; s < kBtqmStations; ++s)
    for (uint32_t q = 0; q < kBtqmQueues; ++q)
      for (uint32_t bd : btqm_chain(s, q)) count(bd, "station " + std::to_string(s) + " queue " + std::to_string(q));
  for (uint32_t bd : fifo_) count(bd, "release FIFO");
  // Merged into one set because a BD may be both popped and loaded in a DMA register, which counts
  // as a single holder.
  std::set<uint32_t> holders = held_;
  for (uint32_t bd : dxe_held()) holders.insert(bd);
  for (uint32_t bd : holders) count(bd, "holder");
  for (uint32_t bd = 1; bd < kBmuBds && problem.empty(); ++bd)
    if (owners[bd] == 0) problem = "BD " + std::to_string(bd) + " is nowhere";
  return problem;
}

}  // namespace sim

namespace sim {

void BmuModel::set_filter(uint32_t q, std::function<bool(uint32_t bd)> filter) {
  if (q < kBmuWqs) filters_[q] = std::move(filter);
}

// Flattens a frame into the 128 bytes of its BD plus 124 for each PDU, so two PDUs give 128 + 248
// = 376 bytes, padding included. It releases the BD and its PDUs, so the BD must already be off
// its queue. Both the count and a zero link end the walk.
std::vector<uint8_t> BmuModel::take_chain(uint32_t bd) {
  constexpr uint32_t kPduData = 124;
  const uint8_t* b = bd_bytes(bd);
  std::vector<uint8_t> flat(b, b + 128);
  const uint32_t n0 = (b[12] | b[13] << 8) & 0x7f;
  uint32_t pdu = (b[10] | b[11] << 8) & 0x7ff;
  for (uint32_t n = n0; pdu && n; --n) {
    const uint8_t* p = bd_bytes(pdu);
    flat.insert(flat.end(), p, p + kPduData);
    // A PDU's last 4 bytes are not data; the first two of them hold the index of the next PDU.
    const uint32_t next = (p[kPduData] | p[kPduData + 1] << 8) & 0x7ff;
    release(pdu);
    pdu = next;
  }
  release(bd);
  return flat;
}

// The reverse of take_chain: 300 bytes fill the BD and two PDUs, of 124 and 48 bytes, the rest
// zero. The BD is returned unqueued and stays in held_ until the caller pushes it; the PDUs stay
// there too.
uint32_t BmuModel::make_chain(const std::vector<uint8_t>& flat) {
  constexpr uint32_t kPduData = 124;
  std::vector<uint32_t> taken;
  auto alloc = [&] {
    uint32_t u = hw_pop(0);
    if (!u) u = hw_pop(27);
    if (u) taken.push_back(u);
    return u;
  };
  const uint32_t bd = alloc();
  if (!bd) return 0;
  uint8_t* b = bd_bytes(bd);
  std::memset(b, 0, 128);
  std::memcpy(b, flat.data(), std::min<size_t>(flat.size(), 128));
  uint32_t head = 0, tail = 0, count = 0;
  uint8_t* prev = nullptr;
  for (size_t at = 128; at < flat.size(); at += kPduData) {
    const uint32_t pdu = alloc();
    if (!pdu) {
      // Out of buffers midway: what was taken goes back through the release FIFO, so a failed call
      // leaks nothing.
      for (uint32_t u : taken) release(u);
      return 0;
    }
    uint8_t* p = bd_bytes(pdu);
    // The zeroing also clears the link bytes, which ends the chain at the last PDU.
    std::memset(p, 0, 128);
    std::memcpy(p, flat.data() + at, std::min<size_t>(kPduData, flat.size() - at));
    if (prev) {
      prev[kPduData] = static_cast<uint8_t>(pdu);
      prev[kPduData + 1] = static_cast<uint8_t>(pdu >> 8);
    }
    if (!head) head = pdu;
    tail = pdu;
    prev = p;
    ++count;
  }
  // PDUs 5 and 6 give 0x00050006: on a little-endian host the head lands in bytes 10-11, where
  // take_chain reads it, and the tail in bytes 8-9. Links carried over in flat are overwritten.
  const uint32_t links = head << 16 | tail;
  std::memcpy(b + 8, &links, 4);
  // Bit 7 belongs to another field and is kept; the count has 7 bits, so a chain of up to 127 PDUs
  // can be described.
  b[12] = static_cast<uint8_t>((b[12] & 0x80) | (count & 0x7f));
  return bd;
}

}  // namespace sim
