// A run of single-channel assessment windows: the window that follows another in
// the same activity (no channel set-up runs for it) is given its channel when the
// previous one ends, so each window measures its own channel.
#include <gtest/gtest.h>

#include <cstring>

#include "bt_config.h"
#include "bt_llm.h"
#include "diag_test_support.h"
#include "firmware_test.h"
#include "pfal_lc_regs.h"
#include "slc_afh.h"
#include "slc_frame.h"
#include "slc_scheduler.h"

namespace {
constexpr uint64_t kMs = 19200;
}

FW_TEST(SlcAfhWindows, ASingleChannelWindowReprogramsTheNextChannelAtOnce) {
  diag_test::boot(chip);
  diag_test::Host host(chip);
  static uint32_t first, after, expected, after_other;
  host.component([] {
    SLC_SchedulerStop();
    SLC_AFH_assessmentMode = 2;
    std::memset(&SLC_AFH_counters, 0, sizeof SLC_AFH_counters);
    SLC_AFH_state = {10, 0, 78, 0};
    SLC_AFH_ProgramChannels();
    first = pfal_bb_in(BB_AFH_CHANNEL0);
    SLC_activity.descriptor = &SLC_ActivityDescTable[SLC_DESC_AFH];
    (void)SLC_AFH_StartMeasure(&SLC_activity);
  });
  chip.run_for(2 * kMs);
  host.component([] {
    (void)SLC_AFH_MeasureDone(&SLC_activity);
    after = pfal_bb_in(BB_AFH_CHANNEL0);
    SLC_AFH_ProgramChannels();  // what the next window's channel set-up would give
    expected = pfal_bb_in(BB_AFH_CHANNEL0);
    // Another activity follows: its own channel set-up runs, nothing is programmed here.
    pfal_bb_out(BB_AFH_CHANNEL0, first);
    SLC_activity.descriptor = &SLC_ActivityDescTable[SLC_DESC_IDLE];
    (void)SLC_AFH_StartMeasure(&SLC_activity);
  });
  chip.run_for(2 * kMs);
  host.component([] {
    (void)SLC_AFH_MeasureDone(&SLC_activity);
    after_other = pfal_bb_in(BB_AFH_CHANNEL0);
  });
  EXPECT_NE(after, first) << "the next window measures another channel";
  EXPECT_EQ(after, expected);
  EXPECT_EQ(after_other, first);
}
