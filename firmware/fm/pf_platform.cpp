/*
 * Provides small services that keep their state in file-level variables: a three-byte error
 * record, debug switches and a manual-tune flag. Packet logging checks that a code is enabled,
 * allocates a record, fills it and commits it. Pin writes pass through one gate that tests the
 * enable switch and the platform variant. The ring functions work on the caller's PF_Ring and need
 * PF_RingInit first; equal read and write pointers mean empty, so one byte stays unused.
 */
#include "pf_platform.h"

#include <cstddef>
#include <cstring>

#include "chip_io.h"
#include "diaglog.h"
#include "fm_log.h"
#include "tmc.h"

namespace {

uint8_t g_last_error[3];
struct {
  uint8_t pins_enabled;
  uint8_t switch1;
  uint8_t switch2;
} g_switches;
uint8_t g_manual_tune;

}  // namespace

// Logs and returns, so execution goes on after a failed assertion and the caller must leave by
// itself.
void FM_AssertFailed(const char* file, uint32_t line) {
  FM_MSG("pf_platform", "Assert[%s][%d]", file, line);
}

void PFAL_FM_DBG_Fault(const char* file, uint32_t line) {
  if (file) FM_MSG("pf_platform", "FaultFile: %s", file);
  if (line) FM_MSG("pf_platform", "FaultLine: %d", line);
}

void PF_LogPacket(uint8_t, uint32_t direction, const uint8_t* data, uint32_t length) {
  uint16_t code = direction == 0                   ? PF_LOG_CODE_DIR0
                  : direction == PF_LOG_DIR_CMD_RX ? PF_LOG_CODE_CMD_RX
                  : direction == PF_LOG_DIR_EVT_TX ? PF_LOG_CODE_EVT_TX
                                                   : PF_LOG_CODE_OTHER;
  // Asking first avoids allocating a record for a code that is switched off.
  if (!diaglog_status(code)) return;
  auto* record = static_cast<uint8_t*>(diaglog_alloc(code, length + LOG_RECORD_HEADER));
  // With no record to be had the packet is dropped without notice; the caller gets no result.
  if (!record) return;
  if (data) std::memcpy(record + LOG_RECORD_HEADER, data, length);
  diaglog_commit(record);
}

void PF_SetLastError(uint8_t kind, uint8_t detail1, uint8_t detail2) {
  g_last_error[0] = kind;
  g_last_error[1] = detail1;
  g_last_error[2] = detail2;
}

void PF_GetLastError(uint8_t out[3]) { std::memcpy(out, g_last_error, 3); }

void PF_EnableDebugPins(void) { g_switches.pins_enabled = 1; }
void PF_SetSwitch1(void) { g_switches.switch1 = 1; }
void PF_SetSwitch2(void) { g_switches.switch2 = 1; }
uint8_t PF_GetSwitch1(void) { return g_switches.switch1; }
uint8_t PF_GetSwitch2(void) { return g_switches.switch2; }
uint8_t PF_DebugPinsEnabled(void) { return g_switches.pins_enabled; }

namespace {

bool pins_usable() {
  uint32_t v = PF_GetPlatformVariant();
  // All pin writes depend on PF_EnableDebugPins having been called, and variants 1, 2 and 8 never
  // touch the register.
  return g_switches.pins_enabled && v != 1 && v != 2 && v != 8;
}

// Mask bit 0 drives pin bit 1, mask bit 1 pin bit 2.
uint8_t pin_bits(uint32_t mask) { return static_cast<uint8_t>((mask & 1) << 1 | (mask & 2) << 1); }

}  // namespace

void PF_DebugPinsSet(uint32_t mask) {
  if (!pins_usable()) return;
  // The byte is read back first so that its other bits survive; mask 3 sets bits 1 and 2, which is
  // 0x06.
  out_byte(PF_DEBUG_PIN_ADDR, static_cast<uint8_t>(in_byte(PF_DEBUG_PIN_ADDR) | pin_bits(mask)));
}

void PF_DebugPinsClear(uint32_t mask) {
  if (!pins_usable()) return;
  out_byte(PF_DEBUG_PIN_ADDR, static_cast<uint8_t>(in_byte(PF_DEBUG_PIN_ADDR) & ~pin_bits(mask)));
}

void PF_DebugDigit(uint32_t) {}

void PF_DebugHex16(uint16_t value) {
  // Goes from the highest hex digit to the lowest: 0x1A2F passes 1, 10, 2, 15.
  for (int shift = 12; shift >= 0; shift -= 4) PF_DebugDigit(value >> shift & 0xF);
}

uint32_t PF_GetPlatformVariant(void) { return 0; }

void PF_SetManualTuneFlag(uint8_t value) { g_manual_tune = value; }
uint8_t PF_GetManualTuneFlag(void) { return g_manual_tune; }

void PF_RingInit(PF_Ring* ring, uint8_t* buffer, uint16_t size) {
  ring->start = buffer;
  // The end pointer is inclusive, so size must be at least 1; 960 bytes put it at start + 959.
  ring->end = buffer + size - 1;
  PF_RingReset(ring);
}

void PF_RingReset(PF_Ring* ring) { ring->write = ring->read = ring->start; }

uint16_t PF_RingCount(const PF_Ring* ring) {
  if (ring->read <= ring->write) return static_cast<uint16_t>(ring->write - ring->read);
  // Wrapped case: with 8 bytes, read at 6 and write at 2, this is (7 - 6) + (2 - 0) + 1 = 4, for
  // bytes 6, 7, 0 and 1.
  return static_cast<uint16_t>((ring->end - ring->read) + (ring->write - ring->start) + 1);
}

namespace {

uint16_t move(uint8_t* to, const uint8_t* from, uint16_t n) {
  // A null pointer skips the copy but the count still stands, so a read with no destination
  // discards bytes.
  if (to && from && n) std::memcpy(to, from, n);
  return n;
}

uint16_t capped(std::ptrdiff_t chunk, uint16_t left) {
  if (chunk < 0) chunk = 0;
  return static_cast<uint16_t>(chunk < left ? chunk : left);
}

}  // namespace

// Takes at most two pieces, up to the end and then from the start, and returns the bytes consumed,
// which may be fewer than n. With 8 bytes, read at 6, write at 2 and n = 5, it takes 2, wraps,
// takes 2 more and returns 4.
uint16_t PF_RingRead(PF_Ring* ring, uint8_t* destination, uint16_t n) {
  bool wraps = ring->read > ring->write;
  uint16_t first = capped(wraps ? ring->end - ring->read + 1 : ring->write - ring->read, n);
  move(destination, ring->read, first);
  ring->read += first;
  uint16_t done = first;
  if (ring->read > ring->end) {
    ring->read = ring->start;
    uint16_t second = capped(ring->write - ring->start, static_cast<uint16_t>(n - done));
    move(destination ? destination + done : nullptr, ring->read, second);
    ring->read += second;
    done = static_cast<uint16_t>(done + second);
  }
  return done;
}

uint16_t PF_RingWrite(PF_Ring* ring, const uint8_t* source, uint16_t n) {
  // While read stands at the start, the last byte is held back; filling it would wrap write onto
  // read and make a full ring look empty.
  std::ptrdiff_t room = ring->write < ring->read ? ring->read - ring->write - 1
                                            : ring->end - ring->write + 1 - (ring->read == ring->start);
  uint16_t first = capped(room, n);
  move(ring->write, source, first);
  ring->write += first;
  uint16_t done = first;
  if (ring->write > ring->end) {
    ring->write = ring->start;
    // The gap of one byte before read is kept here too. With 8 bytes, read at 3, write at 6 and n
    // = 5, 2 bytes go in before the wrap and 2 after it, leaving 7 held.
    uint16_t second = capped(ring->read - ring->start - 1, static_cast<uint16_t>(n - done));
    move(ring->write, source ? source + done : nullptr, second);
    ring->write += second;
    done = static_cast<uint16_t>(done + second);
  }
  return done;
}

uint32_t ChipInfo_GetVersion(void) { return tmc_chip_GetId(); }
uint32_t ChipInfo_GetRevision(void) { return tmc_chip_GetClass(); }
