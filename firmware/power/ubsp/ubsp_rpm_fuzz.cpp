// The acknowledgement step over a channel the resource-power processor wrote: its
// FIFO's indices and bytes, and a packet length that may be anything. Whatever they
// say, the step reads inside the FIFO, stores an index below its size, and either
// returns or ends on one of its named fatal errors.
//
// Input: a byte of flags (bit 0: no_wait), the peer's write index and the read index
// (u16 each, any value), then the FIFO's bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "chip.h"
#include "chip_io.h"
#include "ubsp.h"

namespace {

uint32_t g_no_wait;
int32_t g_result;
bool g_returned;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5 || size > 5 + UBSP_RPM_FIFO_SIZE) return 0;
  sim::Chip chip;
  g_no_wait = data[0] & 1;
  const uint32_t write = data[1] | uint32_t{data[2]} << 8;
  const uint32_t read = data[3] | uint32_t{data[4]} << 8;
  auto* fifo = static_cast<uint8_t*>(chip.memory().to_host(UBSP_RPM_PEER_FIFO, UBSP_RPM_FIFO_SIZE));
  std::memcpy(fifo, data + 5, size - 5);
  chip.memory().write(UBSP_RPM_PEER_HALF + UBSP_RPM_WRITE_INDEX, 4, write);
  chip.memory().write(UBSP_RPM_PEER_HALF + UBSP_RPM_READ_INDEX, 4, read);
  g_returned = false;
  chip.boot([](void*) {
    g_result = ubsp_rpm_read_ack(g_no_wait);
    g_returned = true;
  });
  const sim::Core::Stop stop = chip.run_until_idle();
  if (g_returned) {
    if (stop != sim::Core::Stop::Off) abort();
    if (chip.memory().read(UBSP_RPM_PEER_HALF + UBSP_RPM_READ_INDEX, 4) >= UBSP_RPM_FIFO_SIZE) abort();
    return 0;
  }
  if (stop != sim::Core::Stop::Halted) abort();
  const std::string& m = chip.halt().message;
  if (m.rfind("uBSP Assertion", 0) != 0 && m.rfind("uBSP: RPM acknowledgement", 0) != 0) abort();
  return 0;
}
