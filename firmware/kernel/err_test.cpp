/*
 * Tests the fatal-error path and the error log on a simulated chip. The fatal tests boot a kernel,
 * raise an error from a task or from the boot code, let the chip run until it halts, and then read
 * the crash record and the extra area at their fixed chip addresses. Callback counters and a set
 * of installed links show which steps ran and in what order. The log tests call the log functions
 * during boot and check return values and entries directly.
 */
#include "err.h"

#include <gtest/gtest.h>
#include <string.h>

#include <cstring>
#include <string>

#include "cache_mmu.h"
#include "chip_io.h"
#include "f3_trace.h"
#include "firmware_test.h"
#include "kernel_test_support.h"
#include "msg_const.h"
#include "oru.h"
#include "diag.h"
#include "dalsys.h"

using namespace kernel_test;

namespace {

int g_cb_runs[3];
void CbA() { ++g_cb_runs[0]; }
void CbB() { ++g_cb_runs[1]; }
// The nested error finds in_progress set in err_fatal_lock and ends in the final loop, so this
// callback does not return and its own text does not reach the record.
void CbFails() {
  ++g_cb_runs[2];
  ERR_FATAL_FILE("err_test", "callback failed", 0, 0, 0);
}

// The top byte is widened before the shift: as a promoted int, a value of 0x80 or more shifted by
// 24 would not fit.
uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t{p[3]} << 24; }
const uint8_t* RecordBytes() {
  return static_cast<const uint8_t*>(chip_to_host(ERR_CRASH_RECORD_ADDR, ERR_REC_SIZE));
}

TaskSlot crasher;

// The links the image would install: a reason buffer of our own, and the crash
// log record and the monitor's notification noting how many callbacks had run.
char g_reason[80];
// The value -1 means the link was never called, which 0, called before any callback, could not
// show.
int g_crash_log_after_cbs = -1, g_notify_after_cbs = -1, g_notifies;
const err_fatal_links_type kLinks = {
    [] { return g_reason; }, [] { g_crash_log_after_cbs = g_cb_runs[0] + g_cb_runs[1]; },
    [] {
      ++g_notifies;
      g_notify_after_cbs = g_cb_runs[0] + g_cb_runs[1];
    }};

FW_TEST(ErrFatal, TaskCrashFillsRecordRunsCallbacksOnceAndFeedsWatchdog) {
  boot_kernel(chip, [] {
    diag_services_init_standalone();  // the message trace is on
    // A busy wait spends its time on the core.
    DALSYS_SetBusyWaitEntry([](uint32_t us) { sim::Chip::current().core().consume(uint64_t{us} * 192 / 10); });
    // Installed before err_init, which fetches the reason buffer through these links.
    err_install_fatal_links(&kLinks);
    err_init();
    EXPECT_STREQ(g_reason, "SFR Init: wdog or kernel error suspected.");
    EXPECT_EQ(err_crash_cb_register(CbA), 1);
    EXPECT_EQ(err_crash_cb_register(CbB), 1);
    // The error is raised inside a task, so the record can be checked for that task's control
    // block.
    define(crasher, 50, [](oru_task_param_type) {
      static const msg_const_record desc = {42, MSG_SSID_DFLT, MSG_LEGACY_FATAL, "x", "err_test"};
      err_fatal(&desc, 1, 2, 3);
    }, "crasher");
  }, 10);
  chip.clock();  // time before the crash is 0
  chip.run_until_idle();
  ASSERT_TRUE(chip.core().halted());
  EXPECT_EQ(chip.halt().message, "x");
  EXPECT_EQ(chip.halt().line, 42u);

  const uint8_t* rec = RecordBytes();
  EXPECT_EQ(Le32(rec + ERR_REC_ACTIVE), 1u);
  EXPECT_EQ(Le32(rec + ERR_REC_LINE), 42u);
  EXPECT_STREQ(reinterpret_cast<const char*>(rec + ERR_REC_FILE), "err_test");
  EXPECT_STREQ(reinterpret_cast<const char*>(rec + ERR_REC_MESSAGE), "x");
  EXPECT_EQ(Le32(rec + ERR_REC_ARGS), 1u);
  EXPECT_EQ(Le32(rec + ERR_REC_ARGS + 4), 2u);
  EXPECT_EQ(Le32(rec + ERR_REC_ARGS + 8), 3u);
  const uint8_t* extra = static_cast<const uint8_t*>(chip_to_host(ERR_CRASH_EXTRA_ADDR, ERR_EXTRA_SIZE));
  EXPECT_EQ(Le32(extra + ERR_EXTRA_TASK),
            static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&crasher.tcb)));
  // Written from the record before the callbacks: file, line and message joined by colons.
  EXPECT_STREQ(g_reason, "err_test:42:x");
  EXPECT_EQ(g_cb_runs[0], 1);
  EXPECT_EQ(g_cb_runs[1], 1);
  // The fatal message went to the message RAM trace.
  ASSERT_NE(f3_trace_ring(), nullptr);
  uint32_t magic = 0;
  std::memcpy(&magic, f3_trace_ring(), 4);
  EXPECT_EQ(magic, F3_TRACE_MAGIC);
  // The crash log record before the callbacks, the monitor told after them.
  EXPECT_EQ(g_crash_log_after_cbs, 0);
  // Both CbA and CbB had run when the monitor was told.
  EXPECT_EQ(g_notify_after_cbs, 2);
  EXPECT_EQ(g_notifies, 1);
  // The final loop fed the watchdog while virtual time ran on (50 ms of waits).
  EXPECT_GE(chip.watchdog_kicks(), 1u);
  // Five waits of 20 steps at 500 us make 50 ms. Each step consumes 500 * 192 / 10 = 9600 ticks,
  // so 100 steps give 960000, which is 50 * 19200.
  EXPECT_GE(chip.clock().counter(), 50u * 19200u);
  // A cache clean before each callback and after them.
  EXPECT_GE(cache_dcache_flush_all_count(), 3u);
}

FW_TEST(ErrFatal, SecondFatalInACallbackSkipsTheRestAndNamesTheCallback) {
  boot_kernel(chip, [] {
    err_init();
    // CbFails takes the first slot and CbA the second, so CbA would run only if the first callback
    // returned.
    err_crash_cb_register(CbFails);
    err_crash_cb_register(CbA);
    ERR_FATAL_FILE("err_test", "first", 7, 8, 9);
  });
  chip.run_until_idle();
  ASSERT_TRUE(chip.core().halted());
  // The halt reports the first error, because the nested one stops in the lock before
  // err_fatal_core can store anything.
  EXPECT_EQ(chip.halt().message, "first");
  EXPECT_EQ(g_cb_runs[2], 1);
  EXPECT_EQ(g_cb_runs[0], 0);
  const uint8_t* extra = static_cast<const uint8_t*>(chip_to_host(ERR_CRASH_EXTRA_ADDR, ERR_EXTRA_SIZE));
  EXPECT_STREQ(reinterpret_cast<const char*>(extra + ERR_EXTRA_REENTRANT),
               "ERR_FATAL reentrancy violation, remove cb until resolved");
  // The slot's done flag was still 0 when the final loop ran, so the address of CbFails was
  // written here.
  EXPECT_EQ(Le32(extra + ERR_EXTRA_FAILED_CB),
            static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&CbFails)));
  EXPECT_STREQ(reinterpret_cast<const char*>(RecordBytes() + ERR_REC_MESSAGE), "first");
}

FW_TEST(ErrFatal, LongTextsAreCutAndBeforeInitNoCallbackRuns) {
  boot_kernel(chip, [] {
    // Registering the same function repeatedly fills all 20 slots, which also shows that
    // duplicates are accepted.
    for (int i = 0; i < ERR_MAX_CRASH_CB; ++i) {
      EXPECT_EQ(err_crash_cb_register(CbA), 1);
    }
    EXPECT_EQ(err_crash_cb_register(CbB), 0);  // the 21st
    EXPECT_EQ(err_crash_cb_deregister(CbB), 0);
    static const std::string file(60, 'f');
    static const std::string fmt(100, 'm');
    static const msg_const_record desc = {5, 0, 0x10, fmt.c_str(), file.c_str()};
    err_install_fatal_links(&kLinks);
    // err_init has not run, so the record is written but the callbacks and both lists around them
    // are skipped.
    err_fatal(&desc, 0, 0, 0);
  });
  chip.run_until_idle();
  ASSERT_TRUE(chip.core().halted());
  chip.halt();
  const uint8_t* rec = RecordBytes();
  // The 60 characters are cut to 49 plus a NUL, and the 100 of the message to 79 plus a NUL.
  EXPECT_EQ(strlen(reinterpret_cast<const char*>(rec + ERR_REC_FILE)), 49u);
  EXPECT_EQ(strlen(reinterpret_cast<const char*>(rec + ERR_REC_MESSAGE)), 79u);
  EXPECT_EQ(g_cb_runs[0], 0);
  // The error came through err_fatal, which set in_progress, so the final loop did not notify the
  // monitor either.
  EXPECT_EQ(g_notifies, 0);
  EXPECT_EQ(g_crash_log_after_cbs, -1);
}

FW_TEST(ErrFatal, FailureReasonIsCutAt80Bytes) {
  boot_kernel(chip, [] {
    err_install_fatal_links(&kLinks);
    err_init();
    // The message grows to 70 characters once the number is filled in. With "err_test:", at least
    // one line digit and a colon, the text needs at least 81, more than the 79 that fit.
    ERR_FATAL_FILE("err_test", "value %u and a long tail of text that does not fit in eighty bytes",
                   123456, 0, 0);
  });
  chip.run_until_idle();
  chip.halt();
  // The length is bounded by the buffer, so a missing NUL would show up as a size of 80 instead of
  // a read past the end.
  std::string sfr(g_reason, strnlen(g_reason, sizeof g_reason));
  EXPECT_EQ(sfr.size(), 79u);
  EXPECT_EQ(sfr.rfind("err_test:", 0), 0u);
  EXPECT_NE(sfr.find(":value 123456 and a long"), std::string::npos);
}

FW_TEST(ErrLog, CountsRepeatsAndSaturatesAt255) {
  boot_kernel(chip, [] {
    EXPECT_EQ(err_log_msg(10, "dir/some_file.cpp", 0), 0);  // before err_init
    err_init();
    EXPECT_EQ(err_log_msg(10, "dir/some_file.cpp", 0), 1);
    // A different directory and extension still match the first entry, as both names shorten to
    // "some_fil". The count goes from 1 to 255 in 254 calls, and the other 46 add to the ignored
    // count.
    for (int i = 0; i < 300; ++i) err_log_msg(10, "other/some_fil.c", 0);
    const err_log_entry_type* e = err_log_entries();
    EXPECT_EQ(std::string(e[0].file, 8), "some_fil");
    EXPECT_EQ(e[0].count, 255);
    EXPECT_EQ(err_log_msg(10, "some_file.h", 0), 0);  // counted past 20
    // Nineteen new lines fill the entries left beside the first one.
    for (int i = 1; i < 20; ++i) EXPECT_EQ(err_log_msg(static_cast<uint16_t>(100 + i), "a", 0), 1);
    EXPECT_EQ(err_log_msg(500, "b", 0), 0);  // full
    // All entries are non-fatal here, so the first one, with the count of 255, is replaced.
    EXPECT_EQ(err_log_msg(501, "b", 1), 1);  // a fatal one takes a non-fatal entry
    EXPECT_GE(err_log_ignored(), 1u);
    err_log_clear(0xff);
    EXPECT_EQ(err_log_entries()[3].in_use, 0);
  });
  chip.run_until_idle();
}

// The result is 1 up to the twentieth time one (line, file) is logged, 0 from the 21st.
FW_TEST(ErrLog, TheTwentiethRepeatIsStillReportedTheTwentyFirstIsNot) {
  boot_kernel(chip, [] {
    err_init();
    // A new entry starts at 1, so its count equals n after each call.
    for (int n = 1; n <= 20; ++n) EXPECT_EQ(err_log_msg(7, "x.c", 0), 1) << n;
    EXPECT_EQ(err_log_msg(7, "x.c", 0), 0);
  });
  chip.run_until_idle();
}

}  // namespace
