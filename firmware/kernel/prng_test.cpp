#include "prng.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dal_clock.h"
#include "dal_device.h"
#include "firmware_test.h"
#include "kernel_test_support.h"

namespace {

uint8_t g_bytes[8];
uint32_t g_result;

void ReadEightBytes() { g_result = PrngML_getdata_lite(g_bytes, sizeof g_bytes); }

// The generator's status bit reads 0 until `ready_after` ticks (or for good): the read
// waits on virtual time and then delivers, or ends in the fatal path naming the wait.
FW_TEST(Prng, ReadWaitsOnVirtualTimeUntilTheGeneratorIsReady) {
  sim::Register& status = chip.memory().reg(sim::kPrngStatus);
  status.value = 0;
  chip.clock().schedule_in(2 * 19200, [&] { status.value = 1; });  // ready after 2 ms
  kernel_test::boot_kernel(chip, ReadEightBytes);
  chip.run_until_idle();
  ASSERT_FALSE(chip.core().halted());
  EXPECT_EQ(g_result, PRNG_SUCCESS);
  uint8_t zeros[8] = {};
  EXPECT_NE(std::memcmp(g_bytes, zeros, sizeof zeros), 0);
  EXPECT_GE(chip.clock().now(), 2u * 19200u);
}

FW_TEST(Prng, GeneratorThatNeverBecomesReadyIsFatal) {
  chip.memory().reg(sim::kPrngStatus).value = 0;
  kernel_test::boot_kernel(chip, ReadEightBytes);
  chip.run_until_idle();
  ASSERT_TRUE(chip.core().halted());
  EXPECT_EQ(chip.halt().message, "PRNG: no data ready in %d us");
  EXPECT_EQ(chip.halt().file, "prng");
}

// Every entry refuses a null buffer and an empty request with 3 before touching the
// generator.
FW_TEST(Prng, NullBufferAndZeroLengthAreRefused) {
  uint8_t buf[4] = {0xee, 0xee, 0xee, 0xee};
  const uint8_t untouched[4] = {0xee, 0xee, 0xee, 0xee};
  uint32_t reads = 0;
  chip.memory().reg(sim::kPrngData).on_read = [&] { ++reads; };
  for (auto* get : {&PrngML_getdata, &PrngML_getdata_lite, &rng_get_data}) {
    EXPECT_EQ(get(nullptr, 4), PRNG_ERROR_INVALID_PARAM);
    EXPECT_EQ(get(buf, 0), PRNG_ERROR_INVALID_PARAM);
  }
  EXPECT_EQ(PRNG_ERROR_INVALID_PARAM, 3u);
  EXPECT_EQ(std::memcmp(buf, untouched, 4), 0);
  EXPECT_EQ(reads, 0u);
}

constexpr uint32_t kBranch = 0xfc401584, kClockStatus = 0xfc400d04;
uint8_t g_six[8];
uint32_t g_branch_during_read;

void ReadSixBytes() {
  std::memset(g_six, 0xee, sizeof g_six);
  g_result = PrngML_getdata_lite(g_six, 6);
}

// The direct path: the branch bit is set (the top four bits cleared) while the words are
// read, and cleared after; a zero word is read again; a 6-byte request takes two words
// and the low half of the second, little-endian; the configuration words stay unwritten.
FW_TEST(Prng, LiteReadTurnsTheBranchOnForTheWordsAndFillsAPartialLastWord) {
  chip.memory().reg(kBranch).value = 0xf0000001u;
  const uint32_t words[] = {0, 0x44332211u, 0, 0, 0x88776655u};
  size_t next = 0;
  chip.memory().reg(sim::kPrngData).compute = [&] {
    g_branch_during_read = chip.memory().hw_value(kBranch);
    return next < 5 ? words[next++] : 0xdeadbeefu;
  };
  kernel_test::boot_kernel(chip, ReadSixBytes);
  chip.run_until_idle();
  ASSERT_FALSE(chip.core().halted());
  EXPECT_EQ(g_result, PRNG_SUCCESS);
  const uint8_t expected[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0xee, 0xee};
  EXPECT_EQ(std::memcmp(g_six, expected, 8), 0);
  EXPECT_EQ(next, 5u);
  EXPECT_EQ(g_branch_during_read, 0x2001u);
  EXPECT_EQ(chip.memory().hw_value(kBranch), 0x1u);
  EXPECT_EQ(chip.memory().hw_value(0xf9bff100), 0u);
  EXPECT_EQ(chip.memory().hw_value(0xf9bff104), 0u);
}

// A clock whose status keeps bit 31 (off) set ends in the fatal path of the wait.
FW_TEST(Prng, LiteReadOfAClockThatStaysOffIsFatal) {
  chip.memory().reg(kClockStatus).compute = [] { return 0x80000000u; };
  kernel_test::boot_kernel(chip, ReadSixBytes);
  chip.run_until_idle();
  ASSERT_TRUE(chip.core().halted());
  EXPECT_EQ(chip.halt().message, "PRNG: clock still off after %d us");
}

uint32_t g_driver_results[2];
void ReadThroughTheDriverTwice() {
  uint8_t b[4];
  g_driver_results[0] = PrngML_getdata(b, 4);
  g_driver_results[1] = rng_get_data(b, 4);
  g_result = PrngML_getdata_lite(g_bytes, 4);
}

// The kernel alone registers no clock driver: attaching the clock device fails, so the
// locked path answers 2 without reading, each time; the direct path still reads.
FW_TEST(Prng, DriverPathWithoutAClockDriverAnswersTwo) {
  uint32_t reads = 0;
  chip.memory().reg(sim::kPrngData).on_read = [&] { ++reads; };
  kernel_test::boot_kernel(chip, ReadThroughTheDriverTwice);
  chip.run_until_idle();
  ASSERT_FALSE(chip.core().halted());
  EXPECT_EQ(g_driver_results[0], PRNG_ERROR_CLOCK);
  EXPECT_EQ(g_driver_results[1], PRNG_ERROR_CLOCK);
  EXPECT_EQ(PRNG_ERROR_CLOCK, 2u);
  EXPECT_EQ(g_result, PRNG_SUCCESS);
  EXPECT_EQ(reads, 1u);
}

// A clock driver of device 0x02000145 that records what the generator's driver path asks.
namespace fake_clock {
struct Record {
  std::string name;  // the clock looked up
  uint32_t attaches = 0, enables = 0, disables = 0;
  bool on = false;
  bool on_during_read = false;
} rec;
DALDrvCtxt* drv() {
  static struct {
    DALDrvCtxt base;
    DALDevCtxt dev;
  } d = {{nullptr, nullptr, 1, sizeof(DALDevCtxt), 0, 0}, {}};
  return &d.base;
}
DALClientCtxt client;
DALResult ok(DalDeviceHandle*) { return DAL_SUCCESS; }
DALResult open(DalDeviceHandle*, uint32_t) { return DAL_SUCCESS; }
DALResult info(DalDeviceHandle*, DalDeviceInfo*, uint32_t) { return DAL_SUCCESS; }
DALResult power(DalDeviceHandle*, uint32_t, uint32_t) { return DAL_SUCCESS; }
DALResult sysreq(DalDeviceHandle*, uint32_t, const void*, uint32_t, void*, uint32_t, uint32_t*) {
  return DAL_ERROR;
}
uint32_t detach(DalDeviceHandle* h) { return DALFW_Release(static_cast<DALClientCtxt*>(h->pClientCtxt)); }
DALResult get_id(DalDeviceHandle*, const char* name, ClockIdType* id) {
  rec.name = name;
  *id = 77;
  return DAL_SUCCESS;
}
DALResult enable(DalDeviceHandle*, ClockIdType id) {
  rec.enables += id == 77;
  rec.on = true;
  return DAL_SUCCESS;
}
DALResult disable(DalDeviceHandle*, ClockIdType id) {
  rec.disables += id == 77;
  rec.on = false;
  return DAL_SUCCESS;
}
DALResult attach(const char*, DALDEVICEID id, DalDeviceHandle** ph);
const DalClockInterface& vtbl() {
  static DalClockInterface v = {};
  v.common = {attach, detach, ok, ok, open, ok, info, power, sysreq};
  v.GetClockId = get_id;
  v.EnableClock = enable;
  v.DisableClock = disable;
  return v;
}
DALResult attach(const char*, DALDEVICEID id, DalDeviceHandle** ph) {
  if (DALFW_AttachToDevice(id, drv(), &client) != DAL_SUCCESS) return DAL_ERROR;
  DALFW_AddRef(&client);
  ++rec.attaches;
  client.DalDevHandle = {DALDEVICE_HANDLE_MAGIC, &vtbl().common, &client};
  *ph = &client.DalDevHandle;
  return DAL_SUCCESS;
}
const DALDEVICEID kIds[] = {0x02000145};
const DALREG_DriverInfo kDriver = {attach, 1, kIds};
}  // namespace fake_clock

uint32_t g_locked_results[2];
uint8_t g_locked_bytes[2][4];

// The driver path: the first request attaches device 0x02000145, looks up
// "gcc_prng_ahb_clk" and enables it for the words, then disables it; the next request
// enables it again; the branch register is not touched.
FW_TEST(Prng, LockedReadTurnsTheClockOnThroughTheDriverForEachRequest) {
  dal_register_driver(&fake_clock::kDriver);
  chip.memory().reg(sim::kPrngData).on_read = [] { fake_clock::rec.on_during_read = fake_clock::rec.on; };
  kernel_test::boot_kernel(chip, [] {
    PrngEL_mutex_init();
    g_locked_results[0] = PrngML_getdata(g_locked_bytes[0], 4);
    EXPECT_FALSE(fake_clock::rec.on);
    g_locked_results[1] = rng_get_data(g_locked_bytes[1], 4);
  });
  chip.run_until_idle();
  ASSERT_FALSE(chip.core().halted());
  EXPECT_EQ(g_locked_results[0], PRNG_SUCCESS);
  EXPECT_EQ(g_locked_results[1], PRNG_SUCCESS);
  EXPECT_EQ(fake_clock::rec.name, "gcc_prng_ahb_clk");
  EXPECT_TRUE(fake_clock::rec.on_during_read);
  EXPECT_FALSE(fake_clock::rec.on);
  EXPECT_EQ(fake_clock::rec.enables, 2u);
  EXPECT_EQ(fake_clock::rec.disables, 2u);
  EXPECT_EQ(fake_clock::rec.attaches, 2u);
  EXPECT_NE(std::memcmp(g_locked_bytes[0], g_locked_bytes[1], 4), 0);  // fresh words each time
  EXPECT_EQ(chip.memory().hw_value(kBranch), 0u);
}

}  // namespace
