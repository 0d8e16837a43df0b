// Fuzz target: what the peer's voice payloads leave for the speaker side. The
// firmware boots once; each input is {mode, three copy statuses, length, copies}:
// mode bit 0 picks two instances per frame (interval 12) over one (24), bit 1 the
// narrow-band codec, bits 4-7 the header repair limit; each status (mod 3) marks
// a copy not received, good or damaged; the length (mod 61) is the payload's; the
// copies (up to 3 x 60 bytes) are what landed in the copy buffers. The copies are
// combined and the codec's speaker frame runs as at a speaker interrupt. The
// wide-band parser must keep its state within the frame (at most 57 bytes
// collected, a known state, the count of instances below the instances per frame)
// and the firmware must keep running.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bt_config.h"
#include "bt_llm.h"
#include "llm_fuzz_support.h"
#include "pfal_voice.h"
#include "sys_db.h"

namespace {

constexpr size_t kHead = 5;
const uint8_t* g_in;
size_t g_size;
LLM_LinkRecord g_conn;
SLC_VoiceSlot g_slot;
int g_mode = -1;

void set_up(uint8_t mode) {
  if (!PFAL_VOICE_Buffers.audio) PFAL_VOICE_Init();
  if (g_mode == mode) return;
  if (g_mode >= 0) {
    PFAL_VOICE_Buffers.state = PFAL_VOICE_STOPPED;
    PFAL_VOICE_FreeChannel(&g_slot.channel);
  }
  g_mode = mode;
  g_conn.piconet = SYS_DB_piconets[3];
  g_conn.state = 0x81;
  g_slot = {};
  g_slot.connection = &g_conn;
  const bool narrow = mode & 2;
  g_slot.channel = {&g_slot, static_cast<uint8_t>(narrow ? 0 : 3)};
  const uint32_t anchor = (SYS_DB_GetPiconetClock(g_conn.piconet) + 40) & BT_CLOCK_MASK & ~3u;
  g_slot.timing = {anchor, anchor, 0, static_cast<uint16_t>(mode & 1 ? 12 : 24)};
  g_slot.tx_type = 7;
  const uint16_t length = narrow ? 30 : mode & 1 ? 30 : 60;
  if (!PFAL_VOICE_AllocChannel(&g_slot.channel) || !PFAL_VOICE_UpdateChan(&g_slot, &g_slot.channel, length, 1)) {
    std::fprintf(stderr, "the voice channel did not start\n");
    std::abort();
  }
  PFAL_VOICE_StopChannel(&g_slot.channel);  // the input drives the frames, not the comparators
  PFAL_VOICE_Ctx.active = &g_slot.channel;
  PFAL_VOICE_Buffers.state = PFAL_VOICE_RUNNING;
}

void receive() {
  const uint8_t mode = g_in[0] & 0x03;
  set_up(mode);
  BT_CFG_ItemForWrite(44)[40] = static_cast<uint8_t>(g_in[0] >> 4);
  BT_CFG_ItemForWrite(44)[0] = 0x2F;
  uint8_t* audio = PFAL_VOICE_Buffers.audio;
  std::memset(audio + 60, 0, 180);
  const size_t n = g_size - kHead;
  if (n) std::memcpy(audio + 60, g_in + kHead, n);
  for (int c = 0; c < 3; ++c) PFAL_VOICE_Ctx.copy_status[c] = static_cast<uint8_t>(g_in[1 + c] % 3);
  PFAL_VOICE_Ctx.length = static_cast<uint16_t>(g_in[4] % 61);
  PFAL_VOICE_CombineReceived();
  PFAL_VOICE_Ctx.codec->speaker_frame();
  if (mode & 2) return;
  const PFAL_VOICE_WbsCtx& w = PFAL_VOICE_codecArea.wb.w;
  if (w.collected >= 57 || w.parser > 3 || (w.per_frame && w.since_frame >= w.per_frame) || w.rx_seq > 3) {
    std::fprintf(stderr, "parser state %u, %u collected, %u of %u instances\n", w.parser, w.collected,
                 w.since_frame, w.per_frame);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return llm_fuzz::receive_input(data, size, kHead, 180, &g_in, &g_size, receive);
}
