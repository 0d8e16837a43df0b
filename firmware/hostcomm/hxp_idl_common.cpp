// The protocol's common type table: type 0 is the standard result structure
// {result, error}, each a 2-byte enumeration held as a 32-bit integer.
#include "hxp_idl.h"

namespace {
const uint8_t kResultElements[] = {HXP_IDL_ENUM16, 0x00, HXP_IDL_ENUM16, 0x04, HXP_IDL_END_OF_TYPE};
const hxp_type_desc kCommonTypes[] = {{8, kResultElements}};
const hxp_type_table* const kCommonRefs[] = {&hxp_common_type_table};
}  // namespace

extern const hxp_type_table hxp_common_type_table = {1, 0, 1, kCommonTypes, nullptr, kCommonRefs, nullptr};
