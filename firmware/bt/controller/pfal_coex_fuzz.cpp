// Fuzz target: what the external coexistence peer puts on the coexistence UART.
// The firmware boots once with the transport started for a peer; each input is
// {mode, line-error flag, line bytes}: the mode's forward and no-acknowledgement
// bits are set, the bytes arrive in the receive FIFO (with a line error when the
// flag says so) and the firmware runs until it settles. Every frame forwarded to
// the host must fit the event the framer allows, and the firmware must keep running.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bt_config.h"
#include "chip_coex_uart.h"
#include "llm_fuzz_support.h"
#include "pfal_coex.h"

namespace {

struct Scene {
  llm_fuzz::Firmware& fw = llm_fuzz::firmware();
  sim::CoexUartPeer peer{fw.chip};
  Scene() {
    peer.set_ack_mode(sim::CoexUartPeer::AckMode::Silent);
    fw.on_task([] {
      BT_CFG_ItemForWrite(53)[0] = 2;
      PFAL_COEX_KTA_Start();
    });
  }
};

Scene& scene() {
  static Scene* s = new Scene;
  return *s;
}

uint8_t g_mode;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 512) return 0;
  Scene& s = scene();
  g_mode = data[0] & 6;
  s.fw.on_task([] { PFAL_COEX_protocol.mode = g_mode; });
  const std::vector<uint8_t> line(data + 2, data + size);
  if (data[1] & 1) s.peer.inject_line_error(0x01000000u << (data[1] >> 1 & 1) | 1, line);
  else s.peer.send_raw(line);
  s.fw.chip.run_until_idle();
  for (const auto& p : s.fw.apps->read_packets(s.fw.cmd)) {
    // {0x11, 0x01, L, message}: at most the largest message and its length byte.
    if (p.size() >= 2 && p[0] == 0xFF && (p[1] > 3 + PFAL_COEX_KTA_MESSAGE_MAX || p.size() != p[1] + 2u)) {
      std::fprintf(stderr, "a forwarded frame of %u parameter bytes\n", p[1]);
      std::abort();
    }
  }
  s.peer.clear();
  s.fw.check_running();
  return 0;
}
