// The HAL's station and BSS tables ("Tables" module).
#pragma once

#include <cstdint>

struct tHalMacContext;

uint32_t halTable_Open(tHalMacContext* pMac, void* openParms);
uint32_t halTable_Start(tHalMacContext* pMac, void* parameter);
uint32_t halTable_Stop(tHalMacContext* pMac, void* parameter);
uint32_t halTable_Close(tHalMacContext* pMac, void* parameter);
