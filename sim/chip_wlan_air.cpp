// The receive injector and the transmit reader: see sim/chip_wlan_air.h.
#include "chip_wlan_air.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "chip.h"
#include "chip_wlan.h"
#include "chip_wlan_air_phy.h"
#include "chip_wlan_medium.h"
#include "chip_wlan_rxp.h"
#include "chip_wlan_tpe.h"

namespace sim {

namespace {
void st32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
uint32_t ld32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
// The MAC header's length as the receive processor finds it: a control frame's
// addresses only (one for a CTS or an ACK, two for the others), 26 bytes for QoS data.
uint32_t header_length_of(const std::vector<uint8_t>& frame) {
  if (frame.size() < 2) return 24;
  if ((frame[0] & 0x0c) == 0x04) return (frame[0] >> 4) == 0xc || (frame[0] >> 4) == 0xd ? 10 : 16;
  return (frame[0] & 0x8c) == 0x88 ? 26 : 24;
}
}  // namespace

std::vector<uint8_t> air_to_bd_order(const std::vector<uint8_t>& air) {
  std::vector<uint8_t> out((air.size() + 3) & ~size_t{3}, 0);
  std::memcpy(out.data(), air.data(), air.size());
  for (size_t i = 0; i < out.size(); i += 4) {
    std::swap(out[i], out[i + 3]);
    std::swap(out[i + 1], out[i + 2]);
  }
  return out;
}

uint32_t RxInjector::receive(const std::vector<uint8_t>& frame, const RxFields& f) {
  WlanMedium& air = chip_.wlan().medium();
  if (frame.size() >= 16 && (frame[0] >> 2 & 3) != 1 && !(frame[4] & 1) && !air.ours(&frame[4])) {
    air.heard(frame, false, static_cast<uint16_t>(f.rate));
    return 0;
  }
  return inject_routed(frame, f);
}

uint32_t RxInjector::inject_routed(const std::vector<uint8_t>& frame, const RxFields& f) {
  // The BD carries the channel it came in on: the channel field of the RXP's channel
  // control (bits 13-16 and the fifth bit 11), unless the caller gave one.
  constexpr uint32_t kChannelBits = 0x1e000 | 0x800;
  RxFields with = f;
  if (!(with.word0_bits & kChannelBits)) with.word0_bits |= chip_.memory().hw_value(kRxpChannelCtrl) & kChannelBits;
  return inject(chip_.wlan().rxp().route(frame), frame, with);
}

uint32_t RxInjector::take_free_bd() {
  BmuModel& bmu = chip_.wlan().bmu();
  uint32_t bd = bmu.hw_pop(0);
  if (!bd) bd = bmu.hw_pop(27);
  return bd;
}

uint32_t RxInjector::inject(uint32_t queue, const std::vector<uint8_t>& frame, const RxFields& f) {
  // The radio hears the frame whether or not a buffer is free for it.
  chip_.wlan().medium().heard(frame, false, static_cast<uint16_t>(f.rate));
  const uint32_t bd = take_free_bd();
  if (!bd) return 0;
  write(bd, frame, f);
  // The power-save engine sees the PM bit of every frame from a hardware station.
  if (frame.size() >= 2 && f.tx_sta < kBtqmStations) chip_.wlan().bmu().rx_pm(f.tx_sta, frame[1] & 0x10);
  chip_.wlan().bmu().hw_push(queue, bd);
  return bd;
}

void RxInjector::write(uint32_t bd, const std::vector<uint8_t>& frame, const RxFields& f) {
  BmuModel& bmu = chip_.wlan().bmu();
  uint8_t* b = bmu.bd_bytes(bd);
  std::memset(b, 0, 128);
  uint32_t hdr_len = f.header_length;
  if (!hdr_len) hdr_len = header_length_of(frame);
  const uint32_t mpdu = f.length ? f.length : static_cast<uint32_t>(frame.size());
  const uint32_t body = kRxHeaderOffset + hdr_len;
  st32(b + 0, f.word0_bits | (f.group ? 0x80u : 0u));
  st32(b + 12, body << 7 | kRxHeaderOffset << 16 | hdr_len << 24);
  st32(b + 16, mpdu << 16);
  st32(b + 20, f.rx_sta | uint32_t{f.tx_sta} << 8 | uint32_t{f.a1_class} << 16);
  st32(b + 24, (f.rate & 0x1ffu) << 23);
  st32(b + 28, uint32_t{f.rssi} << 24);
  st32(b + 32, uint32_t{f.snr} << 25);
  st32(b + 68, uint32_t{f.band & 3u} << 24);
  const size_t stored = f.chain ? frame.size() : std::min<size_t>(frame.size(), kRxBdFrameBytes);
  const std::vector<uint8_t> words = air_to_bd_order(std::vector<uint8_t>(frame.begin(), frame.begin() + stored));
  std::memcpy(b + kRxHeaderOffset, words.data(), std::min<size_t>(words.size(), kRxBdFrameBytes));
  // The rest of the frame in PDUs of 124 bytes, each linked to the next by its last word.
  uint32_t head = 0, tail = 0, count = 0;
  uint8_t* prev = nullptr;
  for (size_t at = kRxBdFrameBytes; at < words.size(); at += kRxPduBytes) {
    const uint32_t pdu = take_free_bd();
    if (!pdu) break;
    uint8_t* p = bmu.bd_bytes(pdu);
    std::memset(p, 0, 128);
    std::memcpy(p, words.data() + at, std::min<size_t>(kRxPduBytes, words.size() - at));
    if (prev) st32(prev + kRxPduBytes, pdu);
    if (!head) head = pdu;
    tail = pdu;
    prev = p;
    ++count;
  }
  if (count) {
    st32(b + 8, head << 16 | tail);
    st32(b + 12, ld32(b + 12) | (count & 0x7f));
  }
}

TxReader::TxReader(Chip& chip) : chip_(chip) {
  for (uint32_t q : kTxReaderWqs)
    chip_.wlan().bmu().set_consumer(q, [this, q](uint32_t bd) {
      if (!wait_for_air_) {
        read(q, bd);
        return;
      }
      // The buffer manager calls again with the tail while BDs wait: each BD once.
      if (!waiting_bds_.insert(bd).second) return;
      waiting_.emplace_back(q, bd);
      if (!drain_scheduled_ && !draining_) drain();
    });
  chip_.wlan().tpe().set_template_sink([this](uint32_t address, const std::vector<uint8_t>& frame) {
    frames_.push_back(TxFrame{address, kTxTemplateQueue, {}, frame, chip_.clock().now()});
  });
  chip_.wlan().tpe().set_beacon_sink([this](uint32_t bss, const std::vector<uint8_t>& frame) {
    beacons_.push_back(TxFrame{bss, kTxBeaconQueue, {}, frame, chip_.clock().now()});
  });
}
void TxReader::drain() {
  drain_scheduled_ = false;
  draining_ = true;
  WlanMedium& m = chip_.wlan().medium();
  while (!waiting_.empty()) {
    const uint64_t free = m.busy_until_ns(m.channel_mhz()), now = m.now_ns();
    if (free > now) {
      drain_scheduled_ = true;
      drain_event_ = chip_.clock().schedule_in((free - now) * 12 / 625 + 1, [this] { drain(); });
      break;
    }
    const auto [queue, bd] = waiting_.front();
    waiting_.pop_front();
    waiting_bds_.erase(bd);
    read(queue, bd);
  }
  draining_ = false;
}

TxReader::~TxReader() {
  if (drain_scheduled_) chip_.clock().cancel(drain_event_);
  for (uint32_t q : kTxReaderWqs) chip_.wlan().bmu().set_consumer(q, nullptr);
  chip_.wlan().tpe().set_template_sink(nullptr);
  chip_.wlan().tpe().set_beacon_sink(nullptr);
}

void TxReader::complete(uint32_t status) {
  chip_.memory().hw_set(kTxBdStatus, status & 0xf);
  // A final status ends the frame: sent (0) means the peer's response came back, which
  // the transmit engine measures; failed (3, 5) leaves no result.
  const uint32_t s = status & 0xf;
  if (s == 0 || s == 3 || s == 5) chip_.wlan().tpe().measure(s == 0);
  chip_.wlan().raise_source(kTxBdCompleteSource);
}

void TxReader::read(uint32_t queue, uint32_t bd) {
  BmuModel& bmu = chip_.wlan().bmu();
  if (bmu.hw_pop(queue) != bd) return;
  const uint8_t* b = bmu.bd_bytes(bd);
  TxFrame t{bd, queue, std::vector<uint8_t>(b, b + 128), {}, chip_.clock().now()};
  const uint32_t hdr = ld32(b + 12) >> 16 & 0xff, mpdu = ld32(b + 16) >> 16;
  // A frame longer than its BD continues in the PDU chain (124 data bytes each), which
  // goes back to the idle lists with the BD.
  const uint32_t cmem = chip_.memory().hw_value(0xfb080f34) & 0x7ff;
  auto release = [&](uint32_t unit) { bmu.hw_push(unit < (cmem ? cmem : kBmuCmemBds) ? 27 : 0, unit); };
  std::vector<uint8_t> chain(b, b + 128);
  for (uint32_t pdu = ld32(b + 8) >> 16 & 0x7ff, n = ld32(b + 12) & 0x7f; pdu && n; --n) {
    const uint8_t* p = bmu.bd_bytes(pdu);
    chain.insert(chain.end(), p, p + 124);
    const uint32_t next = ld32(p + 124) & 0x7ff;
    release(pdu);
    pdu = next;
  }
  if (hdr < 128) {
    std::vector<uint8_t> stored(chain.begin() + hdr, chain.end());
    std::vector<uint8_t> air = air_to_bd_order(stored);  // the swap is its own inverse
    // The transmit engine takes the header from the header offset and the body from
    // the data offset: padding between the two inside the BD is not sent.
    const uint32_t hdr_len = ld32(b + 12) >> 24, data_off = ld32(b + 12) >> 7 & 0x1ff;
    if (hdr_len && data_off > hdr + hdr_len && data_off < 128 && air.size() >= data_off - hdr)
      air.erase(air.begin() + hdr_len, air.begin() + (data_off - hdr));
    air.resize(std::min<size_t>(mpdu, air.size()));
    // The transmit engine sets the Power Management bit of data frames while the
    // software PM register says the station sleeps.
    if (air.size() > 1 && (air[0] & 0x0c) == 0x08 && chip_.memory().hw_value(kTpeSwPm) != 0) air[1] |= 0x10;
    if (air.size() < kShortestFrame) {
      t.frame = std::move(air);
    } else {
      const bool acked = send_attempts(std::move(air), b, &t);
      // A data frame to one station counts in that station's statistics (the BD names it).
      if (t.frame.size() >= 24 && (t.frame[0] & 0x0c) == 0x08 && !(t.frame[4] & 1)) {
        static constexpr uint8_t kAcOfTid[8] = {0, 1, 1, 0, 2, 2, 3, 3};
        const bool qos = (t.frame[0] & 0x80) != 0;
        chip_.wlan().tpe().count_frame(b[22], qos ? kAcOfTid[b[17] & 7] : 0, acked);
      }
      if (on_air_ && (queue == kTxWq || (ld32(b) & 8u))) {
        // The completion comes when the last attempt's ACK would have ended.
        WlanMedium& m = chip_.wlan().medium();
        const uint32_t mhz = m.channel_mhz();
        const uint64_t done_ns = m.last_end_ns() + 1000ull * wlan_ack_duration_us(wlan_lowest_rate(mhz), mhz);
        const uint64_t now = m.now_ns();
        const uint64_t ticks = done_ns > now ? (done_ns - now) * 12 / 625 + 1 : 1;
        chip_.clock().schedule_in(ticks, [this, acked] { complete(acked ? 0 : 3); });
      }
    }
  }
  frames_.push_back(std::move(t));
  // The transmitter is done with it: back to the idle lists.
  release(bd);
}

TxReader::Chain TxReader::chain_of(const uint8_t* b) const {
  Chain c;
  AddressSpace& m = chip_.memory();
  const uint32_t sta = b[22];
  const uint32_t select = ld32(b + 20) >> 12 & 3;
  const uint32_t table = m.hw_value(kTpeStaDescBaseReg);
  const uint32_t stride = m.hw_value(kChipVersionReg) == kTpeV1Layout ? 1024 : 512;
  // The MTU's short retry limit (low nibble of each byte of 0xfb0815c4) bounds a frame
  // without a descriptor, and every frame.
  const uint32_t mtu_limit = m.hw_value(kMtuRetryLimits) & 0xf;
  c.limit = mtu_limit ? mtu_limit : 1;
  // Stations 16-40 may live in the host's virtual table: their descriptors are not
  // the engine's to follow here.
  if (!table || (sta >= 16 && sta <= 40)) return c;
  const uint32_t at = table + sta * stride;
  const AddressSpace::Ram* r = m.find_ram(at);
  if (!r || uint64_t{at} + 0x40 > uint64_t{r->base} + r->size) return c;
  const auto* d = static_cast<const uint8_t*>(m.to_host(at, 0x40));
  if (!d) return c;
  const uint32_t thresholds = ld32(d + 0x0c);
  uint32_t until = 0;
  for (uint32_t pos = 0; pos < 3; ++pos) {
    // A BD that carries the rate (word 5 bits 12-13: class 1-3) takes that class of
    // the descriptor's BD-rate group for every attempt; otherwise the 20 MHz group's
    // three rates in turn, each up to its retry threshold (counted from the first attempt).
    const uint32_t word = ld32(d + (select ? 0x30 + 4 * (select - 1) : 0x18 + 4 * pos));
    const uint16_t rate = static_cast<uint16_t>(word & 0x1ff);
    c.rate[pos] = rate < kWlanRateRows ? rate : kBandLowestRate;
    until = std::max(until, thresholds >> (4 * pos) & 0xf);
    c.until[pos] = until;
  }
  if (until) c.limit = mtu_limit ? std::min(until, mtu_limit) : until;
  if (!until) c.until[0] = c.until[1] = c.until[2] = c.limit;  // no thresholds: the first rate throughout
  c.found = true;
  return c;
}

bool TxReader::send_attempts(std::vector<uint8_t> air, const uint8_t* b, TxFrame* t) {
  WlanMedium& m = chip_.wlan().medium();
  const Chain c = chain_of(b);
  // Unicast frames other than control frames wait for an ACK, unless a QoS data frame
  // asks for none (QoS Control's ack policy 1).
  const bool qos = air.size() >= 26 && (air[0] & 0x8c) == 0x88;
  const bool wants_ack = air.size() >= 16 && (air[0] & 0x0c) != 0x04 && !(air[4] & 1) &&
                         !(qos && (air[24] >> 5 & 3) == 1);
  const bool duration_ours = air.size() >= 4 && air[2] == 0 && air[3] == 0;
  const uint32_t limit = wants_ack ? c.limit : 1;
  bool acked = !wants_ack;
  for (uint32_t attempt = 1; attempt <= limit; ++attempt) {
    uint32_t pos = 0;
    while (pos < 2 && attempt > c.until[pos]) ++pos;
    const uint16_t rate = c.found ? c.rate[pos] : kBandLowestRate;
    std::vector<uint8_t> out = m.transmit(air, t->bd_bytes.data(), rate);
    if (attempt == 1) t->frame = out;
    t->attempts = attempt;
    // Rate adaptation reads the outcome of every attempt at the station's rates in the
    // counters of its retry position (frames that carry their rate are not counted there).
    if (wants_ack && c.found && !(ld32(b + 20) >> 12 & 3))
      chip_.wlan().tpe().count_attempt(b[22], pos, m.acknowledged());
    if (!wants_ack || m.acknowledged()) {
      acked = true;
      break;
    }
    // Again with the Retry bit and the same number; a Duration the engine filled is
    // filled again for the next attempt's rate.
    air = std::move(out);
    air[1] |= 0x08;
    if (duration_ours) air[2] = air[3] = 0;
  }
  return acked;
}

std::vector<TxFrame> TxReader::take() {
  std::vector<TxFrame> out;
  out.swap(frames_);
  return out;
}

bool TxReader::write_pcap(const std::string& path) const {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const uint32_t global[6] = {0xa1b2c3d4, 0x00040002, 0, 0, 65535, 105};
  std::fwrite(global, 4, 2, f);  // magic, version 2.4
  std::fwrite(&global[2], 4, 4, f);
  uint32_t sec = 0;
  for (const TxFrame& t : frames_) {
    const uint32_t rec[4] = {sec++, 0, static_cast<uint32_t>(t.frame.size()), static_cast<uint32_t>(t.frame.size())};
    std::fwrite(rec, 4, 4, f);
    std::fwrite(t.frame.data(), 1, t.frame.size(), f);
  }
  return std::fclose(f) == 0;
}

}  // namespace sim
