// What the doze cycle takes from and tells its neighbours: the coexistence record and
// the coexistence manager, the RSSI sample ring, the early-wake margin of the TBTT
// timer and the polled traffic regulation after a BMPS exit; all on virtual time.
// (The record's regulation byte: PwrSaveRxFrames.RegulationHoldsAndResumes.)
#include <gtest/gtest.h>

#include "pwrsave_doze_test_support.h"
#include "pwrsave_timer.h"
#include "pwrsave_bmps_tsf.h"
#include "pwrsave_ntbtt.h"
#include "pwrsave_slm_msgs.h"

using namespace doze_test;

namespace {

uint32_t logged_anywhere(const char* text) {
  return wlan_test::logged_count(text) + wlan_test::logged_count(text, WLAN_LOG_RING_IRQ) +
         wlan_test::logged_count(text, WLAN_LOG_RING_FIQ);
}

// An nTBTT wake-up without a beacon: coexistence hears power event 2 (a beacon is
// due) while the beacon filter runs; from the tenth listen interval without a beacon
// each interval counts as a miss sample (value 8) in the RSSI sample ring, before
// that none does.
FW_TEST(PwrSaveNeighbours, NtbttMissTellsCoexistenceAndFeedsTheSampleRing) {
  Doze D(chip, 0);
  PwrSaveBssPsInfo& p = D.eng();
  struct Case {
    uint32_t intervals;  // listen intervals since the last beacon
    uint32_t samples;    // miss samples pushed
  } cases[] = {{3, 0}, {9, 0}, {12, 1}, {15, 3}};
  for (const Case& c : cases) {
    const uint32_t told = logged_anywhere("slm2CxmPowerEventStub(2)");
    uint8_t before = 0;
    D.now([&] {
      p.ucBcnFltPeriod = 2;
      p.uMissedAtLastCheck = c.intervals >= 10 ? c.intervals - c.samples : 0;
      const uint32_t liBi = PwrSave_CurrentLi(&D.bss(0)) * D.bss(0).beaconInterval;
      p.ullLastBcnTsf = PwrSave_GetBssTsf(&D.bss(0)) - uint64_t{c.intervals} * liBi * 1024 - 100;
      before = p.rssi.ucRssiSampleIdx;
      std::memset(p.rssi.aRssiSamples, 0, sizeof p.rssi.aRssiSamples);
      PwrSaveBmps_NtbttBcnMissTimerHandler(&D.bss(0));
    });
    EXPECT_EQ(logged_anywhere("slm2CxmPowerEventStub(2)") - told, 1u) << c.intervals;
    EXPECT_EQ((p.rssi.ucRssiSampleIdx + PWRSAVE_RSSI_SLOTS - before) % PWRSAVE_RSSI_SLOTS, c.samples)
        << c.intervals;
    for (uint32_t i = 1; i <= c.samples; ++i) {
      const uint32_t at = (before + i) % PWRSAVE_RSSI_SLOTS;
      EXPECT_EQ(p.rssi.aRssiSamples[at][0], 1) << c.intervals;
      EXPECT_EQ(p.rssi.aRssiSamples[at][1], PWRSAVE_RSSI_MISS_SAMPLE) << c.intervals;
    }
  }
  // Without the beacon filter nothing is told.
  const uint32_t told = logged_anywhere("slm2CxmPowerEventStub(2)");
  D.now([&] {
    p.ucBcnFltPeriod = 0;
    PwrSaveBmps_NtbttBcnMissTimerHandler(&D.bss(0));
  });
  EXPECT_EQ(logged_anywhere("slm2CxmPowerEventStub(2)") - told, 0u);
}

// The TBTT timer after BMPS entry fires the wake-up lead plus the early-wake margin
// (the left adjustment still owed, a wake-up step per missed beacon) plus 300 us
// before a wake TBTT; a beacon filter period above twice the listen interval drops
// the extra lead.
FW_TEST(PwrSaveNeighbours, TbttTimerLeadsByTheEarlyWakeMargin) {
  Doze D(chip, 0);
  PwrSaveBssPsInfo& p = D.eng();
  struct Case {
    uint32_t leftAdjust, consMiss;
    uint8_t fltPeriod;
    uint32_t extra;
  } cases[] = {{0, 0, 1, 300}, {700, 0, 1, 1000}, {700, 2, 1, 1000 + 2 * 256}, {700, 2, 9, 0}};
  for (const Case& c : cases) {
    uint64_t start = 0, wake = 0;
    uint32_t lead = 0;
    D.now([&] {
      PwrSave_PmTimerUnregister(&PwrSave_GetBssTimers(0)->ntbtt);
      D.bss(0).psParams.earlyWakeWord = (D.bss(0).psParams.earlyWakeWord & ~0xFFFFu) | 256;
      p.uLeftAdjust = c.leftAdjust;
      p.uConsBcnMiss = c.consMiss;
      p.ucBcnFltPeriod = c.fltPeriod;
      slmPsStartTimersPostEnterBmps(0);
      start = PwrSave_GetBssTsf(&D.bss(0)) + PwrSave_GetBssTimers(0)->ntbtt.uStartDelayUs;
      wake = p.ullNextWakeTbtt;
      lead = gPwrSaveGlobalCtx.uWakeLeadUs;
    });
    // A start already behind the TSF moves on by whole periods.
    const int64_t period = int64_t{PwrSave_CurrentLi(&D.bss(0))} * D.bss(0).beaconInterval * 1024;
    const int64_t off = static_cast<int64_t>(wake - lead - c.extra) - static_cast<int64_t>(start);
    EXPECT_EQ(off % period, 0) << c.leftAdjust << " " << c.consMiss << " " << int(c.fltPeriod);
  }
}

// Leaving BMPS without the regulation interrupt starts the polled regulation: the
// periodic regulation timer, from a flowing state.
FW_TEST(PwrSaveNeighbours, PolledRegulationAfterBmpsExit) {
  Doze D(chip, 0);
  PwrSaveGlobalCtx& g = gPwrSaveGlobalCtx;
  D.now([&] {
    g.bRegulateUseIntr = 0;
    g.ucRegulateState = 1;
    gHalFwConfig.regulatePeriodMs = 10;
  });
  ASSERT_FALSE(g.regulateTimer.active);
  Msg m = wlan_test::hal_msg(79, 10);
  m[8] = 0;
  m[9] = 0;
  D.rig.send(m);
  D.ms(2);
  EXPECT_TRUE(g.regulateTimer.active);
  EXPECT_EQ(g.regulateTimer.period, 10u);
  EXPECT_EQ(g.ucRegulateState, 0);
  EXPECT_EQ(g.uPsFlags & PS_FLAG_REGULATE_INTR, 0u);
}

// A lost link turns into active probing instead of the host's link-loss report while
// the BSS's coexistence record has session bit 0 or 4 set under coexistence scheme
// 0, 1 or 7.
FW_TEST(PwrSaveNeighbours, CoexistenceRecordTurnsLinkLossIntoProbing) {
  Doze D(chip, 0);
  struct Case {
    uint8_t bits, scheme;
    bool probes;
  } cases[] = {{0x01, 0, true}, {0x10, 7, true}, {0x11, 1, true}, {0x01, 3, false}, {0x02, 0, false}, {0, 1, false}};
  for (const Case& c : cases) {
    uint32_t declared = 0;
    uint8_t probing = 9;
    D.now([&] {
      slmCoexBssRecords[0].sessionBits = c.bits;
      slmCoexContext.opMode = c.scheme;
      slmCoexContext.session[0].dynActiveProbeOn = 0;
      slmCoexContext.session[0].opContext = 0;
      slmCoexContext.session[0].pmFrameHold = 0;
      const uint32_t before = gPwrSaveNtbttStats.linkLossDeclared;
      PwrSaveBmps_DeclareLinkLoss(&D.bss(0));
      declared = gPwrSaveNtbttStats.linkLossDeclared - before;
      probing = slmCoexContext.session[0].dynActiveProbeOn;
    });
    EXPECT_EQ(probing, c.probes ? 1 : 0) << int(c.bits) << " " << int(c.scheme);
    EXPECT_EQ(declared, c.probes ? 0u : 1u) << int(c.bits) << " " << int(c.scheme);
  }
}

}  // namespace
