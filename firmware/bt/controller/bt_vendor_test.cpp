/*
 * Drives vendor commands through a simulated chip and compares the raw event bytes that come back,
 * normally an answer followed by a no-op Command Complete. Small builders make the command and
 * text-event bytes, and each test starts its own controller. Within a test the commands share that
 * controller's state, so a later expectation can rest on an earlier write and the order of steps
 * matters. The boot page, the crash halt and the coexistence register are reached through the
 * simulated chip itself.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bt_config.h"
#include "bt_hci_fixture.h"
#include "bt_vendor.h"
#include "firmware_test.h"
#include "image_version.h"

using namespace bt_test;

namespace {

const Bytes kNoOp = {0x0E, 0x04, 0x01, 0x00, 0x00, 0x00};  // the credit's return

// The opcode is OGF 0x3F in the top six bits with the OCF below it, sent low byte first: OCF 0x0B
// gives 0xFC0B and the bytes 0B FC. The parameter length is taken from the list, so a case that
// wants a wrong length puts it in an inner length field.
Bytes vendor(uint16_t ocf, std::initializer_list<uint8_t> p) {
  uint16_t op = static_cast<uint16_t>(0xFC00 | ocf);
  Bytes b = {static_cast<uint8_t>(op), static_cast<uint8_t>(op >> 8), static_cast<uint8_t>(p.size())};
  for (uint8_t x : p) b.push_back(x);
  return b;
}

// The event length also counts the zero, the kind and the text length, hence size + 3. The text
// must stay within 252 characters or the event length no longer fits its byte.
Bytes text_event(uint8_t kind, const std::string& text) {
  Bytes b = {0xFF, static_cast<uint8_t>(text.size() + 3), 0x00, kind,
             static_cast<uint8_t>(text.size())};
  for (char ch : text) b.push_back(static_cast<uint8_t>(ch));
  return b;
}

}  // namespace

// One controller runs all the cases in order and they build on each other: the reads of items 2,
// 0x48 and 0x29 return what earlier write cases left, so moving a case can change the expected
// bytes.
FW_TEST(BtVendor, CommandsAnswerInTheirFormats) {
  Bt bt(chip);
  const Bytes kAddr = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
  // Takes what follows the '='. Without one, find gives npos, npos + 1 wraps to 0 and the whole
  // string is used.
  const std::string version = std::string(image_version_string).substr(
      std::string(image_version_string).find('=') + 1);
  // A count table's length must be 2c + 4, so c = 3 needs 10; a matching length is not enough, as
  // c = 4 with 12 is refused. A count of 0x80000001 doubles past 32 bits to 2, and 2 + 4 equals
  // the given 6, so wrapping arithmetic would accept it. A refusal shows as a data length of 0.
  const struct {
    const char* what;
    Bytes cmd;
    Bytes answer;  // then the no-op Command Complete
  } kCases[] = {
      {"item 2 write", vendor(0x0B, {1, 2, 6, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66}),
       {0xFF, 0x0A, 0x0B, 0x01, 0x02, 0x06, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66}},
      {"item 2 read", vendor(0x0B, {0, 2}),
       {0xFF, 0x0A, 0x0B, 0x00, 0x02, 0x06, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66}},
      {"item 2 three bytes", vendor(0x0B, {1, 2, 3, 0xA1, 0xA2, 0xA3}),
       {0xFF, 0x0A, 0x0B, 0x01, 0x02, 0x06, 0xA1, 0xA2, 0xA3, 0x44, 0x55, 0x66}},
      {"id 152", vendor(0x0B, {1, 152, 1, 0}), {0xFF, 0x04, 0x0B, 0x01, 0x98, 0x00}},
      {"length past the command", vendor(0x0B, {1, 2, 7, 1, 2, 3, 4, 5, 6}),
       {0xFF, 0x04, 0x0B, 0x01, 0x02, 0x00}},
      {"count table c=3", vendor(0x0B, {1, 0x29, 10, 3, 0, 0, 0, 1, 2, 3, 4, 5, 6}),
       {0xFF, 0x0E, 0x0B, 0x01, 0x29, 0x0A, 3, 0, 0, 0, 1, 2, 3, 4, 5, 6}},
      {"count table c=4", vendor(0x0B, {1, 0x29, 12, 4, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8}),
       {0xFF, 0x04, 0x0B, 0x01, 0x29, 0x00}},
      {"count table wrapping count", vendor(0x0B, {1, 0x2D, 6, 0x01, 0, 0, 0x80, 1, 2}),
       {0xFF, 0x04, 0x0B, 0x01, 0x2D, 0x00}},
      {"blob first", vendor(0x0B, {1, 0x48, 3, 2, 7, 7}), {0xFF, 0x07, 0x0B, 0x01, 0x48, 0x03, 2, 7, 7}},
      {"blob longer", vendor(0x0B, {1, 0x48, 4, 1, 7, 7, 7}), {0xFF, 0x04, 0x0B, 0x01, 0x48, 0x00}},
      {"blob same first byte", vendor(0x0B, {1, 0x48, 3, 2, 8, 8}), {0xFF, 0x07, 0x0B, 0x01, 0x48, 0x03, 2, 8, 8}},
      {"blob higher first byte", vendor(0x0B, {1, 0x48, 3, 3, 9, 9}), {0xFF, 0x04, 0x0B, 0x01, 0x48, 0x00}},
      {"blob read: first byte + 1", vendor(0x0B, {0, 0x48}), {0xFF, 0x07, 0x0B, 0x00, 0x48, 0x03, 2, 8, 8}},
      {"count table read: 2c + 4", vendor(0x0B, {0, 0x29}),
       {0xFF, 0x0E, 0x0B, 0x00, 0x29, 0x0A, 3, 0, 0, 0, 1, 2, 3, 4, 5, 6}},
      {"length 0", vendor(0x0B, {1, 2, 0}), {0xFF, 0x04, 0x0B, 0x01, 0x02, 0x00}},
      {"FC0B sub 2", vendor(0x0B, {2}), {0xFF, 0x01, 0x0B}},
      {"FC18 step 4", vendor(0x18, {4}), cc(0xFC18, {0x00})},
      {"FC18 step 5", vendor(0x18, {5}), cc(0xFC18, {0x12})},
      {"FFFF sub 0", vendor(0x3FF, {0x00}), cc(0xFFFF, {0x00, 0x00})},
      {"FFFF sub 1, no link", vendor(0x3FF, {0x01, 0x05, 0x00}), cc(0xFFFF, {0x02, 0x01})},
      {"FFFF sub 2, no link", vendor(0x3FF, {0x02, 0x05, 0x00, 1, 2}), cc(0xFFFF, {0x02, 0x02})},
      {"FFFF sub 4, no link", vendor(0x3FF, {0x04, 0x05, 0x00, 1}), cc(0xFFFF, {0x02, 0x04})},
      {"FFFF sub 6, no link", vendor(0x3FF, {0x06, 0x05, 0x00}), cc(0xFFFF, {0x02, 0x06})},
      {"FFFF sub 5 RF 9", vendor(0x3FF, {0x05, 9}), cc(0xFFFF, {0x12, 0x05})},
      {"FFFF sub 8, no scan", vendor(0x3FF, {0x08}), cc(0xFFFF, {0x00, 0x08})},
      {"FFFF sub 9, length matches", vendor(0x3FF, {0x09, 1, 0xAA}), cc(0xFFFF, {0x00, 0x09})},
      {"FFFF sub 10, length differs", vendor(0x3FF, {0x0A, 2, 0xAA}), cc(0xFFFF, {0x12, 0x0A})},
      {"FFFF sub 9, an empty list", vendor(0x3FF, {0x09, 0}), cc(0xFFFF, {0x00, 0x09})},
      {"FFFF sub 9, no length", vendor(0x3FF, {0x09}), cc(0xFFFF, {0x12, 0x09})},
      {"FFFF sub 11, mask 1", vendor(0x3FF, {0x0B, 0x01}), cc(0xFFFF, {0x00, 0x0B})},
      {"FFFF sub 11, no mask: 0", vendor(0x3FF, {0x0B}), cc(0xFFFF, {0x00, 0x0B})},
      {"FFFF sub 12", vendor(0x3FF, {0x0C, 0, 0}), cc(0xFFFF, {0x00, 0x0C})},
      {"table 13 short", vendor(0x0B, {1, 0x13, 8, 1, 2, 3, 4, 5, 6, 7, 8}),
       {0xFF, 0x04, 0x0B, 0x01, 0x13, 0x00}},
      {"FFFF sub 3, no link", vendor(0x3FF, {0x03, 0x05, 0x00}), cc(0xFFFF, {0x02, 0x03})},
      {"FFFF sub F3 as 3", vendor(0x3FF, {0xF3, 0x05, 0x00}), cc(0xFFFF, {0x02, 0x03})},
      {"FFFF sub 13", vendor(0x3FF, {0x0D}), cc(0xFFFF, {0x12})},
      {"unknown OCF", vendor(0x3A, {}), cc(0xFC3A, {0x01})},
      {"FC00 sub 3", vendor(0x00, {3}), {0xFF, 0x05, 0x00, 0x00, 0x00, 0x08, 0x03}},
      {"FC00 sub 9", vendor(0x00, {9}), {0xFF, 0x05, 0x00, 0x00, 0x10, 0x08, 0x03}},
      {"FC00 sub 6", vendor(0x00, {6}), text_event(2, version)},
      {"FC00 sub 7", vendor(0x00, {7}), text_event(3, "SELVARN boot 1.0")},
      // Module 3 (WLAN): the default chip's core version word (class 1) is not a listed
      // WLAN version, so its chip check fails.
      {"FC0C sub 11", vendor(0x0C, {11}),
       cc(0xFC0C, {0, 11, 5, 0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0xFE, 1, 4, 0, 0})},
      {"FC0C sub 2", vendor(0x0C, {2}), cc(0xFC0C, {0x12})},
  };
  // The blob cases form a chain: 2, 7, 7 is stored, a write starting with 2 replaces it, one
  // starting with 3 is refused, and the read returns 2, 8, 8.
  for (const auto& c : kCases) {
    // Both events are compared as one vector, so a missing no-op or a swapped order fails the case
    // too.
    std::vector<Bytes> got = exchange(bt, c.cmd, 2);
    EXPECT_EQ(got, (std::vector<Bytes>{c.answer, kNoOp})) << c.what;
  }
  // The three-byte write replaced only the first three bytes; 44 55 66 remain from the first
  // write, and the refused lengths 7 and 0 changed nothing.
  EXPECT_EQ(std::vector<uint8_t>(BT_CFG_Item(BT_CFG_ITEM_BDADDR), BT_CFG_Item(BT_CFG_ITEM_BDADDR) + 6),
            (Bytes{0xA1, 0xA2, 0xA3, 0x44, 0x55, 0x66}));
  EXPECT_EQ(pfal_dbg_trace_mask, 0) << "sub-command 11 without its mask byte clears the mask";
  decoded_completes(bt.host);
}

FW_TEST(BtVendor, BootTextOutsideItsPageIsRefused) {
  uint32_t outside = 0x0d200000;  // image RAM: mapped, but not the boot page
  std::memcpy(chip.memory().to_host(sim::kBootInfoTextPointer, 4), &outside, 4);
  Bt bt(chip);
  EXPECT_EQ(exchange(bt, vendor(0x00, {7}), 2),
            (std::vector<Bytes>{{0xFF, 0x05, 0x00, 0x00, 0x10, 0x08, 0x03}, kNoOp}));
  // A text with no NUL within 252 bytes of its start.
  uint32_t at = sim::kBootInfoBase + 0x200;
  // The 300 characters end at offset 0x32C, still inside the 0x1000-byte page, so here the missing
  // NUL is the reason for the refusal and not the address.
  std::memset(chip.memory().to_host(at, 300), 'x', 300);
  std::memcpy(chip.memory().to_host(sim::kBootInfoTextPointer, 4), &at, 4);
  EXPECT_EQ(exchange(bt, vendor(0x00, {7}), 2),
            (std::vector<Bytes>{{0xFF, 0x05, 0x00, 0x00, 0x10, 0x08, 0x03}, kNoOp}));
}

FW_TEST(BtVendor, CrashOnDemandHaltsTheCore) {
  Bt bt(chip);
  // Sent without waiting for an answer, since bit 7 of the mask byte halts the core; masks without
  // it are answered normally in the first test.
  ASSERT_TRUE(bt.host.command(vendor(0x3FF, {0x0B, 0x80})));
  chip.run_until([&] { return chip.core().halted(); }, kBound);
  ASSERT_TRUE(chip.core().halted());
  EXPECT_EQ(chip.halt().message, "SELVARN is going to Crash now..!!!");
}

// Tables 0x13 and 0x14: a write of the whole table is taken, a short one refused,
// and both answer with the shared table's first 4 bytes. RF control: enabling
// writes item 53's bytes 12-13 then 16 to the coexistence register, disabling
// ends with 0.
FW_TEST(BtVendor, TablesAndRfControl) {
  Bt bt(chip);
  // The parameter length is the data plus three bytes for write, id and inner length: 248 + 3 =
  // 251.
  Bytes t13 = {0x0B, 0xFC, 251, 1, 0x13, 248};
  for (int i = 0; i < 248; ++i) t13.push_back(static_cast<uint8_t>(0xA0 + i));
  EXPECT_EQ(exchange(bt, t13, 2), (std::vector<Bytes>{{0xFF, 0x08, 0x0B, 0x01, 0x13, 4, 0xA0, 0xA1, 0xA2, 0xA3}, kNoOp}));
  Bytes t14 = {0x0B, 0xFC, 65, 1, 0x14, 62};
  // These bytes start 0, 1, 2, 3 while the answer must still be A0 to A3, which proves that it is
  // read from the table the 0x13 write filled. The 0x13 write therefore has to come first.
  for (int i = 0; i < 62; ++i) t14.push_back(static_cast<uint8_t>(i));
  EXPECT_EQ(exchange(bt, t14, 2), (std::vector<Bytes>{{0xFF, 0x08, 0x0B, 0x01, 0x14, 4, 0xA0, 0xA1, 0xA2, 0xA3}, kNoOp}));
  // One byte less than the full 62, with both length bytes consistent, so only the table size can
  // cause the refusal.
  Bytes short14 = {0x0B, 0xFC, 64, 1, 0x14, 61};
  for (int i = 0; i < 61; ++i) short14.push_back(0x55);
  EXPECT_EQ(exchange(bt, short14, 2), (std::vector<Bytes>{{0xFF, 0x04, 0x0B, 0x01, 0x14, 0x00}, kNoOp}));
  EXPECT_EQ(exchange(bt, vendor(0x0B, {0, 0x14}), 2),
            (std::vector<Bytes>{{0xFF, 0x08, 0x0B, 0x00, 0x14, 4, 0xA0, 0xA1, 0xA2, 0xA3}, kNoOp}));
  EXPECT_EQ(exchange(bt, vendor(0x3FF, {0x05, 3}), 2), (std::vector<Bytes>{cc(0xFFFF, {0x00, 0x05}), kNoOp}));
  EXPECT_EQ(chip.bt_baseband().coex_written(), 16u);
  // Disabling is tested after enabling so that the 0 read back is a change from 16 and not just a
  // starting value.
  EXPECT_EQ(exchange(bt, vendor(0x3FF, {0x05, 2}), 2), (std::vector<Bytes>{cc(0xFFFF, {0x00, 0x05}), kNoOp}));
  EXPECT_EQ(chip.bt_baseband().coex_written(), 0u);
}
