// The copied descriptor of a received data frame: see PwrSave_PrepareRxCopy in
// pwrsave_rxframes.h. Apart from the rest so that its fuzz target builds alone.
#include <cstring>

#include "pwrsave_rxframes.h"

namespace {
uint32_t ld32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
void st32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
}  // namespace

void PwrSave_PrepareRxCopy(uint8_t* buf, PwrSaveRxCopy* out) {
  st32(buf + 4, PWRSAVE_RX_COPY_MARK);
  uint32_t w3 = ld32(buf + 12);
  const uint32_t hdrOff = w3 >> 16 & 0xff;
  uint32_t hdrLen = w3 >> 24;
  const uint16_t fc = static_cast<uint16_t>(buf[hdrOff + 2] | buf[hdrOff + 3] << 8);
  // A QoS data frame whose descriptor counts a 24-byte header: its QoS control too.
  if ((fc >> 10 & 3) == 2 && (fc >> 12 & 8) && hdrLen == 24) {
    hdrLen = 26;
    const uint32_t dataOff = ((w3 >> 7 & 0x1ff) + 2) & 0x1ff;
    w3 = (w3 & ~(0xffu << 24 | 0x1ffu << 7)) | hdrLen << 24 | dataOff << 7;
    st32(buf + 12, w3);
  }
  // The lengths the matchers see stay inside the buffer, whatever the BD says.
  uint32_t mpduLen = ld32(buf + 16) >> 16;
  if (hdrOff + mpduLen > PWRSAVE_FRAME_BUF_LEN) mpduLen = PWRSAVE_FRAME_BUF_LEN - hdrOff;
  uint32_t dataOff = w3 >> 7 & 0x1ff;
  uint32_t llcLen = mpduLen > hdrLen ? mpduLen - hdrLen : 0;
  if (dataOff + llcLen > PWRSAVE_FRAME_BUF_LEN) llcLen = PWRSAVE_FRAME_BUF_LEN - dataOff;
  *out = {hdrOff, mpduLen, dataOff, llcLen};
}
