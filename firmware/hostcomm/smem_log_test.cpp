// Shared-memory event logs: the records, index and wrap count as another
// processor reads them, the six-word event across the wrap, and a reader
// that falls behind.
#include <gtest/gtest.h>

#include <vector>

#include "firmware_test.h"
#include "hostcomm_test_support.h"
#include "msg_capture.h"
#include "smem.h"
#include "smem_log.h"
#include "spinlock.h"
#include "timetick.h"

using sim::smem::ld32;

FW_TEST(SmemLog, WriteIndexWrapsAfterLastEntryAndSixWordEventSpansWrap) {
  auto& apps = hostcomm_test::boot(chip, [] {
    smem_init();
    smem_log_init();
    for (uint32_t i = 0; i < 1999; i++) smem_log_event(0, 0x10, 0, i, 2, 3);
  });
  chip.run_until_idle();
  uint8_t* events = apps.find_item(79);
  uint8_t* idx = apps.find_item(78);
  uint8_t* wrap = apps.find_item(417);
  ASSERT_TRUE(events && idx && wrap);
  EXPECT_EQ(ld32(idx), 1999u);
  EXPECT_EQ(ld32(wrap), 0u);
  EXPECT_EQ(ld32(events + 20 * 5), 0xC0000010u);
  EXPECT_EQ(ld32(events + 20 * 5 + 8), 5u);
  hostcomm_test::on_core(chip, [] { smem_log_event6(0, 0x22, 0, 1, 2, 3, 4, 5, 6); });
  EXPECT_EQ(ld32(idx), 1u);
  EXPECT_EQ(ld32(wrap), 1u);
  EXPECT_EQ(ld32(events + 20 * 1999), 0xC0000022u);
  EXPECT_EQ(ld32(events + 20 * 1999 + 16), 3u);
  EXPECT_EQ(ld32(events), 0xD0000022u);
  EXPECT_EQ(ld32(events + 8), 4u);
  EXPECT_EQ(ld32(events + 16), 6u);
  // One-word events wrap to 0 too.
  hostcomm_test::on_core(chip, [] {
    for (uint32_t i = 0; i < 1999; i++) smem_log_event(0, 0x11, 0, 0, 0, 0);
  });
  EXPECT_EQ(ld32(idx), 0u);
  EXPECT_EQ(ld32(wrap), 2u);
}

FW_TEST(SmemLog, ReaderGetsNewRecordsAndReportsOverrun) {
  struct Read {
    int32_t got;
    uint32_t lost, remaining, first_d1;
  };
  std::vector<Read> reads;
  int32_t bad_area = 9, null_buffer = 9, area1_unset = 9;
  hostcomm_test::boot(chip, [&] {
    smem_init();
    smem_log_init();
    static smem_log_record buf[2000];
    auto read = [&](uint32_t count) {
      Read r{};
      r.got = smem_log_read(0, count, buf, &r.lost, &r.remaining);
      r.first_d1 = r.got > 0 ? buf[0].words[2] : 0xFFFFFFFF;
      reads.push_back(r);
    };
    for (uint32_t i = 0; i < 3; i++) smem_log_event(0, 1, 0, i, 0, 0);
    read(2);   // two of three
    read(10);  // the third
    read(10);  // nothing new
    for (uint32_t i = 0; i < 2100; i++) smem_log_event(0, 1, 0, 100 + i, 0, 0);
    read(2000);  // 100 overwritten: resumes at the oldest present
    bad_area = smem_log_read(2, 1, buf, nullptr, nullptr);
    null_buffer = smem_log_read(0, 1, nullptr, nullptr, nullptr);
    area1_unset = smem_log_read(1, 1, buf, nullptr, nullptr);
  });
  chip.run_until_idle();
  ASSERT_EQ(reads.size(), 4u);
  EXPECT_EQ(reads[0].got, 2);
  EXPECT_EQ(reads[0].remaining, 1u);
  EXPECT_EQ(reads[0].first_d1, 0u);
  EXPECT_EQ(reads[1].got, 1);
  EXPECT_EQ(reads[1].first_d1, 2u);
  EXPECT_EQ(reads[2].got, 0);
  EXPECT_EQ(reads[3].got, 2000);
  EXPECT_EQ(reads[3].lost, 100u);
  EXPECT_EQ(reads[3].first_d1, 200u);
  EXPECT_EQ(reads[3].remaining, 0u);
  EXPECT_EQ(bad_area, -1);
  EXPECT_EQ(null_buffer, -1);
  EXPECT_EQ(area1_unset, -1);
}

// The power area is set up only on request; areas above 1, a zero count and absent
// outputs; every record's time stamp; indexes another processor left out of range.
FW_TEST(SmemLog, PowerAreaTimeStampsAndIndexesLeftOutOfRange) {
  static int32_t init1, init2, read_zero, read_power, read_no_outputs;
  static uint32_t zero_lost, zero_remaining, t_before, t_after;
  static smem_log_record rec[4];
  auto& apps = hostcomm_test::boot(chip, [] {
    smem_init();
    smem_log_init();
    init2 = smem_log_area_init(2);
    init1 = smem_log_area_init(1);
  });
  chip.run_until_idle();
  chip.run_for(sim::Clock::kTicksPerSecond / 100);  // the time stamps are not 0
  hostcomm_test::on_core(chip, [] {
    DalDeviceHandle* tt = nullptr;
    DAL_StringDeviceAttach("SystemTimer", &tt);
    DalTimetick_GetTimetickSafe(tt, &t_before);
    smem_log_event(1, 0x33, 0, 7, 8, 9);
    smem_log_event6(1, 0x34, 0, 1, 2, 3, 4, 5, 6);
    smem_log_event(2, 0x35, 0, 1, 1, 1);  // no such area: nothing happens
    DalTimetick_GetTimetickSafe(tt, &t_after);
    zero_lost = zero_remaining = 5;
    read_zero = smem_log_read(1, 0, rec, &zero_lost, &zero_remaining);
    read_power = smem_log_read(1, 4, rec, nullptr, nullptr);
    smem_log_event(1, 0x36, 0, 0, 0, 0);
    read_no_outputs = smem_log_read(1, 4, rec + 3, nullptr, nullptr);
  });
  chip.run_until_idle();
  EXPECT_EQ(init2, -1);
  EXPECT_EQ(init1, 0);
  EXPECT_EQ(read_zero, 0);
  EXPECT_EQ(zero_lost, 0u);
  EXPECT_EQ(zero_remaining, 0u);
  ASSERT_EQ(read_power, 3);
  EXPECT_EQ(read_no_outputs, 1);
  const uint32_t want[4][3] = {{7, 8, 9}, {1, 2, 3}, {4, 5, 6}, {0, 0, 0}};
  const uint32_t ids[4] = {0xC0000033u, 0xC0000034u, 0xD0000034u, 0xC0000036u};
  EXPECT_GT(t_before, 0u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(rec[i].words[0], ids[i]) << i;
    if (i < 3) {
      EXPECT_GE(rec[i].words[1], t_before) << i;
      EXPECT_LE(rec[i].words[1], t_after) << i;
    }
    for (int w = 0; w < 3; ++w) EXPECT_EQ(rec[i].words[2 + w], want[i][w]) << i << " " << w;
  }
  EXPECT_EQ(rec[1].words[1], rec[2].words[1]);  // both halves of one event
  uint8_t* idx = apps.find_item(405);
  uint8_t* wrap = apps.find_item(406);
  uint8_t* events = apps.find_item(407);
  ASSERT_TRUE(idx && wrap && events);
  EXPECT_EQ(ld32(idx), 4u);
  EXPECT_EQ(ld32(wrap), 0u);
  // An index the other side left at or past the end: the one-word form wraps to 0,
  // the six-word form to index + 2 - entries (0 when still out of range); nothing is written.
  struct Stored {
    bool six;
    uint32_t index, next;
  } stored[] = {{false, 2000, 0}, {false, 4000, 0}, {true, 1998, 0}, {true, 2500, 502}, {true, 3998, 0}, {true, 4500, 0}};
  uint32_t wraps = 0;
  for (const Stored& s : stored) {
    sim::smem::st32(idx, s.index);
    const uint32_t last = ld32(events + 20 * 1999);
    hostcomm_test::on_core(chip, [six = s.six] {
      if (six) {
        smem_log_event6(1, 0x40, 0, 1, 2, 3, 4, 5, 6);
      } else {
        smem_log_event(1, 0x40, 0, 1, 2, 3);
      }
    });
    EXPECT_EQ(ld32(idx), s.next) << s.index;
    EXPECT_EQ(ld32(wrap), ++wraps) << s.index;
    if (s.index == 1998) {
      EXPECT_EQ(ld32(events + 20 * 1998), 0xC0000040u);
      EXPECT_EQ(ld32(events + 20 * 1999), 0xD0000040u);
    } else {
      EXPECT_EQ(ld32(events + 20 * 1999), last) << s.index;
    }
  }
}

// The owner set the log up again behind this reader (its index and wrap count went
// back): every record counts as new, read from the writer's current index on.
FW_TEST(SmemLog, WriterBehindTheReaderGivesTheWholeRingFromTheWritersIndex) {
  static int32_t first_read, again;
  static smem_log_record buf[2000];
  auto& apps = hostcomm_test::boot(chip, [] {
    smem_init();
    smem_log_init();
    for (uint32_t i = 0; i < 10; i++) smem_log_event(0, 1, 0, i, 0, 0);
    first_read = smem_log_read(0, 2000, buf, nullptr, nullptr);
  });
  chip.run_until_idle();
  ASSERT_EQ(first_read, 10);
  uint8_t* idx = apps.find_item(78);
  uint8_t* wrap = apps.find_item(417);
  ASSERT_TRUE(idx && wrap);
  sim::smem::st32(idx, 3);
  sim::smem::st32(wrap, 0);
  static uint32_t lost, remaining;
  hostcomm_test::on_core(chip, [] { again = smem_log_read(0, 2000, buf, &lost, &remaining); });
  ASSERT_EQ(again, 2000);
  EXPECT_EQ(lost, 0u);
  EXPECT_EQ(remaining, 0u);
  for (uint32_t k = 0; k < 7; ++k) EXPECT_EQ(buf[k].words[2], 3 + k) << k;  // indexes 3..9 first
  EXPECT_EQ(buf[1997].words[2], 0u);  // then around to 0..2
  EXPECT_EQ(buf[1999].words[2], 2u);
  // The reader gave the shared log spinlock back.
  EXPECT_TRUE(apps.take_spinlock(SMEM_SPINLOCK_SMEM_LOG));
  apps.release_spinlock(SMEM_SPINLOCK_SMEM_LOG);
}

// A writer takes the shared log spinlock: while another processor keeps it, the
// event is not written and the wait ends in the spinlock's fatal error.
FW_TEST(SmemLog, WriterWaitsForTheSpinlockAnotherProcessorHolds) {
  auto& apps = hostcomm_test::boot(chip, [] {
    smem_init();
    smem_log_init();
  });
  chip.run_until_idle();
  ASSERT_TRUE(apps.take_spinlock(SMEM_SPINLOCK_SMEM_LOG));
  hostcomm_test::on_core(chip, [] { smem_log_event(0, 0x10, 0, 1, 2, 3); });
  ASSERT_TRUE(chip.core().halted());
  EXPECT_EQ(chip.halt().message, "spin_lock: lock %d not released in %d us");
  EXPECT_EQ(ld32(apps.find_item(78)), 0u);  // the write index did not move
}

namespace {
// Calls `fn` each time the shared log spinlock's register is written 0 (a release),
// after the mutex latched it.
void on_log_lock_release(sim::Chip& chip, std::function<void()> fn) {
  sim::Register& r = chip.memory().reg(sim::kHwMutexBase + sim::kHwMutexStride * SMEM_SPINLOCK_SMEM_LOG);
  auto latch = r.on_write;
  r.on_write = [latch, fn](uint32_t old_value, uint32_t written) {
    if (latch) latch(old_value, written);
    if (written == 0) fn();
  };
}
}  // namespace

// A writer fills the whole record before it gives the spinlock back, so another
// processor that takes the lock never sees half of it.
FW_TEST(SmemLog, TheRecordIsWholeWhenTheLockIsGivenBack) {
  auto& apps = hostcomm_test::boot(chip, [] {
    smem_init();
    smem_log_init();
  });
  chip.run_until_idle();
  static uint8_t* events;
  events = apps.find_item(79);
  ASSERT_NE(events, nullptr);
  static std::vector<uint32_t> seen;  // words 0 and 2 of records 0 and 1 at each release
  on_log_lock_release(chip, [] {
    seen.push_back(ld32(events));
    seen.push_back(ld32(events + 8));
    seen.push_back(ld32(events + 20));
    seen.push_back(ld32(events + 28));
  });
  hostcomm_test::on_core(chip, [] { smem_log_event(0, 0x10, 0, 7, 0, 0); });
  hostcomm_test::on_core(chip, [] { smem_log_event(0, 0x11, 0, 8, 0, 0); });
  sim::smem::st32(apps.find_item(78), 0);  // the six-word event over records 0 and 1
  hostcomm_test::on_core(chip, [] { smem_log_event6(0, 0x12, 0, 9, 0, 0, 10, 0, 0); });
  const std::vector<uint32_t> want = {0xC0000010u, 7, 0, 0,  0xC0000010u, 7, 0xC0000011u, 8,
                                      0xC0000012u, 9, 0xD0000012u, 10};
  EXPECT_EQ(seen, want);  // one release per event, each after its records
}

// Another processor writes between the reader's first look at the write index and its
// copy: the records it overwrote are dropped from the head of the copy, counted as
// lost, and the read goes on for the rest of the count.
FW_TEST(SmemLog, RecordsOverwrittenDuringTheCopyAreDroppedAndReadAgain) {
  auto& apps = hostcomm_test::boot(chip, [] {
    smem_init();
    smem_log_init();
    for (uint32_t i = 0; i < 2000; i++) smem_log_event(0, 1, 0, i, 0, 0);
  });
  chip.run_until_idle();
  static uint8_t *events, *idx, *wrap;
  events = apps.find_item(79);
  idx = apps.find_item(78);
  wrap = apps.find_item(417);
  ASSERT_TRUE(events && idx && wrap);
  ASSERT_EQ(ld32(idx), 0u);
  ASSERT_EQ(ld32(wrap), 1u);
  static bool armed;
  armed = false;
  // The other processor's five records 2000..2004 at indexes 0..4, once.
  on_log_lock_release(chip, [] {
    if (!armed) return;
    armed = false;
    for (uint32_t k = 0; k < 5; k++) {
      sim::smem::st32(events + 20 * k, 0xC0000002u);
      sim::smem::st32(events + 20 * k + 8, 2000 + k);
    }
    sim::smem::st32(idx, 5);
  });
  static smem_log_record buf[2010];
  static int32_t got;
  static uint32_t lost, remaining;
  hostcomm_test::on_core(chip, [] {
    armed = true;
    got = smem_log_read(0, 2000, buf + 5, &lost, &remaining);
  });
  EXPECT_EQ(got, 2000);
  EXPECT_EQ(lost, 5u);
  EXPECT_EQ(remaining, 0u);
  for (uint32_t k = 0; k < 2000; k++) {
    ASSERT_EQ(buf[5 + k].words[2], 5 + k) << k;  // 5..1999, then the five new ones
    ASSERT_EQ(buf[5 + k].words[0], k < 1995 ? 0xC0000001u : 0xC0000002u) << k;
  }
  for (uint32_t k = 0; k < 5; k++) EXPECT_EQ(buf[k].words[0], 0u) << k;  // nothing before the buffer
}

// Without the timetick (the area set up before the log's start-up attached it) a
// record's time stamp is 0 and the failure is reported.
FW_TEST(SmemLog, WithoutTheTimetickTheTimeStampIsZero) {
  static smem_log_record rec[2];
  static int32_t got;
  static std::string text;
  hostcomm_test::boot(chip, [] {
    msg_capture_start();
    smem_init();
    smem_log_area_init(0);
    smem_log_event6(0, 0x21, 0, 1, 2, 3, 4, 5, 6);
    text = msg_capture_recent(0).text;
    got = smem_log_read(0, 2, rec, nullptr, nullptr);
  });
  chip.run_for(sim::Clock::kTicksPerSecond / 100);
  ASSERT_EQ(got, 2);
  EXPECT_EQ(rec[0].words[1], 0u);
  EXPECT_EQ(rec[1].words[1], 0u);
  EXPECT_EQ(rec[0].words[2], 1u);
  EXPECT_EQ(text, "smem_timetick: Cannot get DAL timetick value.");
}
