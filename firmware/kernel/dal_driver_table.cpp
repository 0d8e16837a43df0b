// The image's driver list and its named devices. The kernel's drivers are listed
// here; the platform drivers join the list through dal_register_driver before the
// system layer starts.
#include <cstring>

#include "dal_device_internal.h"
#include "dal_timer.h"
#include "timetick.h"

namespace {

constexpr uint32_t kMaxDrivers = 24;

const DALREG_DriverInfo* g_drivers[kMaxDrivers] = {
    &DALTimetick_DriverInfo,
    &DALTimer_DriverInfo,
};
uint32_t g_driver_count = 2;

// "HelmN" and "Hello" share one name hash: each lists both entries (0 and 1) as
// its collisions, so a lookup compares the texts.
static_assert(DAL_StringDeviceHash("HelmN") == DAL_StringDeviceHash("Hello"), "one hash");
const uint32_t kHelloCollisions[] = {0, 1};
#define DAL_NAMED(name) {name, DAL_StringDeviceHash(name), 0, nullptr, 0, nullptr}

StringDevice kNamedDevices[] = {
    {"HelmN", DAL_StringDeviceHash("HelmN"), 0, nullptr, 2, kHelloCollisions},
    {"Hello", DAL_StringDeviceHash("Hello"), 0, nullptr, 2, kHelloCollisions},
    {"SystemTimer", DAL_StringDeviceHash("SystemTimer"), 0, &DALTimetick_DriverInfo, 0, nullptr},
    // Configuration only: the shared-memory channels, state bits and point-to-point state.
    {"/core/mproc/smd", DAL_StringDeviceHash("/core/mproc/smd"), 0, nullptr, 0, nullptr},
    {"/core/mproc/smsm", DAL_StringDeviceHash("/core/mproc/smsm"), 0, nullptr, 0, nullptr},
    {"/core/mproc/smp2p", DAL_StringDeviceHash("/core/mproc/smp2p"), 0, nullptr, 0, nullptr},
    // Configuration only: the SPMI bus and the PMIC configurations.
    {"DALDEVICEID_SPMI_DEVICE", DAL_StringDeviceHash("DALDEVICEID_SPMI_DEVICE"), 0, nullptr, 0, nullptr},
    {"/Keltro/pwrx_a", DAL_StringDeviceHash("/Keltro/pwrx_a"), 0, nullptr, 0, nullptr},
    {"/Keltro/pwrx_b", DAL_StringDeviceHash("/Keltro/pwrx_b"), 0, nullptr, 0, nullptr},
    // The subsystem platform driver; its driver joins through dal_register_named_driver.
    {"/core/systemdrivers/SLVSPlatform", DAL_StringDeviceHash("/core/systemdrivers/SLVSPlatform"), 0, nullptr, 0,
     nullptr},
    // The debug-trace sink and hardware events; their drivers join at start.
    {"DALDEVICEID_TMC", DAL_StringDeviceHash("DALDEVICEID_TMC"), 0, nullptr, 0, nullptr},
    {"DALDEVICEID_HWEVENT", DAL_StringDeviceHash("DALDEVICEID_HWEVENT"), 0, nullptr, 0, nullptr},
    // The sleep target's wake-up timer; its driver joins at the sleep start-up.
    {"WakeUpTimer", DAL_StringDeviceHash("WakeUpTimer"), 0, nullptr, 0, nullptr},
    // Test string devices; the test framework's string test drivers join at start.
    DAL_NAMED("test/dev/dalstr1/1"), DAL_NAMED("test/dev/dalstr1/2"), DAL_NAMED("test/dev/dalstr1/3"),
    DAL_NAMED("test/dev/dalstr3/1"), DAL_NAMED("test/dev/dalstr3/2"), DAL_NAMED("test/dev/dalstr2/1"),
    DAL_NAMED("test/dev/dalstr2/2"), DAL_NAMED("Test"), DAL_NAMED("Testcase2_inputs"), DAL_NAMED("012345678"),
    DAL_NAMED("abcdefghijklmnopqrstuvwxyz"), DAL_NAMED("ABCDEFGHIJKLMNOPQRSTUVWXYZ"),
    DAL_NAMED("%!#$*+-./:;=?@[]^_`{|}~"), DAL_NAMED("A"), DAL_NAMED("ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMN"),
};
#undef DAL_NAMED

}  // namespace

DALREG_DriverInfoList gDALModDriverInfoList = {2, g_drivers};
StringDeviceTable gDALModStringDeviceInfoList = {sizeof kNamedDevices / sizeof kNamedDevices[0],
                                                 kNamedDevices};

DALResult dal_register_driver(const DALREG_DriverInfo* driver) {
  for (uint32_t i = 0; i < g_driver_count; ++i)
    if (g_drivers[i] == driver) return DAL_SUCCESS;
  if (!driver || g_driver_count >= kMaxDrivers) return DAL_ERROR;
  g_drivers[g_driver_count++] = driver;
  gDALModDriverInfoList.dwLen = g_driver_count;
  return DAL_SUCCESS;
}

DALResult dal_register_named_driver(const char* name, const DALREG_DriverInfo* driver) {
  if (!name || !driver) return DAL_ERROR;
  for (StringDevice& d : kNamedDevices)
    if (std::strcmp(d.pszName, name) == 0) {
      d.pFunctionName = driver;
      return DAL_SUCCESS;
    }
  return DAL_ERROR;
}

void dal_install_driver_list(void) { dal_set_driver_tables(nullptr, nullptr); }
