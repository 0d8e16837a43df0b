// Inter-processor interrupt driver (device 0x02000099): raises an interrupt on
// another processor of the chip by writing one bit into the outgoing-interrupt
// register.
#pragma once

#include "dal_ipcint.h"

extern const DALREG_DriverInfo DALIPCInt_DriverInfo;
