/*
 * Programs the FM test block from the control module's test bytes and drives indicator lines by
 * read-modify-write of one shared debug-pin byte, writing its other bits back as read.
 */
#include "pfal_fm_testsig.h"

#include "chip_io.h"
#include "fm_ctrl.h"
#include "pf_platform.h"

uint8_t PFAL_FM_TEST_Lines[3];

namespace {

void write_byte(uint32_t address, uint8_t value) { out_byte(address, value); }
uint8_t read_byte(uint32_t address) { return in_byte(address); }

void line(uint32_t which, bool on) {
  uint8_t n = PFAL_FM_TEST_Lines[which];
  // An unassigned line leaves the pins alone; number 3 drives mask 1 << 2 = 4.
  if (n == 0 || n > 3) return;
  uint8_t pins = read_byte(PF_DEBUG_PIN_ADDR);
  uint8_t mask = static_cast<uint8_t>(1u << (n - 1));
  write_byte(PF_DEBUG_PIN_ADDR, static_cast<uint8_t>(on ? pins | mask : pins & ~mask));
}

}  // namespace

bool PFAL_FM_IsRegWindowVariant(uint32_t variant) { return variant == 1 || variant == 2 || variant == 8; }

bool PFAL_FM_IsRegWindowMode(void) { return PFAL_FM_IsRegWindowVariant(PF_GetPlatformVariant()); }

void PFAL_FM_TEST_Setup(void) {
  const uint8_t* t = FM_CTRL_TestBytes;
  // Control is zeroed before the values and field change, and its enable bits come last. With t[0]
  // = 0x17 the field gets 5 and control has 3 and then 5 ORed in.
  write_byte(PFAL_FM_TEST_CONTROL, 0);
  for (uint32_t i = 0; i < 4; ++i) write_byte(PFAL_FM_TEST_VALUES + i, t[1 + i]);
  write_byte(PFAL_FM_TEST_FIELD, static_cast<uint8_t>((t[0] & 0x3F) >> 2));
  if (t[0] & 1) write_byte(PFAL_FM_TEST_CONTROL, read_byte(PFAL_FM_TEST_CONTROL) | 3);
  if (t[0] & 2) write_byte(PFAL_FM_TEST_CONTROL, read_byte(PFAL_FM_TEST_CONTROL) | 5);
}

void PFAL_FM_TEST_LineA(uint8_t on) { line(0, on != 0); }

void PFAL_FM_TEST_LineB(uint8_t value) {
  if (value == 0) {
    line(0, false);
    line(1, true);
  } else {
    line(1, false);
  }
}

void PFAL_FM_TEST_LineC(uint8_t on) { line(2, on != 0); }
