// Coexistence throughput on virtual-time firmware, per host second: messages
// posted by the radios and handled on "CxM" with the policy check (connection
// set-up that starts and ends, so every message changes the decision's inputs);
// data-plane transmit checks from the Bluetooth double's interrupt; and virtual
// seconds of the SCO interval chain; modem subframe notices decoded and handled.
#include <benchmark/benchmark.h>

#include <algorithm>

#include "bench_support.h"
#include "cxm_lte.h"
#include "cxm_test_support.h"

namespace {

cxm_test::Rig* g_rig;

bool boot_and_register(sim::Chip& chip) {
  g_rig = new cxm_test::Rig(chip);
  g_rig->register_both();
  cxm_test::wlan().script = cxm_test::AckScript::NeverAck;
  return CxM_State.profile.regFlags == (REG_BT | REG_WLAN | REG_ANT);
}

void BM_ControlPlaneMessagesWithPolicyCheck(benchmark::State& state) {
  sim::bench::run_on_fresh_chip(state, boot_and_register,
                                [](sim::Chip&, uint64_t iterations, sim::bench::Counters& counters) {
                                  uint64_t handled = 0;
                                  for (uint64_t i = 0; i < iterations; ++i) {
                                    g_rig->run([] {
                                      for (int k = 0; k < 50; ++k) {
                                        CxM_MSG_BT2CP_ConnEstStart();
                                        CxM_MSG_BT2CP_ConnEstEnd();
                                      }
                                    });
                                    handled += 100;
                                  }
                                  counters.add("messages_per_s", static_cast<double>(handled),
                                               benchmark::Counter::kIsRate);
                                });
}
BENCHMARK(BM_ControlPlaneMessagesWithPolicyCheck)->UseManualTime();

// BTC 6 from a station, an active ACL link and a SCO link (Tsco 6, window 2).
bool boot_to_sco(sim::Chip& chip) {
  g_rig = new cxm_test::Rig(chip);
  g_rig->register_both();
  g_rig->run([] { (void)CxM_MSG_WLAN2CP_WlanChannel(6); });
  for (uint32_t e : {0u, 2u, 15u}) g_rig->run([e] { (void)CxM_MSG_WLAN2CP_Event(e, 0); });
  g_rig->bt_post([] { CxM_MSG_BT2CP_ACLConnection(1, 0, 0, 1, 2, 3); });
  g_rig->bt_post([] { CxM_MSG_BT2CP_xSCOStart(2, 0, 6, 2); });
  chip.run_for(60 * 19200);
  return CxM_State.policy.curBtc == 6;
}

void BM_BtCheckActivityAllowedFromTheInterrupt(benchmark::State& state) {
  sim::bench::run_on_fresh_chip(state, boot_to_sco,
                                [](sim::Chip&, uint64_t iterations, sim::bench::Counters& counters) {
                                  uint64_t calls = 0, allowed = 0;
                                  for (uint64_t i = 0; i < iterations; ++i) {
                                    g_rig->bt_isr_within([&] {
                                      for (uint32_t k = 0; k < 1000; ++k)
                                        allowed += CxM_DP_btCheckActivityAllowed(k & 7, 1 + (k & 3), 0, 1);
                                    }, 10);
                                    calls += 1000;
                                  }
                                  benchmark::DoNotOptimize(allowed);
                                  counters.add("checks_per_s", static_cast<double>(calls), benchmark::Counter::kIsRate);
                                });
}
BENCHMARK(BM_BtCheckActivityAllowedFromTheInterrupt)->UseManualTime();

void BM_ScoSchedulingVirtualSeconds(benchmark::State& state) {
  sim::bench::run_on_fresh_chip(state, boot_to_sco,
                                [](sim::Chip& chip, uint64_t iterations, sim::bench::Counters& counters) {
                                  g_rig->bt_isr_within([] { CxM_DP_btComputeNextWindow(0, 9); }, 10);
                                  for (uint64_t i = 0; i < iterations; ++i) chip.run_for(100 * 19200);  // 100 ms
                                  counters.add("virtual_s_per_s", 0.1 * static_cast<double>(iterations),
                                               benchmark::Counter::kIsRate);
                                });
}
BENCHMARK(BM_ScoSchedulingVirtualSeconds)->UseManualTime();

// Frame timing in place and LTE grants on: each notice is decoded from its bytes,
// anchored, decided and handed to the grant path (the 1 ms path of the reader).
bool boot_with_lte_timing(sim::Chip& chip) {
  g_rig = new cxm_test::Rig(chip);
  g_rig->register_wlan();
  g_rig->run([] {
    CxM_State.lteFlags |= CXM_LTE_TIMING_IN_USE;
    CxM_State.wwanFeature |= CXM_FEATURE_GRANTS;
    lte_ml1_cxm_frame_timing_ind_msg r = {};
    r.count = 1;
    uint32_t t = (CxM_CLOCK_GetLive() + 1000) & CXM_LTE_TIME_MASK;
    r.entries[0] = {1, 0, t, 0, t};
    CxM_LTE_FrameTimingHandler(&r);
  });
  return CxM_Lte.frame[CxM_Lte.cur].ul != 0;
}

void BM_SubframeNoticesDecodedAndHandled(benchmark::State& state) {
  sim::bench::run_on_fresh_chip(state, boot_with_lte_timing,
                                [](sim::Chip&, uint64_t iterations, sim::bench::Counters& counters) {
                                  // Header {indication, id 35, 19 bytes}, TLV 0x10 with a 16-byte notice.
                                  uint8_t p[10][26] = {};
                                  for (uint8_t sf = 0; sf < 10; ++sf) {
                                    const uint8_t head[] = {2, 0, 0, 35, 0, 19, 0, 0x10, 16, 0, sf, uint8_t(sf & 1)};
                                    std::copy(head, head + sizeof head, p[sf]);
                                  }
                                  uint64_t notices = 0;
                                  for (uint64_t i = 0; i < iterations; ++i) {
                                    g_rig->run([&p] {
                                      for (int k = 0; k < 1000; ++k) lte_ml1_cxm_hxp_decode_header(p[k % 10], 26);
                                    });
                                    notices += 1000;
                                  }
                                  counters.add("notices_per_s", static_cast<double>(notices),
                                               benchmark::Counter::kIsRate);
                                });
}
BENCHMARK(BM_SubframeNoticesDecodedAndHandled)->UseManualTime();

}  // namespace
