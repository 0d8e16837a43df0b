// Beacon and probe-response parsing for the scan and roam manager's clients (PNO's
// frame filter, the roam scan, network-list offload's security step).
#include "wlan_srm_parser.h"

#include <cstring>

#include "wlan_log.h"
#include "wlan_sm.h"

namespace {
// Reduces a beacon or probe-response body to an SSID, a capability word and two caller-owned lists
// of authentication types and pairwise ciphers. WLANSRM_SM_ParseManagementFrame swaps the body
// into byte order, takes the fixed fields and SSID, and hands the rest to
// WLANSRM_SM_ExtractSecurity. That checks the leading elements and gives the first RSN or WPA
// element to WLANSRM_SM_ParseGenericIE, which decodes it into a local SecurityIe and has report()
// translate the suites. The lists need their defaults before an element is parsed, because
// report() writes only the entries it found.
constexpr char kLogSource[] = "wlan_srm_sm_parser";
#define SM_LOG(level, ...) WLAN_LOG(WLAN_MODULE_SLM, (level), __VA_ARGS__)

constexpr uint8_t EID_SSID = 0, EID_RATES = 1, EID_FH = 2, EID_DS = 3, EID_RSN = 48, EID_WAPI = 68,
                  EID_VENDOR = 221;
constexpr uint8_t kWpaOui[3] = {0x00, 0x50, 0xF2};
constexpr uint8_t kRsnOui[3] = {0x00, 0x0F, 0xAC};
constexpr uint8_t kCckmOui[3] = {0x00, 0x40, 0x96};

// Element-level codes (the callers ignore them).
constexpr int IE_OK = 0, IE_COUNT_TOO_LARGE = 8, IE_BAD_VERSION = 64;
// The first two limits match SRM_CIPHER_COUNT and SRM_AUTH_COUNT. report() relies on that, so
// raising one alone would write past the caller's list.
constexpr uint32_t kMaxPairwise = 4, kMaxAkm = 16, kMaxPmkid = 4;

struct Suite {
  uint8_t oui[3];
  uint8_t type;
};
// An RSN or WPA element's contents as far as they were present and valid.
struct SecurityIe {
  uint8_t present;
  uint16_t version;
  Suite group;
  uint16_t pairwiseCount;
  Suite pairwise[kMaxPairwise];
  uint16_t akmCount;
  Suite akm[kMaxAkm];
  uint16_t capabilities;
  uint16_t pmkidCount;
  uint8_t pmkid[kMaxPmkid][16];
};

// Assembles a little-endian value bytewise, so `p` needs no alignment.
uint16_t rd16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
Suite rd_suite(const uint8_t* p) { return Suite{{p[0], p[1], p[2]}, p[3]}; }
bool oui_is(const Suite& s, const uint8_t* oui) { return std::memcmp(s.oui, oui, 3) == 0; }

// Reads a suite list {u16 count, count x 4 bytes} at `*pos` when the body covers it.
// Returns false when the walk ends here (absent, truncated or too many).
bool rd_suite_list(const uint8_t* body, uint32_t len, uint32_t* pos, uint32_t max, uint16_t* count, Suite* out,
                   int* code) {
  if (*pos + 2 > len) return false;
  uint16_t n = rd16(body + *pos);
  // The count comes from the frame, so it is bounded before anything is copied into the fixed
  // array.
  if (n > max) {
    *code = IE_COUNT_TOO_LARGE;
    return false;
  }
  // A list counts as a whole or not at all. With an 18-byte body, an AKM list at offset 12
  // claiming 2 suites needs 12 + 2 + 8 = 22 bytes, so its count stays 0.
  if (*pos + 2 + 4u * n > len) return false;
  *pos += 2;
  for (uint16_t i = 0; i < n; ++i, *pos += 4) out[i] = rd_suite(body + *pos);
  *count = n;
  return true;
}

// RSN body (from the version) or WPA body (after the OUI and type). The fields are
// read in order while the body covers them; an invalid version reports nothing.
int parse_security_body(const uint8_t* body, uint32_t len, bool rsn, SecurityIe* ie) {
  // Zeroed counts make every early return below a usable partial result: report() then sees only
  // the lists that were read completely.
  std::memset(ie, 0, sizeof(*ie));
  if (len < 2) return IE_OK;
  ie->version = rd16(body);
  if (ie->version != 1) return IE_BAD_VERSION;
  ie->present = 1;
  uint32_t pos = 2;
  if (pos + 4 > len) return IE_OK;
  ie->group = rd_suite(body + pos);
  pos += 4;
  int code = IE_OK;
  // A failed pairwise list also ends the AKM list, whose start depends on it. Five pairwise suites
  // therefore leave both counts at 0.
  if (!rd_suite_list(body, len, &pos, kMaxPairwise, &ie->pairwiseCount, ie->pairwise, &code)) return code;
  if (!rd_suite_list(body, len, &pos, kMaxAkm, &ie->akmCount, ie->akm, &code)) return code;
  // A WPA body is done after its AKM list; whatever follows is ignored.
  if (!rsn || pos + 2 > len) return IE_OK;
  ie->capabilities = rd16(body + pos);
  pos += 2;
  if (pos + 2 > len) return IE_OK;
  uint16_t n = rd16(body + pos);
  if (n > kMaxPmkid) return IE_COUNT_TOO_LARGE;
  if (pos + 2 + 16u * n > len) return IE_OK;
  pos += 2;
  for (uint16_t i = 0; i < n; ++i, pos += 16) std::memcpy(ie->pmkid[i], body + pos, 16);
  ie->pmkidCount = n;
  return IE_OK;
}

// RSN and WPA share the type numbers and differ in OUI, so the caller passes the one that fits.
// Type 4 under a foreign OUI gives SRM_CIPHER_NONE.
uint32_t cipher_type(const Suite& s, const uint8_t* oui) {
  if (!oui_is(s, oui)) return SRM_CIPHER_NONE;
  switch (s.type) {
    case 4: return SRM_CIPHER_CCMP;
    case 2: return SRM_CIPHER_TKIP;
    case 1:
    case 5: return SRM_CIPHER_WEP;
    default: return SRM_CIPHER_NONE;
  }
}
// CCKM has its own OUI and must be tested before the RSN OUI check. An unrecognised suite gives
// SRM_AUTH_OPEN, the same value as an empty entry.
uint32_t rsn_auth_type(const Suite& s) {
  if (oui_is(s, kCckmOui) && s.type == 0) return SRM_AUTH_RSN_CCKM;
  if (!oui_is(s, kRsnOui)) return SRM_AUTH_OPEN;
  switch (s.type) {
    case 1: return SRM_AUTH_RSN;
    case 2: return SRM_AUTH_RSN_PSK;
    case 3: return SRM_AUTH_RSN_FT;
    case 4: return SRM_AUTH_RSN_FT_PSK;
    default: return SRM_AUTH_OPEN;
  }
}
uint32_t wpa_auth_type(const Suite& s) {
  if (oui_is(s, kCckmOui) && s.type == 0) return SRM_AUTH_WPA_CCKM;
  if (!oui_is(s, kWpaOui)) return SRM_AUTH_OPEN;
  switch (s.type) {
    case 1: return SRM_AUTH_WPA;
    case 2: return SRM_AUTH_WPA_PSK;
    default: return SRM_AUTH_OPEN;
  }
}

// Entry i describes suite i in the element's order; entries past the counts keep what the caller
// put there.
void report(const SecurityIe& ie, bool rsn, uint32_t* auth, uint32_t* cipher) {
  for (uint32_t i = 0; i < ie.akmCount; ++i) {
    auth[i] = rsn ? rsn_auth_type(ie.akm[i]) : wpa_auth_type(ie.akm[i]);
    SM_LOG(3, rsn ? "RSN auth_type %d\n" : "WPA auth_type %d\n", auth[i]);
  }
  for (uint32_t i = 0; i < ie.pairwiseCount; ++i) {
    cipher[i] = cipher_type(ie.pairwise[i], rsn ? kRsnOui : kWpaOui);
    SM_LOG(3, rsn ? "RSN cipher_type %d\n" : "WPA cipher_type %d\n", cipher[i]);
  }
}

// The length test comes first so that bytes 2 to 5 belong to the element. The type byte matters
// because other vendor elements use the same OUI.
bool is_wpa_vendor_ie(const uint8_t* e) {
  return e[1] >= 4 && std::memcmp(e + 2, kWpaOui, 3) == 0 && e[5] == 0x01;
}

void fill_defaults(uint32_t* auth, uint32_t* cipher) {
  for (uint32_t i = 0; i < SRM_AUTH_COUNT; ++i) auth[i] = SRM_AUTH_OPEN;
  for (uint32_t i = 0; i < SRM_CIPHER_COUNT; ++i) cipher[i] = SRM_CIPHER_NONE;
}
}  // namespace

int WLANSRM_SM_ParseGenericIE(const uint8_t* element, uint32_t elementLength, uint32_t* auth, uint32_t* cipher) {
  // Six bytes hold just the version and group suite. The lower bound also keeps `elementLength -
  // 4` below from wrapping.
  if (elementLength < 6 || elementLength > 110) {
    SM_LOG(2, "Invalid gen_ie_len %d\n", elementLength);
    return -1;
  }
  SecurityIe ie;
  if (element[0] == EID_RSN) {
    SM_LOG(3, "RSN IE\n");
    parse_security_body(element + 2, elementLength, true, &ie);
    // An unsupported version leaves the lists untouched, yet the call still returns 0.
    if (ie.present) report(ie, true, auth, cipher);
    return 0;
  }
  if (element[0] == EID_VENDOR) {
    SM_LOG(3, "WPA IE\n");
    if (elementLength >= 49) {
      SM_LOG(2, "Invalid gen_ie_len %d\n", elementLength);
      return -1;
    }
    // Skips id, length, OUI and type. Only the last two count in the length byte, so an element of
    // length 22 has an 18-byte body.
    parse_security_body(element + 6, elementLength - 4, false, &ie);
    if (ie.present) report(ie, false, auth, cipher);
    return 0;
  }
  SM_LOG(2, "Unknown IE\n");
  return -1;
}

uint32_t WLANSRM_SM_ExtractSecurity(uint32_t* auth, uint32_t* cipher, uint32_t protection, const uint8_t* elements,
                                    uint32_t length, uint32_t channel) {
  // Whatever the outcome, the lists say "nothing found" where nothing was.
  fill_defaults(auth, cipher);
  // `p` and `left` must always move together; each check tests `left` before reading through `p`.
  const uint8_t* p = elements;
  uint32_t left = length;
  if (left < 2 || p[0] != EID_RATES || 2u + p[1] > left) {
    SM_LOG(2, "Supported rate IE missing\n");
    return SRM_PARSE_REJECTED;
  }
  left -= 2u + p[1];
  p += 2u + p[1];
  // Rates as the very last element are rejected on any channel, even without protection.
  if (left < 1) {
    SM_LOG(2, "bad len=%d", left);
    return SRM_PARSE_REJECTED;
  }
  if (channel >= 1 && channel <= 14) {
    // A hopping element is optional, but the DS element must come directly after it or after the
    // rates.
    if (left >= 2 && p[0] == EID_FH && 2u + p[1] <= left) {
      SM_LOG(3, "FHIE on ch=%d", channel);
      left -= 2u + p[1];
      p += 2u + p[1];
      if (left < 1) {
        SM_LOG(2, "bad len=%d", left);
        return SRM_PARSE_REJECTED;
      }
    }
    if (left < 3 || p[0] != EID_DS || p[1] < 1 || 2u + p[1] > left) {
      SM_LOG(2, "no DSIE on ch=%d", channel);
      return SRM_PARSE_REJECTED;
    }
    // Neighbouring 2.4 GHz channels overlap, so a frame can be heard off its own channel. `p`
    // stays on the DS element, which the walk below steps over.
    if (p[2] != channel) {
      SM_LOG(2, "DSIE:ch=%d,scanCh=%d", p[2], channel);
      return SRM_PARSE_REJECTED;
    }
  }
  // Without protection the remaining elements are neither searched nor checked for length.
  if (!protection) {
    SM_LOG(3, "no enc");
    return SRM_PARSE_OK;
  }
  while (left > 0) {
    // With one byte left there is no length byte to read, hence the separate test.
    if (left == 1 || 2u + p[1] > left) {
      SM_LOG(2, "Corrupted frame. nLength=%d, next IE len=%d\n", left, left == 1 ? 0 : p[1]);
      return SRM_PARSE_REJECTED;
    }
    if (p[0] == EID_RSN || (p[0] == EID_VENDOR && is_wpa_vendor_ie(p))) {
      SM_LOG(3, "found EID %d\n", p[0]);
      // The result is ignored: an element that cannot be parsed leaves the defaults, still ends
      // the search and does not reject the frame.
      WLANSRM_SM_ParseGenericIE(p, p[1], auth, cipher);
      break;
    }
    if (p[0] == EID_WAPI) {
      SM_LOG(3, "found EID %d\n", p[0]);
      // The suites inside a WAPI element are not decoded; its presence alone sets the first
      // entries.
      auth[0] = SRM_AUTH_WAPI;
      cipher[0] = SRM_CIPHER_WPI;
      break;
    }
    left -= 2u + p[1];
    p += 2u + p[1];
  }
  return SRM_PARSE_OK;
}

uint32_t WLANSRM_SM_ParseManagementFrame(uint8_t* body, uint32_t length, uint8_t* ssid, uint8_t* ssidLength,
                                         uint32_t* auth, uint32_t* cipher, uint16_t* capability, uint32_t channel,
                                         uint32_t restore) {
  if (!body) {
    SM_LOG(2, "\nSanity check failed : pBuf %p\n", static_cast<void*>(body));
    return SRM_PARSE_REJECTED;
  }
  SM_LOG(3, "usBuLen %d\n", length);
  // This return and the null one come before the defaults and the swap, so the lists and body are
  // untouched.
  if (length < SRM_BODY_MIN || length > SRM_BODY_MAX) {
    SM_LOG(2, "Invalid usBufLen %d\n", length);
    return SRM_PARSE_REJECTED;
  }
  fill_defaults(auth, cipher);
  // From here on, failures set `status` instead of returning, so that the swap back at the end is
  // reached.
  WLAN_Util_ByteSwapBuf(body, length);
  uint32_t status = SRM_PARSE_OK;
  *capability = static_cast<uint16_t>(body[10] | body[11] << 8);
  // Bit 4 is the privacy bit: 0x0411 >> 4 is 0x41, whose low bit gives 1.
  const uint32_t protection = (*capability >> 4) & 1u;
  // The first element must be a whole SSID element of at most 32 bytes.
  if (length < SRM_BODY_MIN + 2 || body[12] != EID_SSID) {
    SM_LOG(2, "no SSID\n");
    status = SRM_PARSE_REJECTED;
  } else if (body[13] > 32 || SRM_BODY_MIN + 2u + body[13] > length) {
    SM_LOG(2, "SSID length %d corrupted\n", body[13]);
    status = SRM_PARSE_REJECTED;
  } else {
    // At most 32 here, so the terminator fits in 33 bytes. The SSID stays filled in even if a
    // later check rejects the frame.
    uint8_t n = body[13];
    std::memcpy(ssid, body + 14, n);
    ssid[n] = 0;
    *ssidLength = n;
    SM_LOG(3, "SSID %s", reinterpret_cast<const char*>(ssid));
    SM_LOG(3, "SSID Capability=0x%x\n", *capability);
    // For the SSID "abc" this is 12 + 2 + 3 = 17, the offset of the rates element.
    const uint32_t after = SRM_BODY_MIN + 2u + n;
    status = WLANSRM_SM_ExtractSecurity(auth, cipher, protection, body + after, length - after, channel);
    if (status != SRM_PARSE_OK) {
      SM_LOG(2, "%s: extracting security info failed with status=%d", "WLANSRM_SM_ParseManagementFrame", status);
    } else {
      // Protection without a recognised first cipher is reported as WEP. That includes an RSN or
      // WPA element whose pairwise list was not usable.
      if (cipher[0] == SRM_CIPHER_NONE && protection) {
        SM_LOG(3, "Setting encryption to WEP due to capability %d \n", *capability);
        cipher[0] = SRM_CIPHER_WEP;
      }
      SM_LOG(3, "auth after extraction=%d,%d,%d,%d", auth[0], auth[1], auth[2], auth[3]);
      SM_LOG(3, "enc after extraction=%d,%d,%d,%d", cipher[0], cipher[1], cipher[2], cipher[3]);
      SM_LOG(3, " Act usBuLen %d\n", length);
    }
  }
  // Swapping a second time undoes the first, so the length must be the same in both calls.
  if (restore) WLAN_Util_ByteSwapBuf(body, length);
  return status;
}
