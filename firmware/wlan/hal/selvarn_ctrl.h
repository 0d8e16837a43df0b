// The control channel "SELVARN_CTRL" with the host: version and build, NV and
// calibration-data download, calibration-data upload, the supply report and the
// calibration-complete indication; and the cold-boot calibration loop "CBC".
#pragma once

#include <cstdint>

#include "smd.h"

// Control message types (u32 type, u32 length, body).
constexpr uint32_t SELVARN_VERSION_REQ = 0x01000000;
constexpr uint32_t SELVARN_VERSION_RSP = 0x01000001;
constexpr uint32_t SELVARN_NV_DOWNLOAD_REQ = 0x01000002;
constexpr uint32_t SELVARN_NV_DOWNLOAD_RSP = 0x01000003;
constexpr uint32_t SELVARN_CAL_UPLOAD_IND = 0x01000004;
constexpr uint32_t SELVARN_CAL_UPLOAD_RSP = 0x01000005;
constexpr uint32_t SELVARN_CAL_DOWNLOAD_REQ = 0x01000006;
constexpr uint32_t SELVARN_CAL_DOWNLOAD_RSP = 0x01000007;
constexpr uint32_t SELVARN_VPH_PWR_IND = 0x01000008;
constexpr uint32_t SELVARN_BUILD_VERSION_REQ = 0x01000009;
constexpr uint32_t SELVARN_BUILD_VERSION_RSP = 0x0100000a;
constexpr uint32_t SELVARN_CBC_COMPLETE_IND = 0x0100000c;

constexpr uint32_t SELVARN_CAL_MAX_FRAGMENTS = 11;
constexpr uint32_t SELVARN_CAL_UPLOAD_FRAGMENT = 3072;
constexpr uint32_t SELVARN_BUILD_ID_LEN = 20;

struct SELVARNCTRL_State {
  uint8_t hostCanReceiveCalData;
  uint8_t nvCalDownloadStatus;  // 0 nothing, 1 NV image, 2 calibration data, 3 both
  uint16_t lastCalFragment;     // 0xffff before the first
  uint32_t calBytes;
  void* fragments[SELVARN_CAL_MAX_FRAGMENTS];
  uint32_t fragmentLength[SELVARN_CAL_MAX_FRAGMENTS];
  smdl_handle_type port;
  uint8_t portState;  // 3 once open
};
extern SELVARNCTRL_State gSelvarnCtrl;

// The build identifier: deliverable name and commit id, 20 characters.
const char* SELVARNCTRL_BuildId(void);

int SELVARNCTRL_SmdlInit(void);
void SELVARNCTRL_SmdlCb(smdl_handle_type port, smdl_event_type event, void* data);
// Reads what waits on the port (the callback, and the MTP when buffers came back).
void SELVARNCTRL_ReadPending(void);
void SELVARNCTRL_Host2SelvarnMsgHandler(void* data, uint32_t length);
int SELVARNCTRL_SendVersionReply(void* data, uint32_t length);
int SELVARNCTRL_SendBuildVersionReply(void* data, uint32_t length);
int SELVARNCTRL_ProcessNVDownloadReq(void* data, uint32_t length);
int SELVARNCTRL_ProcessCalDataUploadRsp(void* data, uint32_t length);
int SELVARNCTRL_ProcessCalDataDownloadReq(void* data, uint32_t length);
int SELVARNCTRL_ProcessAppVphPwrInd(void* data, uint32_t length);
int SELVARNCTRL_ColdBootCalDone(void);
uint8_t SELVARNCTRL_GetDownloadedDataType(void);
int SELVARNCTRL_CbcComPletedReply(uint8_t value);

// Cold-boot calibration.
constexpr uint32_t CBC_PMU_SPARE_REG = 0xfb21c088;
struct CBC_Record {
  void* workloop;
  void* startEvent;
  uint32_t errors;
  uint32_t reserved;
  void* calDoneEvent;
  void* nvDoneEvent;
  uint32_t waitForCal;     // PMU spare bit 23
  uint32_t clpcMode;       // PMU spare bit 24
  uint32_t nvAtColdBoot;   // PMU spare bit 25
  uint32_t nvDownloadDone;
  uint32_t nvWaitResult;   // 0 done, 1 started without NV, else the wait's error
};
extern CBC_Record gCbc;
extern uint32_t gNvDownloadedAtColdBoot;
// Internal-start and internal-stop: the calibration run's own start and stop.
extern uint8_t gCbcInternalStart;
extern uint8_t gCbcInternalStop;

void CBC_Init(void);
void CBC_NvDownloadComplete(void);
void CBC_SignalCalDone(void);
uint32_t CBC_GetClpcMode(void);
