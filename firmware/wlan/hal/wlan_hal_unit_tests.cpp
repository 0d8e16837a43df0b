// The HAL commands of the WLAN debug console. Register commands reach only the
// register windows of the checked accessors; request commands build one host
// message in a command buffer and hand it to the MTP's host-message queue or
// straight to the bus abstraction layer, which then owns it.
#include "wlan_hal_unit_tests.h"

#include <cstddef>
#include <cstring>

#include "hal_cfg.h"
#include "hal_context.h"
#include "hal_internal.h"
#include "hal_life_layouts.h"
#include "hal_msg.h"
#include "hal_mtu.h"
#include "hal_tpe.h"
#include "wconn_util.h"
#include "wlan_bal.h"
#include "wlan_log.h"
#include "wlan_mtp.h"
#include "wlan_pal.h"
#include "wlan_util_io.h"

using hal_bytes::st16;
using hal_bytes::st32;

const uint8_t kHalUnitTestAddr[6] = {0x00, 0xDE, 0xAD, 0xBE, 0xEF, 0x00};

const tHalUnitTestCounter kHalUnitTestCounters[HAL_UNIT_TEST_COUNTERS] = {
    {"RXP_PHY_MPDU_CNT", 0xFB080858},     {"RXP_PHY_ABORT_CNT", 0xFB080864},
    {"RXP_FAIL_FILTER_CNT", 0xFB080874},  {"RXP_FCS_ERR_CNT", 0xFB08087C},
    {"RXP_DMA_SEND_CNT", 0xFB080880},     {"RXP_DMA_DROP_CNT", 0xFB080884},
    {"RXP_DMA_GET_BMU_FAIL_CNT", 0xFB080888}, {"RXP_ADDR1_DROP_CNT", 0xFB0808A0},
    {"ADDR2_DROP_CNT", 0xFB0808A8},       {"RXP_ADDR3_DROP_CNT", 0xFB0808B0},
    {"RXP_PHY_ERR_DROP_CNT", 0xFB0808B8}, {"PMI_RXA_PKTS", 0xFB013804},
    {"PMI_RXB_PACKETS", 0xFB01380C},      {"PMI_PHY_STARTS", 0xFB013820},
    {"PMI_PHY_DATA_VAL", 0xFB013824},     {"PMI_PHY_ABORT", 0xFB013828},
};

namespace {

constexpr const char* kLogSource = "wlan_hal_unit_test";

#define UT_LOG(level, ...) WLAN_LOG(WLAN_MODULE_HAL, (level), __VA_ARGS__)

// Message types and lengths of the requests.
enum : uint16_t {
  kStartReq = 0,
  kStopReq = 2,
  kInitScanReq = 4,
  kStartScanReq = 6,
  kEndScanReq = 8,
  kFinishScanReq = 10,
  kConfigBssReq = 16,
  kJoinReq = 20,
  kPostAssocReq = 22,
  kSetBssKeyReq = 24,
  kSetStaKeyReq = 26,
  kRmvBssKeyReq = 28,
  kRmvStaKeyReq = 30,
  kSendBeaconReq = 63,
  kProbeRspTemplateReq = 68,
  kDumpCommandReq = 121,
};
constexpr uint32_t kStartLen = 16, kStopLen = 12, kInitScanLen = 48, kScanLen = 9, kFinishScanLen = 53,
                   kJoinLen = 31, kPostAssocLen = HAL_MSG_HEADER_LEN + HAL_STA_PARAMS_LEN, kDumpLen = 28;
// The beacon request: u32 beacon length at 12, the frame at 16 (380 bytes),
// the BSSID at 396, u32 TIM offset at 402, u16 P2P offset at 406.
constexpr uint32_t kBeaconLen = 408;
// The probe-response template request: the frame at 8 (384 bytes), u32 length
// at 392, the 32-byte element bitmap at 396, the BSSID at 428.
constexpr uint32_t kProbeRspLen = 434;

// Values of ours in the requests whose bodies the console chooses: the test
// BSS is an infrastructure BSS (type 0) the own station joins as a station
// (operating mode 1) on channel 6, beacon interval 100, SSID "test". Its
// peer is the test address; key commands name BSS 0 and station 1 with CCMP
// (encryption type 4, 16-byte keys) and always send zero key bytes.
constexpr uint8_t kTestChannel = 6;
constexpr uint16_t kTestBeaconInterval = 100;
constexpr uint8_t kTestBssIdx = 0;
constexpr uint16_t kTestStaIdx = 1;
constexpr uint32_t kTestEncType = 4;
constexpr uint16_t kTestKeyLen = 16;
constexpr char kTestSsid[] = "test";

// The frame body both templates share: timestamp, beacon interval, capability
// (ESS), the SSID and the 11b rates.
constexpr uint8_t kFixedFields[] = {0, 0, 0, 0, 0, 0, 0, 0, kTestBeaconInterval & 0xff, kTestBeaconInterval >> 8, 0x01, 0x00,
                                    0x00, 4, 't', 'e', 's', 't', 0x01, 4, 0x82, 0x84, 0x8b, 0x96};
constexpr uint8_t kTimElement[] = {0x05, 4, 0, 1, 0, 0};

bool count_is(uint32_t argc, uint32_t low, uint32_t high) { return cliArgCountIs(argc, low, high); }
bool register_ok(uint32_t address) { return cliRegisterOk(address); }

// A cleared command buffer for a request, with its header. Null when the pool
// has no buffer of the size to spare: the pool's exhaustion is fatal, and a
// typed command must not stop the firmware.
uint8_t* new_request(uint16_t type, uint32_t length) {
  if (!WCONN_Util_IsBufferAvailable(length)) return nullptr;
  void* buf = nullptr;
  if (palAllocateCommandBuff(&buf, length) != PAL_STATUS_SUCCESS || !buf) return nullptr;
  palZeroMemory(buf, length);
  auto* m = static_cast<uint8_t*>(buf);
  st16(m, type);
  st16(m + 2, 0);
  st32(m + 4, length);
  return m;
}

// Queued at the MTP's host-message priority; a refused post leaves the buffer
// the sender's, so it goes back to the pool.
bool post_to_mtp(uint8_t* m, uint32_t length) {
  if (WCONN_Util_PostMsg(gWlanMtpCtx.workloop, WLANMTP_PRI_HOST2HAL, m, length) == 1) return true;
  palFreeCommandBuff(m);
  return false;
}

// Handed to the bus abstraction layer, which owns the buffer from here on.
bool hand_to_bal(uint8_t* m, uint32_t length) { return WLANBAL_Host2halMsgHandler(m, length) == 1; }

struct Request {
  uint16_t type;
  uint32_t length;
  const char* allocFailure;  // the text of a failed allocation
  const char* handFailure;   // the text of a refused hand-over
  const char* success;       // null: nothing logged on success
  bool toMtp;                // posted to the MTP, else handed to the BAL
};

// Builds the request with `fill` and hands it over, logging the outcome.
template <typename Fill>
void send_request(const Request& r, Fill fill) {
  uint8_t* m = new_request(r.type, r.length);
  if (!m) {
    UT_LOG(2, "%s", r.allocFailure);
    return;
  }
  fill(m);
  const bool ok = r.toMtp ? post_to_mtp(m, r.length) : hand_to_bal(m, r.length);
  if (!ok) {
    UT_LOG(2, "%s", r.handFailure);
    return;
  }
  if (r.success) UT_LOG(2, "%s", r.success);
}

void no_body(uint8_t*) {}

// A key record of zero key bytes of the test cipher's length.
void zero_key(tHalKeyRecord& k, uint8_t unicast) {
  k.keyId = 0;
  k.unicast = unicast;
  k.keyDirection = 3;
  k.keyLength = kTestKeyLen;
}

// The template frame: the MAC header (frame control, broadcast destination,
// the test address as source and BSSID) and the shared fields; its length.
uint32_t put_frame(uint8_t* f, uint8_t frameControl, bool tim) {
  f[0] = frameControl;
  std::memset(f + 4, 0xff, 6);
  std::memcpy(f + 10, kHalUnitTestAddr, 6);
  std::memcpy(f + 16, kHalUnitTestAddr, 6);
  uint32_t n = 24;
  std::memcpy(f + n, kFixedFields, sizeof kFixedFields);
  n += sizeof kFixedFields;
  if (tim) {
    std::memcpy(f + n, kTimElement, sizeof kTimElement);
    n += sizeof kTimElement;
  }
  return n;
}

}  // namespace

bool cliArgCountIs(uint32_t argc, uint32_t low, uint32_t high) {
  if (argc >= low && argc <= high) return true;
  UT_LOG(2, "Wrong Number of Arguments.");
  return false;
}

// Register commands touch only addresses the checked accessors take, and only
// whole, aligned words: anything else would stop the firmware.
bool cliRegisterOk(uint32_t address) {
  if (WLAN_Util_Addr_IsValid(address) && (address & 3) == 0) return true;
  UT_LOG(2, "Invalid address");
  return false;
}

// --- Register commands ------------------------------------------------------------------

void cliHalTestDumpReg(uint32_t argc, char**, const uint32_t* argn) {
  if (!count_is(argc, 2, 2) || !register_ok(argn[1])) return;
  uint32_t value = 0;
  palReadRegister(argn[1], &value);
  UT_LOG(1, "Address = 0x%x Value = 0x%x", argn[1], value);
}

void cliHalTestDumpCounters(uint32_t, char**, const uint32_t*) {
  for (const tHalUnitTestCounter& c : kHalUnitTestCounters) {
    uint32_t value = 0;
    palReadRegister(c.address, &value);
    UT_LOG(4, "%s [0x%x] Value = 0x%x", c.name, c.address, value);
  }
}

void cliHalTestWriteReg(uint32_t argc, char**, const uint32_t* argn) {
  if (!count_is(argc, 3, 3) || !register_ok(argn[1])) return;
  palWriteRegister(argn[1], argn[2]);
  UT_LOG(1, "Address = 0x%x Value = 0x%x", argn[1], argn[2]);
}

void cliHalTestConfigLoopback(uint32_t argc, char**, const uint32_t* argn) {
  if (!count_is(argc, 2, 2)) return;
  uint32_t value = 0;
  palReadRegister(HAL_UNIT_TEST_LOOPBACK_REG, &value);
  if (argn[1])
    value |= 1u << 31;
  else
    value &= ~(1u << 31 | 1u << 29);
  palWriteRegister(HAL_UNIT_TEST_LOOPBACK_REG, value);
}

// --- Dumps of the hardware units ----------------------------------------------------------

void cliHalTestDumpRateIndex(uint32_t argc, char**, const uint32_t* argn) {
  if (!count_is(argc, 2, 2)) return;
  halTpe_DumpMpiCmdTableEntry(halGetMacContext(), argn[1], argn[1]);
}

void cliHalTestDumpRateTable(uint32_t, char**, const uint32_t*) { halTpe_DumpMpiCmdTable(halGetMacContext()); }

void cliHalTestDumpMtuParams(uint32_t argc, char**, const uint32_t* argn) {
  if (!count_is(argc, 2, 2) || argn[1] > 3) return;
  halMTU_printMTUParams(halGetMacContext(), static_cast<uint8_t>(argn[1]));
}

// --- Configuration update -------------------------------------------------------------------

void cliHalTestUpdateCfg(uint32_t argc, char**, const uint32_t* argn) {
  const uint32_t n = argc ? argc - 1 : 0;
  if (n > HAL_UNIT_TEST_CFG_MAX) {
    UT_LOG(2, "Wrong Number of Arguments.");
    return;
  }
  const uint32_t size = n ? n : 1;
  void* buf = nullptr;
  if (!WCONN_Util_IsBufferAvailable(size) || palAllocateCommandBuff(&buf, size) != PAL_STATUS_SUCCESS || !buf) {
    UT_LOG(2, "Failed to allocate buffer");
    return;
  }
  auto* bytes = static_cast<uint8_t*>(buf);
  palZeroMemory(bytes, size);
  for (uint32_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(argn[i + 1]);
  UT_LOG(2, "Printing Buffer");
  for (uint32_t i = 0; i < n; ++i) UT_LOG(2, "0x%x", bytes[i]);
  if (wlan_hal_cfg_update(halGetMacContext(), n, bytes) != 0) UT_LOG(2, "Failed to wlan_hal_cfg_update");
  palFreeCommandBuff(bytes);
}

// --- Requests posted to the MTP ----------------------------------------------------------------

void cliHalTestStart(uint32_t, char**, const uint32_t*) {
  send_request({kStartReq, kStartLen, "Failed to allocate tHalMacStartReqMsg", "Failed to handle WLAN_HAL_START_REQ",
                "Start Sequence Test Success!!", true},
               no_body);
}

void cliHalTestInitScan(uint32_t, char**, const uint32_t*) {
  send_request({kInitScanReq, kInitScanLen, "Failed to allocate tHalInitScanReqMsg",
                "Failed to handle WLAN_HAL_INIT_SCAN_REQ", "Init Scan Test Success!!", true},
               [](uint8_t* m) {
                 st32(m + 8, 2);
                 std::memcpy(m + 12, kHalUnitTestAddr, 6);
               });
}

void cliHalTestStartScan(uint32_t, char**, const uint32_t*) {
  send_request({kStartScanReq, kScanLen, "Failed to allocate tHalStartScanReqMsg",
                "Failed to handle WLAN_HAL_START_SCAN_REQ", "Start Scan Test Success!!", true},
               [](uint8_t* m) { m[8] = 1; });
}

void cliHalTestEndScan(uint32_t, char**, const uint32_t*) {
  // Its allocation failure has no text of its own: the line carries only the place.
  send_request({kEndScanReq, kScanLen, "", "Failed to handle WLAN_HAL_END_SCAN_REQ", "End Scan Test Success!!", true},
               [](uint8_t* m) { m[8] = 1; });
}

void cliHalTestFinishScan(uint32_t, char**, const uint32_t*) {
  send_request({kFinishScanReq, kFinishScanLen, "Failed to allocate tHalFinishScanReqMsg",
                "Failed to handle WLAN_HAL_FINISH_SCAN_REQ", "Finish Scan Test Success!!", true},
               [](uint8_t* m) {
                 st32(m + 8, 2);
                 m[12] = 1;
                 std::memcpy(m + 17, kHalUnitTestAddr, 6);
               });
}

void cliHalTestJoin(uint32_t, char**, const uint32_t*) {
  send_request({kJoinReq, kJoinLen, "Failed to allocate tHalJoinReqMsg", "Failed to handle WLAN_HAL_JOIN_REQ",
                "Finish Join Test Success!!", true},
               [](uint8_t* m) {
                 std::memcpy(m + 8, kHalUnitTestAddr, 6);
                 m[14] = 1;
               });
}

void cliHalTestConfigBss(uint32_t, char**, const uint32_t*) {
  send_request({kConfigBssReq, HAL_CONFIG_BSS_REQ_LEN, "Failed to allocate tConfigBssReqMsg",
                "Failed to handle WLAN_HAL_CONFIG_BSS_REQ", nullptr, true},
               [](uint8_t* m) {
                 tHalConfigBssReq r;
                 std::memcpy(&r, m, HAL_CONFIG_BSS_REQ_LEN);
                 std::memcpy(r.bssId, kHalUnitTestAddr, 6);
                 halCfg_GetStaMac(halGetMacContext(), r.selfMacAddr);
                 std::memcpy(r.sta.staMac, r.selfMacAddr, 6);
                 std::memcpy(r.sta.bssId, kHalUnitTestAddr, 6);
                 r.bssType = 0;
                 r.operMode = 1;
                 r.beaconInterval = kTestBeaconInterval;
                 r.channel = kTestChannel;
                 r.ssid[0] = sizeof kTestSsid - 1;
                 std::memcpy(r.ssid + 1, kTestSsid, sizeof kTestSsid - 1);
                 r.sta.staIdx = 255;
                 r.sta.wmmEnabled = 1;
                 r.maxTxPower = 20;
                 std::memcpy(m, &r, HAL_CONFIG_BSS_REQ_LEN);
               });
}

void cliHalTestPostAssoc(uint32_t, char**, const uint32_t*) {
  // The station block of the test BSS's peer after its association.
  send_request({kPostAssocReq, kPostAssocLen, "Failed to allocate tPostAssocReqMsg",
                "Failed to handle WLAN_HAL_POST_ASSOC_REQ", nullptr, true},
               [](uint8_t* m) {
                 tHalStaParams s;
                 std::memcpy(&s, m + HAL_MSG_HEADER_LEN, HAL_STA_PARAMS_LEN);
                 std::memcpy(s.bssId, kHalUnitTestAddr, 6);
                 std::memcpy(s.staMac, kHalUnitTestAddr, 6);
                 s.assocId = 1;
                 s.staType = 1;
                 s.wmmEnabled = 1;
                 s.staIdx = 255;
                 s.bssIdx = kTestBssIdx;
                 std::memcpy(m + HAL_MSG_HEADER_LEN, &s, HAL_STA_PARAMS_LEN);
               });
}

void cliHalTestStop(uint32_t, char**, const uint32_t*) {
  // Its refused hand-over has no text of its own: the line carries only the place.
  send_request({kStopReq, kStopLen, "Failed to allocate tHalMacStopReqMsg", "", "Stop Sequence Test Success!!", true},
               no_body);
}

// --- Requests handed to the bus abstraction layer --------------------------------------------------

void cliHalTestSetBssKey(uint32_t, char**, const uint32_t*) {
  send_request({kSetBssKeyReq, HAL_SET_BSSKEY_LEN, "Failed to allocate tHalSetBssReqMsg",
                "Failed to handle WLAN_HAL_SET_BSSKEY_REQ", "Set Bss Key Test Success!!", false},
               [](uint8_t* m) {
                 tHalSetBssKeyReq r;
                 std::memcpy(&r, m, HAL_SET_BSSKEY_LEN);
                 r.bssIdx = kTestBssIdx;
                 r.encType = kTestEncType;
                 r.numKeys = 1;
                 zero_key(r.key[0], 0);
                 std::memcpy(m, &r, HAL_SET_BSSKEY_LEN);
               });
}

void cliHalTestSetStaKey(uint32_t, char**, const uint32_t*) {
  UT_LOG(2, "SET STAKEY INVOKED");
  send_request({kSetStaKeyReq, HAL_SET_STAKEY_LEN, "Failed to allocate tSetStaKeyReqMsg",
                "Failed to handle WLAN_HAL_SET_STAKEY_REQ", nullptr, false},
               [](uint8_t* m) {
                 tHalSetStaKeyReq r;
                 std::memcpy(&r, m, HAL_SET_STAKEY_LEN);
                 r.body.staIdx = kTestStaIdx;
                 r.body.encType = kTestEncType;
                 r.body.defWEPIdx = 255;
                 zero_key(r.body.key[0], 1);
                 std::memcpy(m, &r, HAL_SET_STAKEY_LEN);
               });
}

void cliHalTestRmvBssKey(uint32_t, char**, const uint32_t*) {
  UT_LOG(2, "RMV BSSKEY INVOKED");
  send_request({kRmvBssKeyReq, sizeof(tHalRemoveBssKeyReq), "Failed to allocate tRemoveBssKeyReqMsg",
                "Failed to handle WLAN_HAL_RMV_BSSKEY_REQ", "Remove Bss Key Test Success!!", false},
               [](uint8_t* m) {
                 m[offsetof(tHalRemoveBssKeyReq, bssIdx)] = kTestBssIdx;
                 st32(m + offsetof(tHalRemoveBssKeyReq, encType), kTestEncType);
               });
}

void cliHalTestRmvStaKey(uint32_t, char**, const uint32_t*) {
  UT_LOG(2, "RMV STAKEY INVOKED");
  send_request({kRmvStaKeyReq, sizeof(tHalRemoveStaKeyReq), "Failed to allocate tRemoveStaKeyReqMsg",
                "Failed to handle WLAN_HAL_RMV_STAKEY_REQ", nullptr, false},
               [](uint8_t* m) {
                 st16(m + offsetof(tHalRemoveStaKeyReq, staIdx), kTestStaIdx);
                 st32(m + offsetof(tHalRemoveStaKeyReq, encType), kTestEncType);
                 m[offsetof(tHalRemoveStaKeyReq, unicast)] = 1;
               });
}

void cliHalTestSendProbeRsp(uint32_t, char**, const uint32_t*) {
  UT_LOG(2, "SEND PROBE RESP TEMPLATE INVOKED");
  send_request({kProbeRspTemplateReq, kProbeRspLen, "Failed to allocate tSendProbeRespReqMsg",
                "Failed to handle WLAN_HAL_UPDATE_PROBE_RSP_TEMPLATE_REQ", nullptr, false},
               [](uint8_t* m) {
                 st32(m + 392, put_frame(m + 8, 0x50, false));
                 std::memcpy(m + 428, kHalUnitTestAddr, 6);
               });
}

void cliHalTestSendBeacon(uint32_t, char**, const uint32_t*) {
  UT_LOG(2, "SEND BEACON INVOKED");
  send_request({kSendBeaconReq, kBeaconLen, "Failed to allocate tSendBeaconReqMsg",
                "Failed to handle WLAN_HAL_SEND_BEACON_REQ", nullptr, false},
               [](uint8_t* m) {
                 const uint32_t n = put_frame(m + 16, 0x80, true);
                 st32(m + 12, n);
                 std::memcpy(m + 396, kHalUnitTestAddr, 6);
                 st32(m + 402, n - sizeof kTimElement);
               });
}

void cliHalTestDump(uint32_t argc, char**, const uint32_t* argn) {
  UT_LOG(2, "SEND DUMP COMMAND INVOKED");
  if (!count_is(argc, 3, 6)) return;
  send_request({kDumpCommandReq, kDumpLen, "Failed to allocate tHalDumpCmdReqMsg",
                "Failed to handle WLAN_HAL_DUMP_COMMAND_REQ ", nullptr, false},
               [&](uint8_t* m) {
                 for (uint32_t i = 1; i < argc; ++i) st32(m + 8 + 4 * (i - 1), argn[i]);
               });
}
