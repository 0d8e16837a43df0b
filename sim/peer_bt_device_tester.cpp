// The remote device's receiver of the chip's synchronization train and
// connectionless slave broadcast (see peer_bt_device.h).
#include "peer_bt_device.h"

#include <algorithm>

#include "chip_bt_air_edr.h"

namespace sim {

namespace {
constexpr uint8_t kTypeDm3 = 10;
// The parser in the hook reads up to byte 26, so checking against this size keeps its fixed
// offsets in range.
constexpr size_t kTrainPayload = 28;

uint32_t u32_at(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
}  // namespace

void BtPeerDevice::start_broadcast_receiver(uint8_t lt_addr) {
  // The hook holds its own share of the alive flag and tests it before touching a member, so a
  // call after that flag is cleared ends at once. Every path returns false: the receiver listens
  // and never answers.
  bb_.add_peer(btair::sync_word(master_lap_), BtBaseband::kAnyChannel,
               [this, alive = alive_, lt_addr](const BtBaseband::SentPacket& p, BtBaseband::Answer*) {
                 if (!*alive || p.id || p.air.empty()) return false;
                 const btair::Decoded d = btair::decode_sync(p.air, bb_.access_code_of(p), master_uap_, p.activity_clock);
                 if (!d.sync || !d.hec_ok) return false;
                 if (d.header.lt_addr == 0 && d.header.type == kTypeDm3) {
                   // A train packet is recorded even when its CRC failed or its payload is short.
                   // A short one keeps its length, with the parsed fields left at zero.
                   TrainHeard t{};
                   t.start = p.start;
                   t.channel = p.channel;
                   t.crc_ok = d.crc_ok;
                   t.length = d.payload.size();
                   if (d.payload.size() >= kTrainPayload) {
                     const std::vector<uint8_t>& b = d.payload;
                     t.clock = u32_at(b, 0);
                     t.instant = u32_at(b, 4);
                     for (size_t i = 0; i < 10; ++i) t.channel_map[i] = b[8 + i];
                     for (size_t i = 0; i < 6; ++i) t.master_addr |= uint64_t{b[18 + i]} << (8 * i);
                     t.interval = static_cast<uint16_t>(b[24] | b[25] << 8);
                     t.lt_addr = b[26];
                   }
                   trains_.push_back(t);
                 } else if (lt_addr && d.header.lt_addr == lt_addr) {
                   // A zero lt_addr switches this branch off, leaving a receiver of the train
                   // alone.
                   broadcasts_.push_back({p.start, p.channel, d.header, d.crc_ok, p.encrypted, d.payload});
                 }
                 return false;
               });
}

}  // namespace sim

namespace sim {

std::vector<uint8_t> BtPeerDevice::test_activate_pdu() { return {56 << 1}; }

std::vector<uint8_t> BtPeerDevice::test_control_pdu(uint8_t scenario, uint8_t hopping, uint8_t tx_freq,
                                                    uint8_t rx_freq, uint8_t power, uint8_t poll_period,
                                                    uint8_t packet_type, uint16_t length) {
  std::vector<uint8_t> p = {57 << 1, scenario, hopping, tx_freq, rx_freq, power, poll_period, packet_type,
                            static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8)};
  // The XOR starts at index 1, so the opcode byte stays plain. A length of 339 (0x0153) is stored
  // as 0x53, 0x01 and leaves as 0x06, 0x54.
  for (size_t i = 1; i < p.size(); ++i) p[i] ^= 0x55;
  return p;
}

void BtPeerDevice::send_test_packet(const std::vector<uint8_t>& payload) {
  Fragment f{2, payload, false};
  if (btair::type_info(cfg_.tx_type, cfg_.edr).voice_bytes) {
    // The voice field takes at most ten bytes and the data field the rest: 25 bytes split 10 and
    // 15, while 4 all go to voice and leave the data empty.
    const size_t v = std::min<size_t>(10, payload.size());
    f.voice.assign(payload.begin(), payload.begin() + static_cast<long>(v));
    f.bytes.erase(f.bytes.begin(), f.bytes.begin() + static_cast<long>(v));
  }
  tx_.push_back(f);
}

bool BtPeerDevice::voice_test_type(uint8_t type) {
  // Only the low four bits decide, so 0x17 is treated as 7.
  const uint8_t t = type & 0xF;
  return (t >= 5 && t <= 7) || t == 12 || t == 13;
}

void BtPeerDevice::voice_test_answer(const Fragment& f, uint8_t type, BtBaseband::Answer* answer) const {
  // For other types the answer is left untouched.
  if (!voice_test_type(type)) return;
  answer->voice_payload = true;
  answer->type = type;
  answer->llid = 0;
  answer->payload = f.bytes;
}

std::vector<uint8_t> BtPeerDevice::prbs9(size_t n) {
  std::vector<uint8_t> out(n, 0);
  // The register starts with all ones, so each call gives the same sequence, beginning 0xFF, 0xC1.
  uint32_t r = 0x1FF;
  for (size_t i = 0; i < 8 * n; ++i) {
    const uint32_t bit = r & 1;
    out[i / 8] = static_cast<uint8_t>(out[i / 8] | bit << (i % 8));
    // Bit 0 goes out, least significant bit of each byte first, and its XOR with bit 4 re-enters
    // at bit 8, which keeps the register nine bits wide.
    r = (r >> 1) | ((bit ^ (r >> 4 & 1)) << 8);
  }
  return out;
}

BtPeerDevice::TestCount BtPeerDevice::count_test_packets(uint8_t scenario, uint8_t type, size_t length,
                                                         size_t from) const {
  TestCount c;
  // Scenario 4 uses the PRBS instead; values not listed expect zeros.
  const uint8_t pattern = scenario == 2 ? 0xFF : scenario == 3 ? 0xAA : scenario == 9 ? 0xF0 : 0x00;
  const std::vector<uint8_t> prbs = prbs9(length);
  for (size_t k = from; k < heard_.size(); ++k) {
    const Heard& h = heard_[k];
    if (!h.hec_ok || h.header.type != type || h.header.lt_addr != cfg_.lt_addr || h.llid == 3) continue;
    ++c.packets;
    c.channels.push_back(h.channel);
    c.starts.push_back(h.start);
    // Voice goes first, undoing the split made by send_test_packet.
    std::vector<uint8_t> got = h.voice;
    got.insert(got.end(), h.payload.begin(), h.payload.end());
    if (got.size() == length) ++c.right_length;
    // Only the overlap is compared: missing or surplus bytes show in right_length, not as bit
    // errors.
    for (size_t i = 0; i < got.size() && i < length; ++i) {
      const uint8_t want = scenario == 4 ? prbs[i] : pattern;
      c.bit_errors += static_cast<size_t>(__builtin_popcount(static_cast<unsigned>(got[i] ^ want)));
    }
  }
  return c;
}

}  // namespace sim
