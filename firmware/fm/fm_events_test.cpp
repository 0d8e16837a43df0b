// The FM radio's unsolicited events as the host reads them on "APPS_FM": the
// builders run on the core, the events are decoded from their wire layout.
#include <gtest/gtest.h>

#include "fm_ctrl.h"
#include "fm_hci.h"
#include "fm_test_support.h"
#include "firmware_test.h"
#include "pf_cfg.h"
#include "pf_platform.h"

using fm_test::Bytes;
using fm_test::Rig;

namespace {

// The events one piece of core work sends.
std::vector<Bytes> events_of(Rig& rig, std::function<void()> work) {
  rig.on_core(std::move(work));
  return rig.read();
}

}  // namespace

FW_TEST(FmEvents, ListEventsKeepTheirLimits) {
  Rig rig(chip);
  Bytes text(66, 'r');
  std::vector<Bytes> got = events_of(rig, [&] { HCI_FM_EvtRadioText(0x1234, 5, 1, 0, text.data(), 65); });
  ASSERT_EQ(got.size(), 1u);
  ASSERT_EQ(got[0].size(), 73u);
  EXPECT_EQ(got[0][0], 0x0A);
  EXPECT_EQ(got[0][1], 71);
  EXPECT_EQ(got[0][2] | got[0][3] << 8, 0x1234);
  EXPECT_EQ(got[0][7], 'r');
  EXPECT_EQ(got[0].back(), 0);
  EXPECT_EQ(rig.messages("RDS: RT - rrrr"), 1u);
  EXPECT_TRUE(events_of(rig, [&] { HCI_FM_EvtRadioText(0x1234, 5, 1, 0, text.data(), 66); }).empty());
  EXPECT_EQ(rig.messages("Assert[fm_hci.c][2973]"), 1u);

  Bytes afs;
  for (uint32_t i = 0; i < 26; ++i) fm_test::put32(afs, 87500 + 100 * i);
  got = events_of(rig, [&] { HCI_FM_EvtAfList(98100, 0xBEEF, 25, afs.data()); });
  ASSERT_EQ(got.size(), 1u);
  ASSERT_EQ(got[0].size(), 109u);
  EXPECT_EQ(fm_test::get32(got[0], 2), 98100u);
  EXPECT_EQ(got[0][8], 25);
  EXPECT_EQ(fm_test::get32(got[0], 9 + 4 * 24), 87500u + 2400);
  EXPECT_EQ(rig.messages("AF["), 25u);
  EXPECT_TRUE(events_of(rig, [&] { HCI_FM_EvtAfList(98100, 0xBEEF, 26, afs.data()); }).empty());
  EXPECT_EQ(rig.messages("Assert[fm_hci.c][3020]"), 1u);

  // Station records travel as bytes 0, 1, 2, 3, 7, 6, 4, 5; at most 20 go out.
  Bytes stations(8 * 21);
  for (size_t i = 0; i < stations.size(); ++i) stations[i] = static_cast<uint8_t>(i);
  got = events_of(rig, [&] { HCI_FM_EvtStationList(1, 21, stations.data()); });
  ASSERT_EQ(got.size(), 1u);
  ASSERT_EQ(got[0].size(), 164u);
  EXPECT_EQ(got[0][3], 20);
  EXPECT_EQ(Bytes(got[0].begin() + 12, got[0].begin() + 20), (Bytes{8, 9, 10, 11, 15, 14, 12, 13}));

  Bytes groups(12 * 22, 0x33);
  EXPECT_TRUE(events_of(rig, [&] { HCI_FM_EvtRdsGroups(22, groups.data()); }).empty());
  EXPECT_EQ(rig.messages("Assert[fm_hci.c][2878]"), 1u);
  got = events_of(rig, [&] { HCI_FM_EvtRdsGroups(21, groups.data()); });
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].size(), 12u * 21 + 3);  // a large event buffer
  Bytes ps(9 * 13, 'p');
  EXPECT_TRUE(events_of(rig, [&] { HCI_FM_EvtProgramService(1, 2, 0, 1, 0, 1, 13, ps.data()); }).empty());
  EXPECT_EQ(rig.messages("Assert[fm_hci.c][2925]"), 1u);
}

// The tune status carries the metrics line once after a manual tune; the
// indicators send their events only while the host's event mask asks for them.
FW_TEST(FmEvents, TuneStatusAndIndicatorsFollowFlagsAndMasks) {
  Rig rig(chip);
  std::vector<Bytes> got = events_of(rig, [] {
    PF_SetManualTuneFlag(1);
    FM_CTRL_SetTunedChan(212);  // 98.1 MHz on the default band
    FM_CTRL_ReportTuneStatus(0);
    FM_CTRL_ReportTuneStatus(4);
  });
  ASSERT_EQ(got.size(), 2u);
  ASSERT_EQ(got[0].size(), 14u);
  EXPECT_EQ(got[0][0], 0x01);
  EXPECT_EQ(got[0][2], 0);
  EXPECT_EQ(fm_test::get32(got[0], 3), 98100u);
  EXPECT_EQ(got[1][2], 4);
  EXPECT_EQ(rig.messages("Manual Tune Metrics - Rmssi: 0, sinr: 0, ucIntfCnt: 0"), 1u);
  EXPECT_EQ(rig.messages("Tune Metrics - usFreq: 98100"), 2u);

  EXPECT_TRUE(events_of(rig, [] {
    FM_CTRL_UpdateIndicator(0, 1);
    FM_CTRL_UpdateIndicator(2, 1);
  }).empty());
  EXPECT_EQ(FM_CTRL_GetReg(5) & 0xA0, 0xA0);
  got = events_of(rig, [] {
    PF_CFG_Item(CFG_FM_EVENT_MASKS)[0] = 0x50;
    FM_CTRL_UpdateIndicator(0, 1);
    FM_CTRL_UpdateIndicator(2, 1);  // no change: no event
    FM_CTRL_UpdateIndicator(2, 0);
  });
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], (Bytes{0x04, 3, 1, 0, 0}));
  EXPECT_EQ(got[1], (Bytes{0x02, 1, 0}));
  EXPECT_EQ(rig.messages("rds sync status - 0x0"), 1u);
}

FW_TEST(FmEvents, DeferredRepliesAndTransmitProgress) {
  Rig rig(chip);
  std::vector<Bytes> got = events_of(rig, [] {
    HCI_FM_SendEnableComplete(0x4C01, 0, 1, 2, 0, 1, 87500, 108000);
    HCI_FM_SendEnableComplete(0x5001, 0, 1, 2, 3, 4, 0, 0);
    HCI_FM_SendEnableComplete(0x4C03, 0, 0, 0, 0, 0, 0, 0);  // not an enable: nothing
    HCI_FM_SendDisableComplete(0x4C02, 0);
    HCI_FM_SendDisableComplete(0x4C01, 0);
    HCI_FM_EvtTxRawProgress(9);
    HCI_FM_EvtTxRawDone();
    HCI_FM_EvtTxRawRestart();
  });
  ASSERT_EQ(got.size(), 6u);
  EXPECT_EQ(got[0].size(), 18u);
  EXPECT_EQ(Bytes(got[0].begin() + 6, got[0].begin() + 10), (Bytes{1, 2, 0, 1}));
  EXPECT_EQ(fm_test::get32(got[0], 14), 108000u);
  EXPECT_EQ(got[1], (Bytes{0x0F, 6, 1, 0x01, 0x50, 0, 1, 3}));
  EXPECT_EQ(got[2], (Bytes{0x0F, 4, 1, 0x02, 0x4C, 0}));
  EXPECT_EQ(got[3], (Bytes{0x0C, 2, 0, 9}));
  EXPECT_EQ(got[4], (Bytes{0x0D, 2, 0, 62}));
  EXPECT_EQ(got[5], (Bytes{0x0E, 2, 0, 62}));
}
