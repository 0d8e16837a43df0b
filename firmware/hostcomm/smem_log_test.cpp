// Shared-memory event logs: the records, index and wrap count as another
// processor reads them, the six-word event across the wrap, and a reader
// that falls behind.
#include <gtest/gtest.h>

#include <vector>

#include "firmware_test.h"
#include "hostcomm_test_support.h"
#include "smem.h"
#include "smem_log.h"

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
