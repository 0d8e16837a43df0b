// The link controller's ANT side: the slot state machine's ANT chain (mode 10:
// entry, window wait, receive-test start, the window's frame) with the ANT exit
// and end, and the ANT slot operations the frame interrupt's ANT descriptors call.
#pragma once

#include <cstdint>

// Operation codes of the ANT windows (BB_OP_A): nothing on the air (a refused
// window), transmit, receive.
constexpr uint32_t PFAL_BB_OP_ANT_IDLE = 0xE0;
constexpr uint32_t PFAL_BB_OP_ANT_TX = 0xE1;
constexpr uint32_t PFAL_BB_OP_ANT_RX = 0xE6;

// The chain's entry (0x80), installed by the chain dispatcher for mode 10.
void PFAL_LC_AntEntry(void);
void PFAL_LC_AntExit(void);
// The ANT mode ends (state 4 back to 0, LLM event 25); the RF test's buffer is freed.
void PFAL_LC_AntEnd(void);

void PFAL_LC_SetupAntChannel(void);
void PFAL_LC_SetupAntTx(void);
void PFAL_LC_SetupAntRx(void);
void PFAL_LC_BuildAntPacket(void);
