// The crash log report, crash injection and the error log's diag handlers, on a
// full boot through the diag host.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "chip_io.h"
#include "diag_test_support.h"
#include "err.h"
#include "err_crash_log.h"
#include "firmware_test.h"
#include "image_version.h"
#include "oru.h"
#include "sys_m.h"
#include "ubsp.h"

namespace {

using diag_test::Host;
using Bytes = std::vector<uint8_t>;

uint32_t Word(sim::Chip& chip, uint32_t addr) {
  uint32_t v = 0;
  std::memcpy(&v, chip.memory().find_ram(addr)->host + (addr - chip.memory().find_ram(addr)->base), 4);
  return v;
}

std::string ReportText(sim::Chip& chip) {
  const auto* ram = chip.memory().find_ram(ERR_CRASH_LOG_ADDR);
  const uint8_t* rec = ram->host + (ERR_CRASH_LOG_ADDR - ram->base);
  uint32_t len = 0;
  std::memcpy(&len, rec + ERR_CRASH_LOG_LENGTH, 4);
  return std::string(reinterpret_cast<const char*>(rec + ERR_CRASH_LOG_TEXT), len);
}

struct Rig {
  explicit Rig(sim::Chip& c) : chip(c), host((diag_test::boot(c), c)) {
    host.connect();
    host.enable_messages();
  }
  bool said(const std::string& part) {
    for (const auto& m : host.decoder.messages)
      if (m.format.find(part) != std::string::npos) return true;
    return false;
  }
  sim::Chip& chip;
  Host host;
};

// A bare crash command: answered first, the crash a second later, the report in RAM.
FW_TEST(CrashLog, InjectedCrashWritesTheReportOnce) {
  Rig rig(chip);
  rig.host.request({75, 37, 0x03, 0x20});
  ASSERT_FALSE(rig.host.decoder.responses.empty());
  EXPECT_EQ(rig.host.decoder.responses.back(), (Bytes{75, 37, 0x03, 0x20}));
  EXPECT_TRUE(err_inject_crash_pending());
  rig.host.request({75, 37, 0x03, 0x20, 0, 5});  // a second one while pending
  EXPECT_TRUE(rig.said("crash pending, ignoring subsequent request"));
  EXPECT_FALSE(chip.core().halted());
  chip.run_for(sim::Clock::kTicksPerSecond + sim::Clock::kTicksPerSecond / 10);
  ASSERT_TRUE(chip.core().halted());
  EXPECT_EQ(chip.halt().message, "Crash injected via Diag");
  EXPECT_EQ(chip.halt().file, "err_inject_crash");
  EXPECT_EQ(std::vector<uint32_t>(chip.halt().args, chip.halt().args + 3), (std::vector<uint32_t>{0, 0, 0}));

  EXPECT_EQ(Word(chip, ERR_CRASH_LOG_ADDR), ERR_CRASH_LOG_MAGIC1);
  EXPECT_EQ(Word(chip, ERR_CRASH_LOG_ADDR + 4), ERR_CRASH_LOG_MAGIC2);
  const auto* ram = chip.memory().find_ram(ERR_CRASH_LOG_ADDR);
  const uint8_t* rec = ram->host + (ERR_CRASH_LOG_ADDR - ram->base);
  // The fixed header: the name cut to 8 bytes, the line and the flag after it.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(rec + ERR_CRASH_LOG_NAME), 8), "err_inje");
  EXPECT_NE(rec[ERR_CRASH_LOG_LINE] | rec[ERR_CRASH_LOG_LINE + 1] << 8, 0);
  EXPECT_EQ(rec[ERR_CRASH_LOG_FLAG], 1);

  std::string text = ReportText(chip);
  EXPECT_EQ(text.rfind("ERR crash log report.  Version 3.\n\n", 0), 0u);
  for (const char* part : {"Error in file err_inject_crash, line ", "Error message: Crash injected via Diag\n",
                           "Build ID: ", "ORU_TCB ptr: 0x", "tcb.task_name: ",
                           "Coredump ARCH type is: ERR_ARCH_ARM\n", "  ARM_SVC_R0 : 0x", "    ARM_CPSR : 0x",
                           "Dog Report Information"})
    EXPECT_NE(text.find(part), std::string::npos) << part;
  size_t registers = 0;
  for (size_t at = text.find("Register values from coredump:\n"); (at = text.find(" : 0x", at + 1)) != std::string::npos;)
    ++registers;
  EXPECT_GE(registers, 40u);
  EXPECT_TRUE(text.find("Stack Dump (from 0x") != std::string::npos ||
              text.find("out of range of current tcb stack limits") != std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 25), "End of crash log report.\n");

  // A later fatal error of the same run leaves the record as it is.
  uint8_t* mutable_rec = ram->host + (ERR_CRASH_LOG_ADDR - ram->base);
  mutable_rec[ERR_CRASH_LOG_TEXT] = 'X';
  err_crash_log_record();
  EXPECT_EQ(mutable_rec[ERR_CRASH_LOG_TEXT], 'X');
}

// A fatal error without a message text: the file and line, no message line.
FW_TEST(CrashLog, AFatalErrorWithoutATextHasNoMessageLine) {
  Rig rig(chip);
  rig.host.component([] { ERR_FATAL_FILE("quiet_file", "", 0, 0, 0); });
  ASSERT_TRUE(chip.core().halted());
  EXPECT_EQ(chip.halt().message, "");
  const std::string text = ReportText(chip);
  EXPECT_NE(text.find("Error in file quiet_file, line "), std::string::npos) << text.substr(0, 200);
  EXPECT_EQ(text.find("Error message:"), std::string::npos) << text.substr(0, 200);
  EXPECT_NE(text.find("Build ID: "), std::string::npos);
}

// The writer cuts a report that outgrows its buffer and stops there.
FW_TEST(CrashLog, ReportLongerThanItsBufferEndsCut) {
  Rig rig(chip);
  static char small[300];
  static uint32_t written = 0;
  rig.host.component([] {
    err_crash_log_init(small, sizeof small);
    written = err_crash_log_write();
  });
  EXPECT_EQ(written, sizeof small - 1);
  std::string text(small, written);
  EXPECT_EQ(text.rfind("ERR crash log report.", 0), 0u);
  EXPECT_EQ(text.find("End of crash log report."), std::string::npos);
  err_crash_log_init(nullptr, 0);
  EXPECT_EQ(err_crash_log_write(), 0u);
  err_crash_log_init(nullptr, 64);  // no buffer: nothing to write into, whatever the size
  EXPECT_EQ(err_crash_log_write(), 0u);
  err_crash_log_init(small, 0);
  EXPECT_EQ(err_crash_log_write(), 0u);
}

// Only both magic words keep an earlier record: with one of them alone in the RAM the
// crash writes its record, header (its unused bytes 21..23 cleared) and report.
void CrashBesideOneMagicWord(sim::Chip& chip, uint32_t word0, uint32_t word4) {
  Rig rig(chip);
  const auto* ram = chip.memory().find_ram(ERR_CRASH_LOG_ADDR);
  uint8_t* rec = ram->host + (ERR_CRASH_LOG_ADDR - ram->base);
  std::memcpy(rec, &word0, 4);
  std::memcpy(rec + 4, &word4, 4);
  std::memset(rec + ERR_CRASH_LOG_NAME, 0xEE, ERR_CRASH_LOG_LENGTH - ERR_CRASH_LOG_NAME);
  rig.host.component([] { ERR_FATAL_FILE("magic_file_name", "one magic word", 0, 0, 0); });
  ASSERT_TRUE(chip.core().halted());
  EXPECT_EQ(chip.halt().message, "one magic word");
  EXPECT_EQ(Word(chip, ERR_CRASH_LOG_ADDR), ERR_CRASH_LOG_MAGIC1);
  EXPECT_EQ(Word(chip, ERR_CRASH_LOG_ADDR + 4), ERR_CRASH_LOG_MAGIC2);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(rec + ERR_CRASH_LOG_NAME), 8), "magic_fi");
  EXPECT_EQ(rec[ERR_CRASH_LOG_FLAG], 1);
  for (uint32_t at = ERR_CRASH_LOG_FLAG + 1; at < ERR_CRASH_LOG_LENGTH; ++at) EXPECT_EQ(rec[at], 0) << at;
  EXPECT_NE(ReportText(chip).find("Error message: one magic word\n"), std::string::npos);
}
FW_TEST(CrashLog, FirstMagicWordAloneKeepsNothing) { CrashBesideOneMagicWord(chip, ERR_CRASH_LOG_MAGIC1, 0); }
FW_TEST(CrashLog, SecondMagicWordAloneKeepsNothing) { CrashBesideOneMagicWord(chip, 0, ERR_CRASH_LOG_MAGIC2); }

// Outside a crash: the fixed lines in their order, each register of the crash context
// by its name and value, and the cut at the buffer's end.
FW_TEST(CrashLog, ReportListsTheContextRegistersByNameInTheirOrder) {
  Rig rig(chip);
  const auto* ram = chip.memory().find_ram(ERR_CRASH_CONTEXT_ADDR);
  uint8_t* ctx = ram->host + (ERR_CRASH_CONTEXT_ADDR - ram->base);
  for (uint32_t i = 0; i < 40; ++i) {
    const uint32_t v = 0xA0000000u + i * 0x01010101u;
    std::memcpy(ctx + 4 * i, &v, 4);
  }
  static char buf[16384];
  static uint32_t n;
  rig.host.component([] {
    err_crash_log_init(buf, sizeof buf);
    n = err_crash_log_write();
  });
  const std::string text(buf, n);
  EXPECT_EQ(std::strlen(buf), n);
  const std::string head = std::string("ERR crash log report.  Version 3.\n\nBuild ID: ") + image_version_string +
                           "\n\nORU_TCB ptr: 0x";
  EXPECT_EQ(text.substr(0, head.size()), head);  // no error lines: the crash record is not active
  static const char* const kNames[40] = {
      "ARM_SVC_R0",   "ARM_SVC_R1",  "ARM_SVC_R2",  "ARM_SVC_R3",   "ARM_SVC_R4",  "ARM_SVC_R5",  "ARM_SVC_R6",
      "ARM_SVC_R7",   "ARM_SVC_R8",  "ARM_SVC_R9",  "ARM_SVC_R10",  "ARM_SVC_R11", "ARM_SVC_R12", "ARM_SVC_SP",
      "ARM_SVC_LR",   "ARM_SVC_SPSR", "ARM_SVC_PC", "ARM_SYS_SP",   "ARM_SYS_LR",  "ARM_IRQ_SP",  "ARM_IRQ_LR",
      "ARM_IRQ_SPSR", "ARM_ABT_SP",  "ARM_ABT_LR",  "ARM_ABT_SPSR", "ARM_UDF_SP",  "ARM_UDF_LR",  "ARM_UDF_SPSR",
      "ARM_FIQ_R8",   "ARM_FIQ_R9",  "ARM_FIQ_R10", "ARM_FIQ_R11",  "ARM_FIQ_R12", "ARM_FIQ_SP",  "ARM_FIQ_LR",
      "ARM_FIQ_SPSR", "ARM_JVA_SP",  "ARM_JVA_LR",  "ARM_JVA_SPSR", "ARM_CPSR"};
  std::string regs = "\n\nCoredump ARCH type is: ERR_ARCH_ARM\nRegister values from coredump:\n";
  for (uint32_t i = 0; i < 40; ++i) {
    char line[64];
    std::snprintf(line, sizeof line, "%12s : 0x%08x\n", kNames[i], 0xA0000000u + i * 0x01010101u);
    regs += line;
  }
  regs += "\n";
  const size_t at = text.find(regs);
  ASSERT_NE(at, std::string::npos);
  const std::string stack = text.substr(at + regs.size());
  EXPECT_TRUE(stack.rfind("Stack Dump (from 0x", 0) == 0 || stack.rfind("Stack pointer (0x", 0) == 0 ||
              stack.rfind("No stack pointer recorded (or SP is NULL)...stack data not dumped.\n\n", 0) == 0);
  EXPECT_EQ(text.substr(text.size() - 25), "End of crash log report.\n");
  // The first line is 35 characters: it fits in 36 bytes (with the terminator) and is
  // cut to 34 in 35; the next line then finds no room.
  static uint32_t cut[4];
  static char first[4];
  static const uint32_t sizes[4] = {1, 35, 36, 37};
  rig.host.component([] {
    for (int i = 0; i < 4; ++i) {
      std::memset(buf, 0x55, 64);
      err_crash_log_init(buf, sizes[i]);
      cut[i] = err_crash_log_write();
      first[i] = buf[0];
    }
  });
  EXPECT_EQ(cut[0], 0u);
  EXPECT_EQ(first[0], '\0');  // a 1-byte buffer still takes the terminator
  EXPECT_EQ(cut[1], 34u);
  EXPECT_EQ(cut[2], 35u);
  EXPECT_EQ(cut[3], 36u);
  EXPECT_EQ(std::string(buf, 36), "ERR crash log report.  Version 3.\n\nB");
}

// The stack part of the report for a task whose saved stack pointer lies inside its
// stack (a line per word up to the stack's end, at most 100), on its limit, at its
// end, or is not recorded.
FW_TEST(CrashLog, StackDumpStopsAtTheStacksEndOrAfterAHundredWords) {
  Rig rig(chip);
  static uint32_t stack[120];
  for (uint32_t i = 0; i < 120; ++i) stack[i] = 0x5A000000u + i * 0x00010203u;
  const auto addr = [](const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); };
  auto dump = [&](uint32_t first, uint32_t lines) {
    char line[64];
    std::snprintf(line, sizeof line, "Stack Dump (from 0x%08x):\nAddr        Data\n", addr(stack + first));
    std::string want = line;
    for (uint32_t i = first; i < first + lines; ++i) {
      std::snprintf(line, sizeof line, "0x%08x  0x%08x\n", addr(stack + i), stack[i]);
      want += line;
    }
    return want + "\n";
  };
  auto outside = [&](uint32_t word) {
    char line[96];
    std::snprintf(line, sizeof line, "Stack pointer (0x%08x) out of range of current tcb stack limits\n",
                  addr(stack + word));
    return std::string(line) + "Stack data not dumped.\n\n";
  };
  struct Case {
    int sp_word;  // -1: no stack pointer
    std::string want;
  } cases[] = {
      {113, dump(113, 7)},  // the last word ends the stack exactly
      {1, dump(1, 100)},
      {0, outside(0)},      // on the limit
      {120, outside(120)},  // at the end
      {-1, "No stack pointer recorded (or SP is NULL)...stack data not dumped.\n\n"},
  };
  static char buf[16384];
  static uint32_t n;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sp_word);
    static int sp_word;
    sp_word = c.sp_word;
    rig.host.component([] {
      static ORU_TCB fake;
      fake = *oru_curr_task;
      fake.stack_limit = stack;
      fake.stack_size = sizeof stack;
      fake.sp = sp_word < 0 ? nullptr : stack + sp_word;
      oru_int_lock();
      ORU_TCB* const real = oru_curr_task;
      oru_curr_task = &fake;
      err_crash_log_init(buf, sizeof buf);
      n = err_crash_log_write();
      oru_curr_task = real;
      oru_int_free();
    });
    const std::string text(buf, n);
    const size_t regs_end = text.find("\n\n", text.find("Register values from coredump:\n"));
    ASSERT_NE(regs_end, std::string::npos);
    EXPECT_EQ(text.substr(regs_end + 2, c.want.size()), c.want);
  }
}

// Start-up settings: the delay held to at least 60 s, a bad kind refused.
FW_TEST(CrashLog, StartUpSettingsRaiseTheDelayAndRefuseBadKinds) {
  Rig rig(chip);
  rig.host.component([] { err_inject_crash_apply({false, true, true, 1, 0, 30}); });
  EXPECT_TRUE(rig.said("Could not read eic_crash_enable devcfg"));
  EXPECT_FALSE(rig.said("Could not read eic_crash_delay devcfg, using %d "));  // the delay was read
  EXPECT_FALSE(err_inject_crash_pending());  // without the enable setting nothing is armed
  rig.host.component([] { err_inject_crash_apply({true, true, true, 1, 4, 30}); });  // kinds end at 3
  EXPECT_TRUE(rig.said("Bad enum in eic_crash_type dalconfig"));
  EXPECT_FALSE(rig.said("err_inject_crash: invalid crash ID %#x"));  // refused before any crash is asked
  EXPECT_FALSE(err_inject_crash_pending());
  rig.host.component([] { err_inject_crash_apply({true, false, false, 1, 0, 0}); });
  EXPECT_TRUE(rig.said("Could not read eic_crash_type devcfg"));
  EXPECT_TRUE(rig.said("Could not read eic_crash_delay devcfg, using %d "));
  for (const auto& m : rig.host.decoder.messages) {
    if (m.format == "Could not read eic_crash_delay devcfg, using %d ") {
      EXPECT_EQ(m.args, std::vector<uint32_t>{60});
    }
  }
  EXPECT_FALSE(err_inject_crash_pending());
  rig.host.component([] { err_inject_crash_apply({true, true, true, 1, 0, 30}); });
  EXPECT_TRUE(err_inject_crash_pending());
  chip.run_for(59 * sim::Clock::kTicksPerSecond);
  EXPECT_FALSE(chip.core().halted());
  chip.run_for(sim::Clock::kTicksPerSecond + sim::Clock::kTicksPerSecond / 2);
  ASSERT_TRUE(chip.core().halted());
  EXPECT_EQ(chip.halt().message, "Crash injected via Diag");
}

// The start-up entry: this image has no "tms_err" named device, so none of the three
// settings can be read; each is reported and nothing is armed.
FW_TEST(CrashLog, StartUpWithoutItsConfigurationReportsEachSetting) {
  Rig rig(chip);
  rig.host.component([] { err_inject_crash_init(); });
  for (const char* m : {"Could not read eic_crash_enable devcfg", "Could not read eic_crash_type devcfg",
                        "Could not read eic_crash_delay devcfg, using %d "})
    EXPECT_TRUE(rig.said(m)) << m;
  EXPECT_FALSE(err_inject_crash_pending());
}

// The low-power image's crash with a delay from a fresh start: the timer is set, and
// when it expires the crash-injection word is armed.
FW_TEST(CrashLog, DelayedLowPowerImageCrashArmsItsWordWhenTheTimerExpires) {
  Rig rig(chip);
  static uint32_t word = 0;
  rig.host.component([] { word = ubsp_cmem_alloc(4, UBSP_CMEM_ID_CRASH_INJECT); });
  rig.host.request({75, 37, 0x03, 0x21, 2, 2});
  EXPECT_TRUE(rig.said("err_ubsp_inject_crash: setting crash timer"));
  EXPECT_FALSE(rig.said("err_inject_crash: crash pending, ignoring subsequent request"));
  chip.run_for(sim::Clock::kTicksPerSecond);
  EXPECT_EQ(Word(chip, word), 0u);
  chip.run_for(sim::Clock::kTicksPerSecond + sim::Clock::kTicksPerSecond / 10);
  EXPECT_EQ(Word(chip, word), 0x80000002u);
  // A delay of 1 s is a delay too: only 0 arms the word at once.
  rig.host.request({75, 37, 0x03, 0x21, 3, 1});
  EXPECT_EQ(Word(chip, word), 0x80000002u);
  chip.run_for(sim::Clock::kTicksPerSecond + sim::Clock::kTicksPerSecond / 10);
  EXPECT_EQ(Word(chip, word), 0x80000003u);
  // The timer fires once: a word cleared afterwards stays clear.
  const auto* ram = chip.memory().find_ram(word);
  std::memset(ram->host + (word - ram->base), 0, 4);
  chip.run_for(3 * sim::Clock::kTicksPerSecond);
  EXPECT_EQ(Word(chip, word), 0u);
}

// Kinds run from 0 to 3: 4 is refused. A watchdog crash (kind 1) after its delay is
// no longer pending once it has frozen the watchdog.
FW_TEST(CrashLog, KindFourIsRefusedAndAFiredCrashIsNoLongerPending) {
  Rig rig(chip);
  rig.host.request({75, 37, 0x03, 0x20, 4, 0});
  EXPECT_TRUE(rig.said("err_inject_crash: invalid crash ID %#x"));
  EXPECT_FALSE(err_inject_crash_pending());
  rig.host.request({75, 37, 0x03, 0x20, 1, 1});
  EXPECT_TRUE(err_inject_crash_pending());
  const uint32_t kicks_before = chip.watchdog_kicks();
  chip.run_for(sim::Clock::kTicksPerSecond + sim::Clock::kTicksPerSecond / 10);
  EXPECT_FALSE(err_inject_crash_pending());
  // The watchdog was kicked until the crash; from then on it is not kicked again.
  const uint32_t kicks_at_crash = chip.watchdog_kicks();
  EXPECT_GT(kicks_at_crash, kicks_before);
  chip.run_for(3 * sim::Clock::kTicksPerSecond);
  EXPECT_EQ(chip.watchdog_kicks(), kicks_at_crash);
}

// Crash kinds 2 (a null read) and 3 (a division whose divisor is read through a
// null pointer) take the processor's data abort: the boot exception handler
// reports the load's address, 8 bytes before the link register.
void ExpectDataAbort(sim::Chip& chip, uint8_t kind) {
  Rig rig(chip);
  rig.host.request({75, 37, 0x03, 0x20, kind, 0});
  ASSERT_TRUE(chip.core().halted());
  const sim::ExceptionRecord& abort = chip.core().last_exception();
  EXPECT_EQ(abort.kind, sim::Exception::DataAbort);
  EXPECT_EQ(abort.count, 1u);
  EXPECT_EQ(chip.halt().message, "Data Abort Exception at 0x%x");
  EXPECT_EQ(chip.halt().file, "boot_exception_c_handlers");
  EXPECT_EQ(chip.halt().line, 108u);
  EXPECT_EQ(chip.halt().args[0], abort.link - 8);
  EXPECT_FALSE(rig.said("Should have crashed"));
  EXPECT_NE(ReportText(chip).find("Data Abort Exception at 0x"), std::string::npos);
}

FW_TEST(CrashLog, NullReadTakesTheDataAbort) { ExpectDataAbort(chip, 2); }
FW_TEST(CrashLog, DivideByANullReadTakesTheDataAbort) { ExpectDataAbort(chip, 3); }

// The low-power image finds the subsystem monitor's failure text through the address
// in its failure-reason word.
FW_TEST(CrashLog, FailureReasonWordHoldsTheMonitorsReasonBuffer) {
  Rig rig(chip);
  static uint32_t word = 0, reason = 0;
  rig.host.component([] {
    word = ubsp_cmem_alloc(4, UBSP_CMEM_ID_FAILURE_REASON);
    reason = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(sys_m_reason_buffer()));
  });
  ASSERT_NE(reason, 0u);
  EXPECT_EQ(Word(chip, word), reason);
}

// The low-power image's crash: the kind, marked, in its crash-injection word.
FW_TEST(CrashLog, LowPowerImageCrashArmsItsWord) {
  Rig rig(chip);
  rig.host.request({75, 37, 0x03, 0x21, 1, 0});
  EXPECT_EQ(rig.host.decoder.responses.back(), (Bytes{75, 37, 0x03, 0x21}));
  static uint32_t word = 0;
  rig.host.component([] { word = ubsp_cmem_alloc(4, UBSP_CMEM_ID_CRASH_INJECT); });
  EXPECT_EQ(Word(chip, word), 0x80000001u);
  rig.host.request({75, 37, 0x03, 0x21, 4, 0});  // kinds end at 3 here too
  EXPECT_TRUE(rig.said("err_ubsp_inject_crash: invalid crash ID %#x"));
  EXPECT_EQ(Word(chip, word), 0x80000001u);
  // With a delay the crash waits on a timer; a second request meanwhile is ignored.
  rig.host.request({75, 37, 0x03, 0x21, 1, 5});
  EXPECT_TRUE(rig.said("err_ubsp_inject_crash: setting crash timer"));
  EXPECT_FALSE(rig.said("err_inject_crash: crash pending, ignoring subsequent request"));
  rig.host.request({75, 37, 0x03, 0x21, 1, 5});
  EXPECT_TRUE(rig.said("err_inject_crash: crash pending, ignoring subsequent request"));
  EXPECT_FALSE(chip.core().halted());
}

// A fatal error saves the low-power image for the dump: CMEM from 0xfb280000 up to
// 0xfb28fbe0 (not including it) over the image's copy of it. (The upper region from 0xfb290000 is not all
// memory on this chip, so its copy into the save area is skipped.)
FW_TEST(CrashLog, AFatalErrorSavesTheLowPowerImageForTheDump) {
  Rig rig(chip);
  static uint32_t copy, save;
  struct Marker {
    uint32_t from, value;
  };
  static const Marker kMarkers[] = {{0xfb280000, 0xA0A0A001}, {0xfb28fbdc, 0xA0A0A002}, {0xfb28fbe0, 0xA0A0A003}};
  static const uint32_t kBeyond = 0x5EEDF00D;  // the copy's word past the image
  rig.host.component([] {
    const uint32_t rec = ubsp_cmem_alloc(UBSP_BOOT_RECORD_SIZE, UBSP_CMEM_ID_BOOT);
    const auto* r = static_cast<const uint8_t*>(chip_to_host(rec, UBSP_BOOT_RECORD_SIZE));
    std::memcpy(&copy, r + UBSP_BOOT_IMAGE_COPY, 4);
    std::memcpy(&save, r + UBSP_BOOT_SAVE_AREA, 4);
    for (const Marker& m : kMarkers) std::memcpy(chip_to_host(m.from, 4), &m.value, 4);
    std::memcpy(chip_to_host(copy + 0xfbe0, 4), &kBeyond, 4);
    ERR_FATAL_FILE("save_test", "saving", 0, 0, 0);
  });
  ASSERT_TRUE(chip.core().halted());
  EXPECT_EQ(chip.halt().message, "saving");
  ASSERT_NE(copy, 0u);
  EXPECT_EQ(save, 0xd21b000u);
  EXPECT_EQ(Word(chip, copy), kMarkers[0].value);
  EXPECT_EQ(Word(chip, copy + 0xfbdc), kMarkers[1].value);
  EXPECT_EQ(Word(chip, copy + 0xfbe0), kBeyond);
}

// Error log read (42) and clear (43).
FW_TEST(CrashLog, ErrorLogIsReadAndCleared) {
  Rig rig(chip);
  rig.host.component([] {
    err_log_msg(11, "first_file.c", 0);
    err_log_msg(22, "second.c", 0);
  });
  rig.host.request({42});
  const Bytes& r = rig.host.decoder.responses.back();
  ASSERT_EQ(r.size(), 265u);
  EXPECT_EQ(r[0], 42);
  EXPECT_EQ(r[1] | r[2] << 8, 2);
  size_t with_line = 0;
  for (size_t e = 0; e < 20; ++e) {
    const uint8_t* entry = r.data() + 5 + 13 * e;
    EXPECT_EQ(entry[0], e);
    uint16_t line = static_cast<uint16_t>(entry[10] | entry[11] << 8);
    if (line == 11 || line == 22) ++with_line;
  }
  EXPECT_EQ(with_line, 2u);

  // Each entry: index, count, the file's base name up to its dot in 8 bytes, line, fatal
  // flag; the header counts the entries in use and the messages a full log ignored.
  rig.host.component([] {
    err_log_msg(11, "first_file.c", 0);  // the same place again: counted
    err_log_msg(33, "dir/third.c", 1);
    for (uint16_t i = 3; i < 20; ++i) err_log_msg(static_cast<uint16_t>(100 + i), "fill.c", 0);
    err_log_msg(500, "over.c", 0);  // the log is full
  });
  rig.host.request({42});
  const Bytes& full = rig.host.decoder.responses.back();
  ASSERT_EQ(full.size(), 265u);
  EXPECT_EQ(full[1] | full[2] << 8, 20);
  EXPECT_EQ(full[3] | full[4] << 8, 1);
  const auto entry = [&](size_t e) { return Bytes(full.begin() + 5 + 13 * e, full.begin() + 18 + 13 * e); };
  EXPECT_EQ(entry(0), (Bytes{0, 2, 'f', 'i', 'r', 's', 't', '_', 'f', 'i', 11, 0, 0}));
  EXPECT_EQ(entry(1), (Bytes{1, 1, 's', 'e', 'c', 'o', 'n', 'd', 0, 0, 22, 0, 0}));
  EXPECT_EQ(entry(2), (Bytes{2, 1, 't', 'h', 'i', 'r', 'd', 0, 0, 0, 33, 0, 1}));
  EXPECT_EQ(entry(19), (Bytes{19, 1, 'f', 'i', 'l', 'l', 0, 0, 0, 0, 119, 0, 0}));
  // Indices 0..19 clear one entry, 0xff all; 20..0xfe are bad parameters; no index is a
  // bad length.
  rig.host.request({43, 19});
  EXPECT_EQ(rig.host.decoder.responses.back(), (Bytes{43, 19}));
  rig.host.request({42});
  const Bytes& cleared = rig.host.decoder.responses.back();
  EXPECT_EQ(cleared[1], 19);
  EXPECT_EQ(Bytes(cleared.begin() + 5 + 13 * 19, cleared.end()), (Bytes{19, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  for (uint8_t bad : {20, 0xfe}) {
    rig.host.request({43, bad});
    EXPECT_EQ(rig.host.decoder.responses.back()[0], 20) << int{bad};
  }
  rig.host.request({43});
  EXPECT_EQ(rig.host.decoder.responses.back()[0], 21);
  rig.host.request({43, 21});
  EXPECT_EQ(rig.host.decoder.responses.back()[0], 20);
  rig.host.request({43, 0xff});
  EXPECT_EQ(rig.host.decoder.responses.back(), (Bytes{43, 0xff}));
  rig.host.request({42});
  EXPECT_EQ(rig.host.decoder.responses.back()[1], 0);
}

}  // namespace
