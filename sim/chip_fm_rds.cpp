// The FM radio block's RDS demodulator (chip_fm.h): blocks of the heard station's
// group schedule into the four slots with their quality bytes, the detection and
// sync status bits. Hardware only: it never calls firmware code.
#include <string>

#include "chip_fm.h"

namespace sim {

namespace {
constexpr uint32_t kRds = kFmReceiverBase + 0x80;
constexpr uint32_t kEngine = kFmDemodBase + 0x24;
constexpr uint8_t kClean = 0x78;  // confidence 15
// Offset words of the blocks: A 1, B 2, C 3 (C' 4 in version B groups), D 5.
uint8_t offset_of(uint32_t block, uint16_t b, bool c_prime) {
  if (block == 2) return b & 0x0800 || c_prime ? 4 : 3;
  return block == 3 ? 5 : static_cast<uint8_t>(block + 1);
}
uint16_t pair(const std::string& s, size_t at) {
  auto c = [&](size_t i) { return static_cast<uint16_t>(i < s.size() ? static_cast<uint8_t>(s[i]) : ' '); };
  return static_cast<uint16_t>(c(at) << 8 | c(at + 1));
}
}  // namespace

std::vector<std::array<uint16_t, 4>> FmChip::rds_schedule(const FmStation& st) {
  if (!st.rds_groups.empty()) return st.rds_groups;
  std::vector<uint8_t> codes;
  if (st.af_khz.empty()) {
    codes = {224, 205};
  } else {
    codes.push_back(static_cast<uint8_t>(224 + st.af_khz.size()));
    for (uint32_t khz : st.af_khz) codes.push_back(static_cast<uint8_t>((khz - 87500) / 100));
    if (codes.size() % 2) codes.push_back(205);
  }
  std::string text = st.radiotext;
  if (text.size() < 64) text += '\r';
  while (text.size() % 4) text += ' ';
  std::vector<std::array<uint16_t, 4>> out;
  size_t af = 0;
  for (int cycle = 0; cycle < 2; ++cycle) {
    for (uint16_t s = 0; s < 4; ++s) {
      uint16_t c = static_cast<uint16_t>(codes[af % codes.size()] << 8 | codes[(af + 1) % codes.size()]);
      af += 2;
      out.push_back({st.pi, static_cast<uint16_t>(st.pty << 5 | s), c, pair(st.ps, 2u * s)});
    }
    for (uint16_t s = 0; s < text.size() / 4 && s < 16; ++s)
      out.push_back({st.pi, static_cast<uint16_t>(0x2000 | st.pty << 5 | s), pair(text, 4u * s), pair(text, 4u * s + 2)});
  }
  return out;
}

void FmChip::on_rds_engine(uint32_t old_value) {
  uint32_t now = memory_.hw_value(kEngine);
  if (!(now & 1)) return;
  if (!(old_value & 1)) {  // switched on: a fresh start
    rds_blocks_ = 0;
    rds_detect_sent_ = false;
    rds_station_ = nullptr;
  }
  if (rds_scheduled_ || !clock_) return;
  rds_scheduled_ = true;
  clock_->schedule_in(kRdsBlockTicks, [this] { rds_block_due(); });
}

void FmChip::rds_block_due() {
  rds_scheduled_ = false;
  if (!(memory_.hw_value(kEngine) & 1)) return;  // the engine stopped
  const FmStation* st = station_heard();
  bool rds = st && (st->pi || !st->rds_groups.empty()) && rmssi_dbm() >= st->rds_level_dbm;
  if (!rds_detect_sent_) {
    rds_detect_sent_ = true;
    raise_sources(rds ? 1u << 4 : 1u << 5);
  }
  if (!rds && rds_blocks_ > 3) {  // synchronised, and the station is gone
    rds_blocks_ = 0;
    raise_sources(1u << 8);
  }
  if (rds) {
    if (st != rds_station_) {
      rds_station_ = st;
      rds_list_ = rds_schedule(*st);
      memory_.hw_set(kRds + 0x18, st->sync_word);
    }
    uint8_t first = st->rds_position == 5 ? 3 : st->rds_position >= 3 ? 2 : st->rds_position == 2 ? 1 : 0;
    // Two blocks (the end of the schedule) before the block of the station's
    // position, which lands in slot 0 with the sync.
    uint64_t index = first + rds_blocks_ + 4 * rds_list_.size() - 2;
    const std::array<uint16_t, 4>& g = rds_list_[(index / 4) % rds_list_.size()];
    uint32_t block = static_cast<uint32_t>(index % 4);
    uint32_t slot = static_cast<uint32_t>((rds_blocks_ + 2) % 4);
    uint32_t word = kRds + (slot < 2 ? 0x28 : 0x2C);
    uint32_t shift = slot % 2 ? 0 : 16;
    memory_.hw_set(word, (memory_.hw_value(word) & ~(0xFFFFu << shift)) | uint32_t{g[block]} << shift);
    uint32_t qshift = 24 - 8 * slot;
    uint8_t q = static_cast<uint8_t>(kClean | offset_of(block, g[1], st->rds_position == 4));
    memory_.hw_set(kRds + 0x30, (memory_.hw_value(kRds + 0x30) & ~(0x7Fu << qshift)) | uint32_t{q} << qshift);
    ++rds_blocks_;
    if (rds_blocks_ == 3) raise_sources(1u << 6);
    else if (rds_blocks_ > 3) raise_sources(1u << slot);
  }
  rds_scheduled_ = true;
  clock_->schedule_in(kRdsBlockTicks, [this] { rds_block_due(); });
}

}  // namespace sim
