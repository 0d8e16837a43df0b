// The chip's RDS units: the transmit encoder (groups latched for the air, started
// and stopped for the transmit state machine).
#pragma once

#include <cstdint>

// Latches one group {A, B, C, D} for the encoder's next transmission.
void PFAL_FM_RDS_TX_LoadGroup(const uint16_t blocks[4]);
void PFAL_FM_RDS_TX_Start(void);
void PFAL_FM_RDS_TX_Stop(void);
