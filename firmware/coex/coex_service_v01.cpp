// The coexistence service's tables for the codec: the band entry, the LTE band
// and TDD records as types; the indication registration and the WWAN state
// indication as messages; the service's other messages as empty requests and
// indications with result-only responses.
#include "coex_service_v01.h"

#include <cstddef>

namespace {

#define B0(v) static_cast<uint8_t>((v) & 0xFF)
#define B1(v) static_cast<uint8_t>(((v) >> 8) & 0xFF)
// Keeps only the low byte, so it suits fields in the first 256 bytes of a struct; a larger offset
// would silently wrap.
#define OFF8(T, f) B0(offsetof(T, f))
#define OFF16(T, f) B0(offsetof(T, f)), B1(offsetof(T, f))
// Packs the distance from the valid flag to the value into the same byte as the optional mark, so
// the flag must come before its value and close to it.
#define OPT_AT(valid_off, field_off) static_cast<uint8_t>(HXP_IDL_TLV_OPTIONAL | ((field_off) - (valid_off)))
#define LAST HXP_IDL_TLV_LAST
constexpr uint8_t kU8 = HXP_IDL_INT8, kU32 = HXP_IDL_INT32, kU64 = HXP_IDL_INT64;
constexpr uint8_t kStruct = HXP_IDL_STRUCT;
// These are indexes into kTypes and must keep its order.
enum : uint8_t { kBand, kLteBandInfo, kTddInfo };
// The second byte picks the table through kRefs: 0 is this service's own. kResultOnly ends in
// 0x00, 0x01 instead, type 0 of the common table.
#define OWN(t) (t), 0x00

using Band = coex_band_type_v01;
const uint8_t kBandElements[] = {kU32, OFF8(Band, freq), kU32, OFF8(Band, bandwidth), kU64, OFF8(Band, direction),
                                 HXP_IDL_END_OF_TYPE};
using LteBand = coex_lte_band_info_type_v01;
const uint8_t kLteBandElements[] = {kU32, OFF8(LteBand, ul_freq), kU32, OFF8(LteBand, ul_bandwidth),
                                    kU32, OFF8(LteBand, dl_freq), kU32, OFF8(LteBand, dl_bandwidth),
                                    HXP_IDL_END_OF_TYPE};
// Five 32-bit words from offset 0, 20 bytes in all.
const uint8_t kTddElements[] = {kU32 | HXP_IDL_ARRAY, 0, 5, HXP_IDL_END_OF_TYPE};
const hxp_type_desc kTypes[] = {{sizeof(Band), kBandElements},
                                {sizeof(LteBand), kLteBandElements},
                                {sizeof(coex_lte_tdd_info_type_v01), kTddElements}};

using Reg = coex_indication_register_req_msg_v01;
#define SWITCH(i, type)                                                                         \
  OPT_AT(offsetof(Reg, sw[i].valid), offsetof(Reg, sw[i].value)), type, kU8, OFF8(Reg, sw[i].value)
// LAST | SWITCH(6, 0x16) marks only the first byte of the expansion, the tag, so the macro must go
// on starting with OPT_AT. BAND_SET relies on the same order.
const uint8_t kRegisterReq[] = {SWITCH(0, 0x10), SWITCH(1, 0x11), SWITCH(2, 0x12), SWITCH(3, 0x13),
                                SWITCH(4, 0x14), SWITCH(5, 0x15), LAST | SWITCH(6, 0x16)};
const uint8_t kResultOnly[] = {LAST | 0x02, kStruct, 0x00, 0x00, 0x01};

using Ind = coex_wwan_state_ind_msg_v01;
// A set holds up to COEX_MAX_BAND_SET_V01 bands of 16 bytes, so the later sets lie past offset 255
// and need the two-byte form, low byte first.
constexpr uint8_t kSetFlags = kStruct | HXP_IDL_ARRAY | HXP_IDL_VARIABLE | HXP_IDL_OFFSET16;
#define SET_AT(i) (offsetof(Ind, sets) + (i) * sizeof(coex_band_set_v01))
// After the offset come the capacity, the distance from len back to set's start, and the element
// type. That distance is unsigned, so len must stay in front of set.
#define BAND_SET(i, type)                                                                         \
  OPT_AT(SET_AT(i), SET_AT(i) + offsetof(coex_band_set_v01, set)), type, kSetFlags,             \
      B0(SET_AT(i) + offsetof(coex_band_set_v01, set)), B1(SET_AT(i) + offsetof(coex_band_set_v01, set)), \
      COEX_MAX_BAND_SET_V01,                                                                     \
      static_cast<uint8_t>(offsetof(coex_band_set_v01, set) - offsetof(coex_band_set_v01, len)), OWN(kBand)
// The first three elements use one-byte offsets, so their fields must stay ahead of the large band
// sets in the struct.
const uint8_t kWwanStateInd[] = {
    OPT_AT(offsetof(Ind, lte_band_info_valid), offsetof(Ind, lte_band_info)), 0x10, kStruct,
    OFF8(Ind, lte_band_info), OWN(kLteBandInfo),
    OPT_AT(offsetof(Ind, lte_tdd_info_valid), offsetof(Ind, lte_tdd_info)), 0x11, kStruct,
    OFF8(Ind, lte_tdd_info), OWN(kTddInfo),
    OPT_AT(offsetof(Ind, lte_off_period_valid), offsetof(Ind, lte_off_period)), 0x12, kU32,
    OFF8(Ind, lte_off_period),
    BAND_SET(COEX_SET_LTE, 0x13), BAND_SET(COEX_SET_TDSCDMA, 0x14), BAND_SET(COEX_SET_GSM1, 0x15),
    BAND_SET(COEX_SET_ONEX, 0x16), BAND_SET(COEX_SET_HDR, 0x17), BAND_SET(COEX_SET_WCDMA, 0x18),
    BAND_SET(COEX_SET_GSM2, 0x19), LAST | BAND_SET(COEX_SET_GSM3, 0x1a)};

// Descriptions: 0 the registration request, 1 an empty message, 2 a result-only
// response, 3 the WWAN state indication.
const hxp_message_desc kMessages[] = {{sizeof(Reg), kRegisterReq},
                                      {0, nullptr},
                                      {sizeof(coex_indication_register_resp_msg_v01), kResultOnly},
                                      {sizeof(Ind), kWwanStateInd}};

extern const hxp_type_table kTable;
const hxp_type_table* const kRefs[] = {&kTable, &hxp_common_type_table};
const hxp_type_table kTable = {3, 4, 1, kTypes, kMessages, kRefs, nullptr};

constexpr uint16_t kRequests = 27, kIndications = 7;
// Largest encoded bodies: seven 4-byte switches; a result; every element with full sets.
constexpr uint16_t kRegisterMax = 28, kResultMax = 7,
                   kIndMax = 19 + 23 + 7 + COEX_SETS * (4 + COEX_MAX_BAND_SET_V01 * 16);
// With 3 bytes of tag and length, the LTE band takes 3 + 16 = 19, the TDD record 3 + 20 = 23 and
// the off period 3 + 4 = 7. Each set adds a one-byte count, hence 4, plus 16 per band: 49 + 8 * (4
// + 16 * 16) = 2129.
static_assert(kIndMax == 2129, "largest indication");

struct Tables {
  hxp_service_msg_entry requests[kRequests], responses[kRequests], indications[kIndications];
  constexpr Tables() : requests(), responses(), indications() {
    for (uint16_t i = 0; i < kRequests; i++) {
      // Ids run from 0x20 to 0x3A; only 0x20 has a body, and the rest share the empty description
      // 1.
      requests[i] = {static_cast<uint16_t>(0x20 + i), static_cast<uint16_t>(i == 0 ? 0 : 1),
                     static_cast<uint16_t>(i == 0 ? kRegisterMax : 0)};
      responses[i] = {static_cast<uint16_t>(0x20 + i), 2, kResultMax};
    }
    // Indication ids start at 0x21 and so overlap request ids; the separate arrays tell them
    // apart. Only 0x21 carries the WWAN state.
    for (uint16_t i = 0; i < kIndications; i++)
      indications[i] = {static_cast<uint16_t>(0x21 + i), static_cast<uint16_t>(i == 0 ? 3 : 1),
                        static_cast<uint16_t>(i == 0 ? kIndMax : 0)};
  }
};
constexpr Tables kTables;

// The counts are the constants that size the arrays in Tables, so adding a message there keeps
// both in step.
const hxp_service_object kService = {6,
                                     1,
                                     COEX_SERVICE_ID_V01,
                                     8204,
                                     {kRequests, kRequests, kIndications},
                                     {kTables.requests, kTables.responses, kTables.indications},
                                     &kTable,
                                     14,
                                     nullptr};

}  // namespace

const hxp_service_object* coex_get_service_object_v01(uint32_t major, uint32_t minor, uint32_t tool) {
  return major == 1 && minor == 14 && tool == 6 ? &kService : nullptr;
}
