// Connectionless slave broadcast, synchronization train, clock capture (see llm_csb.h).
#include "llm_csb.h"

#include <cstdio>
#include <cstring>

#include "bt_buf.h"
#include "bt_dbg.h"
#include "chip_io.h"
#include "llm_afh.h"
#include "llm_conndb.h"
#include "llm_data.h"
#include "llm_hci_cmd.h"
#include "llm_hci_event.h"
#include "llm_jobs.h"
#include "llm_packet_types.h"
#include "llm_pending.h"
#include "llm_windows.h"
#include "memheap.h"
#include "pfal_rm_hw.h"
#include "slc_dispatcher.h"
#include "sys_db.h"
#include "sys_heap.h"
#include "sys_wake.h"

// Runs the sending side of a connectionless slave broadcast and its synchronization train, and
// reports triggered clock captures to the host. LLM_csbHciCommand unpacks host commands and calls
// the workers: an LT_ADDR is reserved first, then the broadcast is enabled, and while it is active
// the train can be started. Data fragments may arrive once the LT_ADDR is reserved and collect in
// up to four buffers until the last one picks a packet type. Broadcast and train each hold one
// scheduler job, whose pointer in the shared record shows that it is posted. LLM_csbReset
// withdraws both jobs and restores the defaults.
LLM_CsbRecord LLM_csb;
LLM_SyncTrainParams LLM_syncTrain;
LLM_ClockCaptureRecord LLM_clockCapture;
const uint16_t LLM_csbMinTotal[4] = {17, 54, 367, 1021};

namespace {
constexpr const char* kFile = "LLM_LinklessBC";
constexpr uint8_t kJobBroadcast = 63, kJobTrain = 64;
constexpr uint32_t kCoreRegs = 0xFB380000, kBasebandRegs = 0xFB3FF000, kClockCtrlAlias = 0xFB302000;
constexpr uint8_t kNoConnection = 0x02, kMemory = 0x07, kDisallowed = 0x0C, kInvalid = 0x12,
                  kLtAddrTaken = 0x40, kUnknownLtAddr = 0x41, kInactive = 0x42, kTooLong = 0x43;

uint16_t u16_at(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// Slots of a baseband packet-type code.
uint32_t code_slots(uint8_t code) { return code >= 14 ? 5 : code >= 10 ? 3 : 1; }

// Clears the job pointer too, so a posted train job has to be withdrawn before this runs. The
// minimum and maximum of 80 slots are equal, which leaves the timing selection no range to choose
// from.
void reset_train(void) {
  LLM_syncTrain = {};
  LLM_syncTrain.timeout = 0x8000;
  LLM_syncTrain.minimum = LLM_syncTrain.maximum = 80;
  LLM_syncTrain.channels[0] = 0;
  LLM_syncTrain.channels[1] = 24;
  LLM_syncTrain.channels[2] = 78;
}

// A Command Complete with the status and `n` more return bytes.
void complete(uint16_t opcode, uint8_t status, const uint8_t* bytes = nullptr, uint32_t n = 0) {
  uint8_t* r = LLM_HCI_BuildCommandCompleteStatus(1 + n, opcode, status);
  if (!r) return;
  if (n) std::memcpy(r + 6, bytes, n);
  LLM_HCI_SendEvent(r);
}

// With masked false the event goes out without a look at the host's event mask, either because the
// caller has checked it already or because the event is sent regardless.
void send_event(uint8_t code, const uint8_t* params, uint32_t n, bool masked) {
  if (masked && !LLM_HCI_EventEnabled(code)) return;
  uint8_t* ev = LLM_HCI_AllocEvent(n);
  if (!ev) return;  // dropped when no buffer is free
  LLM_HCI_SetEventHeader(ev, code, static_cast<uint8_t>(n));
  if (n) std::memcpy(ev + 2, params, n);
  LLM_HCI_SendEvent(ev);
}
}  // namespace

// The table runs from the smallest payload to the largest, so the first allowed entry that fits
// wins. With only DM3 and DM5 allowed, 122 bytes pass over DM3 (121) and give code 14. A result of
// 0 has two meanings: an empty message that goes as NULL where DM1 is allowed, or no type that
// fits. Callers tell them apart by the length.
uint8_t LLM_csbSelectPacketType(uint16_t types, uint32_t length) {
  static const struct {
    uint16_t bit;
    uint16_t max;
    uint8_t code;
  } kTypes[] = {{LLM_PT_DM1, 17, 3}, {LLM_PT_DH1, 27, 4}, {LLM_PT_DM3, 121, 10},
                {LLM_PT_DH3, 183, 11}, {LLM_PT_DM5, 224, 14}, {LLM_PT_DH5, 339, 15}};
  for (const auto& t : kTypes) {
    if (!(types & t.bit) || length > t.max) continue;
    return t.code == 3 && length == 0 ? 0 : t.code;
  }
  return 0;
}

uint8_t LLM_csbReserveLtAddr(uint8_t lt) {
  if (lt < 1 || lt > 7) return kInvalid;
  // Reserving the same address again succeeds without a second claim. A different one is refused
  // until the first is released.
  if (LLM_csb.lt_addr == lt) return 0;
  if (LLM_csb.lt_addr) return kDisallowed;
  if (!LLM_ltAddrClaim(lt)) return kLtAddrTaken;
  LLM_csb.lt_addr = lt;
  return 0;
}

uint8_t LLM_StartLinklessBroadcasts(uint8_t enable, uint8_t lpo_allowed, uint16_t types, uint8_t minimum,
                                    uint8_t maximum) {
  LLM_CsbRecord& c = LLM_csb;
  if (!enable) {
    c.active = 0;
    // The posted job is withdrawn before its pointer goes: else it keeps running.
    LLM_withdrawJob(&c.job);
    // The train's job is not withdrawn here; only its end is moved up to the current clock.
    LLM_syncTrain.end_instant = LLM_localClock();
    c.lpo_vote = 0;
    PFAL_VoteClockLevel(4, 0);
    return 0;
  }
  std::printf("LLM_StartLinklessBroadcasts() Min:%d  Max:%d  PacketTypes:%02x\n", minimum, maximum, types);
  // A repeated enable succeeds but changes nothing: interval, packet types and clock vote stay
  // those of the first enable.
  if (c.active) return 0;
  // The job is taken before any field is written, so running out of jobs leaves the record as it
  // was.
  SLC_DispatchJob* job = LLM_takeJob();
  if (!job) return kMemory;
  // This copy is the baseline against which LLM_csbCheckChannelMap later looks for changes.
  std::memcpy(c.channel_map, LLM_afh.afh_map, sizeof c.channel_map);
  uint16_t interval = 0, offset = 0;
  LLM_syncSelectTiming(minimum, maximum, &interval, &offset);
  std::printf("LLM_StartLinklessBroadcasts() Selected Interval:%d  Offset:%d\n", interval, offset);
  c.interval = interval;
  c.next_instant = LLM_nextPeriodicInstant(LLM_localClock(), interval, offset, 0, nullptr, 0);
  c.active = 1;
  c.packet_types = types;
  // The setter gets a local copy, so its argument does not alias LLM_afh.host_map during the call.
  uint8_t host_map[10];
  std::memcpy(host_map, LLM_afh.host_map, sizeof host_map);
  (void)LLM_afhSetHostClassification(host_map);
  SYS_DB_KickWakeWorkloop();
  c.job = job;
  // The job's length is in clock ticks, two per slot plus 2: a one-slot packet gives 4, a
  // five-slot packet 12.
  LLM_fillAndPost(job, kJobBroadcast, c.next_instant, static_cast<uint16_t>(2 * code_slots(c.packet_code) + 2),
                  0x800B, 0, LLM_ownQueue());
  c.lpo_vote = lpo_allowed ? 0 : 5;
  PFAL_VoteClockLevel(4, c.lpo_vote);
  return 0;
}

uint8_t LLM_WriteLinklessBroadcastData(uint8_t fragment, uint8_t length, const uint8_t* data, uint32_t available) {
  LLM_CsbRecord& c = LLM_csb;
  // The fragment's length byte is checked against the bytes the command holds.
  if (length > available) return kInvalid;
  // Fragment 1 begins a message and 3 is a whole message, so both discard earlier data. Only the
  // fill counts are cleared; the buffers stay allocated for reuse. Fragments 0 and 2 append to
  // what is there.
  if (fragment == 1 || fragment == 3) {
    std::memset(c.fill, 0, sizeof c.fill);
    c.packet_code = 0;
  }
  uint32_t total = 0, free_space = 0, idx = 0;
  // Buffers are allocated in index order without gaps, so the first null pointer ends the scan and
  // idx is the slot for the next allocation.
  while (idx < 4 && c.buffers[idx]) {
    total += c.capacity[idx];
    free_space += c.capacity[idx] - c.fill[idx];
    ++idx;
  }
  std::printf("LLM_WriteLinklessBroadcastData() Total:%d  Free:%d  DataLen:%d  Idx:%d\n", static_cast<int>(total),
              static_cast<int>(free_space), length, static_cast<int>(idx));
  // All four buffers exist, so their total is at least 1021 and only a longer message can fail to
  // fit. A smaller sum means the bookkeeping is broken and raises the fault. The partial message
  // is dropped, so the host has to begin again.
  if (idx == 4 && free_space < length) {
    if (total - free_space + length <= 1021) PFAL_DBG_Fault(kFile, 401);
    std::memset(c.fill, 0, sizeof c.fill);
    c.packet_code = 0;
    return kTooLong;
  }
  if (free_space < length) {
    // Growth is at least to the minimum total for this slot. Fragments of 5, 20 and 250 bytes show
    // it: 5 is raised to 17; 20 finds 12 free, needs 8 and takes 37 for a total of 54; 250 finds
    // 29 free, needs 221 and takes 313 for a total of 367.
    uint32_t alloc = length - free_space;
    if (total + alloc < LLM_csbMinTotal[idx]) alloc = LLM_csbMinTotal[idx] - total;
    std::printf("LLM_WriteLinklessBroadcastData() AllocLen:%d  NewTotal:%d  MinTotal:%d\n", static_cast<int>(alloc),
                static_cast<int>(total + alloc), LLM_csbMinTotal[idx]);
    // The request is rounded up to a multiple of 4, while capacity keeps the unrounded size. On
    // failure the fragment is not stored and the fill counts stay as they are.
    uint8_t* b = static_cast<uint8_t*>(mem_malloc(&sys_mem_heap, (alloc + 3) & ~3u));
    if (!b) return kMemory;
    c.buffers[idx] = b;
    c.fill[idx] = 0;
    c.capacity[idx] = static_cast<uint16_t>(alloc);
  }
  // Bytes already stored (total minus free) plus this fragment, which is the message length so
  // far.
  c.total = static_cast<uint16_t>(total - free_space + length);
  uint32_t left = length;
  for (uint32_t i = 0; i < 4 && left; ++i) {
    if (!c.buffers[i]) break;
    const uint32_t space = c.capacity[i] - c.fill[i];
    if (!space) continue;
    // Data must be packed from the first buffer on. A later buffer that holds bytes while this one
    // still has room would put the message out of order.
    if (i + 1 < 4 && c.fill[i + 1]) PFAL_DBG_Fault(kFile, 442);
    const uint32_t n = space < left ? space : left;
    std::memcpy(c.buffers[i] + c.fill[i], data + (length - left), n);
    std::printf("LLM_WriteLinklessBroadcastData() Wrote:%d to Idx:%d\n", static_cast<int>(n), static_cast<int>(i));
    c.fill[i] = static_cast<uint16_t>(c.fill[i] + n);
    left -= n;
  }
  // The allocation above made room for the whole fragment, so any remainder means that the counts
  // disagree.
  if (left) PFAL_DBG_Fault(kFile, 455);
  if (fragment == 2 || fragment == 3) {
    c.packet_code = LLM_csbSelectPacketType(c.packet_types, c.total);
    std::printf("LLM_WriteLinklessBroadcastData() Selected Packet Type:%d for %d bytes\n", c.packet_code, c.total);
    // Code 0 is an error only for a message with data, as an empty one may go as NULL. The toggle
    // flips only when a complete message is accepted, so a refused one does not look like new
    // data.
    if (c.total && !c.packet_code) return kTooLong;
    c.toggle ^= 1;
  }
  return 0;
}

uint8_t LLM_StartSynchronizationTrain(void) {
  LLM_SyncTrainParams& t = LLM_syncTrain;
  std::printf("LLM_StartSynchronizationTrain() Min:%d  Max:%d  Tmo:%d  Delay:%d\n", t.minimum, t.maximum, t.timeout,
              t.delay);
  // A running train is only prolonged from now on; a changed minimum or maximum has no effect
  // until a new job is posted. The timeout is in slots and the clock counts two ticks per slot, so
  // 0x8000 gives 65536 ticks, about 20.5 s. The mask keeps the sum within the wrapping clock.
  if (t.job) {
    t.end_instant = (LLM_localClock() + 2u * t.timeout) & LLM_CLOCK_MASK;
    return 0;
  }
  SLC_DispatchJob* job = LLM_takeJob();
  if (!job) return kMemory;
  uint16_t interval = 0, offset = 0;
  LLM_syncSelectTiming(t.minimum, t.maximum, &interval, &offset);
  std::printf("LLM_StartSynchronizationTrain() Selected Interval:%d  Offset:%d\n", interval, offset);
  t.interval = interval;
  const uint32_t now = LLM_localClock();
  t.first_instant = LLM_nextPeriodicInstant(now, interval, offset, 0, nullptr, 0);
  t.end_instant = (now + 2u * t.timeout) & LLM_CLOCK_MASK;
  t.marker = 0xFF;
  SYS_DB_KickWakeWorkloop();
  t.job = job;
  LLM_fillAndPost(job, kJobTrain, t.first_instant, 8, 10, 0, LLM_ownQueue());
  return 0;
}

void LLM_SyncTrainComplete(uint8_t status) {
  std::printf("LLM_SyncTrainComplete() pDispQ:%x  HciStatus:%d\n",
              static_cast<unsigned>(reinterpret_cast<uintptr_t>(LLM_syncTrain.job)), status);
  // Clearing the pointer lets the next start post a new job instead of prolonging this one.
  LLM_syncTrain.job = nullptr;
  send_event(0x4F, &status, 1, true);
}

// Announces a new map once three adjacent channels differ from the stored one. The stored map is
// replaced only then, so smaller changes add up across calls: channels 9 and 10 alone stay silent,
// but a later change of 11 completes the run. Bits past channel 78 are ignored.
void LLM_csbCheckChannelMap(const uint8_t map[10]) {
  LLM_CsbRecord& c = LLM_csb;
  if (!c.active) return;
  uint32_t run = 0;
  for (uint32_t ch = 0; ch < 79; ++ch) {
    const bool differs = ((map[ch / 8] ^ c.channel_map[ch / 8]) >> (ch % 8)) & 1;
    run = differs ? run + 1 : 0;
    if (run == 3) {
      std::memcpy(c.channel_map, map, sizeof c.channel_map);
      send_event(0x55, c.channel_map, 10, true);
      return;
    }
  }
}

uint8_t LLM_setTriggeredClockCapture(uint8_t enable, uint16_t handle, uint8_t which, uint8_t lpo_allowed,
                                     uint8_t filter) {
  LLM_ClockCaptureRecord& r = LLM_clockCapture;
  // Captures refer to the last piconet record unless which is 1, where the link's own piconet is
  // used.
  const SYS_DB_PiconetRecord* piconet = SYS_DB_piconets[SYS_DB_PICONETS - 1];
  if (!enable) {
    out_dword(kCoreRegs + 4, 0x7F);       // capture interrupt masked
    out_dword(kBasebandRegs + 8, 0x80);  // and acknowledged
  } else {
    if (which == 1) {
      LLM_LinkRecord* link = nullptr;
      // The lookup precedes the register writes, so an unknown handle leaves the capture setup
      // untouched.
      if (LLM_getAclLinkByIndex(handle & 0x0FFF, &link) || !link) return kNoConnection;
      piconet = link->piconet;
    }
    out_dword(kClockCtrlAlias + 0x28, 2);  // frame-sync capture mode
    out_dword(kCoreRegs + 4, 0x80);        // capture armed
  }
  r.enable = enable;
  r.which = which;
  r.handle = handle;
  r.piconet = piconet;
  r.filter = filter;
  r.counter = 0;
  // The platform's capture interrupt counts against the same filter.
  LLM_CXM_frameSyncReport = {0, filter};
  PFAL_VoteClockLevel(3, enable && !lpo_allowed ? 5 : 0);
  return 0;
}

void LLM_sendTriggeredClockCapture(const BT_Clock* captured) {
  const LLM_ClockCaptureRecord& r = LLM_clockCapture;
  if (!LLM_HCI_EventEnabled(0x4E)) return;
  // Without a piconet the captured clock is reported as it is, with no offset added.
  BT_Clock sum = *captured;
  if (r.piconet) PFAL_LC_ClockAdd(captured, &r.piconet->offset, &sum);
  const uint32_t clock = sum.clock & 0x0FFFFFFCu;
  // Microseconds since the last multiple of four ticks. A tick is 312.5 us, hence 625 / 2, and the
  // fraction counts sixteenths of a microsecond. With low bits 3 and fraction 800 this gives 50 +
  // 937 = 987. Four ticks last 1250 us, so a larger result is a fault.
  const uint32_t slot_offset = sum.fraction / 16u + (625u * (sum.clock & 3)) / 2;
  if (slot_offset >= 1250) PFAL_DBG_Fault(kFile, 804);
  const uint8_t p[9] = {static_cast<uint8_t>(r.handle), static_cast<uint8_t>(r.handle >> 8), r.which,
                        static_cast<uint8_t>(clock), static_cast<uint8_t>(clock >> 8), static_cast<uint8_t>(clock >> 16),
                        static_cast<uint8_t>(clock >> 24), static_cast<uint8_t>(slot_offset),
                        static_cast<uint8_t>(slot_offset >> 8)};
  send_event(0x4E, p, sizeof p, false);
}

void LLM_csbReset(void) {
  LLM_CsbRecord& c = LLM_csb;
  // Posted jobs are withdrawn before their pointers are cleared.
  LLM_withdrawJob(&c.job);
  LLM_withdrawJob(&LLM_syncTrain.job);
  // The data buffers outlive the reset: pointers and capacities are carried over the clearing, or
  // the heap blocks would be lost. The fill counts do go to zero.
  uint8_t* buffers[4];
  uint16_t capacity[4];
  std::memcpy(buffers, c.buffers, sizeof buffers);
  std::memcpy(capacity, c.capacity, sizeof capacity);
  c = {};
  std::memcpy(c.buffers, buffers, sizeof buffers);
  std::memcpy(c.capacity, capacity, sizeof capacity);
  reset_train();
  // Until a broadcast is enabled with the host's own types, the allowed types follow from the
  // local features.
  c.packet_types = LLM_getRemoteFeatureBits(LLM_getLocalFeatures());
  LLM_clockCapture = {};
  PFAL_VoteClockLevel(3, 0);
  PFAL_VoteClockLevel(4, 0);
}

bool LLM_csbActivity(LLM_SyncActivity* out) {
  const LLM_CsbRecord& c = LLM_csb;
  // An interval below 2 slots would become 0 frames, which is no usable period.
  if (!c.active || c.interval < 2) return false;
  out->interval = static_cast<uint16_t>(c.interval / 2);
  out->offset = static_cast<uint16_t>(LLM_phaseInInterval(c.next_instant, c.interval) / 2);
  // Slots are rounded up to whole frames of two: 1, 3 and 5 slots give 1, 2 and 3 frames.
  out->duration = static_cast<uint16_t>((code_slots(c.packet_code) + 1) / 2);
  return true;
}

// The broadcast as the reservation check sees it: interval, start instant, slots.
bool LLM_broadcastReservation(LLM_Reservation* out) {
  const LLM_CsbRecord& c = LLM_csb;
  if (!c.active || !c.interval) return false;
  *out = {c.interval, c.next_instant, code_slots(c.packet_code)};
  return true;
}

void LLM_broadcastReset(void) { LLM_csbReset(); }

void LLM_sendSlavePageRespTimeout(void) { send_event(0x54, nullptr, 0, true); }
void LLM_sendCsbTimeout(uint32_t value) {
  const uint8_t p[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
                        static_cast<uint8_t>(value >> 24)};
  send_event(0x52, p, 4, false);
}
void LLM_sendInquiryRespNotification(const uint8_t bytes[3]) { send_event(0x56, bytes, 3, false); }
void LLM_sendQueuedVendorEvent(uint8_t* event) {
  // Only the event code is written here, so the length and parameters must already be in the
  // buffer.
  event[0] = 0xFF;
  LLM_HCI_SendEvent(event);
}

bool LLM_csbHciCommand(uint16_t opcode, const uint8_t* cmd) {
  // The parameters follow two opcode bytes and the length byte cmd[2].
  const uint8_t* p = cmd + 3;
  LLM_CsbRecord& c = LLM_csb;
  switch (opcode) {
    case 0x0C74: {
      const uint8_t status = LLM_csbReserveLtAddr(p[0]);
      complete(opcode, status, p, 1);
      return true;
    }
    case 0x0C75: {
      uint8_t status = 0;
      // A reserved address cannot be released while the broadcast uses it. With none reserved the
      // command succeeds and does nothing.
      if (c.lt_addr && c.active) {
        status = kLtAddrTaken;
      } else if (c.lt_addr) {
        LLM_ltAddrRelease(c.lt_addr);
        c.lt_addr = 0;
      }
      complete(opcode, status);
      return true;
    }
    case 0x0C76:
      // The range is checked before any field is stored, so a refused command keeps the old
      // parameters.
      if (p[0] > p[1]) return complete(opcode, kInvalid), true;
      LLM_syncTrain.minimum = p[0];
      LLM_syncTrain.maximum = p[1];
      LLM_syncTrain.delay = p[2];
      LLM_syncTrain.timeout = u16_at(p + 3);
      complete(opcode, 0);
      return true;
    case 0x0C77: {
      const LLM_SyncTrainParams& t = LLM_syncTrain;
      const uint8_t r[5] = {t.minimum, t.maximum, t.delay, static_cast<uint8_t>(t.timeout),
                            static_cast<uint8_t>(t.timeout >> 8)};
      complete(opcode, 0, r, 5);
      return true;
    }
    case 0x0C78: {
      // The test for a zero lt_addr is needed because a command naming address 0 would otherwise
      // match the unreserved state. Three parameter bytes precede the data, so cmd[2] - 3 bytes
      // are available, and a shorter command counts as 0 instead of wrapping around.
      const uint8_t status = p[0] != c.lt_addr || !c.lt_addr
                                 ? kUnknownLtAddr
                                 : LLM_WriteLinklessBroadcastData(p[1], p[2], p + 3, cmd[2] >= 3 ? cmd[2] - 3u : 0);
      complete(opcode, status, p, 1);
      return true;
    }
    case 0x0442: {
      uint8_t status = !c.lt_addr || p[1] != c.lt_addr ? kUnknownLtAddr : 0;
      if (!status)
        status = LLM_StartLinklessBroadcasts(p[0], p[2], static_cast<uint16_t>(u16_at(p + 3) ^ LLM_PT_EDR_INVERTED), p[5],
                                             p[6]);
      // The interval survives a disable, so that reply repeats the last one selected.
      const uint8_t r[2] = {p[1], static_cast<uint8_t>(c.interval)};
      complete(opcode, status, r, 2);
      return true;
    }
    case 0x0441:
      // Answered with a Command Status, since the train runs on after the command; its end is
      // reported by LLM_SyncTrainComplete.
      LLM_HCI_SendCommandStatus(c.active ? LLM_StartSynchronizationTrain() : kInactive, opcode);
      return true;
    case 0x140D:
      complete(opcode, LLM_setTriggeredClockCapture(p[2], u16_at(p), p[3], p[4], p[5]));
      return true;
    default: return false;
  }
}
