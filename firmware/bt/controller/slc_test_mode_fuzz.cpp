// Fuzz target: what a tester and the host give the test mode. The firmware boots
// once; each input is {9 LMP_test_control parameter bytes (XORed with 0x55 as on
// the air), a 24-byte enhanced test command (its length byte kept within it; a
// sub-command of 32 or 33 is read as a sequence, any other as a link set-up), u16 received payload length, the
// received payload}. The test control configures the test-mode packet context (a
// refused one must store nothing), the enhanced command configures it again (a
// link-record slot above 7 must be refused), a test frame fills the payload
// buffers, and the received payload goes through the synchronous test reception
// and the bit-error count, then back out as a loopback's echo. Frequencies must
// stay inside the band, the buffers within their four, the counted errors within
// the bits the packet could carry, every chunk must be counted and freed, the echo
// within the receive areas, and the firmware must keep running.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "bt_buf.h"
#include "llm_fuzz_support.h"
#include "pfal_lc_regs.h"
#include "pfal_lc_rxchain.h"
#include "pfal_lc_testmode.h"
#include "slc_frame.h"
#include "slc_scheduler.h"
#include "slc_test_pkt.h"

namespace {

constexpr size_t kControl = 9, kCommand = 24, kHead = kControl + kCommand + 2;
const uint8_t* g_in;
size_t g_size;
PFAL_LC_TestRecord g_record;
uint32_t g_stats[PFAL_LC_TEST_STAT_LINKS][PFAL_LC_TEST_STAT_WORDS];

[[noreturn]] void finding(const char* what, unsigned v) {
  std::fprintf(stderr, "%s: %u\n", what, v);
  std::abort();
}

void receive() {
  static bool stopped;
  if (!stopped) {
    SLC_SchedulerStop();
    PFAL_LC_StopBaseband();  // the frame chain stays out of the test frames
    stopped = true;
  }
  SLC_TestPktCtx* c = SLC_TestPkt_AllocContext();
  if (!c) finding("no context", 0);
  uint8_t p[12] = {1, 10, 57 << 1};
  for (size_t i = 0; i < kControl; ++i) p[3 + i] = g_in[i];
  SLC_TestPkt_Xor55(p + 3, kControl);
  const uint8_t before = c->tx_freq;
  const uint8_t status = SLC_TestPkt_Configure(nullptr, p);
  if (status != 0 && status != 0x1E) finding("test control status", status);
  if (status == 0x1E && c->tx_freq != before) finding("a refused test control stored", c->tx_freq);
  if (c->tx_freq > 80 || c->rx_freq > 80) finding("frequency past the band", c->tx_freq);
  SLC_TestPkt_Frame();
  if (c->count > SLC_TEST_BUFFERS) finding("payload buffers", c->count);
  uint8_t cmd[kCommand];
  for (size_t i = 0; i < kCommand; ++i) cmd[i] = g_in[kControl + i];
  // The transport hands over no more parameters than the buffer holds.
  if (cmd[2] > kCommand - 3) cmd[2] = kCommand - 3;
  const bool sequence = cmd[3] == 32 || cmd[3] == 33;
  const uint32_t ok = sequence ? SLC_TestPkt_ConfigureFromEptmCmd(nullptr, cmd) : SLC_TestPkt_ConfigureFromTestCmd(nullptr, cmd);
  const uint8_t slot = sequence ? (cmd[2] >= 3 ? cmd[5] : 0) : (cmd[2] >= 18 ? cmd[20] : 0);
  if (ok && slot > 7) finding("a slot above 7 taken", slot);
  for (uint8_t ch : c->channels)
    if (ch > 80) finding("enhanced channel past the band", ch);
  SLC_TestPkt_RefreshDispatch();
  if (c->count > SLC_TEST_BUFFERS) finding("payload buffers", c->count);

  // The received payload against the context's pattern.
  g_record = {};
  g_record.scenario = c->scenario;
  g_record.pattern = c->pattern;
  g_record.expected_length = c->length;
  g_record.row = static_cast<uint8_t>(c->packet_type >> 4);
  g_record.packet_code = static_cast<uint8_t>(c->packet_type & 0xF);
  g_record.link_index = g_in[kControl + kCommand] & 0x3F;
  for (auto& w : g_stats)
    for (uint32_t& v : w) v = 0;
  PFAL_LC_testRecord = &g_record;
  PFAL_LC_testStats = g_stats;
  const size_t n = g_size - kHead;
  for (size_t i = 0; i < n; ++i) out_byte(PFAL_BB_EXCHANGE + BB_XM_RX_PAYLOAD + i, g_in[kHead + i]);
  SLC_frame.payload_length = static_cast<uint16_t>(g_in[kHead - 2] | g_in[kHead - 1] << 8);
  PFAL_LC_ResetRxFrame();
  PFAL_LC_QueueSyncTestRx();
  PFAL_LC_TestRxBitErrors();
  if (g_record.rx_queue.head) finding("chunks left uncounted", 0);
  const uint32_t expected = c->length, received = SLC_frame.payload_length > 1021 ? 1021 : SLC_frame.payload_length;
  const uint32_t most = 8 * (expected > received ? expected : received);
  const uint32_t index = g_record.link_index;
  if (index < PFAL_LC_TEST_STAT_LINKS && g_stats[index][4] > most) finding("more errors than bits", g_stats[index][4]);

  // A loopback echoes what came in by its received length: the voice part (a DV's
  // voice field) and the payload go back out from within the areas they landed in.
  const uint8_t state = SLC_testState;
  SLC_testState = SLC_TEST_LOOPBACK;
  PFAL_LC_SetupTestSyncRx();
  SLC_testState = state;
  SLC_TxScatterClear();
  PFAL_LC_AddLoopbackVoice(SLC_frame.payload_length);
  PFAL_LC_AddLoopbackPayload(SLC_frame.payload_length);
  const uint32_t areas[2] = {pfal_xm_in(BB_XM_RX_GATHER_VOICE), pfal_xm_in(BB_XM_RX_GATHER_PAYLOAD)};
  for (uint32_t i = 0; i < 8; ++i) {
    const uint32_t e = pfal_xm_in(BB_XM_TX_GATHER + 4 * i);
    const uint32_t len = e & 0xFFFF, off = e >> 16;
    if (!len) break;
    bool inside = false;
    for (uint32_t a : areas)
      inside |= (a & 0xFFFF) && off >= (a >> 16) && off + len <= (a >> 16) + (a & 0xFFFF);
    if (!inside) finding("an echo past its receive area", off);
  }
  PFAL_LC_testRecord = nullptr;
  PFAL_LC_testStats = nullptr;
  SLC_TestPkt_FreeContext();
  if (SLC_testPkt) finding("context kept", 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return llm_fuzz::receive_input(data, size, kHead, 1021, &g_in, &g_size, receive);
}
