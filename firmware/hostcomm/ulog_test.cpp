// RAM logs: writers, the ring's reservation, the reader and the formatter, and the
// diag plug-in (subsystem 77) through the diag host on a full boot.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "diag_test_support.h"
#include "firmware_test.h"
#include "memheap.h"
#include "sys_heap.h"
#include "tracer.h"
#include "ulog.h"
#include "ulog_internal.h"

namespace {

using diag_test::Host;

uint32_t U32(const std::vector<uint8_t>& v, size_t at) {
  uint32_t w = 0;
  std::memcpy(&w, v.data() + at, 4);
  return w;
}
uint32_t U32(const char* p) {
  uint32_t w;
  std::memcpy(&w, p, 4);
  return w;
}

std::vector<uint8_t> Req(uint8_t op, uint32_t a1 = 0, uint32_t a2 = 0) {
  std::vector<uint8_t> r = {75, 77, op, 0x06};
  for (uint32_t v : {a1, a2})
    for (int i = 0; i < 4; ++i) r.push_back(static_cast<uint8_t>(v >> (8 * i)));
  return r;
}

// Sends one request and returns the one response it brings.
std::vector<uint8_t> Ask(Host& host, const std::vector<uint8_t>& req) {
  const size_t before = host.decoder.responses.size();
  host.request(req);
  EXPECT_EQ(host.decoder.responses.size(), before + 1);
  if (host.decoder.responses.size() != before + 1) return {};
  return host.decoder.responses.back();
}

ULogHandle Make(const char* name, uint32_t size) {
  ULogHandle h = nullptr;
  EXPECT_EQ(ULogCore_LogCreate(&h, name, size, ULOG_MEMORY_DEFAULT, ULOG_LOCK_OS), ULOG_R_OK);
  return h;
}

// Records of a ULogCore_Read buffer (after its flags word), as {type, length}.
std::vector<std::pair<uint32_t, uint32_t>> Records(const char* buf, uint32_t n) {
  std::vector<std::pair<uint32_t, uint32_t>> out;
  for (uint32_t at = 4; at + 4 <= n;) {
    const uint32_t w = U32(buf + at);
    out.push_back({w & 0xffff, w >> 16});
    if ((w >> 16) < 4) break;
    at += ((w >> 16) + 3) & ~3u;
  }
  return out;
}

const char kTenArgs[] = "%d %d %d %d %d %d %d %d %d %d";

FW_TEST(ULogDiag, CreateWriteListAndReadThroughSubsystem77) {
  diag_test::boot(chip);
  Host host(chip);
  host.connect();
  host.enable_messages();  // the host is there: responses go out
  ULogHandle log = nullptr;
  int32_t ten = 99, eleven = 99, exists = 99;
  uint32_t size = 0;
  host.component([&] {
    log = Make("TestLog", 1000);
    size = static_cast<ULogStruct*>(log)->buf_size;
    ten = ULogFront_RealTimePrintf(log, 10, kTenArgs, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10);
    eleven = ULogFront_RealTimePrintf(log, 11, kTenArgs, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11);
    ULogHandle again = nullptr;
    exists = ULogCore_LogCreate(&again, "TestLog", 4096, ULOG_MEMORY_DEFAULT, ULOG_LOCK_OS);
    // Memory type bit 17 or lock type 2 (a spin lock), each alone: 16.
    ULogHandle refused = nullptr;
    EXPECT_EQ(ULogCore_LogCreate(&refused, "SpinLog", 1024, ULOG_MEMORY_DEFAULT, ULOG_LOCK_SPIN), ULOG_R_UNSUPPORTED);
    EXPECT_EQ(ULogCore_LogCreate(&refused, "Bit17Log", 1024, ULOG_MEMORY_DEFAULT | ULOG_MEMORY_UNSUPPORTED,
                                 ULOG_LOCK_OS),
              ULOG_R_UNSUPPORTED);
  });
  EXPECT_EQ(size, 512u);
  EXPECT_EQ(ten, ULOG_R_OK);
  EXPECT_EQ(eleven, ULOG_R_ERROR);
  EXPECT_EQ(exists, ULOG_R_EXISTS);
  EXPECT_EQ(static_cast<ULogStruct*>(log)->buf_size, 512u);  // unchanged by the second create

  ASSERT_EQ(chip.halt().message, "");
  std::vector<uint8_t> r = Ask(host, Req(0));
  ASSERT_EQ(r.size(), 12u);
  EXPECT_EQ(U32(r, 4), 1u);
  r = Ask(host, {75, 77, 0, 0x06});  // operation 0 takes no argument: the header alone will do
  ASSERT_EQ(r.size(), 12u);
  EXPECT_EQ(U32(r, 4), 1u);

  std::vector<uint8_t> by_name = {75, 77, 1, 0x06};
  for (char c : std::string("TestLog")) by_name.push_back(static_cast<uint8_t>(c));
  r = Ask(host, by_name);  // the name ends with the request
  ASSERT_EQ(r.size(), 12u);
  EXPECT_EQ(U32(r, 4), 1u);
  EXPECT_EQ(U32(r, 8), 0u);
  by_name.back() = 'X';
  r = Ask(host, by_name);
  EXPECT_EQ(U32(r, 4), 0u);
  EXPECT_EQ(U32(r, 8), 13u);

  r = Ask(host, Req(4, 0));
  ASSERT_GE(r.size(), 20u);
  EXPECT_EQ(U32(r, 4), 0u);
  const uint32_t total = U32(r, 8);
  EXPECT_GE(total, 1u);
  EXPECT_EQ(U32(r, 16), total);
  std::vector<std::string> names;
  for (size_t at = 20; at < r.size() && r[at];) {
    names.emplace_back(reinterpret_cast<const char*>(r.data() + at));
    at += names.back().size() + 1;
  }
  EXPECT_NE(std::find(names.begin(), names.end(), "TestLog"), names.end());
  EXPECT_EQ(r.size(), std::min<size_t>(20 + 24 * U32(r, 16), 1044));
  r = Ask(host, Req(4, total - 1));  // the last log only
  ASSERT_GE(r.size(), 20u);
  EXPECT_EQ(U32(r, 8), total);
  EXPECT_EQ(U32(r, 12), total - 1);
  EXPECT_EQ(U32(r, 16), 1u);
  EXPECT_EQ(r.size(), 44u);

  r = Ask(host, Req(5, 1, 0));
  ASSERT_GE(r.size(), 13u);
  const std::string text(reinterpret_cast<const char*>(r.data() + 12), U32(r, 8));
  EXPECT_EQ(r.size(), 12 + text.size() + 1);
  ASSERT_GT(text.size(), 20u);
  EXPECT_EQ(text.substr(0, 2), "0x");
  EXPECT_EQ(text.substr(18, 2), ": ");
  EXPECT_EQ(text.substr(20), "1 2 3 4 5 6 7 8 9 10\n");

  host.component([&] { ULogFront_RealTimePrintf(log, 2, "a %d b %d", 7, 8); });
  r = Ask(host, Req(5, 1, 1));
  ASSERT_EQ(r.size(), 1036u);
  EXPECT_EQ(U32(r, 4), 1u);
  const uint32_t got = U32(r, 8);
  ASSERT_EQ(got, 4u + 24u);
  const uint32_t w0 = U32(r, 12 + 4);
  EXPECT_EQ(w0 & 0xffff, ULOG_TYPE_PRINTF);
  EXPECT_EQ(w0 >> 16, 24u);
  EXPECT_EQ(U32(r, 16 + 16), 7u);
  EXPECT_EQ(U32(r, 16 + 20), 8u);

  // Plug-in 1 is the power framework's dump; 7 is free.
  r = Ask(host, Req(12, 7, 0));
  ASSERT_EQ(r.size(), 8u);
  EXPECT_EQ(U32(r, 4), 5u);
  host.component([] {
    ULogDiag_RegisterFunction([](uint32_t a) { return static_cast<int32_t>(a + 1); }, 7);
  });
  EXPECT_EQ(U32(Ask(host, Req(12, 7, 41)), 4), 42u);

  for (uint8_t op : {uint8_t{8}, uint8_t{13}}) {
    r = Ask(host, Req(op, 1, 0));
    ASSERT_GE(r.size(), 2u) << int{op};
    EXPECT_EQ(r[0], 20) << int{op};
  }
  // Short requests and unknown ids are refused; the firmware keeps answering.
  r = Ask(host, {75, 77, 5, 0x06, 1});
  EXPECT_EQ(r[0], 21);
  r = Ask(host, Req(2, 77));
  EXPECT_EQ(U32(r, 4), static_cast<uint32_t>(ULOG_R_ERROR));
  r = Ask(host, Req(5, 77, 1));
  EXPECT_EQ(U32(r, 8), 0u);
  EXPECT_EQ(Ask(host, Req(0)).size(), 12u);
}

FW_TEST(ULogRing, SizesDropsResetsAndLimits) {
  diag_test::boot(chip);
  Host host(chip);
  host.component([&] {
    EXPECT_EQ(static_cast<ULogStruct*>(Make("Tiny", 10))->buf_size, 64u);
    // Four 16-byte records fill 64 bytes; the fifth drops exactly the oldest one.
    ULogHandle h = Make("Full", 64);
    auto* log = static_cast<ULogStruct*>(h);
    for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(ULogFront_RealTimeData(h, 1, i), ULOG_R_OK);
    EXPECT_EQ(log->write_state->write - log->write_state->oldest, 64u);
    EXPECT_EQ(log->write_state->oldest, 16u);
    char buf[256];
    uint32_t n = 0;
    EXPECT_EQ(ULogCore_Read(h, sizeof buf, buf, &n), ULOG_R_OK);
    EXPECT_EQ(U32(buf) & ULOG_WR_UNREAD_OVERWRITE, ULOG_WR_UNREAD_OVERWRITE);
    ASSERT_EQ(Records(buf, n).size(), 4u);
    EXPECT_EQ(U32(buf + 4 + 12), 1u);  // the oldest left holds word 1

    // A corrupt length met while dropping resets the log.
    std::memcpy(log->buffer + (log->write_state->oldest & log->buf_mask), "\x01\x00\xd0\x07", 4);
    for (uint32_t i = 0; i < 4; ++i) ULogFront_RealTimeData(h, 1, i);
    EXPECT_EQ(log->reset_count, 1u);
    EXPECT_NE(log->write_state->flags & ULOG_WR_RESET, 0u);
    EXPECT_EQ(log->write_state->oldest, 0u);  // the reset ring starts again at 0: four records fill it
    EXPECT_EQ(log->write_state->write, 64u);

    // Raw records: 1020 bytes fit a 1024-byte ring, 1021 do not.
    ULogHandle raw = Make("Raw", 1024);
    std::vector<char> data(1021, 'r');
    EXPECT_EQ(ULogFront_RawLog(raw, data.data(), 1021), ULOG_R_ERROR);
    EXPECT_EQ(ULogFront_RawLog(raw, data.data(), 1020), ULOG_R_OK);
    EXPECT_EQ(ULogFront_RealTimeCharArray(raw, 1013, data.data()), ULOG_R_ERROR);
    EXPECT_EQ(ULogFront_RealTimeWordArray(raw, 201, reinterpret_cast<const uint32_t*>(data.data())),
              ULOG_R_ERROR);

    // A disabled log takes nothing; enabling it again clears it.
    EXPECT_EQ(ULogCore_Disable(h), ULOG_R_OK);
    EXPECT_EQ(ULogFront_RealTimePrintf(h, 0, "x"), ULOG_R_ERROR);
    EXPECT_EQ(ULogCore_Enable(h), ULOG_R_OK);
    EXPECT_EQ(ULogCore_Enable(h), ULOG_R_ENABLED);

    // Names: empty and 24 characters are refused; connecting first and creating later
    // gives the same log.
    ULogHandle c = nullptr;
    EXPECT_EQ(ULogCore_Connect(&c, ""), ULOG_R_BAD_NAME);
    EXPECT_EQ(ULogCore_Connect(&c, "abcdefghijklmnopqrstuvwx"), ULOG_R_BAD_NAME);
    EXPECT_EQ(ULogCore_Connect(&c, "Later"), ULOG_R_OK);
    EXPECT_EQ(ULogFront_RealTimePrintf(c, 0, "x"), ULOG_R_ERROR);
    EXPECT_EQ(Make("Later", 128), c);
  });
  EXPECT_EQ(chip.halt().message, "");
}

// A header is kept as a copy; resizing a created log keeps it enabled or disabled as
// it was, with the new buffer empty.
FW_TEST(ULogRing, HeaderCopyAndResizeKeepTheLogsState) {
  diag_test::boot(chip);
  Host host(chip);
  host.component([&] {
    ULogHandle h = Make("Sized", 128);
    auto* log = static_cast<ULogStruct*>(h);
    char text[] = "first header";
    EXPECT_EQ(ULogCore_HeaderSet(h, text), ULOG_R_OK);
    text[0] = 'F';
    ASSERT_NE(log->header, nullptr);
    EXPECT_STREQ(log->header, "first header");
    EXPECT_EQ(ULogCore_HeaderSet(h, "second"), ULOG_R_OK);
    EXPECT_STREQ(log->header, "second");
    EXPECT_EQ(ULogCore_HeaderSet(h, nullptr), ULOG_R_ERROR);

    EXPECT_EQ(ULogFront_RealTimeData(h, 1, 7u), ULOG_R_OK);
    EXPECT_EQ(ULogCore_SetBufferSize(h, 300), ULOG_R_OK);  // rounded down to 256
    EXPECT_EQ(log->buf_size, 256u);
    EXPECT_EQ(log->write_state->write, 0u);
    EXPECT_EQ(ULogFront_RealTimeData(h, 1, 8u), ULOG_R_OK);  // still enabled
    EXPECT_EQ(ULogCore_Disable(h), ULOG_R_OK);
    EXPECT_EQ(ULogCore_SetBufferSize(h, 64), ULOG_R_OK);
    EXPECT_EQ(log->buf_size, 64u);
    EXPECT_EQ(ULogFront_RealTimeData(h, 1, 9u), ULOG_R_ERROR);  // still disabled

    // An OS-locked log gets a task lock (neither the no-op nor the interrupt lock), an
    // interrupt-locked one an interrupt lock; a multi-log handle locks its member list
    // with a task lock.
    auto task_lock = [](const CoreMutex* m) {
      return m && m->type != CORE_MUTEXTYPE_NOOP && m->type != CORE_MUTEXTYPE_INTLOCK;
    };
    EXPECT_TRUE(task_lock(log->lock));
    ULogHandle intlocked = nullptr;
    ASSERT_EQ(ULogCore_LogCreate(&intlocked, "IntLocked", 64, ULOG_MEMORY_DEFAULT, ULOG_LOCK_INT), ULOG_R_OK);
    ASSERT_NE(static_cast<ULogStruct*>(intlocked)->lock, nullptr);
    EXPECT_EQ(static_cast<ULogStruct*>(intlocked)->lock->type, CORE_MUTEXTYPE_INTLOCK);
    auto* multi = static_cast<ULogMulti*>(ULogCore_JoinLogs(h, intlocked));
    ASSERT_NE(multi, nullptr);
    EXPECT_TRUE(task_lock(multi->lock));

    // A log made without a lock is written and read without one.
    ULogHandle bare = nullptr;
    ASSERT_EQ(ULogCore_LogCreate(&bare, "Bare", 64, ULOG_MEMORY_DEFAULT, ULOG_LOCK_NONE), ULOG_R_OK);
    EXPECT_EQ(static_cast<ULogStruct*>(bare)->lock, nullptr);
    EXPECT_EQ(ULogFront_RealTimeData(bare, 1, 5u), ULOG_R_OK);
    char buf[64];
    uint32_t n = 0;
    EXPECT_EQ(ULogCore_Read(bare, sizeof buf, buf, &n), ULOG_R_OK);
    EXPECT_EQ(n, 4u + 16u);
  });
  EXPECT_EQ(chip.halt().message, "");
}

FW_TEST(ULogRing, ReaderEdgeCases) {
  diag_test::boot(chip);
  Host host(chip);
  host.component([&] {
    char buf[1024];
    uint32_t n = 0;
    // A writer that laps the reader: 15 once, then the oldest records on.
    ULogHandle h = Make("Lap", 64);
    ULogFront_RealTimePrintf(h, 0, "a");
    EXPECT_EQ(ULogCore_Read(h, sizeof buf, buf, &n), ULOG_R_OK);
    EXPECT_EQ(n, 4u + 16u);
    for (uint32_t i = 0; i < 10; ++i) ULogFront_RealTimeData(h, 1, i);
    EXPECT_EQ(ULogCore_Read(h, sizeof buf, buf, &n), ULOG_R_OVERRUN);
    EXPECT_EQ(ULogCore_Read(h, sizeof buf, buf, &n), ULOG_R_OK);
    ASSERT_EQ(Records(buf, n).size(), 4u);
    EXPECT_EQ(U32(buf + 4 + 12), 6u);
    EXPECT_EQ(ULogCore_Read(h, sizeof buf, buf, &n), ULOG_R_OK);
    EXPECT_EQ(n, 4u);
    // Four bytes hold the flags word alone; three are too few.
    EXPECT_EQ(ULogCore_Read(h, 4, buf, &n), ULOG_R_OK);
    EXPECT_EQ(n, 4u);
    EXPECT_EQ(ULogCore_Read(h, 3, buf, &n), ULOG_R_BAD_PARAM);
    // A log connected but not created reads nothing.
    ULogHandle unmade = nullptr;
    ASSERT_EQ(ULogCore_Connect(&unmade, "Unmade"), ULOG_R_OK);
    n = 77;
    EXPECT_EQ(ULogCore_Read(unmade, sizeof buf, buf, &n), ULOG_R_OK);
    EXPECT_EQ(n, 0u);

    // Records too long for a 1024-byte read are skipped with write flag bit 2.
    struct Case {
      uint32_t record;  // bytes with word 0
      bool returned;
    };
    for (const Case& c : {Case{1020, true}, Case{1021, false}, Case{1024, false}}) {
      ULogHandle big = nullptr;
      const std::string name = "Big" + std::to_string(c.record);
      ULogCore_LogCreate(&big, name.c_str(), 4096, ULOG_MEMORY_DEFAULT, ULOG_LOCK_OS);
      std::vector<char> data(c.record - 4, 'b');
      ASSERT_EQ(ULogFront_RawLog(big, data.data(), c.record - 4), ULOG_R_OK);
      ULogFront_RealTimePrintf(big, 0, "after");
      EXPECT_EQ(ULogCore_Read(big, sizeof buf, buf, &n), ULOG_R_OK) << c.record;
      const auto recs = Records(buf, n);
      if (c.returned) {
        ASSERT_EQ(recs.size(), 1u);
        EXPECT_EQ(recs[0].second, c.record);
        EXPECT_EQ(U32(buf) & ULOG_WR_READER_SKIPPED, 0u);
      } else {
        ASSERT_EQ(recs.size(), 1u) << c.record;
        EXPECT_EQ(recs[0].first, ULOG_TYPE_PRINTF) << c.record;
        EXPECT_EQ(U32(buf) & ULOG_WR_READER_SKIPPED, ULOG_WR_READER_SKIPPED) << c.record;
      }
    }
  });
  EXPECT_EQ(chip.halt().message, "");
}

FW_TEST(ULogRing, MultiLogHandles) {
  diag_test::boot(chip);
  Host host(chip);
  host.component([&] {
    ULogHandle a = Make("MultiA", 256), b = Make("MultiB", 256), c = Make("MultiC", 256);
    ULogHandle m = ULogCore_JoinLogs(a, b);
    ASSERT_NE(m, a);
    ASSERT_NE(m, b);
    EXPECT_EQ(ULogCore_JoinLogs(a, a), a);
    EXPECT_EQ(ULogCore_IsLogPresent(m, "MultiB"), 1u);
    EXPECT_EQ(ULogCore_IsLogPresent(m, "MultiC"), 0u);
    EXPECT_EQ(ULogCore_IsLogPresent(a, "MultiA"), 1u);  // a plain log holds itself
    EXPECT_EQ(ULogCore_IsLogPresent(a, "MultiB"), 0u);
    // Listing into 1 byte: no name fits (12), which is not a bad size (only 0 is).
    uint32_t total = 0, copied = 7;
    char one[1];
    EXPECT_EQ(ULogCore_ListNames(0, &total, 1, &copied, one), 12);
    EXPECT_EQ(copied, 0u);
    EXPECT_GE(total, 3u);
    EXPECT_EQ(ULogCore_ListNames(0, &total, 0, &copied, one), ULOG_R_BAD_PARAM);
    EXPECT_EQ(ULogCore_Enable(m), ULOG_R_ERROR);
    EXPECT_EQ(ULogFront_RealTimePrintf(m, 1, "both %d", 5), ULOG_R_OK);
    char buf[256];
    uint32_t n = 0;
    for (ULogHandle h : {a, b}) {
      ULogCore_Read(h, sizeof buf, buf, &n);
      ASSERT_EQ(Records(buf, n).size(), 1u);
      EXPECT_EQ(U32(buf + 4 + 16), 5u);
    }
    ULogCore_Read(c, sizeof buf, buf, &n);
    EXPECT_EQ(n, 4u);
    m = ULogCore_JoinLogs(m, c);
    m = ULogCore_SplitLogs(m, c);
    EXPECT_EQ(ULogCore_IsLogPresent(m, "MultiC"), 0u);
    EXPECT_EQ(ULogCore_SplitLogs(m, a), b);  // one member left: the handle goes
    ULogHandle m2 = ULogCore_JoinLogs(a, b);
    ULogHandle m3 = ULogCore_JoinLogs(c, m2);
    EXPECT_EQ(ULogCore_IsLogPresent(m3, "MultiA"), 1u);
    EXPECT_EQ(ULogCore_SplitLogs(m3, m2), c);
  });
  EXPECT_EQ(chip.halt().message, "");
}

// Joining and splitting at the edges: null and equal handles, a log joined twice,
// multi handles joined into and split from each other.
FW_TEST(ULogRing, JoinAndSplitHoldEachLogOnce) {
  diag_test::boot(chip);
  Host host(chip);
  host.component([&] {
    ULogHandle a = Make("EdgeA", 256), b = Make("EdgeB", 256), c = Make("EdgeC", 256);
    EXPECT_EQ(ULogCore_JoinLogs(nullptr, a), a);
    EXPECT_EQ(ULogCore_JoinLogs(a, nullptr), a);
    EXPECT_EQ(ULogCore_SplitLogs(nullptr, a), nullptr);
    EXPECT_EQ(ULogCore_SplitLogs(a, nullptr), a);
    EXPECT_EQ(ULogCore_SplitLogs(a, a), nullptr);
    EXPECT_EQ(ULogCore_SplitLogs(a, b), a);
    // Joined again (alone or inside another multi handle), a member is still held once.
    for (bool via_multi : {false, true}) {
      ULogHandle m = ULogCore_JoinLogs(c, a);
      ASSERT_NE(m, c);
      ULogHandle again = via_multi ? ULogCore_JoinLogs(a, c) : a;
      EXPECT_EQ(ULogCore_JoinLogs(m, again), m);
      EXPECT_EQ(ULogCore_JoinLogs(m, c), m);
      EXPECT_EQ(ULogCore_SplitLogs(m, a), c) << via_multi;
      if (via_multi) {
        EXPECT_EQ(ULogCore_SplitLogs(again, c), a);
      }
    }
    // Splitting some members keeps the handle; splitting every member ends it.
    ULogHandle ab = ULogCore_JoinLogs(b, a);
    ULogHandle abc = ULogCore_JoinLogs(c, ab);
    ULogHandle bc = ULogCore_SplitLogs(abc, a);
    ASSERT_EQ(bc, abc);
    EXPECT_EQ(ULogCore_IsLogPresent(bc, "EdgeA"), 0u);
    EXPECT_EQ(ULogCore_IsLogPresent(bc, "EdgeB"), 1u);
    EXPECT_EQ(ULogCore_IsLogPresent(bc, "EdgeC"), 1u);
    ULogHandle cb = ULogCore_JoinLogs(c, b);
    EXPECT_EQ(ULogCore_SplitLogs(bc, cb), nullptr);
    EXPECT_EQ(ULogCore_SplitLogs(cb, b), c);
    EXPECT_EQ(ULogCore_SplitLogs(ab, b), a);
    // Members and handles go back to their pools: joining and splitting again and
    // again takes no more memory once the pools have grown.
    auto cycle = [&] {
      ULogHandle j = ULogCore_JoinLogs(ULogCore_JoinLogs(a, b), c);  // a log joined into a multi handle
      EXPECT_EQ(ULogCore_SplitLogs(j, a), j);
      ULogHandle k = ULogCore_JoinLogs(b, c);
      EXPECT_EQ(ULogCore_SplitLogs(j, k), nullptr);
      EXPECT_EQ(ULogCore_SplitLogs(k, b), c);
    };
    cycle();
    mem_heap_totals_type before{}, after{};
    mem_heap_get_totals(&sys_mem_heap, &before);
    for (int i = 0; i < 10; ++i) cycle();
    mem_heap_get_totals(&sys_mem_heap, &after);
    EXPECT_EQ(after.used_bytes, before.used_bytes);
    EXPECT_EQ(after.used_blocks, before.used_blocks);
  });
  EXPECT_EQ(chip.halt().message, "");
}

// The alternate transport hands every record to its owner's table; a trace port that
// cannot be registered leaves the log on RAM.
struct AltSeen {
  uint32_t writes, kind, first_len, second_len;
  uint32_t word0;
} g_alt;
ULogResult AltWrite(ULogHandle, uint32_t first_len, const char* first, uint32_t second_len,
                    const char*, uint32_t kind) {
  ++g_alt.writes;
  g_alt.kind = kind;
  g_alt.first_len = first_len;
  g_alt.second_len = second_len;
  std::memcpy(&g_alt.word0, first, 4);
  return ULOG_R_OK;
}
uint32_t AltBegin(ULogHandle) { return 1; }
void AltEnd(ULogHandle) {}
const ULOG_CORE_VTABLE kAlt = {AltWrite, AltBegin, AltEnd};

// Leaving the trace port gives its registration back: the tracer's client record (and
// its pool port) are freed when the log goes back to RAM or to binary from text.
FW_TEST(ULogRing, LeavingTheTracePortUnregistersIt) {
  diag_test::boot(chip);
  Host host(chip);
  host.component([&] {
    ULogHandle h = Make("Leave", 256);
    const uint32_t before = sys_mem_heap.used_bytes;
    ASSERT_EQ(ULogCore_SetTransportToStmAscii(h, 5), ULOG_R_OK);
    EXPECT_GT(sys_mem_heap.used_bytes, before);  // the tracer's client record
    ASSERT_EQ(ULogCore_SetTransportToRAM(h), ULOG_R_OK);
    EXPECT_EQ(sys_mem_heap.used_bytes, before);
    ASSERT_EQ(ULogCore_SetTransportToStmAscii(h, 5), ULOG_R_OK);
    ASSERT_EQ(ULogCore_SetTransportToStm(h, 5), ULOG_R_OK);  // text replaced by binary
    ASSERT_EQ(ULogCore_SetTransportToAlt(h, &kAlt), ULOG_R_OK);
    EXPECT_EQ(sys_mem_heap.used_bytes, before);
  });
}

FW_TEST(ULogRing, Transports) {
  diag_test::boot(chip);
  Host host(chip);
  host.component([&] {
    ULogHandle h = Make("Alt", 256);
    EXPECT_EQ(ULogCore_SetTransportToStm(h, 128), ULOG_R_BAD_PARAM);
    EXPECT_EQ(ULogCore_SetTransportToStm(h, 5), ULOG_R_OK);  // a port of the tracer's pool
    EXPECT_EQ(static_cast<ULogStruct*>(h)->transport, ULOG_TRANSPORT_STM);
    EXPECT_EQ(ULogCore_SetTransportToStm(h, 5), ULOG_R_ENABLED);
    EXPECT_EQ(ULogCore_SetTransportToStm(Make("Top", 256), 127), ULOG_R_OK);  // the highest protocol id
    EXPECT_EQ(ULogCore_SetTransportToAlt(h, &kAlt), ULOG_R_OK);
    EXPECT_EQ(ULogFront_RealTimePrintf(h, 2, "%d %d", 1, 2), ULOG_R_OK);
    EXPECT_EQ(g_alt.writes, 1u);
    EXPECT_EQ(g_alt.kind, ULOG_WRITE_REALTIME);
    EXPECT_EQ(g_alt.first_len, 16u);  // word 0, time stamp, format
    EXPECT_EQ(g_alt.second_len, 8u);
    EXPECT_EQ(g_alt.word0 & 0xffff, ULOG_TYPE_PRINTF);
    EXPECT_EQ(ULogFront_RawLog(h, "abc", 3), ULOG_R_OK);
    EXPECT_EQ(g_alt.kind, ULOG_WRITE_RAW);
    EXPECT_EQ(g_alt.first_len, 4u);
    // A raw record of more than 1020 bytes never reaches the transport.
    std::vector<char> big(1021, 'r');
    EXPECT_EQ(ULogFront_RawLog(h, big.data(), 1021), ULOG_R_ERROR);
    EXPECT_EQ(ULogFront_RawLog(h, big.data(), 1020), ULOG_R_OK);
    EXPECT_EQ(g_alt.second_len, 1020u);
    EXPECT_EQ(g_alt.writes, 3u);
    char buf[64];
    uint32_t n = 0;
    ULogCore_Read(h, sizeof buf, buf, &n);
    EXPECT_EQ(n, 4u);  // nothing went to the ring
    EXPECT_EQ(ULogCore_SetTransportToRAM(h), ULOG_R_OK);
    ULogFront_RealTimePrintf(h, 0, "ram");
    ULogCore_Read(h, sizeof buf, buf, &n);
    EXPECT_EQ(n, 4u + 16u);
    EXPECT_EQ(g_alt.writes, 3u);
  });
  EXPECT_EQ(chip.halt().message, "");
}

// A record in a buffer of its own: word 0, a zero timestamp, then the payload.
std::vector<char> Record(uint16_t type, const std::vector<uint32_t>& words, uint32_t length = 0) {
  std::vector<char> r(1100, 0);
  const uint32_t len = length ? length : 12 + 4 * static_cast<uint32_t>(words.size());
  const uint32_t w0 = type | (len << 16);
  std::memcpy(r.data(), &w0, 4);
  for (size_t i = 0; i < words.size(); ++i) std::memcpy(r.data() + 12 + 4 * i, &words[i], 4);
  return r;
}

std::string Format(const std::vector<char>& rec, int32_t* result = nullptr, uint32_t out_size = 512) {
  std::vector<char> out(out_size, 'x');
  uint32_t len = 0;
  const int32_t r = ULogCore_MsgFormat(nullptr, rec.data(), out.data(), out_size, &len);
  if (result) *result = r;
  return out.data();
}

FW_TEST(ULogFormat, DeferredPrintfAndRecordLengths) {
  struct Case {
    const char* format;
    std::vector<uint32_t> args;
    const char* text;
  };
  uint32_t in_ram = 0;
  host_to_chip(chip.memory().find_ram(sim::kImageBase)->host + 0x1000, &in_ram);
  std::memcpy(chip.memory().find_ram(sim::kImageBase)->host + 0x1000, "ram text", 9);
  const uint32_t rodata = ulog_address("read-only text");
  const Case cases[] = {
      {"%d and %d then more", {1}, "1 and <Format Specified Without Arg>"},
      {"100%% sure", {}, "100  sure"},
      {"[%s]", {0}, "[<NULL REFERENCE>]"},
      {"[%s]", {0x00000010}, "[<NULL REFERENCE>]"},  // unmapped: not followed
      {"[%s]", {rodata}, "[read-only text]"},
      {"[%s]", {in_ram}, "[ram text]"},
      {"[%5n]", {1}, "[<bad printf format>]"},
      {"%x-%04X", {0xab, 0xcd}, "ab-00CD"},
      {"%llu", {5, 1}, "4294967301"},
      {"%&d", {0}, "<Format Specified Without Arg>"},
      {"%&d", {in_ram}, "544039282"},  // the word "ram " read when formatting
      {"%&d %d", {in_ram, 7}, "544039282 7"},  // the address takes one word
      {"%m", {}, "<Mutipart Err>"},
      {"%*d|%lu", {3, 4}, "<bad printf format>|3"},
      {"%&d tail", {0x00000010}, "<NULL REFERENCE> tail"},  // an address that maps nowhere
      {"%f|%d", {0x3FC00000, 9}, "1.500000|9"},              // the float 1.5, widened
      {"tail %", {}, "tail <bad printf format>"},            // a conversion never ended
  };
  for (const Case& c : cases) {
    std::vector<uint32_t> words = {ulog_address(c.format)};
    words.insert(words.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(Format(Record(ULOG_TYPE_PRINTF, words)),
              std::string("0x0000000000000000: ") + c.text + (std::strstr(c.text, "Without") ? "" : "\n"))
        << c.format;
  }
  struct Len {
    uint32_t length;
    int32_t result;
  };
  for (const Len& l : {Len{4, -1}, Len{5, 0}, Len{1024, 0}, Len{1025, -1}}) {
    int32_t r = 99;
    const std::string text = Format(Record(ULOG_TYPE_STRING, {}, l.length), &r);
    EXPECT_EQ(r, l.result) << l.length;
    if (r != 0) {
      EXPECT_EQ(text, "") << l.length;
    }
  }
  // A text that does not fit ends in "<...>".
  const std::string cut = Format(Record(ULOG_TYPE_WORD_DATA, std::vector<uint32_t>(40, 7)), nullptr, 64);
  EXPECT_EQ(cut.substr(cut.size() - 5), "<...>");
  EXPECT_LE(cut.size(), 63u);
  // Records without a timestamp (types 0, 13, 14, 15): the payload after word 0 as
  // bytes, 16-bit units or 32-bit words.
  struct Plain {
    uint16_t type;
    const char* text;
  };
  for (const Plain& p : {Plain{0, "- 01, 02, 03, 04, A0, B0, C0, D0, \n"},
                         Plain{13, "- 01, 02, 03, 04, A0, B0, C0, D0, \n"},
                         Plain{14, "- 0201, 0403, B0A0, D0C0, \n"}, Plain{15, "-  4030201, D0C0B0A0, \n"}}) {
    std::vector<char> rec(1100, 0);
    const uint32_t w0 = p.type | (12u << 16);
    const uint8_t pay[8] = {0x01, 0x02, 0x03, 0x04, 0xA0, 0xB0, 0xC0, 0xD0};
    std::memcpy(rec.data(), &w0, 4);
    std::memcpy(rec.data() + 4, pay, 8);
    EXPECT_EQ(Format(rec), p.text) << p.type;
  }
  // Word data breaks its line after 8 words; a null format prints its placeholder.
  EXPECT_EQ(Format(Record(ULOG_TYPE_CSV, {1, 2})), "0: 0x00000001 0x00000002 \n");
  EXPECT_EQ(Format(Record(ULOG_TYPE_PRINTF, {0})), "0x0000000000000000: <NULL REFERENCE FORMAT STRING>\n");
  // Char arrays: "%02X " per byte, one more space after every 4 bytes, a newline and
  // 12 spaces after every 24.
  for (uint32_t bytes : {9u, 25u}) {
    std::vector<uint32_t> words((bytes + 3) / 4, 0);
    std::string want = "0x0000000000000000: ";
    for (uint32_t i = 0; i < bytes; ++i) {
      words[i / 4] |= (i + 1) << (8 * (i % 4));
      char hex[16];
      std::snprintf(hex, sizeof hex, "%02X ", i + 1);
      want += hex;
      if ((i + 1) % 24 == 0) {
        want += "\n            ";
      } else if ((i + 1) % 4 == 0) {
        want += " ";
      }
    }
    EXPECT_EQ(Format(Record(ULOG_TYPE_CHAR_ARRAY, words, 12 + bytes)), want + "\n") << bytes;
  }
  // Word data: "0x%08X " per word from the first payload word.
  EXPECT_EQ(Format(Record(ULOG_TYPE_WORD_DATA, {1, 0xABCDEF})), "0x0000000000000000: 0x00000001 0x00ABCDEF \n");
  // A multipart record formats its first inner record, here one of the shortest
  // length (5: word 0 and one byte of raw data).
  EXPECT_EQ(Format(Record(ULOG_TYPE_MULTIPART, {13u | 5u << 16, 0xAB}, 20)), "0x0000000000000000: - AB, \n");
  // An inner record longer than the multipart payload is not formatted.
  EXPECT_EQ(Format(Record(ULOG_TYPE_MULTIPART, {13u | 40u << 16, 0xAB}, 20)), "0x0000000000000000: \n");
  // A piece wider than its check (a padded "%s") is cut by the formatter at the
  // buffer's end: the text is the first 29 characters, nothing after them.
  const std::string wide = std::string("0x0000000000000000: ") + std::string(38, ' ') + "ab";
  EXPECT_EQ(Format(Record(ULOG_TYPE_PRINTF, {ulog_address("%40s"), ulog_address("ab")}), nullptr, 30),
            wide.substr(0, 29));
  // Vector elements of 4 bytes take the format each; a size other than 1, 2 or 4
  // prints nothing.
  const uint32_t each = ulog_address("<%d>");
  EXPECT_EQ(Format(Record(ULOG_TYPE_VECTOR, {each, 4u << 16 | 2, 7, 8})), "0x0000000000000000: <7><8>\n");
  EXPECT_EQ(Format(Record(ULOG_TYPE_VECTOR, {each, 3u << 16 | 2, 7, 8})), "0x0000000000000000: \n");
  // A count beyond the elements the record holds stops at the record's end.
  EXPECT_EQ(Format(Record(ULOG_TYPE_VECTOR, {each, 4u << 16 | 3, 7, 8})), "0x0000000000000000: <7><8>\n");
  EXPECT_EQ(Format(Record(ULOG_TYPE_VECTOR, {each, 4u << 16 | 1, 7, 8})), "0x0000000000000000: <7>\n");  // the count ends it
}

FW_TEST(ULogFormat, MultipartAndVectorRecords) {
  diag_test::boot(chip);
  Host host(chip);
  std::string text;
  // Past 2^32 ticks: the stamps' high words are not zero.
  chip.run_for(sim::Clock::kTicksPerSecond * 240);
  host.component([&] {
    ULogHandle h = Make("Parts", 1024);
    EXPECT_EQ(ULogFront_RealTimeMultipartMsgBegin(h), 1u);
    ULogFront_RealTimePrintf(h, 1, "outer %d: %m", 1);
    ULogFront_RealTimePrintf(h, 1, "inner %d", 2);
    ULogFront_RealTimeMultipartMsgEnd(h);
    const uint8_t bytes[3] = {1, 2, 3};
    ULogFront_RealTimeVector(h, "<%d>", 1, 3, bytes);
    char buf[1024];
    uint32_t n = 0;
    ULogCore_Read(h, sizeof buf, buf, &n);
    for (uint32_t at = 4; at < n;) {
      char out[512];
      uint32_t len = 0;
      ASSERT_EQ(ULogCore_MsgFormat(h, buf + at, out, sizeof out, &len), ULOG_R_OK);
      // The time stamp: the record's words 1 and 2, low word first, in 16 hex digits.
      char stamp[32];
      std::snprintf(stamp, sizeof stamp, "0x%08X%08X: ", U32(buf + at + 8), U32(buf + at + 4));
      EXPECT_EQ(std::string(out).substr(0, 20), stamp);
      text += std::string(out).substr(20);  // without the time stamp
      at += len;
    }
  });
  EXPECT_EQ(text, "outer 1: inner 2\n<1><2><3>\n");
}

}  // namespace

// Every real-time writer's record in the ring: word 0 {type, length}, the
// timestamp, its head words and its data, each record padded to 4 bytes; a
// multipart record spans the records written between its begin and end.
FW_TEST(ULogRing, EachWriterLaysOutItsRecord) {
  diag_test::boot(chip);
  Host host(chip);
  host.component([&] {
    ULogHandle h = Make("Layout", 1024);
    const uint32_t csv = 0x33;
    const uint16_t elems[3] = {0x101, 0x202, 0x303};
    static const char kFmt[] = "%d %d";
    EXPECT_EQ(ULogFront_RealTimeData(h, 2, 0x11u, 0x22u), ULOG_R_OK);
    EXPECT_EQ(ULogFront_RealTimeCsv(h, 1, &csv), ULOG_R_OK);
    EXPECT_EQ(ULogFront_RealTimeCharArray(h, 3, "abcdef"), ULOG_R_OK);
    EXPECT_EQ(ULogFront_RealTimeString(h, "hello"), ULOG_R_OK);
    EXPECT_EQ(ULogFront_RealTimeVector(h, nullptr, 2, 3, elems), ULOG_R_OK);
    EXPECT_EQ(ULogFront_RealTimePrintf(h, 2, kFmt, 5, 6), ULOG_R_OK);
    EXPECT_EQ(ULogFront_RawLog(h, "xyz", 3), ULOG_R_OK);
    EXPECT_EQ(ULogFront_RealTimeMultipartMsgBegin(h), 1u);
    EXPECT_EQ(ULogFront_RealTimeData(h, 1, 0x99u), ULOG_R_OK);
    ULogFront_RealTimeMultipartMsgEnd(h);
    EXPECT_EQ(ULogFront_RealTimeData(h, 1, 0x44u), ULOG_R_OK);

    char buf[1024];
    uint32_t n = 0;
    ASSERT_EQ(ULogCore_Read(h, sizeof buf, buf, &n), ULOG_R_OK);
    const std::vector<std::pair<uint32_t, uint32_t>> want = {
        {ULOG_TYPE_WORD_DATA, 20}, {ULOG_TYPE_CSV, 16},      {ULOG_TYPE_CHAR_ARRAY, 15},
        {ULOG_TYPE_STRING, 17},    {ULOG_TYPE_VECTOR, 26},   {ULOG_TYPE_PRINTF, 24},
        {ULOG_TYPE_RAW, 7},        {ULOG_TYPE_MULTIPART, 28}, {ULOG_TYPE_WORD_DATA, 16}};
    EXPECT_EQ(Records(buf, n), want);
    EXPECT_EQ(n, 4u + 20 + 16 + 16 + 20 + 28 + 24 + 8 + 28 + 16);
    const char* r = buf + 4;
    EXPECT_EQ(U32(r + 12), 0x11u);
    EXPECT_EQ(U32(r + 16), 0x22u);
    r += 20;
    EXPECT_EQ(U32(r + 12), 0x33u);
    r += 16;
    EXPECT_EQ(std::string(r + 12, 3), "abc");
    r += 16;
    EXPECT_EQ(std::string(r + 12, 5), "hello");
    r += 20;
    EXPECT_EQ(U32(r + 12), 0u);  // no format
    EXPECT_EQ(U32(r + 16), 0x00020003u);
    uint16_t e[3];
    std::memcpy(e, r + 20, 6);
    EXPECT_EQ(e[0], 0x101);
    EXPECT_EQ(e[2], 0x303);
    r += 28;
    EXPECT_EQ(ulog_address_lookup(U32(r + 12), 1), static_cast<const void*>(kFmt));
    EXPECT_EQ(U32(r + 16), 5u);
    EXPECT_EQ(U32(r + 20), 6u);
    r += 24;
    EXPECT_EQ(std::string(r + 4, 3), "xyz");
    r += 8;
    EXPECT_EQ(U32(r + 12) & 0xffff, ULOG_TYPE_WORD_DATA);  // the record inside
    EXPECT_EQ(U32(r + 12) >> 16, 16u);
    EXPECT_EQ(U32(r + 24), 0x99u);
    r += 28;
    EXPECT_EQ(U32(r + 12), 0x44u);
    // Timestamps of the virtual clock never go back.
    const uint64_t first = U32(buf + 4 + 4) | uint64_t{U32(buf + 4 + 8)} << 32;
    const uint64_t last = U32(r + 4) | uint64_t{U32(r + 8)} << 32;
    EXPECT_LE(first, last);
    EXPECT_LE(last, ulog_timestamp());
  });
  EXPECT_EQ(chip.halt().message, "");
}

// Argument limits of the writers, each standing on its boundary.
FW_TEST(ULogRing, WriterLimits) {
  diag_test::boot(chip);
  Host host(chip);
  host.component([&] {
    ULogHandle h = Make("Limits", 4096);
    std::vector<uint32_t> words(201, 7);
    std::vector<char> chars(1100, 'c');
    chars.back() = 0;
    const struct {
      const char* what;
      ULogResult got, want;
    } cases[] = {
        {"data 0", ULogFront_RealTimeData(h, 0), ULOG_R_ERROR},
        {"data 10", ULogFront_RealTimeData(h, 10, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10), ULOG_R_OK},
        {"data 11", ULogFront_RealTimeData(h, 11, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11), ULOG_R_ERROR},
        {"printf 10", ULogFront_RealTimePrintf(h, 10, kTenArgs, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10), ULOG_R_OK},
        {"printf 11", ULogFront_RealTimePrintf(h, 11, kTenArgs, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11),
         ULOG_R_ERROR},
        {"words 0", ULogFront_RealTimeWordArray(h, 0, words.data()), ULOG_R_ERROR},
        {"words 1", ULogFront_RealTimeWordArray(h, 1, words.data()), ULOG_R_OK},
        {"words 200", ULogFront_RealTimeWordArray(h, 200, words.data()), ULOG_R_OK},
        {"words null", ULogFront_RealTimeWordArray(h, 1, nullptr), ULOG_R_ERROR},
        {"csv 0", ULogFront_RealTimeCsv(h, 0, words.data()), ULOG_R_ERROR},
        {"csv 200", ULogFront_RealTimeCsv(h, 200, words.data()), ULOG_R_OK},
        {"csv 201", ULogFront_RealTimeCsv(h, 201, words.data()), ULOG_R_ERROR},
        {"csv null", ULogFront_RealTimeCsv(h, 1, nullptr), ULOG_R_ERROR},
        {"chars 0", ULogFront_RealTimeCharArray(h, 0, chars.data()), ULOG_R_ERROR},
        {"chars 1012", ULogFront_RealTimeCharArray(h, 1012, chars.data()), ULOG_R_OK},
        {"chars null", ULogFront_RealTimeCharArray(h, 1, nullptr), ULOG_R_ERROR},
        {"string 1012", ULogFront_RealTimeString(h, std::string(1012, 's').c_str()), ULOG_R_OK},
        {"string 1013", ULogFront_RealTimeString(h, std::string(1013, 's').c_str()), ULOG_R_ERROR},
        {"string null", ULogFront_RealTimeString(h, nullptr), ULOG_R_ERROR},
        {"vector size 1", ULogFront_RealTimeVector(h, "v", 1, 1, chars.data()), ULOG_R_OK},
        {"vector size 4", ULogFront_RealTimeVector(h, "v", 4, 200, words.data()), ULOG_R_OK},
        {"vector size 3", ULogFront_RealTimeVector(h, "v", 3, 1, chars.data()), ULOG_R_ERROR},
        {"vector size 0", ULogFront_RealTimeVector(h, "v", 0, 1, chars.data()), ULOG_R_ERROR},
        {"vector count 0", ULogFront_RealTimeVector(h, "v", 1, 0, chars.data()), ULOG_R_ERROR},
        {"vector count 201", ULogFront_RealTimeVector(h, "v", 1, 201, chars.data()), ULOG_R_ERROR},
        {"vector null", ULogFront_RealTimeVector(h, "v", 1, 1, nullptr), ULOG_R_ERROR},
        {"raw 0", ULogFront_RawLog(h, chars.data(), 0), ULOG_R_ERROR},
        {"raw null", ULogFront_RawLog(h, nullptr, 1), ULOG_R_ERROR},
        {"no handle", ULogFront_RealTimeData(nullptr, 1, 1), ULOG_R_ERROR},
        {"no handle raw", ULogFront_RawLog(nullptr, "a", 1), ULOG_R_ERROR},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
    EXPECT_EQ(ULogFront_RealTimeMultipartMsgBegin(nullptr), 0u);
  });
  EXPECT_EQ(chip.halt().message, "");
}

// Addresses of constant text: the same text always gets the same address, other
// text another one, and each address leads back to its text.
FW_TEST(ULogRing, ConstantTextAddresses) {
  diag_test::boot(chip);
  Host host(chip);
  host.component([&] {
    static const char kA[] = "alpha";
    static const char kB[] = "beta";
    EXPECT_EQ(ulog_address(nullptr), 0u);
    const uint32_t a = ulog_address(kA), b = ulog_address(kB);
    EXPECT_NE(a, 0u);
    EXPECT_NE(a, b);
    EXPECT_EQ(ulog_address(kA), a);
    EXPECT_EQ(ulog_address_lookup(a, 1), static_cast<const void*>(kA));
    EXPECT_EQ(ulog_address_lookup(b, 1), static_cast<const void*>(kB));
    uint32_t len = 0;
    EXPECT_EQ(ulog_address_string(b, 64, &len), kB);
    EXPECT_EQ(len, 4u);
    EXPECT_EQ(ulog_address_string(b, 2, &len), kB);
    EXPECT_EQ(len, 2u);
    EXPECT_EQ(ulog_address_lookup(a + 1, 1), nullptr);
    EXPECT_EQ(ulog_address_lookup(0xF0000000u + 4096 * 16, 1), nullptr);  // past the last slot
    EXPECT_EQ(ulog_address_lookup(0, 1), nullptr);
  });
  EXPECT_EQ(chip.halt().message, "");
}

// A multi handle writes to its enabled members only, and takes nothing when
// none is enabled.
FW_TEST(ULogRing, MultiHandleSkipsDisabledMembers) {
  diag_test::boot(chip);
  Host host(chip);
  host.component([&] {
    ULogHandle a = Make("OnOffA", 256), b = Make("OnOffB", 256);
    ULogHandle m = ULogCore_JoinLogs(a, b);
    ASSERT_EQ(ULogCore_Disable(a), ULOG_R_OK);
    ASSERT_EQ(ULogCore_Disable(b), ULOG_R_OK);
    EXPECT_EQ(ULogCore_IsEnabled(m, nullptr), 0u);
    EXPECT_EQ(ULogFront_RealTimeData(m, 1, 1u), ULOG_R_ERROR);
    ASSERT_EQ(ULogCore_Enable(b), ULOG_R_OK);
    EXPECT_EQ(ULogCore_IsEnabled(m, nullptr), 1u);
    EXPECT_EQ(ULogFront_RealTimeData(m, 1, 2u), ULOG_R_OK);
    char buf[256];
    uint32_t n = 0;
    ULogCore_Read(a, sizeof buf, buf, &n);
    EXPECT_EQ(n, 4u);
    ULogCore_Read(b, sizeof buf, buf, &n);
    ASSERT_EQ(Records(buf, n).size(), 1u);
    EXPECT_EQ(U32(buf + 4 + 12), 2u);
  });
  EXPECT_EQ(chip.halt().message, "");
}

// On the trace port a binary log sends each record's header and data as two
// messages of its port, and frames a multipart message with the words 7 and 8;
// a text log sends the formatted line.
FW_TEST(ULogRing, TracePortCarriesEachRecord) {
  diag_test::boot(chip);
  Host host(chip);
  static ULogHandle bin, text;
  host.component([&] {
    kdss_control_set_trace_state(1);
    kdss_control_set_entity(KDSS_ALL_ENTITIES, 1);
    bin = Make("StmBin", 256);
    text = Make("StmText", 256);
    ASSERT_EQ(ULogCore_SetTransportToStm(bin, 5), ULOG_R_OK);
    ASSERT_EQ(ULogCore_SetTransportToStmAscii(text, 3), ULOG_R_OK);
  });
  const size_t from = chip.trace().port_writes().size();
  host.component([&] {
    EXPECT_EQ(ULogFront_RealTimeData(bin, 1, 0xA1B2C3D4u), ULOG_R_OK);
    EXPECT_EQ(ULogFront_RawLog(bin, "wxyz", 4), ULOG_R_OK);
    EXPECT_EQ(ULogFront_RealTimeMultipartMsgBegin(bin), 1u);
    ULogFront_RealTimeMultipartMsgEnd(bin);
    EXPECT_EQ(ULogFront_RealTimeString(text, "hi"), ULOG_R_OK);
  });
  // The messages as the trace sink gathers them: a header write {protocol in
  // bits 24..31, entity 11}, the data writes, the closing write.
  struct Message {
    uint32_t protocol;
    std::vector<uint8_t> bytes;
  };
  std::vector<Message> msgs;
  const auto& all = chip.trace().port_writes();
  for (size_t i = from; i < all.size(); ++i) {
    const auto& w = all[i];
    if (w.offset == 0x88) {
      EXPECT_EQ((w.value >> 16) & 0xff, 11u);
      msgs.push_back({w.value >> 24, {}});
    } else if (w.offset == 0x98 && !msgs.empty()) {
      for (unsigned b = 0; b < w.width; ++b) msgs.back().bytes.push_back(static_cast<uint8_t>(w.value >> (8 * b)));
    }
  }
  auto word = [](const std::vector<uint8_t>& v, size_t at) {
    uint32_t x = 0;
    std::memcpy(&x, v.data() + at, 4);
    return x;
  };
  ASSERT_EQ(msgs.size(), 7u);
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(msgs[i].protocol, 5u) << i;
  ASSERT_EQ(msgs[0].bytes.size(), 12u);  // word 0 and the timestamp
  EXPECT_EQ(word(msgs[0].bytes, 0), ULOG_TYPE_WORD_DATA | 16u << 16);
  EXPECT_EQ(msgs[1].bytes, (std::vector<uint8_t>{0xD4, 0xC3, 0xB2, 0xA1}));
  ASSERT_EQ(msgs[2].bytes.size(), 4u);
  EXPECT_EQ(word(msgs[2].bytes, 0), ULOG_TYPE_RAW | 8u << 16);
  EXPECT_EQ(std::string(msgs[3].bytes.begin(), msgs[3].bytes.end()), "wxyz");
  EXPECT_EQ(msgs[4].bytes, (std::vector<uint8_t>{0x07, 0x00, 0x04, 0x00}));
  EXPECT_EQ(msgs[5].bytes, (std::vector<uint8_t>{0x08, 0x00, 0x04, 0x00}));
  EXPECT_EQ(msgs[6].protocol, 3u + 128u);
  const std::string line(msgs[6].bytes.begin(), msgs[6].bytes.end());
  ASSERT_EQ(line.size(), 2u + 16u + 2u + 3u) << line;
  EXPECT_EQ(line.substr(0, 2), "0x");
  EXPECT_EQ(line.find_first_not_of("0123456789ABCDEF", 2), 18u) << line;
  EXPECT_EQ(line.substr(18), ": hi\n");
  EXPECT_EQ(chip.halt().message, "");
}

// A multipart header that wraps round the ring's end, and a second begin while
// one is open.
FW_TEST(ULogRing, MultipartHeaderWrapsAndDoesNotNest) {
  diag_test::boot(chip);
  Host host(chip);
  host.component([&] {
    ULogHandle h = Make("Wrap", 64);
    for (uint32_t i = 0; i < 3; ++i) ASSERT_EQ(ULogFront_RealTimeData(h, 1, i), ULOG_R_OK);
    ASSERT_EQ(ULogFront_RawLog(h, "abcd", 4), ULOG_R_OK);  // 56 bytes written
    EXPECT_EQ(ULogFront_RealTimeMultipartMsgBegin(h), 1u);
    EXPECT_EQ(ULogFront_RealTimeMultipartMsgBegin(h), 0u);  // one is open
    ULogFront_RealTimeMultipartMsgEnd(h);
    char buf[256];
    uint32_t n = 0;
    ASSERT_EQ(ULogCore_Read(h, sizeof buf, buf, &n), ULOG_R_OK);
    const std::vector<std::pair<uint32_t, uint32_t>> want = {
        {ULOG_TYPE_WORD_DATA, 16}, {ULOG_TYPE_WORD_DATA, 16}, {ULOG_TYPE_RAW, 8}, {ULOG_TYPE_MULTIPART, 12}};
    ASSERT_EQ(Records(buf, n), want);
    // The header's last word, written at the ring's start: the same high time
    // word as the record before it.
    EXPECT_EQ(U32(buf + 4 + 16 + 16 + 8 + 8), U32(buf + 4 + 16 + 8));
    EXPECT_EQ(U32(buf + 4 + 16 + 12), 2u);
  });
  EXPECT_EQ(chip.halt().message, "");
}
