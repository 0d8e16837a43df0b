// The beacon checks over what the MAC and the main image leave in memory: a BSS
// record whose beacon-check configuration (monitored entries and their count, the
// bitmaps, the stored values) is anything, receive buffers with any chain words and
// lengths, and a frame of any bytes. Whatever they say, the parser reads inside the
// frame and the record, the software check inside the receive buffers, and both
// return a result.
//
// Input: u8 head buffer number, u8 flags (bit 0 full reception, bit 1 the quiet bit),
// 0x184 bytes of beacon-check configuration (BSS offsets 0x214..0x397), then the
// receive buffers' bytes (from buffer 0 on).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "chip.h"
#include "chip_io.h"
#include "chip_wlan_bmu.h"
#include "ubsp.h"
#include "ubsp_runtime.h"
#include "ubsp_wlan.h"

namespace {

constexpr uint32_t kConfig = 0x398 - 0x214;
std::vector<uint8_t> g_config;
uint32_t g_head, g_flags;
bool g_returned;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 + kConfig || size > 2 + kConfig + UW_RXBUF_COUNT * UW_RXBUF_BYTES) return 0;
  sim::Chip chip;
  g_head = data[0];
  g_flags = data[1];
  g_config.assign(data + 2, data + 2 + kConfig);
  std::memcpy(chip.memory().to_host(UW_RXBUF_BASE, size - 2 - kConfig), data + 2 + kConfig, size - 2 - kConfig);
  if (g_head) chip.wlan().bmu().hw_push(7, g_head);
  g_returned = false;
  chip.boot([](void*) {
    ubsp_cmem_init(0x600);
    const uint32_t b = ubsp_wlan_bss();
    out_word(b + UB_FLAGS, 1);
    out_word(b + UB_BI, 20);
    out_byte(b + UB_DTIM, 1);
    out_dword(b + UB_TSF_ADDR, 0xfb081418);
    out_dword(b + UB_LISTEN, (g_flags & 1 ? UL_FULL_RX : 0) | (g_flags & 2 ? UL_QUIET_OK : 0));
    for (uint32_t i = 0; i < kConfig; ++i) out_byte(b + 0x214 + i, g_config[i]);
    // The parser over the first buffer's bytes taken as a frame.
    std::vector<uint8_t> frame(UW_RXBUF_BYTES);
    for (uint32_t i = 0; i < frame.size(); ++i) frame[i] = in_byte(UW_RXBUF_BASE + UW_RXBUF_BYTES + i);
    uint32_t ec = 0;
    const uint32_t r = ubsp_wlan_beacon_parse(b, frame.data(), frame[0] < frame.size() ? frame[0] : 0, &ec);
    if (r != 0 && r != 0x10 && r != 0x11) abort();
    // The software check over the chain that starts at the head buffer.
    if (g_head) {
      const uint32_t s = ubsp_wlan_sw_beacon_check(b, g_head, 7);
      if (s != 0 && s != 0x10) abort();
    }
    g_returned = true;
  });
  const sim::Core::Stop stop = chip.run_until_idle();
  if (!g_returned || stop != sim::Core::Stop::Off) {
    std::fprintf(stderr, "stopped: %s %x\n", chip.halt().message.c_str(), chip.memory().faults().empty() ? 0u : chip.memory().faults().back().address);
    abort();
  }
  return 0;
}
