#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "txt.h"

namespace {

TEST(TxtString, StrlcpyCopiesWhatFitsAndReturnsSourceLength) {
  char buf[4] = {'x', 'x', 'x', 'x'};
  EXPECT_EQ(txt_strlcpy(buf, "hello", 4), 5);
  EXPECT_STREQ(buf, "hel");
  EXPECT_EQ(txt_strlcpy(buf, "hello", 0), 5);
  EXPECT_STREQ(buf, "hel");
  EXPECT_EQ(txt_strlcpy(buf, "ok", -3), 2);
  EXPECT_STREQ(buf, "hel");
}

TEST(TxtString, StrlcatBoundsByDestinationSize) {
  char buf[8] = "ab";
  EXPECT_EQ(txt_strlcat(buf, "cdefgh", 8), 8);
  EXPECT_STREQ(buf, "abcdefg");
  // No NUL inside the size: size + source length, nothing written.
  char full[4] = {'w', 'x', 'y', 'z'};
  EXPECT_EQ(txt_strlcat(full, "abc", 4), 7);
  EXPECT_EQ(memcmp(full, "wxyz", 4), 0);
}

TEST(TxtString, SearchRoutines) {
  const char* s = "key=value";
  EXPECT_EQ(txt_strbegins(s, "key="), s + 4);
  EXPECT_EQ(txt_strbegins(s, ""), s);
  EXPECT_EQ(txt_strbegins(s, "kex"), nullptr);
  EXPECT_EQ(txt_strbegins("ke", "key"), nullptr);
  EXPECT_EQ(txt_strchrend(s, '='), s + 3);
  EXPECT_EQ(txt_strchrend(s, '#'), s + 9);
  EXPECT_EQ(txt_strpbrk(s, "=u"), s + 3);
  EXPECT_EQ(txt_strpbrk(s, "#!"), nullptr);
  EXPECT_EQ(txt_strpbrkend(s, "#!"), s + 9);
  const char* high = "ab\xff\x80z";
  EXPECT_EQ(txt_strpbrk(high, "\x80\xff"), high + 2);
}

TEST(TxtString, MemmoveTakesTheSmallerSize) {
  char buf[8] = "abcdefg";
  EXPECT_EQ(txt_memmove(buf + 1, 7, buf, 3), 3);
  EXPECT_STREQ(buf, "aabcefg");
  EXPECT_EQ(txt_memmove(buf, -1, "zz", 2), 0);
  EXPECT_EQ(buf[0], 'a');
}

std::vector<uint8_t> Swap(std::vector<uint8_t> src, int32_t dst_size, const char* pattern) {
  std::vector<uint8_t> dst(static_cast<size_t>(dst_size), 0xEE);
  txt_swapcopy(dst.data(), dst_size, src.data(), static_cast<int32_t>(src.size()), pattern);
  return dst;
}

std::vector<uint8_t> Iota(int n) {
  std::vector<uint8_t> v;
  for (int i = 0; i < n; ++i) v.push_back(static_cast<uint8_t>(i));
  return v;
}

TEST(TxtString, SwapcopyFollowsPatternAndHandlesShortTail) {
  EXPECT_EQ(Swap(Iota(8), 8, "LS"), (std::vector<uint8_t>{3, 2, 1, 0, 5, 4, 6, 7}));
  EXPECT_EQ(Swap(Iota(10), 6, "2Q"), (std::vector<uint8_t>{0, 1, 9, 8, 7, 6}));
  EXPECT_EQ(Swap(Iota(6), 6, "2Q"), (std::vector<uint8_t>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(Swap(Iota(6), 6, ""), Iota(6));
  EXPECT_EQ(Swap(Iota(6), 6, "1x"), Iota(6));
  EXPECT_EQ(Swap(Iota(6), 6, "0"), Iota(6));
  EXPECT_EQ(Swap(Iota(7), 7, "12S"), Iota(7));
  EXPECT_EQ(Swap(Iota(6), 6, "S"), (std::vector<uint8_t>{1, 0, 3, 2, 5, 4}));
}

TEST(TxtString, SwapcopyInPlace) {
  std::vector<uint8_t> v = Iota(8);
  EXPECT_EQ(txt_swapcopy(v.data(), 8, v.data(), 8, "Q"), 8);
  EXPECT_EQ(v, (std::vector<uint8_t>{7, 6, 5, 4, 3, 2, 1, 0}));
}

TEST(TxtString, VersionBanner) {
  char buf[128];
  int32_t n = txt_version(buf, sizeof buf);
  EXPECT_EQ(n, static_cast<int32_t>(strlen(buf)));
  EXPECT_EQ(std::string(buf).rfind("Brellune 1.5.0.14 (srvr=", 0), 0u);
  EXPECT_NE(strstr(buf, ";br="), nullptr);
  EXPECT_NE(strstr(buf, ";cl="), nullptr);
  char small[5];
  EXPECT_EQ(txt_version(small, 5), n);
  EXPECT_STREQ(small, "Brel");
}

TEST(TxtString, WideStrings) {
  const uint16_t abc[] = {'a', 'b', 'c', 0};
  const uint16_t abd[] = {'a', 'b', 'd', 0};
  const uint16_t ab[] = {'a', 'b', 0};
  uint16_t buf[4] = {9, 9, 9, 9};
  EXPECT_EQ(txt_wstrlen(abc), 3);
  EXPECT_EQ(txt_wstrlcpy(buf, abc, 3), 3);
  EXPECT_EQ(txt_wstrcmp(buf, ab), 0);
  EXPECT_EQ(txt_wstrlcat(buf, abc, 4), 5);
  EXPECT_EQ(buf[2], 'a');
  EXPECT_EQ(buf[3], 0);
  EXPECT_EQ(txt_wstrcmp(abc, abd), 'c' - 'd');
  EXPECT_EQ(txt_wstrcmp(abc, ab), 'c');
  EXPECT_EQ(txt_wstrncmp(abc, abd, 2), 0);
  EXPECT_EQ(txt_wstrncmp(abc, abd, 0), 0);
  const uint16_t aba[] = {'a', 'b', 'a', 0};
  EXPECT_EQ(txt_wstrchr(aba, 'a'), aba);
  EXPECT_EQ(txt_wstrrchr(aba, 'a'), aba + 2);
  EXPECT_EQ(txt_wstrchr(aba, 'z'), nullptr);
  EXPECT_EQ(txt_wstrchr(aba, 0), aba + 3);
  EXPECT_EQ(txt_wstrrchr(aba, 0), aba + 3);
}

TEST(TxtString, SaturatingHelpers) {
  EXPECT_EQ(txt_sat_sub_int32(INT32_MIN, 1), INT32_MIN);
  EXPECT_EQ(txt_sat_sub_int32(INT32_MAX, -1), INT32_MAX);
  EXPECT_EQ(txt_sat_sub_int32(5, 7), -2);
  EXPECT_EQ(txt_sat_int32(int64_t{1} << 40), INT32_MAX);
  EXPECT_EQ(txt_sat_int32(-(int64_t{1} << 40)), INT32_MIN);
}

}  // namespace
