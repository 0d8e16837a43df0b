// The remote device's synchronous link (see peer_bt_device.h, start_voice).
#include <algorithm>

#include "peer_bt_device.h"

namespace sim {

namespace {
constexpr double kCounterPerTick = 6000.0;
constexpr uint8_t kPoll = 1, kDv = 8;
// Types 6 and 7 are in both this set and the next, so voice_.esco, not the type, decides how such
// a packet is read.
bool hv_type(uint8_t type) { return type >= 5 && type <= 7; }
bool ev_type(uint8_t type) { return type == 6 || type == 7 || type == 12 || type == 13; }
}  // namespace

void BtPeerDevice::start_voice(const VoiceLink& link, VoiceSource source) {
  voice_ = link;
  voice_source_ = std::move(source);
  voice_on_ = true;
  voice_instances_ = 0;
  voice_heard_in_instance_ = false;
}

// True means the packet belonged to the voice link; answered tells separately whether a reply was
// filled in, as a master takes voice without replying here.
bool BtPeerDevice::on_voice_packet(const btair::Decoded& d, const BtBaseband::SentPacket& p, uint32_t clock,
                                   BtBaseband::Answer* answer, bool* answered) {
  *answered = false;
  if (!voice_on_) return false;
  const uint8_t type = d.header.type;
  if (voice_.esco) {
    if (voice_.lt_addr == 0 || d.header.lt_addr != voice_.lt_addr) return false;
    if (type != kPoll && !ev_type(type)) return false;
  } else {
    // SCO shares the ACL link's LT_ADDR, so the type alone tells voice apart; a POLL is left to
    // the caller.
    if (d.header.lt_addr != cfg_.lt_addr || !(hv_type(type) || type == kDv)) return false;
  }
  // A new instance: the first packet of the link an interval after the last.
  const uint32_t span = 2 * voice_.interval;
  // The clock has two ticks a slot and wraps at 28 bits. With an interval of 6 slots span is 12: a
  // packet 4 ticks on is a retry, one 10 or more ticks on opens a new instance.
  if (!voice_instances_ || ((clock - voice_instance_clock_) & 0x0FFFFFFF) >= span - 2) {
    voice_instance_clock_ = clock;
    // Fetched once per instance, so that every retry in it repeats the same bytes.
    voice_payload_ = voice_source_ ? voice_source_(voice_instances_) : std::vector<uint8_t>();
    ++voice_instances_;
    voice_heard_in_instance_ = false;
    voice_seqn_ ^= 1;
  }
  if (type != kPoll) {
    voice_heard_.push_back({p.start, clock, d.header, p.edr, p.payload});
    voice_heard_in_instance_ = true;
  }
  if (type == kDv && p.payload.size() >= 10) {
    // The data part after the 10 voice bytes, by SEQN as an ACL payload.
    if (d.header.seqn != rx_seqn_) {
      rx_seqn_ = d.header.seqn;
      take_payload(static_cast<uint8_t>(p.payload_header & 3),
                   std::vector<uint8_t>(p.payload.begin() + 10, p.payload.end()));
    } else {
      ++dups_;
    }
    // A repeat is acknowledged too, or the sender would go on repeating it.
    arqn_ = 1;
  }
  if (cfg_.role != Role::Slave) return true;

  // Its answer in the slot after the chip's packet.
  const uint32_t reply_clock = (clock + 2 * p.slots) & 0x0FFFFFFF;
  btair::Packet pk;
  // eSCO acknowledges once a packet other than POLL was heard in this instance; SCO carries the
  // ACL link's ARQN and SEQN.
  pk.header = {voice_.esco ? voice_.lt_addr : cfg_.lt_addr, voice_.tx_type, 1,
               static_cast<uint8_t>(voice_.esco ? (voice_heard_in_instance_ ? 1 : 0) : arqn_),
               static_cast<uint8_t>(voice_.esco ? voice_seqn_ : tx_seqn_)};
  // Encoded while pk.payload is still empty; the payload is added to pk later, for the record
  // only.
  answer->air = btair::encode(pk, master_lap_, master_uap_, reply_clock);  // the header: voice is not coded here
  answer->voice_payload = true;
  answer->type = voice_.tx_type;
  answer->llid = 0;
  answer->payload = voice_payload_;
  answer->channel = channel_at(reply_clock);
  answer->slots = voice_.tx_type == 12 || voice_.tx_type == 13 ? 3 : 1;
  const double now_clock = piconet_clock(clock_.now());
  const double lead = (static_cast<double>(reply_clock) - now_clock) * kCounterPerTick;
  // A reply 2 ticks ahead starts 12000 counts from now; the clamp keeps a negative lead out of the
  // unsigned cast.
  const uint64_t start = clock_.now() + static_cast<uint64_t>(std::max(0.0, lead));
  pk.payload = voice_payload_;
  record_sent(pk, answer->channel, start, true, true);
  voice_sent_.push_back(voice_payload_);
  *answered = true;
  return true;
}

}  // namespace sim
