#include "chip_kdss.h"

#include <algorithm>

#include "chip_memory.h"

namespace sim {

namespace {
constexpr uint32_t kClaimSet = 0xfa0, kClaimClear = 0xfa4, kLockAccess = 0xfb0, kLockStatus = 0xfb4;
bool has(const std::vector<uint32_t>& v, uint32_t x) { return std::find(v.begin(), v.end(), x) != v.end(); }
void drop(std::vector<uint32_t>& v, uint32_t x) { v.erase(std::remove(v.begin(), v.end(), x), v.end()); }
}  // namespace

void TraceBlocks::set_claim_stuck(uint32_t base, bool stuck) {
  drop(stuck_, base);
  if (stuck) stuck_.push_back(base);
}

// Lock access opens the component's registers with the key and closes them with any
// other value; claim-set reads the implemented tags (four), claim-clear the tags held.
void TraceBlocks::build_component(uint32_t base) {
  AddressSpace::RegisterBlock& block = memory_.add_registers("kdss", base, 0x1000);
  (void)block;
  Register& lock = memory_.reg(base + kLockAccess);
  lock.on_write = [this, base](uint32_t, uint32_t written) {
    if (written == kKdssUnlockKey) {
      if (!has(unlocked_, base)) unlocked_.push_back(base);
    } else {
      drop(unlocked_, base);
    }
  };
  Register& status = memory_.reg(base + kLockStatus);
  status.writable = 0;
  status.compute = [this, base] { return has(unlocked_, base) ? 0x1u : 0x3u; };
  Register& set = memory_.reg(base + kClaimSet);
  set.compute = [] { return 0xfu; };
  set.on_write = [this, base](uint32_t, uint32_t written) {
    if (!has(stuck_, base)) memory_.hw_set_bits(base + kClaimClear, written & 0xf);
  };
  Register& clear = memory_.reg(base + kClaimClear);
  clear.writable = 0;
  clear.on_write = [this, base](uint32_t, uint32_t written) {
    memory_.hw_set(base + kClaimClear, memory_.hw_value(base + kClaimClear) & ~written);
  };
}

void TraceBlocks::build() {
  for (uint32_t base : {kKdssBridgeBase, kKdssTmc1Base, kKdssReplicatorBase, kKdssFunnel0Base, kKdssFunnel1Base,
                        kKdssStmBase, kKdssTmc2Base})
    build_component(base);
  // Writes to the component registers while locked are counted (the hardware ignores
  // them; the latch keeps them so a test can still see what was attempted).
  for (uint32_t base : {kKdssStmBase, kKdssFunnel0Base, kKdssFunnel1Base, kKdssTmc1Base, kKdssTmc2Base})
    for (uint32_t off : {0x000u, 0x004u, 0x020u, 0x028u, 0x304u, 0xd64u, 0xe00u, 0xe60u, 0xe64u, 0xe70u, 0xe80u,
                         0xe8cu, 0xe90u}) {
      Register& r = memory_.reg(base + off);
      r.on_write = [this, base](uint32_t, uint32_t) {
        if (!has(unlocked_, base)) ++locked_writes_;
      };
    }
  memory_.add_registers("kdss_hwevent", kKdssHwEventMuxBase, 0x1000);
  Register& features = memory_.reg(kKdssStmBase + 0xea0);
  features.value = kKdssStmFeatures;
  features.writable = 0;
  // Memory controllers: always ready; the first one gives its queued words, then
  // 0xFFFFFFFF; a manual flush (formatter bit 6) completes at once.
  for (uint32_t base : {kKdssTmc1Base, kKdssTmc2Base}) {
    Register& ready = memory_.reg(base + 0x00c);
    ready.writable = 0;
    ready.value = 0x4;
    memory_.reg(base + 0x304).self_clearing = 1u << 6;
  }
  Register& data = memory_.reg(kKdssTmc1Base + 0x010);
  data.writable = 0;
  data.compute = [this] {
    if (sink_.empty()) return 0xffffffffu;
    uint32_t w = sink_.front();
    sink_.pop_front();
    return w;
  };
  AddressSpace::RegisterBlock& ports =
      memory_.add_registers("kdss_stimulus", kKdssStimulusBase, kKdssStimulusPorts * 256);
  ports.read_word = [](uint32_t) { return 0u; };
  ports.write_word = [this](uint32_t offset, uint32_t value, uint32_t lanes) {
    unsigned shift = 0, width = 0;
    while (!(lanes >> shift & 0xff)) shift += 8;
    for (uint32_t l = lanes >> shift; l; l >>= 8) ++width;
    writes_.push_back({offset / 256, (offset % 256) + shift / 8, width, value >> shift});
  };
}

}  // namespace sim
