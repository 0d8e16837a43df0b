// The LE vendor commands: multi-advertising (0xFD54), the resolving list
// (0xFD55) and batch scan (0xFD56) on the host-interface workloop, and the
// advertising content filters (0xFD57, sub-commands 0-7) that the link manager's
// vendor dispatch hands over. Each answers one Command Complete {status,
// sub-command, ...} for its opcode; the caller frees the command.
#pragma once

#include <cstdint>

void PFAL_DBG_LeMultiAdvCommand(const uint8_t* cmd);
void PFAL_DBG_LeResolvingListCommand(const uint8_t* cmd);
void PFAL_DBG_LeBatchScanCommand(const uint8_t* cmd);
// 0xFD57 sub-command `selector` (0-7) of the command buffer.
void PFAL_DBG_VendorDebug(uint8_t selector, const uint8_t* cmd);
// Set by the first multi-advertising command.
extern uint8_t PFAL_LE_multiAdvInUse;
