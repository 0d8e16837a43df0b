#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bt_config.h"
#include "bt_hci_fixture.h"
#include "firmware_test.h"
#include "image_version.h"

using namespace bt_test;

namespace {

const Bytes kNoOp = {0x0E, 0x04, 0x01, 0x00, 0x00, 0x00};  // the credit's return

Bytes vendor(uint16_t ocf, std::initializer_list<uint8_t> p) {
  uint16_t op = static_cast<uint16_t>(0xFC00 | ocf);
  Bytes b = {static_cast<uint8_t>(op), static_cast<uint8_t>(op >> 8), static_cast<uint8_t>(p.size())};
  for (uint8_t x : p) b.push_back(x);
  return b;
}

Bytes text_event(uint8_t kind, const std::string& text) {
  Bytes b = {0xFF, static_cast<uint8_t>(text.size() + 3), 0x00, kind,
             static_cast<uint8_t>(text.size())};
  for (char ch : text) b.push_back(static_cast<uint8_t>(ch));
  return b;
}

}  // namespace

FW_TEST(BtVendor, CommandsAnswerInTheirFormats) {
  Bt bt(chip);
  const Bytes kAddr = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
  const std::string version = std::string(image_version_string).substr(
      std::string(image_version_string).find('=') + 1);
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
  for (const auto& c : kCases) {
    std::vector<Bytes> got = exchange(bt, c.cmd, 2);
    EXPECT_EQ(got, (std::vector<Bytes>{c.answer, kNoOp})) << c.what;
  }
  EXPECT_EQ(std::vector<uint8_t>(BT_CFG_Item(BT_CFG_ITEM_BDADDR), BT_CFG_Item(BT_CFG_ITEM_BDADDR) + 6),
            (Bytes{0xA1, 0xA2, 0xA3, 0x44, 0x55, 0x66}));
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
  std::memset(chip.memory().to_host(at, 300), 'x', 300);
  std::memcpy(chip.memory().to_host(sim::kBootInfoTextPointer, 4), &at, 4);
  EXPECT_EQ(exchange(bt, vendor(0x00, {7}), 2),
            (std::vector<Bytes>{{0xFF, 0x05, 0x00, 0x00, 0x10, 0x08, 0x03}, kNoOp}));
}

FW_TEST(BtVendor, CrashOnDemandHaltsTheCore) {
  Bt bt(chip);
  ASSERT_TRUE(bt.host.command(vendor(0x3FF, {0x0B, 0x80})));
  chip.run_until([&] { return chip.core().halted(); }, kBound);
  ASSERT_TRUE(chip.core().halted());
  EXPECT_EQ(chip.halt().message, "SELVARN is going to Crash now..!!!");
}
