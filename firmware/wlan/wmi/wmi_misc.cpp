// The WMI start-up handshake: the firmware-initialisation requests (NV download,
// configuration download answered by WMI_SERVICE_READY, HAL stop), WMI_INIT answered
// by WMI_READY with the version handshake, and the test commands of the misc group.
#include <cstring>

#include "hal_cfg.h"
#include "hal_context.h"
#include "hal_core.h"
#include "hal_feat_caps.h"
#include "hal_nv.h"
#include "hal_phy.h"
#include "phy_rf_config.h"
#include "hal_named_only.h"
#include "wmi_callees.h"
#include "wlan_log.h"
#include "wlan_pal.h"
#include "wmi_msg.h"

namespace {
// Carries the start-up exchange with the host in two stages. A configuration download starts the
// HAL, loads the feature capabilities and sends the service-ready event; WMI_INIT then brings the
// message layer up if it is not running and answers with the ready event. Both events are laid out
// by hand at fixed byte offsets and leave through WLANWMI_MessageHandler inside an envelope. The
// capabilities have to be loaded before the service-ready event is built, because its PHY word,
// HAL word and service bitmap depend on them.
constexpr const char* kLogSource = "wmi_misc_cmd_handler";
constexpr uint32_t kErr = 2;
constexpr uint32_t kTrace = 4;

// WMI_SERVICE_READY's parameter buffer.
constexpr uint32_t kServiceReadyLen = 284;
constexpr uint32_t kSrTagFixed = 32, kSrTagHalReg = 33;
constexpr uint32_t kServiceBitmapAt = 152;
// WMI_READY's parameter buffer: header, version, MAC as two words, status.
constexpr uint32_t kReadyLen = 40;
constexpr uint32_t kReadyTag = 35;
// The host capability request WMI hands the HAL: bitmap at 8, bits 2 and 8.
constexpr uint32_t kHostCapsLen = 24;

// Copies four bytes in native byte order without needing alignment. There is no bounds check, so
// the caller keeps at + 4 within the buffer.
void put32(uint8_t* p, uint32_t at, uint32_t v) { std::memcpy(p + at, &v, 4); }
uint32_t get32(const void* p, uint32_t at) {
  uint32_t v;
  std::memcpy(&v, static_cast<const uint8_t*>(p) + at, 4);
  return v;
}
// Exactly 1 counts as present; any other answer counts as absent.
bool feature(uint32_t n) { return halMsg_GetFwWlanFeatCaps(n) == 1; }

// Fills 24 bytes from `at`: at 8 it ends just before the PHY word at 32, and at 4 just before the
// ready event's MAC at 28.
void put_version(uint8_t* p, uint32_t at, const WmiAbiVersion& v) {
  const uint32_t w[6] = {v.abi_version_0, v.abi_version_1, v.abi_version_ns_0, v.abi_version_ns_1, v.abi_version_ns_2,
                         v.abi_version_ns_3};
  for (int i = 0; i < 6; ++i) put32(p, at + 4 * i, w[i]);
}

// The buffer must hold kServiceReadyLen bytes. Clearing it first matters twice: words not set
// below go out as 0, and the service bitmap is built by OR-ing into it.
void fill_service_ready(tHalMacContext* pMac, uint8_t* b) {
  std::memset(b, 0, kServiceReadyLen);
  // A TLV length leaves out its own 4-byte header: 104 covers bytes 4 to 107, so the next header
  // sits at 108, and its 36 bytes lead to the one at 148.
  put32(b, 0, WmiTlvHeader(kSrTagFixed, 104));
  put32(b, 4, 9999);
  put_version(b, 8, wmi_fw_abi_version);
  uint32_t phy = rfGetChipVersion() == 13 ? 0x24 : 0x7e;
  if (feature(2)) phy |= 0x80;
  put32(b, 32, phy);
  put32(b, 36, 0xff);
  uint32_t chains = halPhy_GetChainCount(pMac);
  put32(b, 40, chains);
  put32(b, 44, 0x813);
  put32(b, 48, 0x31800120);
  // Two bits per chain, lowest pair first: 10 for a chain that exists, 11 for one that does not.
  // Two chains give 0xfffa, three give 0xffea, and any other count is treated as one chain,
  // 0xfffe.
  put32(b, 52, (chains == 3 ? 0x2a : chains == 2 ? 0x3a : 0x3e) | 0xffc0);
  put32(b, 56, 6);
  put32(b, 60, 22);
  put32(b, 72, 384);
  put32(b, 108, WmiTlvHeader(kSrTagHalReg, 36));
  put32(b, 112, 0x10);
  put32(b, 116, 0x1f);
  put32(b, 120, 7);
  put32(b, 124, 3008);
  // The added masks share no bits with the base or each other, so the sums act as ORs; with both
  // features the word is 0x1ff80d.
  put32(b, 128, 0x1980d + (feature(2) ? 0x1e0000 : 0) + (feature(34) ? 0x6000 : 0));
  put32(b, 132, 2412);
  put32(b, 136, 2484);
  put32(b, 140, 5170);
  put32(b, 144, 5825);
  put32(b, 148, WmiTlvHeader(WMITLV_TAG_ARRAY_UINT32, 128));
  // Service bitmap: {word, bit, firmware feature or -1 for always}.
  static const struct {
    uint8_t word, bit;
    int8_t feature;
  } kServices[] = {{0, 0x1, 9},  {0, 0x2, 10}, {0, 0x8, 12}, {1, 0x1, 13}, {1, 0x2, 14}, {2, 0x1, 2},
                   {2, 0x8, 19}, {3, 0x1, 20}, {3, 0x2, 22}, {4, 0x8, -1}, {6, 0x4, -1}, {6, 0x8, -1},
                   {7, 0x1, -1}, {7, 0x2, -1}, {9, 0x4, -1}, {10, 0x1, -1}, {12, 0x8, -1}, {13, 0x8, 34}};
  for (const auto& s : kServices) {
    if (s.feature >= 0 && !feature(static_cast<uint32_t>(s.feature))) continue;
    // Rows naming the same word accumulate: features 9, 10 and 12 together leave 0xb in word 0.
    // Word 13 lands at 152 + 52 = 204.
    uint32_t at = kServiceBitmapAt + 4u * s.word;
    put32(b, at, get32(b, at) | s.bit);
  }
  // An empty array is still announced by its header, which fills the last four of the 284 bytes.
  put32(b, 280, WmiTlvHeader(WMITLV_TAG_ARRAY_STRUC, 0));
}

// `text` serves as the format string, so its lead must hold one %s for fn ahead of the seven
// numbers.
void log_version(const char* text, const char* fn, const WmiAbiVersion& v) {
  WMI_LOG(kTrace, text, fn, WmiAbiMajor(v), WmiAbiMinor(v), v.abi_version_1, v.abi_version_ns_0, v.abi_version_ns_1,
          v.abi_version_ns_2, v.abi_version_ns_3);
}
#define READY_VERSION_TEXT(lead) lead "Mj=%d, Mn=%d, bd=%d, ns_0=0x%x ns_1=0x%x ns_2=0x%x ns_3=0x%x\n"
}  // namespace

// Clearing the flag tells WLANWMI_MessageHandler not to free msg. The length error frees it here;
// the other paths pass it on to a HAL call.
uint32_t WLANWMI_FwInitializationHandler(tHalMacContext* pMac, void* msg, uint32_t len, uint8_t* free_flag) {
  *free_flag = 0;
  // The second word must repeat the total length. Testing len < 8 first keeps that read inside the
  // message.
  if (len < 8 || get32(msg, 4) != len) {
    WMI_LOG(kErr, "WLANWMI_FwInitializationHandler: Message length error");
    palFreeCommandBuff(msg);
    return 1;
  }
  uint32_t word = get32(msg, 0);
  WMI_LOG(kTrace, "FW Init Message Recvd %08x %08x", word, word >> 16);
  if (word == WMI_FW_NV_DOWNLOAD_REQ) {
    WMI_LOG(kTrace, "FW DwnldReq Message Recvd");
    return halMsg_DownloadNvImage(pMac, msg, len) & 0xff;
  }
  if (word == WMI_FW_CFG_DOWNLOAD_REQ) {
    // If the HAL does not start, the host gets no service-ready event at all.
    if (halStart(pMac, msg, len) != 0) return 1;
    halInitFwFeatureCapabilities(pMac);
    // A failure here is kept for the return value but does not hold back the service-ready event.
    uint32_t result = WLANWMI_SetHostFeatCaps(pMac);
    WMI_LOG(kTrace, "Sending ServiceReady to WMI host");
    if (WLANWMI_FwInitSendServiceReadyEvent(pMac) != 0) {
      WMI_LOG(kErr, "ServiceReady send failed");
      result = 1;
    }
    halPS_RefreshBssCfgFlag(pMac);
    return result;
  }
  // WMI is taken down first, while the HAL context its contexts hang from is still running.
  WLANWMI_Deinit();
  WMI_LOG(kTrace, "Received FW_WLAN_HAL_STOP_REQ Msg");
  uint32_t status = halStop(pMac, msg, len);
  if (status != 0) WMI_LOG(kErr, "FW_WLAN_HAL_STOP_REQ Failed");
  return status;
}

uint32_t WLANWMI_MiscCommandHandler(tHalMacContext* pMac, uint32_t id, WmiTlvParamInfo* tlvs, uint32_t, uint8_t*) {
  if (id != WMI_INIT_CMDID) return 0;  // the test commands: accepted without action
  // The free flag is left as it came, so the command is released after this returns; the host's
  // version is copied out before then.
  if (WLANWMI_FwInitSendReadyEvent(pMac, tlvs ? tlvs[0].tlv_ptr : nullptr) != 0) {
    WMI_LOG(kErr, "Ready event send failed");
    return 1;
  }
  return 0;
}

uint32_t WLANWMI_FwInitSendServiceReadyEvent(tHalMacContext* pMac) {
  void* mem = nullptr;
  if (palAllocateMemory(&mem, kServiceReadyLen) != 0 || mem == nullptr) {
    WMI_LOG(kErr, "ERROR: %s:Failed to alloc Buffer, size=%d\n", "WLANWMI_FwInitSendServiceReadyEvent", kServiceReadyLen);
    return 1;
  }
  auto* b = static_cast<uint8_t*>(mem);
  fill_service_ready(pMac, b);
  const WmiAbiVersion& v = wmi_fw_abi_version;
  WMI_LOG(kTrace, "%s: SERVICE_READY version: mj=%d, mn=%d, bd=%d, ns_0=0x%x ns_1=0x%x ns_2=0x%x ns_3=0x%x Phy_capbility = %d\n",
          "WLANWMI_FwInitSendServiceReadyEvent", WmiAbiMajor(v), WmiAbiMinor(v), v.abi_version_1, v.abi_version_ns_0,
          v.abi_version_ns_1, v.abi_version_ns_2, v.abi_version_ns_3, get32(b, 32));
  WmiEventEnvelope env = {WMI_SERVICE_READY_EVENTID, kServiceReadyLen, b};
  uint32_t result = WLANWMI_MessageHandler(pMac, &env, kServiceReadyLen + WMI_EVENT_ENVELOPE_LEN, WMI_DIR_FW2HOST);
  // The event path has copied the bytes into its own command buffer, so this memory is released
  // whether or not the send worked.
  palFreeMemory(mem);
  return result;
}

// An initialisation failure travels to the host in the event's status word; the return value tells
// only whether the event was sent.
uint32_t WLANWMI_FwInitSendReadyEvent(tHalMacContext* pMac, const void* init_fixed) {
  const char* fn = "WLANWMI_FwInitSendReadyEvent";
  uint8_t ready[kReadyLen] = {};
  put32(ready, 0, WmiTlvHeader(kReadyTag, kReadyLen - 4));
  // A repeated WMI_INIT while WMI runs is answered again; the steps ran once.
  uint32_t status = WLANWMI_IsRunning() ? 0 : WLANWMI_Init(pMac);
  WmiAbiVersion host{};
  // Starts as the firmware's own version, which is what goes out if the host supplied none.
  WmiAbiVersion out = wmi_fw_abi_version;
  if (init_fixed != nullptr) {
    // Skips the 4-byte TLV header in front of the version words.
    std::memcpy(&host, static_cast<const uint8_t*>(init_fixed) + 4, sizeof host);
    log_version(READY_VERSION_TEXT("%s: Host WMI Version: "), fn, host);
    wmi_cmp_and_set_abi_version(1, wmi_version_whitelist, &wmi_fw_abi_version, &host, &out);
  } else {
    // Without the host's version TLV the host is told the firmware's own.
    WMI_LOG(kErr, "%s: WMI_INIT carries no version", fn);
  }
  log_version(READY_VERSION_TEXT("%s: FW READY_EVENT WMI Version: "), fn, out);
  put_version(ready, 4, out);
  uint8_t mac[6] = {};
  halCfg_GetStaMac(pMac, mac);
  // MAC 00:11:22:33:44:55 becomes 0x33221100 and 0x00005544. The cast on mac[3] keeps a byte of
  // 0x80 or more from being shifted into the sign bit of an int.
  put32(ready, 28, static_cast<uint32_t>(mac[0] | mac[1] << 8 | mac[2] << 16 | static_cast<uint32_t>(mac[3]) << 24));
  put32(ready, 32, static_cast<uint32_t>(mac[4] | mac[5] << 8));
  put32(ready, 36, status);
  WmiEventEnvelope env = {WMI_READY_EVENTID, kReadyLen, ready};
  return WLANWMI_MessageHandler(pMac, &env, kReadyLen + WMI_EVENT_ENVELOPE_LEN, WMI_DIR_FW2HOST);
}

uint32_t WLANWMI_SetHostFeatCaps(tHalMacContext* pMac) {
  void* mem = nullptr;
  if (palAllocateCommandBuff(&mem, kHostCapsLen) != 0 || mem == nullptr) {
    WMI_LOG(kErr, "Failed to set host feature caps. unable to alloc memory");
    return 1;
  }
  auto* b = static_cast<uint8_t*>(mem);
  std::memset(b, 0, kHostCapsLen);
  // Bits 2 and 8 make the bitmap 0x104.
  put32(b, 8, 1u << 2 | 1u << 8);
  return halMsg_ExcFeatCaps(pMac, mem, kHostCapsLen) != 0 ? 1 : 0;
}
