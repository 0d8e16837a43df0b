// Frames from SoftAP clients on the exception queue (14), as the receive hardware
// writes them, on a started link manager whose BSS 0 is a SoftAP with virtual
// station 20 (the four slots held, so the station stays in its software queues):
// byte 0 bit 0 puts the station's address into the header's transmitter field,
// bytes 1-128 are the BD (its PDU head left 0: the frame fits in the BD). After each
// input the firmware must still run, queue 14 must be empty, and once the station's
// queues are cleaned every BD must be on exactly one list.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "chip_wlan.h"
#include "chip_wlan_air.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "slm_ap.h"
#include "slm_common.h"
#include "slm_fuzz_scene.h"
#include "wlan_fuzz_support.h"

namespace {

using wlan_fuzz::Scene;
constexpr uint8_t kVsta = 20;
constexpr uint8_t kMac[6] = {0x02, 0, 0, 0, 0x70, kVsta};

Scene& scene() {
  return slm_fuzz_scene([] {
    tHalBssEntry& bss = hal_table::g_bss[0];
    bss.systemRole = 1;
    bss.halBssPersona = 1;
    bss.selfStaIdx = 2;
    bss.bcastStaIdx = 3;
    tHalStaEntry& e = hal_table::g_sta[kVsta];
    e.flags = 1 | 0x10;
    e.bssIdx = 0;
    e.assocId = kVsta;
    e.staType = 1;
    std::memcpy(e.mac, kMac, 6);
    hal_table::set_member_bit(0, kVsta, true);
    for (ApGpSlot& g : gApCtx.slot) g.active = 1, g.vsta = AP_NO_STA;
    gApCtx.sta[kVsta].deliveryMask = 0x0f;
    ApVstaMgmt_AddDelVsta(kVsta, 1);
    gApCtx.sta[kVsta].psByte |= 2;
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size != 1 + 128) return 0;
  Scene& s = scene();
  static sim::TxReader* tx = new sim::TxReader(*s.b.chip);
  sim::BmuModel& bmu = s.b.chip->wlan().bmu();
  uint32_t bd = bmu.hw_pop(0);
  if (!bd) bd = bmu.hw_pop(27);
  if (!bd) abort();
  const size_t held = bmu.held().size() - 1;
  uint8_t* b = bmu.bd_bytes(bd);
  std::memcpy(b, data + 1, 128);
  b[0] &= static_cast<uint8_t>(~3u);  // a frame BD, not a chain descriptor
  b[10] = b[11] = 0;  // no PDU chain: the receive hardware links PDUs, and a head index
                      // it never wrote would have the host's take release BDs it does not own
  const uint32_t hdr = b[14];
  if ((data[0] & 1) && hdr + 16 <= 128)
    for (uint32_t i = 0; i < 6; ++i) {
      const uint32_t at = hdr + 10 + i;
      b[(at & ~3u) + 3 - (at & 3)] = kMac[i];
    }
  bmu.hw_push(14, bd);
  s.b.chip->run_until_idle();
  wlan_fuzz::check_running(s.b);
  if (bmu.wq(14).nr) {
    fprintf(stderr, "buffers left on queue 14 (%u)\n", bmu.wq(14).nr);
    abort();
  }
  s.host->component([] { ApSwQ_CleanQueues(kVsta); });
  bmu.take_host_frames();
  tx->take();
  while (uint32_t x = bmu.hw_pop(16)) bmu.hw_push(0, x);
  s.b.chip->run_until_idle();
  const std::string owner = bmu.check_ownership();
  if (!owner.empty() || bmu.held().size() != held) {
    fprintf(stderr, "%s; %zu BDs held, %zu before\n", owner.c_str(), bmu.held().size(), held);
    abort();
  }
  return 0;
}
