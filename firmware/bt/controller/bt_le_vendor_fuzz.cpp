// Fuzz target: the host's LE vendor commands (multi-advertising, resolving list,
// batch scan, content filters) decoded and applied to the stores, then a few
// advertising packets through the report path that reads those stores, and the
// tracking table's expiry walk at a chosen instant. The firmware boots once;
// each input is a list of commands {opcode selector, parameter length,
// parameters}, each copied into a buffer of exactly its size. After each input
// every list is within its capacity, the batch store's regions within its
// buffer, the air activity the commands started is stopped again, and the core
// keeps running.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bt_buf.h"
#include "bt_core.h"
#include "bt_le_vendor.h"
#include "llm_fuzz_support.h"
#include "llm_le.h"
#include "slc_le.h"
#include "sys_db.h"
#include "sys_le_store.h"

namespace {

const uint8_t* g_in;
size_t g_size;
uint8_t g_report_pool_full;

template <typename List>
bool within(const List& l) {
  return l.count <= l.capacity && (!l.entries || l.count <= l.allocated);
}

void check_stores() {
  const SYS_AdvFilterTables& t = SYS_advFilters;
  bool ok = within(t.filters) && within(t.addresses) && within(t.uuids) && within(t.service) &&
            within(t.solicitation) && within(t.name) && within(t.manufacturer) && within(t.service_data);
  ok = ok && t.filters.on_found <= t.filters.count;
  ok = ok && SYS_resolvList.count <= SYS_resolvList.capacity;
  const SYS_BatchStore& s = SYS_batchStore;
  if (s.low)
    ok = ok && s.low <= s.trunc_end && s.trunc_end <= s.full_start && s.full_start <= s.high &&
         s.high == s.low + s.size && (s.trunc_end - s.low) % 20 == 0 && (s.high - s.full_start) % 80 == 0;
  if (!ok) {
    std::fprintf(stderr, "a store is out of its bounds\n");
    std::abort();
  }
}

void apply() {
  static const uint16_t kOpcodes[4] = {0xFD54, 0xFD55, 0xFD56, 0xFD57};
  size_t at = 0;
  while (at + 2 <= g_size) {
    const uint16_t opcode = kOpcodes[g_in[at] & 3];
    const uint8_t want = g_in[at + 1];
    at += 2;
    const size_t n = want < g_size - at ? want : g_size - at;
    std::vector<uint8_t> cmd(3 + n);
    cmd[0] = static_cast<uint8_t>(opcode);
    cmd[1] = static_cast<uint8_t>(opcode >> 8);
    cmd[2] = static_cast<uint8_t>(n);
    if (n) std::memcpy(cmd.data() + 3, g_in + at, n);
    at += n;
    switch (opcode) {
      case 0xFD54: PFAL_DBG_LeMultiAdvCommand(cmd.data()); break;
      case 0xFD55: PFAL_DBG_LeResolvingListCommand(cmd.data()); break;
      case 0xFD56: PFAL_DBG_LeBatchScanCommand(cmd.data()); break;
      default:
        // As the link manager's vendor dispatch hands it over.
        if (n >= 1 && cmd[3] < 8) PFAL_DBG_VendorDebug(cmd[3], cmd.data());
        break;
    }
    check_stores();
  }
}

// Packets of the input's last bytes through the report path with the filters on.
void report() {
  LLM_LeScanRecord& sc = LLM_leScanner();
  sc.run_state = 0x81;
  for (uint32_t k = 0; k < 4 && g_size >= 40; ++k) {
    uint8_t* b = BT_BufGet(&BT_StaticPools[SLC_LE_REPORT_POOL]);
    if (!b) break;
    const uint8_t* src = g_in + g_size - 40;
    std::memset(b, 0, BT_StaticPools[SLC_LE_REPORT_POOL].payload_size);
    b[0] = 1;
    b[1] = 1;
    b[2] = static_cast<uint8_t>((src[0] + k) % 5);
    b[3] = src[1] & 1;
    std::memcpy(b + 4, src + 2, 6);
    b[10] = static_cast<uint8_t>(src[8] % 32);
    std::memcpy(b + 11, src + 9, b[10]);
    b[11 + b[10]] = src[39];
    BT_BufLock();
    BT_BufQueuePut(b, &BT_Queues[BT_Q_LE_REPORTS]);
    BT_BufUnlock();
  }
  bt_llm_TriggerEvent(SLC_LE_REPORT_EVENT);
}

void settle_activity() {
  // What the commands started is stopped: the instances, the batch scan, the scanner.
  for (uint8_t i = 0; i < LLM_LE_ADV_SETS; ++i) {
    const uint8_t off[] = {0x54, 0xFD, 3, 5, 0, i};
    PFAL_DBG_LeMultiAdvCommand(off);
  }
  LLM_LE_batchScanStop();
  if (LLM_leScanner().job) LLM_leScanEnableRequest(&LLM_leScanner(), 0);
  LLM_LE_drainAdvQueue();
  if (g_size >= 4) {
    uint32_t now = 0;
    std::memcpy(&now, g_in, 4);
    SYS_DB_ExpireTimedEntries(now);
  }
  check_stores();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 600) return 0;
  llm_fuzz::Firmware& fw = llm_fuzz::firmware();
  static bool first = true;
  if (first) {
    g_report_pool_full = BT_StaticPools[SLC_LE_REPORT_POOL].free_count;
    first = false;
  }
  g_in = data;
  g_size = size;
  fw.on_task(apply);
  fw.on_task(report);
  fw.chip.run_for(2 * sim::Clock::kTicksPerSecond / 1000);
  fw.on_task(settle_activity);
  fw.chip.run_until_idle();
  (void)fw.apps->read_packets(fw.cmd);
  fw.chip.run_until_idle();
  fw.check_running();
  if (BT_StaticPools[SLC_LE_REPORT_POOL].free_count != g_report_pool_full) {
    std::fprintf(stderr, "report pool at %u of %u\n", BT_StaticPools[SLC_LE_REPORT_POOL].free_count,
                 g_report_pool_full);
    std::abort();
  }
  return 0;
}
