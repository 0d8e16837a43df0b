// Fuzzes what the diag host sends: control messages on "APPS_PYXA_CTRL" (masks,
// mode, pacing) and requests on "APPS_PYXA_DATA", on one booted firmware kept across
// inputs (in the chip server's child).
//
// Input: records of a tag byte, a 16-bit length and the bytes (hostcomm_fuzz::records).
// Tag bit 0 picks the port (0 control, 1 data); on the data port bit 1 sends the bytes
// as one HDLC frame with its CRC. Transmit pauses of mode messages are held short
// (hostcomm_fuzz::with_short_pauses).
//
// What must hold: nothing the host sends halts the firmware or crashes the host, and
// afterwards the firmware answers a diag request.
#include "hostcomm_fuzz_support.h"

namespace {

sim::fuzzing::Result run(sim::Chip& chip, const uint8_t* data, size_t size) {
  hostcomm_fuzz::Scene& s = *hostcomm_fuzz::scene();
  for (const hostcomm_fuzz::Record& r : hostcomm_fuzz::records(data, size)) {
    const uint32_t len = std::min(r.size, hostcomm_fuzz::kMaxPacket);
    const int port = (r.tag & 1) == 0 ? s.ctrl : s.data;
    bool taken;
    if (port == s.ctrl) {
      taken = s.send(port, hostcomm_fuzz::with_short_pauses(r.data, len));
    } else if (r.tag & 2) {
      taken = s.send(port, sim::DiagHost::Frame(std::vector<uint8_t>(r.data, r.data + len)));
    } else {
      taken = s.send(port, r.data, len);
    }
    if (!taken) return hostcomm_fuzz::not_taken(s, port);
    if (chip.core().halted()) return hostcomm_fuzz::halted(chip, false);
  }
  return hostcomm_fuzz::still_answers(s, false);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  hostcomm_fuzz::test_on_scene(run, data, size);
  return 0;
}
