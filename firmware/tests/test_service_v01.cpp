// The test interface's tables: one type (the test name), fifteen message
// descriptions and the common table for the result TLV. Field offsets and
// valid-flag distances are taken from the structures, so the bytes and the
// layout cannot drift apart.
#include "test_service_v01.h"

#include <cstddef>

namespace {

// Builds the constant tables from which the hxp_idl functions encode and decode the test messages.
// A byte string describes the elements of one structure; kMessages collects the strings, the three
// message lists map a message id to an index in kMessages, and kService ties these together for
// the one public function. Offsets follow the structures by themselves, but array maxima, encoded
// lengths, indexes and counts are written by hand and must be changed along with them.
#define B0(v) static_cast<uint8_t>((v) & 0xFF)
#define B1(v) static_cast<uint8_t>(((v) >> 8) & 0xFF)
// A field offset: one byte, or two with the 16-bit offset flag.
#define OFF8(T, f) B0(offsetof(T, f))
// Low byte first, and the element's type must carry HXP_IDL_OFFSET16. In DataReq, client_name is
// at 8200 = 0x2008, giving 0x08, 0x20. OFF8 would keep just the low byte of such an offset.
#define OFF16(T, f) B0(offsetof(T, f)), B1(offsetof(T, f))
// Distance from a field back to its valid flag (header bits 0-3).
#define DIST(T, valid, f) static_cast<uint8_t>(offsetof(T, f) - offsetof(T, valid))
// Header byte of an optional element; the TLV type follows it, whereas a mandatory element begins
// with its TLV type. The distance shares the byte with the flags, so it must stay within 15. The
// largest here is 8, where data_len lies between data_valid and the bytes.
#define OPT(T, valid, f) static_cast<uint8_t>(HXP_IDL_TLV_OPTIONAL | DIST(T, valid, f))
#define LAST HXP_IDL_TLV_LAST

constexpr uint8_t kStruct = HXP_IDL_STRUCT;
// Needed where the structure sits behind a large data array, at an offset that does not fit in one
// byte.
constexpr uint8_t kStruct16 = HXP_IDL_STRUCT | HXP_IDL_OFFSET16;
constexpr uint8_t kBytes = HXP_IDL_INT8 | HXP_IDL_ARRAY;
// The maximum takes two bytes in the description, low byte first, and the count takes two bytes in
// the encoded message.
constexpr uint8_t kVarBytes16 = HXP_IDL_INT8 | HXP_IDL_ARRAY | HXP_IDL_VARIABLE | HXP_IDL_COUNT16;
// Type references: own table type 0 (the name), common table type 0 (the result).
#define NAME_REF 0x00, 0x00
// The first byte is the type's index and the second is the table's index in kRefs.
#define RESULT_REF 0x00, 0x01
// The offset is fixed at 0, so resp must stay the first member of the response structures.
#define RESULT_TLV 0x02, kStruct, 0x00, RESULT_REF

static_assert(offsetof(test_response_type_v01, error) == 4, "result layout");
// These maxima appear below as the byte pairs 0x00, 0x20 and 0xE8, 0xFD; changing a constant
// without them stops the build.
static_assert(TEST_MED_DATA_SIZE_V01 == 0x2000 && TEST_LARGE_MAX_DATA_SIZE_V01 == 0xFDE8, "data maxima");

// The name: {u32 length; char name[255]}, a 1-byte count and the characters.
const uint8_t kNameElements[] = {HXP_IDL_INT8 | HXP_IDL_ARRAY | HXP_IDL_VARIABLE,
                                 OFF8(test_name_type_v01, name), 255,
                                 static_cast<uint8_t>(offsetof(test_name_type_v01, name)), HXP_IDL_END_OF_TYPE};
const hxp_type_desc kTypes[] = {{sizeof(test_name_type_v01), kNameElements}};

using PingReq = test_ping_req_msg_v01;
// For a fixed array the last byte is its length, here the 4 characters of ping.
const uint8_t kPingReq[] = {0x01, kBytes, OFF8(PingReq, ping), 4,
                            LAST | OPT(PingReq, client_name_valid, client_name), 0x10, kStruct,
                            OFF8(PingReq, client_name), NAME_REF};
using DataReq = test_data_req_msg_v01;
// The closing 4 is the distance from the bytes back to data_len, which holds the count.
const uint8_t kDataReq[] = {0x01, kVarBytes16, OFF8(DataReq, data.data), 0x00, 0x20, 4,
                            LAST | OPT(DataReq, client_name_valid, client_name), 0x10, kStruct16,
                            OFF16(DataReq, client_name), NAME_REF};
using LargeReq = test_large_data_req_msg_v01;
const uint8_t kLargeReq[] = {0x01, kVarBytes16, OFF8(LargeReq, data.data), 0xE8, 0xFD, 4,
                             LAST | OPT(LargeReq, client_name_valid, client_name), 0x10, kStruct16,
                             OFF16(LargeReq, client_name), NAME_REF};
using IndReg = test_data_ind_reg_req_msg_v01;
// Four optional 16-bit values take TLVs 0x10 to 0x13, so the name moves to 0x14 here.
const uint8_t kIndRegReq[] = {OPT(IndReg, num_inds_valid, num_inds), 0x10, HXP_IDL_INT16, OFF8(IndReg, num_inds),
                              OPT(IndReg, ind_size_valid, ind_size), 0x11, HXP_IDL_INT16, OFF8(IndReg, ind_size),
                              OPT(IndReg, ind_delay_valid, ind_delay), 0x12, HXP_IDL_INT16, OFF8(IndReg, ind_delay),
                              OPT(IndReg, report_valid, report), 0x13, HXP_IDL_INT16, OFF8(IndReg, report),
                              LAST | OPT(IndReg, client_name_valid, client_name), 0x14, kStruct,
                              OFF8(IndReg, client_name), NAME_REF};
using NameReq = test_name_req_msg_v01;
// With a single element, that element also carries the LAST flag that ends the list.
const uint8_t kNameReq[] = {LAST | OPT(NameReq, client_name_valid, client_name), 0x10, kStruct,
                            OFF8(NameReq, client_name), NAME_REF};

using PingResp = test_ping_resp_msg_v01;
const uint8_t kPingResp[] = {RESULT_TLV,
                             OPT(PingResp, pong_valid, pong), 0x10, kBytes, OFF8(PingResp, pong), 4,
                             LAST | OPT(PingResp, service_name_valid, service_name), 0x11, kStruct,
                             OFF8(PingResp, service_name), NAME_REF};
using DataResp = test_data_resp_msg_v01;
// The valid flag is 8 bytes before data.data: data_valid is at 8, data_len at 12 and the bytes at
// 16.
const uint8_t kDataResp[] = {RESULT_TLV,
                             OPT(DataResp, data_valid, data.data), 0x10, kVarBytes16, OFF8(DataResp, data.data),
                             0x00, 0x20, 4,
                             LAST | OPT(DataResp, service_name_valid, service_name), 0x11, kStruct16,
                             OFF16(DataResp, service_name), NAME_REF};
using LargeResp = test_large_data_resp_msg_v01;
const uint8_t kLargeResp[] = {RESULT_TLV,
                              OPT(LargeResp, data_valid, data.data), 0x10, kVarBytes16, OFF8(LargeResp, data.data),
                              0xE8, 0xFD, 4,
                              LAST | OPT(LargeResp, service_name_valid, service_name), 0x11, kStruct16,
                              OFF16(LargeResp, service_name), NAME_REF};
using NameResp = test_name_resp_msg_v01;
const uint8_t kNameResp[] = {RESULT_TLV, LAST | OPT(NameResp, service_name_valid, service_name), 0x10, kStruct,
                             OFF8(NameResp, service_name), NAME_REF};

using PingInd = test_ping_ind_msg_v01;
const uint8_t kPingInd[] = {0x01, kBytes, OFF8(PingInd, hello), 5,
                            LAST | OPT(PingInd, service_name_valid, service_name), 0x10, kStruct,
                            OFF8(PingInd, service_name), NAME_REF};
using DataInd = test_data_ind_msg_v01;
// sum comes after the name, at offset 8464, so it needs a 16-bit offset too. LAST sits on sum
// because it is the final element; on the name it would end the list before sum.
const uint8_t kDataInd[] = {0x01, kVarBytes16, OFF8(DataInd, data.data), 0x00, 0x20, 4,
                            OPT(DataInd, service_name_valid, service_name), 0x10, kStruct16,
                            OFF16(DataInd, service_name), NAME_REF,
                            LAST | OPT(DataInd, sum_valid, sum), 0x11, HXP_IDL_INT32 | HXP_IDL_OFFSET16,
                            OFF16(DataInd, sum)};

// Requests 0-5, responses 6-11, indications 12-14.
const hxp_message_desc kMessages[] = {
    {sizeof(PingReq), kPingReq},      {sizeof(DataReq), kDataReq},     {sizeof(LargeReq), kLargeReq},
    {sizeof(IndReg), kIndRegReq},     {sizeof(NameReq), kNameReq},     {0, nullptr},
    {sizeof(PingResp), kPingResp},    {sizeof(DataResp), kDataResp},   {sizeof(LargeResp), kLargeResp},
    {sizeof(NameResp), kNameResp},    {sizeof(NameResp), kNameResp},   {sizeof(NameResp), kNameResp},
    {sizeof(PingInd), kPingInd},      {sizeof(DataInd), kDataInd},     {0, nullptr},
};

// Declared ahead of its definition because kRefs points to kTable and kTable points back to kRefs.
extern const hxp_type_table kTable;
// The order is fixed by the second byte of the references: entry 0 for NAME_REF, entry 1 for
// RESULT_REF.
const hxp_type_table* const kRefs[] = {&kTable, &hxp_common_type_table};
// The leading 1 and the 15 are the entry counts of kTypes and kMessages and must follow them.
const hxp_type_table kTable = {1, 15, 1, kTypes, kMessages, kRefs, nullptr};

// {message id, description index, largest encoded body}.
const hxp_service_msg_entry kRequests[] = {{0x20, 0, 266},   {0x21, 1, 8456}, {0x22, 2, 65264},
                                           {0x23, 3, 279},   {0x25, 4, 259},  {0x26, 5, 0}};
// A length adds up the TLVs, each with a 3-byte header. For 0x20: result 3 + 4, pong 3 + 4, name 3
// + 1 + 255, together 273. For 0x21 the data takes 3 + 2 + 8192, giving 7 + 8197 + 259 = 8463.
const hxp_service_msg_entry kResponses[] = {{0x20, 6, 273}, {0x21, 7, 8463},  {0x22, 8, 65271},
                                            {0x23, 9, 266}, {0x25, 10, 266}, {0x26, 11, 266}};
// 0x24 has no result, but its sum also takes 3 + 4 bytes, so it comes to 8463 as well.
const hxp_service_msg_entry kIndications[] = {{0x20, 12, 267}, {0x24, 13, 8463}, {0x26, 14, 0}};

// 65271 is the largest length in the three lists, that of the 0x22 response. {6, 6, 3} counts the
// entries of the lists in the order in which they are given next.
const hxp_service_object kService = {5,     1, TEST_SERVICE_ID_V01, 65271, {6, 6, 3},
                                     {kRequests, kResponses, kIndications}, &kTable, 5, nullptr};

}  // namespace

const hxp_service_object* test_get_service_object_v01(uint32_t idl_major, uint32_t idl_minor,
                                                      uint32_t library_version) {
  // The three numbers must match exactly; a lower minor or library version gets null too. The
  // object is static, so the caller does not free it.
  return idl_major == 1 && idl_minor == 5 && library_version == 5 ? &kService : nullptr;
}
