// Fuzz target: the LMP dispatcher, on the path a received PDU takes. The firmware
// boots once with a master and a slave link; each input is {selector, PDU bytes}:
// the selector's bit 0 picks the link, bits 1-3 its procedure state, bits 4-7 the
// length field's excess; the PDU goes to the link's receive queue with LLM event 6.
// Every buffer must come back once the link's queues are emptied, and the
// firmware must keep running.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "boot_harness.h"
#include "bt_core.h"
#include "chip.h"
#include "llm_lmp_test_support.h"

namespace {

struct Firmware {
  sim::Chip chip;
  sim::SmemPeer* apps = nullptr;
  int cmd = -1;
  LLM_LmRecord* links[2] = {};
  uint32_t pdu_free = 0;
  Firmware() {
    apps = &boot_harness::power_on(chip);
    boot_harness::run_boot(chip);
    cmd = apps->open_port("APPS_PYXA_BT_CMD", 6, 8192);
    (void)apps->open_port("APPS_PYXA_BT_ACL", 6, 8192);
    chip.run_until_idle();
    (void)apps->read_packets(cmd);
    links[0] = lmp_test::make_link(true, 1);
    links[1] = lmp_test::make_link(false, 2);
    pdu_free = lmp_test::pdu_pool_free();
  }
};

Firmware& firmware() {
  static Firmware* fw = new Firmware;
  return *fw;
}

constexpr uint8_t kStates[8] = {0, 0x20, 0x40, 0x60, 71, 74, 0xC0, 0x40};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 1 + 34) return 0;
  Firmware& fw = firmware();
  if (!fw.links[0] || !fw.links[1]) std::abort();
  LLM_LmRecord* conn = fw.links[data[0] & 1];
  conn->proc.cm_state = kStates[data[0] >> 1 & 7];
  conn->proc.security_state = data[0] >> 4;
  const lmp_test::Pdu pdu(data + 1, data + size);
  const int length = static_cast<int>((size - 1 + (data[0] >> 4)) & 0x1F);
  uint8_t* b = lmp_test::rx_buffer(conn, pdu, length, 0xEE);
  if (!b) std::abort();  // the last input left a buffer behind
  BT_BufQueuePut(b, &conn->queues[LLM_Q_LMP_RX]);
  bt_llm_TriggerEvent(6);
  fw.chip.run_until_idle();
  (void)fw.apps->read_packets(fw.cmd);
  if (fw.chip.core().halted()) {
    std::fprintf(stderr, "firmware halted: %s\n", fw.chip.halt().message.c_str());
    std::abort();
  }
  for (LLM_LmRecord* c : fw.links) lmp_test::flush(c);
  BT_BufQueueFlush(&LLM_syncJobQueue);
  if (lmp_test::pdu_pool_free() != fw.pdu_free) {
    std::fprintf(stderr, "LMP PDU pool: %u free, %u before\n", lmp_test::pdu_pool_free(), fw.pdu_free);
    std::abort();
  }
  return 0;
}
