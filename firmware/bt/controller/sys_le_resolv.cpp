// The LE resolving list (sys_le_store.h): identity addresses with their keys,
// the resolution of a resolvable private address, and the list's dump to the
// diag log (index, identity address and type; the keys never leave the list).
#include <cstdio>
#include <cstring>

#include "bt_buf.h"
#include "bt_config.h"
#include "bt_dbg.h"
#include "msg_const.h"
#include "pfal_crypto.h"
#include "sys_le_store.h"

// Keeps a packed array of key entries and finds them by identity, by stored last address or by
// trying keys. SYS_ResolvReset has to run first because it sets the capacity, and the first
// successful add allocates the array, which clear and reset then keep for reuse. Lookups scan from
// index 0 and give the first match or kNone. An index is a position, not a handle: removing a
// lower entry shifts it down by one.
SYS_ResolvList SYS_resolvList;

namespace {
constexpr uint8_t kNone = SYS_LE_NONE;
constexpr char kFile[] = "SYS_database";
constexpr uint16_t kDumpSubsystem = 4;
constexpr uint32_t kDumpMask = 4;

void reverse16(uint8_t* out, const uint8_t* in) {
  for (uint32_t i = 0; i < 16; ++i) out[i] = in[15 - i];
}
}  // namespace

void SYS_ResolvReset(void) {
  BT_BufLock();
  SYS_resolvList.count = 0;
  SYS_resolvList.capacity = BT_CFG_LE_RESOLVING_LIST_CAPACITY;
  SYS_resolvList.resolution_enabled = 0;
  BT_BufUnlock();
}

uint8_t SYS_ResolvAdd(const uint8_t* local_irk, const uint8_t* peer_irk, const uint8_t* identity, uint8_t type) {
  SYS_ResolvList& l = SYS_resolvList;
  if (!local_irk || !peer_irk || !identity) return kNone;
  if (l.entries) {
    // A duplicate is reported and still appended; finds return the lower index, so a remove takes
    // the older copy first.
    if (SYS_ResolvFindIdentity(identity, type) != kNone) PFAL_DBG_Fault(kFile, __LINE__);
    // Reset rewrites capacity while the array keeps its first size, so allocated is what bounds
    // the write below.
    if (l.count >= l.capacity || l.count >= l.allocated) return kNone;
  } else {
    if (!l.capacity) return kNone;
    l.entries = static_cast<SYS_ResolvEntry*>(BT_BufRawAlloc(l.capacity * sizeof(SYS_ResolvEntry)));
    if (!l.entries) return kNone;
    std::memset(l.entries, 0, l.capacity * sizeof(SYS_ResolvEntry));
    l.allocated = l.capacity;
  }
  BT_BufLock();
  const uint8_t index = l.count++;
  SYS_ResolvEntry& e = l.entries[index];
  e = {};
  e.identity_type = type;
  std::memcpy(e.identity, identity, 6);
  // Keys arrive least significant byte first and AES takes the most significant first: a host key
  // 9b ... ec is stored as ec ... 9b.
  reverse16(e.local_irk, local_irk);
  reverse16(e.peer_irk, peer_irk);
  BT_BufUnlock();
  return index;
}

uint8_t SYS_ResolvRemove(const uint8_t* identity, uint8_t type) {
  SYS_ResolvList& l = SYS_resolvList;
  const uint8_t at = SYS_ResolvFindIdentity(identity, type);
  if (at == kNone || at >= l.count) return at;
  BT_BufLock();
  // Removing index 0 of 3 moves two entries (96 bytes) down and leaves slot 2 to be wiped.
  const uint32_t tail = l.count - at - 1u;
  if (tail) std::memmove(&l.entries[at], &l.entries[at + 1], tail * sizeof(SYS_ResolvEntry));
  --l.count;
  std::memset(&l.entries[l.count], 0, sizeof(SYS_ResolvEntry));  // no key stays behind
  BT_BufUnlock();
  return at;
}

void SYS_ResolvClear(void) {
  SYS_ResolvList& l = SYS_resolvList;
  BT_BufLock();
  if (l.entries && l.count) std::memset(l.entries, 0, l.count * sizeof(SYS_ResolvEntry));
  l.count = 0;
  BT_BufUnlock();
}

uint8_t SYS_ResolvFindIdentity(const uint8_t* identity, uint8_t type) {
  const SYS_ResolvList& l = SYS_resolvList;
  if (!identity || !l.entries) return kNone;
  for (uint32_t i = 0; i < l.count; ++i)
    if (l.entries[i].identity_type == type && std::memcmp(l.entries[i].identity, identity, 6) == 0)
      return static_cast<uint8_t>(i);
  return kNone;
}

// Compares with the stored last_rpa only and runs no AES, so an address changed since then is not
// found here.
uint8_t SYS_ResolvFindRpa(const uint8_t* address) {
  const SYS_ResolvList& l = SYS_resolvList;
  if (!address || !l.entries) return kNone;
  for (uint32_t i = 0; i < l.count; ++i)
    if (std::memcmp(l.entries[i].last_rpa, address, 6) == 0) return static_cast<uint8_t>(i);
  return kNone;
}

uint8_t SYS_ResolvResolve(const uint8_t* a) {
  const SYS_ResolvList& l = SYS_resolvList;
  if (!a || !l.entries || !l.count) return kNone;
  // The top two bits must be 01: 0x70 passes, 0x30 faults, yet the search still runs.
  if ((a[5] & 0xC0) != 0x40) PFAL_DBG_Fault(kFile, __LINE__);
  // ah(IRK, prand): AES-128 over 13 zero bytes and prand, most significant byte
  // first; the hash is the result's low 24 bits.
  uint8_t plain[16] = {};
  // For 70:81:94:0d:fb:aa the block ends in 70 81 94, and the matching key yields a result ending
  // in 0d fb aa.
  plain[13] = a[5];
  plain[14] = a[4];
  plain[15] = a[3];
  for (uint32_t i = 0; i < l.count; ++i) {
    uint8_t out[16];
    PFAL_CRYPTO_AesEncrypt(out, plain, l.entries[i].peer_irk);
    if (out[15] == a[0] && out[14] == a[1] && out[13] == a[2]) return static_cast<uint8_t>(i);
  }
  return kNone;
}

uint8_t SYS_ResolvHookLookup(const uint8_t*) { return kNone; }
uint8_t SYS_ResolvHookUnresolved(const uint8_t*) { return kNone; }

// The text lives in one static buffer, so a second call overwrites the first result.
const char* SYS_FormatBdAddr(const uint8_t* a) {
  static char text[18];
  if (!a) {
    text[0] = 0;
    return text;
  }
  std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", a[5], a[4], a[3], a[2], a[1], a[0]);
  return text;
}

void SYS_ResolvDump(void) {
  static const msg_const_record kEntry = {static_cast<uint16_t>(__LINE__), kDumpSubsystem, kDumpMask,
                                          "%2d: Addr:%s  Type:%d", "sys_database"};
  const SYS_ResolvList& l = SYS_resolvList;
  for (uint32_t i = 0; l.entries && i < l.count; ++i)
    msg_send_sprintf(&kEntry, static_cast<int>(i), SYS_FormatBdAddr(l.entries[i].identity),
                     static_cast<int>(l.entries[i].identity_type));
}
