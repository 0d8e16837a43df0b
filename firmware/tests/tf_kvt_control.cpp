// The services and system-driver families' registration: the four sample suites
// (sanity, EFS, flash, SDCC: one record each, one shared function), the services
// control tests ("time", "diag", "utils", "all") and the system-drivers control
// tests (one keyword per driver suite, and "all").
#include <cstring>

#include "tf_kvt_shared.h"
#include "tf_suite_seams.h"

namespace {

#define KVT(...) DalTF_Printf(TF_PRINTF_RESERVED, __VA_ARGS__)

int32_t add_list(const tf_test_list& l) { return DalTF_AddTests(l.tests, l.count); }
int32_t remove_list(const tf_test_list& l) { return DalTF_RemoveTests(l.tests, l.count); }
uint32_t removed_ok(int32_t r) { return r == 0 || r == TF_ERR_NO_SUCH_TEST ? 0 : 1; }

// --- Sample tests -----------------------------------------------------------------------
uint32_t sample_test(uint32_t argc, const char* argv[]) {
  KVT("[KVT]Hello World!");
  if (argc == 0) return TF_RESULT_BAD_PARAMS;
  if (std::strncmp(argv[0], "fail", 4) == 0) return TF_RESULT_FAIL;
  if (std::strncmp(argv[0], "pass", 4) != 0) return TF_RESULT_BAD_PARAMS;
  if (argc > 1) KVT("[KVT]%s", argv[1]);
  return TF_RESULT_PASS;
}

const TF_TestAttributes kAttrs = {75, 0, 0};
const char kNothing[] = "does absolulety nothing";
const TF_ParamDesc kSampleParams[] = {
    {"2", "pass/fail",
     "A value of pass will make the return value Sucess, fail, Failure, and nothing, Bad Parameters"},
    {"5", "random string", kNothing},
    {"1", "cmd buffer size", kNothing},
    {"4", "random string version 2", kNothing},
    {"0", "thread number", kNothing},
    {"3", "useless", nullptr},
    {"6", "useless 2", nullptr},
    {"6", "useless 3", nullptr},
};
const TF_TestHelp kSanityHelp = {"Sanity Sampe Test", 8, kSampleParams};
const TF_TestHelp kSampleHelp = {"Sampe Test", 8, kSampleParams};

#define KVT_TEST(var, name, fn, help) \
  const TF_TestCase var = {name, reinterpret_cast<TF_AnyFunction>(fn), &help, &kAttrs, TF_KIND_SIMPLE}

KVT_TEST(kSanity, "[KVT]SanitySampleTest", sample_test, kSanityHelp);
KVT_TEST(kEfs, "[KVT]EfsSampleTest", sample_test, kSampleHelp);
KVT_TEST(kFlash, "[KVT]FlashSampleTest", sample_test, kSampleHelp);
KVT_TEST(kSdcc, "[KVT]SdccSampleTest", sample_test, kSampleHelp);
const TF_TestCase* const kSanityList[] = {&kSanity};
const TF_TestCase* const kEfsList[] = {&kEfs};
const TF_TestCase* const kFlashList[] = {&kFlash};
const TF_TestCase* const kSdccList[] = {&kSdcc};

int32_t add_sanity() { return DalTF_AddTests(kSanityList, 1); }
int32_t remove_sanity() { return DalTF_RemoveTests(kSanityList, 1); }
int32_t add_efs() { return DalTF_AddTests(kEfsList, 1); }
int32_t remove_efs() { return DalTF_RemoveTests(kEfsList, 1); }
int32_t add_flash() { return DalTF_AddTests(kFlashList, 1); }
int32_t remove_flash() { return DalTF_RemoveTests(kFlashList, 1); }
int32_t add_sdcc() { return DalTF_AddTests(kSdccList, 1); }
int32_t remove_sdcc() { return DalTF_RemoveTests(kSdccList, 1); }

// --- Keyword control --------------------------------------------------------------------
// A keyword matches when the argument's first n characters equal it (at most n
// compared), so a keyword shorter than n must be the whole argument.
struct Keyword {
  const char* word;
  size_t n;
  int32_t (*add)();
  int32_t (*remove)();
};

const Keyword* match(const Keyword* table, size_t count, uint32_t argc, const char* argv[]) {
  if (argc != 1 || !argv[0]) return nullptr;
  for (size_t i = 0; i < count; ++i)
    if (std::strncmp(argv[0], table[i].word, table[i].n) == 0) return &table[i];
  return nullptr;
}

// Services: the three groups at once OR-combine their results.
int32_t add_time() { return add_list(tf_list_legacy_time); }
int32_t remove_time() { return remove_list(tf_list_legacy_time); }
int32_t add_diag() { return add_list(tf_list_diag_service); }
int32_t remove_diag() { return remove_list(tf_list_diag_service); }
int32_t add_utils() { return services_daltf_utils_init(); }
int32_t remove_utils() { return services_daltf_utils_deinit(); }
int32_t add_services_all() { return add_time() | add_diag() | add_utils(); }
int32_t remove_services_all() { return remove_time() | remove_diag() | remove_utils(); }

const Keyword kServices[] = {
    {"time", 4, add_time, remove_time},
    {"diag", 4, add_diag, remove_diag},
    {"utils", 5, add_utils, remove_utils},
    {"all", 3, add_services_all, remove_services_all},
};

uint32_t services_init(uint32_t argc, const char* argv[]) {
  KVT("[KVT]Add services tests");
  if (argc != 1) return TF_RESULT_BAD_PARAMS;
  const Keyword* k = match(kServices, 4, argc, argv);
  if (!k) return TF_RESULT_BAD_PARAMS;
  return k->add() != 0 ? 1 : 0;
}
uint32_t services_deinit(uint32_t argc, const char* argv[]) {
  KVT("[KVT]Remove services tests");
  if (argc != 1) return TF_RESULT_BAD_PARAMS;
  const Keyword* k = match(kServices, 4, argc, argv);
  if (!k) return TF_RESULT_BAD_PARAMS;
  return removed_ok(k->remove());
}

// System drivers: the eight groups at once AND-combine their results, in the
// order timetick, chip information, GPIO interrupt, interrupt controller, busy
// wait, pin control, frequency scaling, clock.
const tf_test_list* const kDriverLists[] = {
    &tf_list_sysdrv_timetick, &tf_list_sysdrv_chipinfo, &tf_list_sysdrv_gpiointctl,
    &tf_list_sysdrv_dalintctl, &tf_list_sysdrv_busywait, &tf_list_sysdrv_tlmm,
    &tf_list_sysdrv_dcvs,     &tf_list_sysdrv_clkrgm};
int32_t add_drivers_all() {
  int32_t r = add_list(*kDriverLists[0]);
  for (size_t i = 1; i < 8; ++i) r &= add_list(*kDriverLists[i]);
  return r;
}
int32_t remove_drivers_all() {
  int32_t r = remove_list(*kDriverLists[0]);
  for (size_t i = 1; i < 8; ++i) r &= remove_list(*kDriverLists[i]);
  return r;
}
#define KVT_DRIVER(fn, list)                                \
  int32_t add_##fn() { return add_list(list); }             \
  int32_t remove_##fn() { return remove_list(list); }
KVT_DRIVER(tlmm, tf_list_sysdrv_tlmm)
KVT_DRIVER(timetick, tf_list_sysdrv_timetick)
KVT_DRIVER(chipinfo, tf_list_sysdrv_chipinfo)
KVT_DRIVER(busywait, tf_list_sysdrv_busywait)
KVT_DRIVER(gpiointctl, tf_list_sysdrv_gpiointctl)
KVT_DRIVER(dalintctl, tf_list_sysdrv_dalintctl)
KVT_DRIVER(dcvs, tf_list_sysdrv_dcvs)
KVT_DRIVER(clkrgm, tf_list_sysdrv_clkrgm)

const Keyword kDrivers[] = {
    {"all", 3, add_drivers_all, remove_drivers_all},
    {"tlmm", 4, add_tlmm, remove_tlmm},
    {"timetick", 8, add_timetick, remove_timetick},
    {"chipinfo", 8, add_chipinfo, remove_chipinfo},
    {"busywait", 8, add_busywait, remove_busywait},
    {"gpiointctl", 9, add_gpiointctl, remove_gpiointctl},
    {"dalintctl", 9, add_dalintctl, remove_dalintctl},
    {"dcvs", 9, add_dcvs, remove_dcvs},
    {"clkrgm", 6, add_clkrgm, remove_clkrgm},
};

uint32_t drivers_init(uint32_t argc, const char* argv[]) {
  KVT("[KVT]Add systemdriver tests");
  if (argc != 1) return TF_RESULT_BAD_PARAMS;
  const Keyword* k = match(kDrivers, 9, argc, argv);
  if (!k) return TF_RESULT_BAD_PARAMS;
  return k->add() != 0 ? 1 : 0;
}
uint32_t drivers_deinit(uint32_t argc, const char* argv[]) {
  KVT("[KVT]Remove systemdriver tests");
  if (argc != 1) return TF_RESULT_BAD_PARAMS;
  const Keyword* k = match(kDrivers, 9, argc, argv);
  if (!k) return TF_RESULT_BAD_PARAMS;
  return removed_ok(k->remove());
}

const TF_ParamDesc kServicesInitParam[] = {
    {"6", "time/diag/utils/all",
     "time - add time services testdiag - add Diag services testutils - add Utils services testall - add "
     "all services test"}};
const TF_ParamDesc kServicesDeInitParam[] = {
    {"6", "time/diag/utils/all",
     "time - remove time services testdiag - remove diag services testutils - add Utils services testall - "
     "remove all services test"}};
const TF_ParamDesc kDriversInitParam[] = {
    {"6", "DriverName",
     "all - add all systemdriver teststlmm - all tlmm driver tests \ndcvs - all dcvs driver tests \n"
     "timetick - all timetick driver tests \nbusywait - all busywait driver tests \nchipinfo - all chipinfo "
     "driver tests \ngpiointctl - all gpio intctl driver tests \ndalintctl - all dal intctl driver tests \n"
     "clkrgm - all clock regime driver tests"}};
const TF_ParamDesc kDriversDeInitParam[] = {
    {"6", "DriverName",
     "all - remove all systemdriver tests \ntlmm - remove all tlmm driver tests \ndcvs - remove all dcvs "
     "driver tests \ntimetick - remove all timetick driver tests \nbusywait - remove all busywait driver "
     "tests \nchipinfo - remove all chipinfo driver tests \ngpiointctl - remove all gpio intctl driver "
     "tests \ndalintctl - remove all dal intctl driver tests \nclkrgm - remove all clock regime driver tests"}};
const TF_TestHelp kServicesInitHelp = {"Services De-init", 1, kServicesInitParam};
const TF_TestHelp kServicesDeInitHelp = {"Services De-init", 1, kServicesDeInitParam};
const TF_TestHelp kDriversInitHelp = {"SystemDrivers Init", 1, kDriversInitParam};
const TF_TestHelp kDriversDeInitHelp = {"Sanity De-init", 1, kDriversDeInitParam};

KVT_TEST(kServicesInit, "[KVT]ServicesInitTest", services_init, kServicesInitHelp);
KVT_TEST(kServicesDeInit, "[KVT]ServicesDeInitTest", services_deinit, kServicesDeInitHelp);
KVT_TEST(kDriversInit, "[KVT]SystemDriversInitTest", drivers_init, kDriversInitHelp);
KVT_TEST(kDriversDeInit, "[KVT]SystemDriversDeInitTest", drivers_deinit, kDriversDeInitHelp);
const TF_TestCase* const kServicesControl[] = {&kServicesInit, &kServicesDeInit};
const TF_TestCase* const kDriversControl[] = {&kDriversInit, &kDriversDeInit};

int32_t add_services() { return DalTF_AddTests(kServicesControl, 2); }
int32_t remove_services() { return DalTF_RemoveTests(kServicesControl, 2); }
int32_t add_drivers() { return DalTF_AddTests(kDriversControl, 2); }
int32_t remove_drivers() { return DalTF_RemoveTests(kDriversControl, 2); }

}  // namespace

const tf_suite_pair tf_suite_sanity = {add_sanity, remove_sanity};
const tf_suite_pair tf_suite_storage_efs = {add_efs, remove_efs};
const tf_suite_pair tf_suite_storage_flash = {add_flash, remove_flash};
const tf_suite_pair tf_suite_storage_sdcc = {add_sdcc, remove_sdcc};
const tf_suite_pair tf_suite_services = {add_services, remove_services};
const tf_suite_pair tf_suite_systemdrivers = {add_drivers, remove_drivers};
