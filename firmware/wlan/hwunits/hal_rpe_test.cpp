// The receive protocol engine on the chip model: its start, the descriptor
// accessors, the queue command and the reports of block-ack requests outside an
// agreement.
#include <gtest/gtest.h>

#include <cstring>

#include "chip_wlan.h"
#include "firmware_test.h"
#include "hal_context.h"
#include "slm_test_support.h"
#include "hal_internal.h"
#include "hal_mem_map.h"
#include "hal_rpe.h"
#include "hal_slm_if.h"
#include "hal_table.h"
#include "wlan_test_support.h"

namespace {

using wlan_test::Rig;

FW_TEST(HalRpe, StartAccessorsAndQueueCommand) {
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  tHalMacContext* pMac = halGetMacContext();
  EXPECT_EQ(chip.memory().hw_value(HAL_RPE_STA_LIMIT) & 0xffff, 11u);
  EXPECT_EQ(chip.memory().hw_value(HAL_RPE_DESC_BASE), halMemMap_Get(pMac, MEMMAP_RPE_STA));
  EXPECT_EQ(chip.memory().hw_value(HAL_RPE_CONFIG), 255u << 16 | 3);
  rig.host.component([&] {
    uint8_t q[HAL_RPE_QUEUE_DESC] = {1, 0x0f}, back[HAL_RPE_QUEUE_DESC];
    uint8_t sta[HAL_RPE_STA_DESC] = {};
    // Every accessor refuses station 12.
    EXPECT_EQ(halRpe_ReadQueueDesc(pMac, 12, 0, back), 5u);
    EXPECT_EQ(halRpe_WriteQueueDesc(pMac, 12, 0, q), 5u);
    EXPECT_EQ(halRpe_SaveQueueDesc(pMac, 12, 0, q), 5u);
    EXPECT_EQ(halRpe_UpdateQueueDesc(pMac, 12, 0, 1), 5u);
    EXPECT_EQ(halRpe_QueueCtrl(pMac, 12, 0, 0), 5u);
    EXPECT_EQ(halRpe_cfgStaDesc(pMac, 12, sta), 7u);  // at the station count
    // A queue descriptor written to the device reads back; the copy is separate.
    EXPECT_EQ(halRpe_WriteQueueDesc(pMac, 3, 10, q), 0u);
    EXPECT_EQ(halRpe_ReadQueueDesc(pMac, 3, 10, back), 0u);
    EXPECT_EQ(std::memcmp(q, back, sizeof q), 0);
    EXPECT_EQ(halRpe_SaveQueueDesc(pMac, 3, 10, q), 0u);
    EXPECT_EQ(pMac->hal.rpe.staDesc[3][320 + 1], 0x0f);
    EXPECT_EQ(halRpe_UpdateQueueDesc(pMac, 3, 10, 1), 0u);
  });
  EXPECT_EQ(chip.memory().hw_value(HAL_RPE_QUEUE_UPDATE), 17u);
  EXPECT_EQ(chip.memory().hw_value(HAL_RPE_QUEUE_CTRL), 3u << 8 | 10u << 16 | 1);
  // A command that never finishes is a bounded failure.
  chip.wlan().rpe().hold_queue_command(true);
  uint32_t r = 0;
  rig.host.component([&] { r = halRpe_UpdateQueueDesc(pMac, 3, 10, 1); });
  chip.wlan().rpe().hold_queue_command(false);
  EXPECT_EQ(r, 5u);
  EXPECT_TRUE(wlan_test::logged("RPE queue command for STA 3 queue 10 still busy after 20000 polls"));
  // Queue 11 is past a station's eleven; station 11, queue 10 is the last pair.
  rig.host.component([&] {
    uint8_t q[HAL_RPE_QUEUE_DESC] = {1}, back[HAL_RPE_QUEUE_DESC];
    EXPECT_EQ(halRpe_ReadQueueDesc(pMac, 3, HAL_RPE_QUEUES, back), 5u);
    EXPECT_EQ(halRpe_WriteQueueDesc(pMac, 3, HAL_RPE_QUEUES, q), 5u);
    EXPECT_EQ(halRpe_SaveQueueDesc(pMac, 3, HAL_RPE_QUEUES, q), 5u);
    EXPECT_EQ(halRpe_QueueCtrl(pMac, 3, HAL_RPE_QUEUES, 0), 5u);
    EXPECT_EQ(halRpe_SaveQueueDesc(pMac, 11, HAL_RPE_QUEUES - 1, q), 0u);
    EXPECT_EQ(pMac->hal.rpe.staDesc[11][10 * HAL_RPE_QUEUE_DESC], 1);
    EXPECT_EQ(halRpe_QueueCtrl(pMac, 11, HAL_RPE_QUEUES - 1, 0), 0u);
  });
  EXPECT_EQ(chip.memory().hw_value(HAL_RPE_QUEUE_CTRL), 11u << 8 | 10u << 16);
}

FW_TEST(HalRpe, BlockAckRequestsOutsideAnAgreementAreReportedOnceIn25) {
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  tHalMacContext* pMac = halGetMacContext();
  const uint8_t mac[6] = {0x02, 0x10, 0x20, 0x30, 0x40, 0x50}, bssid[6] = {0x02, 0xaa, 0, 0, 0, 1};
  rig.host.component([&] { halTable_AddPeerSta(pMac, 2, mac, bssid); });
  // The job's record reaches the host as the 28-byte delete-BA indication.
  chip.wlan().rpe().bar_outside_agreement(2, 5, 3);
  chip.run_until_idle();
  auto p = rig.apps.read_packets(rig.wlan);
  ASSERT_EQ(p.size(), 1u);
  ASSERT_EQ(p[0].size(), 28u);
  const uint8_t* rec = p[0].data();
  EXPECT_EQ(hal_bytes::ld16(rec), 188);
  EXPECT_EQ(hal_bytes::ld16(rec + 2), 0);
  EXPECT_EQ(hal_bytes::ld32(rec + 4), 28u);
  EXPECT_EQ(hal_bytes::ld16(rec + 8), 2);
  EXPECT_EQ(std::memcmp(rec + 10, mac, 6), 0);
  EXPECT_EQ(rec[16], 5);
  EXPECT_EQ(hal_bytes::ld32(rec + 18), 3u);
  EXPECT_EQ(std::memcmp(rec + 22, bssid, 6), 0);
  // The next 24 are counted only; the 26th is reported again.
  for (int i = 0; i < 24; ++i) {
    chip.wlan().rpe().bar_outside_agreement(2, 5, 3);
    chip.run_until_idle();
  }
  EXPECT_TRUE(rig.apps.read_packets(rig.wlan).empty());
  chip.wlan().rpe().bar_outside_agreement(2, 5, 3);
  chip.run_until_idle();
  EXPECT_EQ(rig.apps.read_packets(rig.wlan).size(), 1u);
  EXPECT_EQ(pMac->hal.rpe.barOutsideBa[2], 26u);
}

// A restart of the engine: the partial block-ack region's address in the limit
// register's high half, both device tables zeroed again, the engine state reset, and
// the queue index refused from 11.
FW_TEST(HalRpe, RestartZeroesTheTablesAndResetsTheState) {
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  tHalMacContext* pMac = halGetMacContext();
  const uint32_t table = halMemMap_Get(pMac, MEMMAP_RPE_STA), bitmap = halMemMap_Get(pMac, MEMMAP_RPE_BITMAP);
  const uint32_t table_len = halMemMap_Get(pMac, MEMMAP_RPE_STA + 4);
  const uint32_t bitmap_len = halMemMap_Get(pMac, MEMMAP_RPE_BITMAP + 4);
  ASSERT_GT(table_len, 0u);
  ASSERT_GT(bitmap_len, 0u);
  auto* t = static_cast<uint8_t*>(chip.memory().to_host(table, table_len));
  auto* b = static_cast<uint8_t*>(chip.memory().to_host(bitmap, bitmap_len));
  ASSERT_NE(t, nullptr);
  ASSERT_NE(b, nullptr);
  std::memset(t, 0x5a, table_len);
  std::memset(b, 0xa5, bitmap_len);
  uint32_t stopped = 9, started = 9, refused[3] = {};
  rig.host.component([&] {
    pMac->hal.rpe.word = 7;
    pMac->hal.rpe.state[0] = 9;
    pMac->hal.rpe.state[1] = 9;
    stopped = halRpe_Stop(pMac, nullptr);
    started = halRpe_Start(pMac, nullptr);
    uint8_t q[HAL_RPE_QUEUE_DESC] = {};
    refused[0] = halRpe_ReadQueueDesc(pMac, 3, HAL_RPE_QUEUES, q);
    refused[1] = halRpe_WriteQueueDesc(pMac, 3, HAL_RPE_QUEUES, q);
    refused[2] = halRpe_QueueCtrl(pMac, 3, HAL_RPE_QUEUES, 0);
  });
  EXPECT_EQ(stopped, 0u);
  EXPECT_EQ(started, 0u);
  EXPECT_EQ(chip.memory().hw_value(HAL_RPE_STA_LIMIT), (bitmap & 0xffff) << 16 | 11u);
  uint32_t dirty = 0;
  for (uint32_t i = 0; i < table_len; ++i) dirty += t[i] != 0;
  for (uint32_t i = 0; i < bitmap_len; ++i) dirty += b[i] != 0;
  EXPECT_EQ(dirty, 0u);
  EXPECT_EQ(pMac->hal.rpe.word, 0u);
  EXPECT_EQ(pMac->hal.rpe.state[0], 2);
  EXPECT_EQ(pMac->hal.rpe.state[1], 0);
  for (uint32_t r : refused) EXPECT_EQ(r, 5u);
}

}  // namespace
