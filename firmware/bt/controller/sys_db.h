// The system database's data pools (sized by configuration item 71), the ACL
// buffer check and the controller version text.
#pragma once

#include <cstdint>

#include "bt_buf.h"

extern BT_BufPool* SYS_DB_aclPool;
extern BT_BufPool* SYS_DB_pool2;
extern BT_BufPool* SYS_DB_pool1;
// The usable ACL payload the frame interrupt is told: the ACL pool's payload - 4.
extern int32_t SYS_DB_aclUsablePayload;

// Creates the three data pools once, from item 71.
void SYS_DB_CreatePools(void);
// 1 when buffers of s bytes (4 of them the flush trailer) carry one 1021-byte ACL
// payload in at most 16 buffers and item 71's pool holds that many; 0 otherwise
// and for s <= 4.
uint32_t SYS_DB_CheckAclBufferSize(uint32_t s);
// The host-bound pool for buffers of s bytes: pools are never destroyed, so the
// existing ACL pool must hold s-byte buffers; the size is stored in item 71.
// 1 on success, 0 when refused.
uint32_t SYS_DB_RecreateHostPool(uint32_t s);
// The controller's version text, from the firmware's own version data.
void SYS_DB_InitVersionRecord(void);
const char* SYS_DB_VersionText(void);
