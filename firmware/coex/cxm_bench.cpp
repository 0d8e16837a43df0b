// Control-plane throughput on virtual-time firmware, per host second: messages
// posted by the radios and handled on "CxM" with the policy check (connection
// set-up that starts and ends, so every message changes the decision's inputs).
#include <benchmark/benchmark.h>

#include "bench_support.h"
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

}  // namespace
