// The sample tests: what a test looks like to the framework (arguments, help,
// attributes, output, results) and two tests that add and remove tests at run time.
#include "tf_sample_tests.h"

#include <cstdlib>
#include <cstring>

#include "dalsys.h"

namespace {

#define SAMPLE_PRINT(...) DalTF_Printf(TF_PRINTF_RESERVED, __VA_ARGS__)

uint32_t to_u32(const char* s) { return static_cast<uint32_t>(std::strtoul(s, nullptr, 10)); }
bool yes(const char* s) { return s && (s[0] == 'Y' || s[0] == 'y'); }

uint32_t dummy_one(uint32_t, const char*[]) {
  SAMPLE_PRINT("[SAMPLE] Hello World!!");
  return 0;
}

uint32_t dummy_two(uint32_t argc, const char* argv[]) {
  SAMPLE_PRINT("[SAMPLE] Hello World Part 2!!");
  SAMPLE_PRINT("[SAMPLE] dwArg - %d", static_cast<int>(argc));
  if (argc >= 2) {
    SAMPLE_PRINT("[SAMPLE] arg1 %s", argv[0]);
    SAMPLE_PRINT("[SAMPLE] arg2 %s", argv[1]);
  }
  return 0;
}

uint32_t dummy_three(uint32_t argc, const char* argv[]) {
  SAMPLE_PRINT("[SAMPLE] Hello world 3");
  if (argc == 0) return TF_RESULT_BAD_PARAMS;
  if (std::strncmp(argv[0], "fail", 4) == 0) return TF_RESULT_FAIL;
  if (std::strncmp(argv[0], "pass", 4) != 0) return TF_RESULT_BAD_PARAMS;
  if (argc >= 2) SAMPLE_PRINT("[SAMPLE] %s", argv[1]);
  return 0;
}

uint32_t dummy_four(uint32_t argc, const char* argv[]) {
  if (argc >= 2 && argv[0][0] == 'y') SAMPLE_PRINT("[SAMPLE] %s", argv[1]);
  return 0;
}

uint32_t spinner(uint32_t argc, const char* argv[]) {
  if (argc != 5) return TF_RESULT_BAD_PARAMS;
  const bool print = yes(argv[0]);
  const uint32_t outer = to_u32(argv[1]), inner = to_u32(argv[2]);
  if (print)
    for (uint32_t i = 0; i < outer; ++i)
      for (uint32_t j = 0; j < inner; ++j)
        SAMPLE_PRINT("[SAMPLE] %d.%d : %s", static_cast<int>(i), static_cast<int>(j), argv[4]);
  return yes(argv[3]) ? 0 : 1;
}

int32_t stream_hook_1(uint8_t) { return -1; }
int32_t stream_hook_2(uint8_t) { return -1; }
int32_t stream_hook_3(uint8_t) { return -1; }

uint32_t qev(uint32_t argc, const char* argv[]) {
  if (argc != 4) return TF_RESULT_BAD_PARAMS;
  const uint8_t s1 = static_cast<uint8_t>(to_u32(argv[0])),
                s2 = static_cast<uint8_t>(to_u32(argv[1]));
  const uint32_t n = to_u32(argv[2]);
  const bool print = yes(argv[3]);
  stream_hook_1(s1);
  for (uint32_t i = 0; i < n; ++i) {
    stream_hook_1(s2);
    if (print) SAMPLE_PRINT("%s%d\n", "Iteration# ", static_cast<int>(i));
    stream_hook_2(s2);
  }
  stream_hook_2(s1);
  stream_hook_3(s1);
  stream_hook_3(s2);
  return 0;
}

uint32_t sleep_test(uint32_t argc, const char* argv[]) {
  if (argc != 1) return TF_RESULT_BAD_PARAMS;
  const uint32_t t = to_u32(argv[0]);
  SAMPLE_PRINT("[SAMPLE] Sleeping for %d milliseconds!!", static_cast<int>(t));
  DALSYSEventHandle ev = nullptr;
  if (DALSYS_EventCreate(DALSYS_EVENT_ATTR_TIMEOUT_EVENT, &ev, nullptr) != DAL_SUCCESS) {
    SAMPLE_PRINT("Failed to create Timeout Event for Pwr test");
    return 1;
  }
  uint32_t index = 0;
  const DALResult r = DALSYS_EventMultipleWait(&ev, 1, t, &index);
  DALSYS_DestroyObject(ev);
  if (r == DAL_ERROR_TIMEOUT) {
    SAMPLE_PRINT("[SAMPLE] Wokeup after %d milliseconds!!", static_cast<int>(t));
    return 0;
  }
  SAMPLE_PRINT("DALSYS_EventMultipleWait return value: %d", static_cast<int>(r));
  return 1;
}

int32_t g_fail_counter = -1;  // lives for the life of the firmware

uint32_t fail_after_n(uint32_t argc, const char* argv[]) {
  if (argc != 1) return TF_RESULT_BAD_PARAMS;
  const int32_t n = static_cast<int32_t>(to_u32(argv[0]));
  if (g_fail_counter == -1) g_fail_counter = 0;
  if (g_fail_counter != n) {
    SAMPLE_PRINT("[SAMPLE] [%d] Hello World!!", static_cast<int>(g_fail_counter));
    g_fail_counter++;
    return 0;
  }
  SAMPLE_PRINT("[SAMPLE] Ran %d times as asked..So failing now", static_cast<int>(n));
  g_fail_counter = -1;
  return 1;
}

uint32_t dynamic_one(uint32_t, const char*[]) {
  SAMPLE_PRINT("[SAMPLE] Hello World #1 is now dynamic");
  return 0;
}
uint32_t dynamic_two(uint32_t, const char*[]) {
  SAMPLE_PRINT("[SAMPLE] Hello World #2 is now dynamic");
  return 0;
}

#define SAMPLE_TEST(var, name, fn, help, attrs) \
  const TF_TestCase var = {name, reinterpret_cast<TF_AnyFunction>(fn), help, attrs, TF_KIND_SIMPLE}

SAMPLE_TEST(kDynamicOne, "Dynamic Hello World #1", dynamic_one, nullptr, nullptr);
SAMPLE_TEST(kDynamicTwo, "Dynamic Hello World #2", dynamic_two, nullptr, nullptr);
const TF_TestCase* const kDynamic[] = {&kDynamicOne, &kDynamicTwo};

// Adds or removes the two dynamic tests through the framework's handle.
uint32_t change_dummy(bool add) {
  DalDeviceHandle* h = DalTF_SuiteHandle();
  const DalTFInterface* tf = h ? DalTF_Vtbl(h) : nullptr;
  const bool ok = tf && (add ? tf->AddTests(h, kDynamic, 2) : tf->RemoveTests(h, kDynamic, 2)) == 0;
  if (!ok) {
    SAMPLE_PRINT(add ? "Error adding tests" : "Error Removing tests");
    return 1;
  }
  SAMPLE_PRINT(add ? "Added dummy tests" : "Removed dummy tests");
  return 0;
}

uint32_t add_dummy(uint32_t, const char*[]) { return change_dummy(true); }
uint32_t remove_dummy(uint32_t, const char*[]) { return change_dummy(false); }

const TF_TestAttributes kAttrs = {0, 0, 0};
const TF_TestAttributes kSpinnerAttrs = {0, 0, 1};
const TF_TestAttributes kQevAttrs = {0, 0, 2};

const TF_TestHelp kNoParams = {"", 0, nullptr};

const TF_ParamDesc kThreeParams[] = {
    {"2", "pass/fail", nullptr},       {"5", "random string", nullptr},
    {"1", "cmd buffer size", nullptr}, {"4", "random string version 2", nullptr},
    {"0", "thread number", nullptr},   {"3", "useless", nullptr},
    {"6", "useless 2", nullptr},       {"6", "useless 3", nullptr},
};
const TF_TestHelp kThreeHelp = {"", 8, kThreeParams};
const TF_ParamDesc kFourParams[] = {{"6", "print", nullptr}, {"6", "Line", nullptr}};
const TF_TestHelp kFourHelp = {"", 2, kFourParams};
const TF_ParamDesc kQevParams[] = {
    {"0", "stream id 1", nullptr},
    {"0", "stream id 2", nullptr},
    {"5", "# iterations", nullptr},
    {"6", "print tf message?", nullptr},
};
const TF_TestHelp kQevHelp = {"", 4, kQevParams};
const TF_ParamDesc kSleepParams[] = {{"2", "timeoutUsec", nullptr}};
const TF_TestHelp kSleepHelp = {"", 1, kSleepParams};
const TF_ParamDesc kFailParams[] = {{"2", "Failing Iteration", nullptr}};
const TF_TestHelp kFailHelp = {"", 1, kFailParams};

SAMPLE_TEST(kOne, "[SAMPLE] Dummy Test Function One", dummy_one, nullptr, &kAttrs);
SAMPLE_TEST(kTwo, "[SAMPLE] Dummy Test Function Two", dummy_two, &kNoParams, &kAttrs);
SAMPLE_TEST(kThree, "[SAMPLE] Dummy Test Function Three", dummy_three, &kThreeHelp, &kAttrs);
SAMPLE_TEST(kFour, "[SAMPLE] Dummy Test Function Four", dummy_four, &kFourHelp, &kAttrs);
SAMPLE_TEST(kSpinner, "[SAMPLE] Dummy Test Spinner", spinner, nullptr, &kSpinnerAttrs);
SAMPLE_TEST(kQev, "[SAMPLE] Dummy Qev Test", qev, &kQevHelp, &kQevAttrs);
SAMPLE_TEST(kSleep, "[SAMPLE] Test Sleep Function", sleep_test, &kSleepHelp, &kAttrs);
SAMPLE_TEST(kFail, "[SAMPLE] Test Fail After N Iters Function", fail_after_n, &kFailHelp, &kAttrs);
SAMPLE_TEST(kAdd, "[SAMPLE] Add dummy tests", add_dummy, &kNoParams, &kAttrs);
SAMPLE_TEST(kRemove, "[SAMPLE] Remove dummy tests", remove_dummy, &kNoParams, &kAttrs);

}  // namespace

const TF_TestCase* const tf_sample_tests[TF_SAMPLE_TEST_COUNT] = {
    &kOne, &kTwo, &kThree, &kFour, &kSpinner, &kQev, &kSleep, &kFail, &kAdd, &kRemove,
};
