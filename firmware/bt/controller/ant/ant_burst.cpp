// The burst buffer (128 entries of 8 bytes) that holds the host's burst data until
// the engine sends it, the host's burst and advanced-burst messages, the advanced
// burst configuration, and the whitening table of long packets.
#include <cstring>

#include "ant.h"
#include "bt_buf.h"

namespace {

constexpr uint32_t kEntries = 128;

// The whitening table: 240 bits of the 7-bit Fibonacci LFSR x^7 + x^6 + 1
// (taps 7 and 6, period 127) from seed 0x5B, each byte filled from its most
// significant bit.
struct Whitening {
  uint8_t bytes[30];
};
constexpr Whitening make_whitening() {
  Whitening w{};
  uint32_t state = 0x5B;
  for (uint32_t i = 0; i < 30; ++i) {
    uint8_t b = 0;
    for (int bit = 0; bit < 8; ++bit) {
      const uint32_t out = (state >> 6 ^ state >> 5) & 1;
      state = ((state << 1) | out) & 0x7F;
      b = static_cast<uint8_t>(b << 1 | out);
    }
    w.bytes[i] = b;
  }
  return w;
}
constexpr Whitening kWhitening = make_whitening();

uint32_t used() { return (ant_engine.burst.head + kEntries - ant_engine.burst.tail) % kEntries; }
uint32_t free_entries() { return kEntries - 1 - used(); }

void append(const uint8_t* data, uint32_t length) {
  AntBurst& b = ant_engine.burst;
  for (uint32_t at = 0; at < length; at += 8) {
    std::memset(b.entries[b.head], 0, 8);
    const uint32_t n = length - at < 8 ? length - at : 8;
    std::memcpy(b.entries[b.head], data + at, n);
    b.head = static_cast<uint8_t>((b.head + 1) % kEntries);
  }
}

uint8_t next_sequence(uint8_t s) { return s >= 3 ? 1 : static_cast<uint8_t>(s + 1); }

// The first packet of a burst: through the send-data path; then this channel owns it.
uint8_t start_burst(uint8_t ch, uint8_t flags, const uint8_t* data, uint32_t length) {
  AntBurst& b = ant_engine.burst;
  if (b.owner != 0xFF && b.owner != ch) return ANT_IN_PROGRESS;
  const uint8_t r = ant_send_data(ch, flags, length, data);
  if (r != ANT_NO_RESPONSE) return r;
  b.owner = ch;
  b.head = b.tail = 0;
  b.expected = flags == 0xA0 ? 0 : 1;
  b.host_complete = flags == 0xA0;
  ant_cx_activity(ch, 2);
  if (ant_engine.adv.enable) b.negotiation_pending = 1;
  return ANT_NO_RESPONSE;
}

// The sequence rules of every later packet; 0 when they pass.
uint8_t check_sequence(uint8_t channel_byte, uint8_t* saved) {
  AntBurst& b = ant_engine.burst;
  const uint8_t seq = channel_byte >> 5 & 3;
  *saved = b.expected;
  if (seq != b.expected || b.expected == 0) {
    b.expected = 0;
    return ANT_SEQUENCE_ERROR;
  }
  b.expected = (channel_byte & 0x80) ? 0 : next_sequence(seq);
  return 0;
}

}  // namespace

const uint8_t ant_whitening[30] = {
    kWhitening.bytes[0],  kWhitening.bytes[1],  kWhitening.bytes[2],  kWhitening.bytes[3],
    kWhitening.bytes[4],  kWhitening.bytes[5],  kWhitening.bytes[6],  kWhitening.bytes[7],
    kWhitening.bytes[8],  kWhitening.bytes[9],  kWhitening.bytes[10], kWhitening.bytes[11],
    kWhitening.bytes[12], kWhitening.bytes[13], kWhitening.bytes[14], kWhitening.bytes[15],
    kWhitening.bytes[16], kWhitening.bytes[17], kWhitening.bytes[18], kWhitening.bytes[19],
    kWhitening.bytes[20], kWhitening.bytes[21], kWhitening.bytes[22], kWhitening.bytes[23],
    kWhitening.bytes[24], kWhitening.bytes[25], kWhitening.bytes[26], kWhitening.bytes[27],
    kWhitening.bytes[28], kWhitening.bytes[29]};

void ant_burst_reset(void) {
  AntBurst& b = ant_engine.burst;
  b.owner = 0xFF;
  b.failed = 0;
  b.expected = 0;
  b.host_complete = 0;
  b.negotiation_pending = 0;
  b.head = b.tail = 0;
}

uint32_t ant_burst_used(void) { return used(); }

bool ant_burst_take(uint8_t out[8]) {
  AntBurst& b = ant_engine.burst;
  BT_BufLock();
  const bool have = b.head != b.tail;
  if (have) {
    std::memcpy(out, b.entries[b.tail], 8);
    b.tail = static_cast<uint8_t>((b.tail + 1) % kEntries);
  }
  BT_BufUnlock();
  return have;
}

uint8_t ant_burst_send(uint8_t channel_byte, const uint8_t* data, uint32_t length) {
  const uint8_t ch = channel_byte & 0x1F;
  if (ch >= ANT_CHANNELS) return ANT_INVALID_MESSAGE;
  AntChannel& c = ant_channels[ch];
  if (length > 8) return ANT_DATA_TOO_LONG;
  if (ant_state(c) != ANT_STATE_TRACKING) return ANT_NOT_OPEN;
  const bool last = (channel_byte & 0x80) != 0;
  const uint8_t flags = last ? 0xA0 : 0x82;
  if ((channel_byte & 0x60) == 0) return start_burst(ch, flags, data, length);
  AntBurst& b = ant_engine.burst;
  uint8_t saved;
  if (const uint8_t r = check_sequence(channel_byte, &saved)) return r;
  if (c.data[0] & ANT_PF_TRANSFER) {
    if (b.owner != ch) return ANT_TRANSFER_FAILED;
    if (free_entries() < 1) {
      b.expected = saved;
      return ANT_BUFFER_FULL;
    }
    BT_BufLock();
    append(data, length);
    BT_BufUnlock();
  } else {
    const uint8_t r = ant_send_data(ch, flags, length, data);
    if (r != ANT_NO_RESPONSE) return r;
  }
  if (last) b.host_complete = 1;
  return ANT_NO_RESPONSE;
}

uint8_t ant_adv_burst_send(uint8_t channel_byte, const uint8_t* data, uint32_t length) {
  const uint8_t ch = channel_byte & 0x1F;
  if (ch >= ANT_CHANNELS) return ANT_INVALID_MESSAGE;
  if (ant_state(ant_channels[ch]) != ANT_STATE_TRACKING) return ANT_NOT_OPEN;
  if (length == 0 || length % 8) return ANT_DATA_TOO_LONG;
  AntBurst& b = ant_engine.burst;
  uint32_t rest = length;
  if ((channel_byte & 0x60) == 0) {
    if (b.owner != 0xFF && b.owner != ch) return ANT_IN_PROGRESS;
    const uint8_t r = start_burst(ch, 0x82, data, 8);
    if (r != ANT_NO_RESPONSE) return r;
    data += 8;
    rest -= 8;
    if (channel_byte & 0x80) b.expected = 0;
  } else {
    uint8_t saved;
    if (const uint8_t r = check_sequence(channel_byte, &saved)) return r;
    if (b.owner != ch) return ANT_TRANSFER_FAILED;
    if (free_entries() < rest / 8) {
      b.expected = saved;
      return ANT_BUFFER_FULL;
    }
  }
  if (rest) {
    if (free_entries() < rest / 8) return ANT_BUFFER_FULL;
    BT_BufLock();
    append(data, rest);
    BT_BufUnlock();
  }
  if (channel_byte & 0x80) b.host_complete = 1;
  return ANT_NO_RESPONSE;
}

uint8_t ant_adv_burst_config(const uint8_t* p, uint32_t length) {
  AntAdvBurstConfig& a = ant_engine.adv;
  if (p[1] > 3) return ANT_INVALID_PARAMETER;
  a.max_size = p[1];
  const bool features_ok = p[2] <= 1 && p[3] == 0 && p[4] == 0 && p[5] <= 1 && p[6] == 0 && p[7] == 0;
  if (!features_ok) return ANT_INVALID_PARAMETER;
  a.required = p[2];
  a.optional = p[5];
  if (length >= 10) a.stall_count = static_cast<uint16_t>(p[8] | p[9] << 8);
  if (length >= 11) a.retries = p[10];
  a.enable = p[0] & 1;
  return ANT_OK;
}
