// The voice codecs (see pfal_voice.h): narrow-band CVSD with the packet-loss
// concealment, wide-band mSBC in H2-framed eSCO payloads with header repair and
// concealment, and where each places the speaker and microphone interrupts. The
// CVSD and SBC coding run in the chip's built-in routines.
#include <cstring>

#include "bt_config.h"
#include "bt_dbg.h"
#include "pfal_rom.h"
#include "pfal_voice.h"
#include "pfal_voice_links.h"

// Both codecs are reached through their operation tables. A microphone frame turns the samples at
// offset 480 of the shared audio buffer into the payload at its start. A speaker frame turns the
// context's combined payload, with its quality and erasure mask, into samples at offset 240. The
// two codecs' areas overlay each other in one union, so only the codec initialised last has valid
// state, and its Init must run before Start and the frame calls. Settings come from configuration
// item 44 and are read at each use, so a change to the item takes effect while a link runs.
PFAL_VOICE_CodecArea PFAL_VOICE_codecArea;

// Bytes 6 and 7 are little-endian: 0x20, 0x03 is 0x0320, a base fraction of 800. One frame is 120
// samples at 16 kHz, which is 7.5 ms or 24 ticks.
const uint8_t PFAL_VOICE_MsbcParams[1][12] = {{0x01, 0x08, 4, 15, 26, 24, 0x20, 0x03, 4, 120, 57, 0}};
const uint8_t PFAL_VOICE_H2Nibbles[4] = {0x00, 0x30, 0xC0, 0xF0};

const PFAL_VOICE_CodecOps PFAL_VOICE_NbsCodec = {PFAL_VOICE_NBS_Init,           PFAL_VOICE_NBS_Start,
                                                 PFAL_VOICE_NBS_SpkrFrame,      PFAL_VOICE_NBS_MicFrame,
                                                 PFAL_VOICE_NBS_GetSpkrClkOffset, PFAL_VOICE_NBS_GetMicClkOffset};
const PFAL_VOICE_CodecOps PFAL_VOICE_WbsCodec = {PFAL_VOICE_WBS_Init,           PFAL_VOICE_WBS_Start,
                                                 PFAL_VOICE_WBS_SpkrFrame,      PFAL_VOICE_WBS_MicFrame,
                                                 PFAL_VOICE_WBS_GetSpkrClkOffset, PFAL_VOICE_WBS_GetMicClkOffset};

// The SBC states' first bytes as the built-in routines read them: the mSBC mark
// and the frame settings.
struct PFAL_VOICE_SbcHead {
  uint8_t msbc, bitpool, subbands, blocks;
};

namespace {
// CVSD states and the work areas the two share.
alignas(8) uint8_t g_cvsd_enc[128];
alignas(8) uint8_t g_cvsd_dec[152];
alignas(8) uint8_t g_cvsd_work[2][960];

uintptr_t ptr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

PFAL_VOICE_NbsArea& nb() { return PFAL_VOICE_codecArea.nb; }
PFAL_VOICE_WbsArea& wb() { return PFAL_VOICE_codecArea.wb; }
PFAL_VOICE_WbsCtx& w() { return PFAL_VOICE_codecArea.wb.w; }

// A missing item, or one too short to hold the byte, reads as 0, so option bits are off and limits
// are zero.
uint8_t item44(uint32_t at) {
  const uint8_t* p = BT_CFG_Item(44);
  return p && at < BT_CFG_ItemLength(44) ? p[at] : 0;
}
uint16_t item44_u16(uint32_t at) { return static_cast<uint16_t>(item44(at) | item44(at + 1) << 8); }

uint8_t* audio() { return PFAL_VOICE_Buffers.audio; }
// The payload to send takes the first 60 bytes of the audio buffer, below the speaker samples at
// 240.
uint8_t* tx() { return audio(); }
int16_t* speaker() { return reinterpret_cast<int16_t*>(audio() + PFAL_VOICE_SPKR); }
uint8_t* speaker_bytes() { return audio() + PFAL_VOICE_SPKR; }
uint8_t* mic_bytes() { return audio() + PFAL_VOICE_MIC; }
// Capped at 60 because the output, erasure and transmit buffers hold no more; the frame functions
// rely on this for their copies.
uint16_t length() { return PFAL_VOICE_Ctx.length > PFAL_VOICE_COPY ? PFAL_VOICE_COPY : PFAL_VOICE_Ctx.length; }

// Does nothing when no log sink is present. The third header word is 1 for the microphone side and
// 0 for the speaker side.
void log_packet(uint32_t direction, uint32_t content, uint32_t rate, const void* data, uint32_t n) {
  if (!AudioLog_Submit) return;
  const uint32_t words[5] = {direction, content, direction == 0x1001 ? 1u : 0u, rate, 1};
  uint8_t header[20];
  std::memcpy(header, words, sizeof header);
  AudioLog_Submit(header, data, n);
}

constexpr uint32_t kSpeakerSide = 0x1000, kMicSide = 0x1001;
constexpr uint32_t kPcm = 0, kCvsd = 1, kMsbc = 2;
constexpr uint32_t kMsbcFrame = 57;
constexpr uint32_t kFrameTime = 0x72;  // status of a frame time without a whole frame

uint32_t popcount(uint32_t v) {
  uint32_t n = 0;
  for (; v; v &= v - 1) ++n;
  return n;
}

// The speaker offsets are an unsigned 16-bit subtraction, so a setting slightly above the base
// wraps high: 3200 - 3300 gives 65436, which becomes 0, the earliest point of the tick.
void clamp_speaker(BT_Clock* out, const char* text) {
  if (out->fraction > 4999) {
    out->fraction = 0;
    PFAL_DBG_LogString(0, 0, text);
  }
}
// Microphone offsets are sums, so a value past the end of the tick is held at its last fraction,
// 4999, and not carried into the next tick.
void clamp_mic(BT_Clock* out, const char* text) {
  if (out->fraction > 4999) {
    out->fraction = 4999;
    PFAL_DBG_LogString(0, 0, text);
  }
}
}  // namespace

// --- Clock offsets ----------------------------------------------------------------------

void PFAL_VOICE_NBS_GetSpkrClkOffset(BT_Clock* out) {
  *out = {0, static_cast<uint16_t>(3200 - item44_u16(4))};
  clamp_speaker(out, "PFAL_VOICE_NBS_GetSpkrClkOffset: Fractional value invalid!");
}

void PFAL_VOICE_NBS_GetMicClkOffset(BT_Clock* out, uint32_t kind) {
  *out = kind == 0 ? BT_Clock{2, item44_u16(2)} : BT_Clock{1, 0};
  clamp_mic(out, "PFAL_VOICE_NBS_GetMicClkOffset: Fractional value invalid!");
}

void PFAL_VOICE_WBS_GetSpkrClkOffset(BT_Clock* out) {
  *out = {0, static_cast<uint16_t>(3520 - item44_u16(28))};
  clamp_speaker(out, "PFAL_VOICE_WBS_GetSpkrClkOffset: Fractional value invalid!");
}

void PFAL_VOICE_WBS_GetMicClkOffset(BT_Clock* out, uint32_t kind) {
  // The table has a single row, so any other row number falls back to row 0.
  const uint8_t* row = PFAL_VOICE_MsbcParams[w().row < 1 ? w().row : 0];
  const uint16_t base = static_cast<uint16_t>(row[6] | row[7] << 8);
  *out = kind == 0 ? BT_Clock{row[8], static_cast<uint16_t>(base + item44_u16(26))} : BT_Clock{1, 1400};
  clamp_mic(out, "PFAL_VOICE_WBS_GetMicClkOffset: Fractional value invalid!");
}

// --- Narrow band -----------------------------------------------------------------------

void PFAL_VOICE_NBS_Init(void) {
  // This also clears plc_ready, so concealment stays off until a speaker frame sets it up again.
  nb() = {};
  PFAL_SYS_CallRom(PFAL_ROM_CVSD_ENC_INIT, {ptr(g_cvsd_enc), ptr(g_cvsd_work[0]), ptr(g_cvsd_work[1])});
  PFAL_SYS_CallRom(PFAL_ROM_CVSD_DEC_INIT, {ptr(g_cvsd_dec), ptr(g_cvsd_work[0]), ptr(g_cvsd_work[1])});
}

// Dropping plc_ready makes the next speaker frame rebuild the concealment with the payload length
// then in force, since its parameters and erasure limit depend on that length. The state is kept
// only when the voice path is not running and the channel is not the pending one.
void PFAL_VOICE_NBS_Start(PFAL_VOICE_Channel* c) {
  const PFAL_VOICE_Channel* pending = PFAL_VOICE_Ctx.pending_channel;
  if ((PFAL_VOICE_Buffers.state == PFAL_VOICE_RUNNING && c != pending) || c == pending) nb().plc_ready = 0;
}

// CVSD carries one 8 kHz sample per payload byte, so n counts both: 30 bytes on air are 30
// samples, or 60 bytes of PCM.
void PFAL_VOICE_NBS_MicFrame(void) {
  const uint16_t n = length();
  PFAL_SYS_CallRom(PFAL_ROM_CVSD_ENCODE, {ptr(g_cvsd_enc), ptr(mic_bytes()), ptr(tx()), n, 1});
  log_packet(kMicSide, kPcm, 8000, mic_bytes(), 2u * n);
  log_packet(kMicSide, kCvsd, 8000, tx(), n);
}

// Until concealment is ready, each payload is decoded whatever its quality. After that, a payload
// judged lost bypasses the CVSD decoder and the concealment fills the samples, while a good one is
// decoded and then also passed to the concealment with the lost flag at 0.
void PFAL_VOICE_NBS_SpkrFrame(void) {
  PFAL_VOICE_NbsArea& a = nb();
  PFAL_VOICE_CtxRec& x = PFAL_VOICE_Ctx;
  const uint16_t n = length();
  uint32_t lost = 0;
  if (a.plc_ready == 1) {
    uint8_t q = x.quality;
    // Bit 2 of the item's first byte makes a single copy with errors count as a loss instead of
    // being decoded.
    if (q == PFAL_VOICE_Q_ONE_BAD && (item44(0) & 0x04)) q = PFAL_VOICE_Q_NONE;
    if (q == PFAL_VOICE_Q_COMBINED) {
      uint32_t sum = 0;
      // Erased bits are counted in whole words, rounding up: 30 bytes take 8 words. The cap in
      // length() keeps this within the 60-byte mask. The count stops as soon as the limit is
      // passed.
      for (uint32_t i = 0; i < (n + 3u) / 4u; ++i) {
        uint32_t word;
        std::memcpy(&word, x.erasure + 4 * i, 4);
        sum += popcount(word);
        if (sum > a.erased_limit) {
          ++x.erased_losses;
          q = PFAL_VOICE_Q_NONE;
          break;
        }
      }
    }
    if (q == PFAL_VOICE_Q_NONE) lost = 1;
  }
  if (lost) {
    ++x.lost_frames;
    NBPLC_Process(&a.params, &a.plc, a.decoded, n, 1);
  } else {
    PFAL_SYS_CallRom(PFAL_ROM_CVSD_DECODE, {ptr(g_cvsd_dec), ptr(x.output), ptr(a.decoded), n});
    if (a.plc_ready) NBPLC_Process(&a.params, &a.plc, a.decoded, n, 0);
  }
  std::memcpy(speaker_bytes(), a.decoded, sizeof a.decoded);
  log_packet(kSpeakerSide, kCvsd, 8000, x.output, n);
  log_packet(kSpeakerSide, kPcm, 8000, speaker_bytes(), 2u * n);
  // Setup comes after the samples are delivered, so the first frame after a start plays without
  // concealment. It is retried at each frame while bit 1 is set and setup has not succeeded.
  if ((item44(0) & 0x02) && !a.plc_ready) {
    // Item byte 24 is a percentage of the payload's bits: with 60 bytes and a setting of 10, the
    // limit is 60 * 10 * 8 / 100 = 48 of 480 bits.
    a.erased_limit = static_cast<uint16_t>((uint32_t{n} * item44(24) * 8u) / 100u);
    NBPLC_Params& p = a.params;
    p.N = 30;
    p.M = item44(17);
    p.H = item44(18);
    p.step = item44(22);
    p.attenuationStep = item44(19);
    p.unattenuated = item44(20);
    p.lostLimit = item44(21);
    if (n == 10) {
      p.D = item44(23) > 2 ? item44(23) : 2;
      p.X = 10;
    } else {
      p.D = item44(23);
      // X follows the payload length but stays below N, which is 30: 20 bytes give 20, 30 or 60
      // bytes give 29.
      p.X = static_cast<uint8_t>(n < 29 ? n : 29);
    }
    if (NBPLC_Init(&p, &a.plc) != 0) {
      // Off until the host writes the item again.
      if (uint8_t* item = BT_CFG_ItemForWrite(44)) item[0] = static_cast<uint8_t>(item[0] & ~0x02);
    } else {
      a.plc_ready = 1;
    }
  }
}

// --- Wide band -----------------------------------------------------------------------------

void PFAL_VOICE_WBS_Init(void) {
  PFAL_VOICE_WbsArea& a = wb();
  // Clearing the whole area also resets the sequence numbers and parser, and lets the
  // invalid-interval message be logged once more.
  a = {};
  PFAL_SYS_CallRom(PFAL_ROM_SBC_ENC_INIT, {ptr(a.enc_state), ptr(a.enc_work), sizeof a.enc_work, 1, 1});
  PFAL_SYS_CallRom(PFAL_ROM_SBC_DEC_INIT, {ptr(a.dec_state), ptr(a.dec_work), sizeof a.dec_work, 1, 1, 0});
  if (item44(0) & 0x08) PFAL_SYS_CallRom(PFAL_ROM_WB_PLC_INIT, {ptr(a.plc_state)});
  a.w.parser = 0;
  a.w.synced = 0;
}

void PFAL_VOICE_WBS_Start(PFAL_VOICE_Channel*) {
  PFAL_VOICE_WbsArea& a = wb();
  static const uint32_t kControl = 0xF230;
  uint32_t result = 0;
  PFAL_SYS_CallRom(PFAL_ROM_SBC_ENC_CONTROL, {ptr(a.enc_state), 0, 0, 0, 1, 4, 0, ptr(&kControl), ptr(&result)});
  // These repeat the frame settings of PFAL_VOICE_MsbcParams and must agree with them. They are
  // written after the control call, so they replace whatever the earlier routines left in these
  // four bytes.
  PFAL_VOICE_SbcHead enc = {1, 26, 8, 15};
  PFAL_VOICE_SbcHead dec = {1, 26, 8, 15};
  std::memcpy(a.enc_state, &enc, sizeof enc);
  std::memcpy(a.dec_state, &dec, sizeof dec);
  a.w.row = 0;
  const SLC_VoiceSlot* r = PFAL_VOICE_Ctx.slot;
  const uint32_t interval = r ? r->timing.interval : 0;
  // An interval of 0 or above one frame time gives no whole number of instances
  // per frame: the link then carries silence.
  if (interval == 0 || interval > PFAL_VOICE_MsbcParams[0][5]) {
    // Zero here is the mark that both frame functions test before dividing by per_frame; they then
    // output zeros.
    a.w.per_frame = 0;
    if (!a.invalid_interval_logged)
      PFAL_DBG_LogString(0, 0, "PFAL_VOICE_WBS_Start: Error! interval gives no instances per frame, sending silence");
    a.invalid_interval_logged = 1;
    return;
  }
  // An interval of 24 ticks gives one instance per frame, and 12 ticks gives two.
  a.w.per_frame = static_cast<uint8_t>(PFAL_VOICE_MsbcParams[0][5] / interval);
}

// Builds a 60-byte unit: two header bytes, the 57-byte mSBC frame and one spare byte. The second
// header byte cycles through 0x08, 0x38, 0xC8 and 0xF8, which lets the receiver notice a missing
// frame.
void PFAL_VOICE_WBS_EncodeFrame(void) {
  PFAL_VOICE_WbsArea& a = wb();
  a.encoded[0] = 0x01;
  a.encoded[1] = static_cast<uint8_t>(0x08 | PFAL_VOICE_H2Nibbles[a.w.tx_seq & 3]);
  a.w.tx_seq = static_cast<uint8_t>((a.w.tx_seq + 1) & 3);
  uint32_t in_bytes = PFAL_VOICE_SAMPLES_BYTES;
  uint8_t* out = a.encoded + 2;
  uint32_t out_bytes = 58;
  PFAL_SYS_CallRom(PFAL_ROM_SBC_ENCODE,
                   {ptr(a.enc_state), ptr(audio() + PFAL_VOICE_WB_MIC), ptr(&in_bytes), ptr(&out), ptr(&out_bytes)});
  log_packet(kMicSide, kPcm, 16000, audio() + PFAL_VOICE_WB_MIC, PFAL_VOICE_SAMPLES_BYTES);
  log_packet(kMicSide, kMsbc, 16000, a.encoded, 58);
}

// With two instances per frame and 30-byte payloads, the first call stores 120 bytes of samples
// and sends bytes 30 to 59 of the previous frame. The second call stores the other 120 bytes,
// encodes, and sends bytes 0 to 29 of the new frame.
void PFAL_VOICE_WBS_MicFrame(void) {
  PFAL_VOICE_WbsArea& a = wb();
  const uint16_t n = length();
  if (!a.w.per_frame) {
    std::memset(tx(), 0, n);
    return;
  }
  const uint32_t q = PFAL_VOICE_SAMPLES_BYTES / a.w.per_frame;
  a.w.mic_index = static_cast<uint8_t>(a.w.mic_index + 1);
  // Start can lower per_frame without resetting mic_index, so the cap keeps the copy inside the
  // 240-byte assembly area.
  if (a.w.mic_index > a.w.per_frame) a.w.mic_index = a.w.per_frame;
  std::memcpy(audio() + PFAL_VOICE_WB_MIC + (a.w.mic_index - 1u) * q, mic_bytes(), q);
  if (a.w.mic_index >= a.w.per_frame) {
    a.w.mic_index = 0;
    PFAL_VOICE_WBS_EncodeFrame();
  }
  const uint32_t from = uint32_t{n} * a.w.mic_index;
  // If the payload length and per_frame do not fit one 60-byte unit, the part beyond it is sent as
  // zeros: at 60 bytes and two instances, index 1 would need bytes 60 to 119.
  if (from + n <= sizeof a.encoded)
    std::memcpy(tx(), a.encoded + from, n);
  else
    std::memset(tx(), 0, n);
}

// Tries the erased bits of frame bytes 1 to 7 one at a time, highest bit first, until the computed
// header CRC matches byte 3. A matching flip is left in the frame and 1 is returned. Byte 3 is
// itself in the range, so an error in the received CRC can be repaired too.
uint32_t PFAL_VOICE_WBS_FixHeader(uint8_t* frame, const uint8_t* mask, uint32_t limit) {
  uint32_t failed = 0;
  for (uint32_t byte = 1; byte <= 7; ++byte) {
    for (int bit = 7; bit >= 0; --bit) {
      const uint8_t m = static_cast<uint8_t>(1u << bit);
      if (!(mask[byte] & m)) continue;
      frame[byte] ^= m;
      if ((PFAL_SYS_CallRom(PFAL_ROM_SBC_HEADER_CRC, {0, ptr(frame)}) & 0xFF) == frame[3]) return 1;
      if (failed >= limit) return 0;  // this last flip stays
      frame[byte] ^= m;
      ++failed;
    }
  }
  return 0;
}

// Must run once per frame time, for good frames as well, so that the concealment step sees every
// frame. With bit 3 of the item's first byte clear, it leaves the samples as they are and lost
// frames are not counted.
void PFAL_VOICE_WBS_Conceal(int16_t* pcm, uint32_t status) {
  if (!(item44(0) & 0x08)) return;
  PFAL_VOICE_WbsArea& a = wb();
  if (status == 0) {
    PFAL_SYS_CallRom(PFAL_ROM_WB_PLC_STEP, {ptr(a.plc_state), 1, ptr(a.dec_scratch), ptr(pcm)});
    return;
  }
  std::memset(a.dec_scratch, 0, sizeof a.dec_scratch);
  PFAL_SYS_CallRom(PFAL_ROM_SBC_ERROR_OUT, {ptr(a.dec_state), ptr(pcm), 0, 3});
  ++PFAL_VOICE_Ctx.lost_frames;
  PFAL_SYS_CallRom(PFAL_ROM_WB_PLC_STEP, {ptr(a.plc_state), 0, ptr(a.dec_scratch), ptr(pcm)});
}

uint32_t PFAL_VOICE_WBS_DecodeFrame(void) {
  PFAL_VOICE_WbsArea& a = wb();
  uint32_t s = 0;
  // A repaired header decodes again; each repair changes one erased bit, so eight
  // rounds cover every erased header bit.
  for (uint32_t round = 0; round < 8; ++round) {
    // The routine receives the addresses of these locals, so each round starts again with fresh
    // values.
    const uint8_t* frame = a.received;
    uint32_t frame_bytes = kMsbcFrame;
    uint32_t out_bytes = PFAL_VOICE_SAMPLES_BYTES;
    s = static_cast<uint32_t>(PFAL_SYS_CallRom(
        PFAL_ROM_SBC_DECODE, {ptr(a.dec_state), ptr(&frame), ptr(&frame_bytes), ptr(speaker()), ptr(&out_bytes)}));
    // Item byte 40 both enables header repair and sets how many failed flips are undone before
    // giving up. Any status other than a header failure ends the loop.
    if (!(item44(40) && s == PFAL_ROM_SBC_HEADER_FAILED &&
          PFAL_VOICE_WBS_FixHeader(a.received, a.header_mask, item44(40))))
      break;
  }
  PFAL_VOICE_WBS_Conceal(speaker(), s);
  return s;
}

// Runs the payload through a byte parser: state 0 seeks 0x01, 1 checks the second header byte, 2
// collects a frame, and 3 collects one that includes a lost payload. Parser state persists between
// calls, so a frame may span instances or start anywhere in a payload.
void PFAL_VOICE_WBS_SpkrFrame(void) {
  PFAL_VOICE_WbsArea& a = wb();
  PFAL_VOICE_WbsCtx& c = a.w;
  const PFAL_VOICE_CtxRec& x = PFAL_VOICE_Ctx;
  const uint32_t len = length();
  if (!c.per_frame) {
    std::memset(speaker_bytes(), 0, PFAL_VOICE_SAMPLES_BYTES);
    return;
  }
  c.since_frame = static_cast<uint8_t>(c.since_frame + 1);
  uint32_t n = len;
  while (n > 0) {
    const uint32_t p = len - n;
    const uint8_t b = x.output[p];
    if (c.parser == 0) {
      if (b == 0x01) c.parser = 1;
      --n;
    } else if (c.parser == 1) {
      bool valid = false;
      if ((b & 0x0F) == 0x08) {
        if (c.synced) {
          // Once synchronised, only the next expected number is accepted: with rx_seq 2 the byte
          // must be 0xC8. Without synchronisation any of the four is taken and sets the sequence.
          valid = (b & 0xF0) == PFAL_VOICE_H2Nibbles[c.rx_seq & 3];
        } else {
          for (uint8_t i = 0; i < 4 && !valid; ++i)
            if ((b & 0xF0) == PFAL_VOICE_H2Nibbles[i]) {
              valid = true;
              c.rx_seq = i;
            }
        }
      }
      if (valid) {
        c.parser = 2;
        c.synced = 1;
        c.rx_seq = static_cast<uint8_t>((c.rx_seq + 1) & 3);
      } else {
        c.parser = 0;
      }
      --n;
    } else {
      // Keeps the erasure bits of the frame's first eight bytes for PFAL_VOICE_WBS_FixHeader, even
      // when they are split over two instances.
      for (uint32_t k = 0; c.collected + k < sizeof a.header_mask && k < n; ++k)
        a.header_mask[c.collected + k] = x.erasure[p + k];
      // One lost payload condemns the whole frame, but its bytes are still collected so that the
      // frame's end is found at the right place.
      if (x.quality == PFAL_VOICE_Q_NONE) c.parser = 3;
      if (c.collected + n < kMsbcFrame) {
        std::memcpy(a.received + c.collected, x.output + p, n);
        c.collected = static_cast<uint8_t>(c.collected + n);
        // The first instance of a frame plays the second part of the last one. With
        // one instance per frame there is no second part: the samples stay.
        const uint32_t part = PFAL_VOICE_SAMPLES_BYTES / c.per_frame;
        if (c.per_frame > 1) std::memmove(speaker_bytes(), speaker_bytes() + part, part);
        n = 0;
      } else {
        const uint32_t take = kMsbcFrame - c.collected;
        std::memcpy(a.received + c.collected, x.output + p, take);
        uint32_t s;
        if (c.parser == 3) {
          s = kFrameTime;
          PFAL_VOICE_WBS_Conceal(speaker(), s);
        } else {
          s = PFAL_VOICE_WBS_DecodeFrame();
        }
        const uint32_t had = c.collected;
        c.parser = 0;
        c.since_frame = 0;
        c.collected = 0;
        // After a good frame, parsing goes on behind it: with 28 bytes held and 30 arriving, 28 +
        // 30 - 57 leaves 1. After a failure n is unchanged, so the same bytes are searched again
        // for a header, in case the parser had locked onto a false one.
        if (s == 0) n = had + n - kMsbcFrame;
      }
    }
  }
  // No frame was completed within a full frame time, so one is concealed to keep the speaker
  // supplied. Dropping synchronisation lets the next header be accepted with any sequence number;
  // otherwise, after a missed frame, the parser would keep waiting for the number it had expected.
  if (c.since_frame >= c.per_frame) {
    PFAL_VOICE_WBS_Conceal(speaker(), kFrameTime);
    c.since_frame = 0;
    c.synced = 0;
  }
  log_packet(kSpeakerSide, kPcm, 16000, speaker_bytes(), 2u * 120u);
  log_packet(kSpeakerSide, kMsbc, 16000, a.received, kMsbcFrame);
}
