// Start-up of the coexistence module: its record in the "tmc" getter table, the
// modem port reader on "CXM_HXP_PORT" fed by the modem's peer, the registration
// trigger of the WWAN state client, and the crash callback's log lines.
#include <gtest/gtest.h>

#include <random>

#include "cxm_test_support.h"
#include "err.h"
#include "firmware_test.h"
#include "peer_smem.h"
#include "smsm.h"

using namespace cxm_test;

namespace {
// Runs the booted module on a simulated chip and judges it from outside, by its packet counters,
// log lines, return values and shared-memory state bits. The rig adds the modem as a peer, opens
// its end of the port and runs the chip before a test writes. send() runs the chip further while
// the port is full, so a test may write more than the FIFO holds; after ten refused tries it fails
// the test.
struct ModemRig : Rig {
  sim::SmemPeer* modem;
  int port;
  explicit ModemRig(sim::Chip& c) : Rig(c) {
    auto peer = std::make_unique<sim::SmemPeer>(1);
    modem = peer.get();
    c.add_peer(std::move(peer));
    port = modem->open_port("CXM_HXP_PORT", 7, 4096);
    c.run_for(19200);
  }
  // Writes one packet, letting the firmware read while the FIFO has no room.
  void send(uint32_t len, uint8_t fill = 0x5a) {
    std::vector<uint8_t> p(len, fill);
    for (int tries = 0; tries < 10; ++tries) {
      if (modem->write_packet(port, p.data(), len)) return;
      chip.run_for(19200);
    }
    ADD_FAILURE() << "the reader took no packet of " << len << " bytes";
  }
};
}  // namespace

FW_TEST(CxmModule, TheGetterFillsSlotsOneToFiveAndRefusesANullRecord) {
  Rig rig(chip);
  const radio_module_if* r = tmc_radio_GetModuleRecord(RADIO_MODULE_CXM);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->setup, nullptr);
  EXPECT_EQ(r->init, CxM_ModuleInit);
  EXPECT_EQ(r->start, CxM_ModuleStart);
  EXPECT_EQ(r->unused3, CxM_ModuleNop);
  EXPECT_EQ(r->unused4, CxM_ModuleNop);
  EXPECT_EQ(r->unused5, CxM_ModuleNop);
  EXPECT_EQ(r->pc_enter, nullptr);
  EXPECT_EQ(r->pc_exit, nullptr);
  EXPECT_EQ(CxM_GetModuleInterface(nullptr), CXM_GETTER_NULL_RECORD);
  EXPECT_TRUE(logged("CxM - Successfully Initialized"));
  EXPECT_TRUE(logged("CxM_Register_Crash_Handler:SUCCESS"));
  // The link bit that the LTE set-up raises as its last step.
  EXPECT_NE(smsm_state_get(SMSM_PYXA_STATE) & 0x1000, 0u);
}

FW_TEST(CxmModule, TheReaderDecodes1024BytesDiscards1025AndGoesOn) {
  ModemRig rig(chip);
  uint32_t base = CxM_LTE_ReadPackets();
  rig.send(1024);
  rig.send(1025);
  rig.send(7);
  chip.run_for(19200);
  // 1024 and 7 bytes count; 1025 is dropped before the counter.
  EXPECT_EQ(CxM_LTE_ReadPackets() - base, 2u);
  EXPECT_TRUE(logged("CxM - LTE packet of 1025 bytes discarded"));
  EXPECT_EQ(rig.modem->bytes_available(rig.port), 0u);
}

FW_TEST(CxmModule, ASeededRandomPacketSweepNeverStopsTheReader) {
  ModemRig rig(chip);
  std::mt19937 rng(36);
  uint32_t expected = 0;
  for (int i = 0; i < 300; ++i) {
    // Lengths run from 1 to 2000, never 0, because the reader does not count empty packets.
    uint32_t len = 1 + rng() % 2000;
    expected += len <= 1024;
    rig.send(len, static_cast<uint8_t>(rng()));
  }
  chip.run_for(19200);
  rig.send(9);
  chip.run_for(19200);
  // The 1 is the 9-byte packet, sent last to show that the reader still runs. The total is
  // absolute, so no packet may have been counted before the sweep.
  EXPECT_EQ(CxM_LTE_ReadPackets(), expected + 1);
  // Packets can share a notice, so no exact number is expected.
  EXPECT_GE(CxM_LTE_ReadNotices(), 1u);
}

FW_TEST(CxmModule, ASecondTriggerWhileTheClientTaskIsPendingIsRefused) {
  Rig rig(chip);
  uint32_t first = 0, second = 0;
  rig.run([&] {
    first = CxM_HXP_Client_Trigger_Register_Thread();
    second = CxM_HXP_Client_Trigger_Register_Thread();  // "HXP_CLIENT" (priority 10) has not run
  });
  EXPECT_EQ(first, 1u);
  // The second trigger also returns 1; only the log line tells it apart.
  EXPECT_EQ(second, 1u);
  EXPECT_TRUE(logged("CxM_HXP_Client_Trigger_Register_Thread:Already Register Thread In Progress"));
  uint32_t third = 0;
  rig.run([&] { third = CxM_HXP_Client_Trigger_Register_Thread(); });  // the task ended: triggers again
  EXPECT_EQ(third, 1u);
}

FW_TEST(CxmModule, AfterAFatalErrorTheWlanRingHoldsTheCrashCallbacksLines) {
  Rig rig(chip);
  diag_test::component_work() = [] { ERR_FATAL_FILE("cxm_module_test", "test fatal", 1, 2, 3); };
  chip.interrupts().pulse(diag_test::kComponentLine);
  chip.run_for(19200 * 10);
  // The first error's message must survive the crash callback.
  EXPECT_EQ(chip.halt().message, "test fatal");
  EXPECT_TRUE(logged(">CxM_Crash_Handler_Cb"));
  EXPECT_TRUE(logged(">>CxM_HXP_Client_DeRegister_Async"));
  EXPECT_TRUE(logged("<<CxM_HXP_Client_DeRegister_Async"));
  EXPECT_TRUE(logged("<CxM_Crash_Handler_Cb"));
}
