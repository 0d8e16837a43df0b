// The slave chain of the link controller's slot state machine: the frames of a
// piconet in which the controller is slave (dispatcher modes 1, 4 and 5).
#pragma once

#include <cstdint>

// The slave path's flags: the next reception only collects the master's
// acknowledgement (set when the slave sent); nothing was received in the frame;
// the slots of the transmission beyond its first (byte 6 of the exchange record).
struct PFAL_LC_SlaveState {
  uint8_t ack_flag;
  uint8_t nothing_received;
  uint8_t tx_extra;
};
extern PFAL_LC_SlaveState PFAL_LC_slave;

// The chain's entry for modes 1, 4 and 5: the slave wait (0x31).
void PFAL_LC_SlaveEntry(void);
// The slave receive set-up (0x34), also entered from the scan chain's new slave.
void PFAL_LC_SlaveReceiveSetup(void);
// The slave response wait (0x39), entered from the widened reception that found
// its master: the next tick runs the slave's transmit decision.
void PFAL_LC_SlaveResponseWait(void);
