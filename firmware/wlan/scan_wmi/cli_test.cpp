// The level-filtered log read at the diag host, and the debug console driven
// over the simulated UART: bytes typed in, bytes captured out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "chip_io.h"
#include "cli.h"
#include "firmware_test.h"
#include "slm_fw_rx_wq.h"
#include "dalsys.h"
#include "wlan_test_support.h"

namespace {

using wlan_test::Rig;

std::vector<std::string> cli_texts(Rig& rig) {
  std::vector<std::string> out;
  for (const auto& m : rig.host.decoder.messages)
    if (m.ss_id == WLAN_LOG_SSID_BASE + WLAN_MODULE_SLM) out.push_back(m.text);
  return out;
}
// Lines of the WLAN logger's task ring that contain `text`.
size_t logged_count(const std::string& text) {
  const WLAN_LogRing& r = gWlanLogRings[WLAN_LOG_RING_TASK];
  if (!r.bytes) return 0;
  const std::string all(reinterpret_cast<const char*>(r.bytes), std::min<uint32_t>(r.written, r.size));
  size_t n = 0;
  for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++n;
  return n;
}
bool has_text(const std::vector<std::string>& texts, const std::string& s) {
  return std::any_of(texts.begin(), texts.end(), [&](const std::string& t) { return t.find(s) != std::string::npos; });
}

FW_TEST(CliLog, ThresholdsOpenWithTheConsoleAndTextsArriveAsWritten) {
  Rig rig(chip);
  rig.host.connect();
  rig.host.ctrl(sim::DiagHost::MsgMaskAll(1, 4500, 4526, 0x1f));
  rig.host.component([] {
    cliLogPrintf(4, 2, "before level %d", 2);
    cliLogPrintf(4, 0, "before level %d", 0);
    cliLogPrintf(7, 0, "module seven");
    cliLogSetLevel(7, 9);  // ids past 5 store nothing
    cliLogPrintf(7, 0, "module seven again");
    cliLogPrintf(2, 0, "arg %s", "100% sure %d");
    cliLogPrintf(2, 0, "%s", std::string(130, 'y').c_str());
    cliLogInit(1);
    cliLogPrintf(4, 2, "after level %d", 2);
    cliLogPrintf(4, 3, "after level %d", 3);
  });
  rig.host.pump();
  const auto texts = cli_texts(rig);
  EXPECT_FALSE(has_text(texts, "before level 2"));
  EXPECT_TRUE(has_text(texts, "before level 0"));
  EXPECT_TRUE(has_text(texts, "after level 2"));
  EXPECT_FALSE(has_text(texts, "after level 3"));
  EXPECT_FALSE(has_text(texts, "module seven"));
  EXPECT_TRUE(has_text(texts, "arg 100% sure %d"));
  EXPECT_TRUE(has_text(texts, "] " + std::string(126, 'y')));
  EXPECT_FALSE(has_text(texts, std::string(127, 'y')));
}

// A booted image with the console started on its workloop.
struct Console {
  explicit Console(sim::Chip& c) : chip(c), rig(c) {
    rig.open_and_start();
    rig.host.component([] { cliInit(); });
    expect_prompt();
  }
  // Types `text` and runs until the console prints its prompt again (or 2 s).
  std::string line(const std::string& text) {
    uart().type(text);
    return expect_prompt();
  }
  std::string expect_prompt() {
    chip.run_until([&] { return uart().output().find("rwlan> ") != std::string::npos && !uart().pending_input(); },
                   2 * sim::Clock::kTicksPerSecond);
    std::string out = uart().take_output();
    EXPECT_NE(out.find("rwlan> "), std::string::npos) << out;
    return out.substr(0, out.rfind("rwlan> "));
  }
  sim::UartModel& uart() { return chip.wlan().uart(); }
  sim::Chip& chip;
  Rig rig;
};

FW_TEST(CliConsole, StartsOnItsWorkloopAndProgramsTheUart) {
  Console con(chip);
  EXPECT_EQ(cliGetWorkLoopCtx().setupErrors, 0u);
  const std::vector<std::pair<uint32_t, uint32_t>> want = {
      {0xfb207004, 0}, {0xfb20700c, 0x80}, {0xfb207000, 0xc3}, {0xfb207004, 0},
      {0xfb207008, 6}, {0xfb207008, 1},    {0xfb20700c, 3},    {0xfb207010, 0}};
  const auto& w = con.uart().writes();
  ASSERT_GE(w.size(), want.size());
  EXPECT_TRUE(std::equal(want.begin(), want.end(), w.begin()));
  // After "exit" the console starts over; its own re-trigger succeeds and counts nothing.
  EXPECT_EQ(con.line("exit\r"), "exit\r\n");
  EXPECT_EQ(cliGetWorkLoopCtx().restartErrors, 0u);
  EXPECT_EQ(cliGetWorkLoopCtx().setupErrors, 0u);
}

FW_TEST(CliConsole, HelpListsTheCommandsInNameOrder) {
  Console con(chip);
  const std::string list = con.line("help\r");
  EXPECT_EQ(con.line("HELP\r"), "HELP" + list.substr(4));
  ASSERT_EQ(list.find("help\r\nList of commands :\r\n"), 0u) << list;
  std::vector<std::string> names;
  for (size_t at = list.find("\r\n  "); at != std::string::npos; at = list.find("\r\n  ", at + 1))
    names.push_back(list.substr(at + 4, list.find(" : ", at) - at - 4));
  EXPECT_EQ(names.size(), 36u);
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return cliStrCaseCmp(a.c_str(), b.c_str()) < 0;
  }));
  EXPECT_NE(list.find("  sendProbeReq : sends a probe request frame via BD\r\n"), std::string::npos);
  EXPECT_NE(list.find("  dumpcounters : Dump HW counters\r\n"), std::string::npos);
  EXPECT_NE(list.find("  sendbeacon : sendbeacon\r\n"), std::string::npos);
  EXPECT_NE(list.find("  sendpr : slmsapinit\r\n"), std::string::npos);
  const std::string all = con.line("help all\r");
  EXPECT_NE(all.find("help : Shows help on commands\r\nUsage : help [all|command]\r\n  all : "), std::string::npos);
  EXPECT_NE(all.find("halstop : halstop\r\n\r\n"), std::string::npos);
  EXPECT_EQ(con.line("help nosuch\r"), "help nosuch\r\nnosuch : No such command\r\n");
  EXPECT_EQ(con.line("dumpreg 1\r"), "dumpreg 1\r\n");  // the HAL commands answer through the WLAN logger
  EXPECT_EQ(con.line("BEGIN\r"), "BEGIN\r\n");  // not the batch keyword; no such command
  EXPECT_EQ(con.line("dummy dummy\r"), "dummy dummy\r\n");
  // Only the first two words name a two-word command: "help dummy" is help on "dummy".
  EXPECT_EQ(con.line("help dummy\r"), "help dummy\r\ndummy : No such command\r\n");
}

// The console's answers are printed at level 0: a console threshold of 0 still shows
// the prompt, the help and the hex dump exactly as at the default 2.
FW_TEST(CliConsole, AnswersPassAConsoleThresholdOfZero) {
  Console con(chip);
  const std::string all = con.line("help all\r");
  const std::string one = con.line("help help\r");
  ASSERT_NE(all.find("halstop : halstop\r\n\r\n"), std::string::npos);
  con.rig.host.component([] { cliLogSetLevel(CLI_LOG_MODULE_CLI, 0); });
  EXPECT_EQ(con.line("help all\r"), all);
  EXPECT_EQ(con.line("help help\r"), one);
  EXPECT_EQ(con.line("history\r").find("1 : help all\r\n"), std::string("history\r\n ").size());
  uint32_t addr = 0;
  con.rig.host.component([&] {
    void* m = nullptr;
    ASSERT_EQ(DALSYS_Malloc(16, &m), DAL_SUCCESS);
    ASSERT_TRUE(host_to_chip(m, &addr));
    std::memcpy(m, "0123456789abcdef", 16);
    cliHexDump(addr, 16);  // 16 bytes from a word boundary: one line, none after it
    DALSYS_Free(m);
  });
  chip.run_until_idle();
  char l1[128];
  std::snprintf(l1, sizeof l1, "%08x : 33323130 37363534  62613938 66656463 | 0123456789abcdef\r\n", addr);
  EXPECT_EQ(con.uart().take_output(), l1);
}

FW_TEST(CliConsole, EditingKeepsAndEchoes126Characters) {
  Console con(chip);
  const std::string typed(130, 'a');
  std::string out = con.line(typed + "\b" + "\x7f" + "b\r");
  EXPECT_EQ(out, std::string(126, 'a') + "\b \b\b \bb\r\n");
  ASSERT_EQ(cliHistoryCount(), 1u);
  EXPECT_EQ(std::string(cliHistoryGet(0)), std::string(124, 'a') + "b");
  EXPECT_EQ(cliHistoryGet(1), nullptr);
}

FW_TEST(CliConsole, HistoryKeepsTheLast32AndRecalls) {
  Console con(chip);
  for (int i = 1; i <= 33; ++i) con.line("line" + std::to_string(i) + "\r");
  ASSERT_EQ(cliHistoryCount(), 32u);
  EXPECT_EQ(std::string(cliHistoryGet(0)), "line2");
  EXPECT_EQ(std::string(cliHistoryGet(31)), "line33");
  con.line("line33\r");
  EXPECT_EQ(cliHistoryCount(), 32u);
  EXPECT_EQ(std::string(cliHistoryGet(30)), "line32");
  // "dumpreg 1" logs "Invalid address" once per run; "dumpcounters" logs nothing at level 2.
  con.line("dumpreg 1\r");
  con.line("dumpcounters\r");
  EXPECT_EQ(logged_count("Invalid address"), 1u);
  // "!dump" recalls the newest entry starting with "dump", and runs it.
  EXPECT_EQ(con.line("!dump\r"), "!dump\r\n");
  EXPECT_EQ(logged_count("Invalid address"), 1u);
  // The up arrow twice shows "dumpcounters" (the recall was not added again), then "dumpreg 1".
  const std::string out = con.line("\x1b[A\x1b[A\r");
  std::string erased;
  for (int i = 0; i < 12; ++i) erased += "\b \b";
  EXPECT_EQ(out, "dumpcounters" + erased + "dumpreg 1\r\n");
  EXPECT_EQ(logged_count("Invalid address"), 2u);
  EXPECT_EQ(con.line("!\r"), "!\r\n");
  EXPECT_EQ(logged_count("Invalid address"), 3u);
  const std::string hist = con.line("history\r");
  EXPECT_NE(hist.find("32 : history\r\n"), std::string::npos) << hist;
}

// The down arrow steps forward to an empty line at the end of the history (and does
// nothing there); the delete key's sequence is read and ignored.
FW_TEST(CliConsole, DownArrowAndDeleteKey) {
  Console con(chip);
  con.line("line1\r");
  EXPECT_EQ(con.line("\x1b[B\x1b[A\x1b[Bx\x1b[3~\r"), "line1\b \b\b \b\b \b\b \b\b \bx\r\n");
  ASSERT_EQ(cliHistoryCount(), 2u);
  EXPECT_EQ(std::string(cliHistoryGet(1)), "x");
}

// The hex dump: rounded down to a word, 16 bytes a line as words with a gap after the
// second, a short last line padded, the bytes as text; no RAM, no output. A write
// longer than the transmit ring holds is refused whole.
FW_TEST(CliConsole, HexDumpAndAWriteTooLong) {
  Console con(chip);
  uint32_t addr = 0;
  con.rig.host.component([&] {
    void* m = nullptr;
    ASSERT_EQ(DALSYS_Malloc(32, &m), DAL_SUCCESS);  // the chip's heap
    ASSERT_TRUE(host_to_chip(m, &addr));
    auto* b = static_cast<uint8_t*>(m);
    std::memset(b, 0, 32);
    std::memcpy(b, "ABCDEFGHIJKLMNO~", 16);
    const uint8_t tail[6] = {0x00, 0x7f, 'q', 'r', 0x1f, 0x20};
    std::memcpy(b + 16, tail, 6);
    cliHexDump(addr + 2, 20);
    cliHexDump(0xfb200000, 16);
    DALSYS_Free(m);
  });
  chip.run_until_idle();
  char l1[128], l2[128];
  std::snprintf(l1, sizeof l1, "%08x : 44434241 48474645  4c4b4a49 7e4f4e4d | ABCDEFGHIJKLMNO~\r\n", addr);
  std::snprintf(l2, sizeof l2, "%08x : 72717f00 0000201f  %9s%9s| ..qr. \r\n", addr + 16, "", "");
  EXPECT_EQ(con.uart().take_output(), std::string(l1) + l2);
  int r = 0;
  con.rig.host.component([&] {
    const std::string big(CLI_TX_RING_SIZE, 'z');
    r = cliWrite(big.data(), static_cast<uint32_t>(big.size()));
  });
  chip.run_until_idle();
  EXPECT_EQ(r, -1);
  EXPECT_EQ(con.uart().take_output(), "");
}

FW_TEST(CliConsole, BatchModeStores32LinesAndRunsThemAtEnd) {
  Console con(chip);
  EXPECT_EQ(con.line("end\r"), "end\r\n");  // nothing stored: nothing printed
  con.line("begin\r");
  for (int i = 1; i <= 33; ++i) con.line(std::string(i == 33 ? "help nosuch" : "help x") + "\r");
  const std::string out = con.line("end\r");
  EXPECT_EQ(out.find("end\r\n1 : help x\r\nx : No such command\r\n2 : help x\r\n"), 0u) << out;
  EXPECT_NE(out.find("32 : help x\r\n"), std::string::npos);
  EXPECT_EQ(out.find("nosuch"), std::string::npos);
}

FW_TEST(CliStrings, NumbersTokensAndCopies) {
  struct Case {
    const char* text;
    uint32_t value;
  } cases[] = {{"0x1F", 31}, {"31", 31}, {"1F", 1}, {"0X10", 16}, {"", 0}};
  for (const Case& c : cases) EXPECT_EQ(cliStrToUl(c.text, nullptr, 0), c.value) << c.text;
  EXPECT_EQ(cliStrToUl("1F", nullptr, 16), 31u);
  uint32_t lo = 0, hi = 0;
  cliParseRange("9-3", &lo, &hi);
  EXPECT_EQ(lo, 3u);
  EXPECT_EQ(hi, 9u);
  uint32_t rem = 7;
  EXPECT_EQ(cliDivide32(100, 7, &rem), 14u);
  EXPECT_EQ(rem, 2u);
  EXPECT_EQ(cliDivide32(5, 0, &rem), 0xffffffffu);
  EXPECT_EQ(rem, 2u);
  char buf[8] = "abc";
  EXPECT_EQ(cliStrLCopy(buf, "0123456789", 0), 0u);
  EXPECT_EQ(cliStrLCopy(buf, "0123456789", sizeof buf), 7u);
  EXPECT_STREQ(buf, "0123456");
  EXPECT_EQ(cliStrLCat(buf, "x", sizeof buf), 7u);
  EXPECT_STREQ(buf, "0123456");
  char line[] = "a  b";
  char* save = nullptr;
  EXPECT_STREQ(cliStrTok(&save, line, " "), "a");
  EXPECT_STREQ(cliStrTok(&save, nullptr, " "), "b");
  EXPECT_EQ(save, nullptr);
  EXPECT_EQ(cliStrChr("", 'a'), nullptr);
  char fmt[16];
  auto format = [&](const char* f, ...) {
    va_list ap;
    va_start(ap, f);
    cliVFormat(fmt, sizeof fmt, f, ap);
    va_end(ap);
    return std::string(fmt);
  };
  EXPECT_EQ(format("%-4d|%+d|%05u", 7, 3, 42u), "7   |+3|00042");
  EXPECT_EQ(format("%x %X %*s%%%q", 0xabu, 0xabu, 3, "s"), "ab AB   s%");
  EXPECT_EQ(format("%s", "0123456789abcdefgh"), "0123456789abcde");
  EXPECT_EQ(format("%-3s|%3s|", "ab", "c"), "ab |  c|");
  EXPECT_EQ(format("%p", reinterpret_cast<void*>(uintptr_t{0xbeef})), "0000beef");
  EXPECT_EQ(format("ab%"), "ab");  // a lone % at the end prints nothing
  // Lower- and upper-case hex digits, a concatenation with room, the byte and word fills.
  EXPECT_EQ(cliStrToUl("0xaF", nullptr, 0), 0xafu);
  EXPECT_EQ(cliStrToUl("fa", nullptr, 16), 0xfau);
  char cat[8] = "ab";
  EXPECT_EQ(cliStrLCat(cat, "cdefgh", sizeof cat), 5u);
  EXPECT_STREQ(cat, "abcdefg");
  uint8_t bytes[6] = {1, 2, 3, 4, 5, 6};
  cliMemSet(bytes + 1, 0xee, 4);
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 6), (std::vector<uint8_t>{1, 0xee, 0xee, 0xee, 0xee, 6}));
  uint32_t from[3] = {0x11111111, 0x22222222, 0x33333333}, to[3] = {0, 0, 0};
  cliWordCopy(to, from, 11);  // whole words only
  EXPECT_EQ(std::vector<uint32_t>(to, to + 3), (std::vector<uint32_t>{0x11111111, 0x22222222, 0}));
}

// The string helpers against the C library's own functions and the stated rules: exact
// byte differences, case folding at the ends of a..z, the blanks 9..13, tokens with
// runs of delimiters, digits at each end of their ranges, copies and appends at their
// size limits, and the formatter beside snprintf for every flag and conversion both know.
TEST(CliStringsReference, ComparesCopiesAndTokens) {
  struct Cmp {
    const char *a, *b;
    int d;
  } cmps[] = {{"abc", "abc", 0}, {"abc", "abd", 'c' - 'd'}, {"a", "", 'a'}, {"", "a", -'a'},
              {"\xff", "a", 0xff - 'a'}, {"ab", "abc", -'c'}};
  for (const Cmp& c : cmps) {
    EXPECT_EQ(cliStrCmp(c.a, c.b), c.d) << c.a << " " << c.b;
    EXPECT_EQ(cliStrLen(c.a), std::strlen(c.a));
    EXPECT_EQ(cliStrNCmp(c.a, c.b, 8), c.d);
  }
  EXPECT_EQ(cliStrNCmp("abX", "abY", 0), 0);
  EXPECT_EQ(cliStrNCmp("abX", "abY", 2), 0);
  EXPECT_EQ(cliStrNCmp("abX", "abY", 3), 'X' - 'Y');
  const Cmp folded[] = {{"Help", "hELP", 0}, {"a", "A", 0}, {"z", "Z", 0}, {"a", "B", 'A' - 'B'},
                        {"[", "a", '[' - 'A'}, {"z", "{", 'Z' - '{'}, {"`", "@", '`' - '@'}, {"ab", "AB c", -' '}};
  for (const Cmp& c : folded) EXPECT_EQ(cliStrCaseCmp(c.a, c.b), c.d) << c.a << " " << c.b;

  char t1[] = " \t\n\v\f\rx y\r\f\v\n\t ", t2[] = "\x08x\x0e", t3[] = "   ", t4[] = "";
  EXPECT_STREQ(cliTrim(t1), "x y");
  EXPECT_STREQ(cliTrim(t2), "\x08x\x0e");  // 8 and 14 are not blanks
  EXPECT_STREQ(cliTrim(t3), "");
  EXPECT_STREQ(cliTrim(t4), "");

  auto tokens = [](const char* text, const char* delims) {
    std::vector<std::string> out;
    std::string copy(text);
    char* save = nullptr;
    for (char* t = cliStrTok(&save, copy.data(), delims); t; t = cliStrTok(&save, nullptr, delims)) {
      out.push_back(t);
      if (out.size() > 8) break;
    }
    EXPECT_EQ(save, nullptr) << text;
    return out;
  };
  EXPECT_EQ(tokens("a,,b;c", ",;"), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(tokens(",a", ","), (std::vector<std::string>{"", "a"}));  // no skip before the first
  EXPECT_EQ(tokens("a,,", ","), (std::vector<std::string>{"a"}));
  EXPECT_EQ(tokens("", ","), (std::vector<std::string>{}));
  EXPECT_EQ(tokens("one", ","), (std::vector<std::string>{"one"}));

  const char* s = "abcb\xe9";
  EXPECT_EQ(cliStrChr(s, 'b'), s + 1);
  EXPECT_EQ(cliStrChr(s, 0xe9), s + 4);
  EXPECT_EQ(cliStrChr(s, 'z'), nullptr);

  char d[8];
  EXPECT_EQ(cliStrLCopy(d, "xyz", 1), 0u);
  EXPECT_STREQ(d, "");
  EXPECT_EQ(cliStrLCopy(d, "xyz", 4), 3u);
  EXPECT_STREQ(d, "xyz");
  EXPECT_EQ(cliStrLCopy(d, "", 8), 0u);
  EXPECT_STREQ(d, "");
  char c1[5] = "abc";
  EXPECT_EQ(cliStrLCat(c1, "xyz", 4), 3u);  // already fills size - 1: its length, unchanged
  EXPECT_STREQ(c1, "abc");
  EXPECT_EQ(cliStrLCat(c1, "xyz", 5), 1u);
  EXPECT_STREQ(c1, "abcx");

  uint8_t fill[4] = {1, 2, 3, 4};
  cliMemSet(fill, 9, 0);
  EXPECT_EQ(fill[0], 1u);
  uint32_t from[2] = {0xaaaaaaaa, 0xbbbbbbbb}, to[2] = {0, 0};
  cliWordCopy(to, from, 3);
  EXPECT_EQ(to[0], 0u);
  cliWordCopy(to, from, 4);
  EXPECT_EQ(to[0], 0xaaaaaaaau);
  EXPECT_EQ(to[1], 0u);
}

TEST(CliStringsReference, NumbersRangesAndDivision) {
  struct Num {
    const char* text;
    uint32_t base, value;
    size_t stop;  // where the number ends
  } nums[] = {{"12ab", 0, 12, 2},     {"0x", 0, 0, 2},        {"0x1g", 0, 1, 3},     {"0XfF", 0, 255, 4},
              {"FF", 16, 255, 2},     {"ff", 10, 0, 0},       {"007", 0, 7, 3},      {"4294967297", 0, 1, 10},
              {"0x/", 0, 0, 2},       {"0x@", 0, 0, 2},       {"0x`", 0, 0, 2},      {"0x9:", 0, 9, 3},
              {"0xfg", 0, 15, 3},     {"0xFG", 0, 15, 3},     {"9:", 0, 9, 1},       {"/5", 0, 0, 0},
              {"0xffffffff", 0, 0xffffffffu, 10},             {"0x100000001", 0, 1, 11}, {"a0", 16, 0xa0, 2}};
  for (const Num& n : nums) {
    const char* end = nullptr;
    EXPECT_EQ(cliStrToUl(n.text, &end, n.base), n.value) << n.text;
    EXPECT_EQ(static_cast<size_t>(end - n.text), n.stop) << n.text;
  }
  struct Range {
    const char* text;
    uint32_t lo, hi;
  } ranges[] = {{"7", 7, 7}, {"3-9", 3, 9}, {"9-3", 3, 9}, {"0x10-0x20", 16, 32}, {"5-5", 5, 5}, {"0-4294967295", 0, 0xffffffffu}};
  for (const Range& r : ranges) {
    uint32_t lo = 1, hi = 1;
    cliParseRange(r.text, &lo, &hi);
    EXPECT_EQ(lo, r.lo) << r.text;
    EXPECT_EQ(hi, r.hi) << r.text;
  }
  // Division against the machine's own, on the edges and on a fixed pseudo-random run.
  std::vector<std::pair<uint32_t, uint32_t>> pairs = {
      {0, 1}, {1, 1}, {7, 9}, {0xffffffffu, 1}, {0xffffffffu, 0xfffffffeu}, {0xffffffffu, 0xffffffffu},
      {0x80000000u, 3}, {100, 10}, {99, 10}, {0x12345678u, 0x10000u}};
  uint32_t x = 2463534242u;  // xorshift32, fixed seed
  for (int i = 0; i < 500; ++i) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    const uint32_t a = x;
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    pairs.push_back({a, (x >> (x & 31)) | 1});
  }
  for (const auto& [a, b] : pairs) {
    uint32_t rem = 0;
    ASSERT_EQ(cliDivide32(a, b, &rem), a / b) << a << " / " << b;
    ASSERT_EQ(rem, a % b) << a << " % " << b;
  }
  EXPECT_EQ(cliDivide32(10, 3, nullptr), 3u);
}

TEST(CliStringsReference, FormatterAgreesWithSnprintf) {
  char ours[64], libc[64];
  auto ours_of = [&](uint32_t size, const char* f, ...) {
    va_list ap;
    va_start(ap, f);
    const int n = cliVFormat(ours, size, f, ap);
    va_end(ap);
    return n;
  };
#define AGREE(...)                                                  \
  do {                                                              \
    const int n = ours_of(sizeof ours, __VA_ARGS__);                \
    std::snprintf(libc, sizeof libc, __VA_ARGS__);                  \
    EXPECT_STREQ(ours, libc) << #__VA_ARGS__;                       \
    EXPECT_EQ(n, static_cast<int>(std::strlen(libc))) << #__VA_ARGS__; \
  } while (0)
  AGREE("%d|%d|%d|%d", 0, -1, INT_MIN, INT_MAX);
  AGREE("%5d|%-5d|%05d|%+05d|%+d|%+d", -42, -42, -42, 42, 0, -7);
  AGREE("%3d|%1d|%0d", 12345, 99, 5);
  AGREE("%u|%u|%10u", 0u, 4294967295u, 17u);
  AGREE("%x|%X|%08X|%-6x|%06x|%x", 0u, 0xdeadbeefu, 0xdeadbeefu, 0xabu, 0x1fu, 0xffffffffu);
  AGREE("%x%x%x%x%x%x", 10u, 11u, 12u, 13u, 14u, 15u);
  AGREE("%X%X%X%X%X%X%X", 9u, 10u, 11u, 12u, 13u, 14u, 15u);
  AGREE("%c%c|%%|100%%", 'Z', '0');
  AGREE("%s|%6s|%-6s|%2s|", "abc", "abc", "abc", "abcdef");
  AGREE("%*d|%*s|%*x", 6, -3, 4, "ab", 0, 0x5u);
  AGREE("%*s|%*s|%*d|", 0, "", 2, "", 0, 8);  // a width of 0 pads nothing
  AGREE("%*s|%*d|", 1, "", 1, 5);  // a width of 1 pads an empty string
  AGREE("%9d|%19s|%-9x|%09u|", 7, "x", 0xau, 3u);  // widths with the digit 9
  AGREE("plain text");
#undef AGREE
  // Ours alone: 'l' is skipped, a null string prints nothing, a negative '*' is no width,
  // an unknown conversion prints nothing, %p is eight hex digits.
  ours_of(sizeof ours, "%ld|%lu|%lx", 5, 6u, 0xcu);
  EXPECT_STREQ(ours, "5|6|c");
  ours_of(sizeof ours, "%-05d|%+u|%+x", 7, 5u, 0xau);  // '-' wins over '0'; no sign unsigned
  EXPECT_STREQ(ours, "7    |5|a");
  ours_of(sizeof ours, "[%s]", static_cast<const char*>(nullptr));
  EXPECT_STREQ(ours, "[]");
  ours_of(sizeof ours, "[%*d]", -4, 3);
  EXPECT_STREQ(ours, "[3]");
  ours_of(sizeof ours, "[%*s]", -1, "");
  EXPECT_STREQ(ours, "[]");
  ours_of(sizeof ours, "a%qb");
  EXPECT_STREQ(ours, "ab");
  ours_of(sizeof ours, "%p", reinterpret_cast<void*>(uintptr_t{0x1a2b}));
  EXPECT_STREQ(ours, "00001a2b");
  // Truncation: size - 1 characters and the terminator; size 0 writes nothing.
  EXPECT_EQ(ours_of(5, "abcdefg"), 4);
  EXPECT_STREQ(ours, "abcd");
  EXPECT_EQ(ours_of(4, "%d", -12345), 3);
  EXPECT_STREQ(ours, "-12");
  EXPECT_EQ(ours_of(1, "x"), 0);
  EXPECT_STREQ(ours, "");
  ours[0] = 'q';
  EXPECT_EQ(ours_of(0, "x"), 0);
  EXPECT_EQ(ours[0], 'q');
}

FW_TEST(CliConsole, ArgumentsParseAndLongLinesStayInTheVector) {
  Console con(chip);
  // 20 words: the vector keeps 16, the rest are dropped.
  std::string words = "help";
  for (int i = 1; i < 20; ++i) words += " 0x1F";
  EXPECT_EQ(con.line(words + "\r"), words + "\r\n0x1F : No such command\r\n");
}

FW_TEST(CliConsole, ProbeRequestGoesToQueue23) {
  Console con(chip);
  auto& bmu = chip.wlan().bmu();
  const size_t before = bmu.queue(23).size();
  con.line("sendProbeReq\r");
  con.line("sendProbeReq\r");
  const std::vector<uint32_t> q = bmu.queue(23);
  ASSERT_EQ(q.size(), before + 2);
  for (uint32_t k = 0; k < 2; ++k) {
    const uint8_t* bd = bmu.bd_bytes(q[before + k]);
    auto word = [&](uint32_t at) { return bd[at] | bd[at + 1] << 8 | bd[at + 2] << 16 | uint32_t{bd[at + 3]} << 24; };
    EXPECT_EQ(word(0), 0x19000008u);
    EXPECT_EQ(word(12), 0x182C2200u);
    EXPECT_EQ(word(16), 0x002A1000u);
    EXPECT_EQ(word(20), 0x00011480u);
    // The frame at 44, every word byte-reversed.
    std::vector<uint8_t> f;
    for (uint32_t w = 44; w < 88; w += 4)
      for (int b = 3; b >= 0; --b) f.push_back(bd[w + b]);
    const std::vector<uint8_t> addr = {0x00, 0xde, 0xad, 0xbe, 0xef, 0x00};
    EXPECT_EQ(f[0], 0x40);
    EXPECT_TRUE(std::equal(addr.begin(), addr.end(), f.begin() + 4));
    EXPECT_TRUE(std::equal(addr.begin(), addr.end(), f.begin() + 16));
    EXPECT_EQ((f[22] | f[23] << 8) >> 4, static_cast<int>(k));
    const std::vector<uint8_t> body = {0, 0, 1, 4, 2, 4, 0x0b, 0x16, 50, 8, 0x0c, 0x12, 0x18, 0x24, 0x30, 0x48, 0x60, 0x6c};
    EXPECT_TRUE(std::equal(body.begin(), body.end(), f.begin() + 24));
  }
  // With no free BD: the error lines, nothing sent.
  bmu.drain_free_list();
  con.line("sendProbeReq\r");
  EXPECT_EQ(bmu.queue(23).size(), before + 2);
  EXPECT_TRUE(wlan_test::logged("[SLM] slmTestComposeProbeReq() - couldn't get a BD, BMU cmd {0xfb81082c}"));
  EXPECT_TRUE(wlan_test::logged("[SLM] slmTestSendProbeReq() - couldn't get a BD"));
}

FW_TEST(CliConsole, QueueSixteenHandlerLogsAndReleasesFrames) {
  Console con(chip);
  auto& bmu = chip.wlan().bmu();
  // The link manager's own queue-16 handler holds source 119 in the running image:
  // the test handler is refused until that one lets the source go.
  con.line("regWQ16\r");
  EXPECT_TRUE(wlan_test::logged("[SLM] slmTestIsrWq16Register() - failed to register ISR, bal_status {0xa}"));
  con.rig.host.component([] { slmRxWqDeinit(); });
  con.line("regWQ16\r");
  con.line("sendloopbackframe\r");
  std::vector<uint32_t> q25 = bmu.queue(25);
  ASSERT_EQ(q25.size(), 1u);
  // The loopback frame comes back on queue 16 as a received frame (its bytes at 76).
  const uint32_t bd = bmu.hw_pop(25);
  uint8_t* b = bmu.bd_bytes(bd);
  std::copy(b + 44, b + 88, b + 76);
  bmu.hw_push(16, bd);
  chip.wlan().raise_source(119);
  chip.run_until_idle();
  EXPECT_TRUE(wlan_test::logged("[SLM] slmTestIsrWq16() - Received frame type [0x0] subtype [0x5] retry [0] seq [0]",
                                WLAN_LOG_RING_IRQ));
  EXPECT_TRUE(bmu.queue(16).empty());
  EXPECT_EQ(bmu.check_ownership(), "");
}

}  // namespace
