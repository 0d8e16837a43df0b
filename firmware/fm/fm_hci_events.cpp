// The FM radio's event builders: replies that finish a command and the
// unsolicited events of the receiver, search, RDS and transmitter.
#include <cstring>

#include "fm_hci.h"
#include "fm_log.h"
#include "pf_platform.h"
#include "pfal_fm_ssbi.h"
#include "pfal_os.h"

namespace {

constexpr uint32_t kLogDirection = 1;

// Builds events in a pool buffer: header, then little-endian fields.
class Event {
 public:
  Event(uint8_t code, uint32_t params) {
    HCI_FM_AllocEvent(static_cast<int32_t>(params + 2), &buf_);
    if (!buf_) return;
    buf_[0] = code;
    buf_[1] = static_cast<uint8_t>(params);
    at_ = 2;
  }
  explicit operator bool() const { return buf_ != nullptr; }
  Event& u8(uint32_t v) {
    buf_[at_++] = static_cast<uint8_t>(v);
    return *this;
  }
  Event& u16(uint32_t v) { return u8(v).u8(v >> 8); }
  Event& u32(uint32_t v) { return u16(v).u16(v >> 16); }
  Event& bytes(const uint8_t* p, uint32_t n) {
    if (n) std::memcpy(buf_ + at_, p, n);
    at_ += n;
    return *this;
  }
  const uint8_t* params() const { return buf_ + 2; }
  // Hands the event to the writer; a logged event is also recorded as a packet.
  void send(bool logged = false) {
    if (logged) PF_LogPacket(buf_[0], kLogDirection, buf_, buf_[1] + 2u);
    HCI_FM_SendEvent(buf_);
    buf_ = nullptr;
  }

 private:
  uint8_t* buf_ = nullptr;
  uint32_t at_ = 0;
};

void one_byte(uint8_t code, uint8_t value) {
  Event e(code, 1);
  if (e) e.u8(value).send();
}

void tx_raw(uint8_t code, uint8_t value) {
  Event e(code, 2);
  if (e) e.u8(0).u8(value).send();
}

}  // namespace

void HCI_FM_SendCommandComplete(uint16_t opcode, uint8_t status, const uint8_t* ret, uint32_t ret_len) {
  Event e(FM_HCI_EVT_COMMAND_COMPLETE, 4 + ret_len);
  if (!e) return;
  e.u8(1).u16(opcode).u8(status);
  if (ret)
    e.bytes(ret, ret_len);
  else
    for (uint32_t i = 0; i < ret_len; ++i) e.u8(0);
  e.send();
}

void HCI_FM_SendCommandStatus(uint16_t opcode, uint8_t status) {
  Event e(FM_HCI_EVT_COMMAND_STATUS, 4);
  if (e) e.u8(status).u8(1).u16(opcode).send();
}

void HCI_FM_SendEnableComplete(uint16_t opcode, uint8_t status, uint8_t b1, uint8_t b2, uint8_t b3,
                               uint8_t b4, uint32_t w1, uint32_t w2) {
  if (opcode == 0x4C01) {
    const uint8_t ret[12] = {b1, b2, b3, b4,
                             static_cast<uint8_t>(w1), static_cast<uint8_t>(w1 >> 8),
                             static_cast<uint8_t>(w1 >> 16), static_cast<uint8_t>(w1 >> 24),
                             static_cast<uint8_t>(w2), static_cast<uint8_t>(w2 >> 8),
                             static_cast<uint8_t>(w2 >> 16), static_cast<uint8_t>(w2 >> 24)};
    HCI_FM_SendCommandComplete(opcode, status, ret, sizeof ret);
  } else if (opcode == 0x5001) {
    const uint8_t ret[2] = {b1, b3};
    HCI_FM_SendCommandComplete(opcode, status, ret, sizeof ret);
  }
}

void HCI_FM_SendDisableComplete(uint16_t opcode, uint8_t status) {
  if (opcode == 0x4C02 || opcode == 0x5002) HCI_FM_SendCommandComplete(opcode, status, nullptr, 0);
}

void HCI_FM_EvtTuneStatus(uint8_t status, uint32_t khz, uint8_t available, int8_t rmssi, uint8_t stereo,
                          uint8_t rds_sync, uint8_t mute_mode, int8_t sinr, uint8_t intf_count) {
  if (PF_GetManualTuneFlag()) {
    FM_MSG("fm_hci", "Manual Tune Metrics - Rmssi: %d, sinr: %d, ucIntfCnt: %d", rmssi, sinr, intf_count);
    PF_SetManualTuneFlag(0);
  }
  Event e(0x01, 12);
  if (!e) return;
  e.u8(status).u32(khz).u8(available).u8(static_cast<uint8_t>(rmssi)).u8(stereo).u8(rds_sync)
      .u8(mute_mode).u8(static_cast<uint8_t>(sinr)).u8(intf_count).send();
}

void HCI_FM_EvtRdsSyncStatus(uint8_t sync) {
  FM_MSG("fm_hci", "rds sync status - 0x%x", sync);
  Event e(0x02, 1);
  if (e) e.u8(sync).send(true);
}

void HCI_FM_EvtStereoStatus(uint8_t stereo) {
  FM_MSG("fm_hci", "stereo status - 0x%x", stereo);
  Event e(0x03, 1);
  if (e) e.u8(stereo).send(true);
}

void HCI_FM_EvtServiceAvailable(uint8_t available, uint8_t sinr, uint8_t intf_count) {
  Event e(0x04, 3);
  if (!e) return;
  e.u8(available).u8(sinr).u8(intf_count).send(true);
  uint8_t intf_det_ctrl = 0;
  (void)PFAL_FM_SSBI_Read(0x307, &intf_det_ctrl);
  FM_MSG("fm_hci", "Service Available Status %d, scSinr %d, ucIntfCnt %d ucIntfDetCtrl %d", available,
         static_cast<int8_t>(sinr), intf_count, intf_det_ctrl);
}

void HCI_FM_EvtScanNext(uint8_t value) { one_byte(0x05, value); }
void HCI_FM_EvtRdsScanNext(uint8_t value) { one_byte(0x06, value); }
void HCI_FM_EvtSearchComplete(uint8_t value) { one_byte(0x12, value); }
void HCI_FM_EvtRdsSearchComplete(uint8_t value) { one_byte(0x13, value); }

void HCI_FM_EvtRdsGroups(uint8_t count, const uint8_t* groups) {
  if (count > FM_EVT_MAX_RDS_GROUPS) {
    FM_AssertFailed("fm_hci.c", 2878);
    return;
  }
  Event e(0x08, 12u * count + 1);
  if (e) e.u8(count).bytes(groups, 12u * count).send(true);
}

void HCI_FM_EvtProgramService(uint16_t pi, uint8_t pty, uint8_t flag_a, uint8_t flag_b, uint8_t flag_c,
                              uint8_t flag_d, uint8_t count, const uint8_t* entries) {
  if (count > FM_EVT_MAX_PS_ENTRIES) {
    FM_AssertFailed("fm_hci.c", 2925);
    return;
  }
  Event e(0x09, 9u * count + 8);
  if (!e) return;
  e.u16(pi).u8(pty).u8(flag_a).u8(flag_b).u8(flag_c).u8(flag_d).u8(count).bytes(entries, 9u * count);
  char names[9 * FM_EVT_MAX_PS_ENTRIES + 1];
  std::memcpy(names, entries, 9u * count);
  for (uint32_t i = 0; i < 9u * count; ++i)
    if (!names[i]) names[i] = ' ';  // the entries are not texts of their own
  names[9u * count] = 0;
  FM_MSG("fm_hci", "RDS: PS - %s", names);
  e.send(true);
}

void HCI_FM_EvtRadioText(uint16_t pi, uint8_t pty, uint8_t flag1, uint8_t flag2, const uint8_t* text,
                         uint8_t length) {
  if (length > FM_EVT_MAX_RT_BYTES) {
    FM_AssertFailed("fm_hci.c", 2973);
    return;
  }
  Event e(0x0A, length + 6u);
  if (!e) return;
  e.u16(pi).u8(pty).u8(flag1).u8(flag2).bytes(text, length).u8(0);
  FM_MSG("fm_hci", "RDS: RT - %s", reinterpret_cast<const char*>(e.params() + 5));
  e.send(true);
}

void HCI_FM_EvtAfList(uint32_t khz, uint16_t pi, uint8_t count, const uint8_t* afs) {
  if (count > FM_EVT_MAX_AF_ENTRIES) {
    FM_AssertFailed("fm_hci.c", 3020);
    return;
  }
  Event e(0x0B, 4u * count + 7);
  if (!e) return;
  e.u32(khz).u16(pi).u8(count).bytes(afs, 4u * count);
  FM_MSG("fm_hci", "tuneFreq: %d piCode: %d afSize: %d", khz, pi, count);
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* af = afs + 4 * i;
    FM_MSG("fm_hci", "AF[%d]: %d", i, af[0] | af[1] << 8 | af[2] << 16 | static_cast<uint32_t>(af[3]) << 24);
  }
  e.send(true);
}

void HCI_FM_EvtTxRawProgress(uint8_t interval) { tx_raw(0x0C, interval); }
void HCI_FM_EvtTxRawDone(void) { tx_raw(0x0D, 62); }
void HCI_FM_EvtTxRawRestart(void) { tx_raw(0x0E, 62); }

void HCI_FM_EvtStationList(uint8_t value, uint8_t count, const uint8_t* stations) {
  if (count > FM_EVT_MAX_STATIONS) count = FM_EVT_MAX_STATIONS;
  Event e(0x14, 8u * count + 2);
  if (!e) return;
  e.u8(value).u8(count);
  static const uint8_t kOrder[8] = {0, 1, 2, 3, 7, 6, 4, 5};
  for (uint32_t s = 0; s < count; ++s)
    for (uint8_t b : kOrder) e.u8(stations[8 * s + b]);
  e.send();
}

void HCI_FM_EvtPtyName(uint16_t pi, uint8_t a, uint8_t b, uint8_t c, const uint8_t name[8]) {
  FM_MSG("fm_hci", "RDS: PTYN-%d %d %d %d", pi, a, b, c);
  FM_MSG("fm_hci", "RDS: PTYN0-%c%c%c%c", name[0], name[1], name[2], name[3]);
  FM_MSG("fm_hci", "RDS: PTYN1-%c%c%c%c", name[4], name[5], name[6], name[7]);
  Event e(0x16, 13);
  if (e) e.u16(pi).u8(a).u8(b).u8(c).bytes(name, 8).send(true);
}

void HCI_FM_EvtEcc(uint16_t pi, const uint8_t v[7], uint16_t h) {
  FM_MSG("fm_hci", "RDS: ECC0-%d %d %d %d %d", pi, v[0], v[1], v[2], v[3]);
  FM_MSG("fm_hci", "RDS: ECC1-%d %d 0x%02x 0x%04x", v[4], v[5], v[6], h);
  Event e(0x17, 11);
  if (e) e.u16(pi).bytes(v, 7).u16(h).send(true);
}

void HCI_FM_EvtRtPlusId(uint16_t pi, const uint8_t v[8]) {
  FM_MSG("fm_hci", "RDS: RTPLUS_ID0-%d %d %d %d", pi, v[0], v[1], v[2]);
  FM_MSG("fm_hci", "RDS: RTPLUS_ID1-%d %d %d %d %d", v[3], v[4], v[5], v[6], v[7]);
  Event e(0x18, 10);
  if (e) e.u16(pi).bytes(v, 8).send(true);
}

void HCI_FM_EvtRtPlusTags(uint16_t pi, const uint8_t v[11]) {
  FM_MSG("fm_hci", "RDS: RTPLUS_TAG0-%d %d %d %d %d %d", pi, v[0], v[1], v[2], v[3], v[4]);
  FM_MSG("fm_hci", "RDS: RTPLUS_TAG1-%d %d %d %d %d %d", v[5], v[6], v[7], v[8], v[9], v[10]);
  Event e(0x19, 13);
  if (e) e.u16(pi).bytes(v, 11).send(true);
}
