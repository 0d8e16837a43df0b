// The group-key rekey offload: the firmware answers the access point's group-key
// message 1 while the host sleeps (replay counter, key-data decryption with the KEK,
// MIC with the KCK), hands the new key to the HAL and sends message 2. No key byte,
// KEK or KCK is ever logged.
#include <cstring>

#include "cli_log.h"
#include "hal_core.h"
#include "hal_internal.h"
#include "hal_power_msgs.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "pwrsave_bss.h"
#include "pwrsave_dma.h"
#include "pwrsave_engine.h"
#include "pwrsave_lphb.h"
#include "pwrsave_offload.h"
#include "slm_coex.h"
#include "pwrsave_txpath.h"
#include "slm_main.h"
#include "slm_rx_route.h"
#include "wlan_sec.h"
#include "wlan_util_io.h"

namespace {

// Answers a group-key message 1 without the host: PwrSave_HandleGroupKeyM1 filters the frame,
// decrypts its key data, checks its MIC, then builds message 2, passes the key to the HAL and
// transmits, stopping at the first step that fails. The GtkOffloadState in each BSS's offload
// record carries the key, replay counter, counts and last status between these steps.
// PwrSave_GtkOffloadInitBss has to supply the message 2 buffer and PwrSave_GtkOffloadConfigure the
// KEK, KCK and starting counter before a rekey can succeed. g_eapol and the transmit buffer are
// shared by the BSSes, so two messages must not be handled at once.
constexpr uint32_t kLog = CLI_LOG_MODULE_OFFLOAD;
constexpr uint32_t kTxWq = 6;
// 99 is the 4-byte EAPOL header plus a 95-byte key descriptor without key data; the 8-byte
// LLC/SNAP header makes it 107. send_m2 copies whole words, 108 bytes, which the 112-byte buffers
// in g_m2 still cover.
constexpr uint32_t kM2Len = 107, kM2EapolLen = 99;
constexpr uint16_t kInfoPairwise = 1u << 3, kInfoAck = 1u << 7, kInfoMic = 1u << 8, kInfoSecure = 1u << 9;
constexpr uint8_t kSnapEapol[8] = {0xaa, 0xaa, 0x03, 0, 0, 0, 0x88, 0x8e};

// Message 2 of each BSS, and the frame it is sent from (descriptor and header).
uint8_t g_m2[SLM_NUM_BSS][112];
constexpr uint32_t kTxFrameLen = 256;
// The EAPOL frame whose MIC is checked (a copy: the received frame stays as it came).
uint8_t g_eapol[2048];

// Writes through a volatile pointer, because a plain memset of a buffer that is not read again may
// be optimised away and leave key bytes in memory.
void wipe(void* p, size_t n) {
  volatile uint8_t* b = static_cast<volatile uint8_t*>(p);
  for (size_t i = 0; i < n; ++i) b[i] = 0;
}
uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
uint64_t be64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = v << 8 | p[i];
  return v;
}
uint32_t ld32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
// The null and range tests come first, so bss_valid is asked only about an index below
// SLM_NUM_BSS.
bool bss_ok(const tHalBssEntry* bss) {
  return bss && bss->bssIdx < SLM_NUM_BSS && hal_table::bss_valid(halGetMacContext(), bss->bssIdx);
}

// The key data decrypted into o->keyData and the GTK (and an IGTK, logged only)
// found in it; false when nothing usable came out.
bool decrypt_key_data(PwrSaveOffloadBss* o, const uint8_t* desc, uint16_t info, uint32_t len) {
  GtkOffloadState& g = o->gtk;
  const uint8_t* kek = o->gtkCfg + 16;
  const uint8_t* data = desc + 95;
  uint32_t plain = 0;
  // Key descriptor version 2 means AES key wrap, whose output is 8 bytes shorter than its input:
  // 56 bytes of key data give 48 plain bytes. The len < 8 test keeps that subtraction from
  // wrapping.
  if ((info & 7) == 2) {
    cliLogPrintf(kLog, 3, "AES-decrypt\n");
    if (len < 8 || wlan_sec_aes_unwrap(1, kek, data, len, o->keyData) != 0) return false;
    plain = len - 8;
  } else {
    cliLogPrintf(kLog, 3, "RC4-decrypt\n");
    uint8_t key[32];
    // The RC4 key is the 16-byte IV from the message followed by the 16-byte KEK, so it differs
    // per message; the local copy is wiped after use.
    std::memcpy(key, desc + 45, 16);
    std::memcpy(key + 16, kek, 16);
    std::memset(o->keyData, 0, sizeof o->keyData);
    wlan_sec_arc4(0, key, 32, data, len, o->keyData);
    wipe(key, sizeof key);
    plain = len;
  }
  const uint8_t* d = o->keyData;
  if (desc[0] == 2) {
    bool gtkFound = false, igtkFound = false;
    // Elements {id, length, body}; one that runs past the plain data ends the scan.
    for (uint32_t pos = 0; pos + 2 <= plain && pos + 2 + d[pos + 1] <= plain; pos += 2u + d[pos + 1]) {
      const uint8_t* e = d + pos;
      const uint32_t elen = e[1];
      // Skips whatever is not a key element of OUI 00-0f-ac with a body over 20 bytes. Padding
      // passes through here too: with 48 plain bytes, a 16-byte GTK takes 24 (length 22), then dd
      // 00 is stepped over as an empty element, and the zeros after it two bytes at a time.
      if (e[0] != 0xdd || elen <= 20 || e[2] != 0x00 || e[3] != 0x0f || e[4] != 0xac) continue;
      if (e[5] == 1 && !gtkFound) {
        gtkFound = true;
        // The body is OUI (3), type (1), key id (1), a reserved byte and the key, so length 22
        // means a 16-byte key. A key over 32 bytes is not stored but still counts as the GTK
        // found, so gtkKeyLen stays 0 and the message fails.
        const uint32_t klen = elen - 6;
        cliLogPrintf(kLog, 3, "WPA2-GTK %d,%d\n", e[6] & 3, static_cast<int>(klen));
        if (klen <= 32) {
          g.gtkKeyId = e[6] & 3;
          std::memcpy(g.aGtk, e + 8, klen);
          g.gtkKeyLen = static_cast<uint8_t>(klen);
        }
      } else if (e[5] == 9 && !igtkFound) {
        igtkFound = true;
        cliLogPrintf(kLog, 3, "WPA2-iGTK %d,%d\n", e[6], static_cast<int>(elen - 6));
        cliLogPrintf(kLog, 3, "WPA2-iGTK %d,%d ** not plumbing ** \n", e[6], static_cast<int>(elen - 6));
      }
    }
  } else if (plain <= 32 && plain > 0) {
    g.gtkKeyId = static_cast<uint8_t>(info >> 4 & 3);
    std::memcpy(g.aGtk, d, plain);
    g.gtkKeyLen = static_cast<uint8_t>(plain);
    cliLogPrintf(kLog, 3, "WPA-GTK %d,%d\n", g.gtkKeyId, static_cast<int>(plain));
  }
  // Works as the "nothing found" test only because the caller zeroes gtkKeyLen first; a length
  // left from an earlier rekey would pass for a new key.
  if (g.gtkKeyLen == 0) {
    cliLogPrintf(kLog, 2, "GTK key info not found in M1 message!\n");
    return false;
  }
  return true;
}

// Builds the HAL message: sender address at 8, key count at 14, 52-byte key records from 15, BSS
// index at 119. Returns 7 when there is no key or the send fails.
uint32_t install_keys(const PwrSaveOffloadBss* o, const uint8_t sa[6], tHalBssEntry* bss) {
  if (!bss_ok(bss)) return 7;
  const GtkOffloadState& g = o->gtk;
  uint8_t m[PWRSAVE_INSTALL_KEYS_LEN] = {};
  m[0] = static_cast<uint8_t>(PWRSAVE_INSTALL_KEYS_MSG);
  m[1] = static_cast<uint8_t>(PWRSAVE_INSTALL_KEYS_MSG >> 8);
  m[2] = static_cast<uint8_t>(PWRSAVE_INSTALL_KEYS_LEN);
  std::memcpy(m + 8, sa, 6);
  uint32_t n = 0;
  auto entry = [&](uint8_t type, uint8_t id, const uint8_t* key, uint8_t len) {
    // e starts 7 bytes before the record, so record 0 begins at byte 15 and record 1 at 67; two
    // records end at 118, just before the BSS index. A 32-byte key fills e + 10 to e + 41 exactly,
    // and one byte more would run into the sequence counter's length at e[42].
    uint8_t* e = m + 8 + 52 * n;
    e[7] = type;
    e[8] = id;
    e[9] = len;
    std::memcpy(e + 10, key, len);
    e[42] = 8;
    std::memcpy(e + 43, g.aRsc, 8);
    ++n;
  };
  PwrSaveOffloadBss* w = PwrSave_GetOffloadBss(bss->bssIdx);
  if (g.gtkKeyLen) {
    cliLogPrintf(kLog, 3, "Add new GTK %d,%d\n", g.gtkKeyId, g.gtkKeyLen);
    entry(1, g.gtkKeyId, g.aGtk, g.gtkKeyLen);
    ++w->gtk.uGtkInstallCnt;
  }
  if (g.igtkKeyLen) {
    cliLogPrintf(kLog, 3, "Plumb iGTK %d,%d\n", g.igtkKeyId, g.igtkKeyLen);
    entry(2, g.igtkKeyId, g.aIgtk, g.igtkKeyLen);
    ++w->gtk.uIgtkInstallCnt;
  }
  if (n == 0) {
    cliLogPrintf(kLog, 2, "No GTK Keys!\n");
    return 7;
  }
  m[14] = static_cast<uint8_t>(n);
  m[119] = bss->bssIdx;
  const uint32_t rc = slmSendMsgToHal(m, PWRSAVE_INSTALL_KEYS_LEN, 0, 1);
  // Wiped before the result is looked at, so the key copy leaves the stack on failure as well.
  wipe(m, sizeof m);
  if (rc != 0) {
    cliLogPrintf(kLog, 1, "GTK: failed to send message to plumb keys:%d\n", static_cast<int>(rc));
    return 7;
  }
  cliLogPrintf(kLog, 3, "Sent install keys SLM message (cnt:%d) \n", static_cast<int>(w->gtk.uGtkInstallCnt));
  return 0;
}

// Wraps the message 2 prepared in pM2Buf in a descriptor and an 802.11 header and queues it.
// Returns 9 when the BSS, peer, message or buffer is missing or the frame does not fit.
uint32_t send_m2(PwrSaveOffloadBss* o, const uint8_t ta[6], const uint8_t sa[6], tHalBssEntry* bss) {
  GtkOffloadState& g = o->gtk;
  cliLogPrintf(kLog, 3, "Transmit M2 len:%d", static_cast<int>(g.uM2Len));
  if (!bss_ok(bss) || !hal_table::sta_valid(halGetMacContext(), bss->peerStaIdx)) return 9;
  if (g.uM2Len == 0 || !g.pM2Buf) {
    cliLogPrintf(kLog, 2, "Nothing to transmit!\n");
    return 9;
  }
  tHalStaEntry* peer = &hal_table::g_sta[bss->peerStaIdx];
  const bool qos = (peer->flags & 0x10) != 0;
  uint8_t opt[12] = {};
  opt[0] = static_cast<uint8_t>(PWRSAVE_TXBD_ENCRYPT | (qos ? PWRSAVE_TXBD_QOS : 0));
  opt[8] = static_cast<uint8_t>(g.uM2Len);
  opt[9] = static_cast<uint8_t>(g.uM2Len >> 8);
  uint8_t* const tx = PwrSave_OffloadTxBuf();
  if (!tx) return 9;
  std::memset(tx, 0, kTxFrameLen);
  PwrSave_PrepareTxBd(tx, opt, peer);
  const uint32_t w3 = ld32(tx + 12);
  // The offsets are read back from the descriptor that PwrSave_PrepareTxBd has just filled, so
  // header and body land where the descriptor says they are.
  const uint32_t hdrOff = w3 >> 16 & 0xff, hdrLen = w3 >> 24, dataOff = w3 >> 7 & 0x1ff;
  const uint32_t swapped = (g.uM2Len + 3) & ~3u;
  if (hdrOff + hdrLen > dataOff || dataOff + swapped > kTxFrameLen) return 9;
  // The body in the stored word order; the header likewise, from air-order bytes.
  uint8_t air[32] = {};
  // QoS data or plain data, going to the access point. The protected bit follows the BSS's key
  // state, and the QoS control bytes stay zero from the initialiser.
  air[0] = qos ? 0x88 : 0x08;
  air[1] = static_cast<uint8_t>(0x01 | (gHalPowerParams.bss[bss->bssIdx].keyState[1] ? 0x40 : 0));
  std::memcpy(air + 4, sa, 6);
  std::memcpy(air + 10, hal_table::g_sta[bss->selfStaIdx].mac, 6);
  std::memcpy(air + 16, ta, 6);
  auto stored = [](uint8_t* base, uint32_t at, const uint8_t* src, uint32_t n) {
    // Reverses the bytes within each 32-bit word: position 4 goes to 7, 5 to 6, 6 to 5 and 7 to 4.
    for (uint32_t i = 0; i < n; ++i) base[((at + i) & ~3u) + 3 - ((at + i) & 3)] = src[i];
  };
  stored(tx, hdrOff, air, hdrLen);
  stored(tx, dataOff, g.pM2Buf, swapped);
  // Whole words: the frame is stored word-reversed, its last bytes at the last word's start.
  (void)PwrSaveUtility_ConvertMem2BDPDU(tx, (dataOff + g.uM2Len + 3) & ~3u, kTxWq);
  WLAN_Util_BusyWait(1000);
  return 0;
}

}  // namespace

// Routing reason 0x10 is shared by all these features, so it is worked out from all of them each
// time; clearing it when one goes off would take frames from another still on. Call this after the
// flags have changed.
void PwrSave_OffloadUpdateRouting(uint32_t bssIdx) {
  const PwrSaveOffloadBss* o = PwrSave_GetOffloadBss(bssIdx);
  const PwrSaveBssPsInfo* p = PwrSave_GetBssPsInfo(bssIdx);
  if (!o) return;
  const bool on = o->hostSuspend || o->arpMode || o->nsMode || o->gtkCfg[0] || PwrSave_LphbEnabled(bssIdx) ||
                  (p && (p->ucSwMcFilter || p->ucSwBcFilter));
  Common_UpdateDpuRxRoutingBitmap(static_cast<uint8_t>(bssIdx), 0x10, on ? 1 : 0);
}

// A null cfg or a zero first byte disables the offload. Byte 0 enables, 8-15 hold the replay
// counter, 16-31 the KEK and 32-47 the KCK. Disabling keeps the counts, so
// PwrSave_GtkOffloadGetInfo can still report them.
uint32_t PwrSave_GtkOffloadConfigure(const uint8_t* cfg, uint32_t bssIdx) {
  PwrSaveOffloadBss* o = PwrSave_GetOffloadBss(bssIdx);
  if (!o) return 0;
  PwrSaveBssPsInfo* p = PwrSave_GetBssPsInfo(bssIdx);
  if (p) p->uWakeState &= ~2u;
  const bool enable = cfg && cfg[0];
  if (enable) {
    std::memcpy(o->gtkCfg, cfg, PWRSAVE_GTK_CFG_LEN);
    GtkOffloadState& g = o->gtk;
    g.uM2Len = 0;
    g.gtkKeyLen = g.igtkKeyLen = 0;
    g.uM2SentCnt = g.uGtkInstallCnt = g.uIgtkInstallCnt = g.uLastStatus = 0;
    uint64_t rc = 0;
    // The host's counter is little-endian, unlike the big-endian one in message 1. With 41
    // configured, the first message accepted must carry at least 42.
    for (int i = 7; i >= 0; --i) rc = rc << 8 | cfg[8 + i];
    g.ullReplayCounter = rc;
    // The counter stays out of the log: the line shows the enable byte.
    cliLogPrintf(kLog, 2, "GTK-en (new rc:%d)", 1);
  } else {
    cliLogPrintf(kLog, 2, "GTK-dis");
  }
  // Stored as exactly 0 or 1 whatever the host sent, and before the routing update, which reads
  // it.
  o->gtkCfg[0] = enable ? 1 : 0;
  if (p) p->ucGtkOffload = o->gtkCfg[0];
  PwrSave_OffloadUpdateRouting(bssIdx);
  return 0;
}

// Layout: last status at 4, replay counter at 8, messages sent at 16, GTK installs at 20, IGTK
// installs at 24, the rest zero. An unknown BSS yields all zeros and still returns 0.
uint32_t PwrSave_GtkOffloadGetInfo(uint8_t out[32], uint32_t bssIdx) {
  std::memset(out, 0, 32);
  const PwrSaveOffloadBss* o = PwrSave_GetOffloadBss(bssIdx);
  if (!o) return 0;
  const GtkOffloadState& g = o->gtk;
  std::memcpy(out + 8, &g.ullReplayCounter, 8);
  std::memcpy(out + 16, &g.uM2SentCnt, 4);
  std::memcpy(out + 20, &g.uGtkInstallCnt, 4);
  std::memcpy(out + 24, &g.uIgtkInstallCnt, 4);
  std::memcpy(out + 4, &g.uLastStatus, 4);
  return 0;
}

uint32_t PwrSave_GtkOffloadInitBss(tHalBssEntry* bss) {
  if (!bss_ok(bss)) return 25;
  PwrSave_GetOffloadBss(bss->bssIdx)->gtk.pM2Buf = g_m2[bss->bssIdx];
  PwrSave_OffloadAllocTxBuf();
  return 0;
}

// Returns 0 when message 2 went out, 1 when the rekey is left to the host, 2 for a bad MIC, 3 for
// failed decryption, 4 for a replay, 7 for the key install, 9 for the transmit, 10 for a malformed
// descriptor and 11 for the wrong key-information bits.
uint32_t PwrSave_HandleGroupKeyM1(const uint8_t ta[6], const uint8_t sa[6], const uint8_t* eapol,
                                  const uint8_t* desc, uint32_t descLen, tHalBssEntry* bss) {
  if (!bss_ok(bss) || descLen == 0 || (desc[0] != 2 && desc[0] != 254) || descLen < 96) return 10;
  const uint32_t keyDataLen = be16(desc + 93);
  if (descLen < keyDataLen + 95) return 10;
  const uint16_t info = be16(desc + 1);
  if ((info & kInfoPairwise) || !(info & kInfoSecure) || !(info & kInfoMic) || !(info & kInfoAck)) return 11;
  PwrSaveOffloadBss* o = PwrSave_GetOffloadBss(bss->bssIdx);
  if (!o->gtkCfg[0]) return 1;
  GtkOffloadState& g = o->gtk;
  // Results returned through done are what the host later reads as last status. The earlier
  // returns bypass it, so a frame that is not a group message 1 leaves the previous status alone.
  auto done = [&](uint32_t result) {
    g.uLastStatus = result;
    return result;
  };
  g.gtkKeyLen = g.igtkKeyLen = 0;
  if (!gHalPowerParams.bss[bss->bssIdx].keyState[1]) {
    cliLogPrintf(kLog, 2, "Initial GTK Handshake. Push to host.\n");
    return done(1);
  }
  const uint64_t counter = be64(desc + 5);
  // An equal counter is refused too, so a repeat of the last accepted message is not answered
  // again.
  if (counter <= g.ullReplayCounter) {
    cliLogPrintf(kLog, 2, "GTK Replay!\n");
    return done(4);
  }
  // The key data is decrypted as long as the low byte of its length says.
  if (!decrypt_key_data(o, desc, info, keyDataLen & 0xff)) {
    cliLogPrintf(kLog, 2, "GTK Decrypt failure!\n");
    return done(3);
  }
  // The MIC over the whole EAPOL frame with the MIC field zeroed; a frame longer than
  // the bytes received cannot be checked.
  const uint32_t eapolLen = be16(eapol + 2) + 4u;
  const uint32_t micAt = static_cast<uint32_t>(desc - eapol) + 77;
  bool micOk = false;
  // The length claimed by the EAPOL header must fit the bytes received and the copy buffer, and
  // must reach past the MIC. With the descriptor 4 bytes in, the MIC sits at 81 and the frame
  // needs at least 97 bytes.
  if (eapolLen <= descLen + static_cast<uint32_t>(desc - eapol) && eapolLen <= sizeof g_eapol && micAt + 16 <= eapolLen) {
    std::memcpy(g_eapol, eapol, eapolLen);
    std::memset(g_eapol + micAt, 0, 16);
    uint8_t mic[16] = {};
    const uint32_t version = info & 7;
    // Any other version leaves micOk false, so past this check the version is 1 or 2 and the
    // choice of hash for message 2 needs no third case.
    if (version == 1 || version == 2) {
      micOk = wlan_sec_cal_keymic(version == 1 ? WLAN_SEC_HMAC_MD5 : WLAN_SEC_HMAC_SHA1, o->gtkCfg + 32, g_eapol,
                                  eapolLen, mic) == 0 &&
              std::memcmp(mic, desc + 77, 16) == 0;
    }
  }
  // Decryption has already put the key into the shared state, so a failed MIC must take it out
  // again before anything can install it.
  if (!micOk) {
    g.gtkKeyLen = 0;
    wipe(g.aGtk, sizeof g.aGtk);
    cliLogPrintf(kLog, 2, "GTK MIC error!\n");
    return done(2);
  }
  // Only a message whose MIC holds moves the replay counter on.
  g.ullReplayCounter = counter;
  std::memcpy(g.aRsc, desc + 61, 8);
  cliLogPrintf(kLog, 3, "GTK key %d, length %d\n", g.gtkKeyId, g.gtkKeyLen);
  // Message 2.
  if (g.pM2Buf) {
    uint8_t* m = g.pM2Buf;
    std::memset(m, 0, kM2Len);
    std::memcpy(m, kSnapEapol, 8);
    uint8_t* e = m + 8;
    e[0] = 1;
    e[1] = 3;
    e[2] = 0;
    e[3] = 95;
    e[4] = desc[0];
    // Keeps the version and drops the ack bit: 0x1382 in message 1 becomes 0x0302.
    const uint16_t m2Info = static_cast<uint16_t>((info & 7) | kInfoMic | kInfoSecure);
    e[5] = static_cast<uint8_t>(m2Info >> 8);
    e[6] = static_cast<uint8_t>(m2Info);
    // Message 2 echoes the counter of the message it answers. It has to be in place before the MIC
    // is computed, while the MIC field is still zero from the memset.
    std::memcpy(e + 4 + 5, desc + 5, 8);
    uint8_t mic[16] = {};
    wlan_sec_cal_keymic((info & 7) == 1 ? WLAN_SEC_HMAC_MD5 : WLAN_SEC_HMAC_SHA1, o->gtkCfg + 32, e, kM2EapolLen, mic);
    std::memcpy(e + 4 + 77, mic, 16);
    g.uM2Len = kM2Len;
  }
  // The key goes to the HAL first: if that fails, no message 2 tells the access point that the
  // station has the new key.
  if (const uint32_t rc = install_keys(o, sa, bss)) return done(rc);
  if (const uint32_t rc = send_m2(o, ta, sa, bss)) return done(rc);
  ++g.uM2SentCnt;
  cliLogPrintf(kLog, 3, "GTK M2 Sent \n");
  return done(0);
}
