// The receiver commands through "APPS_FM" against the simulated FM chip and the
// audio-processor peer, on bounded virtual time: enable and disable, the
// parameter checks, the stores and the Get commands that read them back.
#include <gtest/gtest.h>

#include <cstring>

#include "chip.h"
#include "fm_ctrl.h"
#include "fm_rx_state.h"
#include "fm_state_queue.h"
#include "fm_test_support.h"
#include "firmware_test.h"
#include "peer_audio.h"
#include "pf_cfg.h"
#include "pm_test_support.h"

using fm_test::Bytes;
using fm_test::command;
using fm_test::u32;
using fm_test::Rig;
using fm_test::reply_to;
using fm_test::status_of;
using sim::AudioPeer;

namespace {

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}


// EnableReceiver through the port, answered by the audio processor, then a tune.
void receiver_on(Rig& rig, uint32_t khz = 98100) {
  rig.bounded_ms = 20;
  Bytes on = reply_to(rig, command(0x4C01));
  ASSERT_EQ(on.size(), 18u);
  ASSERT_EQ(on[5], 0);
  if (khz) {
    ASSERT_EQ(status_of(reply_to(rig, command(0x5401, u32(khz)))), 0);
  }
}

}  // namespace

// Enable: command 0x100 with the buffer and the audio unit's registers, the
// 18-byte Command Complete exactly the processor's delay after it. Disable: 0x200,
// the 6-byte Command Complete, the block powered down, and 0x0C again.
FW_TEST(FmRxCmds, EnableAndDisableThroughThePort) {
  AudioPeer& peer = AudioPeer::add_to(chip);
  peer.set_delay_ms(0x100, 7);
  Rig rig(chip);
  rig.bounded_ms = 20;
  rig.post(command(0x4C01));
  ASSERT_TRUE(rig.run_until_reply(200));
  uint64_t answered = chip.clock().now();
  std::vector<Bytes> got = rig.read();
  ASSERT_EQ(got.size(), 1u);
  ASSERT_EQ(got[0].size(), 18u);
  EXPECT_TRUE(fm_test::is_complete(got[0], 0x4C01));
  // The receive configuration, as GetRxConfig has it.
  Bytes config = reply_to(rig, command(0x4C03));
  EXPECT_EQ(Bytes(got[0].begin() + 6, got[0].end()), Bytes(config.begin() + 6, config.end()));
  EXPECT_EQ(fm_test::get32(got[0], 10), 87500u);
  EXPECT_EQ(fm_test::get32(got[0], 14), 108000u);
  ASSERT_EQ(peer.commands().size(), 1u);
  EXPECT_EQ(peer.commands()[0].kind, 0x100u);
  const uint32_t words[4] = {960, 0xFB1A0014, 0xFB1A0018, 120};
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(peer.commands()[0].word(i + 1), words[i]);
  EXPECT_NE(peer.commands()[0].word(0), 0u);
  // The reply follows the processor's answer, which came 7 ms after the command.
  EXPECT_EQ(peer.completions()[0] - peer.commands()[0].at, 7 * Rig::ticks_ms(1));
  EXPECT_LE(answered - peer.completions()[0], Rig::ticks_ms(1));

  EXPECT_EQ(pm_test::vote(PM_VRES_PWR, 2), 3u);
  Bytes off = reply_to(rig, command(0x4C02));
  ASSERT_EQ(off.size(), 6u);
  EXPECT_EQ(off[5], 0);
  ASSERT_EQ(peer.commands().size(), 2u);
  EXPECT_EQ(peer.commands()[1].kind, 0x200u);
  EXPECT_EQ(pm_test::vote(PM_VRES_PWR, 2), 1u);
  EXPECT_EQ(FM_GetMode(), FM_MODE_OFF);
  EXPECT_EQ(status_of(reply_to(rig, command(0x4C0A))), 0x0C);
}

// An unanswered disable completes after the 5 s guard with its log line.
FW_TEST(FmRxCmds, DisableWithoutTheAudioAnswerCompletesAfterFiveSeconds) {
  AudioPeer& peer = AudioPeer::add_to(chip);
  peer.set_never(0x200);
  Rig rig(chip);
  receiver_on(rig, 0);
  uint64_t sent = rig.now_ms();
  rig.post(command(0x4C02));
  EXPECT_FALSE(rig.run_until_reply(4990));
  ASSERT_TRUE(rig.run_until_reply(100));
  EXPECT_GE(rig.now_ms() - sent, 5000u);
  std::vector<Bytes> got = rig.read();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(fm_test::is_complete(got[0], 0x4C02));
  EXPECT_EQ(rig.messages("ERROR: Audio callback timer expires"), 1u);
  EXPECT_EQ(FM_GetMode(), FM_MODE_OFF);
}

// Every receiver command but the first four answers 0x0C while the radio is off.
FW_TEST(FmRxCmds, RadioOffRefusesTheReceiverGroup) {
  Rig rig(chip);
  rig.bounded_ms = 20;
  for (uint16_t op = 0x4C05; op <= 0x4C1C; ++op) {
    Bytes r = reply_to(rig, command(op, Bytes(60, 1)));
    EXPECT_EQ(status_of(r), 0x0C) << std::hex << op;
  }
}

// The parameter checks of the group, one row each: the status and, where the
// command logs its refusal, the line.
FW_TEST(FmRxCmds, ParameterChecks) {
  AudioPeer::add_to(chip);
  Rig rig(chip);
  receiver_on(rig);
  struct Case {
    Bytes cmd;
    uint8_t status;
    const char* line;
  };
  const Case cases[] = {
      {command(0x4C08, {2}), 0x11, "FM_HIF_CMD_SetSignalThreshold: Unsupported command"},
      {command(0x4C17, {10, 5, 20, 20}), 0x12, "Invalid threshold delta ucIntfDetThLow 20 ucIntfDetThHigh 20"},
      {command(0x4C17, {10, 0, 1, 2}), 0x12, "Invalid ucNoOfSinrSamples 0"},
      {command(0x4C05, {4, 0}), 0x12, nullptr},
      {command(0x4C05, {0, 2}), 0x12, nullptr},
      {command(0x4C06, {0, 1, 2, 0}), 0x12, nullptr},
      {command(0x4C07, {2}), 0x12, nullptr},
      {command(0x4C0E, {2, 0, 0}), 0x12, "Invalid srchMode 2"},
      {command(0x4C0E, {1, 16, 0}), 0x12, "Invalid scanTime 16"},
      {command(0x4C0E, {0, 0, 2}), 0x12, "Invalid srchDir 2"},
      {command(0x4C0F, {1, 0, 0, 0, 0, 0}), 0x12, nullptr},
      {command(0x4C0F, {4, 0, 0, 0, 0, 0}), 0x12, nullptr},
      {command(0x4C10, cat({{0, 0}, u32(21), {0}})), 0x12, nullptr},
      {command(0x4C10, cat({{0, 0}, u32(0), {0}})), 0x12, nullptr},
      {command(0x4C10, cat({{4, 0}, u32(0), {0}})), 0x12, nullptr},
      {command(0x4C10, cat({{5, 0}, u32(0), {1}})), 0x12, nullptr},
      {command(0x4C12, cat({u32(0), u32(22), {0}})), 0x12, nullptr},
      {command(0x4C12, cat({u32(0), u32(0), {0}})), 0x12, nullptr},
      {command(0x4C15, {3}), 0x12, nullptr},
      {command(0x4C19, cat({{2, 0, 0, 0, 0}, Bytes(50, 0)})), 0x12, "FM_HIF_CMD_SetSoftMute: Invalid ucSMuteType 2"},
      {command(0x4C19, cat({{0, 0, 0, 0, 50}, Bytes(50, 0)})), 0x12, "Invalid ucSMuteIndexHi 50"},
      {command(0x4C1B, cat({{3, 0, 0, 0, 0, 0, 0, 0}, Bytes(50, 0)})), 0x12, "Invalid ucBlendType 3"},
      {command(0x4C1B, cat({{0, 0, 0, 0, 0, 0, 0, 50}, Bytes(50, 0)})), 0x12, "Invalid ucBlendIndexHi 50"},
  };
  for (const Case& c : cases) {
    size_t lines = c.line ? rig.messages(c.line) : 0;
    EXPECT_EQ(status_of(reply_to(rig, c.cmd)), c.status) << std::hex << int(c.cmd[1]) << int(c.cmd[0]);
    if (c.line) {
      EXPECT_EQ(rig.messages(c.line), lines + 1) << c.line;
    }
  }
  // Accepted at their limits, each search then cancelled.
  const Bytes accepted[] = {command(0x4C0E, {1, 15, 0}), command(0x4C10, cat({{0, 0}, u32(20), {0}})),
                            command(0x4C10, cat({{4, 1}, u32(0), {7}}))};
  for (const Bytes& cmd : accepted) {
    EXPECT_EQ(status_of(reply_to(rig, cmd)), 0) << std::hex << int(cmd[0]);
    EXPECT_EQ(status_of(reply_to(rig, command(0x4C11))), 0);
  }
}

// The thresholds on a radio of version 0x100: SetSignalThreshold levels and the
// detection thresholds refused instead.
FW_TEST(FmRxCmds, SignalThresholdOnVersion0x100) {
  chip.set_bt_chip_id(0x100);
  AudioPeer::add_to(chip);
  Rig rig(chip);
  receiver_on(rig, 0);
  Bytes r = reply_to(rig, command(0x4C09));
  ASSERT_EQ(r.size(), 7u);
  EXPECT_EQ(r[6], 0);  // the default -110
  EXPECT_EQ(status_of(reply_to(rig, command(0x4C08, {2}))), 0);
  const uint8_t* cfg = PF_CFG_Item(CFG_FM_RX_CONFIG);
  EXPECT_EQ(static_cast<int8_t>(cfg[12]), -60);
  EXPECT_EQ(static_cast<int8_t>(cfg[13]), -60);
  EXPECT_EQ(reply_to(rig, command(0x4C09))[6], 2);
  EXPECT_EQ(status_of(reply_to(rig, command(0x4C08, {4}))), 0x12);
  EXPECT_EQ(status_of(reply_to(rig, command(0x4C17, {10, 5, 1, 2}))), 0x11);
}

// Stores and their reads: detection thresholds, soft mute, blend, the event
// mask's three bits, the audio register, the RDS group mask.
FW_TEST(FmRxCmds, SettingsRoundTrip) {
  AudioPeer::add_to(chip);
  Rig rig(chip);
  receiver_on(rig);
  EXPECT_EQ(status_of(reply_to(rig, command(0x4C17, {0xF6, 5, 10, 20}))), 0);
  Bytes r = reply_to(rig, command(0x4C18));
  EXPECT_EQ(Bytes(r.begin() + 6, r.end()), (Bytes{0xF6, 5, 10, 20}));
  EXPECT_EQ(rig.messages("FM_HIF_CMD_GetChannelDetectionThresholds: sinrAcqzshnThreshld -10 ucNoOfSinrSamples 5"), 1u);

  Bytes smute = {1, 0xFE, 12, 0xB0, 30};
  for (uint8_t i = 0; i < 50; ++i) smute.push_back(static_cast<uint8_t>(3 * i));
  EXPECT_EQ(status_of(reply_to(rig, command(0x4C19, smute))), 0);
  r = reply_to(rig, command(0x4C1A));
  ASSERT_EQ(r.size(), 61u);
  EXPECT_EQ(Bytes(r.begin() + 6, r.end()), smute);
  EXPECT_EQ(rig.messages("FM_HIF_CMD_SetSoftMute: pSMuteIndex0_49["), 50u);
  EXPECT_EQ(rig.messages("FM_HIF_CMD_GetSoftMute: pSMuteIndex0_49[49] 147"), 1u);

  Bytes blend = {2, 3, 4, 5, 6, 0xF0, 0xA0, 49};
  for (uint8_t i = 0; i < 50; ++i) blend.push_back(static_cast<uint8_t>(100 - i));
  EXPECT_EQ(status_of(reply_to(rig, command(0x4C1B, blend))), 0);
  r = reply_to(rig, command(0x4C1C));
  ASSERT_EQ(r.size(), 64u);
  EXPECT_EQ(Bytes(r.begin() + 6, r.end()), blend);
  EXPECT_EQ(rig.messages("FM_HIF_CMD_GetBlend: scpBlendRmssiHi -96 ucpBlendIndexHi 49"), 1u);

  rig.on_core([] { PF_CFG_Item(CFG_FM_EVENT_MASKS)[0] = 0x2F; });
  EXPECT_EQ(status_of(reply_to(rig, command(0x4C16, {0x07}))), 0);
  EXPECT_EQ(PF_CFG_Item(CFG_FM_EVENT_MASKS)[0], 0xFF);
  EXPECT_EQ(status_of(reply_to(rig, command(0x4C16, {0x02}))), 0);
  EXPECT_EQ(PF_CFG_Item(CFG_FM_EVENT_MASKS)[0], 0x6F);

  rig.on_core([] { FM_CTRL_SetReg(9, 0xFF); });
  EXPECT_EQ(status_of(reply_to(rig, command(0x4C05, {2, 0}))), 0);
  EXPECT_EQ(FM_CTRL_GetReg(9), 0xFA);
  EXPECT_EQ(status_of(reply_to(rig, command(0x4C06, {0, 1, 0, 0}))), 0);
  EXPECT_EQ(FM_CTRL_GetReg(9), 0x52);
  EXPECT_EQ(status_of(reply_to(rig, command(0x4C07, {0}))), 0);
  EXPECT_EQ(FM_CTRL_GetReg(9), 0x12);

  EXPECT_EQ(status_of(reply_to(rig, command(0x4C12, cat({u32(0x0000FFF0), u32(21), {1}})))), 0);
  const uint8_t* rds = PF_CFG_Item(CFG_FM_RDS_CONFIG);
  EXPECT_EQ(fm_test::get32(Bytes(rds, rds + 4), 0), 0xFFFF000Fu);
  EXPECT_EQ(rds[13], 21);
  EXPECT_EQ(FM_CTRL_GetReg(11) & 1, 1);
}

// GetStationParameters answers the tune-status event's fields, from one metrics read.
FW_TEST(FmRxCmds, StationParametersAreTheTuneStatusFields) {
  sim::FmStation s;
  s.khz = 98100;
  s.sinr_db = 22;
  s.interference = 100;
  chip.fm().set_stations({s});
  AudioPeer::add_to(chip);
  Rig rig(chip);
  receiver_on(rig, 0);
  rig.post(command(0x5401, u32(98100)));
  Bytes tuned;
  for (int i = 0; i < 3 && tuned.empty(); ++i) {
    ASSERT_TRUE(rig.run_until_reply(300));
    for (const Bytes& p : rig.read())
      if (p[0] == 0x01) tuned = p;
  }
  ASSERT_EQ(tuned.size(), 14u);
  Bytes r = reply_to(rig, command(0x4C0A));
  ASSERT_EQ(r.size(), 17u);
  EXPECT_EQ(r[5], 0);
  EXPECT_EQ(Bytes(r.begin() + 6, r.end()), Bytes(tuned.begin() + 3, tuned.end()));
  EXPECT_EQ(fm_test::get32(r, 6), 98100u);
  EXPECT_EQ(static_cast<int8_t>(r[15]), 22);
  EXPECT_EQ(r[16], 100);
}

// SetFrequencyRanges applies the records before the first bad one; a count of 5
// or more gets no reply at all, only the assertion line.
FW_TEST(FmRxCmds, FrequencyRanges) {
  AudioPeer::add_to(chip);
  Rig rig(chip);
  receiver_on(rig);
  Bytes good = cat({{0, 1}, u32(88000), u32(90000)});
  Bytes bad = cat({{5, 0}, u32(88000), u32(90000)});
  EXPECT_EQ(status_of(reply_to(rig, command(0x4C14, cat({{2}, good, bad})))), 0x12);
  EXPECT_EQ(FM_CTRL_GetReg(48) & 0x07, 0x03);  // valid, kind 1
  EXPECT_EQ(FM_CTRL_GetReg(49), static_cast<uint8_t>((88000 - 76000) / 50));
  EXPECT_EQ(FM_CTRL_GetReg(50), static_cast<uint8_t>((90000 - 76000) / 50));
  EXPECT_EQ(status_of(reply_to(rig, command(0x4C14, {0}))), 0);
  EXPECT_EQ(status_of(reply_to(rig, command(0x4C14, cat({{2}, good})))), 0x12);  // one record short
  EXPECT_TRUE(reply_to(rig, command(0x4C14, cat({{5}, good, good, good, good, good}))).empty());
  EXPECT_TRUE(reply_to(rig, command(0x4C14, {5})).empty());  // the count alone already asserts
  EXPECT_EQ(rig.messages("Assert[fm_hci.c][1298]"), 2u);
}

// Each option bit of SetRdsGroupProcessing sets its own bit of register 11 or of
// item 15 byte 14 (the others as the masks 0x87 and 0xE2 leave them); the
// programme-service bits also clear the PS item but its confirm count.
FW_TEST(FmRxCmds, RdsGroupProcessingBitByBit) {
  AudioPeer::add_to(chip);
  Rig rig(chip);
  receiver_on(rig);
  struct Case {
    uint8_t option, reg11, groups;
    bool ps_cleared;
  };
  const Case cases[] = {
      {0x01, 0x8F, 0xE2, false}, {0x02, 0x97, 0xE2, true},  {0x04, 0x97, 0xE3, true},  {0x08, 0xA7, 0xE2, false},
      {0x10, 0xC7, 0xE2, false}, {0x20, 0x87, 0xE6, false}, {0x40, 0x87, 0xEA, false}, {0x80, 0x87, 0xF2, false},
  };
  for (const Case& c : cases) {
    rig.on_core([] {
      FM_CTRL_SetReg(11, 0xFF);
      PF_CFG_Item(CFG_FM_RDS_CONFIG)[14] = 0xFF;
      PF_CFG_Item(1)[0] = 0x01;  // one PS entry
      PF_CFG_Item(1)[5] = 3;     // the confirm count: a setting, kept
    });
    EXPECT_EQ(status_of(reply_to(rig, command(0x4C13, u32(c.option)))), 0) << int(c.option);
    EXPECT_EQ(FM_CTRL_GetReg(11), c.reg11) << int(c.option);
    EXPECT_EQ(PF_CFG_Item(CFG_FM_RDS_CONFIG)[14], c.groups) << int(c.option);
    EXPECT_EQ(reply_to(rig, command(0x4C0B)).size(), c.ps_cleared ? 14u : 23u) << int(c.option);
    EXPECT_EQ(PF_CFG_Item(1)[5], 3) << int(c.option);
  }
}

// SetRangeFlags writes the flags into register 0x146 bits 6-7, bits 0-5 kept.
FW_TEST(FmRxCmds, RangeFlagsIntoTheChip) {
  AudioPeer::add_to(chip);
  Rig rig(chip);
  receiver_on(rig);
  struct Case {
    uint8_t selector, before, after;
  };
  for (const Case& c : {Case{0, 0xFF, 0x3F}, Case{1, 0x80, 0x40}, Case{2, 0x55, 0x95}, Case{1, 0x2A, 0x6A},
                        Case{0, 0x40, 0x00}}) {
    chip.fm().set_reg(0x146, c.before);
    EXPECT_EQ(status_of(reply_to(rig, command(0x4C15, {c.selector}))), 0) << int(c.selector);
    EXPECT_EQ(chip.fm().reg(0x146), c.after) << int(c.selector) << "/" << int(c.before);
  }
}

// GetProgramService: PI, type, the four flags of item 1 byte 0 bits 4-7 and the
// count's entries from item 2 on; GetRadioText the text from item 9 on.
FW_TEST(FmRxCmds, ProgramServiceAndRadioTextFromTheirRecords) {
  AudioPeer::add_to(chip);
  Rig rig(chip);
  receiver_on(rig);
  Bytes entries;
  for (uint8_t i = 0; i < 27; ++i) entries.push_back(static_cast<uint8_t>(0x40 + i));
  Bytes text;
  for (uint8_t i = 0; i < 20; ++i) text.push_back(static_cast<uint8_t>('a' + i));
  rig.on_core([&] {
    const uint8_t ps[4] = {0x53, 9, 0x34, 0x12};  // flags 1, 0, 1, 0; three entries
    std::memcpy(PF_CFG_Item(1), ps, 4);
    std::memcpy(PF_CFG_Item(2), entries.data(), 18);
    std::memcpy(PF_CFG_Item(3), entries.data() + 18, 9);
    const uint8_t rt[5] = {20, 7, 0x01, 0xC2, 0x02};  // flag 1 = 0, flag 2 = 1
    std::memcpy(PF_CFG_Item(8), rt, 5);
    std::memcpy(PF_CFG_Item(9), text.data(), 16);
    std::memcpy(PF_CFG_Item(10), text.data() + 16, 4);
  });
  Bytes r = reply_to(rig, command(0x4C0B));
  ASSERT_EQ(r.size(), 9u * 3 + 14);
  EXPECT_EQ(Bytes(r.begin() + 5, r.begin() + 14), (Bytes{0, 0x34, 0x12, 9, 1, 0, 1, 0, 3}));
  EXPECT_EQ(Bytes(r.begin() + 14, r.end()), entries);
  r = reply_to(rig, command(0x4C0C));
  ASSERT_EQ(r.size(), 20u + 11);
  EXPECT_EQ(Bytes(r.begin() + 5, r.begin() + 11), (Bytes{0, 0x01, 0xC2, 7, 0, 1}));
  EXPECT_EQ(Bytes(r.begin() + 11, r.end()), text);
}

// SetSignalThreshold's four levels and GetSignalThreshold's bands (core 0x110).
FW_TEST(FmRxCmds, SignalThresholdLevels) {
  chip.set_bt_chip_id(0x110);
  AudioPeer::add_to(chip);
  Rig rig(chip);
  receiver_on(rig, 0);
  const int8_t stored[4] = {-100, -80, -60, -40};
  for (uint8_t level = 0; level < 4; ++level) {
    EXPECT_EQ(status_of(reply_to(rig, command(0x4C08, {level}))), 0) << int(level);
    EXPECT_EQ(static_cast<int8_t>(PF_CFG_Item(CFG_FM_RX_CONFIG)[12]), stored[level]) << int(level);
    EXPECT_EQ(static_cast<int8_t>(PF_CFG_Item(CFG_FM_RX_CONFIG)[13]), stored[level]) << int(level);
  }
  struct Band {
    int8_t t;
    uint8_t level;
  };
  for (const Band& b : {Band{-128, 0}, Band{-100, 0}, Band{-99, 1}, Band{-80, 1}, Band{-79, 2}, Band{-60, 2},
                        Band{-59, 3}, Band{100, 3}}) {
    rig.on_core([&] { PF_CFG_Item(CFG_FM_RX_CONFIG)[12] = static_cast<uint8_t>(b.t); });
    Bytes r = reply_to(rig, command(0x4C09));
    ASSERT_EQ(r.size(), 7u);
    EXPECT_EQ(r[6], b.level) << int(b.t);
  }
}
