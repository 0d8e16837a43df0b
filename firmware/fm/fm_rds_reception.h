// RDS reception under bit errors, judged where the host sees it: a receiver
// tuned through "APPS_FM" to a model station whose blocks the demodulator
// receives with a given bit error rate; every PS, RadioText, AF and PTYN event
// the host gets is compared with what the station sent, and the host's raw
// groups are decoded by libv4l2rds; and the demodulator alone under bit errors.
// Shared by the tests and fm_rds_bench.
#pragma once

#include <libv4l2rds.h>
#include <linux/videodev2.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "chip.h"
#include "chip_clock.h"
#include "chip_fm.h"
#include "chip_interrupts.h"
#include "chip_memory.h"
#include "fm_test_support.h"
#include "peer_audio.h"

namespace fm_reception {

using fm_test::Bytes;

// The station: PI 0xC201, PTY 10, PS "TESTFM 1", a 2A RadioText, three AFs, the
// ECC and the PTYN "NEWSTALK".
inline sim::FmStation station(double ber, uint32_t seed) {
  sim::FmStation st = fm_test::rds_station();
  st.ecc = 0xE2;
  st.pin = 0x4A21;
  st.ptyn = "NEWSTALK";
  st.rds_bit_error_rate = ber;
  st.rds_seed = seed;
  return st;
}

// The demodulator alone on its clock, tuned to `st` (at 98.1 MHz, the LO below)
// with its engine on.
struct Demodulator {
  explicit Demodulator(sim::FmStation st) {
    fm.attach_clock(clock);
    // N = 98000 kHz x 28 / 19200 kHz, the half step off: the LO at 98.0 MHz.
    double n = 98000.0 * 28 / 19200;
    uint32_t frac = static_cast<uint32_t>((n - static_cast<int>(n)) * 8388608.0);
    fm.set_reg(0x15A, 0x08);
    fm.set_reg(0x154, static_cast<uint8_t>(n));
    fm.set_reg(0x151, static_cast<uint8_t>(frac));
    fm.set_reg(0x152, static_cast<uint8_t>(frac >> 8));
    fm.set_reg(0x153, static_cast<uint8_t>(frac >> 16));
    st.khz = 98100;
    fm.set_stations({st});
    engine(true);
  }
  void engine(bool on) { memory.write(sim::kFmDemodBase + 0x24, 4, on ? 1 : 0); }
  // Runs one virtual second: the blocks delivered in it.
  std::vector<sim::FmChip::RdsDelivered> second() {
    const uint64_t end = clock.now() + sim::Clock::kTicksPerSecond;
    for (uint64_t tick = 0; clock.next_event(&tick) && tick < end;) {
      clock.advance_to(tick);
      clock.fire_due();
    }
    clock.advance_to(end);
    std::vector<sim::FmChip::RdsDelivered> got = fm.rds_delivered();
    fm.clear_rds_delivered();
    return got;
  }

  sim::AddressSpace memory;
  sim::InterruptController interrupts;
  sim::Clock clock;
  sim::FmChip fm{memory, interrupts};
};

// The demodulator alone for `minutes` of blocks: all it delivered, those good,
// and those good that differ from what the station sent; by confidence level.
struct Counted {
  uint64_t delivered = 0, good = 0, wrong_good = 0;
  uint64_t at_level[16] = {}, wrong_at_level[16] = {};  // by confidence, offset 7 apart
};
inline Counted demodulate(const sim::FmStation& st, double minutes,
                          const std::function<void(const sim::FmChip::RdsDelivered&)>& each = nullptr) {
  Demodulator demod(st);
  Counted c;
  const uint64_t end = static_cast<uint64_t>(minutes * 60 * sim::Clock::kTicksPerSecond);
  while (demod.clock.now() < end) {
    for (const sim::FmChip::RdsDelivered& d : demod.second()) {
      if (each) each(d);
      ++c.delivered;
      if ((d.block.quality & 7) != 7) {
        ++c.at_level[d.block.quality >> 3];
        c.wrong_at_level[d.block.quality >> 3] += d.block.value != d.sent;
      }
      if (d.block.quality & 0x40) {
        ++c.good;
        c.wrong_good += d.block.value != d.sent;
      }
    }
  }
  return c;
}

// What one listening brought, by kind: events equal to what the station sent,
// RadioTexts cut at a segment boundary (a prefix of the station's text: the
// decoder's rule for a text whose later segments were not received), and events
// with anything the station never sent.
struct Tally {
  uint64_t ps_right = 0, ps_wrong = 0, rt_right = 0, rt_cut = 0, rt_wrong = 0, af_right = 0, af_wrong = 0,
           ptyn_right = 0, ptyn_wrong = 0, raw_groups = 0;
  double first_right_ps_s = -1;  // from the tune command; -1 never
  // Blocks the demodulator passed as good that differ from what was sent.
  uint64_t blocks = 0, wrong_good_blocks = 0;
  // What libv4l2rds made of the host's raw groups at the end.
  bool ref_pi = false, ref_ps = false, ref_rt = false, ref_af = false, ref_ptyn = false;
  std::vector<std::string> wrong;  // the wrong events, readable
  uint64_t wrong_events() const { return ps_wrong + rt_wrong + af_wrong + ptyn_wrong; }
};

// A receiver on through the port: every decoder on (PS list mode), every event,
// every raw group forwarded one per event.
struct Listener {
  explicit Listener(sim::Chip& c) : chip(c), rig(c) {
    sim::AudioPeer::add_to(c);
    rig.bounded_ms = 20;
    fm_test::reply_to(rig, fm_test::command(0x4C01));
    fm_test::reply_to(rig, fm_test::command(0x4C13, fm_test::u32(0xFB)));
    fm_test::reply_to(rig, fm_test::command(0x4C16, {0xFF}));
    Bytes p = fm_test::u32(0xFFFFFFFF), per = fm_test::u32(1);
    p.insert(p.end(), per.begin(), per.end());
    p.push_back(0);
    fm_test::reply_to(rig, fm_test::command(0x4C12, p));
    rig.read();
  }

  // As a host changes one byte of a configuration item: reads the item
  // (GetItem), writes it back with the byte changed (SetItem); true when both
  // were answered with success.
  bool set_item_byte(uint8_t id, uint8_t length, size_t at, uint8_t value) {
    Bytes r = fm_test::reply_to(rig, fm_test::command(0x5402, {id, length, 0}));
    if (fm_test::status_of(r) != 0 || r.size() < 7u + length || at >= length) return false;
    Bytes set = {id, length};
    set.insert(set.end(), r.begin() + 7, r.begin() + 7 + length);
    set[2 + at] = value;
    return fm_test::status_of(fm_test::reply_to(rig, fm_test::command(0x5403, set))) == 0;
  }

  // Tunes to `st` (its seed starts afresh with the tune) and listens `seconds`.
  Tally listen(const sim::FmStation& st, double seconds) {
    chip.fm().set_stations({st});
    chip.fm().clear_rds_delivered();
    rig.post(fm_test::command(0x5401, fm_test::u32(st.khz)));
    const uint64_t start = rig.now_ms();
    v4l2_rds* ref = v4l2_rds_create(false);
    Tally t;
    const std::string text = st.radiotext + "\r";
    std::string padded = text;
    while (padded.size() % 4) padded += ' ';
    for (uint64_t ms = 0; ms < static_cast<uint64_t>(seconds * 1000); ms += 100) {
      rig.run_ms(100);
      for (const Bytes& e : rig.read()) judge(e, st, text, padded, (rig.now_ms() - start) / 1000.0, ref, t);
      for (const sim::FmChip::RdsDelivered& d : chip.fm().rds_delivered()) {
        ++t.blocks;
        if ((d.block.quality & 0x40) && d.block.value != d.sent) ++t.wrong_good_blocks;
      }
      chip.fm().clear_rds_delivered();
    }
    t.ref_pi = ref->pi == st.pi;
    t.ref_ps = std::string(reinterpret_cast<const char*>(ref->ps)) == st.ps;
    t.ref_rt = std::string(reinterpret_cast<const char*>(ref->rt)) == st.radiotext;
    t.ref_ptyn = std::string(reinterpret_cast<const char*>(ref->ptyn)) == st.ptyn;
    t.ref_af = ref->rds_af.size == st.af_khz.size();
    for (size_t k = 0; t.ref_af && k < st.af_khz.size(); ++k) t.ref_af = ref->rds_af.af[k] == st.af_khz[k] * 1000;
    v4l2_rds_destroy(ref);
    return t;
  }

  sim::Chip& chip;
  fm_test::Rig rig;

 private:
  static void judge(const Bytes& e, const sim::FmStation& st, const std::string& text, const std::string& padded,
                    double at_s, v4l2_rds* ref, Tally& t) {
    auto wrong = [&](const char* kind, const std::string& what) {
      t.wrong.push_back(std::string(kind) + " \"" + what + "\" at " + std::to_string(at_s) + " s");
    };
    switch (e[0]) {
      case 0x09: {  // PS: PI, PTY, flags, the name count, the names of 9 bytes
        bool right = e.size() >= 10 && (e[2] | e[3] << 8) == st.pi && e[9] >= 1;
        for (size_t n = 0; right && n < e[9]; ++n) {
          right = e.size() >= 18 + 9 * n && std::string(e.begin() + 10 + 9 * n, e.begin() + 18 + 9 * n) == st.ps;
          if (!right && e.size() >= 18 + 9 * n)
            wrong("PS", std::string(e.begin() + 10 + 9 * n, e.begin() + 18 + 9 * n));
        }
        if (right) {
          ++t.ps_right;
          if (t.first_right_ps_s < 0) t.first_right_ps_s = at_s;
        } else {
          ++t.ps_wrong;
        }
        break;
      }
      case 0x0A: {  // RadioText: PI, PTY, two flags, the text (with 0x0D and three
                    // 0x00 after a short one)
        std::string got(e.begin() + 7, e.end() - 1);
        if (got.size() >= 4 && got.compare(got.size() - 4, 4, std::string("\r\0\0\0", 4)) == 0)
          got.resize(got.size() - 4);
        if (got.compare(0, text.size(), text) == 0)
          ++t.rt_right;
        else if (!got.empty() && padded.compare(0, got.size(), got) == 0)
          ++t.rt_cut;
        else
          ++t.rt_wrong, wrong("RT", got);
        break;
      }
      case 0x0B: {  // AF: frequency, PI, count, entries
        bool right = e.size() >= 9 + 4 * st.af_khz.size() && (e[6] | e[7] << 8) == st.pi && e[8] == st.af_khz.size();
        for (size_t k = 0; right && k < st.af_khz.size(); ++k) right = fm_test::get32(e, 9 + 4 * k) == st.af_khz[k];
        if (right)
          ++t.af_right;
        else
          ++t.af_wrong, wrong("AF", std::to_string(e.size() > 8 ? e[8] : 0) + " entries");
        break;
      }
      case 0x16: {  // PTYN: PI, PTY, TP, A/B, the 8 characters
        std::string got(e.begin() + 7, e.end());
        if (got == st.ptyn)
          ++t.ptyn_right;
        else
          ++t.ptyn_wrong, wrong("PTYN", got);
        break;
      }
      case 0x08:  // raw groups: count, then per group four blocks and four status
                  // bytes
        for (size_t g = 0; g < e[2] && e.size() >= 3 + 12 * (g + 1); ++g) {
          ++t.raw_groups;
          for (uint8_t b = 0; b < 4; ++b) {
            const uint8_t status = e[3 + 12 * g + 8 + b], offset = status & 7;
            const bool valid = (status & 0x40) && offset >= 1 && offset <= 5;
            uint8_t block = offset == 4 ? V4L2_RDS_BLOCK_C_ALT : b;
            if (!valid) block |= V4L2_RDS_BLOCK_ERROR;
            v4l2_rds_data d{e[3 + 12 * g + 2 * b], e[4 + 12 * g + 2 * b], block};
            v4l2_rds_add(ref, &d);
          }
        }
        break;
      default:
        break;
    }
  }
};

}  // namespace fm_reception
