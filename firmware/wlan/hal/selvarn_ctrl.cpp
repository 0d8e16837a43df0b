// The control channel "SELVARN_CTRL": packets are read in the port layer's
// context and handled on the MTP at priority 5.
#include "selvarn_ctrl.h"

#include <cstring>

#include "hal_callees.h"
#include "pm.h"
#include "selvarn_build_id.h"
#include "wconn_util.h"
#include "wlan_bal.h"
#include "wlan_log.h"
#include "wlan_mtp.h"
#include "wlan_pal.h"
#include "wlan_port_read.h"

namespace {

constexpr const char* kLogSource = "selvarn_ctrl";
constexpr uint32_t kHeader = 8;
constexpr uint32_t kReplyTries = 10;
constexpr uint32_t kReplyWaitMs = 20;
constexpr uint16_t kHalDownloadNvReq = 55;
constexpr uint16_t kNvNoResponseVersion = 0x7fff;
constexpr uint32_t kNvFragmentHeader = 16;   // header, u16 fragment, u16 flags, u32 size
constexpr uint32_t kCalFragmentHeader = 20;  // header, u32, u16 fragment, u16 flags, u32 length
constexpr uint32_t kPaSupplyVote = 0x32000000;

#define CTRL_LOG(...) WLAN_LOG(WLAN_MODULE_MTP, 2, __VA_ARGS__)

uint16_t ld16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t ld32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
void st16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void st32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// One reply packet, after waiting (up to 10 x 20 ms) for room; 1 when written.
int send_reply(const uint8_t* msg, uint32_t length, const char* no_room, const char* write_failed) {
  smdl_handle_type port = gSelvarnCtrl.port;
  for (uint32_t i = 0; i < kReplyTries && port && smdl_tx_peek(port) < static_cast<int32_t>(length); ++i)
    palSleepMs(kReplyWaitMs);
  if (!port || smdl_tx_peek(port) < static_cast<int32_t>(length)) {
    CTRL_LOG("%s", no_room);
    return 0;
  }
  int32_t w = smdl_write(port, length, msg, 0);
  if (w < 0) {
    CTRL_LOG(write_failed, w);
    return 0;
  }
  return 1;
}

int send_status(uint32_t type, uint8_t status, const char* no_room, const char* write_failed) {
  uint8_t msg[9];
  st32(msg, type);
  st32(msg + 4, sizeof msg);
  msg[8] = status;
  return send_reply(msg, sizeof msg, no_room, write_failed);
}

int send_cal_download_reply(uint8_t status) {
  return send_status(SELVARN_CAL_DOWNLOAD_RSP, status, "SELVARNCTRL_SendCalDataDownloadReply: failed to write on smd fifo",
                     "SELVARNCTRL_SendCalDataDownloadReply: Failed to Write on SMDL Channel %d");
}

// A download is over (completed or aborted): the next one starts at fragment 0.
void reset_cal_download(void) {
  for (uint32_t i = 0; i < SELVARN_CAL_MAX_FRAGMENTS; ++i) {
    if (gSelvarnCtrl.fragments[i]) WCONN_Util_CommandBufferFree(gSelvarnCtrl.fragments[i]);
    gSelvarnCtrl.fragments[i] = nullptr;
    gSelvarnCtrl.fragmentLength[i] = 0;
  }
  gSelvarnCtrl.lastCalFragment = 0xffff;
  gSelvarnCtrl.calBytes = 0;
}

void after_cal_download(uint16_t flags) {
  if (flags & 0x2) {
    CTRL_LOG("SELVARNCTRL_ProcessCalDataDownloadReq: Will wait for NV img, calDataMsgFlags: 0x%x", flags);
  } else {
    CTRL_LOG("SELVARNCTRL_ProcessCalDataDownloadReq: No NV img to follow, sending download complete notification to "
             "CBC, calDataMsgFlags: 0x%x",
             flags);
    CBC_NvDownloadComplete();
  }
}

void selvarn_port_open(void) { gSelvarnCtrl.portState = 3; }

}  // namespace

SELVARNCTRL_State gSelvarnCtrl = {0, 0, 0xffff, 0, {}, {}, nullptr, 0};

const char* SELVARNCTRL_BuildId(void) { return SELVARN_BUILD_ID; }

int SELVARNCTRL_SmdlInit(void) {
  gSelvarnCtrl.port = smdl_open("SELVARN_CTRL", SMD_APPS_PYXA, 0, 8192, SELVARNCTRL_SmdlCb, nullptr);
  if (!gSelvarnCtrl.port) {
    WLAN_LOG(WLAN_MODULE_MTP, 2,
             "SELVARNCTRL_SmdlInit: SELVARN control port NULL!!!Coudl not open up the SMDL Channel");
    return 0;
  }
  return 1;
}

void SELVARNCTRL_ReadPending(void) {
  smdl_handle_type port = gSelvarnCtrl.port;
  if (!port) return;
  for (;;) {
    void* buf = nullptr;
    uint32_t len = 0;
    switch (wlan_port_take_packet(port, &buf, &len)) {
      case WLAN_PORT_EMPTY: return;
      case WLAN_PORT_NO_BUFFER:
        WLANMTP_ControlReadStalled();  // the MTP reads on when buffers come back
        if (!WCONN_Util_IsBufferAvailable(len)) return;
        continue;
      case WLAN_PORT_DROPPED:
        CTRL_LOG("SELVARNCTRL_SmdlCb: packet of %d bytes dropped", len);
        continue;
      case WLAN_PORT_READ_FAILED:
        CTRL_LOG("SELVARNCTRL_SmdlCb: Failed to read from SMDL Channel");
        return;
      case WLAN_PORT_PACKET: break;
    }
    if (!WCONN_Util_PostMsg(gWlanMtpCtx.workloop, WLANMTP_PRI_SELVARN_CTRL, buf, len)) {
      CTRL_LOG("SELVARNCTRL_SmdlCb: Failed to post the message to SELVARN_CTRL Message Queue");
      WCONN_Util_CommandBufferFree(buf);
      return;
    }
  }
}

void SELVARNCTRL_SmdlCb(smdl_handle_type, smdl_event_type event, void*) {
  switch (static_cast<uint32_t>(event)) {
    case SMDL_EVENT_OPEN: selvarn_port_open(); break;
    case SMDL_EVENT_READ: SELVARNCTRL_ReadPending(); break;
    case 0:
    case SMDL_EVENT_WRITE:
    case SMDL_EVENT_CLOSE: break;
    case SMDL_EVENT_REMOTE_CLOSE: break;  // the port layer's own name for the host's close
    default: CTRL_LOG("SELVARNCTRL_SmdlCb: Invalid Event Type %d", event); break;
  }
}

void SELVARNCTRL_Host2SelvarnMsgHandler(void* data, uint32_t length) {
  const auto* p = static_cast<const uint8_t*>(data);
  uint32_t type = length >= 4 ? ld32(p) : 0;
  switch (type) {
    case SELVARN_VERSION_REQ: SELVARNCTRL_SendVersionReply(data, length); return;
    case SELVARN_NV_DOWNLOAD_REQ: SELVARNCTRL_ProcessNVDownloadReq(data, length); return;
    case SELVARN_CAL_UPLOAD_RSP: SELVARNCTRL_ProcessCalDataUploadRsp(data, length); return;
    case SELVARN_CAL_DOWNLOAD_REQ: SELVARNCTRL_ProcessCalDataDownloadReq(data, length); return;
    case SELVARN_VPH_PWR_IND: SELVARNCTRL_ProcessAppVphPwrInd(data, length); return;
    case SELVARN_BUILD_VERSION_REQ: SELVARNCTRL_SendBuildVersionReply(data, length); return;
    default:
      WCONN_Util_CommandBufferFree(data);
      CTRL_LOG("SELVARNCTRL_Host2SelvarnMsgHandler: Invalid message type");
  }
}

int SELVARNCTRL_SendVersionReply(void* data, uint32_t) {
  uint8_t msg[12];
  st32(msg, SELVARN_VERSION_RSP);
  st32(msg + 4, sizeof msg);
  msg[8] = 1;
  msg[9] = 5;
  msg[10] = 1;
  msg[11] = 2;
  int r = send_reply(msg, sizeof msg, "SELVARNCTRL_SendVersionReply: failed to write on smd fifo",
                     "SELVARNCTRL_SendVersionReply: Failed to Write on SMDL Channel %d");
  WCONN_Util_CommandBufferFree(data);
  return r;
}

int SELVARNCTRL_SendBuildVersionReply(void* data, uint32_t) {
  uint8_t msg[kHeader + 256] = {};
  st32(msg, SELVARN_BUILD_VERSION_RSP);
  st32(msg + 4, SELVARN_BUILD_ID_LEN + 1);
  std::memcpy(msg + kHeader, SELVARN_BUILD_ID, SELVARN_BUILD_ID_LEN);
  int r = send_reply(msg, sizeof msg, "SELVARNCTRL_SendVersionReply: failed to write on smd fifo",
                     "SELVARNCTRL_SendVersionReply: Failed to Write on SMDL Channel %d");
  WCONN_Util_CommandBufferFree(data);
  return r;
}

int SELVARNCTRL_ProcessNVDownloadReq(void* data, uint32_t length) {
  auto* p = static_cast<uint8_t*>(data);
  CTRL_LOG("SELVARNCTRL_ProcessNVDownloadReq: NV packet received");
  // The fragment's own fields are read below: all of them must have arrived.
  if (length < kNvFragmentHeader) {
    CTRL_LOG("SELVARNCTRL_ProcessNVDownloadReq: Invalid message length");
    WCONN_Util_CommandBufferFree(data);
    return 0;
  }
  uint16_t last = ld16(p + 10);
  st16(p, kHalDownloadNvReq);
  st16(p + 2, kNvNoResponseVersion);
  // The HAL owns the message from here on.
  WLANBAL_Host2halMsgDeliver(data, length);
  if (!(last & 0x1)) return 1;
  CTRL_LOG("SELVARNCTRL_ProcessNVDownloadReq: Last fragment received");
  if (last & 0x8000) {
    CTRL_LOG("SELVARNCTRL_ProcessNVDownloadReq: Apps can receive CalData");
    gSelvarnCtrl.hostCanReceiveCalData = 1;
  } else {
    CTRL_LOG("SELVARNCTRL_ProcessNVDownloadReq: Apps can not receive CalData");
    gSelvarnCtrl.hostCanReceiveCalData = 0;
  }
  gSelvarnCtrl.nvCalDownloadStatus = gSelvarnCtrl.nvCalDownloadStatus == 2 ? 3 : 1;
  if (send_status(SELVARN_NV_DOWNLOAD_RSP, 1, "SELVARNCTRL_SendNVDownloadReply: failed to write on smd fifo",
                  "SELVARNCTRL_SendNVDownloadReply: Failed to Write on SMDL Channel %d")) {
    CTRL_LOG("SELVARNCTRL_SendNVDownloadReply: sent NV Download rsp to host");
    CBC_NvDownloadComplete();
  }
  return 1;
}

int SELVARNCTRL_ProcessCalDataUploadRsp(void* data, uint32_t length) {
  if (length > kHeader) CTRL_LOG("SELVARNCTRL_ProcessCalDataUploadRsp: received, ucStatus: %d", static_cast<uint8_t*>(data)[8]);
  WCONN_Util_CommandBufferFree(data);
  return 1;
}

int SELVARNCTRL_ProcessCalDataDownloadReq(void* data, uint32_t length) {
  const auto* p = static_cast<const uint8_t*>(data);
  CTRL_LOG("SELVARNCTRL_ProcessCalDataDownloadReq: CAL data packet received");
  // The fragment's fields and its data must lie inside what arrived.
  if (length < kCalFragmentHeader || ld32(p + 16) > length - kCalFragmentHeader) {
    CTRL_LOG("SELVARNCTRL_ProcessCalDataDownloadReq: Invalid message length");
    WCONN_Util_CommandBufferFree(data);
    return 0;
  }
  uint16_t n = ld16(p + 12);
  uint16_t flags = ld16(p + 14);
  uint32_t fragLen = ld32(p + 16);
  bool abort = false;
  uint16_t expected = static_cast<uint16_t>(gSelvarnCtrl.lastCalFragment + 1);
  if (n > SELVARN_CAL_MAX_FRAGMENTS - 1) {
    CTRL_LOG("SELVARNCTRL_ProcessCalDataDownloadReq: fragment number exceeded max fragments, expected %d, rcvd: %d",
             SELVARN_CAL_MAX_FRAGMENTS - 1, n);
    abort = true;
  } else if (gSelvarnCtrl.fragments[n]) {
    CTRL_LOG("SELVARNCTRL_ProcessCalDataDownloadReq: fragment %d received again", n);
    abort = true;
  } else if (n != expected) {
    CTRL_LOG("SELVARNCTRL_ProcessCalDataDownloadReq: incorrect fragment received, expected %d, rcvd: %d", expected, n);
    abort = true;
  }
  if (!abort) {
    gSelvarnCtrl.fragments[n] = data;
    gSelvarnCtrl.fragmentLength[n] = fragLen;
    gSelvarnCtrl.lastCalFragment = n;
    gSelvarnCtrl.calBytes += fragLen;
    if (!(flags & 0x1)) {
      CTRL_LOG("SELVARNCTRL_ProcessCalDataDownloadReq: waiting for more fragments");
      return 1;
    }
    CTRL_LOG("SELVARNCTRL_ProcessCalDataDownloadReq: received all fragments");
    uint8_t* buf = nullptr;
    uint32_t bufLen = 0;
    uint32_t r = halPhy_GetCalDataBuffer(&buf, &bufLen);
    if (r != 0) {
      CTRL_LOG("SELVARNCTRL_ProcessCalDataDownloadReq: halPhy_GetCalDataBuffer failed, ret: %d", r);
      abort = true;
    } else if (!buf || bufLen != gSelvarnCtrl.calBytes) {
      CTRL_LOG("SELVARNCTRL_ProcessCalDataDownloadReq: either buf is null or length invalid, calBufCurPtr: %x, "
               "calDataBufLength: %d, totalCalSize: %d",
               static_cast<uint32_t>(reinterpret_cast<uintptr_t>(buf)), bufLen, gSelvarnCtrl.calBytes);
      abort = true;
    }
    if (!abort) {
      uint32_t at = 0;
      for (uint32_t i = 0; i <= n; ++i) {
        const auto* f = static_cast<const uint8_t*>(gSelvarnCtrl.fragments[i]);
        palCopyMemory(buf + at, f + kCalFragmentHeader, gSelvarnCtrl.fragmentLength[i]);
        at += gSelvarnCtrl.fragmentLength[i];
      }
      reset_cal_download();
      gSelvarnCtrl.nvCalDownloadStatus = 2;
      if (send_cal_download_reply(1))
        CTRL_LOG("SELVARNCTRL_SendCalDataDownloadReply: sent Cal Data Download rsp to host");
      after_cal_download(flags);
      return 1;
    }
  }
  // Abort: every stored fragment and this one go back, once each.
  bool stored = gSelvarnCtrl.fragments[n < SELVARN_CAL_MAX_FRAGMENTS ? n : 0] == data;
  reset_cal_download();
  if (!stored) WCONN_Util_CommandBufferFree(data);
  send_cal_download_reply(0);
  after_cal_download(flags);
  return 0;
}

int SELVARNCTRL_ProcessAppVphPwrInd(void* data, uint32_t length) {
  const auto* p = static_cast<const uint8_t*>(data);
  if (length < kHeader + 8) {
    CTRL_LOG("SELVARNCTRL_ProcessAppVphPwrInd: Invalid message length");
    WCONN_Util_CommandBufferFree(data);
    return 0;
  }
  uint32_t vph = ld32(p + 8), threshold = ld32(p + 12);
  CTRL_LOG("SELVARNCTRL_ProcessAppVphPwrInd received from HOST: %d, threshold: %d", vph, threshold);
  pm_vote_power_mode(kPaSupplyVote, vph > threshold ? 3300000 : 3000000);
  WCONN_Util_CommandBufferFree(data);
  return 1;
}

uint8_t SELVARNCTRL_GetDownloadedDataType(void) {
  CTRL_LOG("SELVARNCTRL_GetDownloadedDataType: nvCalDownloadStatus: %d", gSelvarnCtrl.nvCalDownloadStatus);
  return gSelvarnCtrl.nvCalDownloadStatus;
}

int SELVARNCTRL_CbcComPletedReply(uint8_t value) {
  if (!send_status(SELVARN_CBC_COMPLETE_IND, value, "SELVARNCTRL_Cbc_ComPletedReply: failed to write on smd fifo",
                   "SELVARNCTRL_Cbc_ComPletedReply: Failed to Write on SMDL Channel %d"))
    return 0;
  CTRL_LOG("SELVARNCTRL_CbcComPletedReply: sent CBC complete IND to host");
  return 1;
}

int SELVARNCTRL_ColdBootCalDone(void) {
  CTRL_LOG("SELVARNCTRL_ColdBootCalDone: Cold Boot Calibration done received");
  gSelvarnCtrl.nvCalDownloadStatus = 0;
  if (!gSelvarnCtrl.hostCanReceiveCalData) {
    CTRL_LOG("SELVARNCTRL_ColdBootCalDone: Apps did not indicate for cal data upload, return");
    return 0;
  }
  uint8_t* buf = nullptr;
  uint32_t len = 0;
  uint32_t r = halPhy_GetCalDataBuffer(&buf, &len);
  if (r != 0) {
    CTRL_LOG("SELVARNCTRL_ColdBootCalDone: halPhy_GetCalDataBuffer failed, ret: %d", r);
    return 1;
  }
  if (!buf || len == 0) {
    CTRL_LOG("SELVARNCTRL_ColdBootCalDone: either buf is null or length invalid, calBufCurPtr: %x, calDataBufLength: %d",
             static_cast<uint32_t>(reinterpret_cast<uintptr_t>(buf)), len);
    return 1;
  }
  const uint32_t frag = SELVARN_CAL_UPLOAD_FRAGMENT;
  uint32_t total = len / frag + (len % frag ? 1 : 0);
  CTRL_LOG("SELVARNCTRL_ColdBootCalDone: calDataBufLength: %d, totalFragments:%d", len, total);
  void* mem = nullptr;
  WCONN_Util_CommandBufferMalloc(frag + kCalFragmentHeader, &mem);
  auto* msg = static_cast<uint8_t*>(mem);
  int result = 0;
  for (uint32_t i = 0; i < total; ++i) {
    bool last = i + 1 == total;
    uint32_t fl = last && len % frag ? len % frag : frag;
    uint32_t msgLen = fl + kCalFragmentHeader;
    st32(msg, SELVARN_CAL_UPLOAD_IND);
    st32(msg + 4, msgLen);
    st32(msg + 8, len);
    st16(msg + 12, static_cast<uint16_t>(i));
    st16(msg + 14, last ? 1 : 0);
    st32(msg + 16, fl);
    if (palCopyMemory(msg + kCalFragmentHeader, buf + i * frag, fl) != 0) {
      CTRL_LOG("SELVARNCTRL_ColdBootCalDone: palCopyMemory failed");
      result = 1;
      break;
    }
    uint32_t tries = 0;
    while (tries < kReplyTries && smdl_tx_peek(gSelvarnCtrl.port) < static_cast<int32_t>(msgLen)) {
      CTRL_LOG("SELVARNCTRL_ColdBootCalDone: No space on smd fifo, will retry, fragment: %d, len:%d totalFragments: %d, "
               "retryCout: %d",
               i, msgLen, total, tries);
      palSleepMs(kReplyWaitMs);
      ++tries;
    }
    if (smdl_tx_peek(gSelvarnCtrl.port) < static_cast<int32_t>(msgLen)) {
      CTRL_LOG("SELVARNCTRL_ColdBootCalDone: cannot write on smd fifo, no space for fragment: %d, len:%d "
               "totalFragments: %d, retryCout: %d",
               i, msgLen, total, tries);
      result = 1;
      break;
    }
    if (smdl_write(gSelvarnCtrl.port, msgLen, msg, 0) != static_cast<int32_t>(msgLen)) {
      CTRL_LOG("SELVARNCTRL_ColdBootCalDone: smd tx failed, fragment: %d, len:%d totalFragments: %d", i, msgLen, total);
      result = 1;
      break;
    }
    CTRL_LOG("SELVARNCTRL_ColdBootCalDone: smd tx successful, fragment: %d, len:%d totalFragments: %d", i, msgLen, total);
    palSleepMs(kReplyWaitMs);
  }
  WCONN_Util_CommandBufferFree(mem);
  return result;
}
