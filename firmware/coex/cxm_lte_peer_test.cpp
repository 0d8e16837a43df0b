// The LTE side against the modem's LTE link peer: the activation and its read
// response, the power back-off request, and a scripted timeline of subframe
// notices, SINR reports and frame timing reaching the notice handler.
#include <gtest/gtest.h>

#include <memory>

#include "cxm_lte.h"
#include "cxm_lte_test_support.h"
#include "firmware_test.h"
#include "peer_lte_link.h"
#include "peer_smem.h"

namespace {

struct PeerRig : cxm_test::Rig {
  sim::LteLinkPeer* lte;
  explicit PeerRig(sim::Chip& c) : Rig(c) {
    auto modem = std::make_unique<sim::SmemPeer>(1);
    auto link = std::make_unique<sim::LteLinkPeer>(*modem);
    lte = link.get();
    c.add_peer(std::move(modem));
    c.add_peer(std::move(link));
    lte->open();
    c.run_for(19200);
  }
};

}  // namespace

FW_TEST(CxmLtePeer, ActivationIsAnsweredAndTheTimelineReachesTheNoticeHandler) {
  PeerRig rig(chip);
  rig.run([] {
    CxM_State.lteFlags |= CXM_LTE_READ_PENDING;
    CxM_MSG_LTE2CP_Activate();
  });
  chip.run_for(19200 * 4);
  rig.host.pump();
  ASSERT_EQ(rig.lte->requests().size(), 2u);
  EXPECT_EQ(rig.lte->requests()[0].id, 32);
  EXPECT_EQ(rig.lte->requests()[0].body, (std::vector<uint8_t>{0x01, 0x01, 0x00, 0x01}));
  EXPECT_EQ(rig.lte->requests()[1].id, 38);  // read done, after the read response
  EXPECT_TRUE(CxM_State.lteFlags & CXM_LTE_TIMING_IN_USE);

  rig.run([] { CxM_MSG_LTE2CP_PhrBackoff(23); });
  chip.run_for(19200 * 4);
  ASSERT_EQ(rig.lte->requests().size(), 3u);
  EXPECT_EQ(rig.lte->requests()[2].id, 39);
  EXPECT_EQ(rig.lte->requests()[2].body, (std::vector<uint8_t>{0x10, 0x02, 0x00, 0x17, 0x00}));

  // A tenth of a second of the timeline, subframe 3 a victim over resource
  // blocks 0-19 (long enough to stay one with the victim limits off).
  rig.lte->timeline().victim[3] = 1;
  rig.lte->timeline().end1 = 19;
  rig.lte->timeline().timing_every_ms = 50;
  rig.run([] {
    CxM_State.wwanFeature |= CXM_FEATURE_SINR;
    CxM_CP_LTE_WLAN_Power_Backoff_Init();
  });
  const uint32_t before = CxM_Lte.notices;
  rig.lte->start();
  chip.run_for(100 * 19200);
  rig.lte->stop();
  chip.run_for(19200);
  EXPECT_GE(rig.lte->notices_sent(), 99u);
  EXPECT_TRUE(cxm_test::logged("First frame timing message."));
  // Each frame's subframe 3 is a victim; the handler counts every notice once timing is taken.
  EXPECT_GE(CxM_Lte.notices - before, 80u);
  EXPECT_GE(CxM_Lte.victims, 8u);
  EXPECT_GE(CxM_Lte.sinr.notices + CxM_Lte.sinr.onCount + CxM_Lte.sinr.offCount, 1u);
  EXPECT_TRUE(rig.lte->faults().empty());
}
