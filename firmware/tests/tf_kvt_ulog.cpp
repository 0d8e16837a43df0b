// The ULog tests of the power list: three logs of their own (real-time, raw and
// core), each written with every front-end writer and read back formatted through
// a second handle; a named log's records printed; the three base tests repeated.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "tf_kvt_power.h"
#include "tf_suite_seams.h"
#include "ulog.h"

namespace {

// Runs tests of the log library by writing known texts and numbers into a log, reading them back
// formatted and comparing. The three base tests are entries into base_test, which prepares one row
// of g_logs, drives the writers in a fixed order and gathers failures in one flag. The repeat test
// calls base_test in a loop, while the read test prints a named log without it. Handles stay in
// g_logs between runs, so a later run can reuse a log that is still present. The steps share the
// buffer g_text, so each must finish with its text before the next read.
#define KVT(...) DalTF_Printf(TF_PRINTF_RESERVED, __VA_ARGS__)

// The values index g_logs, so the enumerators and the rows of that table must keep the same order.
enum LogKind { kRealTime, kRaw, kCore };
// The banner is a format for the two text arguments; the failed and passed lines are printed as
// they stand. A write handle that is already set lets base_test skip the creation while the log is
// present. The read handle is connected anew on each run that gets past the enable.
struct TestLog {
  const char* name;
  const char* banner;
  const char* failed;
  const char* passed;
  ULogHandle write;
  ULogHandle read;
};
TestLog g_logs[3] = {
    {"Front Real Time", "[KVT]RPMUlogFrontRealTime():%s:%s:", "[KVT]RPMUlogFrontRealTimeTest: Failed",
     "[KVT]RPMUlogFrontRealTimeTest: Passed", nullptr, nullptr},
    {"Front Raw", "[KVT]RPMUlogFrontRaw():%s:%s:", "[KVT]RPMUlogFrontRawTest: Failed", "[KVT]RPMUlogFrontRawTest: Passed",
     nullptr, nullptr},
    {"Core Test", "[KVT]RPMUlogCore():%s:%s:", "[KVT]RPMUlogCoreTest: Failed", "[KVT]RPMUlogCoreTest: Passed", nullptr,
     nullptr},
};

bool whole(const char* s, uint32_t* out) {
  // An empty text needs its own check, because strtoul would return 0 with end on the terminator
  // and the text would pass as a number.
  if (!s || !*s) return false;
  char* end = nullptr;
  *out = static_cast<uint32_t>(std::strtoul(s, &end, 10));
  // The number must reach the end of the text: "12" gives 12, while "12x" stops at the x and is
  // refused, although *out already holds 12 by then.
  return *end == '\0';
}

// Every record not yet read through `h`, formatted, without its time stamp (up to
// the first blank) and its last character, concatenated while it fits 1024 bytes.
bool read_back(ULogHandle h, char* out, size_t size) {
  // Static storage keeps both buffers off the stack, but it also means that two calls must not
  // overlap.
  static char records[256];
  static char line[1100];
  size_t used = 0;
  out[0] = 0;
  for (;;) {
    uint32_t count = 0;
    if (ULogCore_Read(h, sizeof records, records, &count) != ULOG_R_OK) break;
    // Records start 4 bytes into the buffer, so a count of 4 or less holds none and marks the end.
    // Finding no record at all is a success with an empty text.
    if (count < 5) return true;
    bool bad = false;
    for (uint32_t at = 4; at < count && !bad;) {
      uint32_t len = 0;
      const char* blank = nullptr;
      // The length is what moves the loop to the next record, so 0 has to count as a failure: the
      // same record would otherwise be formatted for ever.
      if (ULogCore_MsgFormat(h, records + at, line, sizeof line, &len) != ULOG_R_OK || len == 0 ||
          !(blank = std::strchr(line, ' '))) {
        bad = true;
        break;
      }
      at += len;
      const char* text = blank + 1;
      size_t n = std::strlen(text);
      if (n) --n;
      // The extra 1 is for the terminator: with 1000 of 1024 bytes used, a piece of 23 characters
      // fits and one of 24 ends the text. The caller still gets true, with a text cut between two
      // pieces.
      if (used + n + 1 > size) return true;  // the next piece does not fit: stop there
      std::memcpy(out + used, text, n);
      used += n;
      out[used] = 0;
    }
    // The inner loop can only leave the current buffer; the flag carries its failure out to the
    // message shared with a failed read.
    if (bad) break;
  }
  KVT("[KVT]ULogCoreReadAndFormat(): failed");
  return false;
}

char g_text[1024];

// The failure format receives the text read and then the text wanted. With a null format a
// mismatch is reported by the return value alone; a failed read has already printed its own line.
bool expect_text(ULogHandle r, const char* want, const char* failure) {
  if (!read_back(r, g_text, sizeof g_text)) return false;
  if (std::strcmp(g_text, want) == 0) return true;
  if (failure) KVT(failure, g_text, want);
  return false;
}

// Two blank-separated numbers of the read-back text in the base.
bool two_numbers(const char* text, int base, uint32_t* a, uint32_t* b, const char* no_space, const char* bad_end) {
  // The first blank separates the numbers, so a comma before it does no harm: "C, 70" in base 16
  // gives 12 and 112, the words written for the number 12.
  const char* blank = std::strchr(text, ' ');
  if (!blank) {
    KVT("%s", no_space);
    return false;
  }
  char* end = nullptr;
  *a = static_cast<uint32_t>(std::strtoul(text, &end, base));
  *b = static_cast<uint32_t>(std::strtoul(blank + 1, &end, base));
  while (*end == ' ' || *end == ',') ++end;
  // Only the end of the second number is checked, after trailing blanks and commas have been
  // passed over, since a formatter may close the list with a separator.
  if (*end != 0) {
    KVT("%s", bad_end);
    return false;
  }
  return true;
}

// Turns its variable arguments into the va_list that the tested writer takes.
ULogResult vprint(ULogHandle h, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  const ULogResult r = ULogFront_RealTimeVprintf(h, 1, format, ap);
  va_end(ap);
  return r;
}

// Relies on a handle being the address of a ULogStruct, and reads the field directly to see what
// the set calls really changed.
uint8_t transport_of(ULogHandle h) { return static_cast<ULogStruct*>(h)->transport; }

// Switches the log through its transports and checks both the result and the stored transport. RAM
// comes last, so a full pass leaves the log there for the vector step that follows.
bool transport_step(ULogHandle w) {
  const ULOG_CORE_VTABLE* table = nullptr;
  // Called for the table that the alternate transport is given below; whether the log is enabled
  // is not looked at here.
  ULogCore_IsEnabled(w, &table);
  struct Call {
    const char* name;
    uint8_t want;
  };
  const Call calls[] = {{"ULogCore_SetTransportToStm", ULOG_TRANSPORT_STM},
                        {"ULogCore_SetTransportToStmAscii", ULOG_TRANSPORT_STM},
                        {"ULogCore_SetTransportToAlt", ULOG_TRANSPORT_ALTERNATE},
                        {"ULogCore_SetTransportToRAM", ULOG_TRANSPORT_RAM}};
  // The index picks both the row of calls and the function, so the table and this chain must keep
  // the same order; the last branch belongs to index 3.
  for (uint32_t i = 0; i < 4; ++i) {
    const ULogResult r = i == 0   ? ULogCore_SetTransportToStm(w, 100)
                         : i == 1 ? ULogCore_SetTransportToStmAscii(w, 120)
                         : i == 2 ? ULogCore_SetTransportToAlt(w, table)
                                  : ULogCore_SetTransportToRAM(w);
    if (i == 0 && r == 15) break;  // no trace port: the other transports are not checked
    if (r != ULOG_R_OK) {
      KVT("[KVT]%s(): failed, error=%d", calls[i].name, static_cast<int>(r));
      // The early return would leave the log on the transport under test, and the vector step
      // still has to write to it and read it back.
      ULogCore_SetTransportToRAM(w);
      return false;
    }
    // A good result is not enough: the field must hold the expected transport as well.
    if (transport_of(w) != calls[i].want) {
      KVT("[KVT]%s(): failed:transport=%d", calls[i].name, transport_of(w));
      ULogCore_SetTransportToRAM(w);
      return false;
    }
    KVT("[KVT]%s(): passed", calls[i].name);
  }
  KVT("[KVT]Ulog_Transport_Test(): passed");
  return true;
}

// Takes the header text, the text to write and a decimal number. A failure during set-up returns 1
// at once without the log's failed line; from the header step on, a failure is noted and the
// remaining steps still run.
uint32_t base_test(LogKind kind, uint32_t argc, const char* argv[]) {
  TestLog& log = g_logs[kind];
  uint32_t n = 0;
  // More than three arguments are accepted, and the checks run from left to right so that argv is
  // tested before it is indexed. A null third argument is refused inside whole.
  if (argc < 3 || !argv || !argv[0] || !argv[1] || !whole(argv[2], &n)) {
    KVT("[KVT]Invalid params");
    return 1;
  }
  // The records keep a text argument by address: the texts are copied into the
  // suite's own storage, which stays readable after the run.
  static char t1_copy[256], t2_copy[256];
  // Longer texts are cut to 255 characters, and the cut copy is used both for writing and for
  // comparing.
  std::snprintf(t1_copy, sizeof t1_copy, "%s", argv[0]);
  std::snprintf(t2_copy, sizeof t2_copy, "%s", argv[1]);
  const char* t1 = t1_copy;
  const char* t2 = t2_copy;
  // Two different values show a swapped order: 12 gives 12 and 112. The sum wraps for numbers near
  // the top of the range.
  const uint32_t words[2] = {n, n + 100};
  KVT(log.banner, t1, t2);
  // A handle kept from an earlier run counts only if the log is still there; otherwise the log is
  // created and connected again.
  if (log.write && ULogCore_IsLogPresent(log.write, log.name)) {
    KVT("[KVT]%s present", log.name);
  } else {
    ULogHandle made = nullptr;
    const ULogResult r = kind == kRealTime ? ULogFront_RealTimeInit(&made, log.name, 1024, ULOG_MEMORY_DEFAULT, ULOG_LOCK_OS)
                         : kind == kRaw    ? ULogFront_RawInit(&made, log.name, 1024, ULOG_MEMORY_DEFAULT, ULOG_LOCK_OS)
                                           : ULogCore_LogCreate(&made, log.name, 1024, ULOG_MEMORY_DEFAULT, ULOG_LOCK_OS);
    // An existing log is as good as a new one, because the write handle comes from connecting by
    // name and not from the handle returned here.
    if (r != ULOG_R_OK && r != ULOG_R_EXISTS) {
      KVT(kind == kRealTime ? "[KVT]ULogFront_RealTimeInit(): failed, error=%d"
          : kind == kRaw    ? "[KVT]ULogFront_RawInit(): failed, error=%d"
                            : "[KVT]ULogCore_LogCreate(): failed, error=%d",
          static_cast<int>(r));
      return 1;
    }
    const ULogResult c = ULogCore_Connect(&log.write, log.name);
    if (c != ULOG_R_OK || !log.write) {
      KVT("[KVT]ULogCore_Connect() for write: failed, error=%d", static_cast<int>(c));
      return 1;
    }
    const ULogHandle got = ULogCore_HandleGet(log.name);
    if (!got) {
      // The lookup returns a handle and no result code, so the printed error is a fixed 0.
      KVT("[KVT]ULogCore_HandleGet(): failed, error=%d", 0);
      return 1;
    }
    // Looking up the name must lead to the very handle that the connection gave.
    if (got != log.write) {
      KVT("[KVT]ULogCore_HandleGet(): failed,0x%8x:0x%8x", static_cast<uint32_t>(reinterpret_cast<uintptr_t>(got)),
          static_cast<uint32_t>(reinterpret_cast<uintptr_t>(log.write)));
      return 1;
    }
  }
  ULogHandle w = log.write;
  ULogResult r = ULogCore_Disable(w);
  if (r != ULOG_R_OK) {
    KVT("[KVT]ULogCore_Disable(): failed, error=%d", static_cast<int>(r));
    return 1;
  }
  // The state is checked between disable and enable, so a disable that reports success without
  // effect is caught.
  if (ULogCore_IsEnabled(w, nullptr)) {
    KVT("[KVT]%s is disable", log.name);
    return 1;
  }
  if ((r = ULogCore_Enable(w)) != ULOG_R_OK) {
    KVT("[KVT]ULogCore_Enable(): failed, error=%d", static_cast<int>(r));
    return 1;
  }
  if ((r = ULogCore_Connect(&log.read, log.name)) != ULOG_R_OK || !log.read) {
    KVT("[KVT]ULogCore_Connect() for read: failed, error=%d", static_cast<int>(r));
    return 1;
  }
  ULogHandle rd = log.read;
  // Records of an earlier run would otherwise stand in front of the first text compared. The
  // return value is not used, so a failed read here prints its line without failing the test.
  read_back(rd, g_text, sizeof g_text);  // the read handle starts after what is there
  bool failed = false;
  // The flag can only go from false to true, so a later good step cannot hide an earlier failure.
  auto fail_if = [&](bool bad) { failed = failed || bad; };

  // header
  if ((r = ULogCore_HeaderSet(w, t1)) != ULOG_R_OK) {
    KVT("[KVT]ULogCore_HeaderSet(): failed, error=%d", static_cast<int>(r));
    fail_if(true);
  } else {
    static char header[1024];
    uint32_t len = 0;
    if ((r = ULogCore_HeaderRead(rd, 0, header, sizeof header, &len)) != ULOG_R_OK) {
      KVT("[KVT]ULogCore_HeaderRead(): failed, error=%d", static_cast<int>(r));
      fail_if(true);
    } else if (std::strcmp(header, t1) != 0) {
      KVT("[KVT]ULogCore_HeaderRead(): failed:%s:%s:", header, t1);
      fail_if(true);
    }
  }
  // raw: groups of two upper-case hexadecimal digits, "," and a blank
  if ((r = ULogFront_RawLog(w, t2, static_cast<uint32_t>(std::strlen(t2)))) != ULOG_R_OK) {
    KVT("[KVT]ULogFront_RawLog(): failed, error=%d", static_cast<int>(r));
    fail_if(true);
  } else if (!read_back(rd, g_text, sizeof g_text)) {
    fail_if(true);
  } else {
    // Each byte takes four characters, so "hello" becomes "68, 65, 6C, 6C, 6F, ". The longest text
    // of 255 bytes needs 1020 characters and a terminator, which fits. The cast to uint8_t keeps a
    // negative char from printing as eight digits.
    char want[1024] = {};
    size_t at = 0;
    for (const char* c = t2; *c && at + 5 < sizeof want; ++c)
      at += static_cast<size_t>(std::snprintf(want + at, sizeof want - at, "%02X, ", static_cast<uint8_t>(*c)));
    const size_t wl = std::strlen(want), tl = std::strlen(g_text);
    const bool starts = std::strncmp(g_text, want, wl) == 0;
    // The length test comes first so that the pointer cannot fall before the start of g_text.
    const bool ends = tl >= std::strlen(t2) && std::strcmp(g_text + tl - std::strlen(t2), t2) == 0;
    // This system's raw records format as the groups alone; a formatter that
    // appends the text is accepted as well.
    const bool rest_ok = tl == wl || ends;
    // An empty text must read back as nothing; without this case an empty want would match as the
    // start of whatever was read.
    fail_if(*t2 ? !(starts && rest_ok) : tl != 0);
  }
  // printf
  if ((r = ULogFront_RealTimePrintf(w, 1, "%s", ulog_address(t2))) != ULOG_R_OK) {
    KVT("[KVT]ULogFront_RealTimePrintf(): failed, error=%d", static_cast<int>(r));
    fail_if(true);
  } else {
    fail_if(!expect_text(rd, t2, "[KVT]ULogFront_RealTimePrintf(): failed:%s:%s:"));
  }
  // vprintf
  if (ULogCore_IsEnabled(w, nullptr)) {
    // The result is not looked at; the comparison on the next line decides the step.
    vprint(w, "%s", ulog_address(t2));  // records keep words: a text goes by its address
    fail_if(!expect_text(rd, t2, "[KVT]Ulog_Vprint() failed:%s:%s:"));
  }
  // data
  if ((r = ULogFront_RealTimeData(w, 1, n)) != ULOG_R_OK) {
    KVT("[KVT]ULogFront_RealTimeData(): failed, error=%d", static_cast<int>(r));
    fail_if(true);
  } else if (!read_back(rd, g_text, sizeof g_text)) {
    fail_if(true);
  } else {
    char* end = nullptr;
    // The value is read back as hexadecimal, so 12 is expected as C, and it may be followed by a
    // blank.
    const uint32_t v = static_cast<uint32_t>(std::strtoul(g_text, &end, 16));
    if (*end != 0 && *end != ' ') {
      KVT("[KVT]ULog_RealTimeData_Test(): failed, *pStrToLongEnd != 0");
      fail_if(true);
    } else if (v != n) {
      KVT("[KVT]ULog_RealTimeData_Test(): failed:0x%x:0x%x:", v, n);
      fail_if(true);
    }
  }
  // char array: hexadecimal byte values separated by blanks
  if ((r = ULogFront_RealTimeCharArray(w, static_cast<uint32_t>(std::strlen(t2)), t2)) != ULOG_R_OK) {
    KVT("[KVT]ULogFront_RealTimeCharArray(): failed, error=%d", static_cast<int>(r));
    fail_if(true);
  } else if (!read_back(rd, g_text, sizeof g_text)) {
    fail_if(true);
  } else {
    const char* p = g_text;
    for (const char* c = t2; *c; ++c) {
      char* end = nullptr;
      const uint32_t v = static_cast<uint32_t>(std::strtoul(p, &end, 16));
      // Nothing was parsed at p, so the text holds fewer values than t2 has characters, or
      // something that is no number.
      if (end == p) {
        KVT("[KVT]ULogFront_RealTimeCharArray() failed, *pStrToLongEnd != 0");
        fail_if(true);
        break;
      }
      if (v != static_cast<uint8_t>(*c)) {
        KVT("[KVT]ULogFront_RealTimeCharArray(): failed:0x%x:0x%x", v, static_cast<uint8_t>(*c));
        fail_if(true);
        break;
      }
      p = end;
      while (*p == ' ') ++p;
    }
  }
  // string
  if ((r = ULogFront_RealTimeString(w, t2)) != ULOG_R_OK) {
    KVT("[KVT]ULogFront_RealTimeString(): failed, error=%d", static_cast<int>(r));
    fail_if(true);
  } else {
    // With no format given, a mismatch shows only in the test's final line.
    fail_if(!expect_text(rd, t2, nullptr));
  }
  // word array and csv
  for (int csv = 0; csv < 2; ++csv) {
    // Both writers get the same two words and are read back by the same hexadecimal parser; only
    // the messages differ.
    r = csv ? ULogFront_RealTimeCsv(w, 2, words) : ULogFront_RealTimeWordArray(w, 2, words);
    if (r != ULOG_R_OK) {
      KVT(csv ? "[KVT]ULogFront_RealTimeCsv(): failed, error=%d" : "[KVT]ULogFront_RealTimeWordArray(): failed, error=%d",
          static_cast<int>(r));
      fail_if(true);
      // Nothing was written, so there is no record to read for this writer.
      continue;
    }
    uint32_t a = 0, b = 0;
    // The read must come first, as it fills the text that two_numbers parses.
    if (!read_back(rd, g_text, sizeof g_text) ||
        !two_numbers(g_text, 16, &a, &b,
                     csv ? "[KVT]ULogFront_RealTimeCsv(): failed, no space found"
                         : "[KVT]ULogFront_RealTimeWordArray(): failed, no space found",
                     csv ? "[KVT]ULogFront_RealTimeCsv() failed, *pStrToLongEnd != 0"
                         : "[KVT]ULog_RealTimeWordArray_Test() failed, *pStrToLongEnd != 0")) {
      fail_if(true);
    } else if (a != words[0] || b != words[1]) {
      KVT("[KVT]failed:(0x%x,0x%x)->(0x%x,0x%x)", words[0], words[1], a, b);
      fail_if(true);
    }
  }
  // transport
  fail_if(!transport_step(w));
  // vector
  ULogFront_RealTimeMultipartMsgBegin(w);
  // The elements are 4 bytes each and printed in decimal, hence base 10 below. The blank in the
  // format separates the numbers: 12 and 112 give "12 112 ".
  r = ULogFront_RealTimeVector(w, "%d ", 4, 2, words);
  // The message is closed before the result is examined, so a failed vector call does not leave it
  // open.
  ULogFront_RealTimeMultipartMsgEnd(w);
  if (r != ULOG_R_OK) {
    KVT("[KVT]ULogFront_RealTimeVector(): failed, error=%d", static_cast<int>(r));
    fail_if(true);
  } else {
    uint32_t a = 0, b = 0;
    if (!read_back(rd, g_text, sizeof g_text) ||
        !two_numbers(g_text, 10, &a, &b, "[KVT]ULogFront_RealTimeVector(): failed, no space found",
                     "[KVT]ULogFront_RealTimeVector() failed, *pStrToLongEnd != 0") ||
        a != words[0] || b != words[1])
      fail_if(true);
  }
  KVT("%s", failed ? log.failed : log.passed);
  return failed ? 1 : 0;
}

uint32_t real_time_test(uint32_t argc, const char* argv[]) { return base_test(kRealTime, argc, argv); }
uint32_t raw_test(uint32_t argc, const char* argv[]) { return base_test(kRaw, argc, argv); }
uint32_t core_test(uint32_t argc, const char* argv[]) { return base_test(kCore, argc, argv); }

// Prints a log through a handle of its own and stops at an empty read with 0. Failing to connect
// or to read returns 1 without a further line.
uint32_t read_ulog_test(uint32_t argc, const char* argv[]) {
  if (argc < 1 || !argv || !argv[0] || !*argv[0]) {
    KVT("[KVT]Invalid params");
    return 1;
  }
  KVT("[KVT]Log Name=%s:", argv[0]);
  ULogHandle h = nullptr;
  if (ULogCore_Connect(&h, argv[0]) != ULOG_R_OK || !h) return 1;
  static char records[256];
  static char line[1100];
  for (;;) {
    uint32_t count = 0;
    if (ULogCore_Read(h, sizeof records, records, &count) != ULOG_R_OK) return 1;
    if (count < 5) return 0;
    for (uint32_t at = 4; at < count;) {
      uint32_t len = 0;
      const ULogResult f = ULogCore_MsgFormat(h, records + at, line, sizeof line, &len);
      // A length of 0 is refused even with a good result, as the loop could not advance; the
      // printed error is then that good result.
      if (f != ULOG_R_OK || len == 0) {
        KVT("[KVT]ULogCore_MsgFormat() failed, error=%d", static_cast<int>(f));
        return 1;
      }
      at += len;
      char* blank = std::strchr(line, ' ');
      if (!blank) {
        KVT("[KVT]No space");
        return 1;
      }
      char* text = blank + 1;
      const size_t n = std::strlen(text);
      // Drops the last character, as read_back does; the length check keeps an empty text from
      // being indexed before its start.
      if (n) text[n - 1] = 0;
      KVT("[KVT]:%.255s:", text);
    }
  }
}

// Counts the repetitions finished by the latest accepted repeat test; a call refused for its
// parameters leaves the old value.
uint32_t g_l4_runs;

uint32_t l4_test(uint32_t argc, const char* argv[]) {
  uint32_t n = 0, count = 0;
  // The number is parsed here just to refuse a bad one before the loop; base_test parses the same
  // argument again.
  if (argc != 4 || !argv || !whole(argv[2], &n) || !whole(argv[3], &count)) {
    KVT("[KVT]Invalid params");
    return 1;
  }
  if (count == 0) count = 1;
  // The count is held between 1 and 125, so 0 runs once and 500 runs 125 times.
  if (count > 125) count = 125;
  KVT("[KVT]RPMUlogCore():%s:%s:", argv[0], argv[1]);
  bool failed = false;
  g_l4_runs = 0;
  for (uint32_t i = 0; i < count; ++i, ++g_l4_runs)
    for (LogKind k : {kRealTime, kRaw, kCore})
      if (base_test(k, 3, argv) != 0) failed = true;
  KVT(failed ? "[KVT]RPMUlogL4Test: Failed" : "[KVT]RPMUlogL4Test: Passed");
  return failed ? 1 : 0;
}

const TF_TestAttributes kAttrs = {75, 0, 0};
// The order of the descriptions is the order in which base_test reads its arguments.
const TF_ParamDesc kBase[] = {
    {"6", "Enter first text", nullptr}, {"6", "Enter second text", nullptr}, {"6", "Enter a number", nullptr}};
const TF_ParamDesc kRead[] = {{"6", "Enter Log Name", nullptr}};
const TF_ParamDesc kL4[] = {{"6", "Enter first text", nullptr},
                            {"6", "Enter second text", nullptr},
                            {"6", "Enter a number", nullptr},
                            {"6", "Number of test", nullptr}};
// The count is taken from the array itself, so a parameter added to a table is counted; a pointer
// in place of the array would give a wrong number.
#define HELP(var, desc, params) const TF_TestHelp var = {desc, sizeof params / sizeof params[0], params}
HELP(hRt, "RPMUlogFrontRealTime", kBase);
HELP(hRaw, "RPMUlogFrontRaw", kBase);
HELP(hCore, "RPMUlogCore", kBase);
HELP(hRead, "RPMReadUlog", kRead);
HELP(hL4, "RPMUlogL4", kL4);
#undef HELP
// The cast removes the signature, so the compiler no longer checks that a listed function takes
// the argument count and the argument array.
#define TEST_RECORD(var, name, fn, help) \
  const TF_TestCase var = {name, reinterpret_cast<TF_AnyFunction>(fn), &help, &kAttrs, TF_KIND_SIMPLE}
TEST_RECORD(kRtT, "[KVT]RPMUlogFrontRealTimeTest", real_time_test, hRt);
TEST_RECORD(kRawT, "[KVT]RPMUlogFrontRawTest", raw_test, hRaw);
TEST_RECORD(kCoreT, "[KVT]RPMUlogCoreTest", core_test, hCore);
TEST_RECORD(kReadT, "[KVT]RPMReadUlogTest", read_ulog_test, hRead);
TEST_RECORD(kL4T, "[KVT]RPMUlogL4Test", l4_test, hL4);
#undef TEST_RECORD

}  // namespace

// The length comes from the header: an entry too many does not compile, while one too few leaves a
// null pointer at the end.
const TF_TestCase* const tf_kvt_ulog_tests[TF_KVT_ULOG_TESTS] = {&kRtT, &kRawT, &kCoreT, &kReadT, &kL4T};

// The counter has internal linkage, so this call is how the host tests read it.
uint32_t tf_kvt_ulog_l4_runs(void) { return g_l4_runs; }
