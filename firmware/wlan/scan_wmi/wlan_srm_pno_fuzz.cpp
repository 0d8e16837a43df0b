// Host and air input of PNO: a preferred-network request of any size and content (the
// first byte picks the current form, the older form or the raw size) decoded and
// turned into the channel table against an allowed list from the input, and a frame
// of any length fields in the flat buffer through the frame filter. Decoding must
// answer 0 or 4, the tables must stay within 60 channels and 16 networks of allowed
// channels only, and the filter must never read outside the flat buffer.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "diag_test_support.h"
#include "wlan_srm_pno.h"
#include "wlan_srm_router.h"

namespace {
std::unique_ptr<sim::Chip> g_chip;  // the logger reads the chip's timer
PnoPrefRequest g_req;

void decode_and_build(const uint8_t* data, size_t size) {
  const uint8_t form = data[0] % 3;
  const uint8_t allowed = data[1] % 61;
  data += 2;
  size -= 2;
  uint32_t length = static_cast<uint32_t>(size);
  if (form == 0) length = PNO_PREF_REQ_LEN;
  if (form == 1) length = PNO_PREF_REQ_OLD_LEN;
  std::vector<uint8_t> msg(length, 0);
  if (size && length) std::memcpy(msg.data(), data, size < length ? size : length);
  const uint32_t rc = WLANSRM_PNO_DecodePrefNetwork(msg.data(), length, &g_req);
  if (rc != PNO_STATUS_OK && rc != PNO_STATUS_FAIL) std::abort();
  if (rc != PNO_STATUS_OK || !g_req.enable) return;
  if (g_req.numNetworks > PNO_MAX_NETWORKS || g_req.timers.count > PNO_MAX_TIMERS) std::abort();
  PnoContext& c = gPnoCtx;
  std::memset(&c, 0, sizeof c);
  c.numNetworks = g_req.numNetworks;
  std::memcpy(c.networks, g_req.networks, sizeof c.networks);
  // The allowed list: channel numbers from the request's own bytes.
  c.allowedCount = allowed;
  for (uint32_t i = 0; i < allowed; ++i) c.allowed[i] = msg[(20 + 7 * i) % length];
  WLANSRM_PNO_BuildChannelTable(&c);
  if (c.channelCount > PNO_MAX_CHANNELS) std::abort();
  for (uint32_t i = 0; i < c.channelCount; ++i) {
    const PnoChannelEntry& e = c.channelTable[i];
    if (e.numNetworks > PNO_MAX_NETWORKS) std::abort();
    bool ok = false;
    for (uint32_t a = 0; a < c.allowedCount; ++a) ok |= c.allowed[a] == e.channel;
    if (!ok) std::abort();
    for (uint32_t n = 0; n < e.numNetworks; ++n)
      if (e.networks[n].ssid.length > 32) std::abort();
  }
}

// A frame already in the flat buffer with the input's length fields: the filter matches
// it against one network whose SSID is the frame's first SSID bytes.
void filter(const uint8_t* data, size_t size) {
  if (size < 8) return;
  std::vector<uint8_t> flat(RXMGMT_FLAT_BUF_LEN, 0);
  const uint32_t hdrOff = 76u + (data[0] & 3u);
  const uint32_t mpdu = (static_cast<uint32_t>(data[1]) << 8 | data[2]) % 2200;
  const uint32_t hdrLen = data[3] % 40;
  const uint32_t payload = (static_cast<uint32_t>(data[4]) << 8 | data[5]) % 2200;
  data += 6;
  size -= 6;
  if (size) std::memcpy(flat.data() + hdrOff, data, size < flat.size() - hdrOff ? size : flat.size() - hdrOff);
  flat[hdrOff + 3] = 0x80;  // frame control of a beacon in the buffer's word order
  PnoContext& c = gPnoCtx;
  std::memset(&c, 0, sizeof c);
  c.reqNetworks = 1;
  c.reqList[0].ssid.length = 3;
  std::memcpy(c.reqList[0].ssid.ssid, "abc", 3);
  RxMgmtFrameInfo f{};
  f.InFlatBuffer = 1;
  f.bHeaderInfoValid = 1;
  f.ucType = 0;
  f.ucSubType = 8;
  f.pFrBuf = f.pRxBd = flat.data();
  f.pMacHdr = flat.data() + hdrOff;
  f.hdrToBody = hdrLen;
  f.pMpdu = f.pMacHdr + hdrLen;
  f.mpduLength = mpdu;
  f.uPayLoadLength = payload;
  (void)WLANSRM_PNO_RxFrFilterProxy(nullptr, &f, nullptr);
  if (c.foundCount > PNO_MAX_NETWORKS) std::abort();
  for (const PnoStoredNetwork& s : c.stored)
    if (s.frameLength > PNO_MAX_FRAME) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!g_chip) {
    g_chip = std::make_unique<sim::Chip>();
    diag_test::boot(*g_chip);
  }
  if (size < 3) return 0;
  if (data[0] & 0x80)
    filter(data + 1, size - 1);
  else
    decode_and_build(data + 1, size - 1);
  return 0;
}
