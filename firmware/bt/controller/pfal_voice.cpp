// The voice path (see pfal_voice.h): channels, comparators and interrupts, the
// air payload hooks and the combining of received copies.
#include "pfal_voice.h"

#include <cstring>

#include "bt_buf.h"
#include "bt_config.h"
#include "bt_dbg.h"
#include "bt_exchange_alloc.h"
#include "bt_llm.h"
#include "chip_io.h"
#include "dal_interrupt.h"
#include "msg_const.h"
#include "pfal_lc_regs.h"
#include "pfal_lc_states.h"
#include "pfal_voice_links.h"
#include "slc_frame.h"
#include "sys_db.h"
#include "sys_util.h"

#include "bt_services.h"

// Holds the channel state, the shared buffers and the interrupt controller handle. Unlike
// PFAL_VOICE_Ctx, it is not wiped when a first channel is allocated.
PFAL_VOICE_BuffersRec PFAL_VOICE_Buffers;
PFAL_VOICE_CtxRec PFAL_VOICE_Ctx;
SYS_VoiceSetting PFAL_VOICE_defaultSetting;
uint32_t PFAL_VOICE_vote;

namespace {
constexpr const char* kFile = "PFAL_VOICE";
constexpr uint32_t kVoiceCtl = 0x014;
constexpr uint32_t kStrobe = 0x1FC;
constexpr uint32_t kMicLine = 113, kSpkrLine = 114, kLpaLine = 116;
constexpr uint32_t kMicBit = 0, kSpkrBit = 2, kLpaBit = 4;
// Half the range of the 28-bit Bluetooth clock, less one. A masked difference up to this value
// counts as past, a larger one as future, which keeps comparisons valid across the wrap.
constexpr uint32_t kHalfRange = 0x7FFFFFF;

PFAL_VOICE_CtxRec& ctx() { return PFAL_VOICE_Ctx; }
PFAL_VOICE_BuffersRec& bufs() { return PFAL_VOICE_Buffers; }

// A missing or short item reads as 0, which turns off what it controls: bit 0 of byte 0 allows
// combining bad copies, bit 5 allows a second, pending channel, and byte 1 is the outlier
// threshold in percent.
uint8_t item44(uint32_t at) {
  const uint8_t* p = BT_CFG_Item(44);
  return p && at < BT_CFG_ItemLength(44) ? p[at] : 0;
}

// Returns 0 for a null pointer and for one that has no chip address.
uint32_t chip_address(const void* p) {
  uint32_t a = 0;
  return p && host_to_chip(p, &a) ? a : 0;
}

void vote(uint32_t word) {
  PFAL_VOICE_vote = word;
  pm_vote_power_mode(word, 0xFFFF);
}

void send(uint32_t kind) {
  // The mailbox hook may be absent, in which case the command is dropped; a failed send is ignored
  // as well.
  if (BT_AudioMbox_Send) (void)BT_AudioMbox_Send(kind, nullptr, 0);
}

// Commands 1 and 4: where the audio processor reads and writes, and how often.
void send_start(uint32_t kind) {
  // Sample rate and period are read from the context, so UpdateChan must set both before it calls
  // this.
  const uint32_t audio = chip_address(bufs().audio);
  const uint32_t words[5] = {audio + PFAL_VOICE_SPKR, audio + PFAL_VOICE_MIC, PFAL_VOICE_SAMPLES_BYTES,
                             ctx().sample_rate, ctx().period_us};
  if (BT_AudioMbox_Send) (void)BT_AudioMbox_Send(kind, words, sizeof words);
}

void clear_enables() {
  pfal_bb_clear_bit(kVoiceCtl, kMicBit);
  pfal_bb_clear_bit(kVoiceCtl, kSpkrBit);
  pfal_bb_clear_bit(kVoiceCtl, kLpaBit);
}

void clear_samples() {
  if (!bufs().audio) return;
  std::memset(bufs().audio + PFAL_VOICE_SPKR, 0, PFAL_VOICE_SAMPLES_BYTES);
  std::memset(bufs().audio + PFAL_VOICE_MIC, 0, PFAL_VOICE_SAMPLES_BYTES);
}

SYS_DB_PiconetRecord* piconet_of(const SLC_VoiceSlot* r) {
  return r && r->connection ? r->connection->piconet : nullptr;
}

// Instants are kept in the piconet clock while the comparators take native clock values, so the
// piconet offset is subtracted here. The fraction goes into the following register.
void program(uint32_t reg, const BT_Clock& instant, const SYS_DB_PiconetRecord* p) {
  BT_Clock native = instant;
  if (p) PFAL_LC_ClockSub(&instant, &p->offset, &native);
  pfal_bb_out(reg, native.clock & BT_CLOCK_MASK);
  pfal_bb_out(reg + 4, native.fraction);
}

void add_ticks(BT_Clock* c, uint32_t ticks) { c->clock = (c->clock + ticks) & BT_CLOCK_MASK; }
void sub_ticks(BT_Clock* c, uint32_t ticks) { c->clock = (c->clock - ticks) & BT_CLOCK_MASK; }

// True while `instant` lies at most one tick after the piconet clock (or before it).
bool not_ahead(const SYS_DB_PiconetRecord* p, const BT_Clock& instant) {
  const uint32_t clock = SYS_DB_GetPiconetClock(p);
  // With the clock at 100, an instant of 101 gives 0 and counts as not ahead, while 102 wraps to
  // the top of the range and is ahead. An instant therefore needs at least two ticks of lead.
  return ((clock - instant.clock + 1) & BT_CLOCK_MASK) <= kHalfRange;
}

uint8_t slot_count(const SLC_VoiceSlot* r) { return SLC_PacketTypeTable[0][r->tx_type & 0x0F].slots; }

// What differs between the three comparators, so that rearm can serve them all: the stored
// instant, the register pair and enable bit, the miss counter and the log texts.
struct Rearm {
  BT_Clock* instant;
  uint32_t reg, bit;
  uint32_t* misses;
  const char* zero_text;
  const char* bumped_text;
  const msg_const_record* loop_count;
};
const msg_const_record kMicLoops = {1283, MSG_SSID_DFLT, MSG_LEGACY_HIGH, "loopCount : 0x%x ", kFile};
const msg_const_record kSpkrLoops = {1202, MSG_SSID_DFLT, MSG_LEGACY_HIGH, "loopCount : 0x%x ", kFile};
const msg_const_record kLpaLoops = {1366, MSG_SSID_DFLT, MSG_LEGACY_HIGH, "loopCount : 0x%x ", kFile};

// Moves a comparator to its next instant and enables it again after its interrupt handler has
// disabled it. It steps from the stored instant, not from the current clock, so late handling does
// not shift the schedule.
void rearm(const Rearm& a) {
  SLC_VoiceSlot* r = ctx().slot;
  const uint32_t interval = r ? r->timing.interval : 0;
  // Without a slot or an interval the comparator stays disabled; a zero interval would also keep
  // the loop below from ever moving the instant.
  if (!interval) {
    PFAL_DBG_LogString(0, 0, a.zero_text);
    return;
  }
  const SYS_DB_PiconetRecord* p = piconet_of(r);
  uint32_t extra = 0;
  // The lock spans the clock check, the register writes and the enable. Logging waits until it is
  // released.
  BT_BufLock();
  add_ticks(a.instant, interval);
  // Skips instants that have already passed. With interval 12, instant 100 and clock 130, the
  // instant goes to 112, then 124, then 136, and two misses are counted.
  while (p && not_ahead(p, *a.instant)) {
    add_ticks(a.instant, interval);
    ++extra;
  }
  program(a.reg, *a.instant, p);
  pfal_bb_set_bit(kVoiceCtl, a.bit);
  BT_BufUnlock();
  if (!extra) return;
  *a.misses += extra;
  PFAL_DBG_LogString(0, 0, a.bumped_text);
  msg_send_var(a.loop_count, 1, extra);
}

void isr_mic(void*) { (void)PFAL_VOICE_MicIsr(); }
void isr_spkr(void*) { (void)PFAL_VOICE_SpkrIsr(); }
void isr_lpa(void*) { (void)PFAL_VOICE_MicLpaIsr(); }

// On failure the handle is detached and intc cleared, so a later Init starts again from the
// attach.
bool register_isr(DalDeviceHandle* h, uint32_t line, void (*isr)(void*), const char* text) {
  if (DalInterruptController_RegisterISR(h, line, isr, nullptr, DALINTRCTRL_ENABLE_RISING_EDGE_TRIGGER) ==
      DAL_SUCCESS)
    return true;
  PFAL_DBG_LogString(0, 0, text);
  DAL_DeviceDetach(h);
  bufs().intc = nullptr;
  return false;
}

// The first PFAL_VOICE_COPY bytes of the audio buffer hold the transmit payload and the three
// received copies follow it. An index above 2 falls back to the last copy.
uint8_t* copy_buffer(uint32_t index) { return bufs().audio + PFAL_VOICE_COPY * (1 + (index > 2 ? 2 : index)); }

uint32_t popcount(uint32_t v) {
  uint32_t n = 0;
  for (; v; v &= v - 1) ++n;  // clears the lowest set bit
  return n;
}

// Rounds up, so a length of 30 is processed as 8 words. The combining loops may thus touch up to
// three bytes past the length, in the copies as well as in the output and erasure buffers.
uint32_t words() { return (ctx().length + 3u) / 4u; }

// Going through memcpy lets the buffers have any alignment.
uint32_t load(const uint8_t* p, uint32_t i) {
  uint32_t v;
  std::memcpy(&v, p + 4 * i, 4);
  return v;
}
void store(uint8_t* p, uint32_t i, uint32_t v) { std::memcpy(p + 4 * i, &v, 4); }

// Hands over one copy unchanged. In the erasure mask a set bit marks a doubtful output bit, so a
// bad copy has all of its bits marked.
void deliver(uint32_t index, bool bad) {
  PFAL_VOICE_CtxRec& c = ctx();
  c.quality = bad ? PFAL_VOICE_Q_ONE_BAD : PFAL_VOICE_Q_GOOD;
  std::memcpy(c.output, copy_buffer(index), c.length);
  std::memset(c.erasure, bad ? 0xFF : 0x00, c.length);
}

// Two bad copies cannot outvote each other, so the first is the output and the bits where they
// differ are marked: 1100 and 1010 give output 1100 and erasure 0110.
void pair(uint32_t x, uint32_t y) {
  PFAL_VOICE_CtxRec& c = ctx();
  c.quality = PFAL_VOICE_Q_COMBINED;
  const uint8_t* a = copy_buffer(x);
  const uint8_t* b = copy_buffer(y);
  for (uint32_t i = 0; i < words(); ++i) {
    store(c.output, i, load(a, i));
    store(c.erasure, i, load(a, i) ^ load(b, i));
  }
}

void majority() {
  PFAL_VOICE_CtxRec& c = ctx();
  c.quality = PFAL_VOICE_Q_COMBINED;
  const uint8_t* pa = copy_buffer(0);
  const uint8_t* pb = copy_buffer(1);
  const uint8_t* pc = copy_buffer(2);
  for (uint32_t i = 0; i < words(); ++i) {
    const uint32_t a = load(pa, i), b = load(pb, i), cc = load(pc, i);
    // Bits set in all three copies are kept as they are, and u marks the bits on which the copies
    // disagree.
    const uint32_t all = a & b & cc;
    const uint32_t u = (a | b | cc) & ~all;
    // Among disputed bits the XOR is 1 when a single copy has the bit set and 0 when two have it.
    // Inverting it gives the majority: 1, 1, 0 yields 1, and 1, 0, 0 yields 0.
    store(c.output, i, (u & ~(a ^ b ^ cc)) | all);
    store(c.erasure, i, u);
  }
}

// Counts the differing bits over whole words, in the same unit as bit_threshold.
uint32_t distance(uint32_t x, uint32_t y) {
  const uint8_t* a = copy_buffer(x);
  const uint8_t* b = copy_buffer(y);
  uint32_t d = 0;
  for (uint32_t i = 0; i < words(); ++i) d += popcount(load(a, i) ^ load(b, i));
  return d;
}
}  // namespace

// --- Initialisation and channels ------------------------------------------------------

void PFAL_VOICE_Init(void) {
  PFAL_VOICE_BuffersRec& b = bufs();
  // A fault is recorded and execution goes on, here and elsewhere in this code, so the lines after
  // a fault still have to cope with the state that caused it.
  if (b.state != PFAL_VOICE_NO_CHANNEL) PFAL_DBG_Fault(kFile, 266);
  // Both buffers are allocated once and kept over later calls. If either allocation fails, Init
  // returns before any interrupt is registered.
  if (!b.silence) {
    b.silence = static_cast<uint8_t*>(BT_ExchangeAlloc(PFAL_VOICE_COPY));
    if (!b.silence) return PFAL_DBG_Fault(kFile, 274);
    std::memset(b.silence, 0, PFAL_VOICE_COPY);
  }
  if (!b.audio) {
    b.audio = static_cast<uint8_t*>(BT_ExchangeAlloc(PFAL_VOICE_AUDIO_BYTES));
    if (!b.audio) return PFAL_DBG_Fault(kFile, 289);
  }
  // The audio buffer is cleared on every Init, while the silence buffer is zeroed when first
  // allocated.
  std::memset(b.audio, 0, PFAL_VOICE_AUDIO_BYTES);
  if (b.state == PFAL_VOICE_RUNNING) PFAL_VOICE_StopChannel(nullptr);
  if (b.state == PFAL_VOICE_STOPPED) PFAL_VOICE_FreeChannel(nullptr);
  if (const uint8_t* setting = BT_CFG_Item(46)) SYS_VoiceSettingDecode(&PFAL_VOICE_defaultSetting, setting);
  // A held handle means that the interrupt lines were registered by an earlier call.
  if (b.intc) return;
  DalDeviceHandle* h = nullptr;
  if (DAL_DeviceAttach(DALDEVICEID_INTERRUPTCONTROLLER, &h) != DAL_SUCCESS || !h) {
    PFAL_DBG_LogString(0, 0, "PFAL_VOICE_Init: Could not attach to ISR controller");
    return;
  }
  b.intc = h;
  // The first failure ends the sequence, because register_isr has then detached the handle that
  // the next registration would use.
  if (!register_isr(h, kMicLine, isr_mic, "PFAL_VOICE_Init: Could not register Mic ISR")) return;
  if (!register_isr(h, kSpkrLine, isr_spkr, "PFAL_VOICE_Init: Could not register Spkr ISR")) return;
  (void)register_isr(h, kLpaLine, isr_lpa, "PFAL_VOICE_Init: Could not register AUDSS ISR");
}

uint32_t PFAL_VOICE_AllocChannel(PFAL_VOICE_Channel* c) {
  PFAL_VOICE_BuffersRec& b = bufs();
  // The first channel wipes the whole context, counters included, and becomes active at once,
  // though it stays stopped until UpdateChan starts it.
  if (b.state == PFAL_VOICE_NO_CHANNEL) {
    b.state = PFAL_VOICE_STOPPED;
    vote(PFAL_VOICE_VOTE_ACTIVE);
    ctx() = {};
    ctx().active = c;
    return 1;
  }
  // While one channel holds the path, a second can wait as the pending one if the configuration
  // allows it. A further request returns 0.
  if (!ctx().pending_channel && (item44(0) & 0x20)) {
    ctx().pending_channel = c;
    return 1;
  }
  return 0;
}

void PFAL_VOICE_FreeChannel(PFAL_VOICE_Channel* c) {
  PFAL_VOICE_CtxRec& x = ctx();
  PFAL_VOICE_BuffersRec& b = bufs();
  if (c == x.pending_channel) {
    x.pending_channel = nullptr;
    x.pending = 0;
  } else if (c == x.active) {
    if (b.state != PFAL_VOICE_STOPPED) PFAL_DBG_Fault(kFile, 583);
    // If an update is waiting, freeing the active channel hands the path to the pending channel
    // instead of closing it, and the power vote stays in place.
    if (x.pending) return PFAL_VOICE_ApplyPending();
    if (b.state == PFAL_VOICE_RUNNING) PFAL_VOICE_StopChannel(c);
    b.state = PFAL_VOICE_NO_CHANNEL;
    // The freed channel is no longer the active one, so the release vote below is cast.
    x.active = nullptr;
  }
  // StopChannel has already cleared the active pointer of a properly stopped channel, so freeing
  // that channel matches neither branch above and gets its release here. The vote is kept while
  // another channel is active or pending.
  if (!x.pending_channel && !x.active) {
    b.state = PFAL_VOICE_NO_CHANNEL;
    vote(PFAL_VOICE_VOTE_RELEASED);
  }
}

// Parks the parameters of the pending channel until ApplyPending uses them.
void PFAL_VOICE_DeferUpdate(PFAL_VOICE_Channel* c, uint16_t n, uint8_t e) {
  PFAL_VOICE_CtxRec& x = ctx();
  x.pending_length = n;
  x.pending_esco = e;
  x.pending = 1;
  const uint8_t air = c ? c->air_coding : 0;
  // Until the switch, the pending channel's slots are sent from this buffer by PlaceTxPayload, so
  // its fill has to suit that channel's air coding. ApplyPending sets it back to zero.
  if (bufs().silence) std::memset(bufs().silence, air == 1 ? 0xFF : air == 3 ? 0x00 : 0x55, PFAL_VOICE_COPY);
  send(PFAL_VOICE_CMD_PENDING);
}

uint32_t PFAL_VOICE_UpdateChan(SLC_VoiceSlot* r, PFAL_VOICE_Channel* c, uint16_t n, uint8_t e) {
  PFAL_VOICE_CtxRec& x = ctx();
  PFAL_VOICE_BuffersRec& b = bufs();
  // The pending channel's first update is parked. When ApplyPending calls back with the same
  // channel, pending is already 1, so this test fails and the update is carried out.
  if (!x.pending && c == x.pending_channel) {
    PFAL_VOICE_DeferUpdate(c, n, e);
    // With no active channel there is no speaker interrupt to wait for, so the switch is made at
    // once.
    if (!x.active) PFAL_VOICE_ApplyPending();
    return 1;
  }
  // Without a piconet record there is no clock to place the instants on nor an
  // offset to the native clock: the update is refused and nothing changes.
  SYS_DB_PiconetRecord* p = piconet_of(r);
  if (!p || !c) {
    PFAL_DBG_Fault(kFile, 650);
    return 0;
  }
  // The comparators are off while their instants are recomputed, so none fires on a half-changed
  // schedule.
  clear_enables();
  if (b.state == PFAL_VOICE_RUNNING) {
    send(PFAL_VOICE_CMD_STOP);
    clear_samples();
  } else if (b.state == PFAL_VOICE_NO_CHANNEL) {
    PFAL_DBG_Fault(kFile, 688);
  }
  // Updating the running channel itself keeps its codec and that codec's state. A start from
  // stopped, or a switch to the pending channel, selects the codec anew and initialises it.
  if (!(b.state == PFAL_VOICE_RUNNING && c != x.pending_channel)) {
    const bool wide = c->air_coding == 3;
    x.codec = wide ? &PFAL_VOICE_WbsCodec : &PFAL_VOICE_NbsCodec;
    x.sample_rate = wide ? 16000 : 8000;
    clear_samples();
    x.codec->init();
  }
  // The period grows by 1250 us for every 10 payload bytes, which is 64 kbit/s; a length not
  // listed gets 7500 us, the time of 60 bytes.
  x.period_us = n == 10 ? 1250 : n == 20 ? 2500 : n == 30 ? 3750 : 7500;
  send_start(PFAL_VOICE_CMD_START);
  // Each copy buffer holds PFAL_VOICE_COPY bytes, so a longer payload is cut to that after the
  // fault.
  if (n > PFAL_VOICE_COPY) {
    PFAL_DBG_Fault(kFile, 758);
    n = PFAL_VOICE_COPY;
  }
  x.slot = r;
  x.length = n;
  // Turns the configured percentage into a number of payload bits: 60 bytes at 10 percent give 60
  // * 10 * 8 / 100 = 48.
  x.bit_threshold = static_cast<uint16_t>((uint32_t{n} * item44(1) * 8u) / 100u);
  BT_Clock off{};
  x.codec->speaker_offset(&off);
  // The speaker instant derives from the slot's next instant plus 4 ticks, the microphone instant
  // from its anchor. Each is moved earlier by the codec's offset, and the low-power-audio instant
  // precedes the microphone's by a second offset.
  const BT_Clock next = {r->timing.next & BT_CLOCK_MASK, 0};
  const BT_Clock spk = {(next.clock + 4) & BT_CLOCK_MASK, 0};
  PFAL_LC_ClockSub(&spk, &off, &x.speaker);
  x.codec->mic_offset(&off, 0);
  const BT_Clock anchor = {r->timing.anchor & BT_CLOCK_MASK, 0};
  PFAL_LC_ClockSub(&anchor, &off, &x.mic);
  x.codec->mic_offset(&off, 1);
  PFAL_LC_ClockSub(&x.mic, &off, &x.lpa);
  const uint32_t interval = r->timing.interval;
  if (!interval) {
    PFAL_DBG_LogString(0, 0, "PFAL_VOICE_UpdateChan: Error! eventInterval_halSlots is 0!");
  } else {
    // Whole intervals until the low-power-audio instant lies ahead of the clock.
    const uint32_t behind = (SYS_DB_GetPiconetClock(p) - x.lpa.clock + 1) & BT_CLOCK_MASK;
    if (behind <= kHalfRange) {
      // One jump replaces many single steps: 25 ticks behind with interval 12 gives k = 3, and 36
      // ticks put the instant ahead. All three instants move by the same amount, which keeps their
      // spacing.
      const uint32_t k = behind / interval + 1;
      add_ticks(&x.speaker, k * interval);
      add_ticks(&x.mic, k * interval);
      add_ticks(&x.lpa, k * interval);
    }
    // The clock runs on during the computation, so the result is checked again against a fresh
    // reading.
    while (not_ahead(p, x.lpa)) {
      add_ticks(&x.speaker, interval);
      add_ticks(&x.mic, interval);
      add_ticks(&x.lpa, interval);
    }
  }
  // For role 0 the instants shift by the length of the transmit packet, at two clock ticks per
  // slot: a three-slot packet moves the speaker 6 ticks earlier and the other two 6 ticks later.
  if (p->role == 0) {
    const uint32_t s = 2u * slot_count(r);
    sub_ticks(&x.speaker, s);
    add_ticks(&x.lpa, s);
    add_ticks(&x.mic, s);
  }
  // The new instants must be in the registers before the enable bits are set, or a comparator
  // could match an old value.
  program(0x1B4, x.speaker, p);
  program(0x1AC, x.mic, p);
  program(0x388, x.lpa, p);
  pfal_bb_set_bit(kVoiceCtl, kMicBit);
  pfal_bb_set_bit(kVoiceCtl, kSpkrBit);
  pfal_bb_set_bit(kVoiceCtl, kLpaBit);
  x.codec->start(c);
  // The interrupt handlers do no work and do not rearm unless the state is running.
  b.state = PFAL_VOICE_RUNNING;
  return 1;
}

void PFAL_VOICE_ApplyPending(void) {
  PFAL_VOICE_CtxRec& x = ctx();
  PFAL_VOICE_Channel* c = x.pending_channel;
  // Both pending and pending_channel must still be set during this call: the first gets the update
  // past the deferral, the second makes UpdateChan choose and initialise the codec. If the update
  // is refused they stay set, and the next speaker interrupt tries again.
  if (c && PFAL_VOICE_UpdateChan(c->slot, c, x.pending_length, x.pending_esco)) {
    x.pending = 0;
    x.active = c;
    x.pending_channel = nullptr;
    if (bufs().silence) std::memset(bufs().silence, 0, PFAL_VOICE_COPY);
  }
  send_start(PFAL_VOICE_CMD_SWITCHED);
}

void PFAL_VOICE_StopChannel(PFAL_VOICE_Channel* c) {
  PFAL_VOICE_CtxRec& x = ctx();
  // A request for a channel that is not active is ignored. So is one made while an update is
  // pending; the active channel then stays in place until the switch.
  if (c != x.active || x.pending) return;
  if (bufs().state == PFAL_VOICE_NO_CHANNEL) PFAL_DBG_Fault(kFile, 944);
  clear_enables();
  // Stopped still counts as allocated: the power vote remains and AllocChannel cannot take the
  // path as new until FreeChannel has run.
  bufs().state = PFAL_VOICE_STOPPED;
  x.active = nullptr;
  send(PFAL_VOICE_CMD_STOP);
}

// --- Air payloads ----------------------------------------------------------------------

void PFAL_VOICE_AddSilenceEntry(uint16_t n) {
  // Refuses once seven entries are in the list, which leaves the eighth unused.
  if (SLC_txScatterCount + 1u >= 8u) return PFAL_DBG_Fault(kFile, 2463);
  (void)SLC_TxScatterAdd(n, reinterpret_cast<const void*>(uintptr_t{chip_address(bufs().silence)}));
}

void PFAL_VOICE_PlaceTxPayload(SLC_VoiceSlot* r, uint16_t n) {
  PFAL_VOICE_BuffersRec& b = bufs();
  if (n > PFAL_VOICE_COPY) n = PFAL_VOICE_COPY;
  // A slot whose channel is not the active one, such as that of the pending channel, transmits
  // silence so that its link still carries a payload.
  if (!r || &r->channel != ctx().active) return PFAL_VOICE_AddSilenceEntry(n);
  if (b.state == PFAL_VOICE_NO_CHANNEL) return;
  // In loopback the first copy received in the previous round becomes the next payload, whether it
  // was good or bad. This has to run before SelectRxBuffer, which clears the copy status under the
  // same mode flag.
  if (b.loopback && (SLC_activity.mode_flags & 1)) {
    if (ctx().copy_status[0])
      std::memcpy(b.audio, copy_buffer(0), n);
    else
      std::memset(b.audio, 0, n);
  }
  if (SLC_txScatterCount + 1u >= 8u) return PFAL_DBG_Fault(kFile, 1688);
  (void)SLC_TxScatterAdd(n, reinterpret_cast<const void*>(uintptr_t{chip_address(b.audio)}));
}

void PFAL_VOICE_SelectRxBuffer(SLC_VoiceSlot* r) {
  PFAL_VOICE_CtxRec& x = ctx();
  if (!r || &r->channel != x.active || bufs().state == PFAL_VOICE_NO_CHANNEL) return;
  // Mode flag bit 0 starts a new round at copy 0. Later receptions move on to copies 1 and 2, and
  // any beyond that overwrite copy 2.
  if (SLC_activity.mode_flags & 1) {
    x.copy_status[0] = x.copy_status[1] = x.copy_status[2] = 0;
    x.copy_index = 0;
  } else if (x.copy_index == 0) {
    // CombineReceived sets combining while it reads the copies, so moving to another copy at that
    // time is recorded as a fault. The buffer is assigned nevertheless.
    if (x.combining) PFAL_DBG_Fault(kFile, 1753);
    x.copy_index = 1;
  } else {
    if (x.combining) PFAL_DBG_Fault(kFile, 1760);
    x.copy_index = 2;
  }
  const uint32_t at = chip_address(copy_buffer(x.copy_index));
  // The gather entry takes the low 16 bits of the buffer's chip address.
  pfal_xm_out(BB_XM_RX_GATHER_VOICE, pfal_bb_gather_entry(x.length, static_cast<uint16_t>(at)));
  pfal_xm_out(BB_XM_RX_GATHER_VOICE + 4, 0);
}

void PFAL_VOICE_ReportRx(SLC_VoiceSlot* r, uint32_t good) {
  PFAL_VOICE_CtxRec& x = ctx();
  if (!r || &r->channel != x.active || bufs().state == PFAL_VOICE_NO_CHANNEL) return;
  // Status 1 is good, 2 is bad and 0 means nothing was reported. The copy is the one
  // SelectRxBuffer chose last, so that call must come first.
  x.copy_status[x.copy_index > 2 ? 2 : x.copy_index] = good ? 1 : 2;
}

SLC_VoiceSlot* PFAL_VOICE_SlotOfActivity(const SLC_ActivityCtx* a) {
  if (!a || !a->params || !a->descriptor) return nullptr;
  // Entries 31 to 35 of the activity table are the ones whose params are taken to be a voice slot;
  // for any other descriptor the cast would be wrong, so null is returned.
  const SLC_ActivityDesc* first = &SLC_ActivityDescTable[31];
  const SLC_ActivityDesc* last = &SLC_ActivityDescTable[35];
  return a->descriptor >= first && a->descriptor <= last ? static_cast<SLC_VoiceSlot*>(a->params) : nullptr;
}

void PFAL_VOICE_SetLoopback(uint32_t on) { bufs().loopback = static_cast<uint8_t>(on); }
uint8_t PFAL_VOICE_GetLoopback(void) { return bufs().loopback; }
void PFAL_VOICE_InstanceHook(PFAL_VOICE_Channel*) {}
void PFAL_VOICE_VendorHook(void) {}

// --- Combining ---------------------------------------------------------------------------

void PFAL_VOICE_CombineReceived(void) {
  PFAL_VOICE_CtxRec& x = ctx();
  x.combining = 1;
  // The statuses are taken and cleared together, so a copy is not used again in the next round.
  const uint8_t s[3] = {x.copy_status[0], x.copy_status[1], x.copy_status[2]};
  x.copy_status[0] = x.copy_status[1] = x.copy_status[2] = 0;
  if (x.length > PFAL_VOICE_COPY) x.length = PFAL_VOICE_COPY;
  // The lowest-numbered good copy wins, and the others are then not looked at.
  int good = s[0] == 1 ? 0 : s[1] == 1 ? 1 : s[2] == 1 ? 2 : -1;
  if (good >= 0) {
    ++x.good_copies;
    deliver(static_cast<uint32_t>(good), false);
  } else if (!s[0] && !s[1] && !s[2]) {
    // With no copy at all the output is zeroed, but the erasure mask keeps its earlier contents.
    ++x.empty_instances;
    x.quality = PFAL_VOICE_Q_NONE;
    std::memset(x.output, 0, x.length);
  } else if ((item44(0) & 0x01) && s[0] == 2 && s[1] == 2 && s[2] == 2) {
    ++x.triples;
    PFAL_VOICE_CombineTriple();
  } else if ((item44(0) & 0x01) && s[0] == 2 && s[1] == 2) {
    ++x.pairs;
    pair(0, 1);
  } else if ((item44(0) & 0x01) && s[1] == 2 && s[2] == 2) {
    ++x.pairs;
    pair(1, 2);
  } else if ((item44(0) & 0x01) && s[0] == 2 && s[2] == 2) {
    ++x.pairs;
    pair(0, 2);
  } else {
    // Reached with a single bad copy, or with several when the configuration does not allow
    // combining. The first bad one is delivered with every bit marked doubtful.
    ++x.single_bad;
    deliver(s[0] == 2 ? 0 : s[1] == 2 ? 1 : 2, true);
  }
  x.combining = 0;
}

// If one copy lies far from two that resemble each other, it is dropped and the other two are
// paired; otherwise all three vote.
void PFAL_VOICE_CombineTriple(void) {
  PFAL_VOICE_CtxRec& x = ctx();
  const uint32_t t = x.bit_threshold;
  // A threshold of 0 turns the search for an outlier off.
  if (!t) return majority();
  const uint32_t ab = distance(0, 1), ac = distance(0, 2), bc = distance(1, 2);
  // B and C are closest. With threshold 48, distances ab = 100, ac = 90 and bc = 10 drop A, while
  // ac = 40 would lead to a majority vote.
  if (ab > bc && ac > bc) {  // A is the outlier
    if (t >= ab || t >= ac) return majority();
    ++x.triple_to_pair;
    return pair(1, 2);
  }
  if (ab > ac && bc > ac) {  // B is the outlier
    if (t >= ab || t >= bc) return majority();
    ++x.triple_to_pair;
    return pair(0, 2);
  }
  // Covers C as the outlier and also ties: distances of 60 all round with threshold 48 pair A and
  // B.
  if (t < ac && t < bc) {
    ++x.triple_to_pair;
    return pair(0, 1);
  }
  majority();
}

// --- Interrupts -----------------------------------------------------------------------------

void PFAL_VOICE_SetupNextAudioMicInterrupt(void) {
  // The register and enable bit must match those UpdateChan programs for the same instant; the
  // speaker and low-power-audio versions below follow the same rule.
  rearm({&ctx().mic, 0x1AC, kMicBit, &PFAL_LC_scoStats.mic_inter_miss,
         "PFAL_VOICE_SetupNextAudioMicInterrupt: Error! eventInterval_halSlots is 0!",
         "PFAL_VOICE_SetupNextAudioMicInterrupt: Error! Clock comparator needed to be bumped up by more than one "
         "interval! ",
         &kMicLoops});
}

void PFAL_VOICE_SetupNextAudioSpkrInterrupt(void) {
  rearm({&ctx().speaker, 0x1B4, kSpkrBit, &PFAL_LC_scoStats.spkr_intr_miss,
         "PFAL_VOICE_SetupNextAudioSpkrInterrupt: Error! eventInterval_halSlots is 0!",
         "PFAL_VOICE_SetupNextAudioSpkrInterrupt: Error! Clock comparator needed to be bumped up by more than one "
         "interval! ",
         &kSpkrLoops});
}

void PFAL_VOICE_SetupNextAudioMicLpaInterrupt(void) {
  rearm({&ctx().lpa, 0x388, kLpaBit, &PFAL_LC_scoStats.lpa_inter_miss,
         "PFAL_VOICE_SetupNextAudioMicLpaInterrupt: Error! eventInterval_halSlots is 0!",
         "PFAL_VOICE_SetupNextAudioMicLpaInterrupt: Error! Clock comparator needed to be bumped up by more than "
         "one interval!:",
         &kLpaLoops});
}

uint32_t PFAL_VOICE_MicIsr(void) {
  pfal_bb_clear_bit(kVoiceCtl, kMicBit);
  if (bufs().state != PFAL_VOICE_RUNNING) return 0;
  // The next instant is set before the frame is processed, so a long codec run does not delay it.
  PFAL_VOICE_SetupNextAudioMicInterrupt();
  // Loopback copies the microphone samples straight to the speaker area and leaves the codec out.
  if (bufs().loopback)
    std::memcpy(bufs().audio + PFAL_VOICE_SPKR, bufs().audio + PFAL_VOICE_MIC, PFAL_VOICE_SAMPLES_BYTES);
  else if (ctx().codec)
    ctx().codec->mic_frame();
  return 0;
}

uint32_t PFAL_VOICE_SpkrIsr(void) {
  pfal_bb_clear_bit(kVoiceCtl, kSpkrBit);
  if (bufs().state != PFAL_VOICE_RUNNING) return 0;
  PFAL_VOICE_SetupNextAudioSpkrInterrupt();
  if (!bufs().loopback) {
    // The combined payload, its quality and its erasure mask must be ready before the codec
    // produces the speaker frame.
    PFAL_VOICE_CombineReceived();
    if (ctx().codec) ctx().codec->speaker_frame();
  }
  ++ctx().speaker_interrupts;
  // A waiting channel takes over here, after the current frame is finished. UpdateChan then
  // replaces the instant armed above.
  if (ctx().pending) PFAL_VOICE_ApplyPending();
  // Pulses the strobe register, setting it and clearing it again at once.
  pfal_bb_out(kStrobe, 1);
  pfal_bb_out(kStrobe, 0);
  return 0;
}

uint32_t PFAL_VOICE_MicLpaIsr(void) {
  pfal_bb_clear_bit(kVoiceCtl, kLpaBit);
  // This interrupt does no audio work here; it just keeps its comparator running.
  if (bufs().state == PFAL_VOICE_RUNNING) PFAL_VOICE_SetupNextAudioMicLpaInterrupt();
  return 0;
}
