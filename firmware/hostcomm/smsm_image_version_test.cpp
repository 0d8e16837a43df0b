// Shared state bits and the image version table through the peer's view.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "firmware_test.h"
#include "hostcomm_test_support.h"
#include "image_version.h"
#include "smem.h"
#include "smsm.h"

namespace {
struct Change {
  uint32_t entry, old_v, new_v;
};
std::vector<Change> g_changes;
void on_change(smsm_entry_type e, uint32_t o, uint32_t n, void*) { g_changes.push_back({e, o, n}); }
}  // namespace

FW_TEST(Smsm, OwnWordStartsInitialisedAndPeerBitChangesRunCallbacks) {
  int32_t reg1 = 0, reg2 = 0, dereg = 0;
  auto& apps = hostcomm_test::boot(chip, [&] {
    smem_init();
    smsm_init();
    reg1 = smsm_cb_register(SMSM_APPS_STATE, 0x40, on_change, nullptr);
    reg2 = smsm_cb_register(SMSM_APPS_STATE, 0x80, on_change, nullptr);
    dereg = smsm_cb_deregister(SMSM_APPS_STATE, 0x80, on_change);
  });
  chip.run_until_idle();
  EXPECT_EQ(reg1, 1);
  EXPECT_EQ(reg2, 2);
  EXPECT_EQ(dereg, 1);
  EXPECT_EQ(apps.smsm_state(3), 0x08000001u);
  EXPECT_EQ(apps.smsm_mask(0, 3), 0x40u);
  apps.smsm_set(0, 0x80);  // not watched
  chip.run_until_idle();
  EXPECT_TRUE(g_changes.empty());
  apps.smsm_set(0, 0x40);
  chip.run_until_idle();
  ASSERT_EQ(g_changes.size(), 1u);
  EXPECT_EQ(g_changes[0].new_v & 0x40, 0x40u);
  hostcomm_test::on_core(chip, [] { smsm_state_set(SMSM_PYXA_STATE, SMSM_PROC_AWAKE); });
  EXPECT_EQ(apps.smsm_state(3), 0x08001001u);
}

FW_TEST(ImageVersion, WritesOwnEntryOnlyAndRefusesBadIndex) {
  uint32_t init = 9, set13 = 9, set7 = 9, set32 = 9;
  auto& apps = hostcomm_test::boot(chip, [&] {
    smem_init();
    init = image_version_init();
    set13 = image_version_set(IMAGE_INDEX_PYXA);
    set7 = image_version_set(7);
    set32 = image_version_set(32);
    image_uuid_init();
  }, false);
  // Another processor's entry written before this image starts survives.
  uint8_t* t = apps.alloc_item(469, 4096, true);
  std::memcpy(t + 128 * 1, "01:modem", 8);
  chip.run_until_idle();
  EXPECT_EQ(init, 0u);
  EXPECT_EQ(set13, 0u);
  EXPECT_EQ(set7, 0u);
  EXPECT_EQ(set32, 5u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(t + 128 * 1)), "01:modem");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(t + 128 * 7), 3), "07:");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(t + 128 * 13)), "13:SELVARN.FW.1.0-00001");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(t + 128 * 13 + 75)), "PYXA");
  EXPECT_EQ(t[128 * 13 + 95], ':');
  EXPECT_EQ(std::string(reinterpret_cast<char*>(t + 128 * 13 + 96)), "selvarnfw");
  EXPECT_EQ(std::string(image_uuid()), "00000000-0000-0000-0000-000000000000");
}
