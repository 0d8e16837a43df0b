// The processor's power sequencer (SPM): its set-up from the built-in board data, the
// command sequences of the low-power modes loaded into its command memory, and the
// selection of a mode's sequence.
#include "chip_io.h"
#include "sleep_internal.h"

namespace {

constexpr const char* kFile = "HALspmPlatform";

constexpr uint32_t kSpmBase = 0xFB219000;
constexpr uint32_t kSpmInfo = kSpmBase + 0x04;
constexpr uint32_t kSpmWakeupConfig = kSpmBase + 0x08;
constexpr uint32_t kSpmControl = kSpmBase + 0x30;
constexpr uint32_t kSpmDelays = kSpmBase + 0x34;
constexpr uint32_t kSpmPmicData = kSpmBase + 0x40;
constexpr uint32_t kSpmCommands = kSpmBase + 0x80;

// The byte ORed into every command byte whose bit 0 is clear.
constexpr uint8_t kCommandOr = 0;

struct Sequence {
  uint32_t mode;
  const uint8_t* bytes;
  uint32_t length;
  uint32_t handshake_at;
  uint32_t start;  // filled at initialisation
};
constexpr uint8_t kClockGating[] = {0x10, 0x03, 0x10, 0x0F};
constexpr uint8_t kPowerCollapse[] = {0xA0, 0x7B, 0x20, 0x00, 0x0B, 0xA0, 0x60, 0x50, 0x30, 0x40, 0x70, 0x03, 0x70, 0x2F,
                                      0x80, 0x90, 0x3B, 0x40, 0x1F, 0x30, 0x4B, 0x50, 0x60, 0x00, 0x6B, 0x20, 0x0F};
Sequence g_sequences[] = {{0, kClockGating, sizeof kClockGating, 1, 0},
                          {3, kPowerCollapse, sizeof kPowerCollapse, 11, 0}};

// Built-in board data of the one core.
constexpr uint32_t kWakeupConfig = 0;
constexpr uint32_t kControlBits = 0;
constexpr uint32_t kDelays = 0x60;
bool g_ready;

void WriteCommandByte(uint32_t index, uint8_t value) {
  const uint32_t word = kSpmCommands + (index & ~3u);
  const uint32_t shift = (index & 3u) * 8;
  out_dword(word, (in_dword(word) & ~(0xFFu << shift)) | uint32_t{value} << shift);
}

}  // namespace

void spm_init(void) {
  out_dword(kSpmWakeupConfig, (in_dword(kSpmWakeupConfig) & 0x300) | (kWakeupConfig & 0x1F));
  out_dword(kSpmControl, (in_dword(kSpmControl) & ~0xEu) | (kControlBits & 0xE));
  for (uint32_t n = 0; n < 3; ++n) out_dword(kSpmPmicData + 4 * n, 0);
  out_dword(kSpmDelays, kDelays & 0x3FF);
  const uint32_t memory_bytes = ((in_dword(kSpmInfo) >> 24) & 0x3F) * 4;
  uint32_t at = 0;
  for (Sequence& s : g_sequences) {
    if (at + s.length > memory_bytes) SLEEP_FATAL(kFile, "SPM command sequence does not fit", s.mode, at + s.length, memory_bytes);
    s.start = at;
    for (uint32_t i = 0; i < s.length; ++i) {
      const uint8_t b = s.bytes[i];
      WriteCommandByte(at + i, (b & 1) ? b : static_cast<uint8_t>(b | kCommandOr));
    }
    at += s.length;
  }
  g_ready = true;
}

void HAL_spm_SetLowPowerMode(uint32_t core, uint32_t mode, uint32_t handshake) {
  (void)core;
  if (mode > 6) SLEEP_FATAL(kFile, "HAL_spm_SetLowPowerMode: Low Power Mode %d. Not supported", mode, 0, 0);
  if (!g_ready) spm_init();
  for (const Sequence& s : g_sequences) {
    if (s.mode != mode) continue;
    out_dword(kSpmControl, (in_dword(kSpmControl) & 0x1000Fu) | (s.start & 0x7F) << 4 | 0x10000u);
    WriteCommandByte(s.start + s.handshake_at, handshake == 1 ? 0x03 : 0x07);
    return;
  }
  SLEEP_FATAL(kFile, "No command sequence for low power mode", mode, 0, 0);
}
