// Block-ack sessions on the chip model: the reorder-buffer pool, the session table,
// the receive engine's queue descriptor of a confirmed recipient agreement, the
// originator's A-MPDU window and the refusals of stations 12 and up and TIDs 8 and up.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "chip_io.h"
#include "chip_wlan.h"
#include "firmware_test.h"
#include "hal_ba.h"
#include "hal_context.h"
#include "hal_internal.h"
#include "hal_mem_map.h"
#include "hal_rpe.h"
#include "hal_slm_if.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "hal_tpe.h"
#include "hal_units_test_support.h"
#include "hwunits_callees.h"
#include "wlan_log.h"
#include "wlan_test_support.h"

namespace {

using hal_bytes::ld16;
using hal_bytes::ld32;
using hal_bytes::st16;
using wlan_test::Rig;

// An add-session parameter block.
std::vector<uint8_t> params(uint16_t sta, uint8_t tid, uint16_t buffers, uint16_t ssn, uint8_t direction) {
  std::vector<uint8_t> p(HAL_BA_PARAMS, 0);
  st16(p.data() + HAL_BA_P_STA, sta);
  p[HAL_BA_P_TID] = tid;
  st16(p.data() + HAL_BA_P_BUFSIZE, buffers);
  st16(p.data() + HAL_BA_P_SSN, ssn);
  p[HAL_BA_P_DIRECTION] = direction;
  return p;
}

FW_TEST(HalBa, BufferPoolAndSessionTable) {
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  tHalMacContext* pMac = halGetMacContext();
  EXPECT_EQ(pMac->hal.ba.activeSessions, 0);
  EXPECT_EQ(pMac->hal.ba.sta[3].sessionIdx[0], HAL_BA_NO_SESSION);
  rig.host.component([&] {
    halBa_Reset(pMac, 200, 50);
    // Requests of 0 and 100 are taken as 64; with 10 left a request for 64 gets 10.
    // The pool keeps what was not granted.
    struct {
      uint16_t pool, asked, granted;
      uint32_t status;
      uint16_t left;
    } cases[] = {{200, 0, 64, 0, 136}, {136, 100, 64, 0, 72}, {200, 64, 64, 0, 136}, {200, 65, 64, 0, 136},
                 {200, 63, 63, 0, 137}, {9, 9, 9, 0, 0},       {10, 64, 10, 0, 0},    {0, 5, 5, 23, 0}};
    for (const auto& c : cases) {
      pMac->hal.ba.freeBuffers = c.pool;
      uint16_t n = c.asked;
      EXPECT_EQ(baAllocateBuffer(pMac, &n), c.status) << c.asked;
      EXPECT_EQ(n, c.granted) << c.asked;
      EXPECT_EQ(pMac->hal.ba.freeBuffers, c.left) << c.asked;
    }
    EXPECT_EQ(pMac->hal.ba.freeBuffers, 0);
    baReleaseBuffer(pMac, 12);
    EXPECT_EQ(pMac->hal.ba.freeBuffers, 12);
    // A configured maximum of 50 uses 40 entries.
    EXPECT_EQ(pMac->hal.ba.maxSessions, 40);
    uint16_t id = 0;
    for (uint16_t i = 0; i < 40; ++i) ASSERT_EQ(baAllocateSessionID(pMac, i / 8, i % 8, &id), 0u) << i;
    EXPECT_EQ(id, 39);
    EXPECT_EQ(pMac->hal.ba.sessions[39], 1 | 7 << 1 | 4 << 5);
    // The dump lists every session in use, whatever its TID.
    halDumpBASessions(pMac);
    EXPECT_TRUE(wlan_test::logged("Session : 0x0 STA : 0x0  TID : 0x0"));
    EXPECT_TRUE(wlan_test::logged("Session : 0x12 STA : 0x2  TID : 0x2"));
    EXPECT_TRUE(wlan_test::logged("Session : 0x27 STA : 0x4  TID : 0x7"));
    EXPECT_EQ(baAllocateSessionID(pMac, 6, 0, &id), 24u);
    EXPECT_TRUE(wlan_test::logged("Max BA Sessions reached!"));
    // A duplicate is refused and takes nothing.
    EXPECT_EQ(baReleaseSessionID(pMac, 2, 3), 0u);
    EXPECT_EQ(pMac->hal.ba.activeSessions, 39);
    EXPECT_EQ(baAllocateSessionID(pMac, 2, 4, &id), 24u);
    EXPECT_EQ(pMac->hal.ba.activeSessions, 39);
    EXPECT_TRUE(wlan_test::logged("Duplicate BA Session for STA : 0x2 and TID : 0x4 exists at 0x14"));
    EXPECT_EQ(baAllocateSessionID(pMac, 2, 3, &id), 0u);
    EXPECT_EQ(id, 19);
    EXPECT_EQ(baReleaseSessionID(pMac, 7, 0), 25u);
    // A table of eight: the ninth session finds no entry.
    halBa_Reset(pMac, 100, 8);
    for (uint8_t t = 0; t < 8; ++t) ASSERT_EQ(baAllocateSessionID(pMac, 5, t, &id), 0u) << int(t);
    EXPECT_EQ(id, 7);
    EXPECT_EQ(baAllocateSessionID(pMac, 6, 0, &id), 24u);
    EXPECT_EQ(pMac->hal.ba.activeSessions, 8);
    // A deleted station gives back its sessions and its recipient buffers.
    halBa_Reset(pMac, 100, 8);
    uint16_t a = 0, b = 0;
    baAllocateSessionID(pMac, 3, 1, &a);
    baAllocateSessionID(pMac, 3, 6, &b);
    halBa_SetStaSessionIdx(pMac, 3, 1, a);
    halBa_SetStaSessionIdx(pMac, 3, 6, b);
    EXPECT_EQ(halBa_SetStaRecord(pMac, 3, 1, params(3, 1, 16, 0, 0).data()), 0u);
    EXPECT_EQ(halBa_SetStaRecord(pMac, 3, 6, params(3, 6, 20, 0, 0).data()), 0u);
    // Station 12 and TID 8 are past the per-station records.
    EXPECT_EQ(halBa_SetStaRecord(pMac, HAL_BA_STATIONS, 0, params(3, 0, 16, 0, 0).data()), 7u);
    EXPECT_EQ(halBa_SetStaRecord(pMac, 3, HAL_BA_TIDS, params(3, 0, 16, 0, 0).data()), 5u);
    EXPECT_EQ(halBa_SetStaSessionIdx(pMac, HAL_BA_STATIONS, 0, 1), 7u);
    EXPECT_EQ(halBa_SetStaSessionIdx(pMac, 3, HAL_BA_TIDS, 1), 5u);
    EXPECT_EQ(halBa_SetStaSessionIdx(pMac, HAL_BA_STATIONS - 1, HAL_BA_TIDS - 1, 7), 0u);
    EXPECT_EQ(pMac->hal.ba.sta[HAL_BA_STATIONS - 1].sessionIdx[HAL_BA_TIDS - 1], 7);
    EXPECT_EQ(halBa_GetStaRecord(pMac, HAL_BA_STATIONS, 0), nullptr);
    EXPECT_EQ(halBa_GetStaRecord(pMac, 3, HAL_BA_TIDS), nullptr);
    ASSERT_NE(halBa_GetStaRecord(pMac, 3, 6), nullptr);
    EXPECT_EQ(ld16(halBa_GetStaRecord(pMac, 3, 6) + HAL_BA_P_BUFSIZE), 20);
    pMac->hal.ba.freeBuffers = 64;
    baReleaseStaSessions(pMac, 3);
    EXPECT_EQ(pMac->hal.ba.freeBuffers, 100);
    EXPECT_EQ(pMac->hal.ba.activeSessions, 0);
    EXPECT_EQ(pMac->hal.ba.sta[3].sessionIdx[6], HAL_BA_NO_SESSION);
  });
}

// The transport layer's confirmation programs the receive engine's queue of the TID;
// deleting the agreement puts the reset form there.
FW_TEST(HalBa, RecipientQueueDescriptor) {
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  tHalMacContext* pMac = halGetMacContext();
  const uint8_t vsta = 16;  // the first virtual station
  rig.host.component([&] {
    pMac->hal.vstaSupport = 1;
    pMac->hal.staTableSize = 41;
    ASSERT_TRUE(wlan_test::valid_stations(pMac, {2, vsta}));
  });
  const uint32_t queue_at = halMemMap_Get(pMac, MEMMAP_RPE_STA) + 2 * HAL_RPE_STA_DESC + 5 * HAL_RPE_QUEUE_DESC;
  uint32_t r[4] = {9, 9, 9, 9};
  const uint32_t commands = chip.wlan().rpe().queue_commands();
  {
    // What the queue held before is not kept by the confirmation.
    auto* dq = static_cast<uint8_t*>(chip_to_host(queue_at, HAL_RPE_QUEUE_DESC));
    ASSERT_NE(dq, nullptr);
    std::memset(dq, 0xa5, HAL_RPE_QUEUE_DESC);
  }
  rig.host.component([&] {
    uint16_t id = 0;
    baAllocateSessionID(pMac, 2, 5, &id);
    halBa_SetStaRecord(pMac, 2, 5, params(2, 5, 16, 0x123, 0).data());
    r[0] = baAddBASession(pMac, params(2, 5, 16, 0x123, 0).data());
    r[1] = baProcessTLAddBARsp(pMac, id);
  });
  EXPECT_EQ(r[0], 0u);
  EXPECT_EQ(r[1], 0u);
  EXPECT_EQ(pMac->hal.ba.sta[2].rxBitmap, 1 << 5);
  EXPECT_EQ(pMac->hal.ba.sta[2].rxFlag[5], 1);
  const auto* q = static_cast<const uint8_t*>(chip_to_host(queue_at, HAL_RPE_QUEUE_DESC));
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(ld32(q), 1u | 15u << 13 | 0x123u << 20);
  EXPECT_EQ(ld16(q + 20), 0x1123);
  for (uint32_t i = 4; i < HAL_RPE_QUEUE_DESC; ++i)
    if (i != 20 && i != 21) {
      EXPECT_EQ(q[i], 0) << i;
    }
  EXPECT_EQ(std::memcmp(pMac->hal.rpe.staDesc[2] + 5 * HAL_RPE_QUEUE_DESC, q, HAL_RPE_QUEUE_DESC), 0);
  EXPECT_EQ(chip.wlan().rpe().queue_commands(), commands + 1);
  EXPECT_EQ(chip.memory().hw_value(HAL_RPE_QUEUE_CTRL), 2u << 8 | 5u << 16);  // restarted with value 0
  // The reset form keeps bit 0 of bytes 26 and 27 and nothing of byte 28.
  {
    auto* dq = static_cast<uint8_t*>(chip_to_host(queue_at, HAL_RPE_QUEUE_DESC));
    dq[26] = 0xfe;
    dq[27] = 0x01;
    dq[28] = 0xfe;
  }
  const uint8_t del[4] = {2, 0, 5, 0};
  rig.host.component([&] { r[2] = baDelBASession(pMac, del); });
  EXPECT_EQ(r[2], 0u);
  EXPECT_EQ(q[0], 1);
  EXPECT_EQ(q[1], 0x0f);
  EXPECT_EQ(q[26], 0);
  EXPECT_EQ(q[27], 1);
  EXPECT_EQ(q[28], 0);
  EXPECT_EQ(ld16(q + 20), 0);
  EXPECT_EQ(pMac->hal.ba.sta[2].rxBitmap, 0);
  // Virtual stations and TIDs of 8 and up are refused by every operation.
  rig.host.component([&] {
    uint16_t id8 = 0;
    baAllocateSessionID(pMac, 2, 8, &id8);
    const uint8_t delV[4] = {vsta, 0, 0, 0}, del8[4] = {2, 0, 8, 0};
    EXPECT_EQ(baAddBASession(pMac, params(vsta, 0, 16, 0, 0).data()), 5u);
    EXPECT_EQ(baDelBASession(pMac, delV), 5u);
    EXPECT_EQ(baAddBASession(pMac, params(2, 8, 16, 0, 0).data()), 5u);
    EXPECT_EQ(baDelBASession(pMac, del8), 5u);
    EXPECT_EQ(baProcessTLAddBARsp(pMac, id8), 5u);
    // The session exists (its TID is refused later): no "does not exist".
    EXPECT_FALSE(wlan_test::logged(("BA session does not exist with sessionID = " + std::to_string(id8) + "\n").c_str()));
    EXPECT_EQ(baProcessTLAddBARsp(pMac, 39), 5u);  // no such session
  });
  // A receive engine whose queue command stays busy fails the confirmation and the
  // deletion at the lock step.
  chip.wlan().rpe().hold_queue_command(true);
  rig.host.component([&] {
    halBa_Reset(pMac, 100, 8);
    uint16_t id = 0;
    baAllocateSessionID(pMac, 2, 5, &id);
    halBa_SetStaRecord(pMac, 2, 5, params(2, 5, 16, 0x123, 0).data());
    r[3] = baProcessTLAddBARsp(pMac, id);
    r[2] = baDelBASession(pMac, del);
  });
  chip.wlan().rpe().hold_queue_command(false);
  EXPECT_EQ(r[3], 5u);
  EXPECT_EQ(r[2], 5u);
  EXPECT_EQ(wlan_test::logged_count("Cannot lock RPE station descriptor and flush frames, STA index 2, queue ID 5"), 2u);
  EXPECT_TRUE(wlan_test::logged("BA Can't be established for VSTA Index 16"));
  EXPECT_TRUE(wlan_test::logged("BA Can't be deleted for VSTA Index 16"));
  EXPECT_TRUE(wlan_test::logged("BA session does not exist with sessionID = 39"));
}

// An originator agreement sets the queue's A-MPDU window to the buffer size - 4 in
// the device descriptor and in the station's copy, and tells the firmware.
FW_TEST(HalBa, OriginatorAmpduWindow) {
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  tHalMacContext* pMac = halGetMacContext();
  rig.host.component([&] { ASSERT_TRUE(wlan_test::valid_stations(pMac, {3})); });
  const uint32_t slot = halTpe_GetStaDescAddr(pMac, 3);
  const uint32_t msgs = pending_hal_calls.slm_kept;
  uint32_t r[2] = {9, 9};
  rig.host.component([&] {
    r[0] = baAddBASession(pMac, params(3, 6, 20, 0, 1).data());  // TID 6 -> queue 6
  });
  EXPECT_EQ(r[0], 0u);
  const auto* d = static_cast<const uint8_t*>(chip_to_host(slot, HAL_TPE_DESC_MAX));
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(halTpe_GetAmpduWindow(d, 6), 16u);
  EXPECT_EQ(ld32(d + 0x48) >> 6 & 0x3f, 16u);  // queue 6: second word, second field
  EXPECT_EQ(halTpe_GetAmpduWindow(pMac->hal.tpe.staDesc[3], 6), 16u);
  EXPECT_EQ(pMac->hal.ba.sta[3].txBitmap, 1 << 6);
  ASSERT_GT(pending_hal_calls.slm_kept, msgs);
  const pending_slm_msg& m = pending_hal_calls.slm[pending_hal_calls.slm_kept - 1];
  EXPECT_EQ(m.id, RWLANFW_HAL_REQ);
  EXPECT_EQ(m.body[10], 6);  // the firmware's block-ack update
  const uint8_t del[4] = {3, 0, 6, 1};
  rig.host.component([&] { r[1] = baDelBASession(pMac, del); });
  EXPECT_EQ(r[1], 0u);
  EXPECT_EQ(pMac->hal.ba.sta[3].txBitmap, 0);
}

// The originator window is the buffer size - 4 taken modulo 64; the firmware hears the
// direction of each change (bit 6 of the update's third byte).
FW_TEST(HalBa, OriginatorWindowModuloAndFirmwareDirection) {
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  tHalMacContext* pMac = halGetMacContext();
  rig.host.component([&] { ASSERT_TRUE(wlan_test::valid_stations(pMac, {3})); });
  const uint32_t slot = halTpe_GetStaDescAddr(pMac, 3);
  const struct {
    uint16_t buffers;
    uint32_t window;
  } cases[] = {{4, 0}, {5, 1}, {67, 63}, {68, 0}, {3, 63}};
  for (const auto& c : cases) {
    uint32_t r[2] = {9, 9};
    uint8_t add_dir = 0, del_dir = 0xff;
    pending_hal_calls.slm_kept = 0;  // the record keeps only the first 16 messages
    const uint32_t before = pending_hal_calls.slm_kept;
    rig.host.component([&] {
      r[0] = baAddBASession(pMac, params(3, 6, c.buffers, 0, 1).data());
      add_dir = pending_hal_calls.slm_kept > before ? pending_hal_calls.slm[pending_hal_calls.slm_kept - 1].body[14] : 0;
      const uint8_t del[4] = {3, 0, 6, 1};
      r[1] = baDelBASession(pMac, del);
      del_dir = pending_hal_calls.slm[pending_hal_calls.slm_kept - 1].body[14];
    });
    EXPECT_EQ(r[0], 0u) << c.buffers;
    EXPECT_EQ(r[1], 0u) << c.buffers;
    const auto* d = static_cast<const uint8_t*>(chip_to_host(slot, HAL_TPE_DESC_MAX));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(halTpe_GetAmpduWindow(pMac->hal.tpe.staDesc[3], 6), c.window) << c.buffers;
    EXPECT_EQ(halTpe_GetAmpduWindow(d, 6), c.window) << c.buffers;
    EXPECT_EQ(add_dir & 0x40, 0x40) << c.buffers;
    EXPECT_EQ(del_dir & 0x40, 0) << c.buffers;
  }
}

// Station 11 is the last that holds sessions; 12 (not in the table here) and 256 are
// refused as not valid. A session number at the table's size does not exist; an originator's
// confirmation leaves the receive engine alone. The recipient window wraps at 64.
FW_TEST(HalBa, StationBoundsSessionBoundAndRecipientWindowWrap) {
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  tHalMacContext* pMac = halGetMacContext();
  rig.host.component([&] { ASSERT_TRUE(wlan_test::valid_stations(pMac, {2, 11})); });
  uint32_t r[6] = {9, 9, 9, 9, 9, 9};
  uint32_t commands = 0;
  uint8_t bitmap11 = 0;
  rig.host.component([&] {
    r[0] = baAddBASession(pMac, params(11, 7, 16, 0, 0).data());
    bitmap11 = pMac->hal.ba.sta[11].rxBitmap;
    r[1] = baAddBASession(pMac, params(12, 0, 16, 0, 0).data());
    r[2] = baAddBASession(pMac, params(256, 0, 16, 0, 0).data());
    halBa_Reset(pMac, 100, 8);
    r[3] = baProcessTLAddBARsp(pMac, 8);
    uint16_t id = 0;
    baAllocateSessionID(pMac, 2, 1, &id);
    halBa_SetStaRecord(pMac, 2, 1, params(2, 1, 16, 0, 1).data());
    commands = chip.wlan().rpe().queue_commands();
    r[4] = baProcessTLAddBARsp(pMac, id);
  });
  EXPECT_EQ(r[0], 0u);
  EXPECT_EQ(bitmap11, 1u << 7);
  EXPECT_EQ(r[1], 5u);
  EXPECT_TRUE(wlan_test::logged("Invalid STA Index 12"));
  EXPECT_EQ(r[2], 5u);
  EXPECT_TRUE(wlan_test::logged("Invalid STA Index 256"));
  EXPECT_EQ(r[3], 5u);
  EXPECT_TRUE(wlan_test::logged("BA session does not exist with sessionID = 8"));
  EXPECT_EQ(r[4], 0u);
  EXPECT_EQ(chip.wlan().rpe().queue_commands(), commands);
  // A recipient of 65 buffers: (65 - 1) & 0x3f = 0 in bits 13-18; of 0: 63.
  const uint32_t queue_at = halMemMap_Get(pMac, MEMMAP_RPE_STA) + 2 * HAL_RPE_STA_DESC + 5 * HAL_RPE_QUEUE_DESC;
  for (const auto& c : {std::pair<uint16_t, uint32_t>{65, 0}, {0, 63}, {64, 63}}) {
    rig.host.component([&] {
      halBa_Reset(pMac, 100, 8);
      uint16_t id = 0;
      baAllocateSessionID(pMac, 2, 5, &id);
      halBa_SetStaRecord(pMac, 2, 5, params(2, 5, c.first, 0xfff, 0).data());
      r[5] = baProcessTLAddBARsp(pMac, id);
    });
    EXPECT_EQ(r[5], 0u) << c.first;
    const auto* q = static_cast<const uint8_t*>(chip_to_host(queue_at, HAL_RPE_QUEUE_DESC));
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(ld32(q), 1u | c.second << 13 | 0xfffu << 20) << c.first;
    EXPECT_EQ(ld16(q + 20), 0x1fff) << c.first;
  }
  // Releasing the sessions of station 12 does nothing; the reset leaves every
  // station without a session and the pool at its new size.
  rig.host.component([&] {
    halBa_Reset(pMac, 77, 40);
    pMac->hal.ba.freeBuffers = 5;
    baReleaseStaSessions(pMac, HAL_BA_STATIONS);
  });
  EXPECT_EQ(pMac->hal.ba.freeBuffers, 5);
  EXPECT_EQ(pMac->hal.ba.maxSessions, 40);
  // A valid station 12 (a larger station table) is past the per-station records:
  // refused by the add and by the confirmation of a session it holds.
  uint32_t v[2] = {9, 9};
  rig.host.component([&] {
    pMac->hal.staTableSize = 41;
    hal_table::g_sta[12].flags |= 1;
    uint16_t id = 0;
    baAllocateSessionID(pMac, 12, 0, &id);
    v[0] = baAddBASession(pMac, params(12, 0, 16, 0, 0).data());
    v[1] = baProcessTLAddBARsp(pMac, id);
    hal_table::g_sta[12].flags &= ~1u;
  });
  EXPECT_EQ(v[0], 5u);
  EXPECT_TRUE(wlan_test::logged("BA Can't be established for VSTA Index 12"));
  // Station 256 is refused as not valid even while station 0 (its low byte) is; a
  // session entry at the table's length is not looked at, valid or not.
  uint32_t w[3] = {9, 9, 9};
  rig.host.component([&] {
    hal_table::g_sta[0].flags |= 1;
    halBa_Reset(pMac, 100, 8);
    w[0] = baAddBASession(pMac, params(256, 0, 16, 0, 0).data());
    pMac->hal.ba.sessions[0] = static_cast<uint16_t>(1 | 256 << 5);
    w[1] = baProcessTLAddBARsp(pMac, 0);
    hal_table::g_sta[0].flags &= ~1u;
    pMac->hal.ba.sessions[0] = 0;
    uint16_t id = 0;
    baAllocateSessionID(pMac, 2, 1, &id);
    halBa_SetStaRecord(pMac, 2, 1, params(2, 1, 16, 0, 1).data());
    pMac->hal.ba.sessions[8] = pMac->hal.ba.sessions[id];
    w[2] = baProcessTLAddBARsp(pMac, 8);
  });
  EXPECT_EQ(w[0], 5u);
  EXPECT_EQ(w[1], 5u);
  EXPECT_FALSE(wlan_test::logged("VSTA Index 256"));
  EXPECT_FALSE(wlan_test::logged("Virtual STA for BA, Index 256"));
  EXPECT_EQ(wlan_test::logged_count("Invalid STA Index 256"), 3u);
  EXPECT_EQ(w[2], 5u);
  EXPECT_EQ(wlan_test::logged_count("BA session does not exist with sessionID = 8"), 2u);
  EXPECT_EQ(v[1], 5u);
  EXPECT_TRUE(wlan_test::logged("Virtual STA for BA, Index 12"));
  for (uint32_t s = 0; s < HAL_BA_STATIONS; ++s)
    for (uint32_t t = 0; t < HAL_BA_TIDS; ++t) EXPECT_EQ(pMac->hal.ba.sta[s].sessionIdx[t], HAL_BA_NO_SESSION);
}

// A receive engine queue that cannot be read or written fails the confirmation and the
// deletion with 5, each step logged; a transmit descriptor that cannot be read or written
// fails the originator's add (5) and its deletion's restore.
FW_TEST(HalBa, DeviceAccessFailuresOfBothDirections) {
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  tHalMacContext* pMac = halGetMacContext();
  rig.host.component([&] { ASSERT_TRUE(wlan_test::valid_stations(pMac, {2, 3})); });
  const uint32_t queue_at = halMemMap_Get(pMac, MEMMAP_RPE_STA) + 2 * HAL_RPE_STA_DESC + 5 * HAL_RPE_QUEUE_DESC;
  uint32_t r[4] = {9, 9, 9, 9};
  uint16_t id = 0;
  rig.host.component([&] {
    baAllocateSessionID(pMac, 2, 5, &id);
    halBa_SetStaRecord(pMac, 2, 5, params(2, 5, 16, 0x123, 0).data());
  });
  const uint8_t del[4] = {2, 0, 5, 0};
  units_test::with_failing(rig, pMac, true, queue_at, queue_at + 1, [&] {
    r[0] = baProcessTLAddBARsp(pMac, id);
    r[1] = baDelBASession(pMac, del);
  });
  units_test::with_failing(rig, pMac, false, queue_at, queue_at + 1, [&] {
    r[2] = baProcessTLAddBARsp(pMac, id);
    r[3] = baDelBASession(pMac, del);
  });
  EXPECT_EQ(r[0], 5u);
  EXPECT_EQ(r[1], 5u);
  EXPECT_EQ(wlan_test::logged_count("Cannot get RPE station descriptor queue info, STA index 2, queue ID 5"), 2u);
  EXPECT_EQ(r[2], 5u);
  EXPECT_EQ(r[3], 5u);
  EXPECT_EQ(wlan_test::logged_count("Cannot update RPE station descriptor queue info, STA index 2, queue ID 5"), 2u);
  // With the device back the confirmation goes through: an even SSN 0x2a4 keeps its
  // bit 0 clear in both places.
  rig.host.component([&] {
    halBa_SetStaRecord(pMac, 2, 5, params(2, 5, 16, 0x2a4, 0).data());
    r[0] = baProcessTLAddBARsp(pMac, id);
  });
  EXPECT_EQ(r[0], 0u);
  const auto* q = static_cast<const uint8_t*>(chip_to_host(queue_at, HAL_RPE_QUEUE_DESC));
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(ld32(q), 1u | 15u << 13 | 0x2a4u << 20);
  EXPECT_EQ(ld16(q + 20), 0x12a4);
  // The reset form keeps bit 0 of byte 26 (set here) apart from byte 27's (clear).
  uint8_t* dq = static_cast<uint8_t*>(chip_to_host(queue_at, HAL_RPE_QUEUE_DESC));
  dq[26] = 0x03;
  dq[27] = 0xfe;
  rig.host.component([&] { r[1] = baDelBASession(pMac, del); });
  EXPECT_EQ(r[1], 0u);
  EXPECT_EQ(q[26], 1);
  EXPECT_EQ(q[27], 0);
  // The originator of station 3.
  const uint32_t slot = halTpe_GetStaDescAddr(pMac, 3);
  uint32_t o[4] = {9, 9, 9, 9};
  uint8_t tx_after_write_failure = 0;
  units_test::with_failing(rig, pMac, true, slot, slot + HAL_TPE_DESC_MAX, [&] {
    o[0] = baAddBASession(pMac, params(3, 6, 20, 0, 1).data());
  });
  EXPECT_EQ(pMac->hal.ba.sta[3].txBitmap, 0);
  units_test::with_failing(rig, pMac, false, slot, slot + HAL_TPE_DESC_MAX, [&] {
    o[1] = baAddBASession(pMac, params(3, 6, 20, 0, 1).data());
    tx_after_write_failure = pMac->hal.ba.sta[3].txBitmap;
    const uint8_t delTx[4] = {3, 0, 6, 1};
    o[2] = baDelBASession(pMac, delTx);
  });
  EXPECT_EQ(o[0], 5u);
  EXPECT_EQ(o[1], 5u);
  EXPECT_EQ(tx_after_write_failure, 1 << 6);  // saved in the copy before the device write
  EXPECT_TRUE(wlan_test::logged("Cannot update TPE station descriptor, STA index 3"));
  EXPECT_EQ(o[2], 5u);
  EXPECT_TRUE(wlan_test::logged("Cannot restore TPE station configuration, STA index 3"));
  EXPECT_EQ(pMac->hal.ba.sta[3].txBitmap, 0);
  EXPECT_EQ(wlan_test::logged_count("Failed to process the AddAB Rsp"), 2u);
}

// The originator's add writes the 16 bytes of A-MPDU windows at 0x44 (queue 0 in the
// first one's low bits) and nothing after them; it logs the valid-window bits 6-24 of
// the descriptor's word 0x14.
FW_TEST(HalBa, OriginatorWritesOnlyTheWindowWords) {
  Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  tHalMacContext* pMac = halGetMacContext();
  rig.host.component([&] { ASSERT_TRUE(wlan_test::valid_stations(pMac, {3})); });
  const uint32_t slot = halTpe_GetStaDescAddr(pMac, 3);
  auto* d = static_cast<uint8_t*>(chip_to_host(slot, HAL_TPE_DESC_MAX));
  ASSERT_NE(d, nullptr);
  d[0x54] = 0xa5;
  // Word 0x14 = 0x0a5a5a40: bits 6-24 hold 0x16969 = 92521.
  st16(d + 0x14, 0x5a40);
  st16(d + 0x16, 0x0a5a);
  d[0x18] = 0xff;
  uint32_t r = 9;
  WLAN_LogSetMask(WLAN_MODULE_HAL, 4, 1);  // the valid-window line is level 4
  rig.host.component([&] { r = baAddBASession(pMac, params(3, 0, 9, 0, 1).data()); });
  WLAN_LogSetMask(WLAN_MODULE_HAL, 4, 0);
  EXPECT_EQ(r, 0u);
  EXPECT_EQ(ld32(d + 0x44) & 0x3f, 5u);
  EXPECT_EQ(d[0x54], 0xa5);
  EXPECT_TRUE(wlan_test::logged("tpeStaDescCfg.ampdu_valid is 92521\n"));
  EXPECT_TRUE(wlan_test::logged("Update BA 0:3:1\n"));  // TID 0, station 3, an add
  // The record keeps the 18-byte body at byte 5 and zeros around it; a session entry
  // at the table's length is not released.
  const std::vector<uint8_t> p = params(3, 6, 0x1234, 0xabc, 1);
  uint32_t released = 9;
  std::vector<uint8_t> rec(HAL_BA_RECORD, 9);
  rig.host.component([&] {
    std::memset(pMac->hal.ba.sta[3].record[6], 0xee, HAL_BA_RECORD);
    halBa_SetStaRecord(pMac, 3, 6, p.data());
    std::memcpy(rec.data(), pMac->hal.ba.sta[3].record[6], HAL_BA_RECORD);
    halBa_Reset(pMac, 100, 8);
    pMac->hal.ba.sessions[8] = static_cast<uint16_t>(1 | 1 << 1 | 2 << 5);
    released = baReleaseSessionID(pMac, 2, 1);
  });
  EXPECT_EQ(std::memcmp(rec.data() + 5, p.data(), HAL_BA_PARAMS), 0);
  for (uint32_t i : {0u, 1u, 2u, 3u, 4u, 23u}) EXPECT_EQ(rec[i], 0) << i;
  EXPECT_EQ(released, 25u);
  EXPECT_EQ(pMac->hal.ba.sessions[8], 1 | 1 << 1 | 2 << 5);
  // The dump stops at the table's length too. A deleted station's TID 0 session goes
  // back with its 10 buffers.
  uint16_t freed = 0, active = 9, idx0 = 0;
  rig.host.component([&] {
    halDumpBASessions(pMac);
    halBa_Reset(pMac, 100, 8);
    uint16_t id = 0;
    baAllocateSessionID(pMac, 4, 0, &id);
    halBa_SetStaSessionIdx(pMac, 4, 0, id);
    halBa_SetStaRecord(pMac, 4, 0, params(4, 0, 10, 0, 0).data());
    pMac->hal.ba.freeBuffers = 50;
    baReleaseStaSessions(pMac, 4);
    freed = pMac->hal.ba.freeBuffers;
    active = pMac->hal.ba.activeSessions;
    idx0 = pMac->hal.ba.sta[4].sessionIdx[0];
  });
  EXPECT_FALSE(wlan_test::logged("Session : 0x8 "));
  EXPECT_EQ(freed, 60);
  EXPECT_EQ(active, 0);
  EXPECT_EQ(idx0, HAL_BA_NO_SESSION);
}

// The originator's add takes the device's descriptor into the station's copy (only its
// first 84 bytes in the 384-byte layout) and writes back only the 16 bytes of windows
// at 0x44: the device's byte 0x54 stays.
void originator_copy_and_window_words(sim::Chip& chip, uint32_t version, uint8_t copied) {
  Rig rig(chip, version);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  tHalMacContext* pMac = halGetMacContext();
  rig.host.component([&] { ASSERT_TRUE(wlan_test::valid_stations(pMac, {3})); });
  auto* d = static_cast<uint8_t*>(chip_to_host(halTpe_GetStaDescAddr(pMac, 3), HAL_TPE_DESC_MAX));
  ASSERT_NE(d, nullptr);
  d[0x54] = d[0x60] = 0xa5;
  uint8_t* copy = pMac->hal.tpe.staDesc[3];
  copy[0x54] = copy[0x60] = 0x3c;
  uint32_t r = 9;
  rig.host.component([&] { r = baAddBASession(pMac, params(3, 0, 9, 0, 1).data()); });
  EXPECT_EQ(r, 0u);
  EXPECT_EQ(ld32(d + 0x44) & 0x3f, 5u);
  EXPECT_EQ(halTpe_GetAmpduWindow(copy, 0), 5u);
  EXPECT_EQ(d[0x54], 0xa5);
  EXPECT_EQ(copy[0x54], copied);
  EXPECT_EQ(copy[0x60], copied);
  // The deletion restores the device's descriptor from the station's copy as it is now.
  copy[0x10] = 0x5a;
  const uint8_t delTx[4] = {3, 0, 0, 1};
  rig.host.component([&] { r = baDelBASession(pMac, delTx); });
  EXPECT_EQ(r, 0u);
  EXPECT_EQ(std::memcmp(d, copy, halTpeGeometry.desc), 0);
}

FW_TEST(HalBa, OriginatorCopyOfTheSmallLayoutIsWhole) {
  originator_copy_and_window_words(chip, Rig::kChipVersion, 0xa5);
}

FW_TEST(HalBa, OriginatorCopyOfTheLargeLayoutIsItsFirst84Bytes) {
  originator_copy_and_window_words(chip, 0x20000000, 0x3c);
}

}  // namespace
