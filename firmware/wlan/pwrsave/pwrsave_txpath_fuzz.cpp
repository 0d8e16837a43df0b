// The transmit path of work queue 5 on a started link manager with BSS 0: byte 0 bit
// 0 encrypt-data mode (the frame is the encryption unit's answer), bit 1 the bytes
// are also an encrypt-data record for the encryption unit; then the first 44 bytes of
// the TX BD (header offset, lengths, TID, station, DPU fields as the host wrote them)
// and the frame bytes behind them. After each input the firmware must still run,
// queue 5 must be empty and every BD on exactly one list or held.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "chip_wlan.h"
#include "chip_wlan_mtu.h"
#include "hal_context.h"
#include "hal_disa.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "pwrsave_txpath.h"
#include "slm_common.h"
#include "wlan_fuzz_support.h"

namespace {

using wlan_fuzz::Scene;

Scene& scene() {
  static Scene s;
  if (!s.b.chip) {
    wlan_fuzz::start(s);
    s.host = new diag_test::Host(*s.b.chip);
    s.host->component([] {
      tHalMacContext* pMac = halGetMacContext();
      if (!wlan_test::valid_stations(pMac, {1, 2, 3})) abort();
      tHalBssEntry& bss = hal_table::g_bss[0];
      bss.flags |= 1;
      bss.bssIdx = 0;
      bss.systemRole = 3;
      bss.peerStaIdx = 1;
      bss.selfStaIdx = 2;
      bss.bcastStaIdx = 3;
      for (uint8_t st : {1, 2, 3}) hal_table::g_sta[st].bssIdx = 0;
      hal_table::g_sta[3].staType = 4;  // a TDLS peer
      slmCommonGetBssPrivInfo(0)->pwr.pTsfLoReg = sim::kMtuTsfLow[0];
    });
  }
  return s;
}

void drain(Scene& s) {
  for (int i = 0; i < 3; ++i) {
    s.b.chip->run_until_idle();
    s.b.apps->read_packets(s.b.wlan);
    s.b.air->take();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 + 44 || size > 1 + 44 + 2100) return 0;
  Scene& s = scene();
  sim::BmuModel& bmu = s.b.chip->wlan().bmu();
  const bool disa = data[0] & 1;
  std::vector<uint8_t> flat(data + 1, data + size);
  s.host->component([disa] { halGetMacContext()->hal.dpu.encryptRspPending = disa ? 1 : 0; });
  if (const uint32_t bd = bmu.make_chain(flat)) bmu.hw_push(PWRSAVE_TX_DATA_WQ, bd);
  drain(s);
  if (data[0] & 2) {
    // The record as the HAL hands it on: exactly as long as its payload needs.
    std::vector<uint8_t> rec(flat);
    if (rec.size() < PWRSAVE_DISA_PAYLOAD_AT) rec.resize(PWRSAVE_DISA_PAYLOAD_AT, 0);
    const uint32_t payload =
        (rec[PWRSAVE_DISA_PAYLOAD_LEN_AT] | rec[PWRSAVE_DISA_PAYLOAD_LEN_AT + 1] << 8) % (HAL_DISA_PAYLOAD_MAX + 1);
    rec[PWRSAVE_DISA_PAYLOAD_LEN_AT] = static_cast<uint8_t>(payload);
    rec[PWRSAVE_DISA_PAYLOAD_LEN_AT + 1] = static_cast<uint8_t>(payload >> 8);
    rec.resize(PWRSAVE_DISA_PAYLOAD_AT + payload, 0);
    auto* exact = static_cast<uint8_t*>(std::malloc(rec.size()));
    std::memcpy(exact, rec.data(), rec.size());
    s.host->component([exact] {
      tHalMacContext* pMac = halGetMacContext();
      pMac->hal.dpu.encryptRspPending = 1;
      gHalDisa.dpuIdx = 1;
      (void)slmTransmitEncryptedMsg_disa(pMac, exact);
    });
    std::free(exact);
    drain(s);
    s.host->component([] { gHalDisa.dpuIdx = 255; });
  }
  wlan_fuzz::check_running(s.b);
  if (bmu.wq(PWRSAVE_TX_DATA_WQ).nr) {
    fprintf(stderr, "frames left on queue 5 (%u)\n", bmu.wq(PWRSAVE_TX_DATA_WQ).nr);
    abort();
  }
  const std::string owner = bmu.check_ownership();
  if (!owner.empty()) {
    fprintf(stderr, "%s\n", owner.c_str());
    abort();
  }
  return 0;
}
