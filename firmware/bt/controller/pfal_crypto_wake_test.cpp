// The wake-ahead timer on a booted firmware: which instants arm it and for how
// long, and its expiry settling the wake request and kicking the wake workloop.
#include <gtest/gtest.h>

#include <vector>

#include "bt_llm.h"
#include "bt_services.h"
#include "bt_smdl.h"
#include "diag_test_support.h"
#include "firmware_test.h"
#include "pfal_crypto_wake.h"
#include "pfal_lc.h"
#include "pfal_rm_hw.h"
#include "slc_dispatcher.h"
#include "slc_scheduler.h"
#include "sys_db.h"
#include "sys_wake.h"

FW_TEST(PfalCryptoWake, ArmsOnlyForInstantsBeyondTheLeadAndMargin) {
  diag_test::boot(chip);
  diag_test::Host host(chip);
  struct Case {
    int32_t ahead;  // ticks from now
    uint32_t armed, us;
  };
  static const std::vector<Case> cases = {
      {20, 0, 0},        // inside the lead
      {21, 0, 0},        // 312 us: within the early margin, not a 71-minute timer
      {22, 0, 0},        // 625 us
      {23, 1, 187},      // 937 us less the margin
      {100, 1, 24250},   // 625 x 80 / 2 - 750
      {-3, 0, 0},        // already past
  };
  static std::vector<uint32_t> armed, us;
  static uint32_t lead;
  host.component([] {
    LLM_serverInit();
    SLC_dispatcher.current_piconet = SYS_DB_piconets[3];
    lead = PFAL_CRYPTO_GetWakeLeadTime();
    for (const Case& c : cases) {
      pfal_crypto_wake_us = 0;
      uint32_t now = SYS_DB_GetPiconetClock(SYS_DB_piconets[3]);
      armed.push_back(PFAL_CRYPTO_ScheduleWake((now + static_cast<uint32_t>(c.ahead)) & 0x0FFFFFFF));
      us.push_back(pfal_crypto_wake_us);
      PFAL_CRYPTO_WakeTimerStop();
    }
  });
  ASSERT_EQ(lead, 24u);
  ASSERT_EQ(armed.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(armed[i], cases[i].armed) << cases[i].ahead;
    EXPECT_EQ(us[i], cases[i].us) << cases[i].ahead;
  }
}

FW_TEST(PfalCryptoWake, ExpiryWakesTheWorkloopWhichResumesTheRadioAndTheLinkManager) {
  diag_test::boot(chip);
  diag_test::Host host(chip);
  static uint32_t handler_before, armed_at, events23_before, evaluations_before, wake_configs;
  host.component([] {
    // Calibration results saved by a configuration, then lost in the power collapse.
    sim::BtRadio& radio = sim::Chip::current().bt_radio();
    radio.set_reg(339, 0x5A);
    radio.set_reg(701, 0xA5);
    PFAL_RM_HW_state.configured = 0;
    PFAL_RM_HW_ConfigSequence(1);
    PFAL_VoteClockLevel(0, 5);
    PFAL_VoteClockLevel(0, 0);  // clocked down: reconfigure at the wake
    radio.set_reg(339, 0);
    radio.set_reg(701, 0);
    wake_configs = PFAL_RM_HW_state.config_runs[2];
    LLM_serverInit();
    SLC_dispatcher.current_piconet = SYS_DB_piconets[3];
    evaluations_before = LLM_serverStats.sleep_evaluations;
    handler_before = pfal_sys_wake_handled;
    events23_before = LLM_serverStats.events[23];
    SYS_DB_piconets[3]->offset = {0, 0};
    SLC_sleepState = 2;  // asleep
    armed_at = PFAL_LC_GetNativeClock();
    PFAL_CRYPTO_ScheduleWake((armed_at + 100) & 0x0FFFFFFF);
  });
  chip.run_for(40 * 19200);
  // 24,250 us is 77.6 ticks: the wake comes 750 us and the lead before the instant.
  uint32_t waited = (SLC_scheduler.wake_clock - armed_at) & 0x0FFFFFFF;
  EXPECT_GE(waited, 77u);
  EXPECT_LE(waited, 79u);
  // The wake workloop resumes the radio (the scheduler leaves sleep), which asks
  // for the workloop again: awake, it wakes the link manager.
  EXPECT_EQ(pfal_sys_wake_handled, handler_before + 2);
  EXPECT_EQ(LLM_serverStats.events[23], events23_before + 1);
  // The wake reconfigured the radio and restored the saved calibration registers.
  EXPECT_EQ(PFAL_RM_HW_state.config_runs[2], wake_configs + 1);
  EXPECT_EQ(chip.bt_radio().reg(339), 0x5A);
  EXPECT_EQ(chip.bt_radio().reg(701), 0xA5);
  // With nothing to do the radio stopped again and the link manager looked for the
  // next wake.
  EXPECT_EQ(SLC_sleepState, 2);
  EXPECT_GT(LLM_serverStats.sleep_evaluations, evaluations_before);
}
