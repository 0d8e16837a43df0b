// The HAL's IMPS requests: enter (0x10E, 0x134 synchronous) and exit (0x10F, 0x133
// synchronous). Each prepares the 519/520 response and hands it to the IMPS job that
// does the work and forwards it, or answers 7 at once when the chip already is in the
// requested state.
#include <cstring>

#include "cli_log.h"
#include "pwrsave_ctx.h"
#include "pwrsave_imps.h"
#include "pwrsave_slm_msgs.h"
#include "slm_main.h"
#include "wlan_pal.h"

namespace {

constexpr uint8_t kJobForward = 12, kJobEnter = 13, kJobExit = 14;
constexpr uint16_t kRspEnter = 519, kRspExit = 520, kRspLen = 16;
constexpr uint32_t kStatusState = 7, kStatusNoBuffer = 2;
constexpr uint32_t kCmdBuf = 128;

bool in_imps() { return (gPwrSaveGlobalCtx.uPsFlags2 & PS_FLAG2_IMPS) != 0; }

// The job record: type, then the response {id, 16, the request's tag, BSS, status}.
void fill(uint8_t* job, uint8_t type, uint16_t id, const void* req, uint32_t status) {
  std::memset(job, 0, SLM_JOB_LEN);
  job[0] = type;
  std::memcpy(job + 4, &id, 2);
  std::memcpy(job + 6, &kRspLen, 2);
  uint32_t tag = 0;
  std::memcpy(&tag, static_cast<const uint8_t*>(req) + 4, 4);
  tag &= 0xFFFF;
  std::memcpy(job + 8, &tag, 4);
  std::memcpy(job + 16, &status, 4);
}

uint32_t post(void* msg, uint8_t* handled, uint8_t workJob, uint16_t id, bool refuse) {
  *handled = 1;
  uint8_t job[SLM_JOB_LEN];
  fill(job, refuse ? kJobForward : workJob, id, msg, refuse ? kStatusState : 0);
  slmJobPost(job, 1);  // a failed post is not reported: the HAL's response timer covers it
  return 0;
}

uint32_t run(void* msg, uint8_t* handled, uint8_t workJob, uint16_t id, bool refuse, uint32_t (*body)(void*)) {
  *handled = 1;
  void* buf = nullptr;
  palAllocateCommandBuff(&buf, kCmdBuf);
  if (!buf) return kStatusNoBuffer;
  uint8_t* job = static_cast<uint8_t*>(buf);
  fill(job, workJob, id, msg, refuse ? kStatusState : 0);
  const uint32_t result = refuse ? slmJobForwardMsgToHal(job + 4) : body(job + 4);
  palFreeCommandBuff(buf);
  return result;
}

}  // namespace

uint32_t slmPsEnterImpsMsgHandler(void* msg, uint32_t, uint8_t* handled) {
  return post(msg, handled, kJobEnter, kRspEnter, in_imps());
}

uint32_t slmPsExitImpsMsgHandler(void* msg, uint32_t, uint8_t* handled) {
  return post(msg, handled, kJobExit, kRspExit, !in_imps());
}

uint32_t slmPsExitImpsSyncMsgHandler(void* msg, uint32_t, uint8_t* handled) {
  return run(msg, handled, kJobExit, kRspExit, !in_imps(), slmPsImpsExitJob);
}

uint32_t slmPsEnterImpsSyncMsgHandler(void* msg, uint32_t, uint8_t* handled) {
  return run(msg, handled, kJobEnter, kRspEnter, in_imps(), slmPsImpsEnterJob);
}
