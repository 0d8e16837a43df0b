// The beacon and probe-response parser on bodies built with scapy
// (testdata/make_parser_frames.py), laid out as the receive buffers hold them
// (big-endian 32-bit words): the security table, the element checks, the
// restore flag.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

#include "diag_test_support.h"
#include "firmware_test.h"
#include "wlan_srm_parser.h"

namespace {

#include "testdata/parser_frames.inc"

// A body as the BD holds it: every 32-bit word byte-reversed, the last one whole.
struct WordBody {
  explicit WordBody(const std::vector<uint8_t>& air) : length(static_cast<uint32_t>(air.size())) {
    words.assign((air.size() + 3) / 4, 0);
    auto* b = reinterpret_cast<uint8_t*>(words.data());
    for (size_t i = 0; i < air.size(); ++i) b[(i & ~size_t{3}) + 3 - (i & 3)] = air[i];
  }
  uint8_t* data() { return reinterpret_cast<uint8_t*>(words.data()); }
  std::vector<uint8_t> bytes() const {
    auto* b = reinterpret_cast<const uint8_t*>(words.data());
    return std::vector<uint8_t>(b, b + words.size() * 4);
  }
  std::vector<uint32_t> words;
  uint32_t length;
};

struct Parsed {
  uint32_t status;
  uint8_t ssid[33];
  uint8_t ssid_len;
  uint32_t auth[SRM_AUTH_COUNT];
  uint32_t cipher[SRM_CIPHER_COUNT];
  uint16_t cap;
};
// `length`: the body's length when the buffer holds more (0: all of it).
Parsed parse(const std::vector<uint8_t>& air, uint32_t channel, uint32_t restore = 1, uint32_t length = 0) {
  WordBody b(air);
  Parsed p{};
  std::memset(p.auth, 0xEE, sizeof p.auth);
  std::memset(p.cipher, 0xEE, sizeof p.cipher);
  p.status = WLANSRM_SM_ParseManagementFrame(b.data(), length ? length : b.length, p.ssid, &p.ssid_len, p.auth,
                                             p.cipher, &p.cap, channel, restore);
  return p;
}

FW_TEST(SrmParser, SecurityOfTheFirstElementFound) {
  diag_test::boot(chip);
  struct Case {
    const char* name;
    const std::vector<uint8_t>& body;
    uint32_t channel;
    std::vector<uint32_t> auth, cipher;  // the first entries; the rest stay 1
  } cases[] = {
      {"rsn ccmp+tkip psk", kBodyRsnCcmpTkipPsk, 6, {5}, {4, 3}},
      {"rsn 802.1x after ht", kBodyRsn8021x, 6, {4}, {4}},
      {"wpa psk tkip", kBodyWpaPskTkip, 6, {3}, {3}},
      {"wapi", kBodyWapi, 6, {9}, {5}},
      {"protection bit only", kBodyPrivacyOnly, 6, {1}, {2}},
      {"no protection bit: rsn ignored", kBodyOpen, 6, {1}, {1}},
      {"wpa before rsn", kBodyWpaThenRsn, 6, {3}, {3}},
      {"rsn before wpa", kBodyRsnThenWpa, 6, {4}, {4}},
      {"5 GHz without ds", kBodyNoDs, 36, {5}, {4, 3}},
      {"unknown channel without ds", kBodyNoDs, 0, {5}, {4, 3}},
      {"channel 15 without ds: not 2.4 GHz", kBodyNoDs, 15, {5}, {4, 3}},
      {"rsn with five pairwise suites: not reported, wep by capability", kBodyRsnFivePairwise, 6, {1}, {2}},
      {"probe response", kBodyProbeRsp, 6, {5}, {4, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Parsed p = parse(c.body, c.channel);
    ASSERT_EQ(p.status, SRM_PARSE_OK);
    for (uint32_t i = 0; i < SRM_AUTH_COUNT; ++i) EXPECT_EQ(p.auth[i], i < c.auth.size() ? c.auth[i] : 1u) << i;
    for (uint32_t i = 0; i < SRM_CIPHER_COUNT; ++i)
      EXPECT_EQ(p.cipher[i], i < c.cipher.size() ? c.cipher[i] : 1u) << i;
  }
  Parsed p = parse(kBodyRsnCcmpTkipPsk, 6);
  EXPECT_EQ(p.ssid_len, 3);
  EXPECT_STREQ(reinterpret_cast<const char*>(p.ssid), "abc");
  EXPECT_EQ(p.cap, 0x0411);
}

FW_TEST(SrmParser, RejectedFrames) {
  diag_test::boot(chip);
  struct Case {
    const char* name;
    std::vector<uint8_t> body;
    uint32_t channel;
  } cases[] = {
      {"ds channel 7 heard on 6", kBodyDs7, 6},
      {"2.4 GHz without ds", kBodyNoDs, 6},
      {"channel 1 without ds", kBodyNoDs, 1},
      {"channel 14 without ds", kBodyNoDs, 14},
      {"ssid of 33 bytes", kBodySsid33, 6},
      {"ssid not first", kBodySsidNotFirst, 6},
      {"no supported rates", kBodyNoRates, 6},
      {"element running past the end", kBodyCorruptTail, 6},
      {"ssid running past the end", std::vector<uint8_t>(kBodyRsnCcmpTkipPsk.begin(), kBodyRsnCcmpTkipPsk.begin() + 15), 6},
      {"no element", std::vector<uint8_t>(kBodyRsnCcmpTkipPsk.begin(), kBodyRsnCcmpTkipPsk.begin() + 12), 6},
      {"shorter than the fixed fields", std::vector<uint8_t>(11, 0), 6},
      {"longer than 450", [] {
         std::vector<uint8_t> b = kBodyPrivacyOnly;
         b.resize(451, 0);
         return b;
       }(), 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Parsed p = parse(c.body, c.channel);
    EXPECT_EQ(p.status, SRM_PARSE_REJECTED);
  }
  // A rejection still leaves the lists saying "nothing found".
  Parsed p = parse(kBodyDs7, 6);
  EXPECT_EQ(p.auth[0], 1u);
  EXPECT_EQ(p.cipher[3], 1u);
  uint8_t ssid[33];
  uint8_t len;
  uint32_t auth[16], cipher[4];
  uint16_t cap;
  EXPECT_EQ(WLANSRM_SM_ParseManagementFrame(nullptr, 40, ssid, &len, auth, cipher, &cap, 6, 1), SRM_PARSE_REJECTED);
}

// The element walk stops at the body's length: a WPA element in the buffer behind it
// is neither read nor taken for a corrupted element.
FW_TEST(SrmParser, TheWalkEndsAtTheBodysLength) {
  diag_test::boot(chip);
  std::vector<uint8_t> air = kBodyPrivacyOnly;
  air.insert(air.end(), kBodyWpaPskTkip.end() - 24, kBodyWpaPskTkip.end());
  ASSERT_EQ(air[kBodyPrivacyOnly.size()], 221);
  const Parsed p = parse(air, 6, 1, static_cast<uint32_t>(kBodyPrivacyOnly.size()));
  EXPECT_EQ(p.status, SRM_PARSE_OK);
  EXPECT_EQ(p.auth[0], 1u);
  EXPECT_EQ(p.cipher[0], 2u);  // WEP by the capability alone
}

// An RSN element of 17 AKM suites lists more than the 16 kept: its AKM list is not
// copied (every auth type stays open) while the pairwise list before it is.
FW_TEST(SrmParser, SeventeenAkmSuitesAreNotCopied) {
  diag_test::boot(chip);
  std::vector<uint8_t> rsn = {48, 0, 1, 0, 0x00, 0x0f, 0xac, 4, 1, 0, 0x00, 0x0f, 0xac, 4};
  for (uint8_t akms : {uint8_t{16}, uint8_t{17}}) {
    SCOPED_TRACE(int(akms));
    std::vector<uint8_t> e = rsn;
    e.push_back(akms);
    e.push_back(0);
    for (uint8_t i = 0; i < akms; ++i) e.insert(e.end(), {0x00, 0x0f, 0xac, 2});
    e[1] = static_cast<uint8_t>(e.size() - 2);
    std::vector<uint8_t> air = kBodyPrivacyOnly;
    air.insert(air.end(), e.begin(), e.end());
    const Parsed p = parse(air, 6);
    ASSERT_EQ(p.status, SRM_PARSE_OK);
    EXPECT_EQ(p.auth[0], akms == 16 ? 5u : 1u);
    EXPECT_EQ(p.auth[15], akms == 16 ? 5u : 1u);
    EXPECT_EQ(p.cipher[0], 4u);
  }
}

// A frequency-hopping element before the DS element on 2.4 GHz is stepped over whole:
// the DS element is found behind it, and the walk to the RSN element at the very
// end of the body keeps its count of the bytes left.
FW_TEST(SrmParser, AHoppingElementIsSteppedOver) {
  diag_test::boot(chip);
  const std::vector<uint8_t> air = kBodyRsnCcmpTkipPsk;
  const size_t ds = 12 + 5 + 10;  // fixed fields, SSID "abc", eight rates
  ASSERT_EQ(air[ds], 3);
  std::vector<uint8_t> hopping(air.begin(), air.begin() + ds);
  hopping.insert(hopping.end(), {2, 5, 0x07, 0x00, 1, 2, 3});  // dwell 7 TU, set, pattern, index
  hopping.insert(hopping.end(), air.begin() + ds, air.end());
  const Parsed p = parse(hopping, 6);
  ASSERT_EQ(p.status, SRM_PARSE_OK);
  EXPECT_EQ(p.auth[0], 5u);
  EXPECT_EQ(p.cipher[0], 4u);
  EXPECT_EQ(p.cipher[1], 3u);
}

// The SSID element must lie inside the body's length, whatever the buffer holds
// behind it: here a body of 16 bytes whose SSID claims 5 bytes with 2 present, the
// buffer going on (in the order the parser reads it) with rates and a DS element.
FW_TEST(SrmParser, AnSsidPastTheLengthIsRejectedWhateverFollows) {
  diag_test::boot(chip);
  std::vector<uint8_t> air(kBodyOpen.begin(), kBodyOpen.begin() + 12);
  air.insert(air.end(), {0, 5, 'a', 'b'});
  air.resize(32, 0);
  WordBody b(air);
  const uint8_t behind[] = {'c', 'd', 'e', 1, 1, 0x82, 3, 1, 6};
  std::memcpy(b.data() + 16, behind, sizeof behind);
  uint8_t ssid[33];
  uint8_t len = 0;
  uint32_t auth[16], cipher[4];
  uint16_t cap = 0;
  EXPECT_EQ(WLANSRM_SM_ParseManagementFrame(b.data(), 16, ssid, &len, auth, cipher, &cap, 6, 1), SRM_PARSE_REJECTED);
}

// The security elements read alone: a CCKM AKM suite (00-40-96, type 0) in either
// element, and an AKM list that claims one suite more than the element holds, which
// is not read even though the buffer goes on with suite bytes.
FW_TEST(SrmParser, SecurityElementsReadAlone) {
  diag_test::boot(chip);
  struct Row {
    const char* name;
    std::vector<uint8_t> element;  // id, length, body, then whatever the buffer holds after it
    uint32_t auth0, cipher0;
  };
  const Row rows[] = {
      {"rsn cckm", {48, 18, 1, 0, 0, 0x0f, 0xac, 4, 1, 0, 0, 0x0f, 0xac, 4, 1, 0, 0, 0x40, 0x96, 0}, 11, 4},
      {"wpa cckm", {221, 22, 0, 0x50, 0xf2, 1, 1, 0, 0, 0x50, 0xf2, 2, 1, 0, 0, 0x50, 0xf2, 2, 1, 0, 0, 0x40, 0x96, 0},
       10, 3},
      {"rsn of another oui's type 0", {48, 18, 1, 0, 0, 0x0f, 0xac, 4, 1, 0, 0, 0x0f, 0xac, 4, 1, 0, 0, 0x0f, 0xac, 0},
       1, 4},
      {"rsn pairwise suite of a vendor oui", {48, 18, 1, 0, 0, 0x0f, 0xac, 4, 1, 0, 0x11, 0x22, 0x33, 4, 1, 0, 0, 0x0f, 0xac, 2},
       5, 1},
      {"rsn akm list one suite short",
       {48, 18, 1, 0, 0, 0x0f, 0xac, 4, 1, 0, 0, 0x0f, 0xac, 4, 2, 0, 0, 0x0f, 0xac, 2, 0, 0x0f, 0xac, 2},
       1, 4},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    uint32_t auth[SRM_AUTH_COUNT], cipher[SRM_CIPHER_COUNT];
    std::fill(std::begin(auth), std::end(auth), 1u);
    std::fill(std::begin(cipher), std::end(cipher), 1u);
    EXPECT_EQ(WLANSRM_SM_ParseGenericIE(r.element.data(), r.element[1], auth, cipher), 0);
    EXPECT_EQ(auth[0], r.auth0);
    EXPECT_EQ(auth[1], 1u);
    EXPECT_EQ(cipher[0], r.cipher0);
  }
}

FW_TEST(SrmParser, RestoreFlagKeepsTheBody) {
  diag_test::boot(chip);
  for (const std::vector<uint8_t>* air : {&kBodyRsnCcmpTkipPsk, &kBodyDs7, &kBodySsid33, &kBodyWapi}) {
    WordBody b(*air);
    const std::vector<uint8_t> before = b.bytes();
    uint8_t ssid[33];
    uint8_t len;
    uint32_t auth[16], cipher[4];
    uint16_t cap;
    WLANSRM_SM_ParseManagementFrame(b.data(), b.length, ssid, &len, auth, cipher, &cap, 6, 1);
    EXPECT_EQ(b.bytes(), before);
    // Without the flag the body is left in byte order.
    WLANSRM_SM_ParseManagementFrame(b.data(), b.length, ssid, &len, auth, cipher, &cap, 6, 0);
    EXPECT_EQ(std::vector<uint8_t>(b.data(), b.data() + air->size()), *air);
  }
}

FW_TEST(SrmParser, GenericElementLengths) {
  diag_test::boot(chip);
  uint32_t auth[16], cipher[4];
  const uint8_t rsn_short[] = {48, 5, 1, 0, 0, 0x0F, 0xAC};
  EXPECT_EQ(WLANSRM_SM_ParseGenericIE(rsn_short, 5, auth, cipher), -1);
  const uint8_t other[] = {45, 6, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(WLANSRM_SM_ParseGenericIE(other, 6, auth, cipher), -1);
  std::vector<uint8_t> wpa_long(2 + 49, 0);
  wpa_long[0] = 221;
  wpa_long[1] = 49;
  EXPECT_EQ(WLANSRM_SM_ParseGenericIE(wpa_long.data(), 49, auth, cipher), -1);
  // Version and group only: nothing listed, the lists untouched.
  const uint8_t rsn_group_only[] = {48, 6, 1, 0, 0, 0x0F, 0xAC, 4};
  auth[0] = cipher[0] = 77;
  EXPECT_EQ(WLANSRM_SM_ParseGenericIE(rsn_group_only, 6, auth, cipher), 0);
  EXPECT_EQ(auth[0], 77u);
  EXPECT_EQ(cipher[0], 77u);
}

}  // namespace
