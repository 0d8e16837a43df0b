// Acknowledged, burst and advanced-burst transfers of the current channel, packet
// by packet: the analysis of a received transfer packet, the transfer's state
// machine, its end with the host's events, and the advanced burst's hop list.
#include <cstring>

#include "ant.h"

AntTransfer ant_transfer;

namespace {

constexpr uint8_t kKindMask = 3;
constexpr uint8_t kSender = 4;
constexpr uint8_t kNeedData = 8;
constexpr uint8_t kReceivingSide = 0x40;  // bit 6 of T: this side receives the transfer

// The transfer's retry count: bits 4-7 of the transfer state.
void clear_retries() { ant_engine.transfer_state &= 0x0F; }
// Counts one more retry; false once more than 4 have been used.
bool retry_allowed() {
  uint8_t& st = ant_engine.transfer_state;
  const uint32_t n = (st >> 4) + 1u;
  st = static_cast<uint8_t>((st & 0x0F) | (n > 15 ? 15u : n) << 4);
  return n <= 4;
}

void to_host(uint8_t ch) {
  ant_channels[ch].flags |= ANT_CF_MSG_WAITS;
  ant_engine_queue_event(ch, ANT_EV_RX_DATA);
}

// A received burst packet for the host as burst data (0x50): its channel byte
// carries the host's sequence (0 first, then 1, 2, 3, 1, ...) and, for the
// transfer's last packet, bit 7, as the host numbers the bursts it sends.
void burst_to_host(uint8_t ch, bool last) {
  AntTransfer& x = ant_transfer;
  AntChannel& c = ant_channels[ch];
  c.rx_burst = static_cast<uint8_t>(1 | (c.adv_rx_entries ? 2 : 0) | x.rx_sequence << 5 | (last ? 0x80 : 0));
  x.rx_sequence = x.rx_sequence >= 3 ? 1 : static_cast<uint8_t>(x.rx_sequence + 1);
  to_host(ch);
}

uint8_t capped(uint32_t v) { return static_cast<uint8_t>(v > 12 ? 12 : v); }

// The sender's next packet from the burst buffer: 8 bytes into the channel's
// record, or, once an advanced burst is agreed, the agreed number of 8-byte
// entries into the transmit buffer (flags 0x83; byte 5 is 0 for a full packet,
// or 0x10 plus the number of entries for a short last one whose rest is zero).
bool take_next(AntChannel& c) {
  AntTransfer& x = ant_transfer;
  if (!x.adv_active || x.agreed_size == 0) {
    if (!ant_burst_take(c.data + 1)) return false;
    x.from_buf = 0;
    return true;
  }
  uint8_t got = 0;
  uint8_t* data = x.tx_buf + 6;
  std::memset(data, 0, sizeof x.tx_buf - 6);
  while (got < x.agreed_size && ant_burst_take(data + 8 * got)) ++got;
  if (!got) return false;
  std::memcpy(x.tx_buf, c.id, 4);
  x.tx_buf[5] = got == x.agreed_size ? uint8_t{0} : static_cast<uint8_t>(0x10 | got);
  x.tx_flags |= 0x01;
  x.from_buf = 1;
  x.new_data = 1;
  return true;
}

}  // namespace

uint8_t ant_transfer_check(uint8_t r) {
  AntTransfer& x = ant_transfer;
  uint8_t& t = x.tx_flags;
  if (!(r & ANT_PF_TRANSFER)) return 0;
  if ((ant_engine.transfer_state & kKindMask) == 0) {
    if (r & 0x50) return 7;
    x.saved_flags = t;
    ant_engine.packet_length = 13;
    clear_retries();
    x.stall = ant_engine.adv.stall_count;
    t = static_cast<uint8_t>((t & 0x0F) | (r & 0xF0));
    return 1;
  }
  if (!((t ^ r) & 0x40)) return 5;
  if ((((t ^ r) >> 4) & 1) == ((t >> 6) & 1)) return 3;
  if (r & ANT_PF_LAST) {
    if (t & ANT_PF_LAST) return 4;
    t |= ANT_PF_LAST;
  }
  return 2;
}

// The acknowledgement rule both sides follow. Bit 6 of a transfer packet tells
// the direction: clear in every packet of the side that sends the transfer, set
// in every packet of the side that receives it (the receiving side's T has bit 6).
// Bit 4 is the sequence bit: the sender toggles it for each new packet, and the
// receiver's acknowledgement carries the sequence it expects next, so it is the
// received bit toggled. A transfer starts from a packet with bits 6 and 4 clear,
// which the receiver answers with R's bits 6 and 4 toggled. After that, a packet
// that passes the analysis differs from T in bit 6 (it comes the other way) and,
// on the sending side only, in bit 4 (the acknowledgement asks for the next
// packet); a next packet therefore moves this side's own sequence bit on: T's bit
// 4 toggles and bit 6 keeps the side's direction. A repeat (the peer missed our
// last packet) leaves bit 4 of T XOR R equal to bit 6 of T and is answered with T
// unchanged as a retry.
uint8_t ant_transfer_step(uint8_t ch, uint8_t result, uint8_t r) {
  AntTransfer& x = ant_transfer;
  uint8_t& st = ant_engine.transfer_state;
  AntChannel& c = ant_channels[ch];
  switch (result) {
    case 0: to_host(ch); return 0;
    case 1:
      st = static_cast<uint8_t>((st & ~kKindMask) | 1);
      // T holds R's high nibble and this side's low bits, without the master and
      // marker bits: a master reads those in a reply as a timing correction.
      x.tx_flags = static_cast<uint8_t>((x.tx_flags ^ 0x50) & ~0x0Cu);
      clear_retries();
      x.rx_sequence = 0;
      if (c.flags & ANT_CF_NEED_DATA) st |= kNeedData;
      c.adv_rx_entries = 0;
      if (!(r & ANT_PF_LAST)) {
        ant_cx_activity(ch, 1);
        burst_to_host(ch, false);
      } else {
        c.rx_burst = 0;  // acknowledged data (0x4F), delivered at the end
      }
      x.level = 2;
      return 1;
    case 2:
      st = static_cast<uint8_t>((st & ~kKindMask) | 2);
      if (x.tx_flags & kReceivingSide) {
        x.tx_flags ^= 0x10;
        clear_retries();
        // Negotiation packets carry no data for the host.
        if (!x.neg_built && !(r & ANT_PF_LAST)) burst_to_host(ch, false);
      } else if (x.neg_built || take_next(c)) {
        // The negotiation's answer, or the next data, goes out as a new packet.
        x.tx_flags ^= 0x10;
        clear_retries();
        if (!x.neg_built && ant_engine.burst.host_complete && ant_burst_used() == 0) x.tx_flags |= ANT_PF_LAST;
      } else {
        // Nothing new from the host: the last packet goes out again unchanged
        // (the receiver answers it as a repeat) and counts as a retry, so a
        // host that stops supplying data fails the transfer.
        c.flags |= ANT_CF_NEED_DATA;
        if (!retry_allowed()) {
          ant_transfer_end(ch, false);
          return 0;
        }
      }
      x.level = 0;
      return 1;
    case 3:
    case 6:
      if (!retry_allowed()) {
        ant_transfer_end(ch, false);
        return 0;
      }
      st = static_cast<uint8_t>((st & ~kKindMask) | 3);
      if (result == 6 && !(r & 0x04)) {
        ant_transfer_end(ch, true);
        return 0;
      }
      return 1;
    case 4: ant_transfer_end(ch, true); return 0;
    default: ant_transfer_end(ch, false); return 0;
  }
}

void ant_transfer_end(uint8_t ch, bool completed) {
  AntTransfer& x = ant_transfer;
  AntChannel& c = ant_channels[ch];
  const bool receiving = (x.tx_flags & kReceivingSide) != 0 && !(ant_engine.transfer_state & kSender);
  if (receiving) {
    if (completed) {
      if (c.rx_burst) burst_to_host(ch, true);
      else to_host(ch);
    } else {
      ant_engine_queue_event(ch, ANT_EV_TRANSFER_RX_FAILED);
    }
    ant_cx_activity_end(ch, completed ? 1 : 2);
  } else {
    if (completed) {
      ant_engine_queue_event(ch, ANT_EV_TRANSFER_TX_COMPLETED);
    } else {
      if (ant_engine.burst.owner == ch) ant_engine.burst.failed = 1;
      ant_engine_queue_event(ch, ANT_EV_TRANSFER_TX_FAILED);
      ant_engine.burst.expected = 0;
    }
    ant_cx_activity_end(ch, completed ? 1 : 2);
  }
  ant_engine.packet_length = 13;
  x.hopping = 0;
  x.hop_counter = 6;
  x.agreed_size = 0;
  x.neg_state = 0;
  x.adv_active = 0;
  x.adv_length = 0;
  x.from_buf = 0;
  x.neg_built = 0;
  const bool need = (ant_engine.transfer_state & kNeedData) != 0;
  ant_engine.transfer_state = 0;
  c.data[0] = x.saved_flags ? x.saved_flags : uint8_t{ANT_PF_HOST};
  if (need) c.flags |= ANT_CF_NEED_DATA;
  else c.flags &= ~ANT_CF_NEED_DATA;
}

void ant_hop_list(uint16_t engine_time, uint8_t rf, uint8_t previous_sixth, uint8_t out[6]) {
  const uint8_t t = capped(engine_time & 15u);
  const uint8_t u = capped((rf & 15u) ^ t);
  const uint8_t v = capped((rf >> 4) ^ u);
  out[0] = static_cast<uint8_t>(t + 3);
  out[1] = static_cast<uint8_t>(u + 0x10);
  out[2] = static_cast<uint8_t>(v + 0x1D);
  out[3] = static_cast<uint8_t>(t + 0x2A == 0x32 ? 0x30 : t + 0x2A);
  uint8_t fifth = static_cast<uint8_t>(u + 0x37);
  if (fifth == 0x39 || previous_sixth == 0x42) fifth = static_cast<uint8_t>(fifth - 2);
  out[4] = fifth;
  out[5] = static_cast<uint8_t>(v + 0x44);
}

uint8_t ant_hop_channel(const uint8_t list[6], uint8_t counter, uint8_t rf) {
  return counter < 6 ? list[counter] : rf;
}

uint8_t ant_hop_next(uint8_t counter) {
  if (counter == 0xFF) return 0;
  if (counter == 0xFE) return 0xFF;
  return counter >= 5 ? 0 : static_cast<uint8_t>(counter + 1);
}

namespace {

// A negotiation packet in the transmit buffer: the channel id, flags with bit 0
// (from the transmit buffer), the command byte and its bytes.
void neg_packet(const uint8_t* id, uint8_t command, const uint8_t* bytes, uint32_t n) {
  AntTransfer& x = ant_transfer;
  std::memset(x.tx_buf, 0, sizeof x.tx_buf);
  std::memcpy(x.tx_buf, id, 4);
  x.tx_buf[4] = static_cast<uint8_t>(x.tx_flags | 1);
  x.tx_buf[5] = command;
  if (n) std::memcpy(x.tx_buf + 6, bytes, n > 7 ? 7 : n);
  ant_engine.packet_length = 13;
  x.from_buf = 1;
  x.neg_built = 1;
}

}  // namespace

uint8_t ant_adv_negotiate(const uint8_t* rx, bool sender, uint16_t engine_time, uint8_t rf) {
  AntTransfer& x = ant_transfer;
  const AntAdvBurstConfig& cfg = ant_engine.adv;
  const uint8_t command = rx[5];
  // Advanced burst is active once the negotiation is over: the agreed packet
  // length and the hop counter apply from then on (negotiation packets are 13
  // bytes on the sender's own RF channel).
  if (!sender) {
    // Only negotiation packets are answered from the transmit buffer; the agreed
    // data packets get the plain acknowledgement.
    if (command != 0x20 && command != 0x23) {
      x.from_buf = 0;
      return 0;
    }
    if (command == 0x20) {
      x.agreed_size = rx[6] > 3 ? uint8_t{3} : rx[6];
      x.features = rx[7];
      x.hopping = rx[7] & 1;
      x.hop_counter = 6;
      x.adv_length = static_cast<uint8_t>(8 * x.agreed_size + 6);
      if (!x.hopping) x.adv_active = 1;
    }
    if (command == 0x23) {
      x.hop_counter = rx[6];
      std::memcpy(x.hop_list, rx + 7, 6);
      neg_packet(rx, 0x24, rx + 6, 7);
      x.adv_active = 1;
      return 0;
    }
    const uint8_t caps[6] = {cfg.max_size, 1, 0, 0, 0, 0};
    neg_packet(rx, 0x22, caps, sizeof caps);
    return 0;
  }
  switch (x.neg_state) {
    case 0: {
      if (command != 0x22) return 0;
      const uint8_t peer_max = rx[6], peer_features = rx[7];
      x.agreed_size = peer_max < cfg.max_size ? peer_max : cfg.max_size;
      if (cfg.required & ~peer_features) return 5;
      x.features = static_cast<uint8_t>(cfg.required | (cfg.optional & peer_features));
      x.neg_state = 0xFF;
      const uint8_t offer[7] = {x.agreed_size, static_cast<uint8_t>(cfg.required | cfg.optional), 0, 0, 0, 0, 0};
      neg_packet(rx, 0x20, offer, sizeof offer);
      return 0;
    }
    case 0xFF:
      if (command != 0x22) return 5;
      x.adv_length = static_cast<uint8_t>(8 * x.agreed_size + 6);
      if (x.features & 1) {
        x.neg_state = 1;
        uint8_t list[7] = {0xFE};
        ant_hop_list(engine_time, rf, x.hop_list[5], list + 1);
        std::memcpy(x.hop_list, list + 1, 6);
        neg_packet(rx, 0x23, list, sizeof list);
      } else {
        x.neg_state = 0;
        x.adv_active = 1;
      }
      return 0;
    case 1:
      if (command != 0x24) return 0;
      x.hopping = 1;
      x.hop_counter = 0xFE;
      x.neg_state = 0;
      x.adv_active = 1;
      return 0;
    default: return 0;
  }
}

void ant_adv_capabilities(const uint8_t* rx) {
  const uint8_t caps[6] = {ant_engine.adv.max_size, 1, 0, 0, 0, 0};
  neg_packet(rx, 0x22, caps, sizeof caps);
}

void ant_adv_take_rx(uint8_t ch, const uint8_t* rx) {
  AntTransfer& x = ant_transfer;
  AntChannel& c = ant_channels[ch];
  const uint8_t size = x.agreed_size > 3 ? uint8_t{3} : x.agreed_size;
  uint8_t n = rx[5] == 0 ? size : static_cast<uint8_t>(rx[5] & 0x0F);
  if (n > size) n = size;
  c.adv_rx_entries = n;
  if (n) std::memcpy(c.adv_rx, rx + 6, 8u * n);
}
