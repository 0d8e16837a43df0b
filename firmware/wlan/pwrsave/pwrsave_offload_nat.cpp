// NAT-T keep-alives (UDP 4500 to 4500, one payload byte 0xFF, checksum 0) carry
// nothing for a sleeping host: the firmware drops them.
#include <cstring>

#include "hal_bmu.h"
#include "pwrsave_offload.h"

namespace {
PwrSaveRxView g_view;
}  // namespace

uint32_t PwrSave_HandledAsNATKeepAlive(uint32_t bdIdx, uint32_t wq) {
  PwrSaveRxView* v = &g_view;
  if (!PwrSave_RxViewLoad(bdIdx, v)) return 0;
  if (v->hdrLen != 24 && v->hdrLen != 26) return 0;
  if (v->mpduLen < v->hdrLen + 37) return 0;
  uint8_t ip[20];
  if (!PwrSave_RxPayload(v, 8, ip, 20)) return 0;
  if ((ip[0] >> 4) != 4 || (ip[0] & 0xf) < 5 || ip[9] != 17 || !v->pdus) return 0;
  // The UDP header follows the IPv4 header and its options; the frame view finds it
  // whether it lies in the BD or in the PDU chain.
  const uint32_t udpAt = 8 + (ip[0] & 0xfu) * 4;
  uint8_t udp[9];
  if (!PwrSave_RxPayload(v, udpAt, udp, 9)) return 0;
  const uint32_t sport = static_cast<uint32_t>(udp[0]) << 8 | udp[1];
  const uint32_t dport = static_cast<uint32_t>(udp[2]) << 8 | udp[3];
  const uint32_t len = static_cast<uint32_t>(udp[4]) << 8 | udp[5];
  const uint32_t sum = static_cast<uint32_t>(udp[6]) << 8 | udp[7];
  if (sport != 4500 || dport != 4500 || len != 9 || sum != 0 || udp[8] != 0xff) return 0;
  const uint32_t popped = halBmu_CmdReadWqPop(wq, __func__, __LINE__) & 0x7ff;
  if (!popped) return 1;
  halBmu_TraceCommand(__func__, __LINE__, 0, popped, 0);
  // Back to the free pool through the one release routine (its bounded FIFO wait).
  halBmu_ReleaseBd(popped);
  return 1;
}
