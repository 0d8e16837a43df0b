// The suites' start-up: "apttests" builds the framework (its first attach) and
// keeps the handle the suites register through, then attaches the suite-list
// device, whose Init is the loader. Also the control tests of this layer, which
// add and remove named lists by feature, and the helpers the suites share.
#include "apttests.h"

#include <cstring>

#include "chipinfo_target.h"
#include "dal_props.h"
#include "daltf.h"
#include "daltf_diag.h"
#include "tf_kvt_shared.h"
#include "tf_suite_seams.h"
#include "txt.h"

namespace {

// --- Control tests of this layer ----------------------------------------------------
int32_t add_list(const tf_test_list& l) { return DalTF_AddTests(l.tests, l.count); }
int32_t remove_list(const tf_test_list& l) { return DalTF_RemoveTests(l.tests, l.count); }

bool one_arg(uint32_t argc, const char* argv[], const char* word, size_t n) {
  return argc == 1 && argv && argv[0] && std::strncmp(argv[0], word, n) == 0;
}

uint32_t removed_ok(int32_t r) { return r == 0 || r == TF_ERR_NO_SUCH_TEST ? 0 : 1; }

uint32_t security_init(uint32_t argc, const char* argv[]) {
  DalTF_Printf(TF_PRINTF_RESERVED, "[KVT]Add security assurance tests");
  if (!one_arg(argc, argv, "cm", 2)) return TF_RESULT_BAD_PARAMS;
  const int32_t sum = add_list(tf_list_stack_protection) + services_daltf_utils_init();
  return sum == 0 ? 0 : 1;
}

uint32_t security_deinit(uint32_t argc, const char* argv[]) {
  DalTF_Printf(TF_PRINTF_RESERVED, "[KVT]Remove security assurance tests");
  if (!one_arg(argc, argv, "cm", 2)) return TF_RESULT_BAD_PARAMS;
  // The two answers are summed: one list already gone is a pass, both gone is not.
  const int32_t sum = remove_list(tf_list_stack_protection) + services_daltf_utils_deinit();
  return sum == 0 || sum == TF_ERR_NO_SUCH_TEST ? 0 : 1;
}

// A control test pair that picks one of two lists by its feature argument.
struct FeaturePair {
  const char* add_line;
  const char* remove_line;
  const char* word1;
  size_t n1;
  const tf_test_list* list1;
  const char* word2;
  size_t n2;
  const tf_test_list* list2;
};
const FeaturePair kStability = {"[KVT]Add stability tests",
                                "[KVT]Remove Stability tests",
                                "rpm",
                                3,
                                &tf_list_timer_def2,
                                "ssr",
                                3,
                                &tf_list_restart_stability};
const FeaturePair kSysfeatures = {"[KVT]Add system feature tests",
                                  "[KVT]Remove system feature tests",
                                  "ssr",
                                  3,
                                  &tf_list_sysfeature_restart,
                                  "devcfg",
                                  6,
                                  &tf_list_device_config};

// The list the argument names; null for any other text.
const tf_test_list* pick(const FeaturePair& f, uint32_t argc, const char* argv[]) {
  if (one_arg(argc, argv, f.word1, f.n1)) return f.list1;
  if (one_arg(argc, argv, f.word2, f.n2)) return f.list2;
  return nullptr;
}

uint32_t feature_add(const FeaturePair& f, uint32_t argc, const char* argv[]) {
  DalTF_Printf(TF_PRINTF_RESERVED, "%s", f.add_line);
  const tf_test_list* l = pick(f, argc, argv);
  if (!l) return TF_RESULT_BAD_PARAMS;
  return add_list(*l) == 0 ? 0 : 1;
}

uint32_t feature_remove(const FeaturePair& f, uint32_t argc, const char* argv[]) {
  DalTF_Printf(TF_PRINTF_RESERVED, "%s", f.remove_line);
  const tf_test_list* l = pick(f, argc, argv);
  if (!l) return TF_RESULT_BAD_PARAMS;
  return removed_ok(remove_list(*l));
}

uint32_t stability_init(uint32_t argc, const char* argv[]) {
  return feature_add(kStability, argc, argv);
}
uint32_t stability_deinit(uint32_t argc, const char* argv[]) {
  return feature_remove(kStability, argc, argv);
}
uint32_t sysfeatures_init(uint32_t argc, const char* argv[]) {
  return feature_add(kSysfeatures, argc, argv);
}
uint32_t sysfeatures_deinit(uint32_t argc, const char* argv[]) {
  return feature_remove(kSysfeatures, argc, argv);
}

const TF_TestAttributes kSuiteAttrs = {75, 0, 0};

#define TF_CONTROL_TEST(var, name, fn)                                                        \
  const TF_TestCase var = {name, reinterpret_cast<TF_AnyFunction>(fn), nullptr, &kSuiteAttrs, \
                           TF_KIND_SIMPLE}

TF_CONTROL_TEST(kSecurityInit, "[KVT]SecurityAssuranceInitTest", security_init);
TF_CONTROL_TEST(kSecurityDeInit, "[KVT]SecurityAssuranceDeInitTest", security_deinit);
TF_CONTROL_TEST(kStabilityInit, "[KVT]StabilityInitTest", stability_init);
TF_CONTROL_TEST(kStabilityDeInit, "[KVT]StabilityDeInitTest", stability_deinit);
TF_CONTROL_TEST(kSysfeaturesInit, "[KVT]systemfeaturesInitTest", sysfeatures_init);
TF_CONTROL_TEST(kSysfeaturesDeInit, "[KVT]systemfeaturesDeInitTest", sysfeatures_deinit);

const TF_TestCase* const kSecurityTests[] = {&kSecurityInit, &kSecurityDeInit};
const TF_TestCase* const kStabilityTests[] = {&kStabilityInit, &kStabilityDeInit};
const TF_TestCase* const kSysfeaturesTests[] = {&kSysfeaturesInit, &kSysfeaturesDeInit};

int32_t add_security() { return DalTF_AddTests(kSecurityTests, 2); }
int32_t remove_security() { return DalTF_RemoveTests(kSecurityTests, 2); }
int32_t add_stability() { return DalTF_AddTests(kStabilityTests, 2); }
int32_t remove_stability() { return DalTF_RemoveTests(kStabilityTests, 2); }
int32_t add_sysfeatures() { return DalTF_AddTests(kSysfeaturesTests, 2); }
int32_t remove_sysfeatures() { return DalTF_RemoveTests(kSysfeaturesTests, 2); }

const tf_suite_pair kSecurityPair = {add_security, remove_security};
const tf_suite_pair kStabilityPair = {add_stability, remove_stability};
const tf_suite_pair kSysfeaturesPair = {add_sysfeatures, remove_sysfeatures};

// --- The loader -----------------------------------------------------------------------
struct SuiteRow {
  const char* property;
  const tf_suite_pair* pair;
};
const SuiteRow kSuites[] = {
    {"hwengines_tests", &tf_suite_hwengines},
    {"buses_tests", &tf_suite_buses},
    {"kernel_dal_tests", &tf_suite_kernel_dal},
    {"mproc_tests", &tf_suite_mproc},
    {"power_tests", &tf_suite_power},
    {"systemdrivers_tests", &tf_suite_systemdrivers},
    {"sanity_tests", &tf_suite_sanity},
    {"storage_efs_tests", &tf_suite_storage_efs},
    {"storage_flash_tests", &tf_suite_storage_flash},
    {"storage_sdcc_tests", &tf_suite_storage_sdcc},
    {"services_tests", &tf_suite_services},
    {"systemfeatures_tests", &kSysfeaturesPair},
    {"pmic_tests", &tf_suite_pmic},
    {"kdss_tests", &tf_suite_kdss},
    {"security_assurance_tests", &kSecurityPair},
    {"stability_tests", &kStabilityPair},
};

// --- The suite-list driver ------------------------------------------------------------
struct SuitesDrv {
  DALDrvCtxt base;
  DALDevCtxt dev;
};
SuitesDrv g_suites_drv = {{nullptr, nullptr, 1, sizeof(DALDevCtxt), 0, 0}, {}};
DALClientCtxt g_suites_client;

DALResult Suites_Zero(DalDeviceHandle*) { return DAL_SUCCESS; }
DALResult Suites_Open(DalDeviceHandle*, uint32_t) { return DAL_SUCCESS; }
DALResult Suites_Info(DalDeviceHandle*, DalDeviceInfo*, uint32_t) { return DAL_SUCCESS; }
DALResult Suites_PowerEvent(DalDeviceHandle*, uint32_t, uint32_t) { return DAL_SUCCESS; }
DALResult Suites_SysRequest(DalDeviceHandle*, uint32_t, const void*, uint32_t, void*, uint32_t,
                            uint32_t*) {
  return DAL_ERROR;
}
uint32_t Suites_Detach(DalDeviceHandle* h) {
  return DALFW_Release(static_cast<DALClientCtxt*>(h->pClientCtxt));
}
DALResult Suites_Attach(const char* name, DALDEVICEID id, DalDeviceHandle** ph);

const DalDevice kSuitesInterface = {Suites_Attach, Suites_Detach,     tf_suites_init,
                                    Suites_Zero,   Suites_Open,       Suites_Zero,
                                    Suites_Info,   Suites_PowerEvent, Suites_SysRequest};

DALResult Suites_Attach(const char*, DALDEVICEID id, DalDeviceHandle** ph) {
  if (DALFW_AttachToDevice(id, &g_suites_drv.base, &g_suites_client) != DAL_SUCCESS)
    return DAL_ERROR;
  g_suites_client.DalDevHandle = {DALDEVICE_HANDLE_MAGIC, &kSuitesInterface, &g_suites_client};
  DALFW_AddRef(&g_suites_client);
  *ph = &g_suites_client.DalDevHandle;
  return DAL_SUCCESS;
}

const DALDEVICEID kSuiteIds[] = {DALDEVICEID_TF_SUITES};

}  // namespace

const DALREG_DriverInfo DALTFSuites_DriverInfo = {Suites_Attach, 1, kSuiteIds};

DALResult tf_suites_init(DalDeviceHandle*) {
  DALSYSPropertyHandle props;
  const DALResult r = DALSYS_GetDALPropertyHandle(DALDEVICEID_TF_SUITES, &props);
  if (r != DAL_SUCCESS) return r;
  for (const SuiteRow& row : kSuites) {
    DALSYSPropertyVar v = {};
    if (DALSYS_GetPropertyValue(&props, row.property, 0, &v) == DAL_SUCCESS &&
        v.dwType == DALSYS_PROP_TYPE_UINT32 && v.Val.dwVal == 1)
      row.pair->add();
  }
  return DAL_SUCCESS;
}

void apttests_init(void) {
  DALSYS_InitMod(nullptr);
  DalDeviceHandle* tf = nullptr;
  if (DAL_DeviceAttach(DALDEVICEID_DALTF, &tf) == DAL_SUCCESS && tf) DalTF_SetSuiteHandle(tf);
  DalDeviceHandle* suites = nullptr;
  DAL_DeviceAttach(DALDEVICEID_TF_SUITES, &suites);
}

void tests_register_drivers(void) {
  dal_register_driver(&DALTF_DriverInfo);
  dal_register_driver(&DALTFSuites_DriverInfo);
  tf_kvt_register_string_drivers();
}

uint32_t apttests_sleep(uint32_t time) {
  DALSYSEventHandle ev = nullptr;
  DALResult r = DALSYS_EventCreate(DALSYS_EVENT_ATTR_TIMEOUT_EVENT, &ev, nullptr);
  if (r != DAL_SUCCESS) {
    DalTF_Printf(TF_PRINTF_RESERVED, "[KVT]apttests_sleep failed: DALSYS_EventCreate returned: %d ",
                 static_cast<int>(r));
    return 1;
  }
  uint32_t index = 0;
  r = DALSYS_EventMultipleWait(&ev, 1, time, &index);
  DALSYS_DestroyObject(ev);
  if (r == DAL_ERROR_TIMEOUT) return 0;
  DalTF_Printf(TF_PRINTF_RESERVED,
               "[KVT]apttests_sleep failed: DALSYS_EventMultipleWait returned: %d with eventIndex "
               "value: %d ",
               static_cast<int>(r), static_cast<int>(index));
  return 1;
}

uint32_t apttests_mem_region(DALSYSMemHandle* region, DALSYSMemInfo* info, uint32_t size,
                             const char* name) {
  if (!info || !region) {
    DalTF_Printf(TF_PRINTF_RESERVED, "Invalid Input to Function");
    return 0;
  }
  if (DALSYS_MemRegionAlloc(0x280C40, DALSYS_MEM_ADDR_NOT_SPECIFIED, DALSYS_MEM_ADDR_NOT_SPECIFIED,
                            size, region, nullptr) != DAL_SUCCESS) {
    DalTF_Printf(TF_PRINTF_RESERVED, "Allocation for %s failed", name);
    return 0;
  }
  if (DALSYS_MemInfo(*region, info) != DAL_SUCCESS) {
    DalTF_Printf(TF_PRINTF_RESERVED, "Unable to retrieve mem info for %s", name);
    return 0;
  }
  return 1;
}

void apttests_expected_chip_info(apttests_chip_info* out) {
  out->chip_id = CHIPINFO_TARGET_ID;
  out->family = CHIPINFO_TARGET_FAMILY;
  if (static_cast<size_t>(txt_strlcpy(out->id_text, CHIPINFO_TARGET_ID_TEXT,
                                      sizeof out->id_text)) >= sizeof out->id_text)
    DalTF_Printf(TF_PRINTF_RESERVED, "[KVT]Error: Size mismatch in strlcpy");
  out->modem_support = CHIPINFO_TARGET_MODEM_SUPPORT;
}
