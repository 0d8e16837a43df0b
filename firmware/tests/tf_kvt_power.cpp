// The power suite's control pair: "[KVT]PowerInitTest" and "[KVT]PowerDeInitTest"
// add and remove the power list (the resource power manager tests, then the
// stability, ULog and NPA tests: 25 records).
#include <cstring>

#include "tf_kvt_power.h"
#include "tf_suite_seams.h"

namespace {

// Registers two control tests that, when run, add or remove the 25 power records as one block.
// tf_suite_power gives the framework the functions that register only the pair; the records
// themselves enter the registry when the init test runs with "all". Both tests take their records
// from power_list(), so the removal passes the same pointers and count as the addition.
#define KVT(...) DalTF_Printf(TF_PRINTF_RESERVED, __VA_ARGS__)

const TF_TestAttributes kAttrs = {75, 0, 0};

// The power list, put together once from the suites' own arrays.
struct PowerList {
  const TF_TestCase* tests[TF_KVT_RPM_TESTS + TF_KVT_STABILITY_TESTS + TF_KVT_ULOG_TESTS + TF_KVT_NPA_TESTS];
  uint32_t count;
};
const PowerList& power_list() {
  static PowerList list;
  // A count of 0 doubles as the "not filled yet" mark, which works because static storage starts
  // zeroed. Later calls skip the loops and return the same 10 + 3 + 5 + 7 entries.
  if (list.count == 0) {
    for (uint32_t i = 0; i < TF_KVT_RPM_TESTS; ++i) list.tests[list.count++] = tf_kvt_rpm_tests[i];
    for (uint32_t i = 0; i < TF_KVT_STABILITY_TESTS; ++i) list.tests[list.count++] = tf_kvt_stability_tests[i];
    for (uint32_t i = 0; i < TF_KVT_ULOG_TESTS; ++i) list.tests[list.count++] = tf_kvt_ulog_tests[i];
    for (uint32_t i = 0; i < TF_KVT_NPA_TESTS; ++i) list.tests[list.count++] = tf_kvt_npa_tests[i];
  }
  return list;
}
static_assert(TF_KVT_RPM_TESTS + TF_KVT_STABILITY_TESTS + TF_KVT_ULOG_TESTS + TF_KVT_NPA_TESTS == 25,
              "the power list holds 25 tests");

bool picks_all(uint32_t argc, const char* argv[]) {
  // Exactly one argument is needed, and only its first three characters are compared, so "all" and
  // "allx" both pass while "al" does not.
  return argc == 1 && argv && argv[0] && std::strncmp(argv[0], "all", 3) == 0;
}

uint32_t power_init_test(uint32_t argc, const char* argv[]) {
  if (!picks_all(argc, argv)) return TF_RESULT_BAD_PARAMS;
  KVT("[KVT]Add power tests");
  const PowerList& l = power_list();
  return DalTF_AddTests(l.tests, l.count) == 0 ? 0 : 1;
}
uint32_t power_deinit_test(uint32_t argc, const char* argv[]) {
  if (!picks_all(argc, argv)) return TF_RESULT_BAD_PARAMS;
  KVT("[KVT]powerDeInitTestFunc: Remove power tests");
  const PowerList& l = power_list();
  const int32_t r = DalTF_RemoveTests(l.tests, l.count);
  // A registry that does not hold the tests counts as success too, so the removal can run twice or
  // without a prior init.
  return r == 0 || r == TF_ERR_NO_SUCH_TEST ? 0 : 1;
}

const TF_ParamDesc kInitParams[] = {{"6", "all", "all - add all power test\n"}};
const TF_ParamDesc kDeInitParams[] = {{"6", "all", "all - remove all power test\n"}};
const TF_TestHelp kInitHelp = {"Power Init", 1, kInitParams};
const TF_TestHelp kDeInitHelp = {"Sanity De-init", 1, kDeInitParams};
const TF_TestCase kInit = {"[KVT]PowerInitTest", reinterpret_cast<TF_AnyFunction>(power_init_test), &kInitHelp,
                           &kAttrs, TF_KIND_SIMPLE};
const TF_TestCase kDeInit = {"[KVT]PowerDeInitTest", reinterpret_cast<TF_AnyFunction>(power_deinit_test),
                             &kDeInitHelp, &kAttrs, TF_KIND_SIMPLE};
const TF_TestCase* const kControl[] = {&kInit, &kDeInit};

int32_t powerAddInitTests() { return DalTF_AddTests(kControl, 2); }
int32_t powerRemoveInitTests() { return DalTF_RemoveTests(kControl, 2); }

}  // namespace

const tf_suite_pair tf_suite_power = {powerAddInitTests, powerRemoveInitTests};
