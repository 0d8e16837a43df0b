// The LE device's connection as slave: the CONNECT_REQ taken, the first anchor
// found in the transmit window, the events followed by the channel selection of
// the Core (CSA#1) and answered with SN/NESN acknowledgement.
#include <algorithm>

#include "peer_bt_le.h"

namespace sim {

namespace {
constexpr uint64_t kCountsPerUs5 = 96;  // counter ticks per 5 us
uint16_t u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
}  // namespace

void BtLeDevice::accept_connect_req(const std::vector<uint8_t>& pdu, uint64_t end_us) {
  const uint8_t* ll = pdu.data() + 14;
  Conn c;
  c.active = true;
  c.aa = ll[0] | ll[1] << 8 | ll[2] << 16 | static_cast<uint32_t>(ll[3]) << 24;
  c.crc = ll[4] | ll[5] << 8 | static_cast<uint32_t>(ll[6]) << 16;
  const uint8_t size = ll[7];
  const uint16_t offset = u16(ll + 8);
  c.interval = u16(ll + 10);
  c.hop = ll[21] & 0x1F;
  uint8_t used[37];
  uint8_t n = 0;
  for (uint8_t i = 0; i < 37; ++i)
    if (ll[16 + i / 8] >> (i % 8) & 1) used[n++] = i;
  for (uint8_t i = 0; i < 37; ++i) c.remap[i] = (ll[16 + i / 8] >> (i % 8) & 1) || !n ? i : used[i % n];
  // The transmit window: 1.25 ms after the request plus the offset, its size long.
  c.win_start = end_us + 1250 + 1250ull * offset;
  c.win_end = c.win_start + 1250ull * size;
  conn_ = c;
  advertising_ = false;
}

bool BtLeDevice::on_conn_packet(const BtBaseband::LeSent& s, BtBaseband::LeAnswer* answer) {
  Conn& c = conn_;
  const uint8_t index = bleair::index_of_rf(s.rf);
  if (index >= 37) return false;
  const uint64_t t = s.native_us;
  if (!c.synced) {
    if (t + 5 < c.win_start || t > c.win_end + 5) return false;
    c.anchor0 = t;
    c.synced = true;
  }
  if (t + 5 < c.anchor0) return false;
  const uint64_t interval_us = 1250ull * (c.interval ? c.interval : 1);
  const int64_t k = static_cast<int64_t>((t - c.anchor0 + interval_us / 2) / interval_us);
  if (index != c.remap[(k + 1) * c.hop % 37]) {
    ++c.wrong_channel;
    return false;
  }
  const bleair::Decoded d = bleair::decode(s.air, c.aa, c.crc, index);
  if (!d.sync || d.pdu.size() < 2) return false;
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
  if (d.crc_ok) {
    const bool rx_nesn = d.pdu[0] >> 2 & 1, rx_sn = d.pdu[0] >> 3 & 1;
    if (rx_nesn != bool(c.sn)) {
      if (ignore_ack_next_) {
        ignore_ack_next_ = false;
      } else {
        if (c.data_in_flight && !conn_tx_.empty()) conn_tx_.erase(conn_tx_.begin());
        c.data_in_flight = false;
        c.sn ^= 1;
      }
    }
    if (nak_next_) {
      nak_next_ = false;
    } else if (rx_sn == bool(c.nesn)) {
      c.nesn ^= 1;
      if (d.pdu[1] && (d.pdu[0] & 3) != 3) conn_rx_.push_back({static_cast<uint8_t>(d.pdu[0] & 3), {d.pdu.begin() + 2, d.pdu.end()}});
    } else {
      ++c.repeats;
    }
  }
  bleair::Packet out;
  out.access_address = c.aa;
  out.crc_init = c.crc;
  out.channel = index;
  const bool data = !conn_tx_.empty();
  c.data_in_flight = data;
  out.pdu = data ? bleair::data_pdu(conn_tx_.front().llid, c.nesn, c.sn, conn_tx_.size() > 1, conn_tx_.front().payload)
                 : bleair::data_pdu(1, c.nesn, c.sn, false, {});
  const uint64_t turnaround = s.start + (s.air.size() + 150) * kCountsPerUs5 / 5;
  return send(out, s.rf, turnaround, answer);
}

}  // namespace sim
