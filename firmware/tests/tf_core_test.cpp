// The framework's core where the host has no interface to it: the registry's
// limits through DalTF_AddTests and DalTF_RemoveTests, the output queue's ring,
// and the framework's own prints. The code runs on the firmware's component task
// of a booted image.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "apttests.h"
#include "chipinfo_target.h"
#include "dalsys_log.h"
#include "daltf_test_support.h"
#include "firmware_test.h"
#include "tf_internal.h"

namespace {

using daltf_test::Req;
using daltf_test::RunReq;
using daltf_test::Tool;

uint32_t pass(uint32_t, const char*[]) { return 0; }

// Registry records of our own: names "T000" ... and their list of pointers.
struct Records {
  explicit Records(size_t n) : names(n), tests(n), list(n) {
    for (size_t i = 0; i < n; ++i) {
      names[i] = "T" + std::to_string(1000 + i).substr(1);
      tests[i] = {names[i].c_str(), reinterpret_cast<TF_AnyFunction>(pass), nullptr, nullptr,
                  TF_KIND_SIMPLE};
      list[i] = &tests[i];
    }
  }
  std::vector<std::string> names;
  std::vector<TF_TestCase> tests;
  std::vector<const TF_TestCase*> list;
};

tf_registry& Registry() { return tf_the_device()->core.registry; }

// Whether the system layer's event log holds the line.
bool Logged(const std::string& text) {
  for (uint32_t age = 0; age < DALSYS_LOG_SLOTS; ++age) {
    const dalsys_log_record* r = dalsys_log_recent(age);
    if (!r) break;
    char buf[256];
    dalsys_log_text(r, buf, sizeof buf);
    if (text == buf) return true;
  }
  return false;
}

FW_TEST(TfRegistry, LimitsHolesAndTrim) {
  diag_test::boot(chip);
  Tool tool(chip);
  Records recs(201);
  int32_t full = 0, add_ok = 0;
  uint32_t boot = 0;  // the start-up rows and the sample tests
  tool.host.component([&] {
    boot = tf_registry_count(&Registry());
    ASSERT_EQ(boot, Registry().high_water);
    ASSERT_LE(boot, 180u);
    add_ok = DalTF_AddTests(recs.list.data(), 200 - boot);
    full = DalTF_AddTests(&recs.list[200 - boot], 1);
  });
  EXPECT_EQ(0, add_ok);
  EXPECT_EQ(-1, full);
  // The framework's texts end in their own line end, which the log line adds to.
  EXPECT_TRUE(Logged("[TF] Test manager full. Cannot insert\n\n"));
  EXPECT_EQ(200u, Registry().high_water);

  // Removals leave holes; the next adds take the lowest first.
  uint32_t at20 = 0, at30 = 0;
  tool.host.component([&] {
    // Our records start after the start-up rows and the sample tests.
    const TF_TestCase* two[] = {recs.list[12], recs.list[2]};  // indices boot + 12 and boot + 2
    ASSERT_EQ(0, DalTF_RemoveTests(two, 2));
    EXPECT_EQ(2u, Registry().holes);
    ASSERT_EQ(0, DalTF_AddTests(&recs.list[200 - boot], 1));
    ASSERT_EQ(0, DalTF_AddTests(&recs.list[201 - boot], 1));
    tf_registry_find_name(&Registry(), recs.names[200 - boot].c_str(), &at20);
    tf_registry_find_name(&Registry(), recs.names[201 - boot].c_str(), &at30);
  });
  EXPECT_EQ(boot + 2, at20);
  EXPECT_EQ(boot + 12, at30);
  EXPECT_EQ(0u, Registry().holes);

  // Removing everything above index 0 from the top down trims the mark to 1.
  tool.host.component([&] {
    tf_registry& r = Registry();
    for (uint32_t i = r.high_water; i-- > 1;) {
      const TF_TestCase* t = r.entries[i].test;
      if (t) {
        ASSERT_EQ(0, DalTF_RemoveTests(&t, 1)) << i;
      }
    }
  });
  EXPECT_EQ(1u, Registry().high_water);
  EXPECT_EQ(0u, Registry().holes);
  EXPECT_EQ(1u, tf_registry_count(&Registry()));
}

FW_TEST(TfRegistry, RunningTestIsNotRemoved) {
  diag_test::boot(chip);
  Tool tool(chip);
  const uint32_t sleep = tool.list().at("[SAMPLE] Test Sleep Function");
  // Ten iterations of 50 ms each: still running when the removal comes.
  tool.ask_all({RunReq(0, sleep, 10, 50, 0, {"1000"})});
  int32_t r = 0;
  tool.host.component([&] {
    const TF_TestCase* t = Registry().entries[sleep].test;
    r = DalTF_RemoveTests(&t, 1);
  });
  EXPECT_EQ(-1, r);
  EXPECT_TRUE(
      Logged("[TF] Test [SAMPLE] Test Sleep Function is in running state. Cannot remove\n\n"));
  EXPECT_NE(nullptr, Registry().entries[sleep].test);
}

// Queue operations on a 128-byte ring: insert `length` bytes, or remove one item
// (result: its length).
struct QueueStep {
  bool insert;
  uint32_t length;
  int32_t result;
};

FW_TEST(TfQueue, ItemsAcrossTheEndReadBackWhole) {
  diag_test::boot(chip);
  diag_test::Host host(chip);
  const QueueStep steps[] = {
      {true, 50, 0},                   // 56 bytes at 0
      {true, 50, 0},                   // 56 at 56
      {true, 50, -1},                  // 14 left before the end after the reserve, none at the base
      {false, 0, 50},                  // read moves to 56
      {true, 50, 0},                   // header and 10 bytes at 112, 40 at the base
      {false, 0, 50}, {false, 0, 50},  // the wrapped item, whole
      {false, 0, 0},                   // empty
      {true, 99, 0},                   // odd length, padded to 100 + 6, across the end
      {true, 13, 0},                   // 20 bytes between write and read
      {false, 0, 99}, {false, 0, 13}, {true, 80, 0},  // ends 4 bytes before the end
      {false, 0, 80},  // the reader skips that tail; empty, both offsets back to 0
  };
  host.component([&] {
    tf_queue q;
    ASSERT_EQ(0, tf_queue_init(&q, 2, 520, 0));
    std::deque<std::vector<uint8_t>> live;
    for (size_t n = 0; n < sizeof steps / sizeof steps[0]; ++n) {
      const QueueStep& s = steps[n];
      if (s.insert) {
        std::vector<uint8_t> in(s.length);
        for (uint32_t i = 0; i < s.length; ++i) in[i] = static_cast<uint8_t>(n * 31 + i);
        EXPECT_EQ(s.result, tf_queue_insert(&q, in.data(), s.length)) << "step " << n;
        if (s.result == 0) live.push_back(in);
      } else {
        uint8_t out[600] = {};
        ASSERT_EQ(s.result, tf_queue_remove(&q, out, sizeof out)) << "step " << n;
        if (s.result > 0) {
          EXPECT_EQ(live.front(), std::vector<uint8_t>(out, out + s.result)) << "step " << n;
          live.pop_front();
        }
      }
    }
    EXPECT_EQ(0u, q.read);
    EXPECT_EQ(0u, q.write);
    tf_queue_deinit(&q);
  });
}

FW_TEST(TfQueue, FullQueueRefusesOrDropsTheOldest) {
  diag_test::boot(chip);
  diag_test::Host host(chip);
  host.connect();
  host.enable_messages();
  uint32_t queued = 0, dropped = 0, count_after = 0;
  int32_t refused = 0, kept = 0, first = -1;
  host.component([&] {
    tf_queue q;
    ASSERT_EQ(0, tf_queue_init(&q, 500, 520, 0));
    uint8_t item[520] = {};
    uint32_t bytes = 0;
    for (uint32_t i = 0; tf_queue_insert(&q, item, 100) == 0; ++i) bytes += 106;
    queued = bytes;
    refused = tf_queue_insert(&q, item, 100);
    // Overwrite on: the oldest goes, the newest stays.
    q.overwrite = 1;
    const uint32_t before = q.count;
    item[0] = 0xAB;
    kept = tf_queue_insert(&q, item, 100);
    dropped = q.dropped;
    count_after = q.count - before;
    uint8_t out[520];
    while (q.count > 1) tf_queue_remove(&q, out, sizeof out);
    tf_queue_remove(&q, out, sizeof out);
    first = out[0];
    tf_queue_deinit(&q);
  });
  EXPECT_GE(queued, 32000u - 106u - 2u);
  EXPECT_LE(queued, 32000u - 2u);
  EXPECT_EQ(-1, refused);
  EXPECT_EQ(0, kept);
  EXPECT_EQ(1u, dropped);
  EXPECT_EQ(0u, count_after);
  EXPECT_EQ(0xAB, first);
  std::vector<std::string> prints = daltf_test::TfPrints(host);
  EXPECT_NE(prints.end(),
            std::find(prints.begin(), prints.end(), "daltf:Insertion failed. Queue full\n"));
}

FW_TEST(TfOutput, DroppedLinesSetReplyBitTwoAndLongLinesAreCut) {
  diag_test::boot(chip);
  Tool tool(chip);
  tool.drain();
  tool.host.component([] {
    tf_output_set_overwrite(1);
    // 32000 bytes hold 60 lines of 512 characters (526 bytes each): the 61st drops the first.
    const std::string line(600, 'x');
    for (int i = 0; i < 62; ++i) DalTF_Printf(TF_PRINTF_RESERVED, "%s", line.c_str());
  });
  daltf_test::OutputRecord o = tool.output();
  EXPECT_EQ(1 | 2 | 4, o.flags);
  EXPECT_EQ(512u, o.text.size());
  EXPECT_EQ(std::string(512 - 13, 'x'), o.text.substr(13));
  EXPECT_EQ(1 | 2, tool.output().flags);  // the drop is reported once
}

FW_TEST(TfOutput, FrameworkPrintsAreCutToNinetyNineCharacters) {
  diag_test::boot(chip);
  diag_test::Host host(chip);
  host.connect();
  host.enable_messages();
  const std::string text(150, 'p');
  host.component([&] {
    tf_osal_print(2, "%s", text.c_str());
    tf_osal_print(4, "%s", text.c_str());
  });
  EXPECT_TRUE(Logged("[TF] " + std::string(99, 'p') + "\n"));
  std::vector<std::string> prints = daltf_test::TfPrints(host);
  EXPECT_NE(prints.end(), std::find(prints.begin(), prints.end(), "daltf:" + std::string(99, 'p')));
}

FW_TEST(TfSuiteHelpers, SleepMemoryRegionAndExpectedChipInformation) {
  diag_test::boot(chip);
  Tool tool(chip);
  tool.drain();
  uint32_t slept = 1, region = 0, no_info = 1, too_big = 1;
  uint64_t start = 0, end = 0;
  DALSYSMemInfo info = {}, info_big = {};
  apttests_chip_info chip_info = {};
  tool.host.component([&] {
    start = sim::Chip::current().clock().now();
    slept = apttests_sleep(2000);
    end = sim::Chip::current().clock().now();
    DALSYSMemHandle h = nullptr;
    region = apttests_mem_region(&h, &info, 256, "bench");
    no_info = apttests_mem_region(&h, nullptr, 256, "bench");
    too_big = apttests_mem_region(&h, &info_big, 0xFFFFFFF0u, "huge");
    apttests_expected_chip_info(&chip_info);
  });
  EXPECT_EQ(0u, slept);
  EXPECT_GE(end - start, 2000u * sim::Clock::kTicksPerSecond / 1000000);
  EXPECT_EQ(1u, region);
  EXPECT_EQ(256u, info.dwLen);
  EXPECT_EQ(0u, no_info);
  EXPECT_EQ(126u, chip_info.chip_id);
  EXPECT_EQ(32u, chip_info.family);
  EXPECT_EQ(255u, chip_info.modem_support);
  EXPECT_STREQ(CHIPINFO_TARGET_ID_TEXT, chip_info.id_text);
  EXPECT_EQ(0u, too_big);
  std::vector<daltf_test::OutputRecord> out = tool.drain();
  ASSERT_EQ(2u, out.size());
  EXPECT_EQ("Invalid Input to Function", out[0].text.substr(13));
  EXPECT_EQ(0u, out[0].instance);  // printed by no test run
  EXPECT_EQ("Allocation for huge failed", out[1].text.substr(13));
}

}  // namespace
