// The inter-processor test helpers: the performance figures and their print forms,
// decimal text, buffers, the processor-clock vote and event arrays.
#include "mproc_test_helpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "daltf_test_support.h"
#include "diag_test_support.h"
#include "firmware_test.h"
#include "npa_test_support.h"
#include "sys_heap.h"
#include "tf_kvt_seams_test_support.h"

namespace {

using daltf_test::Tool;

std::vector<std::string> texts(Tool& tool) {
  std::vector<std::string> out;
  for (const auto& o : tool.drain()) out.push_back(o.text.size() > 13 ? o.text.substr(13) : o.text);
  return out;
}

TEST(MprocHelpers, PerformanceDecimalTextAndDigits) {
  mproc_perf_result r{};
  ASSERT_EQ(mprocTestComputePerf(100, 512, 200.0f, 50.0f, &r), 0u);
  EXPECT_FLOAT_EQ(r.kbytes, 100.0f);
  EXPECT_FLOAT_EQ(r.rate_kbytes_per_s, 500.0f);
  EXPECT_FLOAT_EQ(r.latency_ms, 2.0f);
  EXPECT_FLOAT_EQ(r.cpu_percent, 50.0f);
  EXPECT_EQ(r.transfers, 100u);
  char text[12] = "x";
  ASSERT_EQ(mprocTestDecimalText(0, text), 0u);
  EXPECT_STREQ(text, "");
  ASSERT_EQ(mprocTestDecimalText(1230, text), 0u);
  EXPECT_STREQ(text, "1230");
  ASSERT_EQ(mprocTestDecimalText(4294967295u, text), 0u);
  EXPECT_STREQ(text, "4294967295");
  for (auto [v, n] : std::vector<std::pair<int32_t, uint32_t>>{{0, 0}, {7, 1}, {1230, 4}, {-45, 2}, {INT32_MIN, 10}})
    EXPECT_EQ(mprocTestDigitCount(v), n) << v;
  EXPECT_EQ(mprocTestCompareText("abc", "abc"), 0);
  EXPECT_NE(mprocTestCompareText("abc", "abd"), 0);
}

FW_TEST(MprocHelpers, PrintFormsBuffersClockAndEvents) {
  diag_test::boot(chip);
  Tool tool(chip);
  mproc_perf_result r{};
  mprocTestComputePerf(100, 512, 200.0f, 0.5f, &r);
  uint32_t results[8] = {};
  uint32_t* buf = nullptr;
  npa_client_handle cpu = nullptr;
  tool.host.component([&] {
    results[0] = mprocTestPrintPerf(&r, 1);
    results[1] = mprocTestPrintPerf(&r, 2);
    results[2] = mprocTestPrintPerf(nullptr, 0);
    results[3] = mprocTestPrintPerf(&r, 7);
    results[4] = mprocTestCreateBuffer(&buf, 64, 16);
    results[5] = mprocTestCreateBuffer(&buf, 16, 5);  // more words than the buffer holds
    results[6] = mprocTestClockMax(&cpu);
    results[7] = mprocTestDestroyBuffer(nullptr);
  });
  EXPECT_EQ(std::vector<uint32_t>(results, results + 8), (std::vector<uint32_t>{0, 0, 1, 0, 0, 1, 0, 1}));
  const std::vector<std::string> out = texts(tool);
  const std::vector<std::string> want = {
      "Test(ms) #Transfer  Latency(ms)/Trsfr FwdBytes  RetBytes  TotKBytes   DataRate(Kbytes/sec)  CpuUtil(%)",
      "200.00      100    2.00    512     512   100.00    500.00      0.50%\n",
      "Result structure passed is NULL",
      "Invalid print format",
      "Error allocating local buffer, malloc returned",
      // Whether "/core/cpu" is defined at this point of the boot decides the line.
      cpu ? "[KVT]Running clock on max frequency"
          : "[KVT]NPA Resource unavailable, running the test on default frequency",
      "Buffer to be destroyed is NULL"};
  EXPECT_EQ(out, want);
  ASSERT_NE(buf, nullptr);
  for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(buf[i], i);
  DALSYSEventHandle events[3] = {};
  const uint32_t attrs[3] = {DALSYS_EVENT_ATTR_NORMAL, DALSYS_EVENT_ATTR_TIMEOUT_EVENT, DALSYS_EVENT_ATTR_NORMAL};
  uint32_t made = 9, gone = 9, released = 9, freed = 9;
  tool.host.component([&] {
    made = mprocTestCreateEventObj(events, attrs, 3);
    gone = mprocTestDestroyEventObj(events, 3);
    released = mprocTestClockRelease(cpu);
    freed = mprocTestDestroyBuffer(buf);
  });
  EXPECT_EQ(made, 0u);
  EXPECT_EQ(gone, 0u);
  EXPECT_EQ(released, 0u);
  EXPECT_EQ(freed, 0u);
}

// The long print form, one line a figure; the helpers refuse a missing record, buffer
// or array with 1 and say why; releasing no client is no error.
FW_TEST(MprocHelpers, LongPrintFormAndMissingArguments) {
  diag_test::boot(chip);
  Tool tool(chip);
  mproc_perf_result r{};
  mprocTestComputePerf(100, 512, 200.0f, 0.5f, &r);
  uint32_t results[7] = {};
  tool.host.component([&] {
    results[0] = mprocTestPrintPerf(&r, 0);
    results[1] = mprocTestComputePerf(1, 1, 1.0f, 0.0f, nullptr);
    results[2] = mprocTestDecimalText(5, nullptr);
    const uint32_t attr = DALSYS_EVENT_ATTR_NORMAL;
    results[3] = mprocTestCreateEventObj(nullptr, &attr, 1);
    DALSYSEventHandle ev = nullptr;
    results[4] = mprocTestCreateEventObj(&ev, nullptr, 1);
    results[5] = mprocTestDestroyEventObj(nullptr, 1);
    results[6] = mprocTestClockRelease(nullptr);
  });
  EXPECT_EQ(std::vector<uint32_t>(results, results + 7), (std::vector<uint32_t>{0, 1, 1, 1, 1, 1, 0}));
  const std::vector<std::string> want = {
      "Test Duration          :200.000000 ms\n",
      "Num of SMD Transfer completed:100\n",
      "Latency per Transfer  :2.000000 ms\n",
      "Num of Forward bytes per transfer :512\n",
      "Num of Returned bytes per transfer :512\n",
      "Num bytes transferred  :100.000000 KBytes\n",
      "Data Transfer Rate     :500.000000 KBytes/sec\n",
      "Average CPU Utilization :0.500000%\n",
      "Result structure passed is NULL",
      "Destination Buffer Null",
      "Null pointer exception in mprocTestCreateEventObj",
      "Null pointer exception in mprocTestCreateEventObj",
      "dalTestEvent Handle to be destroyed is NULL",
      "NPA Handle to be destroyed is NULL, no resource to destroy"};
  EXPECT_EQ(texts(tool), want);
}

}  // namespace

namespace {

// The clock vote asks "/core/cpu" for its maximum and gives it back on release; an
// event array that fails part-way leaves no event behind and says with which code;
// destroying an array stops at the first object that cannot go.
FW_TEST(MprocHelpers, ClockVoteAndEventArrayFailures) {
  diag_test::boot(chip);
  Tool tool(chip);
  // The processor clock resource, recording what its clients ask.
  // The image's "/core/cpu" is a marker that takes no clients: the vote goes to a
  // resource of the test's instead.
  static npa_test::TestNode node("/test/core_cpu", &npa_max_plugin, 0xFFFFFFFF);
  seams_test::redirect_clients("/core/cpu", "/test/core_cpu");
  npa_client_handle cpu = nullptr;
  uint32_t start_heap = 0, failed_heap = 0;
  uint32_t made = 9;
  tool.host.component([&] {
    npa_define_node(&node.node, nullptr, nullptr, nullptr);
    node.calls.clear();
    mprocTestClockMax(&cpu);
    mprocTestClockRelease(cpu);
    start_heap = sys_mem_heap.used_bytes;
    DALSYSEventHandle events[3] = {};
    // A timer and a timeout at once is no event.
    const uint32_t attrs[3] = {DALSYS_EVENT_ATTR_NORMAL, DALSYS_EVENT_ATTR_TIMEOUT_EVENT,
                               DALSYS_EVENT_ATTR_TIMEOUT_EVENT | DALSYS_EVENT_ATTR_TIMER_EVENT};
    made = mprocTestCreateEventObj(events, attrs, 3);
    failed_heap = sys_mem_heap.used_bytes;
  });
  ASSERT_NE(cpu, nullptr);
  std::vector<std::pair<uint32_t, uint32_t>> asked;  // client type, state
  for (const auto& c : node.calls) asked.emplace_back(c.client_type, c.state);
  EXPECT_EQ(asked, (std::vector<std::pair<uint32_t, uint32_t>>{{NPA_CLIENT_REQUIRED, 0xFFFFFFFF},
                                                               {NPA_CLIENT_REQUIRED, 0}}));
  EXPECT_EQ(made, 1u);
  EXPECT_EQ(failed_heap, start_heap);
  EXPECT_EQ(texts(tool), (std::vector<std::string>{"[KVT]Running clock on max frequency",
                                                   "DalSys Event Create Failed with error code : -1 "}));

  uint32_t gone = 9, last = 9, one_heap = 0, empty_heap = 0;
  tool.host.component([&] {
    const uint32_t attrs[2] = {DALSYS_EVENT_ATTR_NORMAL, DALSYS_EVENT_ATTR_NORMAL};
    DALSYSEventHandle made_two[2] = {};
    const uint32_t base = sys_mem_heap.used_bytes;
    mprocTestCreateEventObj(made_two, attrs, 2);
    const uint32_t each = (sys_mem_heap.used_bytes - base) / 2;
    uint32_t not_an_object = 0xF;  // no object type the layer knows
    DALSYSEventHandle events[4] = {made_two[0], &not_an_object, made_two[1], &not_an_object};
    gone = mprocTestDestroyEventObj(events, 3);
    one_heap = sys_mem_heap.used_bytes - base - each;  // the last one is still held
    // Only the count given is destroyed: the object behind it is not looked at.
    last = mprocTestDestroyEventObj(&events[2], 1);
    empty_heap = sys_mem_heap.used_bytes - base;
  });
  EXPECT_EQ(gone, 1u);
  EXPECT_EQ(last, 0u);
  EXPECT_EQ(one_heap, 0u);
  EXPECT_EQ(empty_heap, 0u);
  EXPECT_EQ(texts(tool), (std::vector<std::string>{"Destroy Object Failed : -1 "}));

  // With the resource absent the vote makes no client and the test runs as it is.
  seams_test::refuse_clients("/core/cpu");
  npa_client_handle none = reinterpret_cast<npa_client_handle>(1);
  uint32_t result = 9;
  tool.host.component([&] { result = mprocTestClockMax(&none); });
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(texts(tool),
            (std::vector<std::string>{"[KVT]NPA Resource unavailable, running the test on default frequency"}));
}

}  // namespace
