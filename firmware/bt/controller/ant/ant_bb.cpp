// The ANT baseband record, the RF test mode (message 0xF2) and the engine's start
// and stop towards the radio.
#include <cstring>

#include "ant.h"
#include "ant_baseband.h"
#include "bt_core.h"
#include "bt_llm.h"
#include "bt_dbg.h"
#include "bt_prbs9.h"
#include "llm_link_jobs.h"
#include "sys_util.h"

AntBaseband ant_bb;
AntRadio ant_radio;
AntTestCounters ant_test_counters;

namespace {

constexpr uint8_t kTestBusy = 0x0C;
constexpr uint8_t kNoLink = 9;
// A test window listens for most of its frame, so a searching receive test
// (one window a frame) hears a test packet wherever it falls.
constexpr uint16_t kTestWindowUs = 1200;

uint8_t pattern_byte(uint8_t pattern, uint32_t i) {
  switch (pattern) {
    case 1: return 0x00;
    case 2: return 0xFF;
    case 3: return 0xAA;
    case 4: return 0xF0;
    case 5: return 0x55;
    case 6: return 0x0F;
    default: return BT_Prbs9Byte(i);
  }
}

void status_reply(uint8_t* reply, uint8_t sub, uint8_t status) {
  reply[0] = 2;
  reply[1] = 0xF2;
  reply[2] = sub;
  reply[3] = status;
}

// Start of a receive (0x1D) or transmit (0x1E) test: option, RF channel, interval
// (ms), packet count, payload length, 7 header bytes, pattern.
uint8_t start_test(uint8_t sub, const uint8_t* a) {
  if (ant_bb.state != 0) return kTestBusy;
  const uint8_t length = a[6];
  if (7u + length > sizeof ant_radio.packet - 2) return kTestBusy;
  if (!ant_bb.link) {
    ant_bb.link = LLM_connDbAllocAntLink();
    if (!ant_bb.link) return kNoLink;
  }
  AntRadio& r = ant_radio;
  ant_test_counters = AntTestCounters{};
  ant_bb.misses = 0;
  r.rf_test = 1;
  r.option = a[0];
  ant_bb.rf = a[1];
  r.interval = static_cast<uint16_t>(a[2] | a[3] << 8);
  r.count = static_cast<uint16_t>(a[4] | a[5] << 8);
  r.endless = r.count == 0;
  r.payload_length = length;
  std::memcpy(r.packet, a + 7, 7);
  for (uint32_t i = 0; i < length; ++i) r.packet[7 + i] = pattern_byte(a[14], i);
  SYS_ReverseBits(r.packet, 7);
  const uint16_t crc = SYS_Crc16Ccitt(0xFFFF, r.packet, 7u + length, 0);
  r.packet[7 + length] = static_cast<uint8_t>(crc >> 8);
  r.packet[8 + length] = static_cast<uint8_t>(crc);
  r.packet_length = static_cast<uint8_t>(9 + length);
  r.sync[0] = r.packet[0];
  r.sync[1] = r.packet[1];
  r.power = 3;
  r.rx_length = static_cast<uint8_t>(r.packet_length - 2 - 7);  // the bytes after the sync word, less 7
  r.rx_window_us = kTestWindowUs;
  ant_bb_set_state(sub == 0x1D ? 2 : 1);
  ant_bb_post_window(ant_bb_priority(0, 0), 4);
  return 0;
}

}  // namespace

void ant_bb_set_state(uint8_t state) {
  ant_bb.state = state;
  bt_llm_TriggerEvent(25);
}

uint8_t ant_rf_test(const uint8_t* p, uint32_t length, uint8_t* reply) {
  // p: sub-command, then its arguments (zero-padded to the largest message).
  const uint8_t sub = p[0];
  (void)length;
  switch (sub) {
    case 0x1C: {
      reply[0] = 14;
      reply[1] = 0xF2;
      std::memset(reply + 2, 0, 14);
      reply[2] = 0x1C;
      const AntTestCounters& t = ant_test_counters;
      const uint16_t good = static_cast<uint16_t>(t.received - t.errors);
      const uint16_t w[4] = {good, t.errors, static_cast<uint16_t>(t.payload_bits), t.crc_errors};
      for (int i = 0; i < 4; ++i) {
        reply[4 + 2 * i] = static_cast<uint8_t>(w[i]);
        reply[5 + 2 * i] = static_cast<uint8_t>(w[i] >> 8);
      }
      for (int i = 0; i < 4; ++i) reply[12 + i] = static_cast<uint8_t>(t.total >> (8 * i));
      return 0;
    }
    case 0x1D:
    case 0x1E: status_reply(reply, sub, start_test(sub, p + 1)); return 0;
    case 0x1F:
      if (ant_radio.rf_test && ant_bb.state != 0 && ant_bb.state != 4) {
        ant_bb_set_state(4);
        ant_bb_post_window(ant_bb_priority(0, 0), 4);
      }
      status_reply(reply, sub, 0);
      return 0;
    default: status_reply(reply, sub, kTestBusy); return 0;
  }
}

// LLM event 25: a test whose state came back to idle ends.
void ant_bb_state_event(void) {
  if (!ant_radio.rf_test || ant_bb.state != 0) return;
  const uint8_t msg[4] = {2, 0xF2, 0x1B, ant_bb.state};
  ant_transport_put(msg);
  LLM_connDbReleaseAntLink(static_cast<LLM_LinkRecord*>(ant_bb.link));
  ant_bb.link = nullptr;
  ant_radio.rf_test = 0;
}

void ant_engine_start(void) {
  ant_engine_resync();
  AntStep& s = ant_step;
  s.now = static_cast<uint16_t>(s.now + 20);
  s.target = s.now;
  s.last_sync = s.now;
  s.instant = s.ref_clock;
  s.instant_fraction = s.ref_fraction;
  s.state = ANT_STEP_SCHEDULE;
  s.waiting = 0;
  s.step_length = 21;
  ant_engine.running = 1;
  ant_bb_start();
}

// Timer 49, 150 ms after the link manager started again with ANT active: the
// engine takes a new reference and schedules afresh.
void ANT_TimerStart(void) {
  if (!ant_engine.running) return;
  ant_engine.running = 0;
  ant_engine_start();
}

void ant_engine_stop(void) {
  if (!ant_engine.running) return;
  ant_engine.running = 0;
  ant_bb_stop();
}

void ant_rf_test_rx(const uint8_t* packet, uint32_t length) {
  AntTestCounters& t = ant_test_counters;
  ++t.windows;
  ++t.armed;
  const AntRadio& r = ant_radio;
  if (!packet || length != r.packet_length || length < 9) return;
  ++t.received;
  const uint32_t payload = length - 9;  // 7 header bytes, the payload, 2 CRC bytes
  t.crc[0] = packet[length - 2];
  t.crc[1] = packet[length - 1];
  const uint16_t expected = SYS_Crc16Ccitt(0xFFFF, r.packet, length - 2, 0);
  if (t.crc[0] != static_cast<uint8_t>(expected >> 8) || t.crc[1] != static_cast<uint8_t>(expected)) ++t.crc_errors;
  uint8_t diff[sizeof r.packet];
  for (uint32_t i = 0; i < length && i < sizeof diff; ++i) diff[i] = static_cast<uint8_t>(packet[i] ^ r.packet[i]);
  const uint32_t sync = SYS_PopCount(diff, 2), header = SYS_PopCount(diff + 2, 4), flag = SYS_PopCount(diff + 6, 1);
  uint32_t body = 0;
  if (payload >= 42) PFAL_DBG_Fault("SLC_FrameInt_ANT", __LINE__);
  else body = SYS_PopCount(diff + 7, payload);
  t.sync_bits += sync;
  t.header_bits += header;
  t.flag_bits += flag;
  t.payload_bits += body;
  t.total += sync + header + flag + body;
  if (sync + header + flag + body) ++t.errors;
}

void ant_rf_test_window_end(void) {
  if (!ant_radio.rf_test || ant_radio.endless || ant_bb.state == 0 || ant_bb.state == 4) return;
  if (ant_test_counters.windows >= ant_radio.count) ant_bb_set_state(4);
}
