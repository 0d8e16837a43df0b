// Link-manager figures per host second, on virtual-time firmware: SLM jobs (a
// batch of 64 posted from a task, then dispatched on the MTP workloop), buffers
// routed by the firmware receive queue's handler (runs of 30 data frames of a
// routed BSS), beacons parsed and virtual seconds of two-channel MCC (a station
// BSS on channel 6 and a group owner on 36, every NULL frame acknowledged) and P2P
// client schedule updates, NAN bloom filter queries and adaptive-threshold samples,
// and virtual seconds of SCO time sharing (a station on
// channel 6 in the coexistence manager's SCO setting, its intervals on the
// manager's timer).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench_support.h"
#include "chip_wlan.h"
#include "chip_wlan_air.h"
#include "chip_wlan_mtu.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "../hwunits/hwunits_callees.h"
#include "chip_clock.h"
#include "cxm_test_support.h"
#include "slm_coex.h"
#include "slm_common.h"
#include "slm_mcc.h"
#include "hal_ath.h"
#include "slm_mgmt_frame.h"
#include "slm_nan_bloom.h"
#include "slm_rx_route.h"
#include "slm_test_support.h"
#include "wlan_test_support.h"
#include "testdata/rx_frames.inc"

namespace {

// Shared by the boot functions and the benchmark bodies, several of which are captureless lambdas
// and can reach it only as a global. It is null until boot_and_start runs, so nothing may use it
// before the boot step.
wlan_test::Rig* g_rig;

// Base step of every boot function here. It succeeds only when opening and starting yields exactly
// one entry and the link manager reports itself initialised.
bool boot_and_start(sim::Chip& chip) {
  g_rig = new wlan_test::Rig(chip);  // lives as long as the benchmark's child
  return g_rig->open_and_start().size() == 1 && slmGlobalCtx.initialised;
}

void BM_SlmJobPostAndDispatch(benchmark::State& state) {
  sim::bench::run_on_fresh_chip(state, boot_and_start,
                                [](sim::Chip& chip, uint64_t iterations, sim::bench::Counters& counters) {
                                  uint64_t dispatched = 0;
                                  for (uint64_t i = 0; i < iterations; ++i) {
                                    // The mark is taken before the posts, so jobs_since below
                                    // counts only the jobs recorded in this iteration. Taken once
                                    // outside the loop, it would count earlier jobs again.
                                    const uint32_t mark = slm_test::history_mark();
                                    g_rig->host.component([] {
                                      // Only the first byte, the job type, is given; aggregate
                                      // initialisation zeroes the rest of the SLM_JOB_LEN bytes.
                                      uint8_t job[SLM_JOB_LEN] = {slm_test::kPendingJobType};
                                      for (int k = 0; k < 64; ++k) slmJobPost(job, 1);
                                    });
                                    // The posts only queue work. The chip has to run until idle
                                    // before the history is read, or jobs still waiting would be
                                    // left out of the count.
                                    chip.run_until_idle();
                                    dispatched += slm_test::jobs_since(mark).size();
                                  }
                                  // The total is handed over raw and kIsRate divides it by the
                                  // measured time. The count comes from the dispatch history
                                  // rather than from 64 per iteration, so a job that never ran
                                  // does not raise the figure.
                                  counters.add("jobs_per_s", static_cast<double>(dispatched),
                                               benchmark::Counter::kIsRate);
                                });
}
// Manual time makes the library use the durations reported to it for each iteration instead of its
// own clock around the loop.
BENCHMARK(BM_SlmJobPostAndDispatch)->UseManualTime();

// A started link manager with station BSS 0 whose access point is station 1.
bool boot_with_bss(sim::Chip& chip) {
  if (!boot_and_start(chip)) return false;
  // Written inside the component call and returned after it, so it starts false: if the work did
  // not run, the boot counts as failed.
  bool ok = false;
  g_rig->host.component([&] {
    ok = wlan_test::valid_stations(halGetMacContext(), {1, 2, 3});
    tHalBssEntry& bss = hal_table::g_bss[0];
    bss.systemRole = 3;
    bss.beaconInterval = 100;
    // These two indexes must match the frames injected later: the receive and beacon benchmarks
    // set tx_sta to 1 and rx_sta to 2. Both stations are among the three made valid above.
    bss.peerStaIdx = 1;
    bss.selfStaIdx = 2;
    slmCommonBssPrivInfo& rec = *slmCommonGetBssPrivInfo(0);
    rec.pwr.pTsfLoReg = sim::kMtuTsfLow[0];
    rec.halRecord[SLM_BSS_REC_ASSOCIATED] = 1;
    rec.dpuRxRouting = 1;
    Common_SetDynOffloadDisable(0);
  });
  return ok;
}

void BM_SlmFwRxRouting(benchmark::State& state) {
  sim::bench::run_on_fresh_chip(state, boot_with_bss,
                                [](sim::Chip& chip, uint64_t iterations, sim::bench::Counters& counters) {
                                  sim::RxInjector rx(chip);
                                  sim::RxFields f;
                                  f.tx_sta = 1;
                                  f.rx_sta = 2;
                                  // A 32-byte frame, all zero but for the two frame control bytes.
                                  // 0x08 is type data, subtype 0, and 0x02 is the From DS flag, as
                                  // on a frame an access point sends to its station.
                                  std::vector<uint8_t> data(32, 0);
                                  data[0] = 0x08;
                                  data[1] = 0x02;
                                  uint64_t routed = 0;
                                  for (uint64_t i = 0; i < iterations; ++i) {
                                    // All 30 frames are injected before the chip runs again, so
                                    // the receive path meets them as one run and not one at a
                                    // time.
                                    for (int k = 0; k < 30; ++k) rx.inject(7, data, f);
                                    chip.run_until_idle();
                                    // Taking the frames also empties the host's list, so each
                                    // iteration adds only its own. Counting at the host end means
                                    // that a buffer which did not arrive is not counted.
                                    routed += chip.wlan().bmu().take_host_frames().size();
                                  }
                                  counters.add("buffers_per_s", static_cast<double>(routed),
                                               benchmark::Counter::kIsRate);
                                });
}
BENCHMARK(BM_SlmFwRxRouting)->UseManualTime();

void BM_SlmBeaconParse(benchmark::State& state) {
  sim::bench::run_on_fresh_chip(state, boot_with_bss,
                                [](sim::Chip& chip, uint64_t iterations, sim::bench::Counters& counters) {
                                  sim::RxInjector rx(chip);
                                  sim::RxFields f;
                                  f.tx_sta = 1;
                                  f.rx_sta = 2;
                                  f.snr = 20;
                                  // The beacon goes through a receive buffer once, so that it gets
                                  // a real descriptor in front of it. The first 128 bytes are then
                                  // copied out, and every parse reads that same copy.
                                  const uint32_t bd = rx.take_free_bd();
                                  rx.write(bd, kBeaconTim, f);
                                  static uint8_t buffer[2048];
                                  std::memcpy(buffer, chip.wlan().bmu().bd_bytes(bd), 128);
                                  uint64_t parsed = 0;
                                  for (uint64_t i = 0; i < iterations; ++i) {
                                    g_rig->host.component([&] {
                                      uint8_t tim = 0;
                                      // 256 parses share one component call, which spreads the
                                      // cost of entering the component over them. The addition
                                      // below must stay equal to this bound.
                                      for (int k = 0; k < 256; ++k)
                                        CommonUtility_ParseBeacon(buffer, 0, &tim, &hal_table::g_bss[0]);
                                    });
                                    parsed += 256;
                                  }
                                  counters.add("beacons_per_s", static_cast<double>(parsed),
                                               benchmark::Counter::kIsRate);
                                });
}
BENCHMARK(BM_SlmBeaconParse)->UseManualTime();

// BSS 0 as above and a group owner BSS 1 on channel 36, both in MCC.
bool boot_with_two_channels(sim::Chip& chip) {
  if (!boot_with_bss(chip)) return false;
  bool ok = false;
  g_rig->host.component([&] {
    tHalMacContext* pMac = halGetMacContext();
    // The two addresses differ only in the fifth byte, 0xbb against 0x6b, which keeps the BSSID
    // and the station's own address distinct.
    const uint8_t bssid[6] = {0x02, 0, 0, 0, 0xbb, 1}, mac[6] = {0x02, 0, 0, 0, 0x6b, 1};
    uint8_t go = 0, self = 0;
    // The new BSS must land on index 1, because the rest of the setup and the MCC calls use that
    // index as a constant. Any other index fails the boot.
    ok = halTable_GetBssIndex(pMac, bssid, &go) == 0 && go == 1 &&
         halTable_GetStaId(pMac, 1, bssid, mac, &self, 0) == 0;
    hal_table::g_bss[0].channel = 6;
    tHalBssEntry& g = hal_table::g_bss[1];
    g.flags |= 1;
    g.systemRole = 1;
    g.halBssPersona = 3;
    g.beaconInterval = 100;
    g.channel = 36;
    // The group owner's BSS has a single station entry here, so it serves as both the own and the
    // peer index.
    g.selfStaIdx = g.peerStaIdx = self;
    hal_table::g_sta[self].bssIdx = 1;
    for (uint8_t b = 0; b < 2; ++b) hal_table::g_bss[b].tsfSlot = 1;
    mcc_AddBss(0);
    mcc_AddBss(1);
    mcc_ForceBssIdx(1, 0);
    // Checked after both BSSs, on channels 6 and 36, have been added, so the benchmark never
    // measures a setup in which MCC did not start.
    ok = ok && mcc_IsStarted();
  });
  return ok;
}

void BM_SlmMccTwoChannels(benchmark::State& state) {
  sim::bench::run_on_fresh_chip(state, boot_with_two_channels,
                                [](sim::Chip& chip, uint64_t iterations, sim::bench::Counters& counters) {
                                  sim::TxReader tx(chip);
                                  uint64_t virtualMs = 0, switches = 0;
                                  uint8_t last = mcc_GetCurSlot();
                                  for (uint64_t i = 0; i < iterations; ++i) {
                                    // One iteration is 100 steps of 1 ms, or 0.1 virtual seconds:
                                    // 50 iterations make virtualMs 5000, reported as 5 virtual
                                    // seconds before the division by host time.
                                    for (int k = 0; k < 100; ++k, ++virtualMs) {
                                      chip.run_for(sim::Clock::kTicksPerSecond / 1000);
                                      // Sent frames are collected and completed after every step,
                                      // so the firmware waits about 1 ms at most for the result of
                                      // a transmission.
                                      if (!tx.take().empty()) tx.complete(0);
                                      // The slot is sampled once per millisecond, so a change away
                                      // and back between two samples is not counted.
                                      if (mcc_GetCurSlot() != last) ++switches, last = mcc_GetCurSlot();
                                    }
                                  }
                                  counters.add("virtual_s_per_s", static_cast<double>(virtualMs) / 1000,
                                               benchmark::Counter::kIsRate);
                                  counters.add("switches_per_s", static_cast<double>(switches),
                                               benchmark::Counter::kIsRate);
                                });
}
BENCHMARK(BM_SlmMccTwoChannels)->UseManualTime();

// BSS 0 connected for coexistence on channel 6, the Bluetooth double registered
// with an ACL link and SCO: the manager runs its SCO setting (6) with WLAN in the
// short scheme.
bool boot_with_sco(sim::Chip& chip) {
  if (!boot_with_bss(chip)) return false;
  sim::TxReader tx(chip);
  // Advances virtual time in 1 ms steps and completes whatever was sent in each, so the setup's
  // own frames are answered as they are in the measured loop.
  auto serve = [&](uint32_t ms) {
    for (uint32_t i = 0; i < ms; ++i) {
      chip.run_for(sim::Clock::kTicksPerSecond / 1000);
      if (!tx.take().empty()) tx.complete(0);
    }
  };
  // Runs work on the Bluetooth double's workloop: store it, trigger the event, then let 5 ms pass.
  // There is one work slot, which the next post overwrites, so the time must pass before another
  // post.
  auto bt_post = [&](std::function<void()> work) {
    cxm_test::bt().work = std::move(work);
    g_rig->host.component([] { (void)DALSYS_EventCtrl(cxm_test::bt().event, DALSYS_EVENT_CTRL_TRIGGER); });
    serve(5);
  };
  g_rig->host.component([] {
    hal_table::g_bss[0].channel = 6;
    (void)DALSYS_RegisterWorkLoopEx("BT_DBL", 4096, 200, 4, &cxm_test::bt().workloop, nullptr);
    (void)DALSYS_EventCreate(DALSYS_EVENT_ATTR_WORKLOOP_EVENT, &cxm_test::bt().event, nullptr);
    (void)DALSYS_AddEventToWorkLoop(cxm_test::bt().workloop, cxm_test::Rig::bt_workloop_entry, nullptr,
                                    cxm_test::bt().event, nullptr);
    // The WLAN side is reported first, channel and then connection events, so that the coexistence
    // manager already has it when the Bluetooth calls below begin.
    slmCoexChannelChangeInfo(6);
    slmCoexMsgWlanEvent(0, 2);
    slmCoexConnSetupStopMsgHandler(0);
    slmCoexMsgWlanEvent(0, 14);
  });
  // The order of these posts matters: registration comes first, the ACL connection falls between
  // the start and end of connection setup, and SCO starts only once the link exists.
  bt_post([] { (void)CxM_CP_btRegister(&cxm_test::kBtRecord); });
  bt_post([] { CxM_MSG_BT2CP_ConnEstStart(); });
  bt_post([] { CxM_MSG_BT2CP_ACLConnection(1, 0, 0, 1, 2, 3); });
  bt_post([] { CxM_MSG_BT2CP_ConnEstEnd(); });
  bt_post([] { CxM_MSG_BT2CP_xSCOStart(2, 0, 6, 2); });
  serve(60);
  bt_post([] { CxM_DP_btComputeNextWindow(0, 9); });
  // Both sides must have reached the intended state, otherwise the benchmark would time some other
  // kind of sharing.
  return slmCoexContext.opMode == 1 && CxM_State.policy.curBtc == 6;
}

void BM_SlmCoexScoTimeSharing(benchmark::State& state) {
  sim::bench::run_on_fresh_chip(state, boot_with_sco,
                                [](sim::Chip& chip, uint64_t iterations, sim::bench::Counters& counters) {
                                  sim::TxReader tx(chip);
                                  uint64_t virtualMs = 0, wlanParts = 0;
                                  uint8_t last = slmCoexContext.currentInterval;
                                  for (uint64_t i = 0; i < iterations; ++i) {
                                    for (int k = 0; k < 100; ++k, ++virtualMs) {
                                      // Four samples of 250 µs per millisecond, finer than in the
                                      // MCC benchmark, because the intervals are short. An
                                      // interval that begins and ends between two samples is
                                      // missed.
                                      for (int q = 0; q < 4; ++q) {
                                        chip.run_for(sim::Clock::kTicksPerSecond / 4000);
                                        const uint8_t now = slmCoexContext.currentInterval;
                                        // Counts entries into interval 4, not samples of it: one
                                        // lasting 2 ms is seen about eight times but adds 1. If
                                        // the loop starts inside such an interval, that one is not
                                        // counted.
                                        if (now != last && now == 4) ++wlanParts;
                                        last = now;
                                      }
                                      if (!tx.take().empty()) tx.complete(0);
                                    }
                                  }
                                  counters.add("virtual_s_per_s", static_cast<double>(virtualMs) / 1000,
                                               benchmark::Counter::kIsRate);
                                  counters.add("wlan_intervals_per_s", static_cast<double>(wlanParts),
                                               benchmark::Counter::kIsRate);
                                });
}
BENCHMARK(BM_SlmCoexScoTimeSharing)->UseManualTime();

// The P2P client schedule rebuilt from a beacon's NoA attribute with two
// descriptors (a periodic and a one-shot absence) and a CTWindow; the NoA index
// changes every call, so each call rebuilds and sorts the schedule.
void BM_P2pClientScheduleUpdate(benchmark::State& state) {
  sim::bench::run_on_fresh_chip(
      state, boot_with_bss, [](sim::Chip&, uint64_t iterations, sim::bench::Counters& counters) {
        // Vendor element 221 with the P2P identifier, then attribute 12 (Notice of Absence). Its
        // length of 28 is the index byte, the CTWindow byte and two descriptors of 13 bytes. In
        // 0x85 the top bit enables opportunistic power save and the low bits give a CTWindow of 5.
        std::vector<uint8_t> e = {221, 0, 0x50, 0x6f, 0x9a, 0x09, 12, 28, 0, 0, 0x85};
        // Each descriptor is count, duration, interval and start time, the times in microseconds.
        // Count 255 repeats without end: 30 ms away every 102.4 ms. Count 1 is a single absence of
        // 20 ms.
        for (const uint32_t d : {0xff, 30000, 102400, 5000, 0x01, 20000, 0, 90000}) {
          // The count takes one byte and the other fields four, lowest byte first: 30000 becomes
          // 0x30 0x75 0 0. Counts are recognised by value, so no duration, interval or start in
          // the list may be 0xff or 1.
          const bool count = d == 0xff || d == 0x01;
          for (int i = 0; i < (count ? 1 : 4); ++i) e.push_back(static_cast<uint8_t>(d >> (8 * i)));
        }
        // The length leaves out the ID and length bytes themselves: 11 + 26 = 37 bytes in all
        // gives 35.
        e[1] = static_cast<uint8_t>(e.size() - 2);
        uint64_t calls = 0;
        for (uint64_t i = 0; i < iterations; ++i) {
          g_rig->host.component([&] {
            hal_table::g_bss[0].halBssPersona = 2;
            uint32_t changed = 0;
            for (int k = 0; k < 1000; ++k, ++calls) {
              // Byte 9 is the NoA index. It wraps after 256 calls, but two calls in a row always
              // differ (255 is followed by 0), also across iterations, since calls is not reset.
              e[9] = static_cast<uint8_t>(calls);
              P2P_ClientScheduleUpdate(0, e.data(), 0, 0, &changed);
            }
          });
        }
        counters.add("updates_per_s", static_cast<double>(calls), benchmark::Counter::kIsRate);
      });
}
BENCHMARK(BM_P2pClientScheduleUpdate)->UseManualTime();

// NAN bloom filter queries (a 256-element filter of 4 bits per element holding 100
// addresses; half the queried addresses present).
void BM_NanBloomFilterQuery(benchmark::State& state) {
  sim::bench::run_on_fresh_chip(
      state, boot_and_start, [](sim::Chip&, uint64_t iterations, sim::bench::Counters& counters) {
        // Static, so the setup and query lambdas can share the filter and its storage without
        // capturing it. 256 elements of 4 bits are 1024 bits, exactly the 128 bytes of data.
        static uint8_t data[128], counterBytes[128];
        static tNanBloomFilter f;
        uint64_t calls = 0, hits = 0;
        g_rig->host.component([] {
          nanBloomFilterInitSeeds();
          nanBloomFilterInit(&f, 256, 4, 1, data, sizeof data, 3, counterBytes, sizeof counterBytes);
          for (uint8_t k = 0; k < 100; ++k) {
            const uint8_t a[6] = {0x02, 0, 0, 0, 0, k};
            nanBloomFilterAdd(&f, a);
          }
        });
        for (uint64_t i = 0; i < iterations; ++i) {
          g_rig->host.component([&] {
            for (uint32_t k = 0; k < 2000; ++k, ++calls) {
              // An address was added only if its fifth byte is 0 and its last is below 100. k = 50
              // gives 0 and 50, which is present; k = 450 gives 1 and 50, which was never added.
              const uint8_t a[6] = {0x02, 0, 0, 0, static_cast<uint8_t>(k >> 8 & 1), static_cast<uint8_t>(k % 200)};
              hits += static_cast<uint64_t>(nanBloomFilterQuery(&f, a));
            }
          });
        }
        // Keeps the hit count in use, so the compiler cannot drop the query results as dead.
        benchmark::DoNotOptimize(hits);
        counters.add("queries_per_s", static_cast<double>(calls), benchmark::Counter::kIsRate);
      });
}
BENCHMARK(BM_NanBloomFilterQuery)->UseManualTime();

// One adaptive-threshold sample (the counters, rates and steps of a running cycle on
// station BSS 0 at channel 6), called directly.
void BM_AthSample(benchmark::State& state) {
  sim::bench::run_on_fresh_chip(
      state, boot_with_bss, [](sim::Chip&, uint64_t iterations, sim::bench::Counters& counters) {
        uint64_t samples = 0;
        g_rig->host.component([] {
          hal_table::g_bss[0].channel = 6;
          CommonAddBss(0, 0);
        });
        for (uint64_t i = 0; i < iterations; ++i) {
          g_rig->host.component([&] {
            for (int k = 0; k < 200; ++k, ++samples) {
              // Cleared before each call, so every sample starts from the same armed state
              // whatever the previous one left behind.
              athContext.armed = 0;
              ath_adjustAdaptiveThresholdOnGoodRssi(nullptr);
            }
          });
        }
        counters.add("samples_per_s", static_cast<double>(samples), benchmark::Counter::kIsRate);
      });
}
BENCHMARK(BM_AthSample)->UseManualTime();

}  // namespace
