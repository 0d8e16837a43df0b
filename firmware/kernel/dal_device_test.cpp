#include <gtest/gtest.h>

#include <string>

#include "dal_device.h"
#include "dal_device_internal.h"
#include "dalsys_test_support.h"
#include "firmware_test.h"
#include "kernel_test_support.h"
#include "timetick.h"

using namespace kernel_test;
using dalsys_test::last_log;
using dalsys_test::start_system_layer;

namespace {

// A test driver with two device contexts and a client context per attach.
constexpr DALDEVICEID kDevA = 0x02000201;
constexpr DALDEVICEID kDevB = 0x02000202;
struct Counts {
  int drv_init, drv_deinit, init, deinit;
  DALResult init_result = DAL_SUCCESS;
  uint32_t version = 0x00010005;
} g;

struct TestDrv {
  DALDrvCtxt base;
  DALDevCtxt dev[2];
};
TestDrv g_drv = {{[](DALDrvCtxt*) { return ++g.drv_init, DAL_SUCCESS; },
                  [](DALDrvCtxt*) { return ++g.drv_deinit, DAL_SUCCESS; }, 2, sizeof(DALDevCtxt),
                  0, 0},
                 {}};
DALClientCtxt g_clients[8];
int g_next_client;

uint32_t Detach(DalDeviceHandle* h) { return DALFW_Release(static_cast<DALClientCtxt*>(h->pClientCtxt)); }
DALResult Init(DalDeviceHandle*) { return ++g.init, g.init_result; }
DALResult DeInit(DalDeviceHandle*) { return ++g.deinit, DAL_SUCCESS; }
DALResult Ok(DalDeviceHandle*) { return DAL_SUCCESS; }
DALResult Open(DalDeviceHandle*, uint32_t) { return DAL_SUCCESS; }
DALResult Info(DalDeviceHandle*, DalDeviceInfo* info, uint32_t) {
  info->Version = g.version;
  return DAL_SUCCESS;
}
DALResult Power(DalDeviceHandle*, uint32_t, uint32_t) { return DAL_SUCCESS; }
DALResult Sys(DalDeviceHandle*, uint32_t, const void*, uint32_t, void*, uint32_t, uint32_t*) {
  return DAL_ERROR;
}
DALResult Attach(const char* name, DALDEVICEID id, DalDeviceHandle** ph);
const DalDevice kInterface = {Attach, Detach, Init, DeInit, Open, Ok, Info, Power, Sys};

DALResult Attach(const char* name, DALDEVICEID id, DalDeviceHandle** ph) {
  DALClientCtxt* c = &g_clients[g_next_client++];
  DALResult r = name && id == 0 ? DALFW_AttachToStringDevice(name, &g_drv.base, c)
                                : DALFW_AttachToDevice(id, &g_drv.base, c);
  if (r != DAL_SUCCESS) return r;
  DALFW_AddRef(c);
  c->DalDevHandle = {DALDEVICE_HANDLE_MAGIC, &kInterface, c};
  *ph = &c->DalDevHandle;
  return DAL_SUCCESS;
}

const DALDEVICEID kIds[] = {kDevA, kDevB};
const DALREG_DriverInfo kTestDriver = {Attach, 2, kIds};
const DALREG_DriverInfo* const kDriverPtrs[] = {&DALTimetick_DriverInfo, &kTestDriver};
const DALREG_DriverInfoList kDrivers = {2, kDriverPtrs};

// "HelmN" and "Hello" share one hash.
static_assert(DAL_StringDeviceHash("HelmN") == DAL_StringDeviceHash("Hello"), "collision");
const uint32_t kCollisions[] = {1, 2};
StringDevice kNames[] = {
    {"Other", DAL_StringDeviceHash("Other"), 0, &kTestDriver, 0, nullptr},
    {"HelmN", DAL_StringDeviceHash("HelmN"), 0, &kTestDriver, 2, kCollisions},
    {"Hello", DAL_StringDeviceHash("Hello"), 0, &kTestDriver, 2, kCollisions},
};
const StringDeviceTable kNameTable = {3, kNames};

void install() {
  start_system_layer();
  dal_set_driver_tables(&kDrivers, &kNameTable);
}

FW_TEST(DalDevice, SecondClientSharesTheDeviceAndLastDetachRunsDeInit) {
  boot_kernel(chip, [] {
    install();
    DalDeviceHandle *h1 = nullptr, *h2 = nullptr, *hb = nullptr;
    ASSERT_EQ(DAL_DeviceAttach(kDevA, &h1), DAL_SUCCESS);
    ASSERT_EQ(DAL_DeviceAttach(kDevA, &h2), DAL_SUCCESS);
    EXPECT_EQ(g.init, 1);
    EXPECT_EQ(g.drv_init, 1);
    DALDevCtxt* dev = static_cast<DALClientCtxt*>(h1->pClientCtxt)->pDALDevCtxt;
    EXPECT_EQ(dev, static_cast<DALClientCtxt*>(h2->pClientCtxt)->pDALDevCtxt);
    EXPECT_EQ(dev->dwRefs, 2u);
    EXPECT_EQ(h1->dwDalHandleId, DALDEVICE_HANDLE_MAGIC);
    ASSERT_EQ(DAL_DeviceAttach(kDevB, &hb), DAL_SUCCESS);  // its own context and Init
    EXPECT_EQ(g.init, 2);
    EXPECT_NE(static_cast<DALClientCtxt*>(hb->pClientCtxt)->pDALDevCtxt, dev);

    EXPECT_EQ(DAL_DeviceDetach(h1), DAL_SUCCESS);
    EXPECT_EQ(g.deinit, 0);
    EXPECT_EQ(DAL_DeviceDetach(h2), DAL_SUCCESS);
    EXPECT_EQ(g.deinit, 1);
    EXPECT_EQ(dev->DevId, 0u);  // free again
    EXPECT_EQ(g.drv_deinit, 0);  // device B still holds the driver
    EXPECT_EQ(DAL_DeviceDetach(hb), DAL_SUCCESS);
    EXPECT_EQ(g.drv_deinit, 1);
    EXPECT_EQ(g_drv.base.bInit, 0u);
  });
  chip.run_until_idle();
}

FW_TEST(DalDevice, UnknownIdGivesMinus82AndLeavesTheHandleNull) {
  boot_kernel(chip, [] {
    install();
    DalDeviceHandle* h = reinterpret_cast<DalDeviceHandle*>(0x10);
    EXPECT_EQ(DAL_DeviceAttach(0x02000999, &h), DAL_ERROR_DEVICE_NOT_FOUND);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(last_log(), "DAL_DeviceAttachLocal: Device 0x2000999 not found");
    EXPECT_EQ(DAL_StringDeviceAttach("Nobody", &h), DAL_ERROR_DEVICE_NOT_FOUND);
    EXPECT_EQ(last_log(), "DAL_StringDeviceAttachLocal: Device Nobody not found");
    dal_set_driver_tables(nullptr, nullptr);
    const DALREG_DriverInfoList none = {0, nullptr};
    dal_set_driver_tables(&none, &kNameTable);
    EXPECT_EQ(DAL_DeviceAttach(kDevA, &h), DAL_ERROR_DEVICE_NOT_FOUND);
    EXPECT_TRUE(dalsys_test::logged_recently("_DALSYSCMN_GetDeviceObject: No drivers found"));
  });
  chip.run_until_idle();
}

FW_TEST(DalDevice, FailingInitUndoesTheAttach) {
  boot_kernel(chip, [] {
    install();
    g.init_result = DAL_ERROR;
    DalDeviceHandle* h = nullptr;
    EXPECT_EQ(DAL_DeviceAttach(kDevA, &h), DAL_ERROR);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(g_drv.dev[0].DevId, 0u);
    EXPECT_EQ(g_drv.dev[1].DevId, 0u);
  });
  chip.run_until_idle();
}

FW_TEST(DalDevice, AttachExComparesTheUpperHalvesOfTheVersions) {
  boot_kernel(chip, [] {
    install();
    const struct {
      uint32_t client;
      DALResult result;
    } cases[] = {{0x00010001, DAL_SUCCESS}, {0x00020001, DAL_ERROR}, {0x0001ffff, DAL_SUCCESS}};
    for (const auto& c : cases) {
      DalDeviceHandle* h = nullptr;
      EXPECT_EQ(DAL_DeviceAttachEx(nullptr, kDevA, c.client, &h), c.result);
      EXPECT_EQ(h != nullptr, c.result == DAL_SUCCESS);
      if (h) DAL_DeviceDetach(h);
    }
    DalDeviceHandle* h = nullptr;
    EXPECT_EQ(DAL_DeviceAttachEx(nullptr, kDevA, 0x00020001, &h), DAL_ERROR);
    EXPECT_EQ(last_log(),
              "DAL_DeviceAttachEx: Incompatible version device 0x2000201- ClientVersion:0x20001 "
              "device-version:0x10005");
    EXPECT_EQ(g_drv.dev[0].DevId, 0u);  // detached again
    EXPECT_EQ(DAL_StringDeviceAttachEx(nullptr, "Hello", 0x00020001, &h), DAL_ERROR);
    EXPECT_EQ(last_log(),
              "DAL_StringDeviceAttachEx: Incompatible version for device Hello- "
              "ClientVersion:0x20001 device-version:0x10005");
    EXPECT_EQ(DAL_DeviceAttachRemote(nullptr, kDevA, 0x10001, &h), DAL_ERROR);
    EXPECT_EQ(last_log(), "DAL_DeviceAttachRemote: unsupported");
  });
  chip.run_until_idle();
}

FW_TEST(DalDevice, NameLookupComparesNamesInsideAndOutsideCollisions) {
  boot_kernel(chip, [] {
    install();
    const StringDevice* e = nullptr;
    ASSERT_EQ(DAL_StringDeviceObjectLookup("Hello", &e, &kNameTable), DAL_SUCCESS);
    EXPECT_EQ(e, &kNames[2]);
    ASSERT_EQ(DAL_StringDeviceObjectLookup("HelmN", &e, &kNameTable), DAL_SUCCESS);
    EXPECT_EQ(e, &kNames[1]);
    // An unknown name that hashes like the bucket's only entry is still unknown.
    StringDevice lone[] = {{"Hello", DAL_StringDeviceHash("Hello"), 0, &kTestDriver, 0, nullptr}};
    const StringDeviceTable lone_table = {1, lone};
    EXPECT_EQ(DAL_StringDeviceObjectLookup("HelmN", &e, &lone_table), DAL_ERROR);
    EXPECT_EQ(e, nullptr);
    EXPECT_EQ(last_log(), "DAL_StringDeviceObjectLookup: Failed for pszDevName:HelmN");
    EXPECT_EQ(DAL_StringDeviceObjectLookup("Hello", nullptr, &kNameTable), DAL_ERROR);
    // A collision list naming an entry past the table: that index is skipped,
    // the valid ones are still compared.
    const uint32_t hash = DAL_StringDeviceHash("Hello");
    const uint32_t past_then_valid[] = {7, 0xFFFFFFFFu, 1};
    const uint32_t past_only[] = {2, 1000};
    StringDevice pair[] = {{"HelmN", hash, 0, &kTestDriver, 3, past_then_valid},
                           {"Hello", hash, 0, &kTestDriver, 0, nullptr}};
    const StringDeviceTable pair_table = {2, pair};
    ASSERT_EQ(DAL_StringDeviceObjectLookup("Hello", &e, &pair_table), DAL_SUCCESS);
    EXPECT_EQ(e, &pair[1]);
    pair[0].pdwCollisions = past_only;
    pair[0].dwNumCollision = 2;
    EXPECT_EQ(DAL_StringDeviceObjectLookup("Hello", &e, &pair_table), DAL_ERROR);
    EXPECT_EQ(e, nullptr);

    // Named devices get their own device contexts, shared by name.
    DalDeviceHandle *h1 = nullptr, *h2 = nullptr, *h3 = nullptr;
    ASSERT_EQ(DAL_StringDeviceAttach("Hello", &h1), DAL_SUCCESS);
    ASSERT_EQ(DAL_StringDeviceAttach("Hello", &h2), DAL_SUCCESS);
    ASSERT_EQ(DAL_StringDeviceAttach("HelmN", &h3), DAL_SUCCESS);
    EXPECT_EQ(g.init, 2);
    EXPECT_STREQ(static_cast<DALClientCtxt*>(h1->pClientCtxt)->pDALDevCtxt->strDeviceName, "Hello");
    EXPECT_STREQ(static_cast<DALClientCtxt*>(h3->pClientCtxt)->pDALDevCtxt->strDeviceName, "HelmN");
    DalDeviceHandle* none = nullptr;
    EXPECT_EQ(DAL_StringDeviceAttach("Other", &none), DAL_ERROR_DEVICE_NOT_FOUND);  // contexts used up
  });
  chip.run_until_idle();
}

FW_TEST(DalDevice, InitModStartsOnceAndAttachesItsDevices) {
  boot_kernel(chip, [] {
    start_system_layer();
    // The timer device is attached; the interrupt controller is a platform driver.
    DalDeviceHandle* timer_dev = nullptr;
    EXPECT_EQ(DAL_DeviceAttach(0x02000003, &timer_dev), DAL_SUCCESS);
    EXPECT_EQ(static_cast<DALClientCtxt*>(timer_dev->pClientCtxt)->pDALDevCtxt->dwRefs, 2u);
    EXPECT_EQ(gDALSYSWorkLoopList.capacity, 32u);
    EXPECT_NE(gDALSYSWorkLoopList.lock, nullptr);
    DALSYS_InitMod(nullptr);
    EXPECT_EQ(static_cast<DALClientCtxt*>(timer_dev->pClientCtxt)->pDALDevCtxt->dwRefs, 2u);
    // The image's named system timer.
    DalDeviceHandle* h = nullptr;
    EXPECT_EQ(DAL_StringDeviceAttach("SystemTimer", &h), DAL_SUCCESS);
    EXPECT_EQ(static_cast<DALClientCtxt*>(h->pClientCtxt)->pDALDevCtxt->DevId, 0x02000151u);
  });
  chip.run_until_idle();
}

FW_TEST(DalSys, MallocRefusesZeroAndCopiesAreBounded) {
  boot_kernel(chip, [] {
    start_system_layer();
    void* p = reinterpret_cast<void*>(0x10);
    EXPECT_EQ(DALSYS_Malloc(0, &p), DAL_ERROR);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(last_log(), "DALSYS_Malloc: size cannot be zero");
    ASSERT_EQ(DALSYS_Malloc(16, &p), DAL_SUCCESS);
    EXPECT_EQ(DALSYS_memscpy(p, 4, "abcdefgh", 8), 4u);
    EXPECT_EQ(std::string(static_cast<char*>(p), 4), "abcd");
    EXPECT_EQ(DALSYS_Free(p), DAL_SUCCESS);
    DALSYSObjHandle copy;
    EXPECT_EQ(DALSYS_CopyObject(p, &copy), DAL_ERROR);
    EXPECT_EQ(last_log(), "DALSYS_CopyObject: unsupported");
  });
  chip.run_until_idle();
}

}  // namespace
