// The memory-utility suite from the diag host on a full boot: the system heap's
// calls, the test heap's reuse and merging, and the integrity tests, which catch
// each corrupt block through the assertion hook and leave the heaps usable.
#include <gtest/gtest.h>

#include "firmware_test.h"
#include "tf_kvt_test_support.h"

namespace {

using kvt_test::Row;
using kvt_test::Suite;

void add_utils(Suite& s) {
  const size_t before = s.names().size();
  const auto o = s.run("[KVT]ServicesInitTest", {"utils"});
  ASSERT_EQ(0u, o.result);
  EXPECT_TRUE(o.has("[KVT]services_daltf_utils_init"));
  ASSERT_EQ(before + 20, s.names().size());
}

FW_TEST(TfKvtUtils, SystemHeapCalls) {
  Suite s(chip);
  add_utils(s);
  kvt_test::run_rows(
      s, {
             {"[KVT]Utils:malloc test", {"0"}, 1, {"[KVT]Starting Utils:malloc test"}},
             {"[KVT]Utils:malloc test", {"65537"}, 2, {}},
             {"[KVT]Utils:malloc test", {"65536"}, 0, {"[KVT]malloc succeeded for 65536 bytes"}},
             {"[KVT]Utils:calloc test", {"4", "16"}, 0, {"[KVT]Starting Utils:calloc test", "[KVT]Allocating 4 blocks of 16 bytes each using calloc"}},
             {"[KVT]Utils:calloc test", {"4", "65537"}, 2, {}},
             {"[KVT]Utils:realloc test", {"16", "0"}, 0, {"[KVT]Starting Utils:realloc test", "[KVT]New size zero results in freeing the pointer"}},
             {"[KVT]Utils:realloc test", {"16", "400"}, 0, {"[KVT]New buffer pointer = "}},
             {"[KVT]Utils:integer overflow test", {}, 0, {"[KVT]Starting overflow_test"}},
             {"[KVT]Utils:footer sanity", {}, 0, {"[KVT]Starting Utils:footer sanity test"}},
             {"[KVT]Utils:malloc test", {}, 2, {"[KVT]#of input parameters incorrect: exp 1, got 0"}},
         });
}

FW_TEST(TfKvtUtils, TestHeapReuseAndMerging) {
  Suite s(chip);
  add_utils(s);
  kvt_test::run_rows(s, {
                            {"[KVT]Utils:mem_init_heap test", {}, 0, {"[KVT]Starting Utils:mem_init_heap test", "[KVT]Calling mem_init_heap"}},
                            {"[KVT]Utils:realloc_verify1 test", {}, 0, {"[KVT]calling realloc block for block X"}},
                            {"[KVT]Utils:realloc_verify2 test", {}, 0, {}},
                            {"[KVT]Utils:realloc_verify3 test", {}, 0, {"[KVT]calling realloc block for block Y"}},
                            {"[KVT]Utils:defragmentation1 test pre", {}, 0, {"[KVT]ptrX forward offset = "}},
                            {"[KVT]Utils:defragmentation2 test post", {}, 0, {"[KVT]theBlock forward offset = "}},
                            {"[KVT]Utils:defragmentation3 test middle", {}, 0, {}},
                            {"[KVT]Utils:metadata senitization", {}, 0, {"[KVT]Starting Utils:metadata senitization test"}},
                        });
}

FW_TEST(TfKvtUtils, RandomPairKeepsItsBlocks) {
  Suite s(chip);
  add_utils(s);
  kvt_test::run_rows(s, {
                            {"[KVT]Utils:random free test", {"0"}, 1, {"[KVT]Starting Utils:random free test", "[KVT]Memory not initialized"}},
                            {"[KVT]Utils:random malloc test", {"100"}, 0, {"[KVT]Starting Utils:random malloc test", "[KVT]Storing pointer at index 0"}},
                            {"[KVT]Utils:random malloc test", {"-1"}, 2, {}},
                            {"[KVT]Utils:random malloc test", {"300"}, 0, {"[KVT]Storing pointer at index 1"}},
                            {"[KVT]Utils:random free test", {"1"}, 0, {"[KVT]Freeing memory at index 1", "[KVT]mem_free succeeded for index 1"}},
                            {"[KVT]Utils:random free test", {"1"}, 1, {"[KVT]Freeing memory at index 1", "[KVT]ptr NULL for index 1"}},
                            {"[KVT]Utils:random free test", {"512"}, 2, {"[KVT]Freeing memory at index 512", "[KVT]Index 512 out of bounds"}},
                        });
}

// The parameter errors, the failed allocations, calloc's success and a free of an empty
// slot also reach the host as debug messages, with their values.
FW_TEST(TfKvtUtils, ErrorsAreAlsoSentAsDebugMessages) {
  Suite s(chip);
  add_utils(s);
  s.tool.host.enable_messages(0x1f);
  const struct {
    const char* test;
    std::vector<std::string> args;
    uint32_t result;
    const char* message;
  } rows[] = {
      {"[KVT]Utils:malloc test", {"65537"}, 2, "Invalid input parameters uiSize : 65537"},
      {"[KVT]Utils:malloc test", {"-1"}, 2, "Invalid input parameters uiSize : -1"},
      {"[KVT]Utils:malloc test", {"0"}, 1, "malloc failed for 0 bytes"},
      {"[KVT]Utils:calloc test", {"65537", "4"}, 2, "Invalid input parameters uiNum : 65537, uiSize : 4 "},
      {"[KVT]Utils:calloc test", {"4", "65537"}, 2, "Invalid input parameters uiNum : 4, uiSize : 65537 "},
      {"[KVT]Utils:calloc test", {"65536", "1"}, 0, "Calloc succeeded for 65536 blocks of 1 bytes "},
      {"[KVT]Utils:calloc test", {"4", "16"}, 0, "Calloc succeeded for 4 blocks of 16 bytes "},
      {"[KVT]Utils:realloc test", {"65537", "16"}, 2, "Invalid input parameters uiSize : 65537, uiNewSize: 16 "},
      {"[KVT]Utils:realloc test", {"16", "65537"}, 2, "Invalid input parameters uiSize : 16, uiNewSize: 65537 "},
      {"[KVT]Utils:random malloc test", {"-1"}, 2, "Invalid input parameters uiSize : -1"},
      {"[KVT]Utils:random malloc test", {"0"}, 1, "malloc failed for 0 bytes"},  // the heap gives no block of 0
      {"[KVT]Utils:random free test", {"3"}, 1, "ptr is already null, free failed for buffer at index 3 "},
  };
  for (const auto& r : rows) {
    std::string label = r.test;
    for (const auto& a : r.args) label += " " + a;
    SCOPED_TRACE(label);
    const size_t before = s.tool.host.decoder.messages.size();
    const auto o = s.run(r.test, r.args);
    EXPECT_EQ(r.result, o.result) << o.all();
    std::vector<std::string> got;
    const auto& all = s.tool.host.decoder.messages;
    for (size_t i = before; i < all.size(); ++i)
      if (all[i].ss_id == 0 && all[i].level == 0x8) got.push_back(all[i].text);
    EXPECT_EQ(std::vector<std::string>{r.message}, got);
  }
  // The size and the sizes of realloc are checked from 0 to 65536.
  kvt_test::run_rows(s, {{"[KVT]Utils:realloc test", {"65536", "16"}, 0, {"[KVT]calling realloc block from 65536 to 16"}},
                         {"[KVT]Utils:realloc test", {"16", "65536"}, 0, {"[KVT]calling realloc block from 16 to 65536"}},
                         {"[KVT]Utils:malloc test", {"300"}, 0, {"[KVT]Allocating 300 bytes using malloc"}}});
}

// The random pair stores 512 blocks; the 513th allocation is freed again and fails,
// and the last slot still frees.
FW_TEST(TfKvtUtils, RandomPairStoresFiveHundredTwelveBlocks) {
  Suite s(chip);
  add_utils(s);
  for (int i = 0; i < 512; ++i) {
    const auto o = s.run("[KVT]Utils:random malloc test", {"16"});
    ASSERT_EQ(0u, o.result) << i << "\n" << o.all();
    ASSERT_TRUE(o.has("[KVT]Storing pointer at index " + std::to_string(i))) << o.all();
  }
  kvt_test::run_rows(s, {{"[KVT]Utils:random malloc test", {"16"}, 1,
                          {"[KVT]malloc succeeded for 16 bytes", "[KVT]Number of mallocs exceeded."}},
                         {"[KVT]Utils:random free test", {"511"}, 0, {"[KVT]mem_free succeeded for index 511"}}});
}

FW_TEST(TfKvtUtils, IntegrityFailuresAreCaughtAndTheHeapStaysUsable) {
  Suite s(chip);
  add_utils(s);
  kvt_test::run_rows(
      s, {
             {"[KVT]Utils:hdr grd byte integrity test", {}, 0,
              {"[KVT]ERR_FATAL_CALLBACK : !(INTEGRITY_CHECK_ON_USED_HEADER(heap_ptr->magic_num_used, pblk))"}},
             {"[KVT]Utils:double free test", {}, 0, {"[KVT]ERR_FATAL_CALLBACK : !theBlock->free_flag",
                                                      "[KVT]Assertion code 1, expected 1"}},
             {"[KVT]Utils:Boundary Check test", {}, 0, {"[KVT]ERR_FATAL_CALLBACK : BOUNDARY_CHECK(theBlock, heap_ptr)"}},
             {"[KVT]Utils:big_frd_offset test", {}, 0, {"[KVT]ERR_FATAL_CALLBACK : FRD_OFFSET_CHECK(theBlock, heap_ptr)"}},
             {"[KVT]Utils:small_frd_offset test", {}, 0, {"[KVT]Assertion code 4, expected 4"}},
             {"[KVT]Utils:malloc test", {"1000"}, 0, {}},
             {"[KVT]Utils:mem_init_heap test", {}, 0, {}},
         });
}

}  // namespace
