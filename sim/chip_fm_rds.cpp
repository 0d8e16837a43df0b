// The FM radio block's RDS demodulator (chip_fm.h): blocks of the heard station's
// group schedule sent with checkword and offset word, hit by the station's seeded
// bit errors, decoded by their syndromes into the four slots with quality bytes;
// the detection, sync, sync-lost and quality-measurement status bits. Hardware
// only: it never calls firmware code.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "chip_fm.h"

namespace sim {

namespace {
constexpr uint32_t kRds = kFmReceiverBase + 0x80;
constexpr uint32_t kEngine = kFmDemodBase + 0x24;
constexpr uint32_t kRotation = kFmReceiverBase + 0xC0;
// Offset codes of the blocks: A 1, B 2, C 3 (C' 4 in version B groups), D 5.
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
  const size_t room = st.rt_2b ? 32 : 64, per = st.rt_2b ? 2 : 4;
  std::string text = st.radiotext.substr(0, room);
  if (text.size() < room) text += '\r';
  while (text.size() % per) text += ' ';
  // Block B: group type and version, TP, PTY, then the type's own five bits.
  auto b = [&](uint16_t type_version, uint16_t low) {
    return static_cast<uint16_t>(type_version << 11 | (st.tp ? 1u : 0u) << 10 | st.pty << 5 | (low & 0x1F));
  };
  std::vector<std::array<uint16_t, 4>> out;
  size_t af = 0;
  for (int cycle = 0; cycle < 2; ++cycle) {
    for (uint16_t s = 0; s < 4; ++s) {
      uint16_t c = static_cast<uint16_t>(codes[af % codes.size()] << 8 | codes[(af + 1) % codes.size()]);
      af += 2;
      const uint16_t di = st.di >> (3 - s) & 1;
      const uint16_t low = static_cast<uint16_t>((st.ta ? 1 : 0) << 4 | (st.music ? 1 : 0) << 3 | di << 2 | s);
      out.push_back({st.pi, b(0, low), c, pair(st.ps, 2u * s)});
    }
    const uint16_t ab = static_cast<uint16_t>((st.rt_ab & 1) << 4);
    for (uint16_t s = 0; s < text.size() / per && s < 16; ++s) {
      if (st.rt_2b)
        out.push_back({st.pi, b(5, ab | s), st.pi, pair(text, 2u * s)});
      else
        out.push_back({st.pi, b(4, ab | s), pair(text, 4u * s), pair(text, 4u * s + 2)});
    }
    if (st.ecc) out.push_back({st.pi, b(2, 0), st.ecc, st.pin});
    for (uint16_t s = 0; s < 2 && !st.ptyn.empty(); ++s)
      out.push_back({st.pi, b(20, s), pair(st.ptyn, 4u * s), pair(st.ptyn, 4u * s + 2)});
    if (!st.rtplus.empty()) {
      out.push_back({st.pi, b(6, st.rtplus_group), 0x0000, 0x4BD7});
      const FmStation::RtPlusTag none{0, 0, 0};
      const FmStation::RtPlusTag& t1 = st.rtplus[0];
      const FmStation::RtPlusTag& t2 = st.rtplus.size() > 1 ? st.rtplus[1] : none;
      const uint16_t low = static_cast<uint16_t>((st.rtplus_toggle ? 1 : 0) << 4 | (st.rtplus_running ? 1 : 0) << 3 |
                                                 (t1.type >> 3 & 7));
      const uint16_t c = static_cast<uint16_t>((t1.type & 7) << 13 | (t1.start & 0x3F) << 7 | (t1.length & 0x3F) << 1 |
                                               (t2.type >> 5 & 1));
      const uint16_t d = static_cast<uint16_t>((t2.type & 0x1F) << 11 | (t2.start & 0x3F) << 5 | (t2.length & 0x1F));
      out.push_back({st.pi, b(st.rtplus_group, low), c, d});
    }
  }
  return out;
}

uint16_t FmChip::rds_checkword(uint16_t info) {
  // The remainder of info x^10 divided by x^10 + x^8 + x^7 + x^5 + x^4 + x^3 + 1.
  uint32_t reg = 0;
  for (int i = 15; i >= 0; --i) {
    uint32_t feedback = (info >> i & 1u) ^ (reg >> 9 & 1u);
    reg = reg << 1 & 0x3FF;
    if (feedback) reg ^= 0x1B9;
  }
  return static_cast<uint16_t>(reg);
}

uint32_t FmChip::rds_encode(uint16_t info, uint8_t offset) {
  return uint32_t{info} << 10 | (rds_checkword(info) ^ kRdsOffsetWords[offset]);
}

namespace {

// The syndrome of a received word: its information bits' checkword against the
// checkword received. A clean block's syndrome is its offset word; the code is
// linear, so an error pattern adds its own syndrome.
uint16_t syndrome(uint32_t word) {
  return static_cast<uint16_t>(FmChip::rds_checkword(static_cast<uint16_t>(word >> 10)) ^ (word & 0x3FF));
}

// The error patterns of up to three wrong bits by their syndrome (the empty
// pattern under syndrome 0).
struct LightPatterns {
  std::array<std::vector<uint32_t>, 1024> of;
  std::array<uint16_t, 26> bit;  // the syndrome of each single wrong bit
  LightPatterns() {
    for (int i = 0; i < 26; ++i) bit[i] = syndrome(1u << i);
    of[0].push_back(0);
    for (int i = 0; i < 26; ++i) {
      of[bit[i]].push_back(1u << i);
      for (int j = i + 1; j < 26; ++j) {
        of[bit[i] ^ bit[j]].push_back(1u << i | 1u << j);
        for (int k = j + 1; k < 26; ++k) of[bit[i] ^ bit[j] ^ bit[k]].push_back(1u << i | 1u << j | 1u << k);
      }
    }
  }
};
const LightPatterns& light_patterns() {
  static const LightPatterns table;
  return table;
}

// The least reliable bits whose every subset the decoder tries.
constexpr int kWeakBits = 6;
// A candidate this much less likely than the best adds nothing worth counting.
constexpr double kNegligible = 30;
// The patterns not tried land on the syndrome unevenly: their estimate is
// taken this many times over, so that the decoder is not surer than the code.
constexpr double kUnseenMargin = 4;

uint8_t position_of(uint8_t offset) { return offset == 4 ? 2 : offset == 5 ? 3 : static_cast<uint8_t>(offset - 1); }

// Blocks in offset order: A B, B C or C', C or C' D, D A.
bool follows(uint8_t prev, uint8_t next) {
  if (prev == 0 || prev > 5 || next > 5) return false;
  return (position_of(prev) + 1) % 4 == position_of(next);
}

}  // namespace

double FmChip::rds_noise_of(double ber) {
  if (ber <= 0) return 0;
  if (ber >= 0.5) return std::numeric_limits<double>::infinity();
  // The decision errs when the noise passes the symbol: ber = Q(1 / sigma).
  double lo = 0, hi = 40;
  for (int i = 0; i < 100; ++i) {
    double x = (lo + hi) / 2;
    (0.5 * std::erfc(x / std::sqrt(2.0)) > ber ? lo : hi) = x;
  }
  return 1 / lo;
}

FmChip::RdsBlock FmChip::rds_decode(uint32_t word, const RdsReliability& reliability,
                                    const std::vector<uint8_t>& offsets) {
  return rds_decode(word, reliability, offsets, nullptr);
}

FmChip::RdsBlock FmChip::rds_decode(uint32_t word, const RdsReliability& reliability,
                                    const std::vector<uint8_t>& offsets, double* wrong) {
  const LightPatterns& light = light_patterns();
  const uint16_t s = syndrome(word);
  std::array<int, 26> order;
  for (int i = 0; i < 26; ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](int x, int y) {
    return reliability[x] < reliability[y] || (reliability[x] == reliability[y] && x < y);
  });
  auto cost_of = [&](uint32_t e) {
    double c = 0;
    for (; e; e &= e - 1) c += reliability[__builtin_ctz(e)];
    return c;
  };
  // Every pattern of the weak bits with up to three others: the candidates, each a
  // pattern and an offset with the pattern's cost (the reliabilities it
  // overturns: its likelihood against the hard decisions is e^-cost). A pattern
  // is its weak bits and the others, so each is met once.
  struct Candidate {
    uint32_t pattern;
    uint8_t offset;
    double cost;
  };
  std::vector<Candidate> found;
  found.reserve(128);
  uint32_t weak_set = 0;
  for (int k = 0; k < kWeakBits; ++k) weak_set |= 1u << order[k];
  double best = std::numeric_limits<double>::infinity();
  for (uint32_t subset = 0; subset < 1u << kWeakBits; ++subset) {
    uint32_t weak = 0;
    uint16_t weak_syndrome = 0;
    double weak_cost = 0;
    for (int k = 0; k < kWeakBits; ++k)
      if (subset >> k & 1) {
        weak |= 1u << order[k];
        weak_syndrome ^= light.bit[order[k]];
        weak_cost += reliability[order[k]];
      }
    if (weak_cost > best + kNegligible) continue;
    for (uint8_t o : offsets)
      for (uint32_t extra : light.of[s ^ kRdsOffsetWords[o] ^ weak_syndrome]) {
        if (extra & weak_set) continue;
        const double c = weak_cost + cost_of(extra);
        found.push_back({weak | extra, o, c});
        best = std::min(best, c);
      }
  }
  // Patterns with four or more wrong bits beyond the weak ones were not tried:
  // their likelihoods sum to the weak bits' mass times the elementary symmetric
  // sums of the other bits' e^-reliability from four up, and about one in 1024
  // of them lands on a given syndrome.
  double weak_mass = 1;
  for (int k = 0; k < kWeakBits; ++k) weak_mass *= 1 + std::exp(-reliability[order[k]]);
  std::array<double, 27> sums{};
  sums[0] = 1;
  for (int k = kWeakBits, n = 0; k < 26; ++k, ++n) {
    const double x = std::exp(-reliability[order[k]]);
    for (int w = n + 1; w >= 1; --w) sums[w] += sums[w - 1] * x;
  }
  double unseen = 0;
  for (int w = 4; w <= 26 - kWeakBits; ++w) unseen += sums[w];
  unseen *= kUnseenMargin * weak_mass * static_cast<double>(offsets.size()) / 1024;
  if (found.empty()) {
    if (wrong) *wrong = 1;
    return {static_cast<uint16_t>(word >> 10), 7};
  }
  const Candidate* top = &found[0];
  for (const Candidate& c : found)
    if (c.cost < top->cost) top = &c;
  double others = unseen * std::exp(best);
  for (const Candidate& c : found)
    if (&c != top) others += std::exp(best - c.cost);
  const double p_wrong = std::isinf(others) ? 1 : others / (1 + others);
  if (wrong) *wrong = p_wrong;
  const uint16_t value = static_cast<uint16_t>((word ^ top->pattern) >> 10);
  if (p_wrong > 0.5) return {value, 7};
  const int decades = p_wrong > 0 ? static_cast<int>(std::floor(-std::log10(p_wrong))) : 99;
  int confidence = std::min(kRdsConfidenceAtEven + decades, 14);
  if (top->pattern == 0 && confidence >= kRdsGood) confidence = kRdsClean;
  return {value, static_cast<uint8_t>(confidence << 3 | top->offset)};
}

void FmChip::on_rds_engine(uint32_t old_value) {
  uint32_t now = memory_.hw_value(kEngine);
  if (!(now & 1)) return;
  if (!(old_value & 1)) {  // switched on: a fresh start
    rds_detect_sent_ = false;
    rds_synced_ = false;
    rds_prev_clean_ = 0;
    rds_heard_khz_ = 0;
    rds_starts_.push_back({memory_.hw_value(kRds + 0x08) & 1, memory_.hw_value(kRotation + 0x10) & 1});
  }
  if (rds_scheduled_ || !clock_) return;
  rds_scheduled_ = true;
  clock_->schedule_in(kRdsBlockTicks, [this] { rds_block_due(); });
}

void FmChip::rds_deliver(uint32_t slot, uint8_t position, RdsBlock b, uint16_t sent, uint32_t received,
                         const RdsReliability& reliability) {
  uint32_t word = kRds + (slot < 2 ? 0x28 : 0x2C);
  uint32_t shift = slot % 2 ? 0 : 16;
  memory_.hw_set(word, (memory_.hw_value(word) & ~(0xFFFFu << shift)) | uint32_t{b.value} << shift);
  uint32_t qshift = 24 - 8 * slot;
  memory_.hw_set(kRds + 0x30, (memory_.hw_value(kRds + 0x30) & ~(0x7Fu << qshift)) | uint32_t{b.quality} << qshift);
  rds_delivered_.push_back({static_cast<uint8_t>(slot), position, b, sent, received, reliability});
}

void FmChip::rds_block_due() {
  rds_scheduled_ = false;
  if (!(memory_.hw_value(kEngine) & 1)) return;  // the engine stopped
  const FmStation* st = station_heard();
  bool rds = st && (st->pi || !st->rds_groups.empty()) && rmssi_dbm() >= st->rds_level_dbm;
  uint32_t raise = 0;
  if (!rds_detect_sent_) {
    rds_detect_sent_ = true;
    raise |= rds ? 1u << 4 : 1u << 5;
  }
  uint32_t khz = rds ? st->khz : 0;
  if (khz != rds_heard_khz_) {  // retuned, or the station's RDS is gone
    if (rds_synced_) {
      rds_synced_ = false;
      ++rds_counts_.losses;
      raise |= 1u << 8;
    }
    rds_prev_clean_ = 0;
    rds_heard_khz_ = khz;
    if (rds) {
      rds_list_ = rds_schedule(*st);
      rds_stations_gen_ = stations_gen_;
      // The noise is seeded when a station (or a new table) is first heard, not
      // at every engine start: a restarted engine must not hear the same noise
      // again.
      if (st->khz != rds_seeded_khz_ || stations_gen_ != rds_seeded_gen_) {
        rds_rng_.seed(st->rds_seed);
        rds_seeded_khz_ = st->khz;
        rds_seeded_gen_ = stations_gen_;
      }
      // The block of the station's position is the second block heard, so that
      // a clean start synchronises on it.
      uint8_t p = st->rds_position;
      uint64_t at = p == 5 ? 3 : p >= 3 ? 2 : p == 2 ? 1 : 0;
      rds_index_ = 4 * rds_list_.size() + at - 1;
    }
  } else if (rds && rds_stations_gen_ != stations_gen_) {  // the station's content changed
    rds_list_ = rds_schedule(*st);
    rds_stations_gen_ = stations_gen_;
  }
  if (rds) {
    memory_.hw_set(kRds + 0x18, st->sync_word);
    const std::array<uint16_t, 4>& g = rds_list_[(rds_index_ / 4) % rds_list_.size()];
    uint8_t position = static_cast<uint8_t>(rds_index_ % 4);
    ++rds_index_;
    uint32_t word = 0;
    RdsReliability reliability{};
    // A uniform draw in (0, 1) and a standard Gaussian one (Box-Muller), from the
    // station's generator.
    auto uniform = [&] { return (static_cast<double>(rds_rng_()) + 0.5) / 4294967296.0; };
    auto gaussian = [&] {
      return std::sqrt(-2 * std::log(uniform())) * std::cos(6.283185307179586 * uniform());
    };
    if (st->rds_noncoherent_only && !(memory_.hw_value(kRds + 0x08) & 1)) {
      // Coherent demodulation finds no bit stream: decisions on noise alone.
      for (int bit = 0; bit < 26; ++bit) {
        const double r = gaussian();
        if (r < 0) word |= 1u << bit;
        reliability[bit] = static_cast<float>(std::fabs(r) * 0.1);
      }
    } else {
      const uint32_t sent = rds_encode(g[position], offset_of(position, g[1], st->rds_position == 4));
      const double ber = st->rds_bit_error_rate >= 0 ? st->rds_bit_error_rate : rds_ber(sinr_heard_db());
      const double sigma = rds_noise_of(ber);
      // Each bit a symbol of +1 (0) or -1 (1) with the channel's noise; its
      // decision's reliability is the log-likelihood ratio 2 |r| / sigma^2.
      for (int bit = 0; bit < 26; ++bit) {
        const double symbol = sent >> bit & 1 ? -1.0 : 1.0;
        if (sigma == 0) {
          word |= sent & 1u << bit;
          reliability[bit] = kRdsSure;
          continue;
        }
        const double r = std::isinf(sigma) ? gaussian() : symbol + sigma * gaussian();
        if (r < 0) word |= 1u << bit;
        reliability[bit] = std::isinf(sigma) ? 0.0f
                                             : static_cast<float>(std::min(2 * std::fabs(r) / (sigma * sigma),
                                                                           static_cast<double>(kRdsSure)));
      }
    }
    ++rds_counts_.blocks;
    if (!rds_synced_) {
      // Hunting goes by the syndrome alone: a block whose decisions carry an
      // offset word, then the next one in order.
      uint8_t offset = 0;
      for (uint8_t o = 1; o <= 6 && !offset; ++o)
        if (syndrome(word) == kRdsOffsetWords[o]) offset = o;
      if (follows(rds_prev_clean_, offset)) {
        static const std::vector<uint8_t> kFound[6] = {{1}, {2}, {3, 4}, {3, 4}, {5}, {6}};
        RdsBlock b = rds_decode(word, reliability, kFound[offset - 1]);
        rds_synced_ = true;
        ++rds_counts_.syncs;
        ++rds_counts_.clean;
        rds_bad_run_ = 0;
        rds_expect_ = static_cast<uint8_t>((position_of(offset) + 1) % 4);
        rds_deliver(0, position_of(offset), b, g[position], word, reliability);
        rds_slot_ = 1;
        raise |= 1u << 6;
      }
      rds_prev_clean_ = offset;
    } else {
      static const std::vector<uint8_t> kExpected[4] = {{1}, {2}, {3, 4}, {5}};
      RdsBlock b = rds_decode(word, reliability, kExpected[rds_expect_]);
      uint8_t confidence = b.quality >> 3;
      if (confidence == kRdsClean) ++rds_counts_.clean;
      else if (confidence >= kRdsGood) ++rds_counts_.corrected;
      else ++rds_counts_.uncorrectable;
      rds_deliver(rds_slot_, rds_expect_, b, g[position], word, reliability);
      raise |= 1u << rds_slot_;
      rds_slot_ = (rds_slot_ + 1) % 4;
      rds_expect_ = static_cast<uint8_t>((rds_expect_ + 1) % 4);
      if (rds_slot_ == 0) {  // a group's worth: the two quality measurements
        uint32_t quality = st->rds_quality ? st->rds_quality : rds_quality_at(sinr_heard_db());
        uint32_t m1 = 1024, m2 = (quality * 64) & 0x3FFF;
        memory_.hw_set(kRds + 0x10, m2 << 14 | m1);
        memory_.hw_set_bits(kRds + 0x0C, 2);
        raise |= 1u << 10;
      }
      rds_bad_run_ = confidence >= kRdsGood ? 0 : rds_bad_run_ + 1;
      if (rds_bad_run_ >= 8) {
        rds_synced_ = false;
        rds_prev_clean_ = 0;
        ++rds_counts_.losses;
        raise |= 1u << 8;
      }
    }
  }
  if (raise) raise_sources(raise);
  rds_scheduled_ = true;
  clock_->schedule_in(kRdsBlockTicks, [this] { rds_block_due(); });
}

}  // namespace sim
