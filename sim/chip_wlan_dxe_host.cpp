// The DXE's host channels and the application processor's WLAN driver: see
// sim/chip_wlan_dxe_host.h.
#include "chip_wlan_dxe_host.h"

#include <algorithm>
#include <cstring>

#include "chip.h"
#include "chip_wlan.h"
#include "chip_wlan_air.h"

namespace sim {

namespace {
constexpr uint32_t kOwned = 1u << 0, kDone = 1u << 1;
constexpr uint32_t kEnable = 1u << 0, kMask = 1u << 3, kSuspend = 1u << 19;
constexpr uint32_t kStMoving = 1u << 0, kStPending = 1u << 5;
constexpr uint32_t kConfig = 0x00, kState = 0x04, kList = 0x1c;
// A receive buffer holds the BD's header area and the largest non-HT MPDU (2,346
// bytes), in whole words as the channel moves them.
constexpr uint32_t kMaxMpdu = 2346;
constexpr uint32_t kTxRing = 64, kTxBuf = 2304, kRxBuf = (kRxHeaderOffset + kMaxMpdu + 3) & ~3u;
constexpr uint32_t kTxHeaderOffset = 44;
constexpr uint32_t kRetryUs = 20;
constexpr uint32_t kRxLowWqs[] = {3};
constexpr uint32_t kRxHighWqs[] = {4, 11, 24};

uint64_t us_ticks(uint64_t us) { return us * Clock::kTicksPerSecond / 1'000'000; }
uint32_t ld32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
void st32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
bool is_tx(uint32_t ch) { return ch == kDxeChTxData || ch == kDxeChTxMgmt; }
std::vector<uint32_t> rx_queues(uint32_t ch) {
  if (ch == kDxeChRxLow) return {std::begin(kRxLowWqs), std::end(kRxLowWqs)};
  return {std::begin(kRxHighWqs), std::end(kRxHighWqs)};
}
}  // namespace

DxeHostChannels::DxeHostChannels(Chip& chip) : chip_(chip) {
  AddressSpace& m = chip_.memory();
  for (uint32_t ch : {kDxeChRxLow, kDxeChTxData, kDxeChTxMgmt, kDxeChRxHigh}) {
    m.reg(reg(ch, kConfig)).on_write = [this, ch](uint32_t, uint32_t) { kick(ch); };
    Register& st = m.reg(reg(ch, kState));
    // A transmit channel's enable and mask are the host's; the rest is the channel's.
    st.writable = is_tx(ch) ? kEnable | kMask : 0;
    st.on_write = [this, ch](uint32_t, uint32_t) { kick(ch); };
    st.compute = [this, ch, &st] {
      uint32_t s = (is_tx(ch) ? st.value & (kEnable | kMask) : 0) | (busy_[ch] ? kStMoving : 0);
      const uint8_t* d = host(chip_.memory().hw_value(reg(ch, kList)), kDxeDescBytes);
      if (d && (ld32(d) & kOwned)) s |= kStPending;
      return s;
    };
  }
  for (uint32_t ch : {kDxeChRxLow, kDxeChRxHigh})
    for (uint32_t q : rx_queues(ch)) chip_.wlan().bmu().set_consumer(q, [this, ch](uint32_t) { kick(ch); });
}

DxeHostChannels::~DxeHostChannels() {
  AddressSpace& m = chip_.memory();
  for (uint32_t ch : {kDxeChRxLow, kDxeChTxData, kDxeChTxMgmt, kDxeChRxHigh}) {
    m.reg(reg(ch, kConfig)).on_write = nullptr;
    m.reg(reg(ch, kState)).on_write = nullptr;
    m.reg(reg(ch, kState)).compute = nullptr;
  }
  for (uint32_t ch : {kDxeChRxLow, kDxeChRxHigh})
    for (uint32_t q : rx_queues(ch)) chip_.wlan().bmu().set_consumer(q, nullptr);
  chip_.wlan().bmu().serve_host_queues();
}

void DxeHostChannels::on_rx(std::function<void()> fn) { on_rx_ = std::move(fn); }
void DxeHostChannels::on_tx(std::function<void()> fn) { on_tx_ = std::move(fn); }

uint8_t* DxeHostChannels::host(uint32_t bus, uint32_t len) const {
  AddressSpace& m = chip_.memory();
  const AddressSpace::Ram* r = bus ? m.find_ram(bus) : nullptr;
  if (!r || bus + len > r->base + r->size) return nullptr;
  return static_cast<uint8_t*>(m.to_host(bus, len));
}

bool DxeHostChannels::enabled(uint32_t ch) const {
  // The DXE is part of the WLAN core: nothing moves while the core is power-collapsed.
  if (chip_.wlan().core_down()) return false;
  AddressSpace& m = chip_.memory();
  if (is_tx(ch)) return (m.reg(reg(ch, kState)).value & (kEnable | kMask)) == kEnable;
  const uint32_t config = m.hw_value(reg(ch, kConfig));
  return (config & kEnable) && !(config & kSuspend);
}

bool DxeHostChannels::has_work(uint32_t ch) const {
  AddressSpace& m = chip_.memory();
  if (is_tx(ch)) {
    const uint8_t* d = host(m.hw_value(reg(ch, kList)), kDxeDescBytes);
    return d && (ld32(d) & kOwned);
  }
  for (uint32_t w : rx_queues(ch))
    if (chip_.wlan().bmu().wq(w).nr && !(m.hw_value(kBmuDequeueDisable) >> w & 1)) return true;
  return false;
}

// A channel moves one descriptor per turn, taking about a microsecond per 128 bytes
// of virtual time, so that the firmware and the peers run between frames. A kick with
// nothing to move leaves the channel idle: its "moving" bit is what the firmware's DXE
// idle check reads before a power-down.
void DxeHostChannels::kick(uint32_t ch) {
  if (chip_.wlan().core_down() && has_work(ch)) {
    retry_later(ch);  // the channel takes it once the core is up again
    return;
  }
  if (busy_[ch] || !enabled(ch) || !has_work(ch)) return;
  busy_[ch] = true;
  chip_.clock().schedule_in(us_ticks(1), [this, ch] {
    busy_[ch] = false;
    if (!enabled(ch)) return;
    const bool more = is_tx(ch) ? serve_tx(ch) : serve_rx(ch);
    if (more) kick(ch);
  });
}

void DxeHostChannels::retry_later(uint32_t ch) {
  ++stalls_[ch];
  if (retry_[ch]) return;
  retry_[ch] = true;
  chip_.clock().schedule_in(us_ticks(kRetryUs), [this, ch] {
    retry_[ch] = false;
    kick(ch);
  });
}

bool DxeHostChannels::serve_tx(uint32_t ch) {
  AddressSpace& m = chip_.memory();
  const uint32_t at = m.hw_value(reg(ch, kList));
  uint8_t* d = host(at, kDxeDescBytes);
  if (!d || !(ld32(d) & kOwned)) return false;
  const uint32_t w0 = ld32(d), len = std::min<uint32_t>(ld32(d + 4), kTxBuf);
  const uint8_t* src = host(ld32(d + 8), len ? len : 1);
  const uint32_t wq = w0 >> 8 & 0x1f;
  if (!src || len < 128) {
    // A descriptor the DXE cannot follow ends in error; the ring goes on.
    st32(d, (w0 & ~kOwned) | kDone | 4u);
  } else {
    const uint32_t bd = chip_.wlan().bmu().make_chain(std::vector<uint8_t>(src, src + len));
    if (!bd) {
      retry_later(ch);  // the idle lists cannot hold it: the frame waits in the ring
      return false;
    }
    chip_.wlan().bmu().hw_push(wq, bd);
    st32(d, (w0 & ~kOwned) | kDone);
    ++moved_[ch];
  }
  m.hw_set(reg(ch, kList), ld32(d + 12));
  if (on_tx_) on_tx_();
  return true;
}

bool DxeHostChannels::serve_rx(uint32_t ch) {
  AddressSpace& m = chip_.memory();
  BmuModel& bmu = chip_.wlan().bmu();
  uint32_t q = 0;
  for (uint32_t w : rx_queues(ch))
    if (bmu.wq(w).nr && !(m.hw_value(kBmuDequeueDisable) >> w & 1)) {
      q = w;
      break;
    }
  if (!q) return false;
  const uint32_t at = m.hw_value(reg(ch, kList));
  uint8_t* d = host(at, kDxeDescBytes);
  if (!d || !(ld32(d) & kOwned)) {
    ++stalls_[ch];  // no buffer: the BD waits in its queue until the host hands one back
    return false;
  }
  const uint32_t size = ld32(d + 4);
  uint8_t* dst = host(ld32(d + 8), size ? size : 1);
  const uint32_t bd = bmu.hw_pop(q);
  std::vector<uint8_t> flat = bmu.take_chain(bd);
  // The channel moves whole words of the frame the BD describes.
  const uint8_t* b = flat.data();
  const uint32_t total = std::min<uint32_t>(((b[14] + (ld32(b + 16) >> 16)) + 3) & ~3u,
                                            static_cast<uint32_t>(flat.size()));
  const uint32_t n = std::max<uint32_t>(128, total);
  if (!dst || n > size) {
    st32(d, (ld32(d) & ~kOwned) | kDone | 4u);
  } else {
    std::memcpy(dst, flat.data(), std::min<size_t>(n, flat.size()));
    st32(d + 4, n);
    st32(d + 16, q);
    st32(d, (ld32(d) & ~kOwned) | kDone);
    ++moved_[ch];
  }
  m.hw_set(reg(ch, kList), ld32(d + 12));
  if (on_rx_) on_rx_();
  return true;
}

// ---- the host driver ----

WlanHostDriver::WlanHostDriver(Chip& chip, uint32_t rx_buffers) : chip_(chip), channels_(chip) {
  AddressSpace& m = chip_.memory();
  if (!m.find_ram(kAppsDdrBase)) m.add_ram("apps_ddr", kAppsDdrBase, kAppsDdrSize);
  auto take = [this](uint32_t bytes) {
    const uint32_t at = cursor_;
    cursor_ += (bytes + 127) & ~127u;
    return at;
  };
  auto lay_ring = [&](Ring& r, uint32_t count, uint32_t buf, bool rx) {
    r.count = count;
    r.base = take(kDxeDescBytes * count);
    for (uint32_t i = 0; i < count; ++i) {
      uint32_t* w = words(desc(r, i));
      w[0] = rx ? kOwned : 0;
      w[1] = rx ? buf : 0;
      w[2] = take(buf);
      w[3] = desc(r, (i + 1) % count);
      w[4] = 0;
    }
  };
  lay_ring(tx_[0], kTxRing, kTxBuf, false);
  lay_ring(tx_[1], kTxRing, kTxBuf, false);
  lay_ring(rx_[0], rx_buffers, kRxBuf, true);
  lay_ring(rx_[1], rx_buffers, kRxBuf, true);
  channels_.on_rx([this] { collect(); });
  channels_.on_tx([this] { reap_tx(); });
  const uint32_t chans[4] = {kDxeChTxData, kDxeChTxMgmt, kDxeChRxLow, kDxeChRxHigh};
  const Ring* rings[4] = {&tx_[0], &tx_[1], &rx_[0], &rx_[1]};
  for (int i = 0; i < 4; ++i) {
    m.write(kDxeHostChBase + kDxeHostChStride * chans[i] + kList, 4, rings[i]->base);
    // Transmit channels stay masked while their rings are empty; receive channels run.
    if (i < 2)
      m.write(kDxeHostChBase + kDxeHostChStride * chans[i] + kState, 4, kEnable | kMask);
    else
      m.write(kDxeHostChBase + kDxeHostChStride * chans[i] + kConfig, 4, kEnable);
  }
}

WlanHostDriver::~WlanHostDriver() {
  channels_.on_rx(nullptr);
  channels_.on_tx(nullptr);
}

uint32_t* WlanHostDriver::words(uint32_t bus) {
  return static_cast<uint32_t*>(chip_.memory().to_host(bus, kDxeDescBytes));
}

std::vector<uint8_t> WlanHostDriver::tx_image(const std::vector<uint8_t>& frame, const TxMeta& meta) {
  const bool qos = frame.size() >= 2 && (frame[0] & 0x8c) == 0x88;
  const uint32_t hdr_len = qos ? 26 : 24;
  // The header starts at byte 44; a QoS header's 26 bytes end inside a word, so the
  // body starts at the next word (the engine sends from the data offset on).
  const uint32_t data_off = kTxHeaderOffset + ((hdr_len + 3) & ~3u);
  std::vector<uint8_t> stored(frame.begin(), frame.begin() + std::min<size_t>(hdr_len, frame.size()));
  stored.resize((hdr_len + 3) & ~3u, 0);
  if (frame.size() > hdr_len) stored.insert(stored.end(), frame.begin() + hdr_len, frame.end());
  std::vector<uint8_t> img(kTxHeaderOffset, 0);
  const std::vector<uint8_t> w = air_to_bd_order(stored);
  img.insert(img.end(), w.begin(), w.end());
  if (img.size() < 128) img.resize(128, 0);
  uint8_t* b = img.data();
  b[3] = 25;  // a data-path BD
  st32(b + 12, data_off << 7 | kTxHeaderOffset << 16 | hdr_len << 24);
  st32(b + 16, static_cast<uint32_t>(frame.size()) << 16 | (meta.tid & 0xfu) << 8 | 1u << 12);
  // Word 5 bits 12-13: management frames at the descriptor's first BD rate, data at
  // the station's rates (the ones rate adaptation programs).
  const uint32_t bd_rate = !frame.empty() && (frame[0] & 0x0c) == 0x08 ? 0 : 1;
  st32(b + 20, uint32_t{meta.queue_id & 0x1fu} << 7 | bd_rate << 12 | uint32_t{meta.sta} << 16 |
                   uint32_t{meta.dpu} << 24);
  return img;
}

bool WlanHostDriver::send(const std::vector<uint8_t>& frame, const TxMeta& meta, bool management) {
  Ring& r = tx_[management ? 1 : 0];
  uint32_t* w = words(desc(r, r.next));
  if (w[0] & kOwned) return false;  // the ring is full
  if (w[0] & kDone) ++tx_done_;     // reaped here if the channel's report was missed
  const std::vector<uint8_t> img = tx_image(frame, meta);
  if (img.size() > kTxBuf) return false;
  std::memcpy(chip_.memory().to_host(w[2], static_cast<uint32_t>(img.size())), img.data(), img.size());
  w[1] = static_cast<uint32_t>(img.size());
  w[0] = kOwned | (meta.wq & 0x1f) << 8;
  r.next = (r.next + 1) % r.count;
  const uint32_t ch = management ? kDxeChTxMgmt : kDxeChTxData;
  chip_.memory().write(kDxeHostChBase + kDxeHostChStride * ch + kState, 4, kEnable);  // unmasked: go
  return true;
}

void WlanHostDriver::reap_tx() {
  for (int k = 0; k < 2; ++k) {
    Ring& r = tx_[k];
    bool owned = false;
    for (uint32_t i = 0; i < r.count; ++i) {
      uint32_t* w = words(desc(r, i));
      if (w[0] & kDone) {
        ++tx_done_;
        w[0] = 0;
      }
      owned = owned || (w[0] & kOwned);
    }
    // The ring drained: the channel is masked again, so that the chip may sleep.
    if (!owned)
      chip_.memory().write(kDxeHostChBase + kDxeHostChStride * (k ? kDxeChTxMgmt : kDxeChTxData) + kState, 4,
                           kEnable | kMask);
  }
}

uint32_t WlanHostDriver::tx_pending() const {
  uint32_t n = 0;
  for (const Ring& r : tx_)
    for (uint32_t i = 0; i < r.count; ++i)
      n += (static_cast<const uint32_t*>(chip_.memory().to_host(desc(r, i), kDxeDescBytes))[0] & kOwned) ? 1 : 0;
  return n;
}

void WlanHostDriver::collect() {
  for (int k = 0; k < 2; ++k) {
    Ring& r = rx_[k];
    for (uint32_t i = 0; i < r.count; ++i) {
      uint32_t* w = words(desc(r, r.reap));
      if (!(w[0] & kDone)) break;
      const auto* buf = static_cast<const uint8_t*>(chip_.memory().to_host(w[2], w[1]));
      Rx rx{w[4], k ? kDxeChRxHigh : kDxeChRxLow, std::vector<uint8_t>(buf, buf + 128), {}};
      const uint32_t hdr = buf[14], hdr_len = buf[15], data_off = ld32(buf + 12) >> 7 & 0x1ff;
      const uint32_t mpdu = ld32(buf + 16) >> 16;
      if (w[0] & 4u) ++rx_errors_;
      if (!(w[0] & 4u) && hdr < w[1]) {
        std::vector<uint8_t> air = air_to_bd_order(std::vector<uint8_t>(buf + hdr, buf + w[1]));
        if (hdr_len && data_off > hdr + hdr_len && air.size() >= data_off - hdr)
          air.erase(air.begin() + hdr_len, air.begin() + (data_off - hdr));
        air.resize(std::min<size_t>(mpdu, air.size()));
        rx.frame = std::move(air);
        received_.push_back(std::move(rx));
      }
      if (hold_) {
        w[0] = 0;  // kept by the host for now
      } else {
        w[0] = kOwned;
        w[1] = kRxBuf;
      }
      r.reap = (r.reap + 1) % r.count;
    }
  }
}

void WlanHostDriver::hold_buffers(bool held) {
  hold_ = held;
  if (held) return;
  for (int k = 0; k < 2; ++k) {
    Ring& r = rx_[k];
    for (uint32_t i = 0; i < r.count; ++i) {
      uint32_t* w = words(desc(r, i));
      if (!(w[0] & (kOwned | kDone))) {
        w[0] = kOwned;
        w[1] = kRxBuf;
      }
    }
    // The host's write tells the channel that buffers came back.
    chip_.memory().write(kDxeHostChBase + kDxeHostChStride * (k ? kDxeChRxHigh : kDxeChRxLow), 4,
                         chip_.memory().hw_value(kDxeHostChBase + kDxeHostChStride * (k ? kDxeChRxHigh : kDxeChRxLow)));
  }
}

std::vector<WlanHostDriver::Rx> WlanHostDriver::take_received() {
  collect();
  std::vector<Rx> out(received_.begin(), received_.end());
  received_.clear();
  return out;
}

}  // namespace sim
