/*
 * Plays one end of an ANT link in simulation. The callbacks that attach registers, or a direct
 * caller, drive it: hear takes in a packet and changes state, and transmit_in is asked, window by
 * window, what the device sends. On a master, hear judges the chip's acknowledgement and marks the
 * next burst packet due for the following window; on a slave, it prepares reply_, which
 * transmit_in sends once. Both roles share the advanced-burst state, and both ends must step the
 * hop counter equally to stay on one channel. Windows must come in rising time order, since
 * transmit_in only moves next_us_ forward.
 */
#include "peer_ant_device.h"

#include "chip_bt_baseband.h"

namespace sim {

namespace {

// Bit i moves to bit 7 - i, so 0x12 (00010010) becomes 0x48 (01001000). Applying it twice gives
// the byte back, so air and decode share it.
uint8_t reverse(uint8_t b) {
  uint8_t r = 0;
  for (int i = 0; i < 8; ++i)
    if (b & (1u << i)) r = static_cast<uint8_t>(r | 0x80u >> i);
  return r;
}

}  // namespace

// The caller passes the running value, so a CRC can continue over separate pieces: air feeds the
// network bytes first, then the payload. With no bytes crc comes back unchanged.
uint16_t AntDevice::crc16(uint16_t crc, const uint8_t* bytes, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    crc = static_cast<uint16_t>(crc ^ bytes[i] << 8);
    for (int b = 0; b < 8; ++b)
      crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  return crc;
}

// 240 bits of the LFSR x^7 + x^6 + 1 from seed 0x5B, most significant bit first.
std::vector<uint8_t> AntDevice::whitening() {
  std::vector<uint8_t> t(30);
  uint32_t s = 0x5B;
  for (uint8_t& byte : t)
    for (int i = 0; i < 8; ++i) {
      // From 0x5B (1011011), bit 6 ^ bit 5 is 1 and the state becomes 0x37, then 0x6F. The first
      // eight outputs, 1 1 0 1 1 0 0 0, make the first table byte 0xD8.
      uint32_t out = ((s >> 6) ^ (s >> 5)) & 1;
      s = ((s << 1) | out) & 0x7F;
      byte = static_cast<uint8_t>(byte << 1 | out);
    }
  return t;
}

std::vector<uint8_t> AntDevice::sync_word() const {
  // High byte first here, whereas air and decode put the network value into the CRC low byte
  // first.
  return {reverse(static_cast<uint8_t>(cfg_.network >> 8)), reverse(static_cast<uint8_t>(cfg_.network))};
}

std::vector<uint8_t> AntDevice::record(uint8_t flags, const uint8_t data[8]) const {
  std::vector<uint8_t> r(13);
  // The device number goes low byte first: 0xBEEF gives EF BE. Byte 5, the first data byte,
  // doubles as the command byte in advanced-burst negotiation.
  r[0] = static_cast<uint8_t>(cfg_.device_number);
  r[1] = static_cast<uint8_t>(cfg_.device_number >> 8);
  r[2] = cfg_.device_type;
  r[3] = cfg_.transmission_type;
  r[4] = flags;
  for (int i = 0; i < 8; ++i) r[5 + static_cast<size_t>(i)] = data[i];
  return r;
}

std::vector<uint8_t> AntDevice::air(std::vector<uint8_t> payload, bool whiten) const {
  // Whitening comes before the CRC, so the CRC covers the whitened bytes and decode has to check
  // it before undoing the whitening. Payload bytes past the 30-byte table go out unwhitened.
  if (whiten && payload.size() > 13) {
    const std::vector<uint8_t> w = whitening();
    for (size_t i = 0; i < payload.size() && i < w.size(); ++i) payload[i] ^= w[i];
  }
  const uint8_t net[2] = {static_cast<uint8_t>(cfg_.network), static_cast<uint8_t>(cfg_.network >> 8)};
  uint16_t crc = crc16(crc16(0xFFFF, net, 2), payload.data(), payload.size());
  std::vector<uint8_t> out;
  for (uint8_t b : payload) out.push_back(reverse(b));
  out.push_back(reverse(static_cast<uint8_t>(crc >> 8)));
  out.push_back(reverse(static_cast<uint8_t>(crc)));
  return out;
}

std::optional<std::vector<uint8_t>> AntDevice::decode(const std::vector<uint8_t>& air, size_t n,
                                                      bool whitened) const {
  if (air.size() < n + 2) return std::nullopt;
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < n + 2; ++i) bytes.push_back(reverse(air[i]));
  const uint8_t net[2] = {static_cast<uint8_t>(cfg_.network), static_cast<uint8_t>(cfg_.network >> 8)};
  // The received CRC is run through as well, so an intact packet leaves 0. A packet built for
  // another network value fails here too.
  if (crc16(crc16(0xFFFF, net, 2), bytes.data(), bytes.size()) != 0) return std::nullopt;
  bytes.resize(n);
  if (whitened && n > 13) {
    const std::vector<uint8_t> w = whitening();
    for (size_t i = 0; i < n && i < w.size(); ++i) bytes[i] ^= w[i];
  }
  return bytes;
}

// The flags serve only a master's periodic packets, while the data also fills a slave's plain
// acknowledgements. Both stay in use until the next call.
void AntDevice::set_data(uint8_t flags, const uint8_t data[8]) {
  flags_ = flags;
  for (int i = 0; i < 8; ++i) data_[i] = data[i];
}

AntDevice::AirPacket AntDevice::packet_at(double start_us, uint8_t flags, const uint8_t data[8]) {
  return packet_of(start_us, record(flags, data));
}

uint8_t AntDevice::rf_now() const {
  // Only counters 0 to 5 pick a channel from the list; 6, 0xFE and 0xFF fall through to the
  // device's own channel.
  if (adv_active_ && adv_hop_ && hop_counter_ < 6 && hop_list_.size() == 6) return hop_list_[hop_counter_];
  return cfg_.rf;
}

AntDevice::AirPacket AntDevice::packet_of(double start_us, const std::vector<uint8_t>& payload) {
  AirPacket p;
  p.start_us = start_us;
  p.rf = rf_now();
  p.sync = sync_word();
  p.air = air(payload);
  // Each packet built here, replies included, uses up one bit of flips_, lowest first: a mask of
  // 0x2 spares the next packet and damages the one after.
  if (flips_ & 1) p.air[5] ^= 0x10;  // one payload bit: the CRC no longer holds
  flips_ >>= 1;
  return p;
}

void AntDevice::send_burst(const std::vector<uint8_t>& data, uint32_t retries) {
  burst_.clear();
  for (size_t at = 0; at < data.size(); at += 8) {
    std::vector<uint8_t> d(8, 0);
    for (size_t i = 0; i < 8 && at + i < data.size(); ++i) d[i] = data[at + i];
    burst_.push_back(d);
  }
  burst_at_ = 0;
  burst_repeats_ = 0;
  burst_retries_ = retries;
  burst_seq_ = false;
  // Empty data starts nothing and sets neither burst_done_ nor burst_failed_.
  burst_running_ = !burst_.empty();
  burst_done_ = burst_failed_ = burst_next_due_ = false;
  adv_phase_ = 0;
}

void AntDevice::send_advanced_burst(const std::vector<uint8_t>& data, uint8_t max_size, bool hopping,
                                    const std::vector<uint8_t>& hop_list) {
  // send_burst resets adv_phase_ to 0, so it has to run before the advanced state is set. With 8
  // bytes or fewer nothing remains and the phase stays 0, a plain burst.
  send_burst(std::vector<uint8_t>(data.begin(), data.begin() + static_cast<long>(data.size() < 8 ? data.size() : 8)));
  adv_data_.assign(data.begin() + static_cast<long>(data.size() < 8 ? data.size() : 8), data.end());
  adv_at_ = 0;
  adv_phase_ = adv_data_.empty() ? 0 : 1;
  adv_offer_size_ = max_size;
  adv_offer_hop_ = hopping;
  hop_list_ = hop_list;
  adv_active_ = false;
  hop_counter_ = 6;
}

// The payload of the current advanced-burst packet (phases 2 to 4).
std::vector<uint8_t> AntDevice::adv_payload() const {
  const uint8_t zero[8] = {};
  std::vector<uint8_t> p = record(static_cast<uint8_t>(0x83 | (burst_seq_ ? 0x10 : 0)), zero);
  if (adv_phase_ == 2) {
    p[5] = 0x20;
    p[6] = adv_size_;
    p[7] = adv_hop_ ? 1 : 0;
  } else if (adv_phase_ == 3) {
    p[5] = 0x23;
    p[6] = 0xFE;
    for (size_t i = 0; i < 6 && i < hop_list_.size(); ++i) p[7 + i] = hop_list_[i];
  } else {
    const size_t per = 8u * adv_size_;
    const size_t n = adv_data_.size() - adv_at_ < per ? adv_data_.size() - adv_at_ : per;
    p.resize(6 + per, 0);
    // With an agreed size of 2 a packet holds 16 data bytes. If 8 are left, byte 5 is 0x10 | 1 =
    // 0x11 and the rest stays zero, so the packet keeps its full length of 22 bytes.
    p[5] = n == per ? uint8_t{0} : static_cast<uint8_t>(0x10 | ((n + 7) / 8));
    for (size_t i = 0; i < n; ++i) p[6 + i] = adv_data_[adv_at_ + i];
    if (adv_at_ + n >= adv_data_.size()) p[4] |= 0x20;
  }
  return p;
}

// The chip's answer to the current advanced-burst packet moves the phase on.
void AntDevice::adv_answer(const std::vector<uint8_t>& rec) {
  const bool from_buf = (rec[4] & 0x01) != 0;
  switch (adv_phase_) {
    case 1:
      if (!from_buf || rec[5] != 0x22) {
        // No advanced burst: the rest goes as a plain burst.
        for (size_t at = 0; at < adv_data_.size(); at += 8) {
          std::vector<uint8_t> d(8, 0);
          for (size_t i = 0; i < 8 && at + i < adv_data_.size(); ++i) d[i] = adv_data_[at + i];
          burst_.push_back(d);
        }
        // Back in phase 0, hear steps burst_at_ past the first packet onto the ones just appended.
        adv_phase_ = 0;
        return;
      }
      // Both sides work with the smaller maximum: an offer of 3 against an answer of 2 gives 2.
      adv_size_ = rec[6] < adv_offer_size_ ? rec[6] : adv_offer_size_;
      adv_hop_ = adv_offer_hop_ && (rec[7] & 1);
      adv_phase_ = 2;
      return;
    case 2: adv_phase_ = adv_hop_ ? 3 : 4; adv_active_ = !adv_hop_; return;
    case 3:
      adv_phase_ = 4;
      adv_active_ = true;
      // hear steps the counter right after this, so the first agreed packet goes out at 0xFF,
      // still on the own channel, and the second at 0, the first listed channel.
      hop_counter_ = 0xFE;
      return;
    default: adv_at_ += 8u * adv_size_; return;
  }
}

// The current burst packet: flags 0x82 (with the master bit on the first of an
// exchange), the sequence bit, and the last-packet bit on the last one.
AntDevice::AirPacket AntDevice::burst_packet(double start_us, bool first) {
  if (adv_phase_ >= 2) {
    ++burst_sent_;
    return packet_of(start_us, adv_payload());
  }
  uint8_t flags = 0x82;
  if (first) flags |= 0x08;
  if (burst_seq_) flags |= 0x10;
  // In phase 1 the last-packet bit is held back although burst_ has a single entry, because the
  // rest of the data still follows.
  if (burst_at_ + 1 == burst_.size() && adv_phase_ == 0) flags |= 0x20;
  ++burst_sent_;
  return packet_at(start_us, flags, burst_[burst_at_].data());
}

std::optional<AntDevice::AirPacket> AntDevice::transmit_in(double open_us, double close_us, uint8_t rf,
                                                         const uint8_t sync[2]) {
  const std::vector<uint8_t> own = sync_word();
  const bool tuned = rf == rf_now() && sync[0] == own[0] && sync[1] == own[1];
  if (!cfg_.master) {
    // A slave answers the chip's transfer packet in the chip's next window.
    if (!reply_pending_ || !tuned) return std::nullopt;
    reply_pending_ = false;
    ++acks_sent_;
    // The reply is built before the counter moves, so it goes out on the channel where the chip's
    // packet was heard.
    AirPacket p = packet_of(open_us + 60, reply_);
    if (adv_active_ && adv_hop_)
      hop_counter_ = static_cast<uint8_t>(hop_counter_ == 0xFE ? 0xFF : (hop_counter_ >= 5 ? 0 : hop_counter_ + 1));
    if (adv_end_after_reply_) {
      adv_end_after_reply_ = false;
      adv_active_ = false;
      hop_counter_ = 6;
    }
    return p;
  }
  // The next packet of a running burst goes into the chip's next window.
  if (burst_running_ && burst_next_due_ && tuned && !silent_) {
    // Cleared on sending: if no acknowledgement comes back, the same packet waits for the next
    // period.
    burst_next_due_ = false;
    return burst_packet(open_us + 60, false);
  }
  // Packets before the window are gone.
  while (next_us_ < open_us - 1) next_us_ += period_us();
  // A packet due after the window stays scheduled, as next_us_ has not moved past it.
  if (next_us_ > close_us) return std::nullopt;
  const double at = next_us_;
  // The period moves on before the silence and tuning checks, so an unsent packet still uses up
  // its slot.
  next_us_ += period_us();
  if (silent_ || !tuned) return std::nullopt;
  // A burst starts (or its packet is sent again) at the period.
  if (burst_running_) return burst_packet(at, true);
  uint8_t flags = static_cast<uint8_t>(flags_ | 0x0A);  // master packet, host data
  return packet_at(at, flags, data_);
}

void AntDevice::hear(const AirPacket& p) {
  const std::vector<uint8_t> own = sync_word();
  if (p.rf != rf_now() || p.sync.size() != 2 || p.sync[0] != own[0] || p.sync[1] != own[1]) return;
  // The length follows from the air bytes: 24 give a 22-byte payload. Up to 30 covers three 8-byte
  // units (6 + 24); other lengths are tried as 13.
  const size_t n = p.air.size() >= 15 ? p.air.size() - 2 : 13;
  const std::optional<std::vector<uint8_t>> rec = decode(p.air, n > 30 ? 13 : n);
  if (!rec) {
    ++bad_crc_;
    return;
  }
  heard_.push_back(*rec);
  const uint8_t r = (*rec)[4];
  if (cfg_.master) {
    // Counts only acknowledgements with the sequence bit set: answers 0xD0, 0xC0 and 0xF0 to a
    // three-packet burst add 2.
    if ((r & 0x10) && (r & 0x80)) ++acks_;
    if (!burst_running_ || (r & 0xC0) != 0xC0) return;
    // The chip's acknowledgement: one asking for the next sequence took the
    // current packet; one asking for the same again wants a repeat.
    const bool next = ((r & 0x10) != 0) != burst_seq_;
    if (next && adv_phase_ >= 1) {
      // Has to be worked out before adv_answer, which moves adv_at_ on.
      const bool was_last = adv_phase_ == 4 && adv_at_ + 8u * adv_size_ >= adv_data_.size();
      adv_answer(*rec);
      burst_repeats_ = 0;
      burst_seq_ = !burst_seq_;
      if (was_last) {
        burst_running_ = false;
        burst_done_ = true;
        adv_end_after_reply_ = false;
        adv_active_ = false;
        hop_counter_ = 6;
        return;
      }
      if (adv_phase_ == 0) ++burst_at_;
    } else if (next) {
      burst_repeats_ = 0;
      if (++burst_at_ == burst_.size()) {
        burst_running_ = false;
        burst_done_ = true;
        return;
      }
      burst_seq_ = !burst_seq_;
    } else if (++burst_repeats_ > burst_retries_) {
      // Only requests for the same packet count, not silence. With 2 retries the third such
      // request fails the burst, after three sends.
      burst_running_ = false;
      burst_failed_ = true;
      return;
    }
    // The agreed packets hop: the counter moves on before each, a repeat too.
    if (adv_active_ && adv_hop_)
      hop_counter_ = static_cast<uint8_t>(hop_counter_ == 0xFE ? 0xFF : (hop_counter_ >= 5 ? 0 : hop_counter_ + 1));
    burst_next_due_ = true;
    return;
  }
  // Broadcasts, and everything while muted, are recorded in heard_ but get no answer.
  if (!(r & 0x80) || mute_) return;
  if (r & 0x40) {
    reply_pending_ = true;
    reply_ = record(static_cast<uint8_t>((r ^ 0x50) & ~0x0Du), data_);
    return;  // not from a sending side
  }
  take_transfer_packet(*rec, p.start_us);
}

void AntDevice::take_transfer_packet(const std::vector<uint8_t>& rec, double start_us) {
  const uint8_t r = rec[4];
  // The acknowledgement: R with bits 6 and 4 toggled; not from the transmit
  // buffer, no marker or master bit, and no host data (bit 1 clear: the chip
  // keeps its normal reply timing).
  const uint8_t ack = static_cast<uint8_t>((r ^ 0x50) & ~0x0Fu);
  // The reply is set up before the repeat check below, so a repeat is acknowledged again without
  // its data being stored twice. For example, 0x8A gives 0xD0.
  reply_pending_ = true;
  reply_ = record(ack, data_);
  // A transfer the sender stopped feeding (50 ms without a packet) is over.
  if (rx_running_ && start_us - rx_last_us_ > 50000) {
    rx_running_ = false;
    adv_active_ = false;
    hop_counter_ = 6;
  }
  rx_last_us_ = start_us;
  const bool seq = (r & 0x10) != 0;
  const bool fresh = !rx_running_ && !seq;
  // Bit 0 and the 13-byte length are both needed, or burst data that happens to begin with 0x20 or
  // 0x23 would be taken for a command.
  const bool negotiation = (r & 0x01) && rec.size() == 13 && (rec[5] == 0x20 || rec[5] == 0x23);
  // Negotiation answers, from the transmit buffer (bit 0).
  auto answer = [&](uint8_t command, std::vector<uint8_t> bytes) {
    // Overwrites bytes 5 to 12 of the prepared acknowledgement, zero-filling what the command
    // leaves over; the channel id stays.
    reply_[4] = static_cast<uint8_t>(ack | 0x01);
    reply_[5] = command;
    for (size_t i = 0; i < 7; ++i) reply_[6 + i] = i < bytes.size() ? bytes[i] : 0;
  };
  const uint8_t features = cfg_.adv_hopping ? 1 : 0;
  if ((fresh || negotiation) && cfg_.adv_max_size && rec[5] != 0x23) answer(0x22, {cfg_.adv_max_size, features});
  if (negotiation && rec[5] == 0x23) answer(0x24, std::vector<uint8_t>(rec.begin() + 6, rec.end()));
  if (!fresh && !(rx_running_ && seq == rx_expect_)) return;  // a repeat
  rx_running_ = !(r & 0x20);
  rx_expect_ = !seq;
  if (negotiation && rec[5] == 0x20) {
    adv_size_ = rec[6];
    adv_hop_ = (rec[7] & 1) != 0;
    hop_counter_ = 6;
    // Without hopping the agreed mode starts at once; with it, the hop list has to arrive first.
    adv_active_ = !adv_hop_;
  } else if (negotiation) {
    hop_counter_ = rec[6];
    hop_list_.assign(rec.begin() + 7, rec.end());
    adv_active_ = true;
  } else if (rec.size() > 13) {
    // Byte 5 of 0 means a full packet of adv_size_ entries; 0x11 means one, so the zero filler of
    // a short last packet is not stored.
    const size_t entries = rec[5] == 0 ? adv_size_ : (rec[5] & 0x0F);
    for (size_t i = 0; i < entries && 6 + 8 * i + 8 <= rec.size(); ++i)
      burst_rx_.emplace_back(rec.begin() + 6 + 8 * static_cast<long>(i), rec.begin() + 14 + 8 * static_cast<long>(i));
  } else {
    burst_rx_.emplace_back(rec.begin() + 5, rec.end());
  }
  if (r & 0x20) {
    ++bursts_completed_;
    adv_end_after_reply_ = true;  // the acknowledgement still goes on this channel
  }
}

void AntDevice::attach(BtBaseband& baseband) {
  baseband.add_ant_listener([this](const BtBaseband::AntAir& a) {
    AirPacket p;
    p.start_us = a.start_us;
    p.rf = a.rf;
    p.sync = {a.sync[0], a.sync[1]};
    p.air = a.bytes;
    hear(p);
  });
  // Asking has side effects: it can use up the pending reply or a period slot, so each window
  // should be offered once. The out packet is written only when the result is true.
  baseband.add_ant_talker([this](double open, double close, uint8_t rf, const uint8_t sync[2],
                                 BtBaseband::AntAir* out) {
    const std::optional<AirPacket> p = transmit_in(open, close, rf, sync);
    if (!p) return false;
    out->start_us = p->start_us;
    out->rf = p->rf;
    out->sync[0] = p->sync.size() > 0 ? p->sync[0] : 0;
    out->sync[1] = p->sync.size() > 1 ? p->sync[1] : 0;
    out->bytes = p->air;
    return true;
  });
}

}  // namespace sim
