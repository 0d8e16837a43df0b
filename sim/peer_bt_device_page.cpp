// The remote device's page: the ID trains of the target's access code on the
// target's page hop, the FHS after the target's answer, and the connection as the
// target's master once the target answers the FHS.
#include <cmath>

#include "chip_bt_air_hop.h"
#include "peer_bt_device.h"

namespace sim {

namespace {
constexpr uint64_t kSlotCounter = 12000;  // counter ticks in 625 us
constexpr uint64_t kHalfSlotCounter = kSlotCounter / 2;
constexpr uint64_t kAnswerSlots = 4;
constexpr uint8_t kTypeFhs = 2;

void set_bits(std::vector<uint8_t>& out, uint32_t at, uint32_t n, uint64_t value) {
  for (uint32_t i = 0; i < n; ++i) {
    uint8_t& b = out[(at + i) / 8];
    const uint8_t bit = static_cast<uint8_t>(1u << ((at + i) % 8));
    b = static_cast<uint8_t>(value >> i & 1 ? b | bit : b & ~bit);
  }
}
uint32_t tick_of(double clock) { return static_cast<uint32_t>(static_cast<int64_t>(std::floor(clock))) & 0x0FFFFFFF; }
}  // namespace

void BtPeerDevice::start_page(uint64_t target, double estimate, uint32_t train_ticks) {
  paging_ = true;
  connected_ = false;
  page_target_ = target;
  page_estimate_ = estimate;
  page_train_ticks_ = train_ticks ? train_ticks : 4096;
  page_start_ = native_clock(clock_.now());
  page_stage_ = PageStage::Trains;
  if (page_hooked_as_pager_) return;
  page_hooked_as_pager_ = true;
  const uint64_t code = btair::sync_word(static_cast<uint32_t>(target & 0xFFFFFF));
  bb_.add_talker([this, alive = alive_](const BtBaseband::RxSlot& s, BtBaseband::Answer* a) {
    return *alive && on_page_window(s, a);
  });
  bb_.add_peer(code, BtBaseband::kAnyChannel, [this, alive = alive_](const BtBaseband::SentPacket& p, BtBaseband::Answer*) {
    return *alive && on_page_answer(p);
  });
}

bool BtPeerDevice::on_page_window(const BtBaseband::RxSlot& slot, BtBaseband::Answer* answer) {
  const uint64_t code = btair::sync_word(static_cast<uint32_t>(page_target_ & 0xFFFFFF));
  if (!paging_ || slot.sync != code) return false;
  if (page_stage_ != PageStage::Trains && slot.start > page_deadline_) page_stage_ = PageStage::Trains;
  if (page_stage_ == PageStage::FhsDue && !slot.length) {
    // The FHS in the target's next window, with the clock of that slot.
    const uint32_t clock = static_cast<uint32_t>(std::llround(native_clock(slot.start))) & 0x0FFFFFFF;
    std::vector<uint8_t> f = fhs_payload(clock);
    set_bits(f, 58, 1, 0);
    set_bits(f, 112, 3, cfg_.lt_addr & 7);
    BtBaseband::Answer a;
    a.type = kTypeFhs;
    a.payload = f;
    a.level = cfg_.rx_level;
    *answer = a;
    page_stage_ = PageStage::AwaitFhsAnswer;
    page_deadline_ = slot.start + kAnswerSlots * kSlotCounter;
    page_steps_.push_back({slot.start, slot.channel, PageStep::What::FhsSent});
    return true;
  }
  if (page_stage_ != PageStage::Trains || !slot.length) return false;
  // Its IDs at every half slot of its even slots, on the page train's channels of
  // the target's estimated clock.
  const uint32_t address = btair::hop_address(page_target_);
  for (uint64_t k = 0; k * kHalfSlotCounter + kHalfSlotCounter / 2 < slot.length; ++k) {
    const uint64_t at = slot.start + k * kHalfSlotCounter + 1;
    const double n = native_clock(at);
    const uint32_t t = tick_of(n);
    if (t & 2) continue;  // its odd slots listen
    const uint32_t e = tick_of(n + page_estimate_);
    const uint32_t train = static_cast<uint32_t>((n - page_start_) / page_train_ticks_) & 1;
    const uint32_t c16_12 = e >> 12 & 0x1F;
    const uint32_t c4_2_0 = (e >> 2 & 7) << 1 | (e & 1);
    const uint32_t x = (c16_12 + (train ? 8 : 24) + ((c4_2_0 - c16_12) & 0xF)) & 0x1F;
    if (btair::train_channel(address, x, 0) != slot.channel) continue;
    BtBaseband::Answer a;
    a.delay = k * kHalfSlotCounter + 1;
    a.level = cfg_.rx_level;
    *answer = a;
    page_stage_ = PageStage::AwaitAnswer;
    page_deadline_ = slot.start + a.delay + kAnswerSlots * kSlotCounter;
    page_steps_.push_back({slot.start + a.delay, slot.channel, PageStep::What::IdSent});
    return true;
  }
  return false;
}

bool BtPeerDevice::on_page_answer(const BtBaseband::SentPacket& p) {
  if (!paging_ || !p.id || p.start > page_deadline_) return false;
  if (page_stage_ == PageStage::AwaitAnswer) {
    page_steps_.push_back({p.start, p.channel, PageStep::What::IdAnswered});
    if (cfg_.page_without_fhs) {
      paging_ = false;
      return false;
    }
    page_stage_ = PageStage::FhsDue;
    page_deadline_ = p.start + kAnswerSlots * kSlotCounter;
    return false;
  }
  if (page_stage_ != PageStage::AwaitFhsAnswer) return false;
  // The target took the FHS: it is the slave of this device's piconet now.
  page_steps_.push_back({p.start, p.channel, PageStep::What::FhsAnswered});
  paging_ = false;
  connected_ = true;
  cfg_.role = Role::Master;
  last_poll_clock_ = tick_of(native_clock(p.start)) & ~3u;
  bb_.add_talker([this, alive = alive_](const BtBaseband::RxSlot& s, BtBaseband::Answer* a) {
    return *alive && on_window(s, a);
  });
  return false;
}

}  // namespace sim
