// The address translation unit's registers with behaviour.
#include "chip_wlan_adu.h"

#include "chip.h"
#include "chip_wlan.h"

namespace sim {

void AduModel::build() {
  AddressSpace& m = chip_.memory();
  // The command takes whatever the entry and address registers hold at that moment, so both must
  // be written before it. A command without bit 8 only counts; 0x105 fills slot 5.
  m.reg(kAduUmaCmd).on_write = [this](uint32_t, uint32_t written) {
    ++commands_;
    if (!(written & 0x100)) return;
    UmaEntry& e = uma_[written & 0xf];
    e.entry = chip_.memory().hw_value(kAduUmaEntry);
    e.address = chip_.memory().hw_value(kAduUmaAddr);
    e.written = true;
  };
  Register& done = m.reg(kAduInitDone);
  done.writable = 0;
  // Evaluated on each read, so a change of the hold shows at the next read.
  done.compute = [this] { return init_held_ ? 0u : 1u; };
  m.reg(kAduErrStatus).w1c = 0xffffffffu;
}

void AduModel::hold_init_done(bool held) { init_held_ = held; }

void AduModel::inject_error(uint32_t status) {
  // ORed in, so earlier errors stay latched: 0x20 then 0x04 reads 0x24.
  chip_.memory().hw_set(kAduErrStatus, chip_.memory().hw_value(kAduErrStatus) | status);
  chip_.wlan().raise_source(kAduErrorSource);
}

uint32_t AduModel::word(uint32_t index) const {
  auto* p = static_cast<const uint8_t*>(chip_.memory().to_host(replay_.base + 4 * index, 4));
  // An unreadable address yields an end marker, which stops a replay that finds it in word A's
  // place.
  return p ? uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24 : 0xff000000u;
}

uint32_t AduModel::target(uint32_t a) const {
  const uint32_t top = (a & 0x01000000u) ? (chip_.memory().hw_value(kAduExpandSource) & 0xff) : 0xfbu;
  return top << 24 | (a & 0x00fffffcu);
}

void AduModel::start_replay(uint32_t base, uint32_t max_words) {
  // Marked running here, though the first step comes a tick later.
  replay_ = Replay{true, base, max_words, 0, 0};
  result_ = ReplayResult{};
  chip_.clock().schedule_in(1, [this] { replay_step(); });
}

void AduModel::replay_step() {
  AddressSpace& m = chip_.memory();
  while (replay_.running) {
    if (replay_.pos >= replay_.max) {
      replay_.running = false;
      return;
    }
    const uint32_t a = word(replay_.pos);
    const uint32_t kind = a >> 28;
    if ((a >> 24) == 0xff) {
      result_.ended = true;
      replay_.running = false;
      return;
    }
    if (kind == 0x8) {
      ++result_.waits;
      ++replay_.pos;
      // Rounded up: 12000 gives 1920 ticks, 1 gives 1; a zero wait still takes one tick below.
      const uint64_t ticks = (uint64_t{a & 0xffffff} * 192 + 1199) / 1200;  // 1/120 us at 19.2 MHz
      chip_.clock().schedule_in(ticks ? ticks : 1, [this] { replay_step(); });
      return;
    }
    const uint32_t b = word(replay_.pos + 1);
    if (kind == 0xa) {
      const uint32_t reg = 0xfb000000u | (a & 0x00fffffcu);
      const uint32_t width = (b >> 5 & 0xf) + 1;
      const uint32_t mask = width >= 32 ? 0xffffffffu : (1u << width) - 1;
      if (replay_.poll_reads == 0) result_.polled.push_back(reg);
      // With B's shift 4, width 8 and value 0xa5, a register of 0x1a50 shifts to 0x1a5, masks to
      // 0xa5 and passes.
      if (((m.read(reg, 4) >> (b & 31)) & mask) != (b >> 16 & mask)) {
        if (++replay_.poll_reads < kAduPollBound) {
          // The position stays put, so the next step reads the same entry again.
          chip_.clock().schedule_in(19, [this] { replay_step(); });
          return;
        }
        ++result_.poll_timeouts;
      }
      // A timed-out poll counts here too, and the replay goes on.
      ++result_.polls;
      replay_.poll_reads = 0;
      replay_.pos += 2;
      continue;
    }
    if (kind == 0xb) {
      ++result_.blocks;
      const uint32_t reg = 0xfb000000u | (a & 0x00fffffcu);
      // Block writes are not listed in the result's written addresses; a zero count just skips two
      // words.
      for (uint32_t i = 0; i < (b & 0xff); ++i) m.write(reg + 4 * i, 4, word(replay_.pos + 2 + i));
      replay_.pos += 2 + (b & 0xff);
      continue;
    }
    const uint32_t reg = target(a);
    ++result_.writes;
    result_.written.push_back(reg);
    m.write(reg, 4, b);
    replay_.pos += 2;
  }
}

}  // namespace sim
