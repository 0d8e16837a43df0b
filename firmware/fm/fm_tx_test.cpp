// The transmitter through "APPS_FM" against the simulated FM chip (its RDS
// encoder puts the latched group on air every 104 bit times) and the audio-
// processor peer, on bounded virtual time. The groups on air are decoded with
// an independent RDS decoder.
#include <gtest/gtest.h>

#include <libv4l2rds.h>
#include <linux/videodev2.h>

#include <cstring>
#include <string>

#include "chip.h"
#include "fm_ctrl.h"
#include "fm_state_queue.h"
#include "fm_test_support.h"
#include "pfal_fm_core.h"
#include "fm_tx_state.h"
#include "firmware_test.h"
#include "peer_audio.h"
#include "pf_cfg.h"
#include "pf_platform.h"
#include "pfal_fm_testsig.h"

using fm_test::Bytes;
using fm_test::command;
using fm_test::Rig;
using fm_test::reply_to;
using fm_test::status_of;
using fm_test::u32;
using sim::AudioPeer;
using TxGroup = sim::FmChip::TxGroup;

namespace {

constexpr uint8_t kEvtTxRawProgress = 0x0C, kEvtTxRawDone = 0x0D, kEvtTxRawRestart = 0x0E;

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }


Bytes rt_cmd(const std::string& t, uint16_t pi = 0x1234, uint8_t pty = 5) {
  return command(0x5008, cat({{1, static_cast<uint8_t>(pi), static_cast<uint8_t>(pi >> 8), pty,
                               static_cast<uint8_t>(t.size())},
                              text(t)}));
}
// Names padded to 8 characters and a terminating 0.
Bytes ps_cmd(const std::vector<std::string>& names, uint8_t reps = 2, uint16_t pi = 0x1234, uint8_t pty = 5) {
  Bytes p = {1, static_cast<uint8_t>(pi), static_cast<uint8_t>(pi >> 8), pty, reps,
             static_cast<uint8_t>(names.size())};
  for (std::string n : names) {
    n.resize(8, ' ');
    Bytes b = text(n);
    b.push_back(0);
    p.insert(p.end(), b.begin(), b.end());
  }
  return command(0x5009, p);
}
Bytes raw_group(uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
  Bytes g;
  for (uint16_t w : {a, b, c, d}) g.push_back(static_cast<uint8_t>(w)), g.push_back(static_cast<uint8_t>(w >> 8));
  return g;
}
Bytes add_groups(uint8_t n, uint16_t first = 0x5000) {
  Bytes p = {n};
  for (uint8_t i = 0; i < n; ++i) {
    Bytes g = raw_group(0xAAAA, static_cast<uint16_t>(0x6000 | i), static_cast<uint16_t>(first + i), 0x1111);
    p.insert(p.end(), g.begin(), g.end());
  }
  return command(0x5005, p);
}

// EnableTransmitter answered by the audio processor, then a tune to `khz`.
void transmitter_on(Rig& rig, uint32_t khz = 98100) {
  rig.bounded_ms = 20;
  Bytes on = reply_to(rig, command(0x5001));
  ASSERT_EQ(on.size(), 8u);
  ASSERT_EQ(on[5], 0);
  ASSERT_EQ(status_of(reply_to(rig, command(0x5401, u32(khz)), 200)), 0);
  ASSERT_EQ(FM_TX_STATE_GetState(), FM_TX_TUNED);
}

// The group type code of block B: 0 = 0A, 4 = 2A.
uint8_t type_of(const TxGroup& g) { return static_cast<uint8_t>(g.blocks[1] >> 11); }
char kind_of(const TxGroup& g) {
  uint8_t t = type_of(g);
  return t == 0 ? 'P' : t == 4 ? 'R' : 'W';
}
std::string kinds(const std::vector<TxGroup>& groups, size_t from = 0) {
  std::string s;
  for (size_t i = from; i < groups.size(); ++i) s += kind_of(groups[i]);
  return s;
}

struct Decoder {
  Decoder() : rds(v4l2_rds_create(false)) {}
  ~Decoder() { v4l2_rds_destroy(rds); }
  uint32_t add(const uint16_t blocks[4]) {
    uint32_t updated = 0;
    for (uint8_t i = 0; i < 4; ++i) {
      v4l2_rds_data d{static_cast<uint8_t>(blocks[i]), static_cast<uint8_t>(blocks[i] >> 8), i};
      updated |= v4l2_rds_add(rds, &d);
    }
    return updated;
  }
  v4l2_rds* rds;
};

}  // namespace

// Enable with 0x300 to the audio processor, a tune the encoder follows, then PS and
// RadioText on air as the independent decoder reads them: both names in turn, the
// text, no AF, block C 0xE0CD, and the PS, PS, RT sequence.
FW_TEST(FmTx, ProgrammeServiceAndRadioTextOnAir) {
  AudioPeer& peer = AudioPeer::add_to(chip);
  Rig rig(chip);
  transmitter_on(rig);
  ASSERT_FALSE(peer.commands().empty());
  EXPECT_EQ(peer.commands()[0].kind, 0x300u);
  // The host ends a text shorter than 64 with the carriage return a receiver
  // looks for; the encoder sends the 20 characters as they are.
  const std::string rt = "Twenty chars of tx\r";
  ASSERT_EQ(status_of(reply_to(rig, ps_cmd({"STATION1", "STATION2"}))), 0);
  ASSERT_EQ(status_of(reply_to(rig, rt_cmd(rt))), 0);
  EXPECT_EQ(FM_TX_STATE_GetState(), FM_TX_RT_PS);
  rig.run_ms(8000);

  const std::vector<TxGroup>& on_air = chip.fm().tx_groups();
  ASSERT_GT(on_air.size(), 80u);
  Decoder dec;
  std::vector<std::string> names;
  size_t first_rt = on_air.size();
  for (size_t i = 0; i < on_air.size(); ++i) {
    const TxGroup& g = on_air[i];
    EXPECT_NEAR(g.khz, 98100.0, 0.001);
    if (type_of(g) == 0) {
      EXPECT_EQ(g.blocks[2], 0xE0CD);
    }
    if (type_of(g) == 4 && first_rt == on_air.size()) first_rt = i;
    if (dec.add(g.blocks) & V4L2_RDS_PS) {
      std::string ps(reinterpret_cast<const char*>(dec.rds->ps));
      if (names.empty() || names.back() != ps) names.push_back(ps);
    }
  }
  EXPECT_EQ(dec.rds->pi, 0x1234);
  EXPECT_EQ(dec.rds->pty, 5);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(dec.rds->rt)), rt.substr(0, rt.size() - 1));
  EXPECT_EQ(dec.rds->rds_af.size, 0);
  ASSERT_GE(names.size(), 3u);
  EXPECT_EQ(names[0], "STATION1");
  EXPECT_EQ(names[1], "STATION2");
  EXPECT_EQ(names[2], "STATION1");
  // From the first RadioText group on: PS, PS, RT, ... (RT_PS).
  ASSERT_LT(first_rt, on_air.size());
  std::string seq = kinds(on_air, first_rt + 1).substr(0, 12);
  EXPECT_EQ(seq, "PPRPPRPPRPPR");
  // Each new group is asked for by the encoder: no group goes out twice.
  for (size_t i = 1; i < on_air.size(); ++i) EXPECT_TRUE(on_air[i].fresh) << i;

  // RDS off (standard 2) returns to TUNED, and the encoder stops.
  ASSERT_EQ(status_of(reply_to(rig, command(0x5004, cat({{0, 2}, u32(87500), u32(108000)})))), 0);
  EXPECT_EQ(FM_TX_STATE_GetState(), FM_TX_TUNED);
  size_t sent = on_air.size();
  rig.run_ms(500);
  EXPECT_EQ(chip.fm().tx_groups().size(), sent);
}

// RadioText details: a 5-character text goes out as 8 in segments 0 and 1 (the
// rest 0), the A/B flag toggles per new text and survives TUNED enter; with raw
// groups as well the sequence is PS, PS, raw, raw, RT.
FW_TEST(FmTx, RadioTextSegmentsFlagAndTheMixedSequence) {
  AudioPeer::add_to(chip);
  Rig rig(chip);
  transmitter_on(rig);
  auto rt_groups = [&](size_t from) {
    std::vector<TxGroup> out;
    for (size_t i = from; i < chip.fm().tx_groups().size(); ++i)
      if (type_of(chip.fm().tx_groups()[i]) == 4) out.push_back(chip.fm().tx_groups()[i]);
    return out;
  };
  ASSERT_EQ(status_of(reply_to(rig, rt_cmd("Hello"))), 0);
  rig.run_ms(1000);
  std::vector<TxGroup> first = rt_groups(0);
  ASSERT_GE(first.size(), 4u);
  for (size_t i = 0; i < first.size(); ++i) {
    EXPECT_EQ(first[i].blocks[1] & 0x0F, i % 2) << i;
    EXPECT_EQ(first[i].blocks[0], 0x1234);
  }
  EXPECT_EQ(first[0].blocks[2], 'H' << 8 | 'e');
  EXPECT_EQ(first[0].blocks[3], 'l' << 8 | 'l');
  EXPECT_EQ(first[1].blocks[2], 'o' << 8);
  EXPECT_EQ(first[1].blocks[3], 0);
  uint16_t ab = first[0].blocks[1] & 0x10;

  size_t mark = chip.fm().tx_groups().size();
  ASSERT_EQ(status_of(reply_to(rig, rt_cmd("World"))), 0);
  rig.run_ms(500);
  std::vector<TxGroup> second = rt_groups(mark + 1);
  ASSERT_FALSE(second.empty());
  EXPECT_NE(second[0].blocks[1] & 0x10, ab);
  ab = second[0].blocks[1] & 0x10;

  // RDS off and on: TUNED enter keeps the flag, the next text toggles it again.
  ASSERT_EQ(status_of(reply_to(rig, command(0x5004, cat({{0, 2}, u32(87500), u32(108000)})))), 0);
  ASSERT_EQ(status_of(reply_to(rig, command(0x5004, cat({{0, 0}, u32(87500), u32(108000)})))), 0);
  ASSERT_EQ(FM_TX_STATE_GetState(), FM_TX_TUNED);
  mark = chip.fm().tx_groups().size();
  ASSERT_EQ(status_of(reply_to(rig, rt_cmd("Again"))), 0);
  rig.run_ms(500);
  std::vector<TxGroup> third = rt_groups(mark + 1);
  ASSERT_FALSE(third.empty());
  EXPECT_NE(third[0].blocks[1] & 0x10, ab);

  // PS and cyclic raw groups beside the text: PS, PS, raw, raw, RT.
  ASSERT_EQ(status_of(reply_to(rig, ps_cmd({"MIXED"}))), 0);
  ASSERT_EQ(status_of(reply_to(rig, add_groups(4))), 0);
  ASSERT_EQ(status_of(reply_to(rig, command(0x5006, {1, 0}))), 0);
  EXPECT_EQ(FM_TX_STATE_GetState(), FM_TX_RT_PS_RAW);
  mark = chip.fm().tx_groups().size();
  rig.run_ms(2000);
  std::string seq = kinds(chip.fm().tx_groups(), mark);
  size_t start = seq.find("RPP");
  ASSERT_NE(start, std::string::npos) << seq;
  EXPECT_EQ(seq.substr(start, 11), "RPPWWRPPWWR") << seq;
}

// One-pass raw sending: each loaded group once and in order, TxRawProgress after
// every interval, then TxRawDone and TUNED. Cyclic sending replays from the start
// with TxRawRestart.
FW_TEST(FmTx, RawGroupsOnePassAndCyclic) {
  AudioPeer::add_to(chip);
  Rig rig(chip);
  transmitter_on(rig);
  ASSERT_EQ(status_of(reply_to(rig, add_groups(5))), 0);
  EXPECT_EQ(FM_CTRL_GetReg(27), 5);
  size_t mark = chip.fm().tx_groups().size();
  rig.post(command(0x5006, {2, 2}));
  rig.run_ms(1500);
  std::vector<Bytes> events = rig.read();
  std::vector<uint8_t> codes;
  for (const Bytes& e : events)
    if (e[0] != 0x0F) codes.push_back(e[0]);
  EXPECT_EQ(codes, (std::vector<uint8_t>{kEvtTxRawProgress, kEvtTxRawProgress, kEvtTxRawDone}));
  for (const Bytes& e : events)
    if (e[0] == kEvtTxRawProgress) {
      EXPECT_EQ(e, (Bytes{kEvtTxRawProgress, 2, 0, 2}));
    }
  EXPECT_EQ(FM_TX_STATE_GetState(), FM_TX_TUNED);
  std::vector<uint16_t> sent;
  for (size_t i = mark; i < chip.fm().tx_groups().size(); ++i)
    if (chip.fm().tx_groups()[i].fresh && chip.fm().tx_groups()[i].blocks[0] == 0xAAAA)
      sent.push_back(chip.fm().tx_groups()[i].blocks[2]);
  EXPECT_EQ(sent, (std::vector<uint16_t>{0x5000, 0x5001, 0x5002, 0x5003, 0x5004}));
  EXPECT_EQ(FM_CTRL_GetReg(27), 0);

  // The finished one-pass sending is stopped before the buffer is cleared.
  ASSERT_EQ(status_of(reply_to(rig, command(0x5006, {3, 0}))), 0x0C);
  ASSERT_EQ(status_of(reply_to(rig, command(0x5006, {0, 0}))), 0);
  ASSERT_EQ(status_of(reply_to(rig, command(0x5006, {3, 0}))), 0);
  // Cyclic: three groups, replayed for ever with a restart event at each wrap.
  ASSERT_EQ(status_of(reply_to(rig, add_groups(3, 0x7000))), 0);
  mark = chip.fm().tx_groups().size();
  rig.post(command(0x5006, {1, 0}));
  rig.run_ms(1500);
  size_t restarts = 0;
  for (const Bytes& e : rig.read()) restarts += e[0] == kEvtTxRawRestart;
  sent.clear();
  for (size_t i = mark; i < chip.fm().tx_groups().size(); ++i) sent.push_back(chip.fm().tx_groups()[i].blocks[2]);
  ASSERT_GE(sent.size(), 12u);
  for (size_t i = 0; i < 12; ++i) EXPECT_EQ(sent[i], 0x7000 + i % 3) << i;
  EXPECT_GE(restarts, 3u);
  EXPECT_EQ(FM_TX_STATE_GetState(), FM_TX_RAW);
}

// The transmitter commands' checks and stores, in order on one transmitter.
FW_TEST(FmTx, CommandTable) {
  AudioPeer::add_to(chip);
  Rig rig(chip);
  rig.bounded_ms = 20;
  // With the radio off: the mode-tested commands refuse, the others answer.
  for (const Bytes& c : {add_groups(1), command(0x5006, {0, 0}), rt_cmd("x"), ps_cmd({"A"})})
    EXPECT_EQ(status_of(reply_to(rig, c)), 0x0C) << std::hex << (c[0] | c[1] << 8);
  Bytes size = reply_to(rig, command(0x5007));
  ASSERT_EQ(size.size(), 7u);
  EXPECT_EQ(size[6], 62);
  EXPECT_EQ(status_of(reply_to(rig, command(0x5004, cat({{0, 0}, u32(87500), u32(140001)})))), 0x12);
  EXPECT_EQ(rig.messages("FM_HIF_CMD_SetTxConfig error out of range: bandHiLimit 140001"), 1u);
  // Each check, and both band limits allowed at either edge of 76-108 MHz.
  struct Limits {
    uint8_t emphasis, rds;
    uint32_t low, high;
    uint8_t status;
  };
  const Limits limits[] = {{2, 0, 87500, 108000, 0x12}, {0, 3, 87500, 108000, 0x12}, {0, 0, 90000, 89900, 0x12},
                           {0, 0, 75900, 108000, 0x12}, {0, 0, 108100, 108100, 0x12}, {0, 1, 108000, 108000, 0},
                           {0, 0, 76000, 76000, 0}, {0, 1, 87500, 108000, 0}};
  for (const Limits& l : limits) {
    EXPECT_EQ(status_of(reply_to(rig, command(0x5004, cat({{l.emphasis, l.rds}, u32(l.low), u32(l.high)})))), l.status)
        << int(l.emphasis) << " " << int(l.rds) << " " << l.low << "-" << l.high;
    if (l.status == 0) {
      Bytes config = reply_to(rig, command(0x5003));
      ASSERT_EQ(config.size(), 16u);
      EXPECT_EQ(fm_test::get32(config, 8), l.low);
      EXPECT_EQ(fm_test::get32(config, 12), l.high);
      EXPECT_EQ(config[7], l.rds) << "RDS standard";
    }
  }
  ASSERT_EQ(status_of(reply_to(rig, command(0x5004, cat({{1, 2}, u32(87500), u32(108000)})))), 0);
  const uint8_t* band = PF_CFG_Item(CFG_FM_BAND);
  EXPECT_EQ(band[0] | band[1] << 8, 115);
  EXPECT_EQ(band[2] | band[3] << 8, 320);
  Bytes config = reply_to(rig, command(0x5003));
  ASSERT_EQ(config.size(), 16u);
  EXPECT_EQ(Bytes(config.begin() + 6, config.begin() + 8), (Bytes{1, 2}));
  EXPECT_EQ(fm_test::get32(config, 8), 87500u);
  EXPECT_EQ(fm_test::get32(config, 12), 108000u);
  ASSERT_EQ(status_of(reply_to(rig, command(0x5004, cat({{0, 0}, u32(87500), u32(108000)})))), 0);

  transmitter_on(rig);
  auto accepted = [&](const Bytes& c) {
    Bytes r = reply_to(rig, c);
    return r.size() == 7 ? Bytes{r[5], r[6]} : Bytes{};
  };
  struct Step {
    Bytes cmd;
    uint8_t status;
  };
  EXPECT_EQ(accepted(add_groups(0)), (Bytes{0, 0}));
  EXPECT_EQ(accepted(add_groups(31)), (Bytes{0, 31}));
  EXPECT_EQ(accepted(add_groups(31)), (Bytes{0, 30}));
  EXPECT_EQ(FM_CTRL_GetReg(27), 61);
  EXPECT_EQ(accepted(add_groups(31)), (Bytes{0x07, 0}));
  EXPECT_EQ(accepted(command(0x5005, Bytes(1 + 8 * 32, 32))), (Bytes{0x12, 0}));
  EXPECT_EQ(accepted(command(0x5005, Bytes(1 + 8 * 2, 3))), (Bytes{0x12, 0}));  // 3 groups named, 2 sent
  const Step steps[] = {
      {command(0x5006, {2, 63}), 0x12},
      {command(0x5006, {2, 62}), 0},     // one-pass sending starts
      {command(0x5006, {3, 0}), 0x0C},   // no clear while sending
      {command(0x5006, {1, 0}), 0x0C},   // nor cyclic from one-pass
      {command(0x5006, {0, 0}), 0},
      {command(0x5006, {3, 0}), 0},      // cleared after the stop
      {command(0x5006, {9, 0}), 0x12},
      {add_groups(1), 0},
      {command(0x5006, {2, 1}), 0x0C},   // a single group
      {add_groups(1), 0},
      {command(0x5006, {1, 0}), 0},      // cyclic sending
      {add_groups(1), 0x0C},
      {command(0x5006, {0, 0}), 0},
      {add_groups(1), 0x0C},             // also while cyclic sending is stopped
      {command(0x5006, {3, 0}), 0},
      {command(0x5008, cat({{1, 0, 0, 0, 64}, Bytes(64, 'a')})), 0},
      {command(0x5008, {1, 0, 0, 0, 0}), 0x12},
      {command(0x5008, cat({{1, 0, 0, 0, 65}, Bytes(65, 'a')})), 0x12},
      {command(0x5008, cat({{1, 0, 0, 0, 30}, Bytes(20, 'a')})), 0x12},  // beyond the packet
      {command(0x5008, {2, 0, 0, 0, 1, 'a'}), 0x12},
      {ps_cmd(std::vector<std::string>(12, "N")), 0},
      {ps_cmd(std::vector<std::string>(13, "N")), 0x12},
      {ps_cmd({"N"}, 0), 0x12},
      {ps_cmd({"N"}, 16), 0x12},
      {command(0x5009, cat({{1, 0, 0, 0, 1, 3}, Bytes(18, 'n')})), 0x12},  // 3 names, 2 sent
  };
  for (const Step& s : steps) {
    EXPECT_EQ(status_of(reply_to(rig, s.cmd)), s.status)
        << std::hex << (s.cmd[0] | s.cmd[1] << 8) << " " << int(s.cmd[3]) << " " << int(s.cmd[4]);
  }
  EXPECT_EQ(FM_CTRL_GetReg(27), 0);
  // Register 27 counts the groups loaded; a clear sets it back to 0.
  EXPECT_EQ(accepted(add_groups(3)), (Bytes{0, 3}));
  EXPECT_EQ(FM_CTRL_GetReg(27), 3);
  EXPECT_EQ(status_of(reply_to(rig, command(0x5006, {3, 0}))), 0);
  EXPECT_EQ(FM_CTRL_GetReg(27), 0);
  for (uint16_t op = 0x5003; op <= 0x5009; ++op) {
    if (op == 0x5005 || op == 0x5008 || op == 0x5009) continue;
    EXPECT_NE(status_of(reply_to(rig, command(op, Bytes(10, 0)))), 0x01) << std::hex << op;
  }

  // RadioText of 20: item 9 and 4 bytes of item 10, the rest 0.
  ASSERT_EQ(status_of(reply_to(rig, rt_cmd("abcdefghijklmnopqrst"))), 0);
  EXPECT_EQ(Bytes(PF_CFG_Item(8), PF_CFG_Item(8) + 4), (Bytes{20, 5, 0x34, 0x12}));  // length, PTY, PI
  EXPECT_EQ(Bytes(PF_CFG_Item(9), PF_CFG_Item(9) + 16), text("abcdefghijklmnop"));
  EXPECT_EQ(Bytes(PF_CFG_Item(10), PF_CFG_Item(10) + 16), cat({text("qrst"), Bytes(12, 0)}));
  EXPECT_EQ(Bytes(PF_CFG_Item(11), PF_CFG_Item(11) + 16), Bytes(16, 0));
  // PS mode 0 clears only item 1 byte 4 bit 7.
  ASSERT_EQ(status_of(reply_to(rig, ps_cmd({"ONE"}, 3))), 0);
  Bytes before(PF_CFG_Item(1), PF_CFG_Item(1) + 6);
  // The PS header: count, PTY, PI, PS on with the repetitions.
  EXPECT_EQ(Bytes(before.begin(), before.begin() + 5), (Bytes{1, 5, 0x34, 0x12, static_cast<uint8_t>(0x80 | 3)}));
  ASSERT_EQ(status_of(reply_to(rig, command(0x5009, {0, 0, 0, 0, 0, 0}))), 0);
  Bytes after(PF_CFG_Item(1), PF_CFG_Item(1) + 6);
  before[4] &= 0x7F;
  EXPECT_EQ(after, before);

  // Item 16 with control 3 empties the ring and writes 0 to register 27.
  ASSERT_EQ(status_of(reply_to(rig, add_groups(2))), 0);
  EXPECT_EQ(FM_CTRL_GetReg(27), 2);
  ASSERT_EQ(status_of(reply_to(rig, command(0x5403, {16, 2, 3, 0}))), 0);
  EXPECT_EQ(FM_CTRL_GetReg(27), 0);
  EXPECT_EQ(PF_RingCount(&FM_TX_RawGroups.ring), 0u);
}

// Item 1's name count beyond the twelve names is taken as twelve: the PS groups
// read only the name table.
FW_TEST(FmTx, ItemNameCountBeyondTheTable) {
  AudioPeer::add_to(chip);
  Rig rig(chip);
  transmitter_on(rig);
  // Names in items 2-7, two of 9 bytes each, then item 1 with PS on and 15 names.
  for (uint8_t it = 2; it <= 7; ++it) {
    Bytes two;
    for (int k = 0; k < 2; ++k) {
      Bytes n = text("NAME" + std::to_string(10 + 2 * (it - 2) + k) + "  ");
      n.push_back(0);
      two.insert(two.end(), n.begin(), n.end());
    }
    ASSERT_EQ(status_of(reply_to(rig, command(0x5403, cat({{it, 18}, two})))), 0);
  }
  ASSERT_EQ(status_of(reply_to(rig, command(0x5403, {1, 6, 15, 5, 0x34, 0x12, 0x82, 0}))), 0);
  ASSERT_EQ(FM_TX_STATE_GetState(), FM_TX_PS);
  rig.run_ms(10000);
  Decoder dec;
  std::vector<std::string> seen;
  for (const TxGroup& g : chip.fm().tx_groups())
    if (dec.add(g.blocks) & V4L2_RDS_PS) {
      std::string ps(reinterpret_cast<const char*>(dec.rds->ps));
      if (seen.empty() || seen.back() != ps) seen.push_back(ps);
    }
  ASSERT_GT(seen.size(), 12u);
  for (const std::string& s : seen) EXPECT_EQ(s.substr(0, 4), "NAME") << s;
  EXPECT_EQ(seen[12], seen[0]);  // twelve names, then the first again
}

// Item 8 written with byte 1 bit 7 starts the RadioText, without it stops it; the
// bit is cleared either way and the other bits kept.
FW_TEST(FmTx, RadioTextItemFlagIsCleared) {
  AudioPeer::add_to(chip);
  Rig rig(chip);
  transmitter_on(rig);
  for (uint8_t b1 : {0x85, 0x05}) {
    ASSERT_EQ(status_of(reply_to(rig, command(0x5403, {8, 6, 10, b1, 0x34, 0x12, 0, 0}))), 0) << int(b1);
    EXPECT_EQ(PF_CFG_Item(8)[1], 0x05) << int(b1);
  }
}

// The RDS states' moves on the raw-group, RadioText and PS events: the state each
// goes to, itself when it stays, and a refusal (status 2, the state kept).
FW_TEST(FmTx, RdsStateMoves) {
  AudioPeer::add_to(chip);
  Rig rig(chip);
  transmitter_on(rig);
  constexpr uint8_t R = FM_TX_RAW, T = FM_TX_RT, P = FM_TX_PS, TP = FM_TX_RT_PS, TR = FM_TX_RT_RAW,
                    PR = FM_TX_PS_RAW, TPR = FM_TX_RT_PS_RAW, U = FM_TX_TUNED, NO = 0xFF;
  const uint8_t events[6] = {4, 5, 7, 8, 9, 10};  // raw on, raw off, RT on, RT off, PS on, PS off
  struct Row {
    uint8_t state;
    uint8_t to[6];
  };
  const Row rows[] = {
      {R, {R, U, TR, NO, PR, NO}},       {T, {TR, T, T, U, TP, NO}},        {P, {PR, P, TP, NO, P, U}},
      {TP, {TPR, TP, TP, P, TP, T}},     {TR, {TR, T, TR, R, TPR, NO}},     {PR, {PR, P, TPR, NO, PR, R}},
      {TPR, {TPR, TP, TPR, PR, TPR, TR}}, {U, {R, U, T, NO, P, NO}},
  };
  for (const Row& row : rows) {
    for (int k = 0; k < 6; ++k) {
      rig.on_core([&] {
        FM_CtrlVars.ucRdsOn = 1;
        FM_TX_STATE_ChangeState(row.state, 0);
        PF_SetLastError(0, 0, 0);
        const uint8_t ev[3] = {events[k], 1, 0};
        FM_TX_STATE_PostEvent(ev);
        FM_TX_STATE_Dispatch();  // or the workloop, whichever comes first
      });
      rig.settle();
      uint8_t state = 0xEE, err[3] = {0xEE, 0, 0};
      rig.on_core([&] {
        state = FM_TX_STATE_GetState();
        PF_GetLastError(err);
      });
      const bool refused = row.to[k] == NO;
      EXPECT_EQ(state, refused ? row.state : row.to[k]) << int(row.state) << " on " << int(events[k]);
      EXPECT_EQ(err[0], refused ? 2 : 0) << int(row.state) << " on " << int(events[k]);
    }
  }
  // The RDS control event (3): RDS kept on leaves a sending state alone, RDS off
  // returns to TUNED.
  for (uint8_t on : {1, 0}) {
    uint8_t state = 0xEE;
    rig.on_core([&] {
      FM_TX_STATE_ChangeState(PR, 0);
      const uint8_t ev[3] = {3, 0xFF, on};
      FM_TX_STATE_PostEvent(ev);
      FM_TX_STATE_Dispatch();
      state = FM_TX_STATE_GetState();
    });
    EXPECT_EQ(state, on ? PR : U) << int(on);
  }
  // That return is not a tune: no tune status goes to the host.
  rig.settle();
  for (const Bytes& p : rig.read()) EXPECT_NE(p[0], 0x01) << "tune status after the RDS switch-off";
}

// RadioText with cyclic raw groups (RT_RAW): two raw groups, then an RT group.
// A text of exactly 4 characters is one segment, sent again and again as 0.
FW_TEST(FmTx, RadioTextWithRawGroupsAndAOneSegmentText) {
  AudioPeer::add_to(chip);
  Rig rig(chip);
  transmitter_on(rig);
  ASSERT_EQ(status_of(reply_to(rig, rt_cmd("Four"))), 0);
  ASSERT_EQ(status_of(reply_to(rig, add_groups(4))), 0);
  ASSERT_EQ(status_of(reply_to(rig, command(0x5006, {1, 0}))), 0);
  ASSERT_EQ(FM_TX_STATE_GetState(), FM_TX_RT_RAW);
  size_t mark = chip.fm().tx_groups().size();
  rig.run_ms(1500);
  const std::vector<TxGroup>& on_air = chip.fm().tx_groups();
  std::string seq = kinds(on_air, mark);
  size_t start = seq.find("RWW");
  ASSERT_NE(start, std::string::npos) << seq;
  EXPECT_EQ(seq.substr(start, 10), "RWWRWWRWWR") << seq;
  size_t texts = 0;
  for (size_t i = mark; i < on_air.size(); ++i) {
    if (type_of(on_air[i]) != 4) continue;
    ++texts;
    EXPECT_EQ(on_air[i].blocks[1] & 0x0F, 0) << i;
    EXPECT_EQ(on_air[i].blocks[2], 'F' << 8 | 'o') << i;
    EXPECT_EQ(on_air[i].blocks[3], 'u' << 8 | 'r') << i;
  }
  EXPECT_GE(texts, 3u);
}

// PS with one-pass raw groups (PS_RAW): after a raw group the one-pass mark sends
// the transmitter back to PS, and is used up by that; cyclic raw groups asked
// then stay beside PS.
FW_TEST(FmTx, OnePassRawBesidePsIsUsedUpOnce) {
  AudioPeer::add_to(chip);
  Rig rig(chip);
  transmitter_on(rig);
  ASSERT_EQ(status_of(reply_to(rig, ps_cmd({"NAME"}))), 0);
  ASSERT_EQ(status_of(reply_to(rig, add_groups(3))), 0);
  ASSERT_EQ(status_of(reply_to(rig, command(0x5006, {2, 1}))), 0);
  rig.run_ms(500);
  EXPECT_EQ(FM_TX_STATE_GetState(), FM_TX_PS);
  // The finished sending stopped and cleared, new groups sent cyclically.
  ASSERT_EQ(status_of(reply_to(rig, command(0x5006, {0, 0}))), 0);
  ASSERT_EQ(status_of(reply_to(rig, command(0x5006, {3, 0}))), 0);
  ASSERT_EQ(status_of(reply_to(rig, add_groups(3))), 0);
  ASSERT_EQ(status_of(reply_to(rig, command(0x5006, {1, 0}))), 0);
  rig.run_ms(500);
  EXPECT_EQ(FM_TX_STATE_GetState(), FM_TX_PS_RAW);
}

// The A/B flag starts again after a power cycle: the first text after a new
// enable carries the flag the first text after the boot carried.
FW_TEST(FmTx, RadioTextFlagStartsAgainAfterADisable) {
  AudioPeer::add_to(chip);
  Rig rig(chip);
  auto first_flag = [&] {
    transmitter_on(rig);
    size_t mark = chip.fm().tx_groups().size();
    EXPECT_EQ(status_of(reply_to(rig, rt_cmd("Text"))), 0);
    rig.run_ms(500);
    for (size_t i = mark; i < chip.fm().tx_groups().size(); ++i)
      if (type_of(chip.fm().tx_groups()[i]) == 4) return chip.fm().tx_groups()[i].blocks[1] & 0x10;
    ADD_FAILURE() << "no RadioText group";
    return 0xFFFF;
  };
  const int boot = first_flag();
  ASSERT_EQ(status_of(reply_to(rig, command(0x5002), 6000)), 0);
  EXPECT_EQ(first_flag(), boot);
}

// New names while PS groups go out start again at the first name's first segment.
FW_TEST(FmTx, NewProgrammeServiceNamesStartAtTheFirstSegment) {
  AudioPeer::add_to(chip);
  Rig rig(chip);
  transmitter_on(rig);
  ASSERT_EQ(status_of(reply_to(rig, ps_cmd({"FIRST"}, 15))), 0);
  ASSERT_EQ(FM_TX_STATE_GetState(), FM_TX_PS);
  rig.run_ms(300);
  size_t mark = chip.fm().tx_groups().size();
  ASSERT_EQ(status_of(reply_to(rig, ps_cmd({"SECOND"}, 15))), 0);
  rig.run_ms(300);
  const std::vector<TxGroup>& on_air = chip.fm().tx_groups();
  std::vector<TxGroup> ps;
  for (size_t i = mark + 1; i < on_air.size(); ++i)
    if (type_of(on_air[i]) == 0 && on_air[i].fresh) ps.push_back(on_air[i]);
  ASSERT_GE(ps.size(), 4u);
  const std::string name = "SECOND  ";
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(ps[i].blocks[1] & 3, i) << i;
    EXPECT_EQ(ps[i].blocks[3], name[2 * i] << 8 | name[2 * i + 1]) << i;
  }
  // The header item written by hand with bit 7 of byte 4 clear switches PS off,
  // whatever the repetition bits say.
  ASSERT_EQ(status_of(reply_to(rig, command(0x5403, {1, 5, 1, 5, 0x34, 0x12, 0x01}))), 0);
  rig.settle();
  EXPECT_EQ(FM_TX_STATE_GetState(), FM_TX_TUNED);
}

// A tune of the transmitter first clears bits 4 and 6 of 0x103; the tune sets
// bits 4, 6 and 7 again.
FW_TEST(FmTx, TuneClearsAndSetsTheTransmitBits) {
  AudioPeer::add_to(chip);
  Rig rig(chip);
  transmitter_on(rig);
  chip.fm().clear_bus_log();
  ASSERT_EQ(status_of(reply_to(rig, command(0x5401, u32(99000)), 200)), 0);
  std::vector<uint8_t> w103;
  for (const auto& step : chip.fm().bus_log())
    if (step.write && step.address == 0x103) w103.push_back(step.value);
  ASSERT_GE(w103.size(), 2u);
  EXPECT_EQ(w103.front() & 0x50, 0);
  EXPECT_EQ(w103.back() & 0xD0, 0xD0);
}

// The enable prepares the tuner from item 60 (bytes 7-11 into 0x134-0x136, 0x13A,
// 0x13B).
FW_TEST(FmTx, EnablePreparesTheTuner) {
  AudioPeer::add_to(chip);
  Rig rig(chip);
  rig.on_core([] {
    uint8_t* t = PF_CFG_Item(60);
    for (uint8_t i = 7; i <= 11; ++i) t[i] = static_cast<uint8_t>(0x50 + i);
  });
  transmitter_on(rig);
  const uint16_t tuner[] = {0x134, 0x135, 0x136, 0x13A, 0x13B};
  for (uint8_t i = 0; i < 5; ++i) EXPECT_EQ(chip.fm().reg(tuner[i]), 0x57 + i) << std::hex << tuner[i];
}

// The transmit pre-emphasis field of the encoder word (bits 5-9) after the enable:
// 0x3A0 without emphasis, 0x260 with it.
FW_TEST(FmTx, EnableSetsThePreEmphasis) {
  AudioPeer::add_to(chip);
  Rig rig(chip);
  rig.bounded_ms = 20;
  for (uint8_t emphasis : {0, 1}) {
    ASSERT_EQ(status_of(reply_to(rig, command(0x5004, cat({{emphasis, 2}, u32(87500), u32(108000)})))), 0);
    transmitter_on(rig);
    EXPECT_EQ(in_dword(PFAL_FM_ENCODER_BASE) & 0x3E0u, emphasis ? 0x260u : 0x3A0u) << int(emphasis);
    ASSERT_EQ(status_of(reply_to(rig, command(0x5002))), 0);
  }
  // The kept configuration is applied again by the next enable, after the chip
  // was reset.
  rig.on_core([] { out_dword(PFAL_FM_ENCODER_BASE, 0); });
  transmitter_on(rig);
  EXPECT_EQ(in_dword(PFAL_FM_ENCODER_BASE) & 0x3E0u, 0x260u);
}

// The audio hand-shake: with a tone selected the enable answers at once without
// 0x300; a silent processor gives 0x0C after 5 s and the transmitter off; a
// disable without 0x400 answers after 5 s.
FW_TEST(FmTx, AudioHandShakeFaults) {
  AudioPeer& peer = AudioPeer::add_to(chip);
  Rig rig(chip);
  rig.bounded_ms = 20;
  ASSERT_EQ(status_of(reply_to(rig, command(0x5001))), 0);
  ASSERT_EQ(status_of(reply_to(rig, command(0x5002))), 0);
  ASSERT_EQ(FM_GetMode(), FM_MODE_OFF);

  // A tone, selected while the transmitter is on, applies at the next enable.
  ASSERT_EQ(status_of(reply_to(rig, command(0x5001))), 0);
  ASSERT_EQ(status_of(reply_to(rig, command(0xFC08, {3}))), 0);
  ASSERT_EQ(status_of(reply_to(rig, command(0x5002))), 0);
  size_t commands = peer.commands().size();
  Bytes on = reply_to(rig, command(0x5001), 30);
  ASSERT_EQ(on.size(), 8u);
  EXPECT_EQ(on[5], 0);
  for (size_t i = commands; i < peer.commands().size(); ++i) EXPECT_NE(peer.commands()[i].kind, 0x300u);
  ASSERT_EQ(status_of(reply_to(rig, command(0xFC08, {0}))), 0);
  ASSERT_EQ(status_of(reply_to(rig, command(0x5002))), 0);

  peer.set_never(0x300);
  uint64_t sent = rig.now_ms();
  rig.post(command(0x5001));
  EXPECT_FALSE(rig.run_until_reply(4990));
  ASSERT_TRUE(rig.run_until_reply(100));
  EXPECT_GE(rig.now_ms() - sent, 5000u);
  std::vector<Bytes> got = rig.read();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(fm_test::is_complete(got[0], 0x5001));
  EXPECT_EQ(status_of(got[0]), 0x0C);
  EXPECT_EQ(FM_GetMode(), FM_MODE_OFF);

  peer.set_delay_ms(0x300, 1);
  peer.set_never(0x400);
  ASSERT_EQ(status_of(reply_to(rig, command(0x5001))), 0);
  sent = rig.now_ms();
  rig.post(command(0x5002));
  EXPECT_FALSE(rig.run_until_reply(4990));
  ASSERT_TRUE(rig.run_until_reply(100));
  got = rig.read();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(fm_test::is_complete(got[0], 0x5002));
  EXPECT_GE(rig.now_ms() - sent, 5000u);
  EXPECT_EQ(rig.messages("ERROR: Audio callback timer expires"), 2u);
  EXPECT_EQ(FM_GetMode(), FM_MODE_OFF);
}

// The test-signal set-up from item 63's test bytes, on the model's test block.
FW_TEST(FmTestModes, TestSignalSetUp) {
  AudioPeer::add_to(chip);
  Rig rig(chip);
  rig.bounded_ms = 20;
  ASSERT_EQ(status_of(reply_to(rig, command(0x5001))), 0);  // items are written while the radio is on
  struct Case {
    uint8_t t0;
    uint8_t control, field;
  };
  const Case cases[] = {{0x03, 0x07, 0x00}, {0x3C, 0x00, 0x0F}, {0x01, 0x03, 0x00}, {0x06, 0x05, 0x01}};
  for (const Case& c : cases) {
    Bytes item = {1, c.t0, 0x11, 0x22, 0x33, 0x44};
    ASSERT_EQ(status_of(reply_to(rig, command(0x5403, cat({{63, static_cast<uint8_t>(item.size())}, item})))), 0);
    EXPECT_EQ(chip.fm().test_byte(sim::kFmTestControl), c.control) << std::hex << int(c.t0);
    EXPECT_EQ(chip.fm().test_byte(sim::kFmTestField), c.field) << std::hex << int(c.t0);
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(chip.fm().test_byte(0x842B + i), 0x11 * (i + 1));
  }
}

// The register window belongs to platform variants 1, 2 and 8; this platform is
// variant 0. With no line assigned the indicator operations change nothing.
FW_TEST(FmTestModes, WindowVariantsAndUnassignedLines) {
  Rig rig(chip);
  for (uint32_t v = 0; v <= 8; ++v) EXPECT_EQ(PFAL_FM_IsRegWindowVariant(v), v == 1 || v == 2 || v == 8) << v;
  rig.on_core([&] {
    EXPECT_FALSE(PFAL_FM_IsRegWindowMode());
    uint8_t pins = chip.fm_debug_pins();
    PFAL_FM_TEST_LineA(1);
    PFAL_FM_TEST_LineB(0);
    PFAL_FM_TEST_LineC(1);
    EXPECT_EQ(chip.fm_debug_pins(), pins);
  });
}

// A transmit RDS standard above 2 stops the enable at its assertion: the radio
// stays off and nothing answers; standard 2 (RDS off) enables.
FW_TEST(FmTx, EnableStopsAtAnUnknownRdsStandard) {
  AudioPeer::add_to(chip);
  Rig rig(chip);
  rig.bounded_ms = 20;
  for (uint8_t standard : {3, 2}) {
    rig.on_core([standard] { FM_CtrlVars.ucTxRdsStd = standard; });
    std::vector<Bytes> got = rig.exchange(command(0x5001));
    const bool refused = standard > 2;
    EXPECT_EQ(rig.messages("Assert[fm_hif_tx_cmds.c][150]"), 1u) << int(standard);
    EXPECT_EQ(FM_GetMode(), refused ? FM_MODE_OFF : FM_MODE_TX) << int(standard);
    if (refused) {
      EXPECT_TRUE(got.empty());
    }
  }
}
