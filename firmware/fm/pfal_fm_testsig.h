// Production-test support of the FM block: the register-window variant test, the
// test-signal set-up from the host's five test bytes (item 63) and the three
// indicator lines over the debug-pin byte.
#pragma once

#include <cstdint>

// FM core test block: control, four test values, the 4-bit test field.
constexpr uint32_t PFAL_FM_TEST_CONTROL = 0x842A;
constexpr uint32_t PFAL_FM_TEST_VALUES = 0x842B;
constexpr uint32_t PFAL_FM_TEST_FIELD = 0x842F;

// True in the platform variants with the register window (1, 2 and 8).
bool PFAL_FM_IsRegWindowVariant(uint32_t variant);
// The running platform's variant has the register window.
bool PFAL_FM_IsRegWindowMode(void);
// Programs the test block from the test bytes t0..t4.
void PFAL_FM_TEST_Setup(void);

// Indicator lines A, B, C: each maps to line 0 (none) or 1..3, bit n - 1 of the
// debug-pin byte. All unassigned at start.
extern uint8_t PFAL_FM_TEST_Lines[3];
void PFAL_FM_TEST_LineA(uint8_t on);
// B(0) clears A and sets B; B(1) clears B.
void PFAL_FM_TEST_LineB(uint8_t value);
void PFAL_FM_TEST_LineC(uint8_t on);
