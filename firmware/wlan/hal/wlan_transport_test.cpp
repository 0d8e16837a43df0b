// WLAN start-up, the MTP read loop and the bus abstraction layer, driven through
// the real ports by the application processor's peer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "firmware_test.h"
#include "hal_context.h"
#include "hw_wait.h"
#include "hal_core.h"
#include "selvarn_ctrl.h"
#include "slm_test_support.h"
#include "pm.h"
#include "wlan_test_support.h"

namespace {

using wlan_test::hal_msg;
using wlan_test::Rig;

bool task_exists(const char* name) {
  for (ORU_TCB* t = oru_next_task(oru_first_task(nullptr)); t; t = oru_next_task(t))
    if (std::strcmp(t->task_name, name) == 0) return true;
  return false;
}


FW_TEST(WlanStartUp, TmcStartsWlanWithTheMtpWorkloopAndBothPorts) {
  Rig rig(chip);
  EXPECT_EQ(radio_module_table[RADIO_MODULE_WLAN].setup, WLAN_ModuleStart);
  EXPECT_EQ(radio_module_table[RADIO_MODULE_WLAN].init, WLAN_ModuleInit);
  EXPECT_EQ(gWlanChipCheckResult, 0u);
  EXPECT_EQ(rig.boot_request_types, (std::vector<uint16_t>{0, 2}));  // the calibration run's start and stop
  // Set at start-up, then reset by the calibration run's power-down.
  EXPECT_EQ(chip.memory().hw_value(sim::kWlanDxeBase), 0u);
  EXPECT_TRUE(task_exists("MTP"));
  EXPECT_TRUE(rig.apps.channel_exists("WLAN_CTRL", wlan_test::kEdge));
  EXPECT_TRUE(rig.apps.channel_exists("SELVARN_CTRL", wlan_test::kEdge));
  EXPECT_EQ(rig.state(), WLANMTP_STATE_MTP_STARTED);
  EXPECT_EQ(gWlanMtpChannel.started, 1);
  rig.open_ports();
  EXPECT_TRUE(rig.apps.port_open(rig.wlan));
  EXPECT_EQ(rig.state(), WLANMTP_STATE_ACTIVE);
  EXPECT_EQ(WLAN_GetModuleInterface(nullptr), static_cast<int>(0xffff8007u));
}

// The HAL's open keeps the NV part of the context and clears the rest.
FW_TEST(WlanStartUp, HalOpenKeepsTheNvCacheOnly) {
  Rig rig(chip);
  tHalMacContext* pMac = halGetMacContext();
  // The NV module's open pointed the field groups into the cache.
  EXPECT_EQ(pMac->hphy.nvTables[0], pMac->hphy.nvCache);
  gNvDownloadedAtColdBoot = 1;  // else the open loads the built-in image
  pMac->hphy.nvCache[0] = 0x5a;
  pMac->hphy.nvCache[HAL_NV_CACHE_BYTES - 1] = 0xa5;
  pMac->hal.chipRevision = 7;
  int r = -1;
  rig.host.component([&] { r = halOpen(); });
  EXPECT_EQ(r, 0);
  EXPECT_EQ(pMac->hphy.nvCache[0], 0x5a);
  EXPECT_EQ(pMac->hphy.nvCache[HAL_NV_CACHE_BYTES - 1], 0xa5);
  EXPECT_EQ(pMac->hal.chipRevision, 0u);
}

FW_TEST(WlanHostMessages, PacketsReachTheHalInOrderEachInItsOwnBuffer) {
  Rig rig(chip);
  rig.open_ports();
  const uint32_t lengths[] = {16, 300, 4096};
  for (uint32_t i = 0; i < 3; ++i) {
    // Ids without handlers, so that nothing is answered.
    std::vector<uint8_t> m = hal_msg(static_cast<uint16_t>(21 + i), lengths[i]);
    rig.apps.write_packet(rig.wlan, m.data(), lengths[i]);
  }
  chip.run_until_idle();
  EXPECT_EQ(rig.host_ids(), (std::vector<uint32_t>{21, 22, 23}));
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(gWlanMtpPortEventLog[i].kind, WLANMTP_EVENT_FROM_HOST);
    EXPECT_EQ(gWlanMtpPortEventLog[i].type, 21 + i);
  }
  EXPECT_EQ(gWlanMtpChannel.eventLogIndex, 3);
  EXPECT_TRUE(wlan_test::pools_full());
}

FW_TEST(WlanHostMessages, PacketAboveTheLargestBufferIsDroppedAndTheNextArrives) {
  Rig rig(chip);
  rig.open_ports();
  rig.send(hal_msg(30, 4097));
  rig.send(hal_msg(31, 16));
  EXPECT_EQ(rig.host_ids(), (std::vector<uint32_t>{31}));
  EXPECT_TRUE(wlan_test::logged("packet of 4097 bytes dropped"));
  EXPECT_FALSE(chip.core().halted());
}

// 150 packets outnumber the 60 small buffers: the read loop stops while too few
// are free and goes on as the HAL gives them back, with no readable event.
FW_TEST(WlanHostMessages, FloodOfSmallPacketsWaitsForBuffersInsteadOfExhaustingThem) {
  Rig rig(chip);
  rig.open_ports();
  constexpr uint32_t kCount = 150;
  constexpr uint32_t kFirstId = 1000;
  for (uint32_t i = 0; i < kCount; ++i) {
    // Ids without handlers: the flood exercises the reader, not the HAL's work.
    std::vector<uint8_t> m = hal_msg(static_cast<uint16_t>(kFirstId + i), 16);
    ASSERT_TRUE(rig.apps.write_packet(rig.wlan, m.data(), 16, i + 1 == kCount));
  }
  chip.run_until_idle();
  ASSERT_FALSE(chip.core().halted()) << chip.halt().message;
  std::vector<uint32_t> got = rig.host_ids();
  ASSERT_EQ(got.size(), kCount);
  for (uint32_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], kFirstId + i);
  EXPECT_TRUE(wlan_test::pools_full());
}

// While the host does not read, HAL-to-host messages fill the FIFO and are then
// deferred; the host's reads let them out, each once and in order.
FW_TEST(WlanFlowControl, DeferredMessagesArriveOnceInOrderAfterTheHostReads) {
  Rig rig(chip);
  rig.open_ports();
  std::vector<uint16_t> sent;
  uint16_t type = 100;
  int r = WLANBAL_WRITTEN;
  while (r == WLANBAL_WRITTEN) {
    r = rig.write_to_host(type, 1000);
    sent.push_back(type++);
  }
  EXPECT_EQ(r, WLANBAL_DEFERRED);
  EXPECT_EQ(rig.state(), WLANMTP_STATE_WRITE_BLOCKED);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(rig.write_to_host(type, 1000), WLANBAL_DEFERRED);
    sent.push_back(type++);
  }
  const WLANBAL_FlowCounters& flow = WLANBAL_GetFlowCounters();
  EXPECT_EQ(flow.full, 1u);
  EXPECT_EQ(flow.deferred, 4u);
  std::vector<uint16_t> got;
  for (int round = 0; round < 10 && got.size() < sent.size(); ++round)
    for (uint16_t t : rig.host_reads_types()) got.push_back(t);
  EXPECT_EQ(got, sent);
  EXPECT_EQ(rig.state(), WLANMTP_STATE_ACTIVE);
  EXPECT_EQ(rig.write_to_host(type, 100), WLANBAL_WRITTEN);
  EXPECT_TRUE(wlan_test::pools_full() || rig.host_reads_types().size() == 1);
}

// The host closes while messages wait, then opens again: host messages and the
// deferred ones flow again.
FW_TEST(WlanFlowControl, HostCloseAndReopenResumesEveryQueue) {
  Rig rig(chip);
  rig.open_ports();
  std::vector<uint16_t> sent;
  uint16_t type = 200;
  while (rig.write_to_host(type, 1000) == WLANBAL_WRITTEN) sent.push_back(type++);
  sent.push_back(type++);
  EXPECT_EQ(rig.write_to_host(type, 1000), WLANBAL_DEFERRED);
  sent.push_back(type++);
  rig.apps.close_port(rig.wlan);
  chip.run_until_idle();
  EXPECT_EQ(rig.state(), WLANMTP_STATE_MTP_STARTED);
  EXPECT_EQ(rig.write_to_host(type, 100), WLANBAL_NOT_DELIVERED);
  rig.wlan = rig.apps.open_port("WLAN_CTRL", wlan_test::kEdge, wlan_test::kFifo);
  chip.run_until_idle();
  EXPECT_EQ(rig.state(), WLANMTP_STATE_ACTIVE);
  rig.send(hal_msg(9, 12));
  EXPECT_EQ(rig.host_ids(), (std::vector<uint32_t>{9}));
  // What was in the FIFO at the close is gone with it; the deferred ones come now.
  std::vector<uint16_t> got;
  for (int round = 0; round < 10; ++round)
    for (uint16_t t : rig.host_reads_types()) got.push_back(t);
  ASSERT_GE(got.size(), 2u);
  EXPECT_EQ(std::vector<uint16_t>(got.end() - 2, got.end()),
            std::vector<uint16_t>(sent.end() - 2, sent.end()));
  EXPECT_TRUE(wlan_test::pools_full());
}

// Port events the callback gets directly: what each does to the state and the log.
FW_TEST(WlanFlowControl, PortEventsOutsideTheTableAreLoggedAndChangeNothing) {
  Rig rig(chip);
  rig.open_ports();
  struct Case {
    uint32_t event;
    const char* logged;
  } cases[] = {{SMDL_EVENT_WRITE, "WLANMTP_SmdlCb: Failed to Enable Hal2Host Message Queue"},
               {SMDL_EVENT_DSR, "WLANMTP_SmdlCb: Invalid Event Type 5"},
               {SMDL_EVENT_RI, "WLANMTP_SmdlCb: Invalid Event Type 8"}};
  for (const Case& c : cases) {
    rig.host.component([&] { WLANMTP_SmdlCb(gWlanMtpChannel.port, static_cast<smdl_event_type>(c.event), nullptr); });
    EXPECT_TRUE(wlan_test::logged(c.logged)) << c.event;
    EXPECT_EQ(rig.state(), WLANMTP_STATE_ACTIVE) << c.event;
  }
  rig.host.component([&] { WLANMTP_SmdlCb(gWlanMtpChannel.port, SMDL_EVENT_REMOTE_CLOSE, nullptr); });
  EXPECT_EQ(rig.state(), WLANMTP_STATE_MTP_STARTED);
}

FW_TEST(WlanBal, DirectionsOfSendMsg) {
  Rig rig(chip);
  rig.open_ports();
  static int invalid, signal, block, deprecated;
  int before_open = -1;
  invalid = signal = block = deprecated = -1;
  // The block waits in the MTP workloop, as power save asks for it there.
  slm_test::job_hook = [] {
    invalid = WLANBAL_SendMsg(7, nullptr, 0);
    deprecated = WLANBAL_SendMsg(WLANBAL_DIR_HAL2SLM, nullptr, 0);
    signal = WLANBAL_SendMsg(WLANBAL_DIR_SLM_SIGNAL, nullptr, 0);
    block = WLANBAL_SendMsg(WLANBAL_DIR_MTP_BLOCK, nullptr, 0);  // the signal came first: no wait
  };
  rig.host.component([] { slm_test::post_pending_job(); });
  EXPECT_EQ(invalid, 1);
  EXPECT_TRUE(wlan_test::logged("WLANBAL_SendMsg: Invalid Message Received "));
  EXPECT_EQ(deprecated, 0);
  EXPECT_TRUE(wlan_test::logged("recvd Deprecated HAL2SLM msg"));
  EXPECT_EQ(signal, 0);
  EXPECT_EQ(block, 0);
  // Without a signal the block holds the MTP until another task signals.
  block = -1;
  slm_test::job_hook = [] { block = WLANBAL_SendMsg(WLANBAL_DIR_MTP_BLOCK, nullptr, 0); };
  rig.host.component([] { slm_test::post_pending_job(); });
  EXPECT_EQ(block, -1);
  rig.host.component([] { WLANBAL_SendMsg(WLANBAL_DIR_SLM_SIGNAL, nullptr, 0); });
  EXPECT_EQ(block, 0);
  slm_test::job_hook = nullptr;
  rig.apps.close_port(rig.wlan);
  chip.run_until_idle();
  // Neither written nor queued: 2, and the buffer is still the sender's.
  rig.host.component([&] {
    void* buf = nullptr;
    WCONN_Util_CommandBufferMalloc(16, &buf);
    std::vector<uint8_t> m = hal_msg(1, 16);
    std::memcpy(buf, m.data(), 16);
    before_open = WLANBAL_SendMsg(WLANBAL_DIR_HAL2HOST, buf, 16);
    WCONN_Util_CommandBufferFree(buf);
  });
  EXPECT_EQ(before_open, 2);
  EXPECT_TRUE(wlan_test::logged("Message cannot be delivered in SMDL Channel State(1)"));
  EXPECT_TRUE(wlan_test::pools_full());
}

FW_TEST(WlanMtp, DeinitFreesQueuedMessagesAndTearsDown) {
  Rig rig(chip);
  rig.open_ports();
  const uint32_t closes_before = halLifecycle.count[1];
  int result = -1;
  rig.host.component([&] {
    WCONN_Util_DisableQueue(gWlanMtpCtx.workloop, WLANMTP_PRI_SELVARN_CTRL);
    for (int i = 0; i < 2; ++i) {
      void* buf = nullptr;
      WCONN_Util_CommandBufferMalloc(600, &buf);
      WCONN_Util_PostMsg(gWlanMtpCtx.workloop, WLANMTP_PRI_SELVARN_CTRL, buf, 600);
    }
    result = WLANMTP_Deinit();
  });
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(wlan_test::pools_full());
  EXPECT_EQ(WCONN_Util_FreeDescriptors(), static_cast<uint32_t>(WCONN_UTIL_NUM_DESCRIPTORS));
  EXPECT_EQ(halLifecycle.count[1], closes_before + 1);
  EXPECT_EQ(gWlanMtpChannel.initialised, 0);
  EXPECT_EQ(rig.state(), WLANMTP_STATE_IDLE);
}

// Every length from 0 up and seeded random bytes, a FIFO-full batch at a time:
// the firmware runs on, every buffer is back in its pool and the port still
// carries a message afterwards. WLAN_RANDOM_LONGEST sets the longest length
// (default: past the largest packet the FIFO holds, so packets above the largest
// buffer are dropped on the way).
FW_TEST(WlanHostMessages, EveryLengthAndRandomBytesLeaveThePoolsFull) {
  Rig rig(chip);
  rig.open_ports();
  std::mt19937 rng(66);
  const char* longest = std::getenv("WLAN_RANDOM_LONGEST");
  const uint32_t kLongest = longest ? static_cast<uint32_t>(std::atoi(longest)) : 8192;
  std::vector<uint8_t> bytes(8192);
  uint32_t len = 0;
  while (len <= kLongest) {
    for (auto& b : bytes) b = static_cast<uint8_t>(rng());
    bool written = false;
    // Each batch leaves room (a 20-byte header) for the empty packet that raises the interrupt.
    while (len <= kLongest && rig.apps.room(rig.wlan) >= len + 20u &&
           rig.apps.write_packet(rig.wlan, bytes.data(), len, false)) {
      written = true;
      ++len;
    }
    if (len <= kLongest && !written) ++len;  // larger than the FIFO can ever hold
    ASSERT_TRUE(rig.apps.write_packet(rig.wlan, bytes.data(), 0, true));
    chip.run_until_idle();
    ASSERT_FALSE(chip.core().halted()) << chip.halt().message << " at length " << len;
  }
  EXPECT_TRUE(wlan_test::pools_full());
  uint32_t before = halMsgHistory.index;
  std::vector<uint8_t> last = hal_msg(5, 12);
  EXPECT_TRUE(rig.apps.write_packet(rig.wlan, last.data(), 12));
  chip.run_until_idle();
  EXPECT_EQ(rig.history_ids(before), (std::vector<uint32_t>{5}));
}

}  // namespace
