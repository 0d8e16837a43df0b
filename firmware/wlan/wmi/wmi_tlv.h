// WMI TLVs: the expected-TLV tables of every command and event id, their lookup,
// the strict check (events), the check-and-pad (host commands) and the WMI ABI
// version comparison of the start-up handshake.
#pragma once

#include <array>
#include <cstdint>

// First word of every TLV: bits 0-15 value length in bytes, bits 16-31 tag.
constexpr uint32_t WmiTlvGetLen(uint32_t header) { return header & 0xffff; }
constexpr uint32_t WmiTlvGetTag(uint32_t header) { return header >> 16; }
constexpr uint32_t WmiTlvHeader(uint32_t tag, uint32_t len) { return tag << 16 | (len & 0xffff); }

// Array tags: the value is a run of elements.
enum : uint32_t {
  WMITLV_TAG_ARRAY_UINT32 = 16,
  WMITLV_TAG_ARRAY_BYTE = 17,
  WMITLV_TAG_ARRAY_STRUC = 18,      // each element has its own TLV header
  WMITLV_TAG_ARRAY_FIXED_STRUC = 19,
  WMITLV_TAG_FIRST_ARRAY = 16,
  WMITLV_TAG_LAST_ARRAY = 31,
};
constexpr bool WmiTlvIsArrayTag(uint32_t tag) { return tag >= WMITLV_TAG_FIRST_ARRAY && tag <= WMITLV_TAG_LAST_ARRAY; }

// Table word of one expected TLV: bits 0-11 tag, 12-20 size, 21-29 array size
// (510: not a fixed-size array), 30 variable-size flag. Entry header: bits 0-23
// id, 24-31 number of TLV words that follow.
constexpr uint32_t WMITLV_ARR_SIZE_INVALID = 510;
constexpr uint32_t WmiTlvWordTag(uint32_t w) { return w & 0xfff; }
constexpr uint32_t WmiTlvWordSize(uint32_t w) { return (w >> 12) & 0x1ff; }
constexpr uint32_t WmiTlvWordArraySize(uint32_t w) { return (w >> 21) & 0x1ff; }
constexpr uint32_t WmiTlvWordVariable(uint32_t w) { return (w >> 30) & 1; }

constexpr uint32_t WMI_CMD_TLV_TABLE_WORDS = 449;
constexpr uint32_t WMI_CMD_TLV_TABLE_ENTRIES = 181;
constexpr uint32_t WMI_EVT_TLV_TABLE_WORDS = 215;
constexpr uint32_t WMI_EVT_TLV_TABLE_ENTRIES = 83;
extern const std::array<uint32_t, WMI_CMD_TLV_TABLE_WORDS> WmiTlvCmdAttrTable;
extern const std::array<uint32_t, WMI_EVT_TLV_TABLE_WORDS> WmiTlvEvtAttrTable;

struct WmiTlvAttr {
  uint32_t tag_order;
  uint32_t tag_id;
  uint32_t tag_struct_size;
  uint32_t tag_varied_size;
  uint32_t tag_array_size;
  uint32_t num_tlvs;
};

// One record per expected TLV of a command, in table order; an absent TLV (or an
// empty variable array) is {null, 0, 0}.
struct WmiTlvParamInfo {
  void* tlv_ptr;
  uint32_t num_elements;
  uint32_t buf_is_allocated;
};

struct WmiAbiVersion {
  uint32_t abi_version_0;  // bits 24-31 major, 0-23 minor
  uint32_t abi_version_1;  // build
  uint32_t abi_version_ns_0, abi_version_ns_1, abi_version_ns_2, abi_version_ns_3;
};
static_assert(sizeof(WmiAbiVersion) == 24, "ABI version record");
constexpr uint32_t WmiAbiMajor(const WmiAbiVersion& v) { return v.abi_version_0 >> 24; }
constexpr uint32_t WmiAbiMinor(const WmiAbiVersion& v) { return v.abi_version_0 & 0xffffff; }

struct WmiVersionWhitelistEntry {
  uint32_t major, minor;
  uint32_t ns0, ns1, ns2, ns3;
};

// The firmware's WMI version (1.0 build 64, namespace "TVK_ML") and its downgrade
// whitelist.
constexpr uint32_t WMI_NS_TVK_ML_0 = 0x5f4b5654;
constexpr uint32_t WMI_NS_TVK_ML_1 = 0x00004c4d;
extern const WmiAbiVersion wmi_fw_abi_version;
extern const WmiVersionWhitelistEntry wmi_version_whitelist[1];
// The host's version once the handshake found it equal to the firmware's.
extern WmiAbiVersion wmi_host_abi_version;

int wmitlv_get_attributes(uint32_t is_cmd, uint32_t id, uint32_t order, WmiTlvAttr* out);
int wmitlv_check_tlv_params(const void* buffer, uint32_t length, uint32_t is_cmd, uint32_t id);
int wmitlv_check_and_pad_tlvs(void* buffer, uint32_t length, uint32_t is_cmd, uint32_t id,
                              WmiTlvParamInfo** out);
void wmitlv_free_allocated_tlvs(uint32_t is_cmd, uint32_t id, WmiTlvParamInfo** array);
inline int wmitlv_check_evt_tlvs(const void* buffer, uint32_t length, uint32_t id) {
  return wmitlv_check_tlv_params(buffer, length, 0, id);
}
inline int wmitlv_pad_cmd_tlvs(void* buffer, uint32_t length, uint32_t id, WmiTlvParamInfo** out) {
  return wmitlv_check_and_pad_tlvs(buffer, length, 1, id, out);
}
inline void wmitlv_free_cmd_tlvs(uint32_t id, WmiTlvParamInfo** array) { wmitlv_free_allocated_tlvs(1, id, array); }
inline void wmitlv_free_evt_tlvs(uint32_t id, WmiTlvParamInfo** array) { wmitlv_free_allocated_tlvs(0, id, array); }

int wmi_cmp_and_set_abi_version(uint32_t count, const WmiVersionWhitelistEntry* whitelist,
                                const WmiAbiVersion* own, const WmiAbiVersion* other, WmiAbiVersion* out);
int wmi_versions_can_downgrade(uint32_t count, const WmiVersionWhitelistEntry* whitelist,
                               const WmiAbiVersion* own, const WmiAbiVersion* other, WmiAbiVersion* out);
int wmi_versions_equal(const WmiAbiVersion* a, const WmiAbiVersion* b);
int wmi_host_ns_matches(uint32_t ns0, uint32_t ns1, uint32_t ns2, uint32_t ns3);
int wmi_is_build_version_of_host_older(uint32_t build, uint32_t major, uint32_t minor);

// Names of the traces: "UNKNOWN" for an id without one.
const char* WLANWMI_GetCmdName(uint32_t word);
const char* WLANWMI_GetEventName(uint32_t id);
