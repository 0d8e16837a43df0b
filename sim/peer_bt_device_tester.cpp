// The remote device's receiver of the chip's synchronization train and
// connectionless slave broadcast (see peer_bt_device.h).
#include "peer_bt_device.h"

namespace sim {

namespace {
constexpr uint8_t kTypeDm3 = 10;
constexpr size_t kTrainPayload = 28;

uint32_t u32_at(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
}  // namespace

void BtPeerDevice::start_broadcast_receiver(uint8_t lt_addr) {
  bb_.add_peer(btair::sync_word(master_lap_), BtBaseband::kAnyChannel,
               [this, alive = alive_, lt_addr](const BtBaseband::SentPacket& p, BtBaseband::Answer*) {
                 if (!*alive || p.id || p.air.empty()) return false;
                 const btair::Decoded d = btair::decode_sync(p.air, bb_.access_code_of(p), master_uap_, p.activity_clock);
                 if (!d.sync || !d.hec_ok) return false;
                 if (d.header.lt_addr == 0 && d.header.type == kTypeDm3) {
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
                   broadcasts_.push_back({p.start, p.channel, d.header, d.crc_ok, p.encrypted, d.payload});
                 }
                 return false;
               });
}

}  // namespace sim
