// Fuzz target: received advertising packets through the link manager's report
// path (pairing at LLM event 19, address resolution, the content filter with its
// tracked, immediate and stored entries, the service-UUID check, the duplicate
// list and the report). The firmware boots once with the scanner marked running
// and filters configured; each input is a settings byte and packets as the link
// controller queues them {event type, address type, address, length, data,
// RSSI}. Every packet must be reported or freed: the report pool is full again
// once the host has read its events, and the core keeps running.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bt_buf.h"
#include "bt_core.h"
#include "llm_fuzz_support.h"
#include "llm_le.h"
#include "slc_le.h"
#include "sys_db.h"
#include "sys_le_adv.h"
#include "sys_le_store_test_support.h"

namespace {

const uint8_t* g_in;
size_t g_size;
uint8_t g_pool_full;

void configure() {
  using namespace le_store_test;
  reset_filters();
  (void)add_filter(kOnFound, 0, 0x04, 0x04, 0, -90, 2, 100, 100);  // every listed service UUID
  (void)add_filter(kImmediate, 1, 0x7C, 0, 1, -100);               // every feature
  (void)add_filter(kImmediate, 2, 0x11, 0, 0, -127);               // address and name
  (void)add_filter(kBatched, 3, 0x20, 0x20, 0, -127);              // manufacturer data
  for (uint8_t i = 0; i < 3; ++i) (void)add_uuid16(SYS_advFilters.service, i & 1, static_cast<uint16_t>(0x180D + i));
  (void)add_name(2, "FUZ");
  const uint8_t company = 0x34, mask = 0xFF;
  (void)add_masked(SYS_advFilters.manufacturer, 6, 3, &company, &mask, 1);
  const uint8_t addr[6] = {1, 1, 1, 1, 1, 1};
  (void)SYS_AdvAddrAdd(&SYS_advFilters.addresses, addr, 0, 2);
  // A batch store for the batched filter's results.
  if (!SYS_batchStore.low) (void)BT_BatchStoreCreate(&SYS_batchStore, 1024, 20, 80);
  SYS_leBackgroundScan = {2, 3, 100, 0, 0xFFFFFFFFu};
  g_pool_full = BT_StaticPools[SLC_LE_REPORT_POOL].free_count;
}

void receive() {
  static bool configured = false;
  if (!configured) {
    configure();
    configured = true;
  }
  const uint8_t settings = g_in[0];
  LLM_LeScanRecord& sc = LLM_leScanner();
  sc.run_state = 0x81;  // the scanner runs (its windows are not on the air here)
  sc.filter_duplicates = settings & 1;
  sc.filter_policy = settings & 0x80;
  sc.content_filter_enable = settings >> 1 & 1;
  size_t at = 1;
  while (at + 10 <= g_size) {
    uint8_t* b = BT_BufGet(&BT_StaticPools[SLC_LE_REPORT_POOL]);
    if (!b) break;
    const uint8_t length = g_in[at + 8];
    const size_t have = g_size - (at + 9);
    const size_t take = length < have ? length : have;
    std::memset(b, 0, BT_StaticPools[SLC_LE_REPORT_POOL].payload_size);
    b[0] = 1;
    b[1] = 1;
    b[2] = g_in[at] % 6;  // 5: not an advertising type
    b[3] = g_in[at + 1] & 1;
    std::memcpy(b + 4, g_in + at + 2, 6);
    b[10] = length;
    if (length <= 31 && take) std::memcpy(b + 11, g_in + at + 9, take);
    at += 9 + take;
    BT_BufLock();
    BT_BufQueuePut(b, &BT_Queues[BT_Q_LE_REPORTS]);
    BT_BufUnlock();
  }
  bt_llm_TriggerEvent(SLC_LE_REPORT_EVENT);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 400) return 0;
  llm_fuzz::Firmware& fw = llm_fuzz::firmware();
  g_in = data;
  g_size = size;
  fw.on_task(receive);
  fw.chip.run_until_idle();
  fw.on_task(LLM_LE_drainAdvQueue);  // what the scanner left, as the host's scan disable
  fw.chip.run_until_idle();
  (void)fw.apps->read_packets(fw.cmd);
  fw.chip.run_until_idle();
  fw.check_running();
  if (BT_StaticPools[SLC_LE_REPORT_POOL].free_count != g_pool_full) {
    std::fprintf(stderr, "report pool at %u of %u\n", BT_StaticPools[SLC_LE_REPORT_POOL].free_count, g_pool_full);
    std::abort();
  }
  return 0;
}
