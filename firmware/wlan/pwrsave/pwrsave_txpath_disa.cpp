// The encrypt-data transmission: the HAL's record becomes a TX descriptor and a frame
// in the flat buffer, which the DXE hands to the encryption unit (work queue 6). The
// unit returns the encrypted frame on work queue 5, where the transmit path answers
// the host. The key never passes through here: the HAL programmed it into the unit.
#include <cstring>

#include "cli_log.h"
#include "hal_context.h"
#include "hal_core.h"
#include "hal_disa.h"
#include "hal_dpu.h"
#include "pwrsave_dma.h"
#include "pwrsave_txpath.h"
#include "wlan_log.h"

namespace {

constexpr uint32_t kHdrOff = 44;
constexpr uint32_t kDumpBytes = 256;

uint32_t ld32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
void set_bits(uint8_t* b, uint32_t word, uint32_t shift, uint32_t width, uint32_t value) {
  uint32_t w = ld32(b + 4 * word);
  const uint32_t mask = ((1u << width) - 1) << shift;
  w = (w & ~mask) | (value << shift & mask);
  std::memcpy(b + 4 * word, &w, 4);
}

struct DisaFrame {
  uint8_t fc[2];  // air order
  bool qos, addr4;
  uint32_t hdrLen, payload;
  uint8_t tid;
};

DisaFrame read_record(const uint8_t* r) {
  DisaFrame f{};
  f.fc[0] = r[1];
  f.fc[1] = r[0];
  const uint32_t type = f.fc[0] >> 2 & 3, subtype = f.fc[0] >> 4;
  f.qos = type == 2 && (subtype & 8);
  f.addr4 = (f.fc[1] & 3) == 3;
  f.hdrLen = (f.qos ? 26 : 24) + (f.addr4 ? 6 : 0);
  f.tid = f.qos ? r[f.addr4 ? 30 : 24] & 0xf : 0;
  f.payload = static_cast<uint32_t>(r[PWRSAVE_DISA_PAYLOAD_LEN_AT] | r[PWRSAVE_DISA_PAYLOAD_LEN_AT + 1] << 8);
  return f;
}

void slm_DisaPrepareTxBd(tHalMacContext* pMac, uint8_t* bd, const DisaFrame& f) {
  set_bits(bd, 0, 3, 2, 0);
  set_bits(bd, 4, 12, 2, 0);
  set_bits(bd, 4, 8, 4, f.tid);
  bd[3] = PWRSAVE_DISA_BD_TYPE;
  set_bits(bd, 5, 7, 5, 8);
  set_bits(bd, 5, 12, 2, 1);
  uint8_t signature = 0;
  halDpu_GetSignature(pMac, gHalDisa.dpuIdx, &signature);
  set_bits(bd, 0, 21, 3, signature);
  bd[23] = gHalDisa.dpuIdx;
  bd[14] = kHdrOff;
  bd[15] = static_cast<uint8_t>(f.hdrLen);
  set_bits(bd, 4, 16, 16, f.payload + f.hdrLen);
  set_bits(bd, 3, 7, 9, kHdrOff + f.hdrLen);
  bd[22] = 1;
}

// Frame control, duration, addresses 1-3 and sequence control, then address 4 and the
// QoS control where present, in frame order at the header offset.
void slm_DisaBuildMacHdr(uint8_t* hdr, const uint8_t* r, const DisaFrame& f) {
  hdr[0] = f.fc[0];
  hdr[1] = f.fc[1];
  std::memcpy(hdr + 2, r + 2, 22);
  uint32_t at = 24;
  if (f.addr4) {
    std::memcpy(hdr + at, r + at, 6);
    at += 6;
  }
  if (f.qos) std::memcpy(hdr + at, r + at, 2);
}

}  // namespace

uint32_t slmTransmitEncryptedMsg_disa(tHalMacContext* pMac, const uint8_t* record) {
  uint8_t* flat = PwrSave_TxFlatBuf();
  const DisaFrame f = read_record(record);
  // The HAL takes at most 1600 payload bytes; a frame must fit the flat buffer.
  if (!flat || kHdrOff + f.hdrLen + f.payload + 4 > PWRSAVE_TXFLAT_LEN) {
    cliLogPrintf(4, 2, "DisaTx: payload of %d bytes refused", f.payload);
    halMsg_EncryptDataRsp(pMac, nullptr, 0);
    return 5;
  }
  std::memset(flat, 0, PWRSAVE_TXFLAT_LEN);
  slm_DisaPrepareTxBd(pMac, flat, f);
  const uint32_t w3 = ld32(flat + 12), w4 = ld32(flat + 16), w5 = ld32(flat + 20);
  halLog(pMac, 2, "%s: %d: TxBd : dpuRF:%d fwTxComplete0:%dbd_ssn:%d, queueId:%d bdRate:%d hdrlen:%d hoff:%d, doff:%d",
         "slmTransmitEncryptedMsg_disa", __LINE__, ld32(flat) >> 4 & 1, ld32(flat) >> 3 & 1, w4 >> 12 & 3,
         w5 >> 7 & 0x1f, w5 >> 12 & 3, f.hdrLen, kHdrOff, w3 >> 7 & 0x1ff);
  slm_DisaBuildMacHdr(flat + kHdrOff, record, f);
  // slm_TransmitTxBds_disa: the payload behind the header, then the frame in the BD's
  // big-endian word order. A 26- or 30-byte header leaves the data offset 2 bytes into
  // a word: that word is reversed with the payload.
  const uint32_t dataOff = kHdrOff + f.hdrLen;
  if (f.payload) std::memcpy(flat + dataOff, record + PWRSAVE_DISA_PAYLOAD_AT, f.payload);
  const uint32_t mpdu = f.hdrLen + f.payload;
  const uint32_t extra = f.hdrLen % 4 ? 2 : 0;
  PwrSaveUtility_SwapWords(flat + kHdrOff, f.hdrLen - extra);
  PwrSaveUtility_SwapWords(flat + dataOff - extra, f.payload + extra);
  const uint32_t total = kHdrOff + mpdu + extra;
  cliLogPrintf(4, 2, "DisaTx ho:%d, hl:%d, mpl:%d do:%d plen:%d tot:%d", kHdrOff, f.hdrLen, mpdu, dataOff, f.payload,
               total);
  cliLogPrintf(4, 2, "pTxBd to DPU");
  // The descriptor, header and payload; no key material is in the buffer.
  for (uint32_t i = 0; i < kDumpBytes; i += 16)
    halLog(pMac, 1, "%s: %d: 0x%x 0x%x 0x%x 0x%x\n", "slm_TransmitTxBds_disa", __LINE__, ld32(flat + i),
           ld32(flat + i + 4), ld32(flat + i + 8), ld32(flat + i + 12));
  // Whole words: a frame ending inside a word has its last bytes at the word's start.
  if (PwrSaveUtility_ConvertMem2BDPDU(flat, (total + 3) & ~3u, PWRSAVE_DPU_TX_WQ) != 0) {
    halMsg_EncryptDataRsp(pMac, nullptr, 0);
    return 5;
  }
  return 0;
}
