// The image's side of the resource-power processor's channel: the request table
// built from the power manager's buffer, and the acknowledgement step that both
// images use to take acknowledgements off the peer's FIFO.
#include "chip_io.h"
#include "hw_wait.h"
#include "ubsp.h"
#include "ubsp_err.h"
#include "ubsp_sleep.h"

namespace {

constexpr const char* kFile = "ubsp_rpm";
constexpr uint32_t kReqKey = 0x00716572;   // "req"
constexpr uint32_t kMsgKey = 0x2367736d;   // "msg#"
constexpr uint32_t kHeaderBytes = 20;
constexpr uint32_t kAckBytes = 20;
// The resource-power processor acknowledges well within this.
constexpr uint32_t kAckBoundUs = 100000;
uint32_t g_expected_id;

constexpr uint32_t pack(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
         uint32_t(uint8_t(s[3])) << 24;
}

struct Kind {
  uint32_t type;
  uint16_t pairs;
  uint16_t value_length;
  uint32_t keys[4];
  uint32_t pair_offset;  // of its pair array from UBSP_REQUEST_PAIRS_ADDR
};
// Kinds 1..4.
const Kind kKinds[] = {
    {pack("clk2"), 1, 4, {pack("KHz\0")}, 0},
    {pack("clk1"), 1, 4, {pack("KHz\0")}, 8},
    {pack("bmas"), 4, 8, {pack("bw\0\0"), pack("bwt0"), pack("bwt1"), pack("bwt2")}, 16},
    {pack("bslv"), 1, 8, {pack("bw\0\0")}, 48},
};

uint32_t available(uint32_t write, uint32_t read) {
  return (write - read) & (UBSP_RPM_FIFO_SIZE - 1);
}

// The peer's indices of its FIFO; corrupt ones are fatal before any use.
void peer_indices(uint32_t* write, uint32_t* read, uint32_t write_line, uint32_t read_line) {
  *write = in_dword(UBSP_RPM_PEER_HALF + UBSP_RPM_WRITE_INDEX);
  if (*write >= UBSP_RPM_FIFO_SIZE)
    UBSP_ErrFatal(write_line, kFile, "uBSP Assertionwrite_index < data_from_ddr->fifo_sz failed", *write, 0, 0);
  *read = in_dword(UBSP_RPM_PEER_HALF + UBSP_RPM_READ_INDEX);
  if (*read >= UBSP_RPM_FIFO_SIZE)
    UBSP_ErrFatal(read_line, kFile, "uBSP Assertionread_index < data_from_ddr->fifo_sz failed", *read, 0, 0);
}

struct Need {
  uint32_t bytes;
  uint32_t write_line, read_line;
};

bool has(void* p) {
  const Need* n = static_cast<const Need*>(p);
  uint32_t w, r;
  peer_indices(&w, &r, n->write_line, n->read_line);
  return available(w, r) >= n->bytes;
}

// Waits (bounded) until `bytes` are in the peer's FIFO.
void wait_for(uint32_t bytes, uint32_t write_line, uint32_t read_line) {
  Need need = {bytes, write_line, read_line};
  if (!hw_wait(has, &need, HW_WAIT_POLL_US, kAckBoundUs))
    UBSP_ErrFatal(__LINE__, kFile, "uBSP: RPM acknowledgement of message %d not received", g_expected_id, bytes, 0);
}

// A word of the FIFO at any index the peer left, byte by byte so an unaligned index
// neither faults the core nor reads past the FIFO's end (the word wraps).
uint32_t fifo_word(uint32_t index) {
  uint32_t v = 0;
  for (uint32_t i = 0; i < 4; ++i)
    v |= uint32_t{in_byte(UBSP_RPM_PEER_FIFO + ((index + i) & (UBSP_RPM_FIFO_SIZE - 1)))} << (8 * i);
  return v;
}

}  // namespace

uint32_t ubsp_read_u32(uint32_t address) {
  uint32_t v = 0;
  for (uint32_t i = 0; i < 4; ++i) v |= uint32_t{in_byte(address + i)} << (8 * i);
  return v;
}

void ubsp_rpm_expect(uint32_t id) { g_expected_id = id; }

void ubsp_pm_requests_init(void) {
  const uint32_t buffer = ubsp_cmem_alloc(UBSP_PM_BUFFER_BYTES, UBSP_CMEM_ID_PM_BUFFER);
  uint32_t n = ubsp_read_u32(buffer + UBSP_PM_BUFFER_COUNT);
  out_dword(UBSP_REQUEST_COUNT_ADDR, n);
  // The buffer holds at most this many entries; a larger count would read past it.
  if (n > UBSP_PM_BUFFER_MAX_ENTRIES) n = UBSP_PM_BUFFER_MAX_ENTRIES;
  for (const Kind& k : kKinds)
    for (uint32_t p = 0; p < k.pairs; ++p)
      out_dword(UBSP_REQUEST_PAIRS_ADDR + k.pair_offset + 8 * p, k.keys[p]);
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t src = buffer + UBSP_PM_BUFFER_ENTRIES + i * UBSP_PM_BUFFER_ENTRY_BYTES;
    const uint8_t kind = in_byte(src);
    if (kind < 1 || kind > 4) continue;
    const Kind& k = kKinds[kind - 1];
    const uint32_t id = in_byte(src + 1) | uint32_t{in_byte(src + 2)} << 8;
    const uint32_t dst = UBSP_REQUEST_TABLE_ADDR + i * UBSP_REQUEST_ENTRY_BYTES;
    out_dword(dst, k.type);
    out_word(dst + 4, static_cast<uint16_t>(id));
    out_word(dst + 6, k.pairs);
    out_word(dst + 8, k.value_length);
    out_word(dst + 10, 0);
    out_dword(dst + 12, UBSP_REQUEST_PAIRS_ADDR + k.pair_offset);
  }
}

int32_t ubsp_rpm_read_ack(uint32_t no_wait) {
  uint32_t w, r;
  peer_indices(&w, &r, 272, 275);
  if (no_wait && available(w, r) == 0) return -1;
  wait_for(4, 272, 275);
  peer_indices(&w, &r, 272, 275);
  const uint32_t packet_len = fifo_word(r) & ~3u;
  wait_for(packet_len + kHeaderBytes, 299, 302);
  peer_indices(&w, &r, 299, 302);
  const uint32_t byte_count = available(w, r) - kHeaderBytes;
  if (packet_len != kAckBytes)
    UBSP_ErrFatal(320, kFile, "uBSP Assertionpacket_len == sizeof(RPMSuccessfulAck) failed", packet_len, 0, 0);
  if (byte_count < packet_len)
    UBSP_ErrFatal(321, kFile, "uBSP Assertionbyte_count >= packet_len failed", byte_count, 0, 0);
  uint32_t at = r + kHeaderBytes;
  uint32_t ack[5];
  for (uint32_t& word : ack) {
    word = fifo_word(at);
    at += 4;
  }
  at &= UBSP_RPM_FIFO_SIZE - 1;
  out_dword(UBSP_RPM_PEER_HALF + UBSP_RPM_READ_INDEX, at);
  __sync_synchronize();
  out_dword(UBSP_RPM_IPC_REG, UBSP_RPM_IPC_BIT);
  if (!no_wait) {
    if (ack[0] != kReqKey) UBSP_ErrFatal(345, kFile, "uBSP Assertionack.service == REQ_KEY failed", ack[0], 0, 0);
    if (ack[2] != kMsgKey) UBSP_ErrFatal(346, kFile, "uBSP Assertionack.msg_id_key == MSG__KEY failed", ack[2], 0, 0);
    if (ack[3] != 4) UBSP_ErrFatal(347, kFile, "uBSP Assertionack.msg_id_len == 4 failed", ack[3], 0, 0);
  }
  return static_cast<int32_t>(ack[4]);
}
