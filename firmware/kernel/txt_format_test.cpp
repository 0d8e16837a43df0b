#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "txt.h"

namespace {

std::string Fp(const char* fmt, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  txt_vsnprintf_fp(buf, sizeof buf, fmt, ap);
  va_end(ap);
  return buf;
}

std::string Plain(const char* fmt, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  txt_vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  return buf;
}

std::string Libc(const char* fmt, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  return buf;
}

struct Row {
  std::string fmt;
  std::string ours;
  std::string theirs;
};

// Evaluates one format with the same arguments through both formatters.
#define ROW(fmt, ...) Row{fmt, Fp(fmt, __VA_ARGS__), Libc(fmt, __VA_ARGS__)}

TEST(TxtFormat, AgreesWithLibcOnCommonConversions) {
  const Row rows[] = {
      ROW("%5d", 42), ROW("%-5d|", 42), ROW("%05d", -42), ROW("%.3d", 7),
      ROW("%#o", 8), ROW("%#x", 0), ROW("%.0d|", 0), ROW("%+d", 5), ROW("% d", 5),
      ROW("%+5d", 5), ROW("%-+5d|", 5), ROW("%x", 255), ROW("%X", 255), ROW("%#X", 255),
      ROW("%#x", 255), ROW("%o", 8), ROW("%u", -1), ROW("%d", INT32_MIN), ROW("%i", -7),
      ROW("%lld", (long long)INT64_MIN), ROW("%llu", (unsigned long long)UINT64_MAX),
      ROW("%llx", 0x123456789abcdefULL), ROW("%jd", (long long)-5), ROW("%*d", 5, 42),
      ROW("%-*d|", 5, 42), ROW("%*d|", -5, 42), ROW("%.*d", 3, 7), ROW("%.*d", -1, 7),
      ROW("%08.3d", 7), ROW("%#.3o", 8), ROW("%c", 'A'), ROW("%5c", 'A'), ROW("%-3c|", 'A'),
      ROW("%s", "hello"), ROW("%8.3s|", "hello"), ROW("%-8s|", "hi"), ROW("%.2s", "abcd"),
      ROW("%%", 0), ROW("a%db%sc", 1, "x"),
      ROW("%f", 1.5), ROW("%e", 12345.0), ROW("%g", 0.0001), ROW("%g", 100000.0),
      ROW("%g", 1000000.0), ROW("%E", INFINITY), ROW("%F", INFINITY), ROW("%f", -INFINITY),
      ROW("%5.1f|", NAN), ROW("%10.4f", 3.14159), ROW("%-10.2f|", 2.5),
      ROW("%010.3f", -3.14159), ROW("%+.2f", 2.25), ROW("% .2f", 2.25), ROW("%.0f", 2.4),
      ROW("%#.0f", 3.0), ROW("%e", 0.0), ROW("%.3e", 1234.5678), ROW("%E", 0.000123),
      ROW("%g", 123456789.0), ROW("%g", 0.00001234), ROW("%G", 1e-10), ROW("%#g", 1.0),
      ROW("%.3g", 3.14159), ROW("%g", 0.0), ROW("%f", 1e20), ROW("%f", -0.25),
      ROW("%.10f", 1.0 / 3.0), ROW("%.1f", 0.05), ROW("%e", 1e-300), ROW("%.2e", -9.999),
      ROW("%f", 999999999999999.0), ROW("%a", 0.0), ROW("%12.4e|", 6.02214076e23),
  };
  for (const Row& r : rows) EXPECT_EQ(r.ours, r.theirs) << "format \"" << r.fmt << "\"";
}

TEST(TxtFormat, DiffersFromLibcWhereTheFirmwareDoes) {
  struct Case {
    std::string got;
    const char* want;
  } cases[] = {
      {Fp("%p", reinterpret_cast<void*>(0x1234)), "00001234"},
      {Fp("%#p", reinterpret_cast<void*>(0xab)), "0X000000AB"},
      {Fp("%hd", 70000), "70000"},
      {Fp("%hhu", 300), "300"},
      {Fp("%05s", "ab"), "000ab"},
      {Fp("%y|%d", 4), "y|4"},
      {Fp("%5%"), "%"},
      {Fp("%+f", NAN), "nan"},
      {Fp("%A", INFINITY), "inf"},
      {Fp("%a", 1.0), "0x8p-3"},
      {Fp("%.2a", 1.0), "0x8.00p-3"},
      {Fp("%a", -1.0), "-0x8p-3"},
      {Fp("%A", 0.75), "0XCP-4"},
      {Fp("%a", 4.9406564584124654e-324), "0x1p-1074"},
      {Fp("%.1a", (8 + 2 / 16.0 + 15 / 256.0) / 8), "0x8.2p-3"},  // cut, not rounded
      {Fp("%.0f", 0.5), "1"},
      {Fp("%f", -0.0), "0.000000"},
      {Fp("%0d|%-05d|", 0, 0), "0|0    |"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(TxtFormat, WithoutFloatSupportLetterIsPrintedAndNoArgumentTaken) {
  EXPECT_EQ(Plain("%f %d", 7), "f 7");
  EXPECT_EQ(Plain("%5e|%g|%a", 3), "e|g|a");
}

TEST(TxtFormat, TruncatesAndReturnsFullLength) {
  char buf[8];
  memset(buf, 'Z', sizeof buf);
  EXPECT_EQ(txt_snprintf(buf, 5, "%s", "abcdefghi"), 9);
  EXPECT_STREQ(buf, "abcd");
  EXPECT_EQ(buf[5], 'Z');

  memset(buf, 'Z', sizeof buf);
  EXPECT_EQ(txt_snprintf(buf, 0, "%d-%d", 1234, 5678), 9);
  EXPECT_EQ(buf[0], 'Z');
  EXPECT_EQ(txt_snprintf(nullptr, 0, "%08x", 1u), 8);

  EXPECT_EQ(txt_snprintf(buf, 1, "x"), 1);
  EXPECT_EQ(buf[0], '\0');
}

TEST(TxtFormat, CharacterZeroIsOutputAndCounted) {
  char buf[8];
  EXPECT_EQ(txt_snprintf(buf, sizeof buf, "a%cb", 0), 3);
  EXPECT_EQ(memcmp(buf, "a\0b", 4), 0);
}

TEST(TxtFormat, FormatEndingInsidePercentStops) {
  EXPECT_EQ(Plain("ab%"), "ab");
  EXPECT_EQ(Plain("ab%5l"), "ab");
}

TEST(TxtFormat, HugeFixedValueFailsQuietly) {
  // A negative value of 309 integer digits needs 310 bytes with its sign: the
  // conversion prints nothing and formatting goes on.
  EXPECT_EQ(Fp("[%f]", -1e308), "[]");
  EXPECT_EQ(Fp("%.0f", 1e308).size(), 309u);
}

}  // namespace
