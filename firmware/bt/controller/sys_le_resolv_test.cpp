// The LE resolving list below the vendor command: an address that is no
// resolvable private address is a fault but is still tried, a hash or prand one
// bit off resolves to nothing (the Bluetooth Core's ah sample), the identity is
// matched with its type, a removed entry leaves no key behind and a duplicate is
// a fault but is added.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bt_config.h"
#include "bt_buf.h"
#include "bt_dbg.h"
#include "diag_test_support.h"
#include "firmware_test.h"
#include "oru.h"
#include "sys_le_store.h"

namespace {
// The Core's ah sample: IRK ec0234a357c8ad05341010a60a397d9b, prand 0x708194,
// hash 0x0dfbaa; the IRK in the host's order (least significant byte first).
const uint8_t kIrk[16] = {0x9b, 0x7d, 0x39, 0x0a, 0xa6, 0x10, 0x10, 0x34,
                          0x05, 0xad, 0xc8, 0x57, 0xa3, 0x34, 0x02, 0xec};
const uint8_t kOtherIrk[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
// 70:81:94:0d:fb:aa, least significant byte first.
const uint8_t kRpa[6] = {0xaa, 0xfb, 0x0d, 0x94, 0x81, 0x70};

uint16_t fault_count() {
  const PFAL_DBG_FaultRecord* r = PFAL_DBG_GetFaultRecord();
  return r ? r->count : 0;
}
std::vector<uint8_t> identity(uint8_t last) { return {1, 2, 3, 4, 5, last}; }
}  // namespace

FW_TEST(SysResolv, TheCoresAhSampleResolvesToItsEntry) {
  diag_test::boot(chip);
  diag_test::Host host(chip);
  static uint8_t empty, found, wrong_hash, wrong_prand, not_rpa;
  static uint16_t faults_rpa, faults_not;
  host.component([] {
    SYS_ResolvReset();
    SYS_ResolvClear();
    empty = SYS_ResolvResolve(kRpa);
    const std::vector<uint8_t> a = identity(0x10), b = identity(0x11);
    (void)SYS_ResolvAdd(kOtherIrk, kOtherIrk, a.data(), 0);
    (void)SYS_ResolvAdd(kOtherIrk, kIrk, b.data(), 1);
    uint16_t f = fault_count();
    found = SYS_ResolvResolve(kRpa);
    faults_rpa = fault_count() - f;
    uint8_t x[6];
    std::memcpy(x, kRpa, 6);
    x[2] ^= 0x01;  // the hash's top byte
    wrong_hash = SYS_ResolvResolve(x);
    std::memcpy(x, kRpa, 6);
    x[3] ^= 0x01;  // the prand's low byte
    wrong_prand = SYS_ResolvResolve(x);
    std::memcpy(x, kRpa, 6);
    x[5] = 0x30;  // top bits 00: not a resolvable private address
    f = fault_count();
    not_rpa = SYS_ResolvResolve(x);
    faults_not = fault_count() - f;
    SYS_ResolvClear();
  });
  EXPECT_EQ(empty, SYS_LE_NONE);
  EXPECT_EQ(found, 1);
  EXPECT_EQ(faults_rpa, 0);
  EXPECT_EQ(wrong_hash, SYS_LE_NONE);
  EXPECT_EQ(wrong_prand, SYS_LE_NONE);
  EXPECT_EQ(not_rpa, SYS_LE_NONE);
  EXPECT_EQ(faults_not, 1);
}

// Entries stay in insertion order; a removal moves the following ones down and
// leaves no key behind; the identity is found by address and type together; a
// duplicate is a fault but is added; a full list refuses.
FW_TEST(SysResolv, AddFindRemoveAndCapacity) {
  diag_test::boot(chip);
  diag_test::Host host(chip);
  static uint8_t idx[3], by_type, wrong_type, removed, after[2], missing, past_end, full, dup;
  static uint32_t count_after, count_full;
  static uint16_t dup_faults;
  static bool tail_clear, key_reversed, keys_cleared;
  static uint8_t rpa_found, rpa_zero, rpa_null;
  static bool lock_held;
  host.component([] {
    SYS_ResolvReset();
    SYS_ResolvClear();
    const std::vector<uint8_t> a = identity(0x20), b = identity(0x21), c = identity(0x22);
    idx[0] = SYS_ResolvAdd(kIrk, kOtherIrk, a.data(), 0);
    idx[1] = SYS_ResolvAdd(kIrk, kOtherIrk, b.data(), 1);
    idx[2] = SYS_ResolvAdd(kIrk, kIrk, c.data(), 0);
    key_reversed = SYS_resolvList.entries[2].peer_irk[0] == 0xec && SYS_resolvList.entries[2].peer_irk[15] == 0x9b;
    by_type = SYS_ResolvFindIdentity(b.data(), 1);
    wrong_type = SYS_ResolvFindIdentity(b.data(), 0);
    removed = SYS_ResolvRemove(a.data(), 0);
    count_after = SYS_resolvList.count;
    after[0] = SYS_ResolvFindIdentity(b.data(), 1);
    after[1] = SYS_ResolvFindIdentity(c.data(), 0);
    tail_clear = true;
    for (uint8_t byte : SYS_resolvList.entries[2].peer_irk) tail_clear &= byte == 0;
    missing = SYS_ResolvRemove(a.data(), 0);
    const uint16_t f = fault_count();
    dup = SYS_ResolvAdd(kIrk, kIrk, c.data(), 0);
    dup_faults = fault_count() - f;
    SYS_ResolvClear();
    for (uint32_t i = 0; i < BT_CFG_LE_RESOLVING_LIST_CAPACITY; ++i) {
      const std::vector<uint8_t> id = identity(static_cast<uint8_t>(0x40 + i));
      past_end = SYS_ResolvAdd(kIrk, kIrk, id.data(), 0);
    }
    const std::vector<uint8_t> one_more = identity(0x7F);
    full = SYS_ResolvAdd(kIrk, kIrk, one_more.data(), 0);
    count_full = SYS_resolvList.count;
    SYS_ResolvClear();
    keys_cleared = true;
    for (uint32_t i = 0; i < BT_CFG_LE_RESOLVING_LIST_CAPACITY; ++i)
      for (uint8_t byte : SYS_resolvList.entries[i].peer_irk) keys_cleared &= byte == 0;
    // The last resolved addresses, as the link manager stores them: found among
    // the entries only; the zeroed slots past the count are no entries.
    (void)SYS_ResolvAdd(kIrk, kIrk, a.data(), 0);
    (void)SYS_ResolvAdd(kIrk, kIrk, b.data(), 0);
    std::memcpy(SYS_resolvList.entries[0].last_rpa, kOtherIrk, 6);
    std::memcpy(SYS_resolvList.entries[1].last_rpa, kRpa, 6);
    rpa_found = SYS_ResolvFindRpa(kRpa);
    const uint8_t zeros[6] = {};
    rpa_zero = SYS_ResolvFindRpa(zeros);
    rpa_null = SYS_ResolvFindRpa(nullptr);
    // An add under the caller's buffer lock leaves it held.
    const std::vector<uint8_t> d = identity(0x23);
    BT_BufLock();
    (void)SYS_ResolvAdd(kIrk, kIrk, d.data(), 0);
    lock_held = oru_int_lock() != 0;
    BT_BufUnlock();
    SYS_ResolvClear();
  });
  EXPECT_EQ(rpa_null, SYS_LE_NONE);
  EXPECT_TRUE(lock_held);
  EXPECT_EQ(std::vector<uint8_t>(idx, idx + 3), (std::vector<uint8_t>{0, 1, 2}));
  EXPECT_TRUE(key_reversed);
  EXPECT_EQ(by_type, 1);
  EXPECT_EQ(wrong_type, SYS_LE_NONE);
  EXPECT_EQ(removed, 0);
  EXPECT_EQ(count_after, 2u);
  EXPECT_EQ(after[0], 0);
  EXPECT_EQ(after[1], 1);
  EXPECT_TRUE(tail_clear);
  EXPECT_EQ(missing, SYS_LE_NONE);
  EXPECT_EQ(dup, 2);
  EXPECT_EQ(dup_faults, 1);
  EXPECT_EQ(past_end, BT_CFG_LE_RESOLVING_LIST_CAPACITY - 1);
  EXPECT_EQ(full, SYS_LE_NONE);
  EXPECT_EQ(count_full, BT_CFG_LE_RESOLVING_LIST_CAPACITY);
  EXPECT_TRUE(keys_cleared) << "a cleared list keeps no key";
  EXPECT_EQ(rpa_found, 1);
  EXPECT_EQ(rpa_zero, SYS_LE_NONE);
}

// The dump lists every entry from the first, its identity address most significant
// byte first and its type.
FW_TEST(SysResolv, TheDumpListsEveryEntry) {
  diag_test::boot(chip);
  diag_test::Host host(chip);
  host.connect();
  host.enable_messages(0x1f);
  host.component([] {
    SYS_ResolvReset();
    SYS_ResolvClear();
    const std::vector<uint8_t> a = identity(0x20), b = identity(0x21);
    (void)SYS_ResolvAdd(kIrk, kIrk, a.data(), 0);
    (void)SYS_ResolvAdd(kIrk, kIrk, b.data(), 1);
    SYS_ResolvDump();
    SYS_ResolvClear();
  });
  host.pump();
  std::vector<std::string> lines;
  for (const sim::DiagMessage& m : host.decoder.messages)
    if (m.text.find("Addr:") != std::string::npos) lines.push_back(m.text);
  EXPECT_EQ(lines, (std::vector<std::string>{" 0: Addr:20:05:04:03:02:01  Type:0", " 1: Addr:21:05:04:03:02:01  Type:1"}));
}
