// The remote device's baseband procedures outside a connection: its inquiry scan,
// which answers the general inquiry access code's ID with its FHS and EIR and then
// backs off at random; its inquiry, whose ID trains a scanning chip hears and
// whose FHS and EIR it takes; its page scan with the slave response.
#include <cmath>

#include "chip_bt_air_hop.h"
#include "peer_bt_device.h"

namespace sim {

namespace {
constexpr uint32_t kGiac = 0x9E8B33;
constexpr uint64_t kSlotCounter = 12000;  // counter ticks in 625 us
constexpr uint8_t kTypeFhs = 2;

void put_bits(std::vector<uint8_t>& out, uint32_t at, uint32_t n, uint64_t value) {
  for (uint32_t i = 0; i < n; ++i)
    if (value >> i & 1) out[(at + i) / 8] = static_cast<uint8_t>(out[(at + i) / 8] | 1u << ((at + i) % 8));
}

// The EIR's packet type: the smallest basic-rate type with room for it.
uint8_t eir_type(size_t n) {
  for (uint8_t t : {4, 11, 15})
    if (n <= btair::type_info(t).max_payload) return t;
  return 15;
}
}  // namespace

void BtPeerDevice::start_inquiry_scan() {
  inquiry_scan_ = true;
  lfsr_ = cfg_.backoff_seed ? cfg_.backoff_seed : 1;
  if (inquiry_hooked_) return;
  inquiry_hooked_ = true;
  bb_.add_peer(btair::sync_word(kGiac), BtBaseband::kAnyChannel,
               [this, alive = alive_](const BtBaseband::SentPacket& p, BtBaseband::Answer* a) {
                 return *alive && on_inquiry_id(p, a);
               });
  bb_.add_talker([this, alive = alive_](const BtBaseband::RxSlot& s, BtBaseband::Answer* a) {
    return *alive && on_eir_window(s, a);
  });
}

std::vector<uint8_t> BtPeerDevice::fhs_payload(uint32_t native) const {
  // Parity bits of its sync word, LAP, EIR, repetition mode, the bit pair 10,
  // UAP, NAP, class, LT_ADDR 0, CLK27-2 and page-scan mode 0.
  std::vector<uint8_t> f(18, 0);
  const uint32_t lap = static_cast<uint32_t>(cfg_.bd_addr & 0xFFFFFF);
  const uint64_t sync = btair::sync_word(lap);
  put_bits(f, 0, 34, sync);
  put_bits(f, 34, 24, lap);
  put_bits(f, 58, 1, !cfg_.eir.empty() || cfg_.eir_never_sent ? 1 : 0);
  put_bits(f, 60, 2, cfg_.scan_repetition & 3);
  put_bits(f, 62, 2, 2);
  put_bits(f, 64, 8, cfg_.bd_addr >> 24 & 0xFF);
  put_bits(f, 72, 16, cfg_.bd_addr >> 32 & 0xFFFF);
  put_bits(f, 88, 24, cfg_.class_of_device & 0xFFFFFF);
  put_bits(f, 115, 26, native >> 2 & 0x3FFFFFF);
  return f;
}

bool BtPeerDevice::on_inquiry_id(const BtBaseband::SentPacket& p, BtBaseband::Answer* answer) {
  if (!inquiry_scan_ || !p.id) return false;
  if (p.start < backoff_until_) return false;
  // It listens on the scan channel of its clock's phase CLKN16-12.
  const uint32_t native = static_cast<uint32_t>(static_cast<int64_t>(std::floor(native_clock(p.start)))) & 0x0FFFFFFF;
  const uint32_t x = native >> 12 & 0x1F;
  if (p.channel != btair::train_channel(btair::hop_address(kGiac), x, 0)) {
    ++ids_missed_;
    return false;
  }
  // The FHS goes out a slot after the ID, with the clock of its own slot.
  const uint64_t fhs_start = p.start + kSlotCounter;
  const uint32_t fhs_clock =
      static_cast<uint32_t>(static_cast<int64_t>(std::floor(native_clock(fhs_start) + 1e-6))) & 0x0FFFFFFF;
  BtBaseband::Answer a;
  a.type = kTypeFhs;
  a.payload = fhs_payload(fhs_clock);
  a.level = cfg_.rx_level;
  *answer = a;
  // A random backoff of 0 to 1023 slots from its 16-bit LFSR.
  uint32_t r = 0;
  for (int i = 0; i < 10; ++i) {
    const uint32_t bit = (lfsr_ ^ lfsr_ >> 2 ^ lfsr_ >> 3 ^ lfsr_ >> 5) & 1;
    lfsr_ = (lfsr_ >> 1 | bit << 15) & 0xFFFF;
    r = r << 1 | bit;
  }
  backoff_until_ = fhs_start + kSlotCounter * (1 + r);
  eir_due_ = !cfg_.eir.empty() && !cfg_.eir_never_sent;
  eir_at_ = fhs_start + 2 * kSlotCounter;  // the next slave slot
  inquiry_responses_.push_back({p.start, p.channel, fhs_clock, r});
  return true;
}

bool BtPeerDevice::on_eir_window(const BtBaseband::RxSlot& slot, BtBaseband::Answer* answer) {
  // The EIR goes out in the slave slot after the FHS's, or not at all.
  if (!eir_due_ || slot.start + kSlotCounter / 2 < eir_at_) return false;
  eir_due_ = false;
  if (slot.start > eir_at_ + kSlotCounter / 2) return false;
  BtBaseband::Answer a;
  a.type = eir_type(cfg_.eir.size());
  a.llid = 2;
  a.payload = cfg_.eir;
  a.slots = btair::type_info(a.type).slots;
  a.level = cfg_.rx_level;
  *answer = a;
  return true;
}

void BtPeerDevice::start_page_scan() {
  connected_ = false;
  awaiting_fhs_ = false;
  if (page_hooked_) return;
  page_hooked_ = true;
  const uint32_t lap = static_cast<uint32_t>(cfg_.bd_addr & 0xFFFFFF);
  bb_.add_peer(btair::sync_word(lap), BtBaseband::kAnyChannel,
               [this, alive = alive_](const BtBaseband::SentPacket& p, BtBaseband::Answer* a) {
                 return *alive && on_page(p, a);
               });
}

bool BtPeerDevice::on_page(const BtBaseband::SentPacket& p, BtBaseband::Answer* answer) {
  if (connected_) return false;
  if (p.id && !awaiting_fhs_) {
    // The train's ID on its scan channel: answered with its own ID.
    const uint32_t native =
        static_cast<uint32_t>(static_cast<int64_t>(std::floor(native_clock(p.start)))) & 0x0FFFFFFF;
    if (cfg_.page_scan_window < cfg_.page_scan_interval && cfg_.page_scan_interval &&
        native % cfg_.page_scan_interval >= cfg_.page_scan_window)
      return false;  // between its scan windows it hears nothing
    if (p.channel != btair::train_channel(btair::hop_address(cfg_.bd_addr), native >> 12 & 0x1F, 0)) return false;
    awaiting_fhs_ = true;
    page_responses_.push_back({p.start, p.channel, false});
    *answer = BtBaseband::Answer{};
    return true;
  }
  if (!awaiting_fhs_ || p.type != kTypeFhs || p.payload.size() < 18) return false;
  if (cfg_.page_ignores_fhs) {
    // It goes back to scanning, and answers the next ID it hears.
    awaiting_fhs_ = false;
    return false;
  }
  // The master's FHS: its address, class, the LT_ADDR and its clock in this slot.
  const std::vector<uint8_t>& f = p.payload;
  auto bits = [&f](uint32_t at, uint32_t n) {
    uint64_t v = 0;
    for (uint32_t i = 0; i < n; ++i) v |= static_cast<uint64_t>(f[(at + i) / 8] >> ((at + i) % 8) & 1) << i;
    return v;
  };
  FhsHeard h;
  h.bd_addr = bits(34, 24) | bits(64, 8) << 24 | bits(72, 16) << 32;
  h.class_of_device = static_cast<uint32_t>(bits(88, 24));
  h.lt_addr = static_cast<uint8_t>(bits(112, 3));
  h.clk27_2 = static_cast<uint32_t>(bits(115, 26));
  fhs_heard_.push_back(h);
  cfg_.lt_addr = h.lt_addr;
  cfg_.piconet_offset = static_cast<double>(h.clk27_2 << 2) - native_clock(p.start);
  awaiting_fhs_ = false;
  connected_ = true;
  page_responses_.push_back({p.start, p.channel, true});
  *answer = BtBaseband::Answer{};
  return true;
}

namespace {
uint64_t get_bits(const std::vector<uint8_t>& f, uint32_t at, uint32_t n) {
  uint64_t v = 0;
  for (uint32_t i = 0; i < n && (at + i) / 8 < f.size(); ++i)
    v |= static_cast<uint64_t>(f[(at + i) / 8] >> ((at + i) % 8) & 1) << i;
  return v;
}
constexpr uint64_t kHalfSlotCounter = kSlotCounter / 2;
constexpr uint64_t kReplySlots = 4;
}  // namespace

void BtPeerDevice::start_inquiry() {
  inquiring_ = true;
  awaiting_reply_ = awaiting_eir_ = false;
  inquiry_start_ = native_clock(clock_.now());
  if (inquiry_hooked_as_initiator_) return;
  inquiry_hooked_as_initiator_ = true;
  bb_.add_talker([this, alive = alive_](const BtBaseband::RxSlot& s, BtBaseband::Answer* a) {
    return *alive && on_inquiry_window(s, a);
  });
  bb_.add_peer(btair::sync_word(kGiac), BtBaseband::kAnyChannel,
               [this, alive = alive_](const BtBaseband::SentPacket& p, BtBaseband::Answer*) {
                 return *alive && on_inquiry_reply(p);
               });
}

bool BtPeerDevice::on_inquiry_window(const BtBaseband::RxSlot& slot, BtBaseband::Answer* answer) {
  if (!inquiring_ || !slot.length || slot.sync != btair::sync_word(kGiac)) return false;
  if (awaiting_reply_ && slot.start < reply_until_) return false;
  const uint32_t giac = btair::hop_address(kGiac);
  // Its IDs at every half slot of its even slots, on the train's channels.
  for (uint64_t k = 0; k * kHalfSlotCounter + kHalfSlotCounter / 2 < slot.length; ++k) {
    const uint64_t at = slot.start + k * kHalfSlotCounter + 1;
    const double n = native_clock(at);
    const uint32_t t = static_cast<uint32_t>(static_cast<int64_t>(std::floor(n))) & 0x0FFFFFFF;
    if (t & 2) continue;  // its odd slots listen
    const uint32_t train = static_cast<uint32_t>((n - inquiry_start_) / 8192) & 1;
    const uint32_t c16_12 = t >> 12 & 0x1F;
    const uint32_t c4_2_0 = (t >> 2 & 7) << 1 | (t & 1);
    const uint32_t x = (c16_12 + (train ? 8 : 24) + ((c4_2_0 - c16_12) & 0xF)) & 0x1F;
    if (btair::train_channel(giac, x, 0) != slot.channel) continue;
    BtBaseband::Answer a;
    a.delay = k * kHalfSlotCounter + 1;
    a.level = cfg_.rx_level;
    *answer = a;
    awaiting_reply_ = true;
    awaiting_eir_ = false;
    pending_id_start_ = slot.start + a.delay;
    pending_id_channel_ = slot.channel;
    reply_until_ = pending_id_start_ + kReplySlots * kSlotCounter;
    ++inquiry_ids_heard_;
    return true;
  }
  return false;
}

bool BtPeerDevice::on_inquiry_reply(const BtBaseband::SentPacket& p) {
  if (!inquiring_ || p.id) return false;
  if (awaiting_eir_ && p.start <= reply_until_ && p.type != kTypeFhs && !inquiry_heard_.empty()) {
    awaiting_eir_ = false;
    inquiry_heard_.back().eir = p.payload;
    inquiry_heard_.back().eir_type = p.type;
    return false;
  }
  if (!awaiting_reply_ || p.type != kTypeFhs || p.channel != pending_id_channel_ || p.start > reply_until_ ||
      p.start < pending_id_start_ || p.payload.size() < 18)
    return false;
  awaiting_reply_ = false;
  InquiryHeard h{};
  h.id_start = pending_id_start_;
  h.channel = p.channel;
  h.fhs_start = p.start;
  h.fhs_activity_clock = p.activity_clock;
  h.header = {static_cast<uint8_t>(p.lt_addr & 7), p.type, p.flow, p.arqn, p.seqn};
  const std::vector<uint8_t>& f = p.payload;
  h.bd_addr = get_bits(f, 34, 24) | get_bits(f, 64, 8) << 24 | get_bits(f, 72, 16) << 32;
  h.eir_bit = static_cast<uint8_t>(get_bits(f, 58, 1));
  h.scan_repetition = static_cast<uint8_t>(get_bits(f, 60, 2));
  h.class_of_device = static_cast<uint32_t>(get_bits(f, 88, 24));
  h.lt_addr = static_cast<uint8_t>(get_bits(f, 112, 3));
  h.clk27_2 = static_cast<uint32_t>(get_bits(f, 115, 26));
  inquiry_heard_.push_back(h);
  if (h.eir_bit) {
    awaiting_eir_ = true;
    reply_until_ = p.start + kReplySlots * kSlotCounter;
  }
  return false;
}

}  // namespace sim
