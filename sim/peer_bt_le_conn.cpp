// The LE device's connections. As slave: the CONNECT_REQ taken, the first
// anchor found in the transmit window, each later anchor heard inside the window
// its drifting clock and both accuracies widen, the events followed by the
// channel selection of the Core (CSA#1), answered with SN/NESN acknowledgement
// and dropped by supervision. As
// master (after its own CONNECT_REQ): an event per interval of its drifting
// clock, opened with its packet into the chip's receive window, continued while
// either side has more data, and dropped by supervision. Data PDUs are sealed
// with AES-CCM once encryption is on.
#include <algorithm>

#include "peer_bt_le.h"

namespace sim {

namespace {
constexpr uint64_t kCountsPerUs5 = 96;  // counter ticks per 5 us
constexpr uint64_t counts(uint64_t us) { return us * kCountsPerUs5 / 5; }
constexpr uint32_t kPdusPerEvent = 4;
// A clock accuracy (ppm) by the sleep clock accuracy field of a CONNECT_REQ.
constexpr uint32_t kScaPpm[8] = {500, 250, 150, 100, 75, 50, 30, 20};
// The slave's own accuracy at best, and the timing jitter it allows on top of
// the widening (the Core's +-16 us of active clock inaccuracy).
constexpr uint32_t kOwnPpmFloor = 20, kJitterUs = 16;
// A new connection with no packet in its first 6 events is lost.
constexpr uint32_t kFirstEvents = 6;
uint16_t u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// The Core's data channel remapping: unused channels fold onto the used ones.
void build_remap(const uint8_t* map, uint8_t remap[37]) {
  uint8_t used[37];
  uint8_t n = 0;
  for (uint8_t i = 0; i < 37; ++i)
    if (map[i / 8] >> (i % 8) & 1) used[n++] = i;
  for (uint8_t i = 0; i < 37; ++i) remap[i] = (map[i / 8] >> (i % 8) & 1) || !n ? i : used[i % n];
}
}  // namespace

void BtLeDevice::encrypt(const std::array<uint8_t, 16>& session_key, const std::array<uint8_t, 8>& iv) {
  conn_.sk = session_key;
  conn_.iv = iv;
  conn_.tx_counter = conn_.rx_counter = 0;
  conn_.encrypted = true;
}

void BtLeDevice::accept_connect_req(const std::vector<uint8_t>& pdu, uint64_t end_us) {
  const uint8_t* ll = pdu.data() + 14;
  Conn c;
  c.active = true;
  c.aa = ll[0] | ll[1] << 8 | ll[2] << 16 | static_cast<uint32_t>(ll[3]) << 24;
  c.crc = ll[4] | ll[5] << 8 | static_cast<uint32_t>(ll[6]) << 16;
  const uint8_t size = ll[7];
  const uint16_t offset = u16(ll + 8);
  c.interval = u16(ll + 10);
  c.timeout = u16(ll + 14);
  c.hop = ll[21] & 0x1F;
  c.master_sca = ll[21] >> 5;
  build_remap(ll + 16, c.remap);
  // The transmit window: 1.25 ms after the request plus the offset, its size long.
  c.win_start = end_us + 1250 + 1250ull * offset;
  c.win_end = c.win_start + 1250ull * size;
  c.last_heard = counts(c.win_start);
  conn_ = c;
  advertising_ = false;
}

void BtLeDevice::start_master(const std::vector<uint8_t>& lldata, uint64_t end_counter) {
  const uint8_t* ll = lldata.data();
  // A request it could not follow itself (no interval) makes no connection.
  if (lldata.size() < 22 || u16(ll + 10) == 0) return;
  Conn c;
  c.active = true;
  c.master = true;
  c.aa = ll[0] | ll[1] << 8 | ll[2] << 16 | static_cast<uint32_t>(ll[3]) << 24;
  c.crc = ll[4] | ll[5] << 8 | static_cast<uint32_t>(ll[6]) << 16;
  c.interval = u16(ll + 10);
  c.timeout = u16(ll + 14);
  c.hop = ll[21] & 0x1F;
  build_remap(ll + 16, c.remap);
  c.first_anchor = end_counter + counts(1250 + 1250ull * u16(ll + 8) + first_delay_us_);
  c.last_heard = c.first_anchor;
  conn_ = c;
}

// Event k's anchor on the device's own clock, which runs drift_ppm_ fast. A
// pending update moves the anchors from its instant on by the window offset
// and spaces them by the new interval.
uint64_t BtLeDevice::master_anchor(int64_t k) const {
  const long double scale = 1e6L / (1e6L + static_cast<long double>(drift_ppm_));
  auto along = [&](uint64_t from, int64_t base, uint16_t interval, int64_t event) {
    const long double step = static_cast<long double>(counts(1250ull * interval)) * scale;
    return from + static_cast<uint64_t>(step * static_cast<long double>(event - base) + 0.5L);
  };
  const Conn& c = conn_;
  if (!c.update_pending || k < c.update_event) return along(c.first_anchor, c.base_event, c.interval, k);
  const uint64_t at = along(c.first_anchor, c.base_event, c.interval, c.update_event) +
                      static_cast<uint64_t>(static_cast<long double>(counts(1250ull * c.new_offset)) * scale + 0.5L);
  return along(at, c.update_event, c.new_interval, k);
}

uint8_t BtLeDevice::master_channel(int64_t k) const {
  const Conn& c = conn_;
  const uint8_t unmapped = static_cast<uint8_t>((k + 1) * c.hop % 37);
  return c.map_pending && k >= c.map_event ? c.new_remap[unmapped] : c.remap[unmapped];
}

int64_t BtLeDevice::event_of_instant(uint16_t instant) const {
  const int64_t now = conn_.event < 0 ? 0 : conn_.event;
  return now + static_cast<uint16_t>(instant - static_cast<uint16_t>(now));
}

void BtLeDevice::update_connection(uint8_t window_size, uint16_t window_offset, uint16_t interval,
                                   uint16_t latency, uint16_t timeout, uint16_t instant) {
  Conn& c = conn_;
  c.update_pending = true;
  c.update_event = event_of_instant(instant);
  c.new_interval = interval;
  c.new_timeout = timeout;
  c.new_offset = window_offset;
  std::vector<uint8_t> pdu = {0x00, window_size};
  for (const uint16_t v : {window_offset, interval, latency, timeout, instant}) {
    pdu.push_back(static_cast<uint8_t>(v));
    pdu.push_back(static_cast<uint8_t>(v >> 8));
  }
  send_data(3, pdu);
}

void BtLeDevice::update_channel_map(const std::array<uint8_t, 5>& map, uint16_t instant) {
  Conn& c = conn_;
  c.map_pending = true;
  c.map_event = event_of_instant(instant);
  build_remap(map.data(), c.new_remap);
  std::vector<uint8_t> pdu = {0x01};
  pdu.insert(pdu.end(), map.begin(), map.end());
  pdu.push_back(static_cast<uint8_t>(instant));
  pdu.push_back(static_cast<uint8_t>(instant >> 8));
  send_data(3, pdu);
}

void BtLeDevice::commit_instants(int64_t k) {
  Conn& c = conn_;
  if (c.update_pending && k >= c.update_event) {
    c.first_anchor = master_anchor(c.update_event);
    c.base_event = c.update_event;
    c.interval = c.new_interval;
    c.timeout = c.new_timeout;
    c.update_pending = false;
  }
  if (c.map_pending && k >= c.map_event) {
    std::copy(std::begin(c.new_remap), std::end(c.new_remap), std::begin(c.remap));
    c.map_pending = false;
  }
}

void BtLeDevice::supervise(uint64_t now) {
  Conn& c = conn_;
  if (!c.active || now < c.last_heard) return;
  // A slave not yet synchronised gives up after the first events; otherwise
  // both roles end at the supervision timeout after the last packet heard.
  const uint64_t limit =
      c.master || c.synced ? counts(10000ull * c.timeout) : counts(1250ull * kFirstEvents * c.interval);
  if (now - c.last_heard > limit) {
    c.active = false;
    ++supervision_timeouts_;
  }
}

std::vector<uint8_t> BtLeDevice::next_pdu(bool md_room) {
  Conn& c = conn_;
  const bool data = !conn_tx_.empty();
  c.data_in_flight = data;
  const bool md = md_room && conn_tx_.size() > (data ? 1u : 0u);
  if (!data) return bleair::data_pdu(1, c.nesn, c.sn, false, {});
  std::vector<uint8_t> pdu = bleair::data_pdu(conn_tx_.front().llid, c.nesn, c.sn, md, conn_tx_.front().payload);
  if (c.encrypted && !c.tx_plain && pdu[1]) {
    std::vector<uint8_t> sealed = bleair::ccm_seal(c.sk, c.iv, c.tx_counter, c.master, pdu[0],
                                                   {pdu.begin() + 2, pdu.end()});
    // A bad MIC stays with its PDU: every resend carries it too.
    if (corrupt_mic_next_) c.corrupt_head = true;
    corrupt_mic_next_ = false;
    if (c.corrupt_head && !sealed.empty()) sealed.back() ^= 0x5A;
    pdu.resize(2);
    pdu[1] = static_cast<uint8_t>(sealed.size());
    pdu.insert(pdu.end(), sealed.begin(), sealed.end());
  }
  return pdu;
}

bool BtLeDevice::take(std::vector<uint8_t>& pdu) {
  Conn& c = conn_;
  const bool rx_nesn = pdu[0] >> 2 & 1, rx_sn = pdu[0] >> 3 & 1;
  const bool is_new = rx_sn == bool(c.nesn);
  if (c.encrypted && pdu[1] && is_new) {
    std::vector<uint8_t> plain;
    if (!bleair::ccm_open(c.sk, c.iv, c.rx_counter, !c.master, pdu[0], {pdu.begin() + 2, pdu.end()}, &plain)) {
      ++c.mic_failures;
      return false;
    }
    ++c.rx_counter;
    pdu.resize(2);
    pdu[1] = static_cast<uint8_t>(plain.size());
    pdu.insert(pdu.end(), plain.begin(), plain.end());
  }
  if (rx_nesn != bool(c.sn)) {
    if (ignore_ack_next_) {
      ignore_ack_next_ = false;
    } else {
      if (c.data_in_flight && !conn_tx_.empty()) {
        conn_tx_.erase(conn_tx_.begin());
        c.corrupt_head = false;
        if (c.encrypted && !c.tx_plain) ++c.tx_counter;
      }
      c.data_in_flight = false;
      c.sn ^= 1;
    }
  }
  if (nak_next_) {
    nak_next_ = false;
  } else if (is_new) {
    c.nesn ^= 1;
    if (pdu[1] && (pdu[0] & 3) != 3) conn_rx_.push_back({static_cast<uint8_t>(pdu[0] & 3), {pdu.begin() + 2, pdu.end()}});
    if (pdu[1] && (pdu[0] & 3) == 3) conn_controls_.emplace_back(pdu.begin() + 2, pdu.end());
  } else {
    ++c.repeats;
  }
  return true;
}

bool BtLeDevice::on_master_window(const BtBaseband::LeRxWindow& w, BtBaseband::LeAnswer* answer) {
  Conn& c = conn_;
  if (w.close == 0 || w.close < c.first_anchor) return false;
  // The event whose anchor falls in the window (the first one at or after its
  // opening), searched from the latest event on.
  int64_t k = c.event < 0 ? 0 : c.event;
  while (master_anchor(k) < w.open) ++k;
  const uint64_t anchor = master_anchor(k);
  supervise(anchor);
  if (!c.active || anchor > w.close) return false;
  const uint8_t index = master_channel(k);
  commit_instants(k);
  if (bleair::rf_of_index(index) != w.rf) {
    ++c.wrong_channel;
    return false;
  }
  c.max_lead_us = std::max<uint32_t>(c.max_lead_us, static_cast<uint32_t>((anchor - w.open) * 5 / kCountsPerUs5));
  c.event = k;
  c.in_event = 1;
  ++c.events_sent;
  bleair::Packet out;
  out.access_address = c.aa;
  out.crc_init = c.crc;
  out.channel = index;
  out.pdu = next_pdu(true);
  return send(out, w.rf, anchor, answer);
}

bool BtLeDevice::on_conn_packet(const BtBaseband::LeSent& s, BtBaseband::LeAnswer* answer) {
  Conn& c = conn_;
  const uint8_t index = bleair::index_of_rf(s.rf);
  if (index >= 37) return false;
  const uint64_t t = s.native_us;
  int64_t k = 0;
  if (c.master) {
    // The chip answers in the running event, on its channel.
    if (c.event < 0 || s.start < master_anchor(c.event)) return false;
    k = c.event;
  } else {
    supervise(s.start);
    if (!c.active) return false;
    // The interval as the slave's own clock (drift_ppm_ fast) measures it, in
    // counter ticks of the air.
    const long double step = static_cast<long double>(counts(1250ull * (c.interval ? c.interval : 1))) * 1e6L /
                             (1e6L + static_cast<long double>(drift_ppm_));
    if (!c.synced) {
      if (t + 5 < c.win_start || t > c.win_end + 5) return false;
      k = 0;
    } else if (s.start >= c.anchor && static_cast<long double>(s.start - c.anchor) < step / 2) {
      k = c.anchor_event;  // a later packet of the running event
    } else {
      // A new event: the master's packet must start within the widened window
      // around the anchor the slave expects (the last anchor plus whole
      // intervals), the widening growing with both clocks' accuracy.
      if (s.start < c.anchor) return false;
      const long double since = static_cast<long double>(s.start - c.anchor);
      const int64_t n = static_cast<int64_t>(since / step + 0.5L);
      const long double expected = step * static_cast<long double>(n);
      const uint32_t own_ppm = std::max<uint32_t>(kOwnPpmFloor, static_cast<uint32_t>(std::abs(drift_ppm_)));
      const long double widening =
          expected * (kScaPpm[c.master_sca & 7] + own_ppm) / 1e6L + static_cast<long double>(counts(kJitterUs));
      const long double off = since - expected;
      if (n < 1 || off > widening || -off > widening) {
        ++c.off_anchor;
        return false;
      }
      k = c.anchor_event + n;
    }
  }
  if (index != (c.master ? master_channel(k) : c.remap[(k + 1) * c.hop % 37])) {
    ++c.wrong_channel;
    return false;
  }
  bleair::Decoded d = bleair::decode(s.air, c.aa, c.crc, index);
  if (!d.sync || d.pdu.size() < 2) return false;
  if (!c.master) {
    // The master's first packet of an event sets the anchor (whatever its CRC);
    // a packet with a good CRC restarts the supervision.
    if (!c.synced || k != c.anchor_event) c.anchor = s.start;
    c.synced = true;
    c.anchor_event = k;
    if (d.crc_ok) c.last_heard = s.start;
  }
  if (k != c.last_event) {
    c.last_event = k;
    ++c.events;
  }
  heard_.push_back({t, index, d.crc_ok, d.pdu});
  if (pcap_) {
    bleair::Packet p = s.packet;
    p.pdu = d.pdu;
    pcap_->write(p, t, !d.crc_ok, d.crc_ok);
  }
  const bool chip_md = d.pdu[0] >> 4 & 1;
  if (d.crc_ok) {
    if (c.master) c.last_heard = s.start;
    (void)take(d.pdu);
  }
  bleair::Packet out;
  out.access_address = c.aa;
  out.crc_init = c.crc;
  out.channel = index;
  if (c.master) {
    // The master goes on while either side has more, up to its limit per event.
    if (!d.crc_ok || c.in_event >= kPdusPerEvent || (!chip_md && conn_tx_.empty())) return false;
    ++c.in_event;
  }
  // Either role sets MD while more of its data waits (the slave's asks the
  // master to go on in this event).
  out.pdu = next_pdu(true);
  const uint64_t turnaround = s.start + (s.air.size() + 150) * kCountsPerUs5 / 5;
  return send(out, s.rf, turnaround, answer);
}

}  // namespace sim
