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
#include "dalsys_test_support.h"
#include "firmware_test.h"
#include "sys_heap.h"
#include "tf_internal.h"
#include "timetick.h"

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
bool Logged(const std::string& text) { return dalsys_test::logged_recently(text, DALSYS_LOG_SLOTS); }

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

const TF_TestCase kRecA = {"Rec A", reinterpret_cast<TF_AnyFunction>(pass), nullptr, nullptr, TF_KIND_SIMPLE};
const TF_TestCase kRecB = {"Rec B", reinterpret_cast<TF_AnyFunction>(pass), nullptr, nullptr, TF_KIND_SIMPLE};
const TF_TestCase kRecC = {"Rec Cc", reinterpret_cast<TF_AnyFunction>(pass), nullptr, nullptr, TF_KIND_SIMPLE};
const TF_TestCase kRecD = {"Rec D", reinterpret_cast<TF_AnyFunction>(pass), nullptr, nullptr, TF_KIND_SIMPLE};
const TF_TestCase kNoName = {nullptr, reinterpret_cast<TF_AnyFunction>(pass), nullptr, nullptr, TF_KIND_SIMPLE};

void ExpectInstances(const tf_entry* e, uint8_t state, const char* where) {
  for (uint32_t i = 0; i < e->instance_count; ++i) {
    EXPECT_EQ(-1, e->instances[i].number) << where << " " << i;
    EXPECT_EQ(state, e->instances[i].state) << where << " " << i;
    EXPECT_EQ(nullptr, e->instances[i].slot) << where << " " << i;
  }
}

// A registry of three entries with two instances each, on its own: adds, holes,
// the trimmed mark, the instances, and the memory it gives back.
FW_TEST(TfRegistry, SmallRegistryFillsHolesTrimsAndClaimsInstances) {
  diag_test::boot(chip);
  Tool tool(chip);
  tool.drain();
  tool.host.component([&] {
    const uint32_t heap = sys_mem_heap.used_bytes;
    tf_registry r;
    ASSERT_EQ(0, tf_registry_init(&r, 3, 2));
    EXPECT_EQ(3u, r.capacity);
    EXPECT_EQ(1u, r.valid);
    EXPECT_EQ(0u, r.high_water);
    for (uint32_t i = 0; i < 3; ++i) {
      EXPECT_EQ(2u, r.entries[i].instance_count);
      EXPECT_EQ(nullptr, r.entries[i].test);
      ExpectInstances(&r.entries[i], TF_INST_FREE, "built");
    }
    EXPECT_EQ(nullptr, tf_registry_entry(&r, 0));
    EXPECT_EQ(-1, tf_registry_add(&r, nullptr));
    EXPECT_EQ(-1, tf_registry_add(&r, &kNoName));
    ASSERT_EQ(0, tf_registry_add(&r, &kRecA));
    EXPECT_EQ(1u, r.high_water);
    EXPECT_EQ(5u, r.entries[0].name_len);
    ExpectInstances(&r.entries[0], TF_INST_STOPPED, "added");
    EXPECT_EQ(0, tf_registry_add(&r, &kRecA));  // the name exists: nothing added
    EXPECT_EQ(1u, r.high_water);
    ASSERT_EQ(0, tf_registry_add(&r, &kRecB));
    ASSERT_EQ(0, tf_registry_add(&r, &kRecC));
    EXPECT_EQ(6u, r.entries[2].name_len);
    EXPECT_EQ(3u, tf_registry_count(&r));
    EXPECT_EQ(-1, tf_registry_add(&r, &kRecD));  // full
    EXPECT_EQ(3u, r.high_water);

    uint32_t at = 9;
    EXPECT_EQ(&r.entries[1], tf_registry_find_name(&r, "Rec B", &at));
    EXPECT_EQ(1u, at);
    EXPECT_EQ(&r.entries[2], tf_registry_find_name(&r, "Rec Cc", nullptr));
    EXPECT_EQ(nullptr, tf_registry_find_name(&r, "Rec C", &at));
    EXPECT_EQ(&r.entries[2], tf_registry_entry(&r, 2));
    EXPECT_EQ(nullptr, tf_registry_entry(&r, 3));

    // Instances: numbers claimed in order, found while not free, released to -1.
    tf_entry* b = &r.entries[1];
    EXPECT_EQ(nullptr, tf_instance_find(b, 5));
    EXPECT_EQ(&b->instances[0], tf_instance_claim(b, 5));
    EXPECT_EQ(&b->instances[1], tf_instance_claim(b, 6));
    EXPECT_EQ(nullptr, tf_instance_claim(b, 7));
    EXPECT_EQ(&b->instances[1], tf_instance_find(b, 6));
    b->instances[0].state = TF_INST_RUNNING;
    b->instances[0].slot = reinterpret_cast<tf_run_slot*>(&r);
    EXPECT_EQ(-1, tf_registry_remove(&r, &kRecB));  // a running instance keeps it
    EXPECT_EQ(&kRecB, b->test);
    tf_instance_release(&b->instances[0]);
    EXPECT_EQ(-1, b->instances[0].number);
    EXPECT_EQ(TF_INST_STOPPED, b->instances[0].state);
    EXPECT_EQ(nullptr, b->instances[0].slot);
    EXPECT_EQ(&b->instances[0], tf_instance_claim(b, 8));

    // A hole in the middle keeps the mark; the next add fills it.
    ASSERT_EQ(0, tf_registry_remove(&r, &kRecB));
    EXPECT_EQ(nullptr, b->test);
    EXPECT_EQ(0u, b->name_len);
    ExpectInstances(b, TF_INST_FREE, "removed");
    EXPECT_EQ(nullptr, tf_instance_find(b, 8));
    EXPECT_EQ(1u, r.holes);
    EXPECT_EQ(3u, r.high_water);
    EXPECT_EQ(2u, tf_registry_count(&r));
    EXPECT_EQ(nullptr, tf_registry_entry(&r, 1));
    EXPECT_EQ(-1, tf_registry_remove(&r, &kRecB));
    EXPECT_EQ(-1, tf_registry_remove(&r, nullptr));
    ASSERT_EQ(0, tf_registry_add(&r, &kRecD));
    EXPECT_EQ(&kRecD, b->test);
    EXPECT_EQ(0u, r.holes);
    EXPECT_EQ(3u, r.high_water);
    // Removing the top trims the mark; the lowest leaves a hole below a used entry.
    ASSERT_EQ(0, tf_registry_remove(&r, &kRecC));
    EXPECT_EQ(2u, r.high_water);
    EXPECT_EQ(0u, r.holes);
    ASSERT_EQ(0, tf_registry_remove(&r, &kRecA));
    EXPECT_EQ(2u, r.high_water);
    EXPECT_EQ(1u, r.holes);
    ASSERT_EQ(0, tf_registry_remove(&r, &kRecD));
    EXPECT_EQ(0u, r.high_water);
    EXPECT_EQ(0u, r.holes);
    EXPECT_EQ(0u, tf_registry_count(&r));
    tf_registry_deinit(&r);
    EXPECT_EQ(nullptr, r.entries);
    EXPECT_EQ(0u, r.capacity);
    EXPECT_EQ(0u, r.valid);
    EXPECT_EQ(heap, sys_mem_heap.used_bytes);

    // Instance arrays beyond the heap: the half-built registry is freed again.
    EXPECT_EQ(-1, tf_registry_init(&r, 3, 0x100000));
    EXPECT_EQ(nullptr, r.entries);
    EXPECT_EQ(heap, sys_mem_heap.used_bytes);
  });
  EXPECT_TRUE(Logged("[TF] Test manager full. Cannot insert\n\n"));
  EXPECT_TRUE(Logged("[TF] Test Rec B is in running state. Cannot remove\n\n"));
  const std::vector<std::string> prints = daltf_test::TfPrints(tool.host);
  EXPECT_NE(prints.end(), std::find(prints.begin(), prints.end(), "daltf:Test Rec A already exists\n"));
  EXPECT_NE(prints.end(), std::find(prints.begin(), prints.end(), "daltf:Did not find test to remove\n"));
  daltf_test::OutputRecord o = tool.output();
  EXPECT_EQ("Test Rec A already exists\n", o.text.substr(13));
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

// Overwrite drops the oldest items whatever their length, empty ones too, until the
// new one fits.
FW_TEST(TfQueue, OverwriteDropsEmptyItemsToo) {
  diag_test::boot(chip);
  diag_test::Host host(chip);
  int32_t kept = -9;
  uint32_t empties = 0, left = 0;
  std::vector<uint8_t> out(40);
  host.component([&] {
    tf_queue q;
    ASSERT_EQ(0, tf_queue_init(&q, 2, 40, 0));
    // 128 bytes hold 20 empty items of a 6-byte header each: the 8 bytes left at the
    // end are the 2-byte reserve short of another.
    while (empties < 30 && tf_queue_insert(&q, nullptr, 0) == 0) ++empties;
    q.overwrite = 1;
    const std::vector<uint8_t> item(40, 0x5A);
    kept = tf_queue_insert(&q, item.data(), 40);
    left = q.count;
    while (q.count > 1) tf_queue_remove(&q, out.data(), 40);
    tf_queue_remove(&q, out.data(), 40);
    tf_queue_deinit(&q);
  });
  EXPECT_EQ(20u, empties);
  EXPECT_EQ(0, kept);
  // 46 bytes are needed: the 8 at the end and, after 7 dropped, 42 - 2 at the base.
  EXPECT_EQ(20u - 7u + 1u, left);
  EXPECT_EQ(std::vector<uint8_t>(40, 0x5A), out);
}

// Closing the output layer gives back all it took: its lock too.
FW_TEST(TfOutput, DeinitFreesWhatInitTook) {
  diag_test::boot(chip);
  Tool tool(chip);
  tool.drain();
  uint32_t before = 0, after = 0;
  int32_t again = -9;
  tool.host.component([&] {
    tf_config cfg{};
    ASSERT_EQ(0, tf_config_load(&cfg));
    before = sys_mem_heap.used_bytes;
    tf_output_deinit();
    again = tf_output_init(cfg.max_output_line, cfg.queue_units, cfg.queue_overwrite);
    after = sys_mem_heap.used_bytes;
  });
  EXPECT_EQ(0, again);
  EXPECT_EQ(before, after);

  // A queue of 64 bytes: a line that cannot fit even alone drops the one queued and
  // is lost; the next read finds nothing, and the read after it still reports the drop.
  int32_t empty_read = -9, next_read = -9, third_read = -9;
  uint32_t empty_count = 9;
  tool.host.component([&] {
    tf_config cfg{};
    ASSERT_EQ(0, tf_config_load(&cfg));
    tf_output_deinit();
    ASSERT_EQ(0, tf_output_init(cfg.max_output_line, 1, 1));
    DalTF_Printf(TF_PRINTF_RESERVED, "a");
    DalTF_Printf(TF_PRINTF_RESERVED, "%s", std::string(100, 'x').c_str());
    void* buf = nullptr;
    uint32_t length = 0;
    empty_read = tf_output_get_message(&buf, &length, &empty_count);
    tf_osal_free(buf);
    DalTF_Printf(TF_PRINTF_RESERVED, "b");
    uint32_t count = 0;
    next_read = tf_output_get_message(&buf, &length, &count);
    tf_osal_free(buf);
    DalTF_Printf(TF_PRINTF_RESERVED, "c");
    third_read = tf_output_get_message(&buf, &length, &count);
    tf_osal_free(buf);
    tf_output_deinit();
    tf_output_init(cfg.max_output_line, cfg.queue_units, cfg.queue_overwrite);
  });
  EXPECT_EQ(0, empty_read);
  EXPECT_EQ(0u, empty_count);
  EXPECT_EQ(TF_ERR_OUTPUT_DROPPED, next_read);
  EXPECT_EQ(0, third_read);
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
  // The debug message's descriptor: line 302, mask 0x1C, source "tf_osal".
  bool seen = false;
  for (const auto& m : host.decoder.messages) {
    if (m.ss_id != 77) continue;
    seen = true;
    EXPECT_EQ(302u, m.line);
    EXPECT_EQ(0x1Cu, m.level);
    EXPECT_EQ("tf_osal", m.file);
  }
  EXPECT_TRUE(seen);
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

// A 128-byte ring with items of at most 40 bytes: after each step the result,
// the offsets, the counters and the header written at the item's place.
struct RingStep {
  int32_t length;  // insert that many bytes; negative: remove into a buffer of -length bytes
  int32_t result;
  uint32_t read, write, count;
  int32_t header_at;  // where the inserted item's header lies, -1 none
  uint16_t flags, stored;  // its flags and payload length
};

FW_TEST(TfQueue, OffsetsCountersAndHeadersFollowEachItem) {
  diag_test::boot(chip);
  diag_test::Host host(chip);
  host.connect();
  host.enable_messages();
  const RingStep steps[] = {
      {10, 0, 0, 16, 1, 0, 0x80, 10},
      {45, 0, 0, 62, 2, 16, 0x82, 40},  // cut to the item limit
      {-9, -1, 0, 62, 2, -1, 0, 0},     // a destination too small changes nothing
      {-10, 10, 16, 62, 1, -1, 0, 0},
      {-40, 40, 62, 62, 0, -1, 0, 0},
      {40, 0, 62, 108, 1, 62, 0x80, 40},
      {30, 0, 62, 16, 2, 108, 0x81, 30},  // 14 bytes before the end, 16 at the base
      {-40, 40, 108, 16, 1, -1, 0, 0},
      {-30, 30, 16, 16, 0, -1, 0, 0},  // read to the even end of the wrapped part
      {40, 0, 16, 62, 1, 16, 0x80, 40},
      {40, 0, 16, 108, 2, 62, 0x80, 40},
      {9, 0, 16, 124, 3, 108, 0x80, 9},   // padded to 10, ends 4 bytes before the end
      {8, 0, 16, 14, 4, 0, 0x80, 8},      // the 4-byte tail is skipped: at the base
      {6, -1, 16, 14, 4, -1, 0, 0},       // 12 needed, 0 left before read
      {-40, 40, 62, 14, 3, -1, 0, 0},
      {-40, 40, 108, 14, 2, -1, 0, 0},
      {-40, 9, 0, 14, 1, -1, 0, 0},       // the reader skips the tail too
      {-40, 8, 14, 14, 0, -1, 0, 0},
      {40, 0, 14, 60, 1, 14, 0x80, 40},
      {40, 0, 14, 106, 2, 60, 0x80, 40},
      {8, 0, 14, 120, 3, 106, 0x80, 8},    // leaves exactly 8 bytes before the end
      {10, 0, 14, 8, 4, 120, 0x81, 10},    // 8 bytes are enough to start an item there
      {-40, 40, 60, 8, 3, -1, 0, 0},
      {-40, 40, 106, 8, 2, -1, 0, 0},
      {-40, 8, 120, 8, 1, -1, 0, 0},       // an 8-byte tail is no tail to skip
      {-40, 10, 8, 8, 0, -1, 0, 0},
      {40, 0, 8, 54, 1, 8, 0x80, 40},
      {40, 0, 8, 100, 2, 54, 0x80, 40},
      {22, 0, 8, 0, 3, 100, 0x80, 22},     // ends at the end: the writer goes on at the base
      {-40, 40, 54, 0, 2, -1, 0, 0},
      {-40, 40, 100, 0, 1, -1, 0, 0},
      {-40, 22, 0, 0, 0, -1, 0, 0},        // and so does the reader
  };
  host.component([&] {
    tf_queue q;
    ASSERT_EQ(0, tf_queue_init(&q, 2, 40, 0));
    EXPECT_EQ(128u, q.capacity);
    EXPECT_EQ(40u, q.max_item);
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(q.base) % 2);
    EXPECT_LE(static_cast<size_t>(q.base - static_cast<uint8_t*>(q.allocation)), 1u);
    uint32_t inserted = 0, removed = 0;
    for (size_t n = 0; n < sizeof steps / sizeof steps[0]; ++n) {
      const RingStep& s = steps[n];
      SCOPED_TRACE("step " + std::to_string(n));
      if (s.length >= 0) {
        std::vector<uint8_t> in(static_cast<size_t>(s.length), static_cast<uint8_t>(n));
        EXPECT_EQ(s.result, tf_queue_insert(&q, in.data(), static_cast<uint32_t>(s.length)));
        if (s.result == 0) ++inserted;
      } else {
        std::vector<uint8_t> out(static_cast<size_t>(-s.length), 0xEE);
        EXPECT_EQ(s.result, tf_queue_remove(&q, out.data(), static_cast<uint32_t>(-s.length)));
        if (s.result > 0) ++removed;
      }
      EXPECT_EQ(s.read, q.read);
      EXPECT_EQ(s.write, q.write);
      EXPECT_EQ(s.count, q.count);
      EXPECT_EQ(inserted, q.inserted);
      EXPECT_EQ(removed, q.removed);
      if (s.header_at >= 0) {
        const uint8_t* h = q.base + s.header_at;
        EXPECT_EQ((std::vector<uint8_t>{0xFD, 0xFD, static_cast<uint8_t>(s.flags), static_cast<uint8_t>(s.flags >> 8),
                                        static_cast<uint8_t>(s.stored), static_cast<uint8_t>(s.stored >> 8)}),
                  std::vector<uint8_t>(h, h + 6));
      }
    }
    EXPECT_EQ(0u, q.dropped);
    // A discarded item is not copied, even with a destination at hand.
    const uint8_t five[5] = {1, 2, 3, 4, 5};
    ASSERT_EQ(0, tf_queue_insert(&q, five, 5));
    uint8_t untouched[8] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(5, tf_queue_remove(&q, untouched, TF_Q_DISCARD));
    EXPECT_EQ(std::vector<uint8_t>(8, 0xEE), std::vector<uint8_t>(untouched, untouched + 8));
    tf_queue_deinit(&q);
    EXPECT_EQ(nullptr, q.base);
    EXPECT_EQ(0u, q.capacity);
  });
  std::vector<std::string> prints = daltf_test::TfPrints(host);
  EXPECT_NE(prints.end(), std::find(prints.begin(), prints.end(),
                                    "daltf:input buffer size not sufficient len = 10 size= 9\n"));
}

// A damaged item header or a count that disagrees with the offsets is refused.
FW_TEST(TfQueue, DamagedItemsAreRefused) {
  diag_test::boot(chip);
  diag_test::Host host(chip);
  struct Damage {
    uint32_t at;  // byte of the item's header, or 99: one item more counted
    uint8_t value;
  } damages[] = {{0, 0xFC}, {1, 0x00}, {2, 0x01}, {4, 41}, {99, 0}};
  host.component([&] {
    for (const Damage& d : damages) {
      SCOPED_TRACE("damage at " + std::to_string(d.at));
      tf_queue q;
      ASSERT_EQ(0, tf_queue_init(&q, 2, 40, 0));
      const uint8_t item[12] = {7};
      ASSERT_EQ(0, tf_queue_insert(&q, item, 12));
      if (d.at == 99)
        q.count++;
      else
        q.base[d.at] = d.value;
      uint8_t out[40];
      EXPECT_EQ(-1, tf_queue_remove(&q, out, sizeof out));
      tf_queue_deinit(&q);
    }
  });
  EXPECT_TRUE(Logged("[TF] queue corruption. invalid state\n\n"));
  EXPECT_TRUE(Logged("[TF] Corrupted queue. validation failed\n\n"));
}

FW_TEST(TfQueue, OverwriteDropsTheOldestButNotForAnItemTooBig) {
  diag_test::boot(chip);
  diag_test::Host host(chip);
  host.connect();
  host.enable_messages();
  int32_t big = 0, fits = -1, third = -1;
  uint32_t dropped = 9, count = 9, dropped_after_big = 9;
  uint8_t first = 0;
  host.component([&] {
    tf_queue q;
    ASSERT_EQ(0, tf_queue_init(&q, 1, 100, 1));  // 64 bytes
    const uint8_t a[20] = {1}, b[20] = {2}, c[30] = {3};
    ASSERT_EQ(0, tf_queue_insert(&q, a, 20));  // 26 bytes
    ASSERT_EQ(0, tf_queue_insert(&q, b, 20));  // 52
    EXPECT_EQ(0u, q.dropped);
    fits = tf_queue_insert(&q, c, 30);  // 36 more: the first goes
    dropped = q.dropped;
    count = q.count;
    uint8_t out[100] = {};
    tf_queue_remove(&q, out, sizeof out);
    first = out[0];
    q.dropped = 0;
    const uint8_t huge[58] = {};
    big = tf_queue_insert(&q, huge, 58);  // 64 needed: more than the whole ring
    dropped_after_big = q.dropped;
    third = static_cast<int32_t>(q.count);
    tf_queue_deinit(&q);
  });
  EXPECT_EQ(0, fits);
  EXPECT_EQ(1u, dropped);
  EXPECT_EQ(2u, count);
  EXPECT_EQ(2, first);
  EXPECT_EQ(-1, big);
  EXPECT_EQ(1u, dropped_after_big);  // the last item went trying
  EXPECT_EQ(0, third);
  std::vector<std::string> prints = daltf_test::TfPrints(host);
  EXPECT_NE(prints.end(), std::find(prints.begin(), prints.end(), "daltf:message dropped\n"));
  EXPECT_NE(prints.end(), std::find(prints.begin(), prints.end(), "daltf:Insertion failed. item too big\n"));
}

std::vector<std::string>* g_heard;
void heard_a(const char* t) { g_heard->push_back(std::string("a:") + t); }
void heard_b(const char* t) { g_heard->push_back(std::string("b:") + t); }

FW_TEST(TfOutput, ListenersHearEachLineInOrderAndTheFifthIsRefused) {
  diag_test::boot(chip);
  Tool tool(chip);
  tool.drain();
  std::vector<std::string> heard;
  g_heard = &heard;
  std::vector<uint32_t> reg;
  int32_t printed = -1;
  tool.host.component([&] {
    for (int i = 0; i < 5; ++i) reg.push_back(DalTF_RegisterListener(i % 2 ? heard_b : heard_a));
    printed = DalTF_Printf(TF_PRINTF_RESERVED, "line %d", 7);
  });
  EXPECT_EQ((std::vector<uint32_t>{0, 0, 0, 0, 1}), reg);
  EXPECT_EQ(0, printed);
  ASSERT_EQ(4u, heard.size());
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(i % 2 ? 'b' : 'a', heard[i][0]) << i;
    ASSERT_EQ(2u + 13u + 6u, heard[i].size()) << heard[i];
    EXPECT_EQ("line 7", heard[i].substr(15)) << i;
  }
  daltf_test::OutputRecord o = tool.output();
  EXPECT_EQ(heard[0].substr(2), o.text);
  EXPECT_EQ(0u, o.instance);
  EXPECT_EQ(2, o.type);
  g_heard = nullptr;
  std::vector<std::string> prints = daltf_test::TfPrints(tool.host);
  EXPECT_EQ(prints.end(), std::find(prints.begin(), prints.end(), "daltf:Error inserting message"));
}

FW_TEST(TfOutput, LineThatFindsTheQueueFullIsReported) {
  diag_test::boot(chip);
  Tool tool(chip);
  tool.drain();
  int32_t last = 0;
  int lines = 0;
  tool.host.component([&] {
    tf_output_set_overwrite(0);
    for (; lines < 2000 && last == 0; ++lines) last = DalTF_Printf(TF_PRINTF_RESERVED, "%s", std::string(100, 'q').c_str());
  });
  EXPECT_NE(0, last);
  // 32000 bytes of 128-byte items (a 13-character stamp, 100 characters, the
  // record header and the item header): the 250th is the first refused.
  EXPECT_EQ(250, lines);
  std::vector<std::string> prints = daltf_test::TfPrints(tool.host);
  EXPECT_NE(prints.end(), std::find(prints.begin(), prints.end(), "daltf:Error inserting message"));
}

// The framework's system layer: the time of day split from the timetick's
// milliseconds, the elapsed microseconds, the limit of seven workloops and the
// triggers and locks it refuses.
FW_TEST(TfOsal, TimeOfDayWorkloopLimitAndRefusals) {
  diag_test::boot(chip);
  Tool tool(chip);
  tool.drain();
  // The time of day at a moment past an hour: split from the same millisecond count.
  chip.run_for(sim::Clock::kTicksPerSecond * 3723);
  uint32_t ms = 0, hms[4] = {9, 9, 9, 9};
  uint64_t us = 0, clock_us = 0;
  tool.host.component([&] {
    DalDeviceHandle* tick = nullptr;
    ASSERT_EQ(DAL_SUCCESS, DAL_DeviceAttach(DALDEVICEID_SYSTEMTIMER, &tick));
    ASSERT_EQ(DAL_SUCCESS, DalTimetick_GetMs(tick, &ms));
    tf_osal_time_of_day(&hms[0], &hms[1], &hms[2], &hms[3]);
    DAL_DeviceDetach(tick);
  });
  EXPECT_EQ(ms / 3600000, hms[0]);
  EXPECT_EQ(ms / 60000 % 60, hms[1]);
  EXPECT_EQ(ms / 1000 % 60, hms[2]);
  EXPECT_EQ(ms % 1000, hms[3]);
  EXPECT_EQ(1u, hms[0]);  // an hour and two minutes after the boot
  EXPECT_EQ(2u, hms[1]);
  // The elapsed time is the 32-bit tick count (19.2 MHz) in microseconds.
  tool.host.component([&] {
    us = tf_osal_elapsed_us();
    const uint64_t ticks = sim::Chip::current().clock().now() * 19200000 / sim::Clock::kTicksPerSecond;
    clock_us = (ticks & 0xFFFFFFFFu) * 10 / 192;
  });
  EXPECT_NEAR(static_cast<double>(clock_us), static_cast<double>(us), 2.0);
  EXPECT_GT(us, 0u);

  // Workloops: the framework's own and ours add up to seven; the eighth is refused.
  static uint32_t made, refused;
  static tf_osal_wl* last;
  static int32_t null_trigger, released_trigger, null_enter, null_leave, enter, leave;
  // A record without a handler says so when its event fires, and calls nothing.
  tool.host.component([] {
    tf_osal_wl* bare = nullptr;
    ASSERT_EQ(0u, tf_osal_wl_create(&bare, nullptr, nullptr));
    EXPECT_EQ(0u, tf_osal_wl_trigger(bare, 0));
  });
  chip.run_for(sim::Clock::kTicksPerSecond / 10);
  EXPECT_TRUE(Logged("[TF] null function pointer provided\n\n"));
  tool.host.component([] {
    made = 1;  // the record above
    tf_osal_wl* wl = nullptr;
    while (made < 10 && tf_osal_wl_create(&wl, [](void*, uint32_t) {}, nullptr) == 0) {
      ++made;
      last = wl;
    }
    refused = tf_osal_wl_create(&wl, [](void*, uint32_t) {}, nullptr);
    null_trigger = static_cast<int32_t>(tf_osal_wl_trigger(nullptr, 0));
    tf_osal_wl_release(last);
    released_trigger = static_cast<int32_t>(tf_osal_wl_trigger(last, 0));
    null_enter = static_cast<int32_t>(tf_osal_lock_enter(nullptr));
    null_leave = static_cast<int32_t>(tf_osal_lock_leave(nullptr));
    DALSYSSyncHandle lock = nullptr;
    tf_osal_lock_create(&lock);
    enter = static_cast<int32_t>(tf_osal_lock_enter(lock));
    leave = static_cast<int32_t>(tf_osal_lock_leave(lock));
    tf_osal_lock_destroy(lock);
  });
  EXPECT_GE(made, 2u);
  EXPECT_LT(made, 7u);
  EXPECT_EQ(1u, refused);
  EXPECT_TRUE(Logged("[TF] [tf_osal_wl_create] Exceeded maximum workloop limit. Cannot create a new one\n\n"));
  EXPECT_EQ(1, null_trigger);
  EXPECT_EQ(1, released_trigger);  // a released record is no longer in use
  EXPECT_TRUE(Logged("[TF] Error triggering workloop\n"));
  EXPECT_EQ(1, null_enter);
  EXPECT_EQ(1, null_leave);
  EXPECT_EQ(0, enter);
  EXPECT_EQ(0, leave);
}

}  // namespace
