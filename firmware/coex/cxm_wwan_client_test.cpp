// The WWAN state client against the modem's coexistence service on the modem's
// router peer: registration, indications through to the control plane and the
// Bluetooth double, reconnection after the service goes, the crash-time release.
#include <gtest/gtest.h>

#include <cstring>

#include "cxm_lte_test_support.h"
#include "coex_service_v01.h"
#include "cxm_wwan_test_support.h"
#include "firmware_test.h"

namespace {

using namespace cxm_wwan_test;

State uplink(uint32_t khz, std::optional<uint32_t> tdd = std::nullopt) {
  State s;
  s.tdd_config = tdd;
  s.sets.push_back({CoexServicePeer::kLte, {{khz, 20000, CoexServicePeer::kUplink}}});
  return s;
}

}  // namespace

FW_TEST(CxmWwanClient, RegistersForTheWwanStateOnceTheServiceIsUp) {
  WwanRig r(chip, false);
  EXPECT_TRUE(r.coex.requests().empty());  // the task waits for the service
  EXPECT_EQ(CxM_HxpClient.registered, 0);
  r.up();
  ASSERT_EQ(r.coex.requests().size(), 1u);
  const sim::hxp::Message& m = r.coex.requests()[0];
  EXPECT_EQ(m.msg_id, 0x20);
  // Only the first switch: type 0x10, length 1, value 1.
  EXPECT_EQ(sim::hxp::encode(m).size(), 7u + 4u);
  ASSERT_EQ(m.tlvs.size(), 1u);
  EXPECT_EQ(m.tlvs[0].type, 0x10);
  EXPECT_EQ(m.tlvs[0].value, std::vector<uint8_t>{1});
  EXPECT_EQ(CxM_HxpClient.registered, 1);
  EXPECT_NE(CxM_HxpClient.client, 0u);
  EXPECT_EQ(r.coex.clients(), 1u);
  EXPECT_TRUE(cxm_test::logged("<CxM - hxp_client_register_thread 1"));
  EXPECT_TRUE(r.coex.faults().empty());
}

FW_TEST(CxmWwanClient, RefusedRegistrationStaysConnectedWithoutIndications) {
  WwanRig r(chip, false);
  r.coex.set_register_result(1, 0x13);
  r.up();
  EXPECT_EQ(CxM_HxpClient.registered, 1);
  EXPECT_EQ(r.coex.clients(), 0u);
  EXPECT_TRUE(cxm_test::logged("Modem failed to respond to INDICATION_REGISTER_REQ_V01 (error:19)"));
  EXPECT_TRUE(cxm_test::logged("HXP_Client_RegisterHXPCoexIndication: FAILED with Status 0xFFFFFFFE"));
}

FW_TEST(CxmWwanClient, LteUplinkBandsReachBluetoothAndTheLteFlags) {
  WwanRig r(chip);
  const std::string afh40 = "LTE_AFHChanMap(0,19)", afh41 = "LTE_AFHChanMap(60,79)", on = "LTE_ConnectedState(1)";
  struct Case {
    const char* what;
    State state;
    std::vector<std::string> bt;  // the Bluetooth double's calls
    uint32_t flags;               // LTE flags after
    bool posted;                  // the record reached the control plane
  } cases[] = {
      {"band 40", uplink(2350000), {afh40, on}, CXM_LTE_TDD | CXM_LTE_AFH_SENT | CXM_LTE_UL_ON, true},
      {"band 41 low edge", uplink(2496000, 3), {afh41, on}, CXM_LTE_TDD | CXM_LTE_AFH_SENT | CXM_LTE_UL_ON, true},
      {"band 7 high edge", uplink(2690000), {afh41, on}, CXM_LTE_AFH_SENT | CXM_LTE_UL_ON, true},
      {"past band 41", uplink(2690001), {}, CXM_LTE_UL_ON, true},
      {"band 20 over band 5", uplink(840000), {on}, CXM_LTE_UL_ON, true},
      {"TDD configuration 7", uplink(2350000, 7), {}, 0, false},
  };
  for (const Case& c : cases) {
    r.reset_view();
    EXPECT_TRUE(r.indicate(c.state));
    EXPECT_EQ(cxm_test::bt_calls(), c.bt) << c.what;
    EXPECT_EQ(CxM_State.lteFlags, c.flags) << c.what;
    EXPECT_EQ(CxM_State.wwanConnected, c.posted ? 1 : 0) << c.what;
  }
  EXPECT_TRUE(cxm_test::logged("LTE BAND 20: ULCenterFreqMHz: 840"));
  EXPECT_TRUE(cxm_test::logged("WWAN STATE INDICATION: TDD INVALID TDD CONFIGURATION 7"));
  EXPECT_EQ(CxM_State.tddIndex, 3);
  EXPECT_EQ(CxM_State.tddValid, 1);

  // Downlink only: dropped. Uplink and downlink: both taken.
  r.reset_view();
  State dl;
  dl.sets.push_back({CoexServicePeer::kLte, {{2350000, 20000, CoexServicePeer::kDownlink}}});
  EXPECT_TRUE(r.indicate(dl));
  EXPECT_EQ(CxM_State.wwanConnected, 0);
  EXPECT_TRUE(cxm_test::logged("There is only LTE DL freq = 2350000, drop the message!"));
  State both;
  both.sets.push_back({CoexServicePeer::kLte,
                       {{2350000, 20000, CoexServicePeer::kUplink}, {2360000, 10000, CoexServicePeer::kDownlink}}});
  EXPECT_TRUE(r.indicate(both));
  EXPECT_TRUE(cxm_test::logged("ul_freq = 2350000, ul_bandwidth = 20, dl_freq = 2360000, dl_bandwidth = 10"));

  // Other technologies are only reported.
  r.reset_view();
  State gsm;
  gsm.sets.push_back({CoexServicePeer::kTdscdma, {{2010000, 1600, CoexServicePeer::kDownlink}}});
  gsm.sets.push_back({CoexServicePeer::kWcdma, {{1950000, 5000, CoexServicePeer::kUplink}}});
  EXPECT_TRUE(r.indicate(gsm));
  EXPECT_EQ(CxM_State.wwanConnected, 0);  // no LTE bit: the control plane ignores the record
  EXPECT_TRUE(cxm_test::logged("removed dl=2010000, bw=1600 dir=2"));
  EXPECT_TRUE(cxm_test::logged("WCDMA Band Tx is ON !"));
}

FW_TEST(CxmWwanClient, VictimInForceKeepsBluetoothOutAndDisconnectResetsAll) {
  WwanRig r(chip);
  r.reset_view();
  r.cxm.run([] { CxM_Lte.victim.bits = CXM_VICTIM_CONFLICT; });
  EXPECT_TRUE(r.indicate(uplink(2600000, 2)));
  EXPECT_TRUE(cxm_test::bt_calls().empty());
  EXPECT_EQ(CxM_State.lteFlags & CXM_LTE_TDD, CXM_LTE_TDD);

  r.reset_view();
  EXPECT_TRUE(r.indicate(uplink(2350000)));
  ASSERT_EQ(CxM_State.lteFlags & CXM_LTE_AFH_SENT, CXM_LTE_AFH_SENT);
  r.cxm.run([] {
    CxM_Lte.victim.bits = CXM_VICTIM_CONFLICT;
    CxM_TddFrameTiming.ulEnd = 1234;
  });
  cxm_test::bt_calls().clear();
  EXPECT_TRUE(r.indicate(State{}));  // an empty indication: disconnected
  EXPECT_TRUE(cxm_test::logged("LTE Connected -> Disconnected"));
  EXPECT_EQ(cxm_test::bt_calls(), (std::vector<std::string>{"LTE_AFHChanMap(0,0)", "LTE_ConnectedState(0)"}));
  EXPECT_EQ(CxM_State.lteFlags, 0u);
  EXPECT_EQ(CxM_State.wwanConnected, 0);
  EXPECT_EQ(CxM_State.lteUlFreqKhz, 0u);
  EXPECT_EQ(CxM_Lte.victim.bits, 0u);
  EXPECT_EQ(CxM_TddFrameTiming.ulEnd, 0u);

  // Empty again while disconnected: nothing to tell the control plane.
  r.reset_view();
  const size_t resets = cxm_lte_test::count("LTE disconnected, Reset All");
  EXPECT_TRUE(r.indicate(State{}));
  EXPECT_TRUE(cxm_test::bt_calls().empty());
  EXPECT_EQ(cxm_lte_test::count("LTE disconnected, Reset All"), resets);
}

FW_TEST(CxmWwanClient, ServiceGoneReconnectsAndCrashReleasesWithoutWaiting) {
  WwanRig r(chip);
  const hxp_client_type first = CxM_HxpClient.client;
  r.coex.withdraw();
  r.settle();
  EXPECT_TRUE(cxm_test::logged("HXP_Client_ErrorCb:HXP Client Trigger Register Thread"));
  EXPECT_TRUE(cxm_test::logged("CxM_HXP_Client_DeRegister:hxp_client_release()"));
  EXPECT_EQ(CxM_HxpClient.registered, 0);
  r.up();
  EXPECT_EQ(r.coex.requests().size(), 2u);
  EXPECT_EQ(CxM_HxpClient.registered, 1);
  EXPECT_NE(CxM_HxpClient.client, first);
  EXPECT_TRUE(r.indicate(uplink(2350000)));
  EXPECT_EQ(CxM_State.wwanConnected, 1);

  r.cxm.run([] { CxM_Crash_Handler_Cb(); });
  r.settle();
  EXPECT_EQ(CxM_HxpClient.client, 0u);
  EXPECT_EQ(CxM_HxpClient.registered, 0);
  EXPECT_TRUE(cxm_test::logged(">>hxp_client_release_callback<<"));
}

// An indication of length 0, or without a buffer, is taken as the modem's
// disconnect: the LTE view is reset as for an empty indication.
FW_TEST(CxmWwanClient, AnIndicationWithoutLengthOrBufferIsADisconnect) {
  WwanRig r(chip);
  for (int missing_buffer = 0; missing_buffer < 2; ++missing_buffer) {
    r.reset_view();
    ASSERT_TRUE(r.indicate(uplink(2350000)));
    ASSERT_EQ(CxM_State.lteUlFreqKhz, 2350000u);
    r.cxm.run([missing_buffer] {
      uint8_t bytes[16] = {};
      HXP_Client_IndicationCb(CxM_HxpClient.client, COEX_WWAN_STATE_IND_V01, missing_buffer ? nullptr : bytes,
                              missing_buffer ? sizeof bytes : 0, nullptr);
    });
    r.settle();
    EXPECT_EQ(CxM_State.lteUlFreqKhz, 0u) << "missing buffer " << missing_buffer;
    EXPECT_EQ(CxM_State.wwanConnected, 0) << "missing buffer " << missing_buffer;
  }
  EXPECT_TRUE(cxm_test::logged("indication buffer length is Zero"));
  EXPECT_TRUE(cxm_test::logged("indication buffer NULL"));
}
