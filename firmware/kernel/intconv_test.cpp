/*
 * Checks results and reports of the checked conversions, mostly from inside a booted simulated
 * kernel with message capture running. A table pairs each conversion with its expected result and
 * exact report text, or with none when the value survives. Further tests look at the format codes
 * of 64-bit and double pairs, at the bare truncation helpers, and at the fatal end of a field
 * width of 32.
 */
#include "intconv.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "fatal_test_support.h"
#include "firmware_test.h"
#include "kernel_test_support.h"
#include "msg_capture.h"

namespace {

// The int64_t result holds every value in the table: 4294967295 fits as it is, and the one
// uint64_t conversion is cast, so its result appears as -2.
struct Row {
  const char* what;
  std::function<int64_t()> convert;  // the conversion, called from "cvt.c" line 7
  int64_t result;
  const char* report;  // the formatted report, or null for none
};

// Takes no arguments and captures nothing, because boot_kernel accepts a plain function pointer as
// the Main Task's body.
void ResultsAndReportsOfEveryKindOfPair() {
  msg_capture_start();
  const char* f = "cvt.c";
  // Integer rows expect wrapping and double rows saturation, so 300 to u8 is 44 from an integer
  // but 255 from a double. Bit-field rows sit at the edges: 5 signed bits hold -16 to 15, so 16
  // comes back as -16. The rows where only the sign reading changes, such as 2^63 to s64, must
  // report too.
  const Row rows[] = {
      {"300 to u8", [&] { return intconv_uint32_to_uint8(300, f, 7); }, 44,
       "Value truncated from 300 to 44 (cvt.c, 7)\n"},
      {"-1 to u32", [&] { return intconv_int32_to_uint32(-1, f, 7); }, 0xFFFFFFFF,
       "Value truncated from -1 to 4294967295 (cvt.c, 7)\n"},
      {"100 to s8", [&] { return intconv_int32_to_int8(100, f, 7); }, 100, nullptr},
      {"-128 to s8", [&] { return intconv_int32_to_int8(-128, f, 7); }, -128, nullptr},
      {"40000 to s16", [&] { return intconv_int32_to_int16(40000, f, 7); }, 40000 - 65536,
       "Value truncated from 40000 to -25536 (cvt.c, 7)\n"},
      {"2^31 to s32", [&] { return intconv_uint32_to_int32(0x80000000u, f, 7); }, INT32_MIN,
       "Value truncated from 2147483648 to -2147483648 (cvt.c, 7)\n"},
      {"64-bit -1 to u32", [&] { return intconv_int64_to_uint32(-1, f, 7); }, 0xFFFFFFFF,
       "Value truncated from -1 to 4294967295 (cvt.c, 7)\n"},
      {"2^32+5 to s32", [&] { return intconv_int64_to_int32((int64_t{1} << 32) + 5, f, 7); }, 5,
       "Value truncated from 4294967301 to 5 (cvt.c, 7)\n"},
      {"-7 to s32", [&] { return intconv_int64_to_int32(-7, f, 7); }, -7, nullptr},
      {"-2 to u64", [&] { return static_cast<int64_t>(intconv_int64_to_uint64(-2, f, 7)); }, -2,
       "Value truncated from -2 to 18446744073709551614 (cvt.c, 7)\n"},
      {"2^63 to s64",
       [&] { return intconv_uint64_to_int64(uint64_t{1} << 63, f, 7); }, INT64_MIN,
       "Value truncated from 9223372036854775808 to -9223372036854775808 (cvt.c, 7)\n"},
      {"70000 to u16", [&] { return intconv_uint64_to_uint16(70000, f, 7); }, 70000 - 65536,
       "Value truncated from 70000 to 4464 (cvt.c, 7)\n"},
      {"2.5 to s32", [&] { return intconv_double_to_int32(2.5, f, 7); }, 2,
       "Value truncated from 2.500000 to 2 (cvt.c, 7)\n"},
      {"-3.0 to s32", [&] { return intconv_double_to_int32(-3.0, f, 7); }, -3, nullptr},
      {"-2.75 to s64", [&] { return intconv_double_to_int64(-2.75, f, 7); }, -2,
       "Value truncated from -2.750000 to -2 (cvt.c, 7)\n"},
      {"300.0 to u8", [&] { return intconv_double_to_uint8(300.0, f, 7); }, 255,
       "Value truncated from 300.000000 to 255 (cvt.c, 7)\n"},
      {"-1.0 to u32", [&] { return intconv_double_to_uint32(-1.0, f, 7); }, 0,
       "Value truncated from -1.000000 to 0 (cvt.c, 7)\n"},
      {"15 in 5 signed bits", [&] { return intconv_int32_to_sbits(15, 5, f, 7); }, 15, nullptr},
      {"-16 in 5 signed bits", [&] { return intconv_int64_to_sbits(-16, 5, f, 7); }, -16, nullptr},
      {"16 in 5 signed bits", [&] { return intconv_uint32_to_sbits(16, 5, f, 7); }, -16,
       "Value truncated from 16 to -16 (cvt.c, 7)\n"},
      {"17 in 4 unsigned bits", [&] { return intconv_uint32_to_ubits(17, 4, f, 7); }, 1,
       "Value truncated from 17 to 1 (cvt.c, 7)\n"},
      {"-1 in 4 unsigned bits", [&] { return intconv_int32_to_ubits(-1, 4, f, 7); }, 15,
       "Value truncated from -1 to 15 (cvt.c, 7)\n"},
      // Unsigned sources into signed kinds: equal values, zero among them, are no loss.
      {"0u to s8", [&] { return intconv_uint32_to_int8(0, f, 7); }, 0, nullptr},
      {"5u to s32", [&] { return intconv_uint32_to_int32(5, f, 7); }, 5, nullptr},
      {"64-bit 0 to s16", [&] { return intconv_uint64_to_int16(0, f, 7); }, 0, nullptr},
      {"-0.0 to u16", [&] { return intconv_double_to_uint16(-0.0, f, 7); }, 0, nullptr},
  };
  for (const Row& row : rows) {
    // Read before the conversion, so that each row is judged only by what it sends itself.
    const uint32_t sent = msg_capture_count();
    EXPECT_EQ(row.convert(), row.result) << row.what;
    // A value that survives must send nothing at all, not merely a different text.
    if (row.report == nullptr) {
      EXPECT_EQ(msg_capture_count(), sent) << row.what;
      continue;
    }
    // One conversion sends exactly one report. A mismatch leaves the function here, since the text
    // read next would not belong to this row; the remaining rows are then not run.
    ASSERT_EQ(msg_capture_count(), sent + 1) << row.what;
    EXPECT_STREQ(msg_capture_recent(0).text, row.report) << row.what;
  }
}

FW_TEST(IntConv, ResultsAndReportsOfEveryKindOfPair) {
  kernel_test::boot_kernel(chip, ResultsAndReportsOfEveryKindOfPair);
  chip.run_until_idle();
}

// A report is formatted on the target: its text shows the format codes of its pair.
FW_TEST(IntConv, ReportCarriesTheFormatCodesOfItsPair) {
  kernel_test::boot_kernel(chip, [] {
    msg_capture_start();
    intconv_uint32_to_uint8(300, "cvt.c", 9);
    EXPECT_STREQ(msg_capture_recent(0).text, "Value truncated from 300 to 44 (cvt.c, 9)\n");
    EXPECT_EQ(msg_capture_recent(0).desc, nullptr);
    // All 64 bits survive, but as int64_t they read -1. SameValue rejects a negative result for an
    // unsigned source, so the report is sent and shows %llu beside %lli.
    intconv_uint64_to_int64(~uint64_t{0}, "cvt.c", 9);
    EXPECT_STREQ(msg_capture_recent(0).text,
                 "Value truncated from 18446744073709551615 to -1 (cvt.c, 9)\n");
    // Below the unsigned minimum, so Convert saturates to 0 and the source prints with the six
    // decimals of %f.
    intconv_double_to_uint64(-1.0, "cvt.c", 9);
    EXPECT_STREQ(msg_capture_recent(0).text, "Value truncated from -1.000000 to 0 (cvt.c, 9)\n");
  });
  chip.run_until_idle();
}

// No kernel is booted here: the widths are all below 32, so the assertion in the helpers does not
// fire.
TEST(IntConv, TruncHelpersKeepTheLowBits) {
  // All five bits set: (31 ^ 16) - 16 = 15 - 16 = -1.
  EXPECT_EQ(intconv_sign_trunc(0x1F, 5), -1);
  EXPECT_EQ(intconv_sign_trunc(0x0F, 5), 15);
  // Bit 31 is the lowest bit set in this value and lies just outside a 31-bit field, so nothing
  // remains.
  EXPECT_EQ(intconv_sign_trunc(INT64_C(0x7FFFFFFF80000000), 31), 0);
  // Bit 30 is the sign bit of a 31-bit field, so this is the most negative value it can hold.
  EXPECT_EQ(intconv_sign_trunc(0x40000000, 31), -0x40000000);
  EXPECT_EQ(intconv_unsign_trunc(0xFFFFFFFFFFull, 31), 0x7FFFFFFFu);
  // A zero-width field is allowed and gives 0.
  EXPECT_EQ(intconv_unsign_trunc(0xFF, 0), 0u);
}

// Both bit-field helpers refuse a field of 32 bits.
TEST(IntConv, BitFieldsOf32BitsAreFatal) {
  // expect_fatal keeps a pointer to the case, so the array must outlive the loop. The message has
  // no % in it, so the check also requires the fatal record's arguments to be zero.
  const kernel_test::FatalCase cases[] = {
      {"signed", [] { intconv_int32_to_sbits(1, 32, "cvt.c", 7); }, "Assertion bits<32 failed", "intconv"},
      {"unsigned", [] { intconv_uint32_to_ubits(1, 32, "cvt.c", 7); }, "Assertion bits<32 failed", "intconv"},
  };
  for (const auto& c : cases) kernel_test::expect_fatal(c);
}

}  // namespace
