// RDS receive decoding through "APPS_FM": groups queued as the chip layer queues
// them into a tuned receiver, the decoders' events on the port (checked against
// an independent RDS decoder), the host buffers, the queue and the statistics.
#include <gtest/gtest.h>

#include <libv4l2rds.h>
#include <linux/videodev2.h>

#include <array>
#include <cstring>
#include <string>

#include "chip.h"
#include "fm_ctrl.h"
#include "fm_rx_rds.h"
#include "fm_test_support.h"
#include "firmware_test.h"
#include "peer_audio.h"
#include "pf_cfg.h"
#include "pf_platform.h"
#include "pfal_os.h"

using fm_test::Bytes;
using fm_test::command;
using fm_test::Rig;
using fm_test::reply_to;
using fm_test::status_of;
using fm_test::u32;
using sim::AudioPeer;

namespace {

using Group = std::array<uint16_t, 4>;
using Groups = std::vector<Group>;
constexpr uint8_t kClean[4] = {0x79, 0x7A, 0x7B, 0x7D};  // confidence 15 with offsets A, B, C, D
constexpr uint8_t kEvtRdsSync = 0x02, kEvtRdsGroups = 0x08, kEvtPs = 0x09, kEvtRt = 0x0A, kEvtAf = 0x0B, kEvtPtyn = 0x16,
                  kEvtEcc = 0x17, kEvtRtPlusId = 0x18, kEvtRtPlusTags = 0x19;
constexpr uint16_t kPi = 0xC201;
constexpr uint8_t kPty = 10;


// --- Groups as a station sends them ------------------------------------------------------
uint16_t chars(const std::string& s, size_t at) {
  auto c = [&](size_t i) { return static_cast<uint16_t>(i < s.size() ? static_cast<uint8_t>(s[i]) : 0); };
  return static_cast<uint16_t>(c(at) << 8 | c(at + 1));
}
Group ps(uint8_t s, const std::string& name, uint16_t af = 0xE0CD, uint16_t pi = kPi) {
  return {pi, static_cast<uint16_t>(kPty << 5 | s), af, chars(name, 2u * s)};
}
Groups ps_cycle(const std::string& name, std::initializer_list<uint8_t> segments = {0, 1, 2, 3}) {
  Groups g;
  for (uint8_t s : segments) g.push_back(ps(s, name));
  return g;
}
Group rt2a(uint8_t s, const std::string& t, uint8_t ab = 0) {
  return {kPi, static_cast<uint16_t>(0x2000 | kPty << 5 | ab << 4 | s), chars(t, 4u * s), chars(t, 4u * s + 2)};
}
Group rt2b(uint8_t s, const std::string& t) {
  return {kPi, static_cast<uint16_t>(0x2800 | kPty << 5 | s), kPi, chars(t, 2u * s)};
}
Groups cat(std::initializer_list<Groups> parts) {
  Groups out;
  for (const Groups& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
Bytes record(const Group& g, const uint8_t st[4] = kClean) {
  Bytes r;
  for (int i = 0; i < 4; ++i) r.insert(r.end(), {static_cast<uint8_t>(g[i]), static_cast<uint8_t>(g[i] >> 8), st[i]});
  return r;
}

// A station with everything the decoders read: PS "TESTFM 1", 2A text, AF 87.6,
// 98.0 and 104.3 MHz, ECC, PTYN and RadioText Plus on group 12A.
const std::string kStationPs = "TESTFM 1";
const std::string kStationRt = "Hello from the chip model\r";
Groups station_schedule() {
  const uint16_t af[2] = {static_cast<uint16_t>(227 << 8 | 1), static_cast<uint16_t>(105 << 8 | 168)};
  Groups g;
  for (int round = 0; round < 4; ++round) {
    for (uint8_t s = 0; s < 4; ++s) g.push_back(ps(s, kStationPs, af[s % 2]));
    for (uint8_t s = 0; s < 7; ++s) g.push_back(rt2a(s, kStationRt));
    g.push_back({kPi, static_cast<uint16_t>(0x1000 | kPty << 5 | 3), 0x00E2, 0x4A21});          // 1A: ECC 0xE2
    g.push_back({kPi, static_cast<uint16_t>(0xA000 | kPty << 5 | 0), chars("NEWSTALK", 0), chars("NEWSTALK", 2)});
    g.push_back({kPi, static_cast<uint16_t>(0xA000 | kPty << 5 | 1), chars("NEWSTALK", 4), chars("NEWSTALK", 6)});
    g.push_back({kPi, static_cast<uint16_t>(0x3000 | kPty << 5 | 24), 0x0000, 0x4BD7});       // 3A: RT+ on 12A
    // 12A: item toggle 0, running 1, title (1) at 0 length 4, artist (4) at 11 length 4.
    g.push_back({kPi, static_cast<uint16_t>(0xC000 | kPty << 5 | 1 << 3), 0x2008, 0x2164});
  }
  return g;
}

struct Events {
  std::vector<Bytes> all;
  std::vector<Bytes> of(uint8_t code) const {
    std::vector<Bytes> out;
    for (const Bytes& e : all)
      if (e[0] == code) out.push_back(e);
    return out;
  }
};

// A receiver tuned to 98.1 MHz with the decoders the options switch on (by
// default all of them, with the PS list rather than confirm mode).
struct Receiver {
  explicit Receiver(sim::Chip& chip, uint32_t options = 0xFB) : rig(chip) {
    AudioPeer::add_to(chip);
    rig.bounded_ms = 20;
    EXPECT_EQ(status_of(reply_to(rig, command(0x4C01))), 0);
    EXPECT_EQ(status_of(reply_to(rig, command(0x5401, u32(98100)))), 0);
    rig.run_ms(200);
    rig.read();
    EXPECT_EQ(status_of(reply_to(rig, command(0x4C13, u32(options)))), 0);
  }
  // Every group type forwarded to the host, n groups per buffer, changed only or not.
  void forward_all(uint8_t per_buffer, uint8_t changed_only) {
    Bytes p = u32(0xFFFFFFFF);
    Bytes t = u32(per_buffer);
    p.insert(p.end(), t.begin(), t.end());
    p.push_back(changed_only);
    EXPECT_EQ(status_of(reply_to(rig, command(0x4C12, p))), 0);
  }
  // Queues the groups eight at a time, as the chip layer delivers them.
  Events feed(const Groups& groups, const uint8_t st[4] = kClean) {
    Events ev;
    for (size_t at = 0; at < groups.size(); at += 8) {
      rig.on_core([&] {
        for (size_t i = at; i < groups.size() && i < at + 8; ++i) {
          Bytes r = record(groups[i], st);
          FM_RX_RDS_PutGroup(r.data());
        }
      });
      rig.run_ms(20);
      for (Bytes& e : rig.read()) ev.all.push_back(std::move(e));
    }
    return ev;
  }
  Rig rig;
};

std::string rt_text(const Bytes& e) {  // 0x0A, n, PI, PTY, two flags, text, 0
  return std::string(e.begin() + 7, e.end() - 1);
}
std::string ps_name(const Bytes& e, size_t n) { return std::string(e.begin() + 10 + 9 * n, e.begin() + 18 + 9 * n); }

}  // namespace

// The whole station's events, each equal to the station's content and to what the
// independent decoder makes of the same groups; the Get commands answer the same.
void expect_station(Receiver& rx, const Events& ev, const Groups& sched) {
  v4l2_rds* ref = v4l2_rds_create(false);
  for (const Group& g : sched)
    for (uint8_t i = 0; i < 4; ++i) {
      v4l2_rds_data d{static_cast<uint8_t>(g[i]), static_cast<uint8_t>(g[i] >> 8), i};
      v4l2_rds_add(ref, &d);
    }
  EXPECT_EQ(ref->pi, kPi);
  EXPECT_EQ(ref->pty, kPty);

  std::vector<Bytes> ps_ev = ev.of(kEvtPs);
  ASSERT_EQ(ps_ev.size(), 1u);
  EXPECT_EQ(ps_ev[0][2] | ps_ev[0][3] << 8, kPi);
  EXPECT_EQ(ps_ev[0][4], kPty);
  EXPECT_EQ(ps_ev[0][9], 1);
  EXPECT_EQ(ps_name(ps_ev[0], 0), kStationPs);
  EXPECT_EQ(ps_name(ps_ev[0], 0), std::string(reinterpret_cast<const char*>(ref->ps)));

  std::vector<Bytes> rt_ev = ev.of(kEvtRt);
  ASSERT_EQ(rt_ev.size(), 1u);
  std::string text = kStationRt.substr(0, kStationRt.size() - 1);
  EXPECT_EQ(rt_text(rt_ev[0]).substr(0, text.size() + 1), text + "\r");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(ref->rt)), text);

  std::vector<Bytes> af_ev = ev.of(kEvtAf);
  ASSERT_EQ(af_ev.size(), 1u);
  const Bytes& af = af_ev[0];
  EXPECT_EQ(fm_test::get32(af, 2), 98100u);
  EXPECT_EQ(af[6] | af[7] << 8, kPi);
  ASSERT_EQ(af[8], 3);
  ASSERT_EQ(ref->rds_af.size, 3);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(fm_test::get32(af, 9 + 4 * k), (std::array<uint32_t, 3>{87600, 98000, 104300}[k]));
    EXPECT_EQ(fm_test::get32(af, 9 + 4 * k) * 1000, ref->rds_af.af[k]);
  }

  std::vector<Bytes> ecc = ev.of(kEvtEcc);
  ASSERT_EQ(ecc.size(), 1u);
  EXPECT_EQ(ecc[0][10], 0xE2);
  EXPECT_EQ(ecc[0][10], ref->ecc);
  EXPECT_EQ(ecc[0][11] | ecc[0][12] << 8, 0x4A21);

  std::vector<Bytes> ptyn = ev.of(kEvtPtyn);
  ASSERT_EQ(ptyn.size(), 1u);
  EXPECT_EQ(std::string(ptyn[0].begin() + 7, ptyn[0].end()), "NEWSTALK");
  EXPECT_EQ(std::string(ptyn[0].begin() + 7, ptyn[0].end()), std::string(reinterpret_cast<const char*>(ref->ptyn)));

  std::vector<Bytes> id = ev.of(kEvtRtPlusId);
  ASSERT_EQ(id.size(), 1u);
  EXPECT_EQ(id[0][6], 24);  // group type code 12A
  std::vector<Bytes> tags = ev.of(kEvtRtPlusTags);
  ASSERT_EQ(tags.size(), 1u);
  EXPECT_EQ(Bytes(tags[0].begin() + 6, tags[0].end()), (Bytes{24, 0, 1, 1, 0, 4, 4, 11, 4}));
  v4l2_rds_destroy(ref);

  // The Get commands read the same records.
  Bytes got = reply_to(rx.rig, command(0x4C0B));
  ASSERT_GE(got.size(), 14u);
  EXPECT_EQ(std::string(got.begin() + 14, got.begin() + 22), kStationPs);
  got = reply_to(rx.rig, command(0x4C0C));
  ASSERT_GE(got.size(), 11u + text.size());
  EXPECT_EQ(std::string(got.begin() + 11, got.begin() + 11 + static_cast<long>(text.size())), text);
  got = reply_to(rx.rig, command(0x4C0D));
  ASSERT_GE(got.size(), 13u);
  EXPECT_EQ(got[12], 3);
}

// The whole station, its groups queued as the chip layer queues them; lists and
// tags that repeat are not sent again.
FW_TEST(FmRdsRx, StationContentEndToEnd) {
  Receiver rx(chip);
  Groups sched = station_schedule();
  expect_station(rx, rx.feed(sched), sched);
  // The PS header item keeps the station's PTY and PI (bytes 1, 2-3).
  EXPECT_EQ(PF_CFG_Item(1)[1], kPty);
  EXPECT_EQ(PF_CFG_Item(1)[2] | PF_CFG_Item(1)[3] << 8, kPi);
}

// The same station on air in the chip model: its groups through the demodulator
// and the intake give the same events.
void through_the_model(sim::Chip& chip, const sim::FmStation& st) {
  sim::FmStation silent = st;
  silent.pi = 0;  // on air without RDS until the receiver is ready
  silent.rds_groups.clear();
  chip.fm().set_stations({silent});
  Receiver rx(chip);
  EXPECT_EQ(status_of(reply_to(rx.rig, command(0x4C16, {0xFF}))), 0);  // every event
  EXPECT_EQ(status_of(reply_to(rx.rig, command(0x5801, {1}))), 0);    // statistics afresh
  chip.fm().set_stations({st});
  Events ev;
  for (int t = 0; t < 70; ++t) {
    rx.rig.run_ms(100);
    for (Bytes& e : rx.rig.read()) ev.all.push_back(std::move(e));
  }
  ASSERT_FALSE(ev.of(kEvtRdsSync).empty());
  EXPECT_EQ(ev.of(kEvtRdsSync)[0][2], 1);
  expect_station(rx, ev, sim::FmChip::rds_schedule(st));
  // The station's RDS gone, the statistics count what the model delivered: groups,
  // 0A/0B and 2A/2B by block B's type, no bad group, one PS and one RadioText event.
  chip.fm().set_stations({silent});
  rx.rig.run_ms(300);
  rx.rig.read();
  uint32_t groups = 0, type0 = 0, type2 = 0, type = 0, next = 0;
  for (const sim::FmChip::RdsDelivered& d : chip.fm().rds_delivered()) {  // whole groups only
    next = d.position == next ? next + 1 : d.position == 0 ? 1 : 0;
    if (d.position == 1) type = d.block.value >> 12;
    if (next != 4) continue;
    next = 0;
    ++groups;
    type0 += type == 0;
    type2 += type == 2;
  }
  Bytes stats = reply_to(rx.rig, command(0x5801, {1}));
  ASSERT_EQ(stats.size(), 42u);
  auto counter = [&](int n) { return fm_test::get32(stats, 6 + 4 * static_cast<size_t>(n)); };
  EXPECT_GT(groups, 50u);
  EXPECT_EQ(counter(0), 0u);
  EXPECT_EQ(counter(1), groups);
  EXPECT_EQ(counter(2), type0);
  EXPECT_EQ(counter(3), type2);
  EXPECT_EQ(counter(5), 1u);
  EXPECT_EQ(counter(6), 1u);
}

// The station's groups as the test lists them.
FW_TEST(FmRdsRx, StationGroupListThroughTheModel) {
  sim::FmStation st = fm_test::rds_station();
  st.rds_groups = station_schedule();
  through_the_model(chip, st);
}

// The schedule the model builds from the station's content: the same events.
FW_TEST(FmRdsRx, StationContentThroughTheModel) {
  sim::FmStation st = fm_test::rds_station();
  st.ecc = 0xE2;
  st.pin = 0x4A21;
  st.ptyn = "NEWSTALK";
  st.rtplus = {{1, 0, 4}, {4, 11, 4}};  // title at 0, artist at 11, on group 12A
  st.tp = true;
  through_the_model(chip, st);
}

// The decoders' edge cases, one group list each.
FW_TEST(FmRdsRx, DecoderCases) {
  Receiver rx(chip);
  // PS with only segments 0 and 1: never sent.
  Events ev = rx.feed(cat({ps_cycle("ONLYHALF", {0, 1}), ps_cycle("ONLYHALF", {0, 1}), ps_cycle("ONLYHALF", {0, 1})}));
  EXPECT_TRUE(ev.of(kEvtPs).empty());
  EXPECT_GE(rx.rig.messages("FM_RX_RDS_Group0Process: Not enough info"), 2u);
  // A cycle that loses segment 3 is joined with the previous cycle's name.
  ev = rx.feed(cat({ps_cycle("JOINEDPS"), ps_cycle("JOINEDPS", {0, 1, 2}), ps_cycle("JOINEDPS")}));
  ASSERT_EQ(ev.of(kEvtPs).size(), 1u);
  EXPECT_EQ(ps_name(ev.of(kEvtPs)[0], 0), "JOINEDPS");
  EXPECT_GE(rx.rig.messages("*** RDS concat PS: JOINEDPS"), 1u);
  // A cycle of three segments with no earlier name to fill its gap is not sent
  // (the gap would reach the host as spaces); the next whole cycle is.
  ev = rx.feed(cat({ps_cycle("GAPPEDPS", {0, 1, 3}), ps_cycle("GAPPEDPS"), {ps(0, "GAPPEDPS")}}));
  ASSERT_EQ(ev.of(kEvtPs).size(), 1u);
  ASSERT_EQ(ev.of(kEvtPs)[0][9], 2);  // the list: the joined name, then this one
  EXPECT_EQ(ps_name(ev.of(kEvtPs)[0], 1), "GAPPEDPS");

  // 2A: segments 0, 1 and 3 without 2 are a gap, not sent.
  ev = rx.feed({rt2a(0, "abcdefghijklmnop"), rt2a(1, "abcdefghijklmnop"), rt2a(3, "abcdefghijklmnop"),
                rt2a(0, "abcdefghijklmnop")});
  EXPECT_TRUE(ev.of(kEvtRt).empty());
  // Character 5 = 0x00: length 5, sent with 0x0D and three 0x00 (5 + 4).
  std::string hello = std::string("Hello") + '\0' + "xy";
  ev = rx.feed({rt2a(0, hello, 1), rt2a(1, hello, 1), rt2a(0, hello, 1)});
  ASSERT_EQ(ev.of(kEvtRt).size(), 1u);
  EXPECT_EQ(rt_text(ev.of(kEvtRt)[0]), std::string("Hello\r\0\0\0", 9));
  // The A/B flag toggles: the old text is gone, the new one alone is sent.
  ev = rx.feed({rt2a(0, "NEW!TEXT", 0), rt2a(1, "NEW!TEXT", 0), rt2a(0, "NEW!TEXT", 0)});
  ASSERT_EQ(ev.of(kEvtRt).size(), 1u);
  EXPECT_EQ(rt_text(ev.of(kEvtRt)[0]).substr(0, 9), "NEW!TEXT\r");
  // 2B with segment 1 missing: a two-character text, nothing read before it
  // (after a reset: 2A and 2B share the text record).
  ASSERT_EQ(status_of(reply_to(rx.rig, command(0x4C13, u32(0xFB)))), 0);
  ev = rx.feed({rt2b(0, "Hi"), rt2b(0, "Hi")});
  ASSERT_EQ(ev.of(kEvtRt).size(), 1u);
  EXPECT_EQ(rt_text(ev.of(kEvtRt)[0]), std::string("Hi\r\0\0\0", 6));

  // AF codes 205 and 251-255 change nothing: the list of three is still sent.
  ev = rx.feed({ps(0, "AFAFAFAF", 227 << 8 | 1), ps(1, "AFAFAFAF", 205 << 8 | 251), ps(2, "AFAFAFAF", 105 << 8 | 255),
                ps(3, "AFAFAFAF", 168 << 8 | 253)});
  ASSERT_EQ(ev.of(kEvtAf).size(), 1u);
  EXPECT_EQ(ev.of(kEvtAf)[0][8], 3);
  // A list of 13 (code 237): while it comes in, GetAfList reads the entries so far
  // with the PI; complete, all 13 (entries 11 and 12 from the second item).
  const uint16_t other_pi = 0xD3E4;
  uint8_t codes[14] = {237};
  for (uint8_t k = 1; k <= 13; ++k) codes[k] = static_cast<uint8_t>(10 * k);
  auto af_group = [&](uint8_t k) { return ps(k % 4, "LONGLIST", codes[2 * k] << 8 | codes[2 * k + 1], other_pi); };
  rx.feed({af_group(0), af_group(1), af_group(2)});  // the count and five entries
  Bytes partial = reply_to(rx.rig, command(0x4C0D));
  ASSERT_GE(partial.size(), 13u + 4 * 5);
  EXPECT_EQ(partial[10] | partial[11] << 8, other_pi);
  EXPECT_EQ(partial[12], 5);
  for (uint8_t k = 0; k < 5; ++k) EXPECT_EQ(fm_test::get32(partial, 13 + 4 * k), 87500u + 1000u * (k + 1)) << int(k);
  ev = rx.feed({af_group(3), af_group(4), af_group(5), af_group(6)});
  ASSERT_EQ(ev.of(kEvtAf).size(), 1u);
  EXPECT_EQ(ev.of(kEvtAf)[0][8], 13);
  Bytes whole = reply_to(rx.rig, command(0x4C0D));
  ASSERT_EQ(whole.size(), 13u + 4 * 13);
  EXPECT_EQ(whole[12], 13);
  for (uint8_t k = 0; k < 13; ++k) EXPECT_EQ(fm_test::get32(whole, 13 + 4 * k), 87500u + 1000u * (k + 1)) << int(k);

  // A group with a block of the E offset is finished at once: nothing decoded,
  // nothing forwarded.
  rx.forward_all(1, 0);
  const uint8_t e_on_c[4] = {0x79, 0x7A, 0x7E, 0x7D};
  ev = rx.feed(cat({ps_cycle("EOFFSET!"), ps_cycle("EOFFSET!")}), e_on_c);
  EXPECT_TRUE(ev.of(kEvtRdsGroups).empty());
  EXPECT_TRUE(ev.of(kEvtPs).empty());
  rx.forward_all(1, 0);

  // RadioText Plus: a content type above 7 takes its high bits from block B
  // (33 = 4 << 3 | 1); after a reset the same identification and tags are new.
  const Groups rtplus = {{kPi, static_cast<uint16_t>(0x3000 | kPty << 5 | 24), 0x0000, 0x4BD7},
                         {kPi, static_cast<uint16_t>(0xC000 | kPty << 5 | 1 << 3 | 4), 0x2008, 0x2164}};
  ev = rx.feed(rtplus);
  ASSERT_EQ(ev.of(kEvtRtPlusTags).size(), 1u);
  const Bytes tag = ev.of(kEvtRtPlusTags)[0];
  EXPECT_EQ(Bytes(tag.begin() + 6, tag.end()), (Bytes{24, 0, 1, 33, 0, 4, 4, 11, 4}));
  ASSERT_EQ(status_of(reply_to(rx.rig, command(0x4C13, u32(0xFB)))), 0);
  ev = rx.feed(rtplus);
  EXPECT_EQ(ev.of(kEvtRtPlusId).size(), 1u);
  EXPECT_EQ(ev.of(kEvtRtPlusTags).size(), 1u);

  // A 3A group of another application registers nothing: its 12A group is no tag.
  ev = rx.feed({{kPi, static_cast<uint16_t>(0x3000 | 22), 0, 0xCD46}, {kPi, static_cast<uint16_t>(0xB000 | 9), 1, 2}});
  EXPECT_TRUE(ev.of(kEvtRtPlusId).empty());
  EXPECT_TRUE(ev.of(kEvtRtPlusTags).empty());
}

// Confirm mode with a confirm count of 2: the name goes out on its second
// identical reception.
FW_TEST(FmRdsRx, ConfirmModeSendsOnTheSecondReception) {
  Receiver rx(chip, 0x04);
  ASSERT_EQ(status_of(reply_to(rx.rig, command(0x5403, {1, 6, 0, 0, 0, 0, 0, 2}))), 0);
  Events ev = rx.feed(cat({ps_cycle("CONFIRMS"), ps_cycle("CONFIRMS", {0})}));
  EXPECT_TRUE(ev.of(kEvtPs).empty());
  ev = rx.feed(cat({ps_cycle("CONFIRMS", {1, 2, 3}), ps_cycle("CONFIRMS", {0})}));
  ASSERT_EQ(ev.of(kEvtPs).size(), 1u);
  EXPECT_EQ(ps_name(ev.of(kEvtPs)[0], 0), "CONFIRMS");
}

// Forwarding: changed only passes one of two identical groups and both of two
// different ones; four per buffer give events of four in host layout; a flush
// time of 1 s sends a partial buffer after 1 s.
FW_TEST(FmRdsRx, RawGroupForwarding) {
  Receiver rx(chip, 0);
  rx.forward_all(1, 1);
  Events ev = rx.feed({ps(0, "SAMESAME"), ps(0, "SAMESAME")});
  EXPECT_EQ(ev.of(kEvtRdsGroups).size(), 1u);
  ev = rx.feed({ps(1, "SAMESAME"), ps(2, "SAMESAME")});
  EXPECT_EQ(ev.of(kEvtRdsGroups).size(), 2u);

  rx.forward_all(4, 0);
  Groups four = {ps(0, "ABCDEFGH"), ps(1, "ABCDEFGH"), ps(2, "ABCDEFGH"), ps(3, "ABCDEFGH")};
  ev = rx.feed(four);
  ASSERT_EQ(ev.of(kEvtRdsGroups).size(), 1u);
  const Bytes e = ev.of(kEvtRdsGroups)[0];
  ASSERT_EQ(e.size(), 3u + 48u);
  EXPECT_EQ(e[2], 4);
  for (size_t g = 0; g < 4; ++g) {
    for (size_t b = 0; b < 4; ++b) EXPECT_EQ(e[3 + 12 * g + 2 * b] | e[4 + 12 * g + 2 * b] << 8, four[g][b]);
    EXPECT_EQ(Bytes(e.begin() + 3 + 12 * static_cast<long>(g) + 8, e.begin() + 3 + 12 * static_cast<long>(g) + 12),
              Bytes(kClean, kClean + 4));
  }

  // A flush time of 1 s: a partial buffer goes out 1 s after its first group.
  rx.rig.on_core([] { PF_CFG_Item(CFG_FM_RDS_CONFIG)[12] = 1; });
  ev = rx.feed({ps(0, "PARTIAL1")});
  EXPECT_TRUE(ev.of(kEvtRdsGroups).empty());
  rx.rig.run_ms(950);
  EXPECT_TRUE(rx.rig.read().empty());
  rx.rig.run_ms(100);
  std::vector<Bytes> late = rx.rig.read();
  ASSERT_EQ(late.size(), 1u);
  EXPECT_EQ(late[0][0], kEvtRdsGroups);
  EXPECT_EQ(late[0][2], 1);

  // Groups per buffer beyond 21 (a stored item) act as 21: the buffer never overruns.
  rx.rig.on_core([] { PF_CFG_Item(CFG_FM_RDS_CONFIG)[13] = 200; });
  Groups many;
  for (int i = 0; i < 22; ++i) many.push_back(ps(static_cast<uint8_t>(i % 4), "MANYMANY"));
  ev = rx.feed(many);
  ASSERT_EQ(ev.of(kEvtRdsGroups).size(), 1u);
  EXPECT_EQ(ev.of(kEvtRdsGroups)[0][2], 21);

  // The host's mask names the group types forwarded, bit 2 x type + version: with
  // only bit 16 (8A) set, a 0A group stays back and the 8A group goes out.
  Bytes mask = u32(1u << 16);
  const Bytes one = u32(1);
  mask.insert(mask.end(), one.begin(), one.end());
  mask.push_back(0);
  ASSERT_EQ(status_of(reply_to(rx.rig, command(0x4C12, mask))), 0);
  const Group g8a = {kPi, static_cast<uint16_t>(0x8000 | kPty << 5), 0x1111, 0x2222};
  ev = rx.feed({ps(0, "STAYBACK"), g8a});
  ASSERT_EQ(ev.of(kEvtRdsGroups).size(), 1u);
  const Bytes got = ev.of(kEvtRdsGroups)[0];
  ASSERT_GE(got.size(), 3u + 12u);
  EXPECT_EQ(got[5] | got[6] << 8, g8a[1]);
}

// A priority group (block B under the item 15 mask equal to its value: here every
// 2A group) reaches the host at once as an event of its own, ahead of the buffer
// it then joins like any other group, and is counted.
FW_TEST(FmRdsRx, PriorityGroupGoesAheadOfTheBuffer) {
  Receiver rx(chip, 0);
  rx.forward_all(4, 0);
  rx.rig.on_core([] {
    uint8_t* cfg = PF_CFG_Item(CFG_FM_RDS_CONFIG);
    cfg[4] = 0x00, cfg[5] = 0x20;  // value 0x2000: group 2A
    cfg[6] = 0x00, cfg[7] = 0xF8;  // mask: group type and version
  });
  const Groups groups = {ps(0, "ABCDEFGH"), ps(1, "ABCDEFGH"), rt2a(0, "abcdefgh"), ps(2, "ABCDEFGH")};
  const std::vector<Bytes> got = rx.feed(groups).of(kEvtRdsGroups);
  auto blocks = [](const Bytes& e, size_t g) {
    Group b;
    for (size_t i = 0; i < 4; ++i) b[i] = static_cast<uint16_t>(e[3 + 12 * g + 2 * i] | e[4 + 12 * g + 2 * i] << 8);
    return b;
  };
  ASSERT_EQ(got.size(), 2u);
  ASSERT_EQ(got[0].size(), 3u + 12u);
  EXPECT_EQ(got[0][2], 1);
  EXPECT_EQ(blocks(got[0], 0), groups[2]);
  ASSERT_EQ(got[1].size(), 3u + 48u);
  EXPECT_EQ(got[1][2], 4);
  for (size_t g = 0; g < 4; ++g) EXPECT_EQ(blocks(got[1], g), groups[g]) << g;
  Bytes st = reply_to(rx.rig, command(0x5801, {1}));
  ASSERT_EQ(st.size(), 42u);
  EXPECT_EQ(fm_test::get32(st, 6 + 4 * 4), 1u);  // the priority groups' counter
}

// Eight queued groups are all processed; a ninth is dropped with last error
// {7, 8, 0}. GetRdsStatistics counts what came, clears on request, and is refused
// with the radio off.
FW_TEST(FmRdsRx, QueueAndStatistics) {
  Receiver rx(chip, 0x03);
  // Queued while the workloop does not take them (the radio looks off to it).
  rx.rig.on_core([] {
    FM_SetMode(FM_MODE_OFF);
    Bytes r = record(rt2a(0, "abcd"));
    for (int i = 0; i < 9; ++i) FM_RX_RDS_PutGroup(r.data());
    uint8_t last[3];
    PF_GetLastError(last);
    EXPECT_EQ(Bytes(last, last + 3), (Bytes{7, 8, 0}));
    EXPECT_EQ(FM_RX_RDS_QueueCount(), 8u);
    FM_SetMode(FM_MODE_RX);
    PFAL_OS_TriggerEvent(FM_WL_EV_RDS_BLOCK);
  });
  rx.rig.run_ms(50);
  EXPECT_EQ(FM_RX_RDS_QueueCount(), 0u);
  const uint8_t missing_c[4] = {0x79, 0x7A, 0x07, 0x7D};
  rx.feed(ps_cycle("STATIONS"));
  rx.feed({ps(0, "STATIONS")});  // a new cycle: the name goes out
  rx.feed({rt2a(1, "abcdefgh")}, missing_c);
  Bytes st = reply_to(rx.rig, command(0x5801, {1}));
  ASSERT_EQ(st.size(), 42u);
  auto counter = [&](const Bytes& r, int n) { return fm_test::get32(r, 6 + 4 * static_cast<size_t>(n)); };
  // bad, groups, 0A/0B, 2A/2B, priority, PS, RT, raw passed, changed.
  const uint32_t expected[9] = {1, 8 + 4 + 1 + 1, 4 + 1, 8 + 1, 0, 1, 1, 0, 0};
  for (int n = 0; n < 9; ++n) EXPECT_EQ(counter(st, n), expected[n]) << n;
  Bytes cleared = reply_to(rx.rig, command(0x5801, {0}));
  for (int n = 0; n < 9; ++n) EXPECT_EQ(counter(cleared, n), 0u) << n;
  ASSERT_EQ(status_of(reply_to(rx.rig, command(0x4C02))), 0);
  EXPECT_EQ(status_of(reply_to(rx.rig, command(0x5801, {0}))), 0x0C);
}

// Group 1A (variant 0 only) sends its fields once; a new event follows a change of
// TP, paging, LA, block C bits 8-11, ECC or PIN, not of the PTY.
FW_TEST(FmRdsRx, Group1AFieldsAndChanges) {
  Receiver rx(chip);
  // TP 1, PTY 10, paging 21; LA 1, bits 8-11 = 11, ECC 0xE2; PIN 0x4A21.
  const Group base = {kPi, 0x1555, 0x8BE2, 0x4A21};
  Events ev = rx.feed({base});
  ASSERT_EQ(ev.of(kEvtEcc).size(), 1u);
  EXPECT_EQ(ev.of(kEvtEcc)[0], (Bytes{kEvtEcc, 11, 0x01, 0xC2, 10, 1, 21, 1, 0, 11, 0xE2, 0x21, 0x4A}));
  struct Case {
    const char* what;
    Group g;
    bool sent;
  };
  const Case cases[] = {
      {"the same", base, false},
      {"PTY 11", {kPi, 0x1575, 0x8BE2, 0x4A21}, false},
      {"TP 0", {kPi, 0x1155, 0x8BE2, 0x4A21}, true},
      {"paging 20", {kPi, 0x1554, 0x8BE2, 0x4A21}, true},
      {"LA 0", {kPi, 0x1555, 0x0BE2, 0x4A21}, true},
      {"bits 8-11 = 10", {kPi, 0x1555, 0x8AE2, 0x4A21}, true},
      {"ECC 0xE3", {kPi, 0x1555, 0x8BE3, 0x4A21}, true},
      {"PIN 0x4A22", {kPi, 0x1555, 0x8BE2, 0x4A22}, true},
      {"variant 1", {kPi, 0x1155, 0x9BE2, 0x4A21}, false},
      {"group 1B", {kPi, 0x1955, 0x8BE2, kPi}, false},
  };
  for (const Case& c : cases) {
    // Each change is compared with the base, sent again in between.
    rx.feed({base});
    ev = rx.feed({c.g});
    EXPECT_EQ(ev.of(kEvtEcc).size(), c.sent ? 1u : 0u) << c.what;
  }
}

// A decoder reset forgets what was sent: the same station's content, which alone
// sends nothing new, is sent again in full after FM_RX_RDS_Reset.
FW_TEST(FmRdsRx, ResetForgetsEveryDecoder) {
  Receiver rx(chip);
  rx.feed(station_schedule());
  const uint8_t kinds[] = {kEvtPs, kEvtRt, kEvtAf, kEvtEcc, kEvtPtyn, kEvtRtPlusId, kEvtRtPlusTags};
  Events again = rx.feed(station_schedule());
  for (uint8_t k : kinds) EXPECT_TRUE(again.of(k).empty()) << int(k);
  const uint8_t* i13 = PF_CFG_Item(13);
  EXPECT_NE(i13[6], 0) << "the AF list was stored";
  rx.rig.on_core([] { FM_RX_RDS_Reset(); });
  // The stored AF list (items 13 and 14) is cleared with its decoder.
  EXPECT_EQ(Bytes(i13, i13 + PF_CFG_ItemLength(13)), Bytes(PF_CFG_ItemLength(13), 0));
  EXPECT_EQ(Bytes(PF_CFG_Item(14), PF_CFG_Item(14) + PF_CFG_ItemLength(14)), Bytes(PF_CFG_ItemLength(14), 0));
  Events after = rx.feed(station_schedule());
  for (uint8_t k : kinds) EXPECT_FALSE(after.of(k).empty()) << int(k);
}

// A repeated RT+ identification (3A) is reported once; a changed one for the same
// application is reported again.
FW_TEST(FmRdsRx, RtPlusIdentificationRepeatsAndChanges) {
  Receiver rx(chip);
  const Group first = {kPi, static_cast<uint16_t>(0x3000 | kPty << 5 | 24), 0x0000, 0x4BD7};
  const Group changed = {kPi, static_cast<uint16_t>(0x3000 | kPty << 5 | 24), 0x2000, 0x4BD7};
  Events ev = rx.feed({first, first, changed});
  ASSERT_EQ(ev.of(kEvtRtPlusId).size(), 2u);
}
