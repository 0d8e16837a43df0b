// The system layer's event log: which records are stored, how many arguments a
// format counts, the ring when every slot is taken, and the fatal level.
#include "dalsys_log.h"

#include <gtest/gtest.h>

#include <string>

#include "dalsys_test_support.h"
#include "firmware_test.h"
#include "kernel_test_support.h"

namespace {

// Levels up to 3 are stored, 4 is not; a format counts its "%" that are not "%%",
// at most five; the text shows the arguments in their places.
FW_TEST(DalsysLog, StoredLevelsArgumentCountsAndText) {
  kernel_test::boot_kernel(chip, [] {
    dalsys_test::start_system_layer();
    const uint32_t before = dalsys_log_count();
    DALSYS_LogEvent(0, DALSYS_LOGEVENT_INFO, "not kept %d", 1);
    EXPECT_EQ(dalsys_log_count(), before);
    DALSYS_LogEvent(0, DALSYS_LOGEVENT_WARNING, "a %d, 100%% and %s", 42, "text");
    ASSERT_EQ(dalsys_log_count(), before + 1);
    const dalsys_log_record* r = dalsys_log_recent(0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->level, DALSYS_LOGEVENT_WARNING);
    EXPECT_EQ(r->nargs, 2);
    EXPECT_EQ(dalsys_test::last_log(), "a 42, 100% and text");
    DALSYS_LogEvent(0, DALSYS_LOGEVENT_ERROR, "%u %u %u %u %u %u %u", 1, 2, 3, 4, 5, 6, 7);
    r = dalsys_log_recent(0);
    EXPECT_EQ(r->level, DALSYS_LOGEVENT_ERROR);
    EXPECT_EQ(r->nargs, 5);
    EXPECT_EQ(r->args[4], 5u);
    EXPECT_EQ(dalsys_log_recent(1)->nargs, 2);  // the one before
    EXPECT_EQ(dalsys_log_recent(dalsys_log_count()), nullptr);
    char text[8] = "x";
    dalsys_log_text(nullptr, text, sizeof text);
    EXPECT_STREQ(text, "");
    dalsys_log_text(dalsys_log_recent(1), text, sizeof text);  // cut to the buffer
    EXPECT_STREQ(text, "a 42, 1");

    // Text runs longer than a formatting piece are kept whole, before and after an
    // argument.
    const std::string run(70, 'r'), tail(100, 't');
    const std::string long_format = run + "%d" + tail;
    DALSYS_LogEvent(0, DALSYS_LOGEVENT_WARNING, long_format.c_str(), 7);
    EXPECT_EQ(dalsys_test::last_log(), run + "7" + tail);
  });
  chip.run_until_idle();
  EXPECT_FALSE(chip.core().halted());
}

// Level 1 stores its record, then ends in the fatal-error path.
FW_TEST(DalsysLog, FatalLevelStoresItsRecordThenStops) {
  kernel_test::boot_kernel(chip, [] {
    dalsys_test::start_system_layer();
    DALSYS_LogEvent(0, DALSYS_LOGEVENT_FATAL_ERROR, "gone %d", 9);
    ADD_FAILURE() << "returned";
  });
  chip.run_until_idle();
  ASSERT_TRUE(chip.core().halted());
  EXPECT_EQ(chip.halt().message, "Assertion 0 failed");
  EXPECT_EQ(chip.halt().file, "DALSysLogEvent");
  for (uint32_t a : chip.halt().args) EXPECT_EQ(a, 0u);
  EXPECT_EQ(dalsys_test::last_log(), "gone 9");
}

}  // namespace
