// Hand-written service tables for the codec's tests and fuzz target: the ping
// response of the worked example and a request that uses every element flag.
#pragma once

#include <cstdint>
#include <cstring>

#include "hxp_idl.h"

namespace hxp_idl_tables {

// --- Common table: the standard result structure {enum16 result, enum16 error} ---
const uint8_t kResultElems[] = {0x05, 0x00, 0x05, 0x04, HXP_IDL_END_OF_TYPE};
const hxp_type_desc kCommonTypes[] = {{8, kResultElems}};
const hxp_type_table kCommon = {1, 0, 1, kCommonTypes, nullptr, nullptr, nullptr};

// --- Test service -----------------------------------------------------------------------
// Type 0: {u8 tag; string name[8]} (16 bytes).
const uint8_t kNameElems[] = {0x00, 0x00, 0x46, 0x04, 0x08, HXP_IDL_END_OF_TYPE};
const hxp_type_desc kTypes[] = {{16, kNameElems}};

// Ping response 0x20: {i32 result, i32 error; u8 valid10; char[4]; u8 valid11; name at 16}.
const uint8_t kPingResp[] = {0x02, 0x07, 0x00, 0x00, 0x01,  // mandatory 0x02: common type 0
                             0x41, 0x10, 0x40, 0x09, 0x04,  // optional 0x10: u8[4] at 9, valid at 8
                             0xC3, 0x11, 0x07, 0x10, 0x00, 0x00};  // last optional 0x11: name at 16, valid at 13

// Request 0x01, every flag (offsets in a raw structure of 0x10004 bytes).
const uint8_t kAllFlags[] = {
    0x01, 0x71, 0x08, 0x32, 0x00, 0x04,                    // 0x01: u16[<=50] COUNT16, count at 4 (ends at 0x6C)
    0x02, 0x58, 0x40, 0x70, 0x0A, 0x00, 0x00, 0x00, 0x04,  // 0x02: u8[<=10] COUNT32, count at 0x6C
    0x45, 0x10, 0x5A, 0x08, 0x84, 0x04, 0x04,              // 0x10: u32[<=4] from length, count at 0x80
    0x41, 0x11, 0x58, 0x20, 0x94, 0x40, 0x90,              // 0x11: u8[<=64], count in the field at 4
    0x48, 0x12, 0x58, 0x10, 0xE0, 0x05, 0x04,              // 0x12: count only, count at 0xDC
    0x44, 0x13, 0x49, 0x01, 0xF0, 0x06,                    // 0x13: wide string of <= 6 units
    0x41, 0x14, 0x84, 0x00, 0x02,                          // 0x14: signed enum8 at 0x200 (offset 16)
    0x41, 0x15, 0x0D, 0x06, 0x00, 0x00, 0x01,              // 0x15: unsigned enum16 at 0x10000 (offset 24)
    0x44, 0x16, 0xC7, 0x00, 0x03, 0x02, 0x00, 0x00,  // 0x16: name[2] at 0x300 (offset 16)
    0xC1, 0x17, 0x89, 0x80, 0x40, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00};  // 0x17: range-checked u16 at 0x400
constexpr uint32_t kAllFlagsSize = 0x10004;

inline int range_fn(void* v) {
  uint16_t x;
  std::memcpy(&x, v, 2);
  if (x > 1000) return 1;
  if (x == 7) {
    x = 8;
    std::memcpy(v, &x, 2);
    return -1;
  }
  return x == 9 ? -2 : 0;
}
const hxp_range_check_fn kRanges[] = {range_fn};

const hxp_message_desc kMsgs[] = {{kAllFlagsSize, kAllFlags}, {32, kPingResp}, {0, nullptr}};
extern const hxp_type_table kTable;
const hxp_type_table* const kRefs[] = {&kTable, &kCommon};
const hxp_type_table kTable = {1, 3, 2, kTypes, kMsgs, kRefs, kRanges};

const hxp_service_msg_entry kReqs[] = {{0x01, 0x000, 2000}, {0x05, 0x002, 0}};
const hxp_service_msg_entry kResps[] = {{0x20, 0x001, 14 + 7}};
inline hxp_service_object make_service(uint32_t lib) {
  return {lib, 1, 0x0F, 65271, {2, 1, 0}, {kReqs, kResps, nullptr}, &kTable, 5, nullptr};
}
const hxp_service_object kService = make_service(5);

}  // namespace hxp_idl_tables
