// The TPE's rate-table command protocol. Command bit 0 starts a command, bit 1 makes
// it a write; the row is in bits 21-31 (bit 31 excluded), the low half in bits 3-20.
#include "chip_wlan_tpe.h"

#include "chip.h"
#include "chip_wlan.h"
#include "chip_wlan_air_phy.h"
#include "chip_wlan_medium.h"

namespace sim {

namespace {
constexpr uint32_t kReady = 1u << 31;
constexpr uint64_t kCommandTicks = 19;  // 1 us
constexpr uint32_t kBeaconRequest = 1u << 16;
constexpr uint32_t kBeaconAck = 1u << 17;
constexpr uint32_t kBeaconReady = 1u << 22;
}  // namespace

void TpeModel::build() {
  AddressSpace& m = chip_.memory();
  // The PHY's beamforming registers the TPE code programs.
  m.add_registers("wlan_phy_txbf", kPhyTxBfBase, kPhyTxBfSize);
  // hw_set stores the value without running the handler below, so the engine starts out ready with
  // no command pending.
  m.hw_set(kTpeRateCmd, kReady);
  m.reg(kTpeRateCmd).on_write = [this](uint32_t, uint32_t written) {
    chip_.memory().hw_set(kTpeRateCmd, written & ~kReady);
    if (!(written & 1)) return;
    // The command acts as it was written, since the word is captured, while complete() reads the
    // data register only when the 19 ticks are over.
    chip_.clock().schedule_in(kCommandTicks, [this, written] { complete(written); });
  };
  // The measurement result is cleared by any write (the firmware writes 0 after reading).
  m.reg(kTpeMeasResult).on_write = [this](uint32_t, uint32_t) { chip_.memory().hw_set(kTpeMeasResult, 0); };
  m.reg(kTpeTemplateTrigger).on_write = [this](uint32_t, uint32_t written) {
    // All trigger bits must be set; further bits in the word do not matter.
    if ((written & kTpeTemplateTriggerBits) == kTpeTemplateTriggerBits) send_template();
  };
  m.reg(kTpeBeaconCtrl).on_write = [this](uint32_t, uint32_t written) {
    AddressSpace& mem = chip_.memory();
    // A handover returns before the request check, so a write with bits 22 and 16 both set gets no
    // acknowledgement. The memory is copied at once; an unmapped address still adds an empty
    // entry, which keeps one entry per handover.
    if (written & kBeaconReady) {
      const uint32_t at = mem.hw_value(kTpeBeaconBase) + (written >> 18 & 3) * kTpeBeaconBytes;
      const auto* p = static_cast<const uint8_t*>(mem.to_host(at, kTpeBeaconBytes));
      beacons_.push_back(p ? std::vector<uint8_t>(p, p + kTpeBeaconBytes) : std::vector<uint8_t>());
      beacon_bss_ = static_cast<int>(written >> 18 & 3);
      mem.hw_set(kTpeBeaconCtrl, written & ~(kBeaconReady | kBeaconAck));
      return;
    }
    // Bit 17 belongs to the engine, so a value the firmware writes there is dropped. The hold is
    // checked here and not when the event fires: an acknowledgement already scheduled still
    // arrives.
    mem.hw_set(kTpeBeaconCtrl, written & ~kBeaconAck);
    if (!(written & kBeaconRequest) || beacon_ack_held_) return;
    chip_.clock().schedule_in(kCommandTicks, [this] {
      // ORs into the register as it stands now, which keeps what was written during the delay.
      chip_.memory().hw_set(kTpeBeaconCtrl, chip_.memory().hw_value(kTpeBeaconCtrl) | kBeaconAck);
    });
  };
}

// Reads the length from the descriptor and undoes the word order of the bytes behind it. A length
// field of 4 or less gives an empty frame and still returns true, so callers check the size
// themselves.
bool TpeModel::frame_at(uint32_t at, std::vector<uint8_t>* frame) {
  AddressSpace& mem = chip_.memory();
  const auto* head = static_cast<const uint8_t*>(mem.to_host(at, 24));
  if (!head) return false;
  const uint32_t word0 = static_cast<uint32_t>(head[0]) | head[1] << 8 | head[2] << 16 | static_cast<uint32_t>(head[3]) << 24;
  const uint32_t withFcs = word0 >> 13 & 0xfff;
  const uint32_t len = withFcs > 4 ? withFcs - 4 : 0;
  // The swap needs whole words: a length field of 14 gives len 10 and stored 12.
  const uint32_t stored = (len + 3) & ~3u;
  const auto* p = static_cast<const uint8_t*>(mem.to_host(at + 24, stored));
  if (!p) return false;
  frame->assign(stored, 0);
  // Byte 0 comes from p[3], byte 1 from p[2], byte 4 from p[7]. With len 10 the last two bytes lie
  // at p[11] and p[10], so the padding can only be cut after the swap.
  for (uint32_t i = 0; i < stored; ++i) (*frame)[i] = p[(i & ~3u) + 3 - (i & 3)];
  frame->resize(len);
  return true;
}

void TpeModel::send_template() {
  const uint32_t at = chip_.memory().hw_value(kTpeTemplateAddr);
  std::vector<uint8_t> frame;
  if (!frame_at(at, &frame)) return;
  // Recorded before the length check, so a template too short to transmit still shows up in
  // templates_sent().
  templates_.push_back(frame);
  // Shorter than the shortest 802.11 frame, nothing goes out.
  if (frame.size() < kShortestFrame) return;
  const auto* word1 = static_cast<const uint8_t*>(chip_.memory().to_host(at + 4, 4));
  // An unreadable word gives 0x1ff, which fails the test for 16 below and so selects the lowest
  // rate, as do indexes 16 and up.
  const uint32_t rateIdx = word1 ? (word1[0] | word1[1] << 8) & 0x1ff : 0x1ff;
  frame = chip_.wlan().medium().transmit(std::move(frame), nullptr, rateIdx < 16 ? rateIdx : kBandLowestRate);
  if (template_sink_) template_sink_(at, frame);
}

// Does nothing until a beacon memory has been handed over. It reads the live memory each time and
// not the copy in beacons_, so later changes by the firmware go on the air.
void TpeModel::send_beacon() {
  if (beacon_bss_ < 0) return;
  const uint32_t at = chip_.memory().hw_value(kTpeBeaconBase) + static_cast<uint32_t>(beacon_bss_) * kTpeBeaconBytes;
  std::vector<uint8_t> frame;
  if (!frame_at(at, &frame) || frame.size() < kShortestFrame) return;
  // The firmware writes each beacon's sequence number into the beacon memory before
  // its TBTT: the engine sends it as written, at the rate of header bits 0-8 of byte 4.
  const auto* head = static_cast<const uint8_t*>(chip_.memory().to_host(at + 4, 2));
  const uint16_t rate = head ? static_cast<uint16_t>((head[0] | head[1] << 8) & 0x1ff) : kBandLowestRate;
  frame = chip_.wlan().medium().transmit(std::move(frame), nullptr, rate < kWlanRateRows ? rate : kBandLowestRate,
                                         true);
  if (beacon_sink_) beacon_sink_(static_cast<uint32_t>(beacon_bss_), frame);
}

void TpeModel::tx_complete(uint32_t feedback) {
  // The feedback is stored before the source is raised, so that an interrupt handler finds the
  // value of this completion.
  chip_.memory().hw_set(kTpeFeedback, feedback & 0xf);
  chip_.wlan().raise_source(kTpeTxCompleteSource);
}

void TpeModel::set_measurement_result(uint32_t antenna, uint32_t word) {
  // Turns measure() on for good; until then completions leave the result register alone.
  measuring_ = true;
  results_[antenna & 1] = word;
}

uint32_t TpeModel::antenna() const {
  if (antenna_line_ < 0 || antenna_line_ >= static_cast<int>(kTlmmPins)) return 0;
  return chip_.memory().hw_value(kTlmmBase + 0x11004 + 16 * static_cast<uint32_t>(antenna_line_)) >> 1 & 1;
}

void TpeModel::measure(bool acknowledged) {
  if (!measuring_) return;
  // Counts completions without an acknowledgement too.
  ++measurements_;
  // Without a response there is nothing measured: the register keeps bit 31 clear.
  chip_.memory().hw_set(kTpeMeasResult, acknowledged ? results_[antenna()] : 0);
}

void TpeModel::complete(uint32_t command) {
  // The hold is tested at completion: a command already under way is dropped if the hold is still
  // on when its ticks end. Releasing the hold does not replay it.
  if (held_) return;
  AddressSpace& m = chip_.memory();
  const uint32_t row = command >> 21 & 0x3ff;
  if (command & 2) {
    // Data 0x2a5 and command bits 3-20 of 0x1abcd give the row 0x2a5 << 18 | 0x1abcd. A row past
    // the table stores nothing but still counts as a write and becomes ready again, so the
    // firmware does not wait forever.
    if (row < kTpeRateRows) rows_[row] = (command >> 3 & 0x3ffff) | (m.hw_value(kTpeRateData) & 0x3ff) << 18;
    ++writes_;
    m.hw_set(kTpeRateCmd, command | kReady);
    return;
  }
  const uint32_t w = rate_row(row);
  m.hw_set(kTpeRateData, w >> 18);
  // The mask keeps the row and bits 0-2 of the command, and the row's low 18 bits replace bits
  // 3-20.
  m.hw_set(kTpeRateCmd, (command & 0xffe00007) | (w & 0x3ffff) << 3 | kReady);
}

uint16_t TpeModel::response_rate(uint16_t rate, uint32_t mhz) const {
  const uint32_t w = rate_row(rate);
  if (w == 0) return wlan_standard_response_rate(rate, mhz);
  // The two fields join into a 9-bit row: 3 in bits 1-4 and 2 in bits 18-22 give 2 << 4 | 3 = 35.
  return static_cast<uint16_t>((w >> 1 & 0xf) | (w >> 18 & 0x1f) << 4);
}

void TpeModel::hold_rate_table(bool held) {
  held_ = held;
  AddressSpace& m = chip_.memory();
  // Only bit 31 changes, so the last command or read result stays visible in the other bits.
  m.hw_set(kTpeRateCmd, held ? m.hw_value(kTpeRateCmd) & ~kReady : m.hw_value(kTpeRateCmd) | kReady);
}

}  // namespace sim

namespace sim {

namespace {
constexpr uint32_t kTpeStaDescBase = 0xfb082028;
constexpr uint32_t kChipVersion = 0xfb21c000;
constexpr uint32_t kFirstLayout = 0x20000000;
constexpr uint64_t kTrafficTicks = Clock::kTicksPerSecond / 1000;

// The byte offset of a counter {MPDU, PPDU, hybrid, ack timeout, response} of a class and
// position inside the statistics area, by layout.
uint32_t counter_offset(bool first, uint32_t bw, uint32_t pos, uint32_t kind) {
  static constexpr uint8_t kA[5] = {0, 2, 6, 4, 10}, kB[5] = {14, 8, 12, 18, 16};
  // Positions 0 and 1 interleave in one 20-byte record and position 2 starts the next. With base 0
  // the MPDU counters are at 0, 14 and 20.
  const auto cls = [&](uint32_t base) { return pos == 1 ? base + kB[kind] : base + kA[kind] + (pos == 2 ? 20 : 0); };
  if (first) return cls(160 * bw);
  if (bw == 2) return cls(0);
  if (bw == 0) return cls(32);
  // In this layout the 40 MHz class starts in the second half of the record at 52, whose first
  // half is position 2 of the 20 MHz class. The two offset tables therefore swap roles: MPDUs are
  // at 66, 72 and 86.
  if (pos == 1) return 72 + kA[kind];
  return (pos == 0 ? 52u : 72u) + kB[kind];
}

void add16(uint8_t* p, uint32_t n) {
  // Works bytewise, so p needs no alignment, and wraps: 0xffff plus 1 stores 0.
  const uint16_t v = static_cast<uint16_t>((p[0] | p[1] << 8) + n);
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
}  // namespace

void TpeModel::start_traffic(uint32_t sta, const Traffic& traffic) {
  // Replaces only the settings; a station that is already running keeps its sent and delivered
  // totals.
  sources_[sta].t = traffic;
  // One timer serves all stations. A second chain would run every source twice per millisecond.
  if (!traffic_scheduled_) {
    traffic_scheduled_ = true;
    chip_.clock().schedule_in(kTrafficTicks, [this] { traffic_ms(); }, Clock::Kind::Timer);
  }
}

// Drops the totals as well. The timer is left to traffic_ms(), which ends its chain when it finds
// no sources.
void TpeModel::stop_traffic(uint32_t sta) { sources_.erase(sta); }

TpeModel::Traffic* TpeModel::traffic(uint32_t sta) {
  auto it = sources_.find(sta);
  // The pointer stays good until stop_traffic() for this station, and changes through it take
  // effect at the next millisecond.
  return it == sources_.end() ? nullptr : &it->second.t;
}

uint64_t TpeModel::traffic_sent(uint32_t sta) const {
  auto it = sources_.find(sta);
  return it == sources_.end() ? 0 : it->second.sent;
}
uint64_t TpeModel::traffic_delivered(uint32_t sta) const {
  auto it = sources_.find(sta);
  return it == sources_.end() ? 0 : it->second.delivered;
}

uint8_t* TpeModel::stats_of(uint32_t sta, bool* first_layout) {
  AddressSpace& m = chip_.memory();
  const bool first = m.hw_value(kChipVersion) == kFirstLayout;
  const uint32_t block = first ? 1024 : 512, desc = first ? 384 : 260;
  const uint32_t table = m.hw_value(kTpeStaDescBase);
  if (table == 0 || sta >= 256) return nullptr;
  // Called while the firmware runs (its push to a transmit queue): a station table
  // outside RAM is not followed, and no fault is recorded for it.
  const uint32_t at = table + sta * block;
  const AddressSpace::Ram* r = m.find_ram(at);
  // The whole slot must fit in one RAM region; the 64-bit sum keeps an address near the top of the
  // space from wrapping past the check.
  if (!r || uint64_t{at} + block > uint64_t{r->base} + r->size) return nullptr;
  auto* slot = static_cast<uint8_t*>(m.to_host(at, block));
  if (!slot) return nullptr;
  *first_layout = first;
  return slot + desc;
}

void TpeModel::count_frame(uint32_t sta, uint32_t ac, bool acknowledged) {
  bool first = false;
  uint8_t* stats = stats_of(sta, &first);
  if (!stats) return;
  // Voice (3) uses backoff 4, so its record is at 92 + 80 = 172 in the second layout.
  uint8_t* rec = stats + (first ? 480 : 92) + 20 * (7 - (ac & 3));
  add16(rec + 0, 1);
  if (acknowledged) add16(rec + 10, 1);
}

void TpeModel::count_attempt(uint32_t sta, uint32_t pos, bool acknowledged) {
  bool first = false;
  uint8_t* stats = stats_of(sta, &first);
  // counter_offset() knows three positions only, so a later retry is not counted.
  if (!stats || pos > 2) return;
  for (uint32_t kind = 0; kind < 3; ++kind) add16(stats + counter_offset(first, 0, pos, kind), 1);
  add16(stats + counter_offset(first, 0, pos, acknowledged ? 4 : 3), 1);
}

void TpeModel::traffic_ms() {
  if (sources_.empty()) {
    // Lets the next start_traffic() arm a new timer.
    traffic_scheduled_ = false;
    return;
  }
  AddressSpace& m = chip_.memory();
  const bool first = m.hw_value(kChipVersion) == kFirstLayout;
  const uint32_t block = first ? 1024 : 512, desc = first ? 384 : 260, queues = first ? 480 : 92;
  const uint32_t table = m.hw_value(kTpeStaDescBase);
  static constexpr uint32_t kGroup[3] = {0x18, 0x24, 0x7c};
  for (auto& [sta, src] : sources_) {
    // Leaves the loop but not the method, so the timer goes on and traffic begins once the
    // firmware sets the table. Until then nothing counts as sent.
    if (table == 0) break;
    auto* slot = static_cast<uint8_t*>(m.to_host(table + sta * block, block));
    if (!slot) continue;
    uint8_t* stats = slot + desc;
    const uint32_t bw = src.t.bwClass < 3 ? src.t.bwClass : 0;
    uint32_t retries = slot[13] & 0xf;
    if (retries == 0) retries = 1;
    uint32_t pending = src.t.framesPerMs;
    src.sent += pending;
    for (uint32_t pos = 0; pos < 3 && pending; ++pos) {
      const uint8_t* w = slot + kGroup[bw] + 4 * pos;
      const uint32_t tpe = (w[0] | w[1] << 8) & 0x1ff;
      // A rate outside the table loses every frame, which passes them on to the next position.
      const uint32_t loss = tpe < kTpeRateRows ? src.t.loss[tpe] : 100;
      for (uint32_t attempt = 0; attempt < retries && pending; ++attempt) {
        // Rounds to nearest: 10 frames at 25 percent loss fail 3, then 1 of those 3, then 0, so
        // three attempts deliver 7, 2 and 1.
        const uint32_t fail = (pending * loss + 50) / 100;
        const uint32_t ok = pending - fail;
        add16(stats + counter_offset(first, bw, pos, 0), pending);
        add16(stats + counter_offset(first, bw, pos, 1), pending);
        add16(stats + counter_offset(first, bw, pos, 2), pending);
        add16(stats + counter_offset(first, bw, pos, 3), fail);
        add16(stats + counter_offset(first, bw, pos, 4), ok);
        src.delivered += ok;
        // Only the failures are sent again, so the counters above count a frame once per attempt,
        // while delivered counts it once.
        pending = fail;
      }
    }
    add16(stats + queues + 6, pending);  // frames that every position failed
    // The access category's backoff record (backoff 7 - AC) counts the frames: sent
    // (uplink packets, record offset 0) and transmitted (record offset 10, which the
    // host's statistics report per access category).
    uint8_t* ac = stats + queues + 20 * (7 - (src.t.ac & 3));
    add16(ac + 0, src.t.framesPerMs);
    add16(ac + 10, src.t.framesPerMs - pending);
  }
  // Re-armed last, with traffic_scheduled_ still true, so start_traffic() never adds a second
  // chain.
  chip_.clock().schedule_in(kTrafficTicks, [this] { traffic_ms(); }, Clock::Kind::Timer);
}

}  // namespace sim
