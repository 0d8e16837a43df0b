// The frame engine on the simulated baseband: virtual seconds of baseband per
// host second with one and with three connected master links (the radio awake
// every frame, every slot granted).
#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "bt_llm.h"
#include "diag_test_support.h"
#include "sys_db.h"
#include "sys_wake.h"

namespace {

constexpr uint64_t kVirtualSecond = 19200000;

void BM_BasebandSecondsPerHostSecond(benchmark::State& state) {
  static int links;
  links = static_cast<int>(state.range(0));
  sim::bench::run_on_fresh_chip(
      state,
      [](sim::Chip& chip) {
        diag_test::boot(chip);
        diag_test::Host host(chip);
        host.component([] {
          LLM_serverInit();
          for (int i = 0; i < links; ++i) {
            LLM_LinkRecord* l = LLM_standinAddLink(3, LLM_LINK_ACL, 129, static_cast<uint16_t>(5 + i),
                                                   static_cast<uint8_t>(1 + i));
            if (!l) return;
            l->lm->sched.poll_interval = 20;
          }
          LLM_linkTable[5].record->lm->sched.pending_data = 1;
          SYS_DB_CollectDeviceLinks(SYS_DB_piconets[3]);
          SYS_DB_KickWakeWorkloop();
        });
        return SYS_DB_piconets[3] && SYS_DB_piconets[3]->acl_count == links;
      },
      [](sim::Chip& chip, uint64_t iterations, sim::bench::Counters& counters) {
        for (uint64_t i = 0; i < iterations; ++i) chip.run_for(kVirtualSecond / 10);
        counters.add("virtual_s_per_s", static_cast<double>(iterations) / 10, benchmark::Counter::kIsRate);
      });
}
BENCHMARK(BM_BasebandSecondsPerHostSecond)->Arg(1)->Arg(3)->ArgName("links")->UseManualTime();

}  // namespace
