// The console's SLM frame tests: a probe request on work queue 23, a loopback
// probe response on work queue 25, and a handler for work queue 16 (source 119)
// that logs what it receives and releases it.
#include <cstring>

#include "chip_io.h"
#include "cli.h"
#include "hal_bmu.h"
#include "hal_context.h"
#include "hal_intr_regs.h"
#include "pwrsave_lock.h"
#include "wlan_util_io.h"

namespace {

constexpr uint32_t kBmuAllocRead = 0xfb81082c;
constexpr uint32_t kBmuPushWq23 = 0xfb801700;
constexpr uint32_t kBmuPushWq25 = 0xfb801900;
constexpr uint32_t kBmuPopWq16 = 0xfb801004;
constexpr uint32_t kBmuRelease = 0xfb80ff00;
constexpr uint32_t kWq16Source = 119;
constexpr uint32_t kTxBdSize = 44;
constexpr uint32_t kRxBdSize = 76;
constexpr uint32_t kFrameLen = 42;  // 24-byte header and 18-byte body
// The test frames' source address.
constexpr uint8_t kTestSourceAddr[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
constexpr uint8_t kTestPeerAddr[6] = {0x00, 0xde, 0xad, 0xbe, 0xef, 0x00};

void st32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t ld32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

// A BD index from the buffer manager names one of its 2048 BDs, or none.
uint8_t* bd_memory(uint32_t bdIdx, uint32_t* address) {
  *address = 0;
  if (bdIdx >= 2048) return nullptr;
  *address = halBmu_BdIdxToAddr(halGetMacContext(), bdIdx);
  if (!chip_ram_mapped(*address, 128)) return nullptr;
  return static_cast<uint8_t*>(chip_to_host(*address, 128));
}

uint32_t compose(bool loopback, const char* name) {
  if (!loopback)
    cliLogPrintf(CLI_LOG_MODULE_SLM, 0, "sizeof ProbeReqFrmType {%d} halTxBd_type {%d} halRxBd_type {%d} \r\n",
                 static_cast<int>(kTxBdSize), static_cast<int>(kTxBdSize), static_cast<int>(kRxBdSize));
  const uint32_t bdIdx = WLAN_Util_RegRead(kBmuAllocRead) & 0xffff;
  if (!bdIdx) {
    cliLogPrintf(CLI_LOG_MODULE_SLM, 0, "[SLM] %s() - couldn't get a BD, BMU cmd {0x%x}\r\n", name, kBmuAllocRead);
    return 0;
  }
  uint32_t address = 0;
  uint8_t* bd = bd_memory(bdIdx, &address);
  if (loopback)
    cliLogPrintf(CLI_LOG_MODULE_SLM, 0, "bdIdx = %d physAddr 0x%x \r\n", static_cast<int>(bdIdx),
                 WLAN_Util_VirtToPhys(address));
  else
    cliLogPrintf(CLI_LOG_MODULE_SLM, 0, "bdIdx = %d\r\n", static_cast<int>(bdIdx));
  if (!bd) {
    WLAN_Util_RegWrite(kBmuRelease, bdIdx);
    return 0;
  }
  PwrSaveUtility_CacheInvalidateAddr(address, 128);
  std::memset(bd, 0, 128);
  // MPDU header offset 44, header length 24 and their sum in word 3; the length 42 in word 4.
  st32(bd + 0, loopback ? 0 : 0x19000008);
  st32(bd + 12, 0x182C2200);
  st32(bd + 16, loopback ? 0x002A0000 : 0x002A1000);
  st32(bd + 20, 0x00001480 | static_cast<uint32_t>(slmTestRec.bdFlag) << 16);
  uint8_t f[kTxBdSize] = {};
  f[0] = loopback ? 0x50 : 0x40;  // management, probe response / probe request
  std::memcpy(f + 4, slmTestRec.addr2, 6);
  std::memcpy(f + 10, slmTestRec.addr1, 6);
  std::memcpy(f + 16, slmTestRec.addr2, 6);
  const uint16_t seqCtl = static_cast<uint16_t>(slmTestSeqNum++ << 4);
  f[22] = static_cast<uint8_t>(seqCtl);
  f[23] = static_cast<uint8_t>(seqCtl >> 8);
  static constexpr uint8_t kBody[18] = {0, 0, 1, 4, 0x02, 0x04, 0x0b, 0x16, 50, 8,
                                        0x0c, 0x12, 0x18, 0x24, 0x30, 0x48, 0x60, 0x6c};
  std::memcpy(f + 24, kBody, sizeof kBody);
  static_assert(24 + sizeof kBody == kFrameLen, "the test frame is 42 bytes");
  // The frame is stored word-wise big-endian.
  for (uint32_t w = 0; w < kTxBdSize; w += 4)
    st32(bd + kTxBdSize + w, static_cast<uint32_t>(f[w]) << 24 | f[w + 1] << 16 | f[w + 2] << 8 | f[w + 3]);
  PwrSaveUtility_CacheFlushAddr(address, 128);
  return bdIdx;
}

void set_record(bool exchanged) {
  slmTestRec.bdFlag = 1;
  std::memcpy(slmTestRec.addr1, exchanged ? kTestPeerAddr : kTestSourceAddr, 6);
  std::memcpy(slmTestRec.addr2, exchanged ? kTestSourceAddr : kTestPeerAddr, 6);
}

}  // namespace

slmTestRecord slmTestRec;
uint16_t slmTestSeqNum;

uint32_t slmTestComposeProbeReq(void) { return compose(false, "slmTestComposeProbeReq"); }
uint32_t slmTestComposeTestLoopbackFrame(void) { return compose(true, "slmTestComposeTestLoopbackFrame"); }

void slmTestSendProbeReq(void) {
  set_record(false);
  const uint32_t bdIdx = slmTestComposeProbeReq();
  if (!bdIdx) {
    cliLogPrintf(CLI_LOG_MODULE_SLM, 0, "[SLM] slmTestSendProbeReq() - couldn't get a BD\r\n");
    return;
  }
  WLAN_Util_RegWrite(kBmuPushWq23, bdIdx);
}

void slmTestSendTestLoopbackFrame(void) {
  set_record(true);
  const uint32_t bdIdx = slmTestComposeTestLoopbackFrame();
  if (!bdIdx) {
    cliLogPrintf(CLI_LOG_MODULE_SLM, 0, "[SLM] slmTestSendTestLoopbackFrame() - couldn't get a BD\r\n");
    return;
  }
  WLAN_Util_RegWrite(kBmuPushWq25, bdIdx);
}

void slmTestIsrWq16Register(void) {
  const uint32_t status = halRegisterIntrCback(nullptr, kWq16Source, 1, 1, slmTestIsrWq16);
  if (status)
    cliLogPrintf(CLI_LOG_MODULE_SLM, 0, "[SLM] slmTestIsrWq16Register() - failed to register ISR, bal_status {0x%x}\r\n",
                 status);
}

uint32_t slmTestIsrWq16(void*, uint32_t) {
  const uint32_t bdIdx = WLAN_Util_RegRead(kBmuPopWq16) & 0xffff;
  if (!bdIdx) {
    cliLogPrintf(CLI_LOG_MODULE_SLM, 0, "[SLM] slmTestIsrWq16() - retrieved NULL BD, BMU cmd {0x%x}\r\n", kBmuPopWq16);
  } else {
    uint32_t address = 0;
    const uint8_t* bd = bd_memory(bdIdx, &address);
    if (bd) {
      PwrSaveUtility_CacheInvalidateAddr(address, 128);
      // The received frame starts at byte 76, stored word-wise big-endian.
      const uint32_t w0 = ld32(bd + kRxBdSize), w5 = ld32(bd + kRxBdSize + 20);
      const uint32_t fc0 = w0 >> 24, fc1 = w0 >> 16 & 0xff;
      const uint32_t type = fc0 >> 2 & 3, subtype = fc0 >> 4;
      const uint32_t seq = ((w5 >> 8 & 0xff) | (w5 & 0xff) << 8) >> 4;
      if (!(type == 0 && subtype == 8))
        cliLogPrintf(CLI_LOG_MODULE_SLM, 0,
                     "[SLM] slmTestIsrWq16() - Received frame type [0x%x] subtype [0x%x] retry [%x] seq [%d]\r\n", type,
                     subtype, fc1 >> 3 & 1, static_cast<int>(seq));
    }
    WLAN_Util_RegWrite(kBmuRelease, bdIdx);
  }
  halIntrClear(kWq16Source);
  return 0;
}
