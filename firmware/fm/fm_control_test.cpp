// The control and diagnostic commands through "APPS_FM": manual tune, items by id,
// restore of the defaults, the interface level and the status flags.
#include <gtest/gtest.h>

#include <cstring>

#include "chip.h"
#include "fm_ctrl.h"
#include "pfal_fm_tune.h"
#include "fm_rx_state.h"
#include "fm_state_queue.h"
#include "fm_test_support.h"
#include "firmware_test.h"
#include "pf_cfg.h"
#include "pf_platform.h"
#include "pfal_fm_audio.h"
#include "pfal_fm_core.h"
#include "pfal_fm_sys.h"

using fm_test::Bytes;
using fm_test::command;
using fm_test::Rig;

namespace {

void put32(Bytes& b, uint32_t v) { fm_test::put32(b, v); }

Bytes manual_tune(uint32_t khz) {
  Bytes p;
  put32(p, khz);
  return command(0x5401, p);
}

void receiver_mode(Rig& rig) {
  rig.on_core([] { FM_SetMode(FM_MODE_RX); });
}

}  // namespace

// Every command of the group answers 0x0C with zero values while the radio is off.
FW_TEST(FmControl, RadioOffRefusesWithZeroValues) {
  Rig rig(chip);
  struct Case {
    Bytes cmd;
    size_t length;
  };
  const Case cases[] = {{command(0x5405), 10}, {command(0xFC07), 13}, {command(0x5404), 6},
                        {command(0x5402, {20, 4, 0}), 7}, {command(0x5403, {20, 1, 0}), 6}};
  for (const Case& c : cases) {
    Bytes r = rig.complete(c.cmd);
    ASSERT_EQ(r.size(), c.length) << std::hex << int(c.cmd[0]);
    EXPECT_EQ(r[5], 0x0C);
    for (size_t i = 6; i < r.size(); ++i) EXPECT_EQ(r[i], 0) << i;
  }
  std::vector<Bytes> got = rig.exchange(manual_tune(98100));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(fm_test::is_status(got[0], 0x5401));
  EXPECT_EQ(got[0][2], 0x0C);
}

FW_TEST(FmControl, InterfaceLevelAndStatusFlags) {
  sim::FmStation s;
  s.khz = 98100;
  s.iover_c = 25;
  s.interference = 111;
  chip.fm().set_stations({s});
  Rig rig(chip);
  receiver_mode(rig);
  Bytes r = rig.complete(command(0x5405));
  ASSERT_EQ(r.size(), 10u);
  EXPECT_EQ(r[5], 0);
  EXPECT_EQ(fm_test::get32(r, 6), 7u);
  rig.on_core([] {
    std::memset(PF_CFG_Item(CFG_FM_BAND), 0, 4);
    FM_CTRL_SetReg(3, static_cast<uint8_t>(FM_CTRL_GetReg(3) | 0x04));
    PFAL_FM_CORE_SetSide(2);
    PFAL_FM_CORE_Tune((98100 - 76000) / 50);
    FM_CTRL_SetReg(30, 0x0A);  // blending and interference override
  });
  r = rig.complete(command(0xFC07));
  ASSERT_EQ(r.size(), 13u);
  EXPECT_EQ(Bytes(r.begin() + 5, r.end()), (Bytes{0, 1, 0, 1, 0, PFAL_FM_SYS_IsPilotPresent(), 25, 111}));
}

// ManualTune: the Command Status 50 ms after the command; a frequency outside the
// band is refused with 0x12 but leaves the manual-tune flag set.
FW_TEST(FmControl, ManualTune) {
  Rig rig(chip);
  receiver_mode(rig);
  struct Case {
    uint32_t khz;
    uint8_t status;
  };
  const Case cases[] = {{98100, 0}, {75000, 0x12}, {108100, 0x12}, {98150, 0}};
  for (const Case& c : cases) {
    rig.on_core([] { PF_SetManualTuneFlag(0); });
    uint64_t before = chip.clock().now();
    rig.write(manual_tune(c.khz));
    std::vector<Bytes> got = rig.read();
    ASSERT_EQ(got.size(), 1u) << c.khz;
    EXPECT_TRUE(fm_test::is_status(got[0], 0x5401));
    EXPECT_EQ(got[0][2], c.status) << c.khz;
    EXPECT_GE(chip.clock().now() - before, 50 * sim::Clock::kTicksPerSecond / 1000) << c.khz;
    EXPECT_EQ(PF_GetManualTuneFlag(), 1) << c.khz;
    if (c.status == 0) {
      // The tune request goes to the receive machine with the channel from 76 MHz
      // counted in the default band (start 87.5 MHz).
      EXPECT_EQ(FM_CTRL_GetTunedChan(), FM_CTRL_FreqToChan(c.khz)) << c.khz;
    }
  }
  EXPECT_EQ(rig.messages("---Manual Tune: 98100Hz---"), 1u);
  // On the band from 76 MHz, 101.6 MHz is channel 512: bit 9 of the channel is
  // register 5 bit 2, bits 1-8 register 4, bit 0 register 5 bit 1.
  rig.on_core([] {
    uint8_t* band = PF_CFG_Item(CFG_FM_BAND);
    band[0] = band[1] = 0;
    band[2] = 320 & 0xFF, band[3] = 320 >> 8;
  });
  const std::pair<uint32_t, uint16_t> edges[] = {{101550, 511}, {101600, 512}, {101650, 513}};
  for (const auto& [khz, channel] : edges) {
    rig.write(manual_tune(khz));
    std::vector<Bytes> got = rig.read();
    ASSERT_EQ(got.size(), 1u) << khz;
    EXPECT_EQ(got[0][2], 0) << khz;
    EXPECT_EQ(FM_CTRL_GetTunedChan(), channel) << khz;
    EXPECT_EQ(FM_CTRL_GetReg(4), static_cast<uint8_t>(channel >> 1)) << khz;
    EXPECT_EQ(FM_CTRL_GetReg(5) & 0x06, (channel & 1) << 1 | (channel >> 9) << 2) << khz;
  }
}

// Items by id: 249 bytes answer 256, 250 get no reply and only the assertion line,
// length 0 or id 65 the 7-byte refusal; a longer SetItem stores only the item.
FW_TEST(FmControl, ItemsById) {
  Rig rig(chip);
  receiver_mode(rig);
  Bytes r = rig.complete(command(0x5402, {21, 249, 0}));
  ASSERT_EQ(r.size(), 256u);
  EXPECT_EQ(r[6], 249);
  EXPECT_EQ(Bytes(r.begin() + 7, r.begin() + 7 + 32), Bytes(PF_CFG_Item(21), PF_CFG_Item(21) + 32));
  size_t asserts = rig.messages("Assert[");
  EXPECT_TRUE(rig.exchange(command(0x5402, {21, 250, 0})).empty());
  EXPECT_EQ(rig.messages("Assert["), asserts + 1);
  for (const Bytes& p : {Bytes{21, 0, 0}, Bytes{65, 4, 0}}) {
    r = rig.complete(command(0x5402, p));
    ASSERT_EQ(r.size(), 7u);
    EXPECT_EQ(r[5], 0x12);
    EXPECT_EQ(r[6], 0);
  }
  // The page of item 50 comes from a fourth parameter byte when the third (the
  // flag) is set; three bytes, or the flag clear, ask page 0.
  for (const auto& [params, page] :
       {std::pair<Bytes, uint8_t>{{50, 2, 1, 3}, 3}, {{50, 2, 1}, 0}, {{50, 2, 0, 3}, 0}}) {
    r = rig.complete(command(0x5402, params));
    ASSERT_EQ(r.size(), 9u) << params.size();
    EXPECT_EQ(r[5], 0) << params.size();
    EXPECT_EQ(r[7], page) << params.size();
  }
  Bytes next(PF_CFG_Item(39), PF_CFG_Item(39) + 16);
  Bytes set = {38, 10};
  for (int i = 0; i < 10; ++i) set.push_back(static_cast<uint8_t>(0x50 + i));
  r = rig.complete(command(0x5403, set));
  ASSERT_EQ(r.size(), 6u);
  EXPECT_EQ(r[5], 0);
  EXPECT_EQ(Bytes(PF_CFG_Item(38), PF_CFG_Item(38) + 5), (Bytes{0x50, 0x51, 0x52, 0x53, 0x54}));
  EXPECT_EQ(Bytes(PF_CFG_Item(39), PF_CFG_Item(39) + 16), next);
  // A length past the bytes sent stores only those sent.
  r = rig.complete(command(0x5403, {38, 5, 0x01}));
  EXPECT_EQ(r[5], 0);
  EXPECT_EQ(Bytes(PF_CFG_Item(38), PF_CFG_Item(38) + 2), (Bytes{0x01, 0x51}));
}

// RestoreDefaults while receiving: the band back to 115, 320 and the receive
// machine restarted (event 10).
FW_TEST(FmControl, RestoreDefaultsRestartsTheReceiver) {
  Rig rig(chip);
  receiver_mode(rig);
  rig.on_core([] { std::memset(PF_CFG_Item(CFG_FM_BAND), 0, 4); });
  Bytes r = rig.complete(command(0x5404));
  ASSERT_EQ(r.size(), 6u);
  EXPECT_EQ(r[5], 0);
  const uint8_t* band = PF_CFG_Item(CFG_FM_BAND);
  EXPECT_EQ(band[0] | band[1] << 8, 115);
  EXPECT_EQ(band[2] | band[3] << 8, 320);
  EXPECT_EQ(FM_RX_StateStats.last_event[0], 10);
  EXPECT_EQ(FM_CTRL_GetReg(3) & 3, 3);
}

// SetToneGenerator: tone 7 accepted (the buffer holds the tone), 8 refused with the
// log line, 0x0C with the radio off.
FW_TEST(FmControl, SetToneGenerator) {
  Rig rig(chip);
  EXPECT_EQ(rig.complete(command(0xFC08, {1}))[5], 0x0C);
  rig.on_core([] {
    FM_SetMode(FM_MODE_RX);
    PFAL_FM_CORE_Init();
  });
  EXPECT_EQ(rig.complete(command(0xFC08, {7}))[5], 0);
  EXPECT_EQ(PFAL_FM_AUDIO_Vars.tone, 7);
  const uint8_t* b = PFAL_FM_AUDIO_Vars.buffer;
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(static_cast<int16_t>(b[2] | b[3] << 8), 2067);  // channel 2, frame 0
  EXPECT_EQ(static_cast<int16_t>(b[0] | b[1] << 8), 0);
  EXPECT_EQ(rig.complete(command(0xFC08, {8}))[5], 0x12);
  EXPECT_EQ(rig.messages("FM_HIF_CMD_SetToneGenerator error out of range: tone 8"), 1u);
  EXPECT_EQ(PFAL_FM_AUDIO_Vars.tone, 7);
}
