// The image's fatal path on the simulated core without the main image: the error
// record's fields and bounds, an error inside an error callback, and the line of an
// unknown injected crash.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "chip.h"
#include "chip_io.h"
#include "firmware_test.h"
#include "ubsp.h"
#include "ubsp_err.h"
#include "ubsp_runtime.h"
#include "ubsp_test_support.h"

namespace {

constexpr uint32_t kRecord = 0xfb28e7c8;  // 0x140 bytes
constexpr uint32_t kRecordBytes = 0x140;

using ubsp_test::boot;

// The text of a record field of `max` bytes, up to its terminator.
std::string field(sim::Chip& chip, uint32_t address, uint32_t max) {
  const char* p = static_cast<const char*>(chip.memory().to_host(address, max));
  return std::string(p, strnlen(p, max));
}

const char kLongFile[] = "a_source_file_name_well_over_forty_characters_long";
const char kLongMessage[] = "a message text that runs on past its forty characters";

}  // namespace

// The initialisation clears the record's 0x140 bytes and nothing after them; a fatal
// error keeps line, time, the first 39 characters of file and message with their
// terminator, and the three arguments.
FW_TEST(UbspFatal, TheRecordKeepsItsFieldsWithinTheirBounds) {
  boot(chip, [] {
    ubsp_irq_reset();
    for (uint32_t a = 0; a < kRecordBytes + 8; a += 4) out_dword(kRecord + a, 0xffffffff);
    ubsp_err_init();
    EXPECT_EQ(in_dword(kRecord), 0u);
    EXPECT_EQ(in_dword(kRecord + kRecordBytes - 4), 0u);
    EXPECT_EQ(in_dword(kRecord + kRecordBytes), 0xffffffffu);
    sim::Chip::current().core().consume(19200);  // 1 ms on
    UBSP_ErrFatal(1234, kLongFile, kLongMessage, 0x11, 0x22, 0x33);
  });
  ASSERT_EQ(chip.run_until_idle(), sim::Core::Stop::Halted);
  EXPECT_EQ(chip.halt().message, kLongMessage);
  EXPECT_EQ(chip.memory().read(kRecord + 0xa0, 4), 1234u);
  EXPECT_GE(chip.memory().read(kRecord + 0xa8, 4), 19200u);  // the time, in ticks
  EXPECT_EQ(chip.memory().read(kRecord + 0xac, 4), 0u);
  EXPECT_EQ(field(chip, kRecord + 0xb0, 40), std::string(kLongFile, 39));
  EXPECT_EQ(field(chip, kRecord + 0xd8, 40), std::string(kLongMessage, 39));
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(chip.memory().read(kRecord + 0x100 + 4 * i, 4), 0x11u * (i + 1));
}

namespace {
void first_callback() {}
void failing_callback() { UBSP_ErrFatal(77, "cb", "a callback fails", 0, 0, 0); }
}  // namespace

// An error raised by an error callback stops the path with the first error: the record
// names the reentrancy and the callback that had not completed.
FW_TEST(UbspFatal, AnErrorInsideACallbackRecordsTheReentrancyAndTheCallback) {
  boot(chip, [] {
    ubsp_irq_reset();
    ubsp_err_init();
    ubsp_err_register_cb(first_callback);
    ubsp_err_register_cb(failing_callback);
    UBSP_ErrFatal(10, "first", "the first error", 0, 0, 0);
  });
  ASSERT_EQ(chip.run_until_idle(), sim::Core::Stop::Halted);
  EXPECT_EQ(chip.halt().message, "the first error");
  EXPECT_EQ(chip.memory().read(kRecord + 0xa0, 4), 10u);
  EXPECT_EQ(field(chip, kRecord + 0x10c, 36), "UBSP_ErrFatal reentrancy violation!");
  EXPECT_EQ(chip.memory().read(kRecord + 0x130, 4),
            static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&failing_callback)));
}

// An injected crash of an unknown kind stops at line 83 with the kind as its one argument.
FW_TEST(UbspFatal, AnUnknownInjectedCrashStopsAtLine83WithItsKind) {
  boot(chip, [] {
    ubsp_irq_reset();
    out_dword(ubsp_cmem_alloc(4, UBSP_CMEM_ID_CRASH_INJECT), 0x80000009);
    ubsp_err_init();
  });
  ASSERT_EQ(chip.run_until_idle(), sim::Core::Stop::Halted);
  EXPECT_EQ(chip.halt().message, "Unsupported crash type, %d");
  EXPECT_EQ(chip.halt().line, 83u);
  EXPECT_EQ(chip.halt().args[0], 9u);
  EXPECT_EQ(chip.halt().args[1], 0u);
  EXPECT_EQ(chip.halt().args[2], 0u);
}

// The crash-injection word of record 8: bit 31 requests a crash of the kind in bits
// 0..7; kind 0 is fatal at line 91, kinds 2 and 3 do nothing (an unknown kind: below);
// without bit 31 nothing happens.
namespace {
struct InjectCase {
  uint32_t word;
  bool fatal;
  const char* file;
  const char* message;
  uint32_t line, kind;
};
const InjectCase kInjectCases[] = {
    {0x80000000, true, "ubsp_err_inject_crash_handler", "uBSP crash injected", 91, 0},
    {0x80000002, false, "", "", 0, 0},
    {0x80000003, false, "", "", 0, 0},
    {0x00000000, false, "", "", 0, 0},
    {0x00000009, false, "", "", 0, 0},
};
const InjectCase* g_inject;

// Each case in its own firmware process: a fatal error ends the image for good.
void inject_case(sim::Chip& chip) {
  boot(chip, [] {
    ubsp_irq_reset();
    out_dword(ubsp_cmem_alloc(4, UBSP_CMEM_ID_CRASH_INJECT), g_inject->word);
    ubsp_err_init();
  });
  const InjectCase& c = *g_inject;
  if (!c.fatal) {
    EXPECT_EQ(chip.run_until_idle(), sim::Core::Stop::Off);
    return;
  }
  ASSERT_EQ(chip.run_until_idle(), sim::Core::Stop::Halted);
  EXPECT_EQ(chip.halt().message, c.message);
  EXPECT_EQ(chip.halt().file, c.file);
  EXPECT_EQ(chip.halt().line, c.line);
  EXPECT_EQ(chip.halt().args[0], c.kind);
  EXPECT_EQ(chip.halt().args[1], 0u);
  EXPECT_EQ(chip.halt().args[2], 0u);
}
}  // namespace

TEST(UbspFatal, TheInjectedCrashFollowsItsKind) {
  for (const InjectCase& c : kInjectCases) {
    SCOPED_TRACE(testing::Message() << "word 0x" << std::hex << c.word);
    g_inject = &c;
    sim::testing::run_isolated(&inject_case);
  }
}

// The context save stores the status word in the record's context; the time is the
// whole 64-bit tick count (here past 2^32 ticks, about 224 s).
FW_TEST(UbspFatal, TheRecordKeepsTheStatusWordAndTheTimesHighWord) {
  boot(chip, [] {
    ubsp_irq_reset();
    ubsp_err_init();
    sim::Chip::current().core().consume((uint64_t{1} << 32) + 100);
    // Supervisor mode with IRQ and FIQ masked.
    sim::Chip::current().core().set_psr(sim::kPsrModeSvc | sim::kPsrI | sim::kPsrF);
    UBSP_ErrFatal(5, "f", "m", 0, 0, 0);
  });
  ASSERT_EQ(chip.run_until_idle(), sim::Core::Stop::Halted);
  EXPECT_EQ(chip.halt().message, "m");
  EXPECT_EQ(chip.memory().read(kRecord, 4), 0xD3u);
  EXPECT_EQ(chip.memory().read(kRecord + 0xac, 4), 1u);
  EXPECT_GE(chip.memory().read(kRecord + 0xa8, 4), 100u);
}

// The failure reason: with an address in record 2 the fatal path writes the file, " : "
// and the message there, at most 80 characters in all (a longer text is cut and not
// terminated); without an address nothing is written.
namespace {
constexpr uint32_t kReasonBuffer = 0x0d7c2000;  // in main memory
struct ReasonCase {
  const char* what;
  bool with_address;
  const char* file;
  const char* message;
};
const ReasonCase kReasons[] = {
    {"a short reason", true, "ubsp_x", "it broke"},
    {"cut at 80 characters", true, kLongFile, kLongMessage},
    {"no address in the record", false, "ubsp_x", "it broke"},
};
const ReasonCase* g_reason;
}  // namespace

TEST(UbspFatal, TheFailureReasonIsFileAndMessageUpToEightyCharacters) {
  for (const ReasonCase& c : kReasons) {
    SCOPED_TRACE(c.what);
    g_reason = &c;
    sim::testing::run_isolated([](sim::Chip& chip) {
      std::memset(chip.memory().to_host(kReasonBuffer, 96), 0xAA, 96);
      boot(chip, [] {
        ubsp_irq_reset();
        ubsp_err_init();
        const uint32_t record = ubsp_cmem_alloc(4, UBSP_CMEM_ID_FAILURE_REASON);
        out_dword(record, g_reason->with_address ? kReasonBuffer : 0);
        UBSP_ErrFatal(1, g_reason->file, g_reason->message, 0, 0, 0);
      });
      ASSERT_EQ(chip.run_until_idle(), sim::Core::Stop::Halted);
      EXPECT_EQ(chip.halt().message, g_reason->message);
      const uint8_t* got = static_cast<const uint8_t*>(chip.memory().to_host(kReasonBuffer, 96));
      if (!g_reason->with_address) {
        for (int i = 0; i < 96; ++i) EXPECT_EQ(got[i], 0xAA) << i;
        return;
      }
      const std::string text = std::string(g_reason->file) + " : " + g_reason->message;
      const size_t n = text.size() < 80 ? text.size() + 1 : 80;  // with its terminator when it fits
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(got), text.size() < 80 ? text.size() : 80),
                text.substr(0, 80));
      if (text.size() < 80) {
        EXPECT_EQ(got[text.size()], 0);
      }
      for (size_t i = n; i < 96; ++i) EXPECT_EQ(got[i], 0xAA) << i;
    });
  }
}

// Ten error callbacks fit; an eleventh is fatal (line 400); a released slot takes one again.
namespace {
void noop_callback() {}
void other_callback() {}
}  // namespace

FW_TEST(UbspFatal, AnEleventhErrorCallbackIsFatal) {
  boot(chip, [] {
    ubsp_irq_reset();
    ubsp_err_init();
    for (int i = 0; i < 9; ++i) ubsp_err_register_cb(noop_callback);
    ubsp_err_register_cb(other_callback);
    ubsp_err_deregister_cb(other_callback);
    ubsp_err_register_cb(other_callback);  // the freed slot
    ubsp_err_register_cb(noop_callback);   // the eleventh
  });
  ASSERT_EQ(chip.run_until_idle(), sim::Core::Stop::Halted);
  EXPECT_EQ(chip.halt().message, "uBSP Err: Exceed cb tbl size!");
  EXPECT_EQ(chip.halt().file, "ubsp_err");
  EXPECT_EQ(chip.halt().line, 400u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(chip.halt().args[i], 0u) << i;
}

// The crash save copies 0xFBE0 bytes of the image's CMEM to the boot record's copy
// address + relocation offset and 0xE000 bytes from 0xFB290000 to its save area +
// offset, nothing more; the notification sets bit 0 of the outbound point-to-point
// value (record 4, second word) and writes 0x20 to the application processor's interrupt.
FW_TEST(UbspFatal, TheCrashSaveCopiesBothAreasAndTheNotificationFollows) {
  constexpr uint32_t kCopy = 0x0d600000, kSave = 0x0d620000, kOffset = 0x1000, kOutbound = 0x0d7c3000;
  std::memset(chip.memory().to_host(kCopy, 0x14000), 0xAA, 0x14000);
  std::memset(chip.memory().to_host(kSave, 0x10000), 0xAA, 0x10000);
  for (uint32_t i = 0; i < 0xE000; i += 4) chip.memory().write(0xfb290000 + i, 4, 0x5A000000u | i);
  chip.memory().write(kOutbound, 4, 0x4);
  boot(chip, [] {
    ubsp_irq_reset();
    ubsp_err_init();
    const uint32_t boot_record = ubsp_cmem_alloc(UBSP_BOOT_RECORD_SIZE, UBSP_CMEM_ID_BOOT);
    out_dword(boot_record + UBSP_BOOT_RELOC_OFFSET, kOffset);
    out_dword(boot_record + UBSP_BOOT_IMAGE_COPY, kCopy);
    out_dword(boot_record + UBSP_BOOT_SAVE_AREA, kSave);
    const uint32_t smp2p = ubsp_cmem_alloc(8, UBSP_CMEM_ID_SMP2P);
    out_dword(smp2p, 0);
    out_dword(smp2p + 4, kOutbound);
    UBSP_ErrFatal(5, "f", "m", 0, 0, 0);
  });
  ASSERT_EQ(chip.run_until_idle(), sim::Core::Stop::Halted);
  EXPECT_EQ(chip.halt().message, "m");
  const uint8_t* copy = static_cast<const uint8_t*>(chip.memory().to_host(kCopy, 0x14000));
  EXPECT_EQ(copy[kOffset - 1], 0xAA);
  EXPECT_EQ(std::memcmp(copy + kOffset, ubsp_image, 0x400), 0) << "the image's first bytes";
  EXPECT_EQ(copy[kOffset + 0xFBE0], 0xAA);
  EXPECT_EQ(chip.memory().read(kSave + kOffset, 4), 0x5A000000u);
  EXPECT_EQ(chip.memory().read(kSave + kOffset + 0xDFFC, 4), 0x5A000000u | 0xDFFC);
  EXPECT_EQ(chip.memory().read(kSave + kOffset + 0xE000, 4), 0xAAAAAAAAu);
  EXPECT_EQ(chip.memory().read(kSave + kOffset - 4, 4), 0xAAAAAAAAu);
  EXPECT_EQ(chip.memory().read(kOutbound, 4), 0x5u);
  ASSERT_FALSE(chip.outgoing_interrupts().empty());
  EXPECT_EQ(chip.outgoing_interrupts().back(), 0x20u);
}

// The exception entry: each type's message and line with the faulting address (the
// return address less 8 for a data abort, less 4 for the others); a type past 4 is
// "Unexpected exception type!" at line 275 with the type.
namespace {
struct ExceptionCase {
  uint32_t type;
  const char* message;
  uint32_t line, address;
};
const ExceptionCase kExceptions[] = {
    {0, "Data Abort Exception at %x", 255, 0x2000 - 8},   {1, "Prefetch Abort Exception at %x", 259, 0x2000 - 4},
    {2, "Undef Abort Exception at %x", 263, 0x2000 - 4},  {3, "Reserved Exception at %x", 267, 0x2000 - 4},
    {4, "SWI Exception at %x", 271, 0x2000 - 4},          {5, "Unexpected exception type!", 275, 5},
};
const ExceptionCase* g_exception;
}  // namespace

TEST(UbspFatal, EachExceptionTypeHasItsMessageLineAndAddress) {
  for (const ExceptionCase& c : kExceptions) {
    SCOPED_TRACE(c.type);
    g_exception = &c;
    sim::testing::run_isolated([](sim::Chip& chip) {
      boot(chip, [] {
        ubsp_irq_reset();
        ubsp_err_init();
        ubsp_exception(g_exception->type, 0x2000);
      });
      ASSERT_EQ(chip.run_until_idle(), sim::Core::Stop::Halted);
      EXPECT_EQ(chip.halt().message, g_exception->message);
      EXPECT_EQ(chip.halt().file, "ubsp_err");
      EXPECT_EQ(chip.halt().line, g_exception->line);
      EXPECT_EQ(chip.halt().args[0], g_exception->address);
      EXPECT_EQ(chip.halt().args[1], 0u);
      EXPECT_EQ(chip.halt().args[2], 0u);
      EXPECT_EQ(chip.memory().read(kRecord + 0xa0, 4), g_exception->line);
    });
  }
}

// Injected kind 1: the bark time is set to 0x3FFF and the image waits for the bite.
FW_TEST(UbspFatal, AnInjectedBiteSetsTheBarkTimeAndWaits) {
  boot(chip, [] {
    ubsp_irq_reset();
    out_dword(UBSP_DOG_BARK, 0);
    out_dword(ubsp_cmem_alloc(4, UBSP_CMEM_ID_CRASH_INJECT), 0x80000001);
    ubsp_err_init();
  });
  EXPECT_EQ(chip.run_until_idle(), sim::Core::Stop::Idle);
  EXPECT_FALSE(chip.core().halted());
  EXPECT_EQ(chip.memory().read(UBSP_DOG_BARK, 4), 0x3FFFu);
}

// Every registered error callback runs once, in the order registered, before the
// crash save; one released before the error does not run.
namespace {
std::string g_calls;
void cb_a() { g_calls += 'a'; }
void cb_b() { g_calls += 'b'; }
void cb_c() { g_calls += 'c'; }
}  // namespace

FW_TEST(UbspFatal, TheRegisteredCallbacksRunOnceInOrder) {
  g_calls.clear();
  boot(chip, [] {
    ubsp_irq_reset();
    ubsp_err_init();
    ubsp_err_register_cb(cb_a);
    ubsp_err_register_cb(cb_b);
    ubsp_err_register_cb(cb_c);
    ubsp_err_deregister_cb(cb_b);
    UBSP_ErrFatal(3, "f", "m", 0, 0, 0);
  });
  ASSERT_EQ(chip.run_until_idle(), sim::Core::Stop::Halted);
  EXPECT_EQ(chip.halt().message, "m");
  EXPECT_EQ(g_calls, "ac");
  EXPECT_EQ(chip.memory().read(kRecord + 0x130, 4), 0u);  // no callback was interrupted
}

// The context save clears the 39 register words after the status word, whatever they
// held before the error.
FW_TEST(UbspFatal, TheContextSaveClearsTheOtherRegisterWords) {
  boot(chip, [] {
    ubsp_irq_reset();
    ubsp_err_init();
    for (uint32_t w = 1; w < 40; ++w) out_dword(kRecord + 4 * w, 0xffffffff);
    UBSP_ErrFatal(5, "f", "m", 0, 0, 0);
  });
  ASSERT_EQ(chip.run_until_idle(), sim::Core::Stop::Halted);
  EXPECT_EQ(chip.halt().message, "m");
  for (uint32_t w = 1; w < 40; ++w) EXPECT_EQ(chip.memory().read(kRecord + 4 * w, 4), 0u) << w;
}

// The failure reason is written only where its 80 bytes lie inside one of the chip's
// memories: a buffer ending exactly at a memory's end takes it, one a byte further or
// outside every memory is left alone.
namespace {
constexpr uint32_t kPageEnd = sim::kBootDebugBase + sim::kBootDebugSize;
struct ReasonPlaceCase {
  const char* what;
  uint32_t buffer;
  bool written;
};
const ReasonPlaceCase kReasonPlaces[] = {
    {"the last 80 bytes of a memory", kPageEnd - 80, true},
    {"one byte past the memory's end", kPageEnd - 79, false},
    {"outside every memory", 0x30000000, false},
};
const ReasonPlaceCase* g_place;
}  // namespace

TEST(UbspFatal, TheFailureReasonStaysInsideTheChipsMemory) {
  for (const ReasonPlaceCase& c : kReasonPlaces) {
    SCOPED_TRACE(c.what);
    g_place = &c;
    sim::testing::run_isolated([](sim::Chip& chip) {
      std::memset(chip.memory().to_host(kPageEnd - 80, 80), 0xAA, 80);
      boot(chip, [] {
        ubsp_irq_reset();
        ubsp_err_init();
        out_dword(ubsp_cmem_alloc(4, UBSP_CMEM_ID_FAILURE_REASON), g_place->buffer);
        UBSP_ErrFatal(1, "ubsp_x", "it broke", 0, 0, 0);
      });
      ASSERT_EQ(chip.run_until_idle(), sim::Core::Stop::Halted);
      EXPECT_EQ(chip.halt().message, "it broke");
      const char* got = static_cast<const char*>(chip.memory().to_host(kPageEnd - 80, 80));
      if (g_place->written) {
        EXPECT_EQ(std::string(got), "ubsp_x : it broke");
      } else {
        for (int i = 0; i < 80; ++i) EXPECT_EQ(static_cast<uint8_t>(got[i]), 0xAA) << i;
      }
    });
  }
}
