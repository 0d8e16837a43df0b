// The image's power-down decision and its requests at the resource-power processor:
// lowering the bus and clock requests at entry, the four-client vote, the power-down
// with the wake-up time handed to that processor, and the restore before hand-back.
#include <cstring>

#include "chip.h"
#include "chip_io.h"
#include "hw_wait.h"
#include "ubsp_err.h"
#include "ubsp_wlan.h"
#include "ubsp_ulog.h"
#include "ubsp.h"
#include "ubsp_runtime.h"
#include "ubsp_sleep.h"

namespace {

constexpr const char* kFile = "ubsp_rpm";
constexpr uint32_t kReqKey = 0x00716572;  // "req"
constexpr uint32_t kHeaderBytes = 20;
// Service and length, the request header, "bmas" with four 8-byte values.
constexpr uint32_t kMaxMessage = 8 + 20 + 4 * (8 + 8);
constexpr uint64_t kShortSleep = 0x2EE00;            // 10 ms
constexpr uint32_t kTestPeriodUs = 200000;
constexpr uint32_t kSpmControl = 0xfb219030;
constexpr uint32_t kSpmStartShift = 4;
constexpr uint32_t kSpmStartMask = 0x7f << kSpmStartShift;
constexpr uint32_t kSpmPowerCollapseIndex = 4;
constexpr uint32_t kPowerDownReg = 0xfb21c128;
constexpr uint32_t kGicCpuControl = 0xfb20c000;
constexpr uint32_t kSnocConfig = 0xfc401140 + 0x1c;
constexpr uint32_t kBimcConfig = 0xfc400100 + 0x24;
// The free space and the acknowledgements arrive within this bound.
constexpr uint32_t kChannelBoundUs = 100000;

uint32_t g_latency;
uint32_t g_powerdowns;
// Timers are linked into a queue through their own next field, so both objects have static storage
// and outlive the functions that arm them.
ubsp_timer g_deadline;
ubsp_timer g_test;

uint8_t state(uint32_t field) { return in_byte(UBSP_STATE_ADDR + field); }
void set_state(uint32_t field, uint8_t v) { out_byte(UBSP_STATE_ADDR + field, v); }
void bump(uint32_t address) { out_dword(address, in_dword(address) + 1); }
uint8_t vote(uint32_t field) { return in_byte(UBSP_VOTE_RECORD_ADDR + field); }
void set_vote(uint32_t field, uint8_t v) { out_byte(UBSP_VOTE_RECORD_ADDR + field, v); }

uint32_t buffer() { return ubsp_cmem_alloc(UBSP_PM_BUFFER_BYTES, UBSP_CMEM_ID_PM_BUFFER); }
// The count comes from shared memory and serves as a loop bound over the request table and the
// buffer's entries, so it is clamped to the number of entries the buffer can hold.
uint32_t request_count() {
  const uint32_t n = in_dword(UBSP_REQUEST_COUNT_ADDR);
  return n > UBSP_PM_BUFFER_MAX_ENTRIES ? UBSP_PM_BUFFER_MAX_ENTRIES : n;
}

// A client has voted once its bit is in either mask. With DDR need 0x4 and may-sleep 0xB the union
// is 0xF and the vote is complete; with may-sleep 0x3 client 3 is still outstanding.
bool all_voted() { return (vote(UBSP_VOTE_DDR_NEED) | vote(UBSP_VOTE_MAY_SLEEP)) == 0xF; }

// Both indices are used as byte offsets into the FIFO, so a value at or past its size ends in a
// fatal error before anything is written with it.
void own_indices(uint32_t* write, uint32_t* read) {
  *write = in_dword(UBSP_RPM_OWN_HALF + UBSP_RPM_WRITE_INDEX);
  if (*write >= UBSP_RPM_FIFO_SIZE)
    UBSP_ErrFatal(218, kFile, "uBSP Assertionwrite_index < data_from_ddr->fifo_sz failed", *write, 0, 0);
  *read = in_dword(UBSP_RPM_OWN_HALF + UBSP_RPM_READ_INDEX);
  if (*read >= UBSP_RPM_FIFO_SIZE)
    UBSP_ErrFatal(221, kFile, "uBSP Assertionread_index < data_from_ddr->fifo_sz failed", *read, 0, 0);
}

// One word is held back so that a full FIFO never looks like an empty one: equal indices give the
// size less 4, and a write index 4 below the read index gives 0. The mask handles wrap-around and
// needs a size that is a power of two.
uint32_t free_space() {
  uint32_t w, r;
  own_indices(&w, &r);
  return (r - w - 4) & (UBSP_RPM_FIFO_SIZE - 1);
}

// Only the caller's copy of the index advances and wraps here; the peer learns of the word when
// ubsp_rpm_send stores the index.
void put_word(uint32_t* index, uint32_t value) {
  out_dword(UBSP_RPM_OWN_FIFO + *index, value);
  *index = (*index + 4) & (UBSP_RPM_FIFO_SIZE - 1);
}

// Fills the value half of the {key, value} pairs that build later copies into messages. Mode 0
// lowers: kind 2 gets 1 and other kinds 0. Any other mode takes kinds 1 and 2 from the saved clock
// figures and the rest from the buffer entry itself.
void set_values(uint32_t mode) {
  const uint32_t clocks = ubsp_cmem_alloc(12, UBSP_CMEM_ID_PM_CLOCKS);
  const uint32_t b = buffer();
  const uint32_t n = request_count();
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t entry = UBSP_REQUEST_TABLE_ADDR + i * UBSP_REQUEST_ENTRY_BYTES;
    const uint32_t src = b + UBSP_PM_BUFFER_ENTRIES + i * UBSP_PM_BUFFER_ENTRY_BYTES;
    const uint8_t kind = in_byte(src);
    uint32_t value = 0;
    if (mode == 0) value = kind == 2 ? 1 : 0;
    else if (kind == 1) value = in_dword(clocks + 4);  // "/clk/bimc"
    else if (kind == 2) value = in_dword(clocks);      // "/clk/snoc"
    else value = ubsp_read_u32(src + 5);
    // The pair count is the upper half-word of the entry's second word; the loop below caps it at
    // 4, the most a message has room for.
    const uint32_t pairs = in_word(entry + 6);
    const uint32_t at = in_dword(entry + 12);
    for (uint32_t p = 0; p < pairs && p < 4; ++p) out_dword(at + 8 * p + 4, value);
  }
}

// The "req" message of entry i in mode m.
uint32_t build(uint32_t mode, uint32_t i, uint32_t n, uint32_t* message) {
  // Lays out one message as seven fixed words followed by the pairs, and returns its size in
  // bytes. Four pairs with 8-byte values give 28 + 4 * 16 = 92 bytes, exactly kMaxMessage.
  const uint32_t entry = UBSP_REQUEST_TABLE_ADDR + i * UBSP_REQUEST_ENTRY_BYTES;
  const uint32_t pairs = in_word(entry + 6) > 4 ? 4 : in_word(entry + 6);
  const uint32_t length = in_word(entry + 8) == 8 ? 8 : 4;
  const uint32_t at = in_dword(entry + 12);
  const uint32_t data = pairs * (8 + length);
  uint32_t w = 0;
  message[w++] = kReqKey;
  // The length counts what follows the first two words: five more fixed words, then the pairs.
  message[w++] = 20 + data;
  // Ids start at 1 and the two modes do not overlap. With n = 6, entry 2 is message 3 in mode 0
  // and message 9 in mode 1, so their acknowledgements land in bits 2 and 8 of the mask.
  message[w++] = n * mode + i + 1;
  message[w++] = 0;
  message[w++] = in_dword(entry);
  message[w++] = in_word(entry + 4);
  message[w++] = data;
  for (uint32_t p = 0; p < pairs; ++p) {
    message[w++] = in_dword(at + 8 * p);
    message[w++] = length;
    message[w++] = in_dword(at + 8 * p + 4);
    // Table values are 32 bits wide, so the upper half of an 8-byte value is zero.
    if (length == 8) message[w++] = 0;
  }
  return w * 4;
}

// Client 2 withdraws its sleep vote before asking for DDR. From the state set at entry, the vote
// is then complete only at the second call and is counted once; in the reverse order both calls
// would count it.
void deadline_expired(void*) {
  ubsp_vote_sleep(2, 0);
  ubsp_vote_ddr(2, 1);
}

// Client 3 stands for interrupts without a handler. The line and time are recorded only while its
// DDR bit is clear, so later interrupts do not overwrite the first one's record.
void pm_unregistered_irq(uint32_t line) {
  if (!(vote(UBSP_VOTE_DDR_NEED) & 0x8)) {
    out_dword(UBSP_VOTE_RECORD_ADDR + UBSP_VOTE_UNREGISTERED_LINE, line);
    out_dword(UBSP_VOTE_RECORD_ADDR + UBSP_VOTE_UNREGISTERED_LINE + 4, 0);
    const uint64_t now = ubsp_now();
    out_dword(UBSP_VOTE_RECORD_ADDR + UBSP_VOTE_UNREGISTERED_TIME, static_cast<uint32_t>(now));
    out_dword(UBSP_VOTE_RECORD_ADDR + UBSP_VOTE_UNREGISTERED_TIME + 4, static_cast<uint32_t>(now >> 32));
  }
  ubsp_vote_sleep(3, 0);
  ubsp_vote_ddr(3, 1);
}

// The count is tested as it was before the increment: starting from 0, eleven expiries re-arm the
// timer and the twelfth requests the jump. That request is set directly, without waiting for the
// four-client vote.
void test_timer(void*) {
  const uint32_t count = in_dword(UBSP_VOTE_RECORD_ADDR + UBSP_VOTE_TEST_COUNT);
  out_dword(UBSP_VOTE_RECORD_ADDR + UBSP_VOTE_TEST_COUNT, count + 1);
  const uint32_t snoc = in_dword(kSnocConfig) & 0x71F;
  const uint32_t bimc = in_dword(kBimcConfig) & 0x71F;
  if (count > 10) {
    ubsp_ulog_printf(2, "ubsp_pm_tf_timer_handler:snoc:%x,bimc:%x", snoc, bimc);
    set_vote(UBSP_VOTE_DDR_NEED, 1);
    set_state(UBSP_STATE_JUMP_REQUEST, 1);
  } else {
    ubsp_ulog_printf(2, "ubsp_pm_tf_timer_handler reset timer:snoc:%x,bimc:%x", snoc, bimc);
    ubsp_timer_set(&g_test, kTestPeriodUs);
  }
}

void test_enter() {
  ubsp_timer_init(&g_test, test_timer, UBSP_TIMER_WLAN, nullptr);
  ubsp_timer_set(&g_test, kTestPeriodUs);
  ubsp_ulog_printf(0, "ubsp_pm_test_enter");
}

bool wlan_voted() {
  const uint32_t b = buffer();
  return (in_byte(b) & 0xF) > 1 && (in_byte(b + 1) & 0xF) == 2;
}

// Returns once every bit of mask is acknowledged, at once for a mask of 0. Acknowledgements may
// come in any order: id 5 sets bit 4 whichever id was awaited. One that never comes ends in the
// fatal error of ubsp_rpm_read_ack, which names the id given to ubsp_rpm_expect.
void collect(uint32_t mask) {
  uint32_t acked = in_dword(UBSP_ACK_MASK_ADDR);
  while ((mask & ~acked) != 0) {
    uint32_t missing = 0;
    while (!(mask >> missing & 1) || (acked >> missing & 1)) ++missing;
    ubsp_rpm_expect(missing + 1);
    const int32_t id = ubsp_rpm_read_ack(0);
    // The range check keeps the shift within 32 bits; other ids are taken off the FIFO and set no
    // bit.
    if (id >= 1 && id <= 32) acked |= 1u << (id - 1);
    out_dword(UBSP_ACK_MASK_ADDR, acked);
  }
}

}  // namespace

void ubsp_rpm_send(const uint32_t* message, uint32_t length) {
  const uint32_t need = length + kHeaderBytes;
  // A full channel is polled for up to 100 ms, each poll checking the indices again, before the
  // error is raised.
  if (free_space() < need &&
      !hw_wait([](void* p) { return free_space() >= *static_cast<const uint32_t*>(p); },
               const_cast<uint32_t*>(&need), HW_WAIT_POLL_US, kChannelBoundUs))
    UBSP_ErrFatal(__LINE__, kFile, "uBSP: RPM channel full for message %d", message[2], 0, 0);
  uint32_t w, r;
  own_indices(&w, &r);
  put_word(&w, length);
  for (int i = 0; i < 4; ++i) put_word(&w, 0);
  for (uint32_t i = 0; i < (length + 3) / 4; ++i) put_word(&w, message[i]);
  // The index is stored only after the header and message are in the FIFO, so the peer never sees
  // a partly written packet. The barrier below then orders these writes before the interrupt.
  out_dword(UBSP_RPM_OWN_HALF + UBSP_RPM_WRITE_INDEX, w);
  out_dword(UBSP_RPM_OWN_HALF + UBSP_RPM_DATA_WRITTEN, 1);
  __sync_synchronize();
  out_dword(UBSP_RPM_IPC_REG, UBSP_RPM_IPC_BIT);
}

void ubsp_rpm_send_and_wait(uint32_t mode, uint32_t count, uint32_t mask) {
  // Lowering starts by draining acknowledgements left in the FIFO, until it is empty or an id of 0
  // turns up, because a stale id could pass for one of the new messages, which number from 1
  // again.
  if (mode == 0)
    for (int32_t id = ubsp_rpm_read_ack(1); id != -1 && id != 0; id = ubsp_rpm_read_ack(1)) {
    }
  // Must come before the loop, as build copies the values out of the pair arrays.
  set_values(mode);
  uint32_t message[kMaxMessage / 4];
  for (uint32_t i = 0; i < count && i < UBSP_PM_BUFFER_MAX_ENTRIES; ++i)
    ubsp_rpm_send(message, build(mode, i, count, message));
  collect(mask);
}

// A need takes effect only when all four clients have voted: need 0x1 with may-sleep 0xE requests
// the jump and revokes the power-down permission, while may-sleep 0x6 leaves both alone.
void ubsp_vote_ddr(uint32_t client, uint32_t on) {
  uint8_t need = vote(UBSP_VOTE_DDR_NEED);
  need = on ? need | (1u << client) : need & ~(1u << client);
  set_vote(UBSP_VOTE_DDR_NEED, need);
  if (all_voted() && need) {
    bump(UBSP_VOTE_RECORD_ADDR + UBSP_VOTE_DDR_COUNT);
    set_state(UBSP_STATE_JUMP_REQUEST, 1);
    set_state(UBSP_STATE_POWERDOWN_ALLOWED, 0);
  }
}

// Withdrawing a vote revokes the power-down permission immediately, whereas granting it takes all
// four bits. A withdrawal or grant can also complete a vote in which another client needs DDR,
// hence the jump check here too.
void ubsp_vote_sleep(uint32_t client, uint32_t on) {
  uint8_t may = vote(UBSP_VOTE_MAY_SLEEP);
  if (on) {
    may |= 1u << client;
  } else {
    may &= ~(1u << client);
    set_state(UBSP_STATE_POWERDOWN_ALLOWED, 0);
  }
  set_vote(UBSP_VOTE_MAY_SLEEP, may);
  if (vote(UBSP_VOTE_DDR_NEED) && all_voted()) {
    bump(UBSP_VOTE_RECORD_ADDR + UBSP_VOTE_DDR_COUNT);
    set_state(UBSP_STATE_JUMP_REQUEST, 1);
  }
  if (may == 0xF) {
    bump(UBSP_VOTE_RECORD_ADDR + UBSP_VOTE_POWERDOWN_COUNT);
    set_state(UBSP_STATE_POWERDOWN_ALLOWED, 1);
  }
}

void ubsp_pm_enter(void) {
  out_dword(UBSP_ACK_MASK_ADDR, 0);
  const uint32_t shared = ubsp_cmem_alloc(48, UBSP_CMEM_ID_PM_TIMERS);
  const uint32_t b = buffer();
  // The mask of 0 sends the lowering requests without waiting; ubsp_sleep_powerdown collects their
  // acknowledgements.
  ubsp_rpm_send_and_wait(0, request_count(), 0);
  set_vote(UBSP_VOTE_DDR_NEED, 0);
  // All four clients start out willing to sleep, but the mask is written directly and the
  // permission below stays 0, so it takes a later ubsp_vote_sleep call to allow a power-down.
  set_vote(UBSP_VOTE_MAY_SLEEP, 0xF);
  set_state(UBSP_STATE_JUMP_REQUEST, 0);
  set_state(UBSP_STATE_POWERDOWN_ALLOWED, 0);
  ubsp_set_unregistered_irq_handler(pm_unregistered_irq);
  ubsp_timer_init(&g_deadline, deadline_expired, UBSP_TIMER_DDR, nullptr);
  const uint64_t expiry = uint64_t{in_dword(shared + 4)} << 32 | in_dword(shared);
  const uint64_t now = ubsp_now();
  // A deadline already passed is armed with 0, as the unsigned difference would wrap to a huge
  // delay.
  ubsp_timer_set(&g_deadline, expiry > now ? ubsp_ticks_to_us(expiry - now) : 0);
  if (in_byte(b + 2) & 1) test_enter();
  else if (wlan_voted()) ubsp_wlan_enter();
}

void ubsp_pm_exit(void) {
  if (wlan_voted()) ubsp_wlan_exit();
}

void ubsp_sleep_init(void) { g_latency = in_dword(ubsp_cmem_alloc(4, UBSP_CMEM_ID_SLEEP_LATENCY)); }

void ubsp_sleep_powerdown(void) {
  ubsp_progress(0x75, true);
  uint64_t compare = 0;
  const bool need_main = ubsp_timers_defer(&compare);
  const uint32_t n = request_count();
  // Six requests give 0x3F. 32 is handled apart because shifting a 32-bit value by 32 is
  // undefined.
  const uint32_t lowering = n >= 32 ? 0xFFFFFFFFu : (1u << n) - 1;
  uint32_t acked = in_dword(UBSP_ACK_MASK_ADDR);
  // Neither the jump nor the power-down goes ahead until every lowering request is acknowledged.
  while ((acked & lowering) != lowering) {
    uint32_t missing = 0;
    while (acked >> missing & 1) ++missing;
    ubsp_rpm_expect(missing + 1);
    const int32_t id = ubsp_rpm_read_ack(0);
    if (id >= 1 && id <= 32) acked |= 1u << (id - 1);
    out_dword(UBSP_ACK_MASK_ADDR, acked);
    ubsp_trace_event(0x20, 1, static_cast<uint32_t>(id));
    ubsp_ulog_printf(1, "ubsp_sleep_powerdown ACK value=%d", static_cast<uint32_t>(id));
  }
  if (need_main) {
    ubsp_trace_event(0x1F);
    ubsp_ulog_printf(0, "uBSP: Jump to DDR ( to handle the next timer which needs to be processed in DDR mode)!");
    ubsp_jump_to_ddr();
  }
  // Read after the wait above, which may have used up part of the idle time.
  const uint64_t now = ubsp_now();
  // With now at 300000 ticks, a compare value of 500000 passes the limit of 492000 and powers
  // down; 480000 takes the short wait.
  if (compare >= now + kShortSleep) {
    ubsp_progress(0x6E, true);
    out_dword(kGicCpuControl, in_dword(kGicCpuControl) & 0x1E);
    set_state(UBSP_STATE_POWERDOWN_ALLOWED, 0);
    ubsp_dog_disable();
    // The wake-up is asked for early by the latency, leaving the core time to return before the
    // timer is due.
    const uint64_t wake = compare - g_latency;
    ubsp_progress(0x76, true);
    out_dword(UBSP_RPM_WAKE_TIME, static_cast<uint32_t>(wake));
    out_dword(UBSP_RPM_WAKE_TIME + 4, static_cast<uint32_t>(wake >> 32));
    ubsp_trace_event(0x20, 2, static_cast<uint32_t>(wake), static_cast<uint32_t>(wake >> 32));
    ubsp_ulog_printf(2, "UBSP Sleep Set RPM timeTrigger! IdleTime=%llx", static_cast<uint32_t>(wake),
                     static_cast<uint32_t>(wake >> 32));
    const uint32_t control = in_dword(kSpmControl);
    // Keeps bits 0 to 3 and 16 and puts index 4 into bits 4 to 10: 0x10007 becomes 0x10047. Bit 0
    // is set separately below, once the index and the power-down register are written.
    out_dword(kSpmControl, (control & (0xF | 1u << 16)) | (kSpmPowerCollapseIndex << kSpmStartShift & kSpmStartMask));
    out_dword(kPowerDownReg, 2);
    ubsp_progress(0x77, true);
    out_dword(kSpmControl, in_dword(kSpmControl) | 1);
    const uint32_t count = ++g_powerdowns;
    ubsp_trace_event(0x1E);
    ubsp_ulog_printf(3, "UBSP Sleep Power Down, count=%d", count, static_cast<uint32_t>(wake),
                     static_cast<uint32_t>(wake >> 32));
    ubsp_progress(0x78, true);
    ubsp_swfi();
    ubsp_timers_undefer();
    return;
  }
  // The traced word is how many ticks the idle time fell short: 12000 for now 300000 and compare
  // 480000.
  ubsp_trace_event(0x1D, 1, static_cast<uint32_t>(now + kShortSleep - compare));
  ubsp_ulog_printf(0, "uBSP: Short SWFI(reason: not enough time for deep sleep)");
  ubsp_timers_undefer();
  ubsp_swfi();
}

// The flag makes a repeated call return at once. It is set only after the restore requests covered
// by the buffer's mask are acknowledged; with no requests nothing is sent, yet the state is still
// marked restored.
void ubsp_restore_ddr(void) {
  if (state(UBSP_STATE_DDR_RESTORED)) return;
  ubsp_trace_event(0x21);
  ubsp_ulog_printf(0, "UBSP Sleep Restoring DDR...");
  ubsp_progress(0x79, true);
  const uint32_t n = request_count();
  if (n) ubsp_rpm_send_and_wait(1, n, ubsp_read_u32(buffer() + UBSP_PM_BUFFER_RESTORE_MASK));
  const uint32_t mode = ubsp_cmem_alloc(2, UBSP_CMEM_ID_MODE);
  out_byte(mode + UBSP_MODE_EXITED, 1);
  set_state(UBSP_STATE_DDR_RESTORED, 1);
  ubsp_progress(0x7A, true);
}

uint32_t ubsp_sleep_latency(void) { return g_latency; }
uint32_t ubsp_sleep_powerdowns(void) { return g_powerdowns; }
