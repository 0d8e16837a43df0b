// Frames a TDLS peer sends, on a started link manager with station BSS 0 and a TDLS
// peer (station 3) running peer U-APSD in both roles and an off channel: byte 0
// picks the path (bit 0: the firmware receive queue 7, else the RPE queue 16; bit
// 1: sent by the access point rather than the peer; bit 2: instead a transmit BD
// of 128 bytes for the TX controller, its PDU chain fields cleared), the rest is the frame in air order (at most
// 600 bytes, laid into a BD and its PDU chain). The firmware must run on, queue 7
// must be empty and every BD on exactly one list (the harness gives a chain's PDUs
// back, as the hardware does with their BD); sent frames are completed.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "chip_wlan.h"
#include "chip_wlan_air.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "hal_tdls.h"
#include "pwrsave_offload_chain.h"
#include "slm_common.h"
#include "slm_fuzz_scene.h"
#include "slm_callees.h"
#include "slm_tdls.h"

namespace {

constexpr uint8_t kPeer = 3, kAp = 1;

wlan_fuzz::Scene& scene() {
  return slm_fuzz_scene([] {
    tHalBssEntry& b = hal_table::g_bss[0];
    b.systemRole = 3;
    b.beaconInterval = 100;
    b.peerStaIdx = kAp;
    b.selfStaIdx = 2;
    slmCommonGetBssPrivInfo(0)->dpuRxRouting = 0x10;
    const uint8_t ap[6] = {2, 0, 0, 0, 0x5b, 0}, me[6] = {2, 0, 0, 0, 0x5b, 1}, peer[6] = {2, 0, 0, 0, 0x7c, 3};
    std::memcpy(hal_table::g_sta[kAp].mac, ap, 6);
    std::memcpy(hal_table::g_sta[2].mac, me, 6);
    std::memcpy(hal_table::g_sta[kPeer].mac, peer, 6);
    tHalStaEntry& p = hal_table::g_sta[kPeer];
    p.staType = 4;
    p.flags |= 0x10;
    p.bssIdx = 0;
    halTdls.offChannelCapable = 1;
    halTdls.peer[kPeer] = tHalTdlsPeer{0, 1, 0x0f, 0x0f, 0, 1};
    gSlmTdlsSysCfg.bufferStaCapable = 1;
    gSlmTdlsSysCfg.tdlsPuapsdInactivityTime = 1;
    gSlmTdlsSysCfg.tdlsPuapsdRxFrameThresholdInSP = 2;
    gSlmTdlsSysCfg.tdlsPtrTimeoutMs = 50;
    gSlmTdlsSysCfg.tdlsPuIndicationWindow = 1;
    uint8_t m[12 + 145] = {};
    m[0] = 0x3d;
    m[1] = 0x01;
    m[2] = sizeof m;
    m[10] = 1;
    m[12 + 10] = kPeer;
    m[12 + 12] = 1;  // off-channel support
    uint8_t freeFlag = 0;
    slmTdlsCmdMsgHandler(m, sizeof m, &freeFlag);
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 1 + 600) return 0;
  wlan_fuzz::Scene& s = scene();
  sim::BmuModel& bmu = s.b.chip->wlan().bmu();
  sim::RxInjector rx(*s.b.chip);
  const size_t held = bmu.held().size();
  std::vector<uint32_t> units;
  if (data[0] & 4) {
    if (size < 1 + 128) return 0;
    const uint32_t bd = rx.take_free_bd();
    if (!bd) abort();
    // The frame lives in the BD alone: a PDU chain the host never built is not fuzzed.
    uint8_t* b = bmu.bd_bytes(bd);
    std::memcpy(b, data + 1, 128);
    std::memset(b + 8, 0, 4);
    b[12] &= 0x80;
    static uint8_t image[128];
    std::memcpy(image, b, 128);
    s.host->component([bd] { slmTdlsTxController(static_cast<uint16_t>(bd), image); });
  } else {
    const std::vector<uint8_t> frame(data + 1, data + size);
    sim::RxFields f;
    f.tx_sta = data[0] & 2 ? kAp : kPeer;
    f.rx_sta = 2;
    const uint32_t bd = offload_chain::lay_down(bmu, rx, frame, f, &units);
    if (!bd) abort();
    bmu.hw_push(data[0] & 1 ? 7 : 16, bd);
  }
  // Frames sent meanwhile are completed in turn, as the air would.
  wlan_fuzz::complete_frames(s.b, 6);
  wlan_fuzz::check_running(s.b);
  if (bmu.wq(7).nr) {
    fprintf(stderr, "buffers left on queue 7 (%u)\n", bmu.wq(7).nr);
    abort();
  }
  bmu.take_host_frames();
  // The PDUs of the chain go back with their BD, as the hardware frees them.
  for (uint32_t x : units)
    if (bmu.held().count(x)) bmu.hw_push(0, x);
  s.b.apps->read_packets(s.b.wlan);
  s.b.chip->run_until_idle();
  const std::string owner = bmu.check_ownership();
  if (!owner.empty() || bmu.held().size() != held) {
    fprintf(stderr, "%s; %zu BDs held, %zu before\n", owner.c_str(), bmu.held().size(), held);
    abort();
  }
  return 0;
}
