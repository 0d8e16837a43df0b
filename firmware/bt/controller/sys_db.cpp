#include "sys_db.h"

#include "bt_config.h"
#include "bt_services.h"
#include "image_version.h"
#include "slc_acl_rx.h"
#include "txt.h"

BT_BufPool* SYS_DB_aclPool;
BT_BufPool* SYS_DB_pool2;
BT_BufPool* SYS_DB_pool1;
BT_BufPool* SYS_DB_lePool;
int32_t SYS_DB_aclUsablePayload;

namespace {

char g_version_text[64];
// The LE data pool's record and buffers: fixed in size, so static data rather than heap.
BT_BufPool g_le_pool;
alignas(BT_BufHdr) uint8_t g_le_pool_memory[SYS_DB_LE_POOL_COUNT * BT_BufElementSize(SYS_DB_LE_POOL_PAYLOAD)];

uint16_t u16_at(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

BT_BufPool* create(uint16_t size, uint8_t count) {
  BT_BufPool* pool = BT_BufPoolCreate(nullptr, size, count, count, nullptr);
  if (!pool) PFAL_DBG_Fault("SYS_database", __LINE__);
  return pool;
}

}  // namespace

uint32_t SYS_DB_CheckAclBufferSize(uint32_t s) {
  if (s <= 4) return 0;  // the count divides by s - 4
  const uint8_t* item = BT_CFG_Item(BT_CFG_ITEM_BUFFERS);
  if (!item) return 0;
  uint32_t n = (1020 + (s - 4)) / (s - 4);
  uint32_t total = static_cast<uint32_t>(u16_at(item)) * item[6] / s;
  return total >= n && n <= 16;
}

void SYS_DB_CreatePools(void) {
  if (SYS_DB_aclPool) return;
  const uint8_t* item = BT_CFG_Item(BT_CFG_ITEM_BUFFERS);
  if (!item) return;
  if (!SYS_DB_CheckAclBufferSize(u16_at(item))) PFAL_DBG_Fault("SYS_database", __LINE__);
  SYS_DB_aclPool = create(u16_at(item), item[6]);
  SYS_DB_aclUsablePayload = (SYS_DB_aclPool ? SYS_DB_aclPool->payload_size : 0) - 4;
  // Received data is cut into receive units of the whole usable payload until the
  // host gives its own buffer size.
  SLC_SetRxUnitSize(static_cast<uint16_t>(SYS_DB_aclUsablePayload));
  SYS_DB_pool2 = create(u16_at(item + 2), static_cast<uint8_t>(item[7] + 1));
  SYS_DB_pool1 = create(u16_at(item + 4), item[8]);
  // LE data has a pool of its own: sharing the ACL pool lets received LE data
  // starve the host's packets (and the other way round). A buffer holds the
  // 4-byte ACL header and 60 data bytes, two full 27-byte LE fragments and more.
  if (!SYS_DB_lePool)  // never set up twice: its buffers may be in use
    SYS_DB_lePool = BT_BufPoolCreate(&g_le_pool, SYS_DB_LE_POOL_PAYLOAD, SYS_DB_LE_POOL_COUNT,
                                     SYS_DB_LE_POOL_COUNT, g_le_pool_memory);
}

uint32_t SYS_DB_RecreateHostPool(uint32_t s) {
  if (!SYS_DB_CheckAclBufferSize(s) || !SYS_DB_aclPool || s > SYS_DB_aclPool->payload_size)
    return 0;
  uint8_t* item = BT_CFG_ItemForWrite(BT_CFG_ITEM_BUFFERS);
  if (!item) return 0;
  item[0] = static_cast<uint8_t>(s);
  item[1] = static_cast<uint8_t>(s >> 8);
  return 1;
}

void SYS_DB_InitVersionRecord(void) {
  const char* v = image_version_string;
  while (*v && *v != '=') ++v;
  txt_strlcpy(g_version_text, *v ? v + 1 : image_version_string, sizeof g_version_text);
}

const char* SYS_DB_VersionText(void) { return g_version_text; }
