#include "peer_bt_device.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <utility>

#include "chip_bt_air_edr.h"
#include "chip_bt_air_hop.h"

namespace sim {

namespace {
constexpr double kCounterPerTick = 6000.0;  // counter ticks in 312.5 us
constexpr double kWindow = 10.0 / 312.5;    // the receiver's uncertainty window, +-10 us in ticks
constexpr size_t kHeaderEnd = 72 + 54;
constexpr uint8_t kNull = 0, kPoll = 1, kDm1 = 3;

uint64_t us_of(uint64_t counter) { return counter * 10 / 192; }

// The slot boundary of the wanted phase (0: master's slot, 2: slave's) nearest
// to a clock value.
double nearest_boundary(double clock, double phase) { return std::round((clock - phase) / 4) * 4 + phase; }

// The device's own E0 generator. Register k keeps cell i (i = 0 takes the new bit)
// in bit i of `cell`; the feedback is the XOR of the cells named by the polynomial's
// exponents less one; the combiner is the Core's blend with T1 the identity and
// T2 (x1, x0) -> (x0, x1 ^ x0).
class DeviceE0 {
 public:
  DeviceE0(const uint8_t kc[16], const uint8_t adr[6], uint32_t cl) {
    const uint8_t c0 = static_cast<uint8_t>(cl), c1 = static_cast<uint8_t>(cl >> 8), c2 = static_cast<uint8_t>(cl >> 16);
    // Each register's inputs, first in first: {value, width}, least significant bit first.
    const std::vector<std::pair<unsigned, unsigned>> feed[4] = {
        {{cl >> 24 & 1, 1}, {kc[0], 8}, {kc[4], 8}, {kc[8], 8}, {kc[12], 8}, {c1, 8}, {adr[2], 8}},
        {{1, 3}, {c0 & 15u, 4}, {kc[1], 8}, {kc[5], 8}, {kc[9], 8}, {kc[13], 8}, {adr[0], 8}, {adr[3], 8}},
        {{cl >> 25 & 1, 1}, {kc[2], 8}, {kc[6], 8}, {kc[10], 8}, {kc[14], 8}, {c2, 8}, {adr[4], 8}},
        {{7, 3}, {c0 >> 4u, 4}, {kc[3], 8}, {kc[7], 8}, {kc[11], 8}, {kc[15], 8}, {adr[1], 8}, {adr[5], 8}}};
    std::vector<uint8_t> in[4];
    for (unsigned k = 0; k < 4; ++k)
      for (const auto& [v, w] : feed[k])
        for (unsigned b = 0; b < w; ++b) in[k].push_back(static_cast<uint8_t>(v >> b & 1));
    // 239 clocks: the combiner runs from clock 39; the outputs of clocks 112-239 are kept.
    std::vector<uint8_t> z;
    unsigned saved_c = 0, saved_prev = 0;
    for (unsigned t = 0; t < 239; ++t) {
      unsigned bits[4];
      for (unsigned k = 0; k < 4; ++k) bits[k] = t < in[k].size() ? in[k][t] : 0;
      shift(bits, t);
      if (t + 1 >= 39) {
        saved_c = c_;
        saved_prev = prev_;
        z.push_back(blend());
      }
    }
    z.erase(z.begin(), z.end() - 128);
    // The 128 kept outputs (z[0] the oldest, as bit 0 of byte 0) fill the registers in parallel.
    auto take = [&](unsigned k, std::initializer_list<std::pair<unsigned, unsigned>> spans) {
      cell_[k] = 0;
      unsigned at = 0;
      for (const auto& [first, count] : spans)
        for (unsigned b = 0; b < count; ++b) cell_[k] |= uint64_t{z[first + b]} << at++;
    };
    take(0, {{0, 8}, {32, 8}, {64, 8}, {96, 1}});
    take(1, {{8, 8}, {40, 8}, {72, 8}, {97, 7}});
    take(2, {{16, 8}, {48, 8}, {80, 8}, {104, 8}, {120, 1}});
    take(3, {{24, 8}, {56, 8}, {88, 8}, {112, 8}, {121, 7}});
    // The loaded registers replace clock 239's: the blend state goes back to before its step.
    c_ = saved_c;
    prev_ = saved_prev;
    first_ = true;
  }
  uint8_t next() {
    if (!first_) {
      const unsigned none[4] = {0, 0, 0, 0};
      shift(none, 1000);
    }
    first_ = false;
    return blend();
  }

 private:
  static constexpr unsigned kLen[4] = {25, 31, 33, 39};
  static constexpr unsigned kTap[4][3] = {{20, 12, 8}, {24, 16, 12}, {28, 24, 4}, {36, 28, 4}};
  static constexpr unsigned kOut[4] = {23, 23, 31, 31};
  unsigned at(unsigned k, unsigned i) const { return static_cast<unsigned>(cell_[k] >> i) & 1; }
  // One clock; register k feeds back once it has taken kLen[k] bits (t counts from 0).
  void shift(const unsigned bits[4], unsigned t) {
    for (unsigned k = 0; k < 4; ++k) {
      unsigned nb = bits[k];
      if (t >= kLen[k]) {
        nb ^= at(k, kLen[k] - 1);
        for (unsigned e : kTap[k]) nb ^= at(k, e - 1);
      }
      cell_[k] = ((cell_[k] << 1) | (nb & 1)) & ((uint64_t{1} << kLen[k]) - 1);
    }
  }
  uint8_t blend() {
    unsigned y = 0, x = 0;
    for (unsigned k = 0; k < 4; ++k) {
      y += at(k, kOut[k]);
      x ^= at(k, kOut[k]);
    }
    static constexpr unsigned kT2[4] = {0, 3, 1, 2};
    const unsigned out = (x ^ c_) & 1;
    const unsigned nc = ((y + c_) >> 1) ^ c_ ^ kT2[prev_];
    prev_ = c_;
    c_ = nc & 3;
    return static_cast<uint8_t>(out);
  }
  uint64_t cell_[4] = {};
  unsigned c_ = 0, prev_ = 0;
  bool first_ = true;
};
}  // namespace

btair::Bits peer_e0_keystream(const uint8_t kc[16], const uint8_t addr[6], uint32_t clock, size_t n) {
  DeviceE0 g(kc, addr, clock & 0x3FFFFFF);
  btair::Bits out(n);
  for (size_t i = 0; i < n; ++i) out[i] = g.next();
  return out;
}

namespace {
btair::Bits peer_e0_stream(const btair::E0Cipher& c, uint32_t clk, size_t n) {
  return peer_e0_keystream(c.kc, c.master, clk >> 1 & 0x3FFFFFF, n);
}
}  // namespace

BtPeerDevice::BtPeerDevice(BtBaseband& baseband, Clock& clock, const Config& config)
    : bb_(baseband), clock_(clock), cfg_(config) {
  const uint64_t master = cfg_.role == Role::Master ? cfg_.bd_addr : cfg_.master_addr;
  master_lap_ = static_cast<uint32_t>(master & 0xFFFFFF);
  master_uap_ = static_cast<uint8_t>(master >> 24);
  hop_address_ = btair::hop_address(master);
  base_clock_ = cfg_.clock_at_zero;
  if (!cfg_.pcap_path.empty()) pcap_ = std::make_unique<btair::AirPcap>(cfg_.pcap_path);
  bb_.add_peer(btair::sync_word(master_lap_), BtBaseband::kAnyChannel,
               [this, alive = alive_](const BtBaseband::SentPacket& p, BtBaseband::Answer* a) {
                 return *alive && on_chip_packet(p, a);
               });
  master_talker_ = cfg_.role == Role::Master;
  if (cfg_.role == Role::Master)
    bb_.add_talker([this, alive = alive_](const BtBaseband::RxSlot& s, BtBaseband::Answer* a) {
      return *alive && on_window(s, a);
    });
}

double BtPeerDevice::native_clock(uint64_t counter) const {
  const double elapsed = (static_cast<double>(counter) - static_cast<double>(base_counter_)) / kCounterPerTick;
  return base_clock_ + elapsed * (1 + cfg_.drift_ppm * 1e-6);
}

double BtPeerDevice::piconet_clock(uint64_t counter) const {
  return native_clock(counter) + (cfg_.role == Role::Slave ? cfg_.piconet_offset : 0);
}

void BtPeerDevice::set_drift_ppm(double ppm) {
  const uint64_t now = clock_.now();
  base_clock_ = native_clock(now);
  base_counter_ = now;
  cfg_.drift_ppm = ppm;
}

uint8_t BtPeerDevice::channel_at(uint32_t clock) const {
  if (single_channel_ >= 0) return static_cast<uint8_t>(single_channel_);
  const std::vector<uint8_t>& map = afh_map_at(clock);
  return btair::hop_channel(hop_address_, clock, map.size() >= 10 ? map.data() : nullptr);
}

void BtPeerDevice::send_l2cap(const std::vector<uint8_t>& packet) {
  const size_t max = std::max<size_t>(btair::type_info(cfg_.tx_type, cfg_.edr).max_payload, 1);
  size_t at = 0;
  do {
    const size_t n = std::min(max, packet.size() - at);
    tx_.push_back({static_cast<uint8_t>(at ? 1 : 2), std::vector<uint8_t>(packet.begin() + at, packet.begin() + at + n),
                   false});
    at += n;
  } while (at < packet.size());
}

void BtPeerDevice::send_l2cap(size_t n_bytes) {
  std::vector<uint8_t> p(n_bytes);
  for (size_t i = 0; i < n_bytes; ++i) p[i] = static_cast<uint8_t>(i);
  send_l2cap(p);
}

void BtPeerDevice::send_lmp(const std::vector<uint8_t>& pdu) { lmp_tx_.push_back({3, pdu, true}); }

void BtPeerDevice::answer_lmp_with(const BtLmpScript& script) {
  lmp_handler_ = [script](const std::vector<uint8_t>& pdu) {
    std::vector<std::vector<uint8_t>> out;
    std::optional<BtLmpScript::Pdu> reply = script.answer(pdu);
    if (reply && !reply->empty()) {
      (*reply)[0] = static_cast<uint8_t>(((*reply)[0] & 0xFE) | (pdu[0] & 1));
      out.push_back(*reply);
    }
    return out;
  };
}

void BtPeerDevice::record_sent(const btair::Packet& p, uint32_t channel, uint64_t start, bool hec_ok, bool crc_ok,
                               bool edr) {
  sent_.push_back(p);
  if (pcap_)
    pcap_->write(p, static_cast<uint8_t>(channel), master_lap_, master_uap_, us_of(start), hec_ok, crc_ok, edr);
}

bool BtPeerDevice::on_chip_packet(const BtBaseband::SentPacket& p, BtBaseband::Answer* answer) {
  if (!connected_) return false;  // a page scan: nothing of the piconet is its yet
  // The chip's packet comes where this device expects the other side's slot:
  // the master's for a slave, the slave's for a master.
  const bool slave = cfg_.role == Role::Slave;
  const double pc = piconet_clock(p.start);
  const double k = nearest_boundary(pc, slave ? 0 : 2);
  if (std::fabs(pc - k) > kWindow) {
    ++missed_;
    return false;
  }
  const uint32_t clock = static_cast<uint32_t>(static_cast<int64_t>(k)) & 0x0FFFFFFF;
  if (asleep(clock)) {
    asleep_missed_.push_back(clock);
    return false;
  }
  if (p.channel != channel_at(clock)) {
    ++missed_;
    return false;
  }
  btair::AclMic mic{};
  btair::Bits stream;
  if (!ccm_ && e0_rx_) stream = peer_e0_stream(e0_, clock, 16 + 8 * 1023 + 16);
  const btair::Decoded d =
      ccm_ ? btair::decode_sealed(p.air, btair::sync_word(master_lap_), master_uap_, clock, p.edr, &mic)
           : btair::decode_sync(p.air, btair::sync_word(master_lap_), master_uap_, clock, 0, p.edr,
                                stream.empty() ? nullptr : &stream);
  if (!d.sync) {
    ++missed_;
    return false;
  }
  if (slave) cfg_.piconet_offset += k - pc;  // a slave keeps to the master's timing
  Heard h{p.start, p.channel, d.hec_ok, d.crc_ok, d.header, d.llid, d.payload};
  h.edr = p.edr;
  h.voice = d.voice;
  if (d.hec_ok && voice_test_type(d.header.type)) h.payload = p.payload;  // not coded on the air
  heard_.push_back(h);
  if (pcap_) {
    btair::Packet rec;
    rec.header = d.hec_ok ? d.header : btair::Header{static_cast<uint8_t>(p.lt_addr & 7), p.type, p.flow, p.arqn, p.seqn};
    rec.llid = h.llid;
    rec.payload_flow = d.payload_flow;
    rec.payload = d.hec_ok ? d.payload : p.payload;
    rec.voice = d.voice;
    pcap_->write(rec, static_cast<uint8_t>(p.channel), master_lap_, master_uap_, us_of(p.start), d.hec_ok, h.crc_ok,
                 p.edr);
  }
  if (!d.hec_ok) {
    ++hec_err_;
    arqn_ = 0;
    return false;
  }
  bool voice_answered = false;
  if (on_voice_packet(d, p, clock, answer, &voice_answered)) return voice_answered;
  if (d.header.lt_addr != cfg_.lt_addr) {
    arqn_ = 0;
    return false;
  }
  reply_heard_ = true;
  take(d, p, mic);
  heard_in_attempt(clock, p.slots);
  if (!slave) return false;
  // A slave answers in the slot after the master's packet.
  const uint32_t reply_clock = (clock + 2 * p.slots) & 0x0FFFFFFF;
  return next_packet(reply_clock, answer);
}

void BtPeerDevice::take(const btair::Decoded& d, const BtBaseband::SentPacket& p, const btair::AclMic& mic) {
  peer_flow_ = d.header.flow;
  // The ARQN acknowledges the fragment in flight.
  if (in_flight_ && d.header.arqn) {
    last_acked_ = flight_;
    have_acked_ = true;
    in_flight_ = false;
    // A voice packet (a test packet of an HV or EV type) has no sequence number
    // of the ACL's: the next data packet goes with the same SEQN.
    if (flight_.lmp || !voice_test_type(cfg_.tx_type)) tx_seqn_ ^= 1;
    if (ccm_) ++ccm_tx_count_;
  }
  const btair::TypeInfo t = btair::type_info(d.header.type, p.edr);
  if (d.header.type <= 1 || !(t.has_payload && t.crc)) return;  // NULL, POLL, no CRC
  if (!d.crc_ok) {
    ++crc_err_;
    arqn_ = 0;
  } else if (stopped_ || nak_) {
    if (nak_ && !stopped_) --nak_;
    arqn_ = 0;
  } else if (d.header.seqn == rx_seqn_) {
    ++dups_;  // a repeat of what was taken: acknowledged, not taken again
    arqn_ = 1;
  } else {
    std::vector<uint8_t> bytes = d.payload;
    if (ccm_ && !ccm_open(d.header, d.llid, bytes, mic)) {
      ++mic_failures_;  // NAKed: the chip sends it again with the same counter
      arqn_ = 0;
      return;
    }
    if (ccm_) ++ccm_rx_count_;
    rx_seqn_ = d.header.seqn;
    arqn_ = 1;
    take_payload(d.llid, bytes);
  }
}

void BtPeerDevice::start_aes_ccm(const std::array<uint8_t, 16>& key, const std::array<uint8_t, 8>& iv) {
  ccm_ = true;
  ccm_key_ = key;
  ccm_iv_ = iv;
  ccm_tx_count_ = ccm_rx_count_ = 0;
}

// The nonce carries the direction: set for the master's packets.
bool BtPeerDevice::ccm_open(const btair::Header& h, uint8_t llid, std::vector<uint8_t>& bytes,
                            const btair::AclMic& mic) const {
  const bool from_master = cfg_.role == Role::Slave;
  const auto counter = btair::acl_counter(ccm_rx_count_, llid == 1 && bytes.empty(), from_master);
  return btair::acl_open(ccm_key_.data(), btair::acl_nonce(counter.data(), ccm_iv_.data()),
                         btair::acl_aad(h.lt_addr, h.type, llid), bytes, mic);
}

void BtPeerDevice::ccm_seal(const btair::Header& h, uint8_t llid, std::vector<uint8_t>& bytes, uint64_t count,
                            btair::AclMic* mic) const {
  const bool from_master = cfg_.role == Role::Master;
  const auto counter = btair::acl_counter(count, llid == 1 && bytes.empty(), from_master);
  (void)btair::acl_seal(ccm_key_.data(), btair::acl_nonce(counter.data(), ccm_iv_.data()),
                        btair::acl_aad(h.lt_addr, h.type, llid), bytes, mic);
}

void BtPeerDevice::take_payload(uint8_t llid, const std::vector<uint8_t>& bytes) {
  if (llid == 3) {
    if (switch_accept_ && bytes.size() >= 5 && bytes[0] >> 1 == 19) {
      // LMP_switch_req: a slave announces its slot offset (0: it keeps the old
      // piconet's timing), then accepts; the switch is armed for the instant.
      lmp_rx_.push_back(bytes);
      const uint8_t tid = bytes[0] & 1;
      if (cfg_.role == Role::Slave) {
        std::vector<uint8_t> off = {static_cast<uint8_t>(52 << 1 | tid), 0, 0};
        for (int i = 0; i < 6; ++i) off.push_back(static_cast<uint8_t>(cfg_.bd_addr >> (8 * i)));
        send_lmp(off);
      }
      send_lmp({static_cast<uint8_t>(3 << 1 | tid), 19});
      arm_switch(2u * (bytes[1] | bytes[2] << 8 | bytes[3] << 16 | static_cast<uint32_t>(bytes[4]) << 24));
      return;
    }
    lmp_rx_.push_back(bytes);
    (void)take_set_afh(bytes);
    if (lmp_handler_)
      for (const std::vector<uint8_t>& r : lmp_handler_(bytes)) send_lmp(r);
    return;
  }
  if (llid == 2) l2cap_partial_.clear();
  else if (llid != 1 || l2cap_partial_.empty()) return;  // a continuation without a start
  l2cap_partial_.insert(l2cap_partial_.end(), bytes.begin(), bytes.end());
  if (l2cap_partial_.size() >= 4) {
    const size_t want = 4 + (l2cap_partial_[0] | l2cap_partial_[1] << 8);
    if (l2cap_partial_.size() >= want) {
      l2cap_.push_back(l2cap_partial_);
      l2cap_partial_.clear();
    }
  }
}

bool BtPeerDevice::next_packet(uint32_t clock, BtBaseband::Answer* answer) {
  if (silent_) {
    --silent_;
    return false;
  }
  const bool slave = cfg_.role == Role::Slave;
  btair::Packet pk;
  bool edr = false;  // its payload in the EDR coding
  pk.header = {cfg_.lt_addr, slave ? kNull : kPoll, static_cast<uint8_t>(!stopped_), arqn_, tx_seqn_};
  const Fragment* data = nullptr;
  if (peer_flow_) {
    if (repeat_ && have_acked_ && !in_flight_) {
      repeat_ = false;
      data = &last_acked_;
      pk.header.seqn = tx_seqn_ ^ 1;  // the SEQN it went with
    } else if (in_flight_) {
      data = &flight_;  // resent with its TYPE and SEQN
    } else if (!lmp_tx_.empty() || !tx_.empty()) {
      // LMP before L2CAP, but never while a fragment is in flight.
      std::deque<Fragment>& q = lmp_tx_.empty() ? tx_ : lmp_tx_;
      flight_ = q.front();
      q.pop_front();
      in_flight_ = true;
      data = &flight_;
    }
  }
  if (data) {
    pk.header.type = data->lmp ? kDm1 : cfg_.tx_type;
    edr = !data->lmp && cfg_.edr;
    pk.llid = data->llid;
    pk.payload_flow = static_cast<uint8_t>(!stopped_);
    pk.payload = data->bytes;
    pk.voice = data->voice;
  }
  if (wrong_lt_) {
    --wrong_lt_;
    pk.header.lt_addr = static_cast<uint8_t>(cfg_.lt_addr % 7 + 1);  // another non-broadcast address
  }
  const bool seal = ccm_ && data;
  btair::AclMic mic{};
  if (seal) {
    // A repeat of the last acknowledged fragment goes with the counter it had.
    const bool repeat = data == &last_acked_;
    ccm_seal(pk.header, pk.llid, pk.payload, repeat && ccm_tx_count_ ? ccm_tx_count_ - 1 : ccm_tx_count_, &mic);
    if (bad_mic_) {
      --bad_mic_;
      mic[0] ^= 1;
    }
  }
  btair::Bits stream;
  if (!seal && e0_tx_) stream = peer_e0_stream(e0_, clock, 16 + 8 * pk.payload.size() + 16);
  btair::Bits air = seal ? btair::encode_sealed(pk, master_lap_, master_uap_, clock, edr, mic)
                         : btair::encode(pk, master_lap_, master_uap_, clock, edr, stream.empty() ? nullptr : &stream);
  bool hec_ok = true, crc_ok = true;
  if (bad_hec_) {
    --bad_hec_;
    air[72] ^= 1;  // two bits of the first header triple
    air[73] ^= 1;
    hec_ok = false;
  } else if (data && (bad_crc_ || (channel_at(clock) >= bad_crc_from_ && channel_at(clock) <= bad_crc_to_))) {
    if (bad_crc_) --bad_crc_;
    // Two bits of one payload codeword (a DV's data field follows its voice field).
    const size_t at = kHeaderEnd + 8u * btair::type_info(pk.header.type, edr).voice_bytes + 20;
    air[at] ^= 1;
    air[at + 1] ^= 1;
    crc_ok = false;
  }
  answer->air = std::move(air);
  if (data && !data->lmp) voice_test_answer(*data, pk.header.type, answer);
  answer->channel = channel_at(clock);
  answer->edr = edr;
  answer->slots = btair::type_info(pk.header.type, edr).slots;
  // Where the chip's slot starts for this clock: the answer's instant.
  const double now_clock = piconet_clock(clock_.now());
  const double lead = (static_cast<double>(clock) - now_clock) * kCounterPerTick;
  const uint64_t start = clock_.now() + static_cast<uint64_t>(std::max(0.0, lead));
  record_sent(pk, answer->channel, start, hec_ok, crc_ok, edr);
  return true;
}

bool BtPeerDevice::on_window(const BtBaseband::RxSlot& slot, BtBaseband::Answer* answer) {
  if (cfg_.role != Role::Master) return false;  // a master that became slave polls no more
  // A window that listens for another access code (another piconet's, or a page
  // scan's) is left to the device that sends it: this master is not heard there.
  if (slot.sync && slot.sync != btair::sync_word(master_lap_)) return false;
  // A master sends in its own slots: the chip hears it when its window opens
  // within the uncertainty of the master's slot start.
  const double pc = piconet_clock(slot.start);
  double k = nearest_boundary(pc, 0);
  if (slot.search) {
    // A widened reception: the first of its slot starts from the window's opening
    // (less the uncertainty) on, when it falls inside the search.
    k = std::ceil((pc - kWindow) / 4) * 4;
    if ((k - pc) * kCounterPerTick / (1 + cfg_.drift_ppm * 1e-6) > static_cast<double>(slot.search)) return false;
  } else if (std::fabs(pc - k) > kWindow) {
    return false;
  }
  const uint32_t clock = static_cast<uint32_t>(static_cast<int64_t>(k)) & 0x0FFFFFFF;
  if (switching_at(clock)) return false;  // from the switch instant on the old piconet is quiet
  if (asleep(clock)) return false;
  const bool has = in_flight_ || repeat_ || (peer_flow_ && (!lmp_tx_.empty() || !tx_.empty()));
  const bool due = ((clock - last_poll_clock_) & 0x0FFFFFFF) >= 2 * cfg_.poll_interval;
  if (!has && !due) return false;
  last_poll_clock_ = clock;
  // Nothing heard from the slave since its last packet: that packet (if any) was
  // not received, so it is not acknowledged.
  if (!reply_heard_) arqn_ = 0;
  reply_heard_ = false;
  if (!next_packet(clock, answer)) return false;
  // The packet starts at its own slot boundary, early or late against the window.
  answer->timing = std::llround((k - pc) * kCounterPerTick * 5 / (1 + cfg_.drift_ppm * 1e-6));
  return true;
}

}  // namespace sim
