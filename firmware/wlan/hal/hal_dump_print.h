// Printers of the HAL's tables and hardware state for the dump commands: they read
// registers, device memory and the HAL context and log what they find through
// `halLog` (level 1 unless said otherwise). Only the RXP entry print writes: the
// table-index register that selects each entry.
#pragma once

#include <cstdint>

struct tHalMacContext;

// Work-queue role name of the BMU information print ("INVALID" for unknown queues).
const char* halLog_wqRoleName(uint32_t wq);

void halLog_printRxpTableEntry(tHalMacContext* pMac, uint32_t first, uint32_t last);
void halLog_printRxpBinarySearchTable(tHalMacContext* pMac);
void halLog_printMtu(tHalMacContext* pMac);
void halLog_printStaTable(tHalMacContext* pMac);
void halLog_getStaSignature(tHalMacContext* pMac, uint32_t staIdx);
void halLog_dumpBmuWqHead(tHalMacContext* pMac);
void halLog_dumpBmuWqInfo(tHalMacContext* pMac);
void dump_pMac_Size(tHalMacContext* pMac);
void dump_hal_show_descr(tHalMacContext* pMac);
void dump_hal_bss_table(tHalMacContext* pMac);
void dump_hal_phy_regs(tHalMacContext* pMac);
void dump_hal_pwr_save_config(tHalMacContext* pMac);
void halIbssRelatedRegisterDump(tHalMacContext* pMac);
// One field of the NV image by sub-command; indices beyond a field's table log
// "invalid" and print nothing.
void halLog_printNvField(tHalMacContext* pMac, uint32_t sub, uint32_t i0, uint32_t i1, uint32_t i2);
