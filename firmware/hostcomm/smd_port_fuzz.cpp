// Fuzzes the packets the application processor writes on every port the firmware
// opens: the diag ports, "sys_mon", a packet and a streaming loopback port, on one
// booted firmware kept across inputs (in the chip server's child).
//
// Input: records of a tag byte, a 16-bit length and the bytes (hostcomm_fuzz::records).
// The tag picks the port (tag % 5: diag control, diag data, "sys_mon", packet loopback,
// streaming loopback); bit 3 lets the firmware run a few milliseconds after the packet.
// A packet longer than the port's FIFO goes in as a header claiming its whole length,
// then its bytes as the firmware makes room.
//
// What must hold: no packet halts the firmware or crashes the host, and afterwards
// diag answers a request, "sys_mon" echoes a restart notification and the packet
// loopback port echoes a packet.
#include "hostcomm_fuzz_support.h"

namespace {

sim::fuzzing::Result run(sim::Chip& chip, const uint8_t* data, size_t size) {
  hostcomm_fuzz::Scene& s = *hostcomm_fuzz::scene();
  const int ports[] = {s.ctrl, s.data, s.sys, s.loop, s.stream};
  for (const hostcomm_fuzz::Record& r : hostcomm_fuzz::records(data, size)) {
    const int port = ports[r.tag % 5];
    const uint32_t len = std::min(r.size, hostcomm_fuzz::kMaxPacket);
    const bool taken = port == s.ctrl ? s.send(port, hostcomm_fuzz::with_short_pauses(r.data, len))
                                      : s.send(port, r.data, len);
    if (!taken) return hostcomm_fuzz::not_taken(s, port);
    if (r.tag & 8) s.run(1 + (r.tag >> 4) % 4);
    if (chip.core().halted()) return hostcomm_fuzz::halted(chip, false);
  }
  return hostcomm_fuzz::still_answers(s, true);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  hostcomm_fuzz::test_on_scene(run, data, size);
  return 0;
}
