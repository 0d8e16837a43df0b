// Probe requests of an active scan: the ordered IE table, the template prepared at
// each scan start, one frame per SSID and BSSID laid into a transmit BD image and
// copied by the DXE into transmit work queue 6. Also the small platform hooks the
// engine calls for allocation, time and channel tests.
#include <cstring>

#include "dalsys.h"
#include "hal_context.h"
#include "hal_phy.h"
#include "pwrsave_dma.h"
#include "pwrsave_lock.h"
#include "rf_channel.h"
#include "wlan_log.h"
#include "wlan_scan.h"
#include "wlan_sm.h"

namespace {
// Element setters fill one static table, and the assembler copies its enabled entries, as far as
// the current channel permits them, behind a 24-byte header. A send runs through the SSIDs and,
// for each, the BSSIDs: it rewrites two addresses in the module's header, assembles the template
// afresh and passes it on to be joined with the SSID element and a descriptor.
// WLANSCAN_ProbeIeInit has to supply the image and the table pointer, and
// WLANSCAN_PrepareProbeTemplate the header and rates, before a send. Table, template and image
// exist once, so each frame overwrites the one before it.
constexpr char kLogSource[] = "wlan_tvk_main_dep";
#define PRB_LOG(level, ...) WLAN_LOG(WLAN_MODULE_SRM, (level), __VA_ARGS__)

constexpr uint32_t kTxWq = 6;
constexpr uint8_t kRates11b[] = {0x02, 0x04, 0x0B, 0x16};
constexpr uint8_t kRatesOfdm[] = {0x0C, 0x12, 0x18, 0x24, 0x30, 0x48, 0x60, 0x6C};

// A null channel, which WLANSCAN_CurrentChannel gives outside a channel visit, counts as not
// allowed.
uint32_t ht_allowed(const ScanChannelInfo* c) { return c && (c->flags & (1u << 11)) ? 1 : 0; }
uint32_t vht_allowed(const ScanChannelInfo* c) { return c && (c->flags & (1u << 12)) ? 1 : 0; }

uint8_t g_ssid_buf[34], g_rates_buf[10], g_ext_buf[18], g_ht_buf[28], g_vht_buf[14], g_vendor_buf[256];
// The order here is the order in the frame. WLANSCAN_PrepareProbeTemplate addresses entries 1, 2
// and 5 by position, so moving a row means changing it too. Each capacity must equal the size of
// its buffer, since it is the bound checked before copying; a null last field means the element
// goes out on any channel.
ScanProbeIe g_ies[SCAN_PROBE_IES] = {
    {0, 0, 34, 0, g_ssid_buf, nullptr},       {1, 0, 10, 0, g_rates_buf, nullptr},
    {50, 0, 18, 0, g_ext_buf, nullptr},       {45, 0, 28, 0, g_ht_buf, ht_allowed},
    {191, 0, 14, 0, g_vht_buf, vht_allowed},  {221, 0, 256, 0, g_vendor_buf, nullptr},
};

// The assembled template and the transmit image: the image is copied by the DXE,
// so it lives in chip memory.
uint8_t g_template[SCAN_PROBE_TEMPLATE_MAX];
uint32_t g_template_len;
// The 34 bytes are the largest SSID element, 2 of header and 32 of name, which is added to the
// template only when the frame is built.
constexpr uint32_t kImageSize = SCAN_PROBE_BD_HEADER + SCAN_PROBE_TEMPLATE_MAX + 34 + 2;  // rounded to words
// Stays null until WLANSCAN_ProbeIeInit succeeds; WLANSCAN_SendProbeRequest refuses to run without
// it.
uint8_t* g_image;

void st32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
}  // namespace

ScanProbeIe* WLANSCAN_ProbeIeTable(void) { return g_ies; }

// A repeated call keeps the image already allocated. On failure it returns 1 before the module's
// table pointer is set.
uint32_t WLANSCAN_ProbeIeInit(ScanModule* scan) {
  if (!g_image) {
    void* mem = nullptr;
    if (DALSYS_Malloc(kImageSize, &mem) != DAL_SUCCESS || !mem) return 1;
    g_image = static_cast<uint8_t*>(mem);
  }
  scan->pProbeReqOrderedIeInfo = g_ies;
  return 0;
}

// Stores one element in the entry with the given id. A refused element leaves the stored bytes and
// length as they were, yet the enabled flag still follows the argument, so a call without data
// works as a plain on/off switch. An unknown id changes nothing.
void WLANSCAN_SetProbeReqIe(ScanProbeIe* table, uint8_t id, const uint8_t* data, uint32_t length, uint32_t has_header,
                            uint8_t enable) {
  if (!table) {
    PRB_LOG(2, "Set probe req ie: Invalid IeInfoTable");
    return;
  }
  ScanProbeIe* e = nullptr;
  for (uint32_t i = 0; i < SCAN_PROBE_IES; ++i)
    if (table[i].id == id) e = &table[i];
  if (!e) {
    PRB_LOG(2, "Valid index not found for probe req IE %d", id);
    return;
  }
  // The entry holds the element with its header: 26 HT bytes without one need 28 and just fit,
  // while 9 bare rates need 11 and exceed the 10 of entry 1.
  const uint32_t need = length + (has_header ? 0 : 2);
  // An element given with its header must be exactly that element (the host's HT
  // and VHT capabilities come from outside).
  const bool bad_header = has_header && data && (length < 2 || 2u + data[1] != length || data[0] != id);
  // The limit of 255 keeps a bare body within the single length byte, and also stops a huge length
  // whose sum with 2 would wrap to a small need.
  if (need > e->capacity || !data || !e->buffer || bad_header || (!has_header && length > 255)) {
    if (data || length)
      PRB_LOG(2, "Ignoring set probe req IE %d, %d, %u, %d, %u, %d", id, e->capacity, length, has_header ? 1 : 0,
              need, enable);
  } else {
    uint32_t at = 0;
    if (!has_header) {
      e->buffer[0] = id;
      e->buffer[1] = static_cast<uint8_t>(length);
      at = 2;
    }
    std::memcpy(e->buffer + at, data, length);
    e->length = static_cast<uint16_t>(need);
  }
  e->enabled = enable;
}

// Rebuilds the header, the rate entries and the extra elements. The HT and VHT entries are left
// alone, so they keep what WLANSCAN_SetProbeReqIe last stored.
void WLANSCAN_PrepareProbeTemplate(ScanModule* scan, const uint8_t* bssid, const uint8_t* self_mac, const uint8_t* ie,
                                   uint32_t ie_len, uint32_t add11b, uint32_t addOfdm) {
  uint8_t* h = scan->probe_header;
  std::memset(h, 0, 24);
  // 0x40 marks an 802.11 probe request. The addresses follow at 4 (receiver), 10 (transmitter) and
  // 16 (BSSID); duration and sequence control stay zero from the memset.
  h[0] = 0x40;
  std::memcpy(h + 4, bssid, 6);
  std::memcpy(h + 10, self_mac, 6);
  std::memcpy(h + 16, bssid, 6);
  scan->probe_header_len = 24;
  // Exactly the 4 rates of 11b plus the 8 of OFDM.
  uint8_t rates[12];
  uint32_t n = 0;
  if (add11b)
    for (uint8_t r : kRates11b) rates[n++] = r;
  if (addOfdm)
    for (uint8_t r : kRatesOfdm) rates[n++] = r;
  ScanProbeIe* t = scan->pProbeReqOrderedIeInfo;
  // Supported Rates holds at most 8 rates. Both sets give 12, split into 8 here and 4 in entry 2;
  // one set alone gives 4 or 8 and needs no second element.
  if (n <= 8) {
    // An empty Supported Rates element is still sent.
    t[1].buffer[0] = 1;
    t[1].buffer[1] = static_cast<uint8_t>(n);
    std::memcpy(t[1].buffer + 2, rates, n);
    t[1].length = static_cast<uint16_t>(2 + n);
    t[1].enabled = 1;
    // Clearing the length as well as the flag means that enabling the entry later without data
    // still sends nothing.
    t[2].length = 0;
    t[2].enabled = 0;
  } else {
    WLANSCAN_SetProbeReqIe(t, 1, rates, 8, 0, 1);
    WLANSCAN_SetProbeReqIe(t, 50, rates + 8, n - 8, 0, 1);
  }
  if (ie && ie_len) {
    // The extra elements already carry their headers.
    if (ie_len <= t[5].capacity) {
      std::memcpy(t[5].buffer, ie, ie_len);
      t[5].length = static_cast<uint16_t>(ie_len);
      t[5].enabled = 1;
    } else {
      PRB_LOG(2, "Ignoring set probe req IE %d, %d, %u, %d, %u, %d", 221, t[5].capacity, ie_len, 1, ie_len, 1);
      // Oversized extras are dropped as a whole. The flag must be cleared because the buffer may
      // still hold the elements of an earlier scan.
      t[5].enabled = 0;
    }
  } else {
    t[5].enabled = 0;
  }
}

// cur_chan is a position in chan_map, which in turn holds the index into channels. A position at
// or past chan_count, such as 0xff, means there is no current channel.
const ScanChannelInfo* WLANSCAN_CurrentChannel(const ScanModule* scan) {
  if (scan->cur_chan >= scan->chan_count) return nullptr;
  return &scan->channels[scan->chan_map[scan->cur_chan]];
}

// On failure the length is not written, though dst may already hold part of the template.
uint32_t WLANSCAN_AssembleProbeTemplate(ScanModule* scan, uint8_t* dst, uint32_t* length, uint32_t size) {
  uint32_t n = scan->probe_header_len;
  if (n > size) return 1;
  std::memcpy(dst, scan->probe_header, n);
  const ScanChannelInfo* c = WLANSCAN_CurrentChannel(scan);
  for (uint32_t i = 0; i < SCAN_PROBE_IES; ++i) {
    const ScanProbeIe& e = scan->pProbeReqOrderedIeInfo[i];
    if (!e.enabled || !e.length || !e.buffer) continue;
    // n never exceeds size here, so the subtraction cannot wrap; the comparison also avoids an
    // overflowing sum.
    if (size - n < e.length) {
      PRB_LOG(2, "No enough prb req buf to add next IE Len %d", e.length);
      return 1;
    }
    if (e.allowed && !e.allowed(c)) {
      PRB_LOG(4, "Set probe req IE %d is not allowed to send on current channel", e.id);
      continue;
    }
    std::memcpy(dst + n, e.buffer, e.length);
    n += e.length;
  }
  *length = n;
  return 0;
}

void WLANSCAN_SM_SendAllProbeRequest(ScanModule* scan) {
  const ScanRequestParams* p = scan->params;
  const uint8_t* m = p->self_mac;
  PRB_LOG(4, "%s: selfMac=%02X:%02X:%02X:%02X:%02X:%02X ucNumSsid=%d usNumBssid=%d", "WLANSCAN_SM_SendAllProbeRequest",
          m[0], m[1], m[2], m[3], m[4], m[5], p->num_ssids, p->num_bssid);
  const uint32_t ns = p->num_ssids < SCAN_MAX_SSIDS ? p->num_ssids : SCAN_MAX_SSIDS;
  for (uint32_t i = 0; i < ns; ++i) WLANSCAN_SM_SendSsidProbeRequest(scan, p->self_mac, &p->ssid_list[i]);
}

// Sends one frame per listed BSSID, so an empty BSSID list sends nothing. The transmitter address
// is the one already in the prepared header.
void WLANSCAN_SM_SendSsidProbeRequest(ScanModule* scan, const uint8_t*, const ScanSsid* ssid) {
  static const char* const fn = "WLANSCAN_SM_SendSsidProbeRequest";
  const ScanRequestParams* p = scan->params;
  const uint32_t primary = halPhy_GetPrimaryChannel(&scan->pMac->hphy);
  const uint32_t band = rfGetChannelSubBand(rfGetChannelIdxByFreq(rfGetFreqByChannelNumber(primary)));
  const uint32_t len = ssid->length < 32 ? ssid->length : 32;
  // One byte more than the longest SSID, zeroed, so that the logged text is terminated even at 32
  // bytes.
  char text[33] = {};
  std::memcpy(text, ssid->ssid, len);
  PRB_LOG(4, "%s: SSID %s", fn, text);
  PRB_LOG(4, "%s: SSID l=%d band=%d", fn, len, band);
  const uint32_t p2p = p->vdev_subtype >= 1 && p->vdev_subtype <= 3 ? 1 : 0;
  const uint32_t nb = p->num_bssid < SCAN_MAX_BSSIDS ? p->num_bssid : SCAN_MAX_BSSIDS;
  for (uint32_t b = 0; b < nb; ++b) {
    // Receiver and BSSID are changed in the module's own header, which keeps the last pair after
    // the loop.
    std::memcpy(scan->probe_header + 4, p->bssid_list[b], 6);
    std::memcpy(scan->probe_header + 16, p->bssid_list[b], 6);
    if (WLANSCAN_AssembleProbeTemplate(scan, g_template, &g_template_len, sizeof g_template) != 0) {
      PRB_LOG(2, "Probe request frm generation failed");
      // Only the addresses differ between rounds, so the next BSSID would fail the same way.
      return;
    }
    PRB_LOG(4, "%s: Probe request length=%d", fn, g_template_len);
    WLANSCAN_SendProbeRequest(p->self_sta_idx, g_template, g_template_len, ssid, band, p2p);
  }
}

int32_t WLANSCAN_SendProbeRequest(uint8_t self_sta, const uint8_t* tmpl, uint32_t tmpl_len, const ScanSsid* ssid,
                                  uint32_t band, uint32_t p2p) {
  // A length below 24 would wrap the tmpl_len - 24 copy size further down, and one above the
  // maximum would run past the image.
  if (tmpl_len < 24 || tmpl_len > SCAN_PROBE_TEMPLATE_MAX || !g_image) {
    PRB_LOG(2, "Failed to send probe req invalid len : (%d)", tmpl_len);
    return -1;
  }
  // A null or zero-length SSID yields an element with length 0, the wildcard SSID.
  const uint32_t slen = ssid ? (ssid->length < 32 ? ssid->length : 32) : 0;
  uint8_t* img = g_image;
  std::memset(img, 0, kImageSize);
  uint8_t* f = img + SCAN_PROBE_BD_HEADER;
  std::memcpy(f, tmpl, 24);
  f[24] = 0;
  f[25] = static_cast<uint8_t>(slen);
  if (slen) std::memcpy(f + 26, ssid->ssid, slen);
  std::memcpy(f + 26 + slen, tmpl + 24, tmpl_len - 24);
  // A template of 40 bytes (header 24, rates 10, extended rates 6) with the SSID "abc" gives 40 +
  // 2 + 3 = 45.
  const uint32_t mpdu = tmpl_len + 2 + slen;
  img[3] = 0x19;
  // Header offset 44, header length 24 and data offset 68, which is 44 + 24; the three must change
  // together.
  st32(img + 12, 44u << 16 | 24u << 24 | 68u << 7);
  st32(img + 16, 1u << 12 | mpdu << 16);
  const uint32_t bd_band = band != 0 || p2p ? 3u : 0u;
  // Station index from bit 16, queue 10 from bit 7 and the band bits from bit 12.
  st32(img + 20, static_cast<uint32_t>(self_sta) << 16 | 10u << 7 | bd_band << 12);
  // The copy covers the whole last word: in the swapped layout the frame's final
  // bytes sit at its far end.
  const uint32_t swapped = WLAN_Util_ByteSwapBuf(f, mpdu);
  if (PwrSaveUtility_ConvertMem2BDPDU(img, swapped + SCAN_PROBE_BD_HEADER, kTxWq) != 0) {
    PRB_LOG(2, "%s: DXE copy failed", "WLANSCAN_SendProbeRequest");
    return -1;
  }
  return 0;
}

// --- Platform hooks --------------------------------------------------------------------
uint32_t WLANSCAN_SwTxQueueEmpty(void) { return 1; }
uint32_t WLANSCAN_LastDataActivity(void) { return 0; }
// Either the channel or the request can make the visit passive.
uint32_t WLANSCAN_IsPassiveChannel(const ScanChannelInfo* c, uint32_t control_flags) {
  return (c->flags & SCAN_CHAN_FLAG_PASSIVE) || (control_flags & SCAN_FLAG_PASSIVE) ? 1 : 0;
}
uint32_t WLANSCAN_IsPhyModeAdjusted(const ScanChannelInfo* c) {
  switch (c->flags & 0x3f) {
    case 0: case 4: case 6: case 8: case 9: case 10: return 0;
    default: return 1;
  }
}
void* WLANSCAN_Alloc(uint32_t size) {
  void* p = nullptr;
  return DALSYS_Malloc(size, &p) == DAL_SUCCESS ? p : nullptr;
}
void WLANSCAN_Free(void* pointer) {
  if (pointer) DALSYS_Free(pointer);
}
uint32_t WLANSCAN_Now(void) { return PwrSave_GetTimestamp(nullptr); }
void WLANSCAN_Assert(uint32_t) {}
// Dividing by 1000 gives milliseconds. Unsigned arithmetic carries the difference over one wrap of
// the counter: then = 0xFFFFFC18 and now = 1001 give 2001 - 1 = 2000, so 2 ms.
uint32_t WLANSCAN_ElapsedMs(uint32_t then) {
  const uint32_t now = WLANSCAN_Now();
  return (now >= then ? now - then : now - then - 1) / 1000;
}
