// The scan and roam manager's beacon and probe-response parser: SSID, capability
// and the security of an access point (up to 16 authentication types and 4 unicast
// ciphers) from the body of a received frame, with the checks of its first elements
// and, on 2.4 GHz, of the channel it was sent on.
#pragma once

#include <cstdint>

constexpr uint32_t SRM_PARSE_OK = 0;
constexpr uint32_t SRM_PARSE_REJECTED = 24;  // 0x18: the caller drops the frame
constexpr uint32_t SRM_AUTH_COUNT = 16;
constexpr uint32_t SRM_CIPHER_COUNT = 4;
constexpr uint32_t SRM_BODY_MIN = 12;   // timestamp, beacon interval, capability
constexpr uint32_t SRM_BODY_MAX = 450;

// Authentication types reported.
enum : uint32_t {
  SRM_AUTH_OPEN = 1,
  SRM_AUTH_WPA = 2,
  SRM_AUTH_WPA_PSK = 3,
  SRM_AUTH_RSN = 4,
  SRM_AUTH_RSN_PSK = 5,
  SRM_AUTH_RSN_FT = 6,
  SRM_AUTH_RSN_FT_PSK = 7,
  SRM_AUTH_WAPI = 9,
  SRM_AUTH_WPA_CCKM = 10,
  SRM_AUTH_RSN_CCKM = 11,
};
// Cipher types reported.
enum : uint32_t {
  SRM_CIPHER_NONE = 1,
  SRM_CIPHER_WEP = 2,
  SRM_CIPHER_TKIP = 3,
  SRM_CIPHER_CCMP = 4,
  SRM_CIPHER_WPI = 5,
};

// `body` is the frame after its 24-byte MAC header as the receive buffers hold it
// (big-endian 32-bit words, 4-byte aligned, and the buffer covers the length rounded
// up to 4). `channel` is the channel the frame was heard on (0 unknown). The body is
// swapped into byte order in place; with `restore` set it is swapped back before the
// return. `ssid` takes 33 bytes (NUL-terminated). Returns 0 or 24.
uint32_t WLANSRM_SM_ParseManagementFrame(uint8_t* body, uint32_t length, uint8_t* ssid, uint8_t* ssidLength,
                                         uint32_t* auth, uint32_t* cipher, uint16_t* capability, uint32_t channel,
                                         uint32_t restore);
// The elements behind the SSID element, in byte order: Supported Rates first, on
// 2.4 GHz a DS parameter set naming `channel`, then the first RSN, WPA or WAPI element
// fills the lists (all 1 otherwise). Returns 0 or 24.
uint32_t WLANSRM_SM_ExtractSecurity(uint32_t* auth, uint32_t* cipher, uint32_t protection, const uint8_t* elements,
                                    uint32_t length, uint32_t channel);
// An RSN (48) or WPA vendor (221) element: `element` points at its id and
// `elementLength` is its length byte (the body must be that long). 0, or -1 for
// another element or a length out of range.
int WLANSRM_SM_ParseGenericIE(const uint8_t* element, uint32_t elementLength, uint32_t* auth, uint32_t* cipher);
