// The FHS packet the controller sends and receives, the inquiry result built from
// a received FHS and the extended inquiry response copied out of the receive chain.
#include "pfal_lc_fhs.h"

#include <cstring>

#include "bt_buf.h"
#include "bt_config.h"
#include "bt_dbg.h"
#include "bt_llm.h"
#include "llm_data.h"
#include "llm_hci_cmd.h"
#include "pfal_lc.h"
#include "pfal_lc_regs.h"
#include "pfal_lc_rxchain.h"
#include "slc_acl.h"
#include "slc_frame.h"
#include "slc_page.h"
#include "sys_db.h"

// ParseFhs fills the entry at link_index & 31, so link indices 32 apart would share one.
PFAL_LC_PeerFhs PFAL_LC_peerFhs[32];
PFAL_LC_FhsStats PFAL_LC_fhsStats;

namespace {
constexpr const char* kFile = "PFAL_LC";

// Writes the n low bits of value, lowest first, and clears as well as sets, so neighbouring fields
// in a shared byte survive. With at 62, n 2 and value 2, bit 62 (byte 7, mask 0x40) is cleared and
// bit 63 (mask 0x80) is set. n must not exceed 32.
void put_bits(uint8_t* out, uint32_t at, uint32_t n, uint32_t value) {
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t bit = at + i;
    if (value >> i & 1) out[bit / 8] = static_cast<uint8_t>(out[bit / 8] | 1u << (bit % 8));
    else out[bit / 8] = static_cast<uint8_t>(out[bit / 8] & ~(1u << (bit % 8)));
  }
}
uint32_t get_bits(const uint8_t* in, uint32_t at, uint32_t n) {
  uint32_t v = 0;
  for (uint32_t i = 0; i < n; ++i) v |= static_cast<uint32_t>(in[(at + i) / 8] >> ((at + i) % 8) & 1) << i;
  return v;
}
uint8_t rx_byte(uint32_t i) { return in_byte(PFAL_BB_EXCHANGE + BB_XM_RX_PACKET + i); }

// Falls back to six zero bytes when the configuration has no address item, so callers may index
// the result without a null check.
const uint8_t* own_address() {
  static const uint8_t kNone[6] = {};
  const uint8_t* a = BT_CFG_Item(BT_CFG_ITEM_BDADDR);
  return a ? a : kNone;
}
bool own_eir_enabled() {
  const uint8_t* features = LLM_getLocalFeatures();
  return features && (features[6] & 0x01) && LLM_hciSettings.eir_length;
}

// The access code's sync word to exchange memory 0x004 and the gather table of an
// FHS: access code, header, the 18 payload bytes at 0x414.
void fhs_frame(const uint8_t sync_word[8]) {
  for (uint32_t i = 0; i < 8; ++i) out_byte(PFAL_BB_EXCHANGE + BB_XM_ACCESS_CODE + i, sync_word[i]);
  pfal_xm_out(BB_XM_TX_GATHER, pfal_bb_gather_entry(8, BB_XM_ACCESS_CODE));
  pfal_xm_out(BB_XM_TX_GATHER + 4, pfal_bb_gather_entry(4, BB_XM_TX_HEADER));
  pfal_xm_out(BB_XM_TX_GATHER + 8, pfal_bb_gather_entry(PFAL_LC_FHS_BYTES, BB_XM_FHS));
  // The zero entry ends the gather table behind the three FHS parts.
  pfal_xm_out(BB_XM_TX_GATHER + 12, 0);
}
// Overwrites payload bytes 14-17, so it must run after PFAL_LC_BuildFhsPayload, which stores zeros
// there. The two low clock bits are dropped and the rest starts at bit 3: clock 10 with LT_ADDR 1
// gives 2 << 3 | 1 = 0x11. Bits 29-31, the scan mode, stay 0.
void fhs_clock(uint32_t clock, uint8_t lt_addr) {
  const uint32_t v = ((clock & BT_CLOCK_MASK) >> 2) << 3 | (lt_addr & 7u);
  pfal_xm_out16(BB_XM_FHS + 14, static_cast<uint16_t>(v));
  pfal_xm_out16(BB_XM_FHS + 16, static_cast<uint16_t>(v >> 16));
  ++PFAL_LC_fhsStats.sent;
}
}  // namespace

// Bit 59 belongs to no field and keeps the 0 from the memset. Values wider than their field are
// cut by put_bits.
void PFAL_LC_FhsPack(const PFAL_LC_FhsFields& f, uint8_t out[PFAL_LC_FHS_BYTES]) {
  std::memset(out, 0, PFAL_LC_FHS_BYTES);
  std::memcpy(out, f.parity, 4);
  put_bits(out, 32, 2, f.parity[4]);
  put_bits(out, 34, 24, f.lap);
  put_bits(out, 58, 1, f.eir);
  put_bits(out, 60, 2, f.scan_repetition);
  put_bits(out, 62, 2, f.scan_period);
  put_bits(out, 64, 8, f.uap);
  put_bits(out, 72, 16, f.nap);
  put_bits(out, 88, 24, f.class_of_device);
  put_bits(out, 112, 3, f.lt_addr);
  put_bits(out, 115, 26, f.clock);
  put_bits(out, 141, 3, f.scan_mode);
}

PFAL_LC_FhsFields PFAL_LC_FhsUnpack(const uint8_t in[PFAL_LC_FHS_BYTES]) {
  PFAL_LC_FhsFields f{};
  std::memcpy(f.parity, in, 4);
  // The upper six bits of this byte already belong to the LAP and must not leak into the parity.
  f.parity[4] = static_cast<uint8_t>(in[4] & 3);
  f.lap = get_bits(in, 34, 24);
  f.eir = static_cast<uint8_t>(get_bits(in, 58, 1));
  f.scan_repetition = static_cast<uint8_t>(get_bits(in, 60, 2));
  f.scan_period = static_cast<uint8_t>(get_bits(in, 62, 2));
  f.uap = static_cast<uint8_t>(get_bits(in, 64, 8));
  f.nap = static_cast<uint16_t>(get_bits(in, 72, 16));
  f.class_of_device = get_bits(in, 88, 24);
  f.lt_addr = static_cast<uint8_t>(get_bits(in, 112, 3));
  f.clock = get_bits(in, 115, 26);
  f.scan_mode = static_cast<uint8_t>(get_bits(in, 141, 3));
  return f;
}

void PFAL_LC_BuildFhsPayload(void) {
  // The own sync word begins with its 34 parity bits and the LAP: the payload's
  // first 58 bits are the sync word's.
  const uint8_t* sync = SYS_DB_deviceAccessCode.sync_word;
  const uint8_t* own = own_address();
  // lt_addr, clock and scan_mode stay 0 here; fhs_clock fills in the first two afterwards.
  PFAL_LC_FhsFields f{};
  std::memcpy(f.parity, sync, 4);
  f.parity[4] = static_cast<uint8_t>(sync[4] & 3);
  // The address is stored lowest byte first: LAP in bytes 0-2, UAP in byte 3, NAP in bytes 4-5.
  f.lap = own[0] | own[1] << 8 | static_cast<uint32_t>(own[2]) << 16;
  f.eir = own_eir_enabled() ? 1 : 0;
  f.scan_repetition = static_cast<uint8_t>(LLM_hciSettings.page_scan_repetition_mode & 3);
  f.scan_period = 2;  // the bit pair 10
  f.uap = own[3];
  f.nap = static_cast<uint16_t>(own[4] | own[5] << 8);
  const uint8_t* c = LLM_hciSettings.class_of_device;
  f.class_of_device = c[0] | c[1] << 8 | static_cast<uint32_t>(c[2]) << 16;
  uint8_t bytes[PFAL_LC_FHS_BYTES];
  PFAL_LC_FhsPack(f, bytes);
  for (uint32_t i = 0; i < PFAL_LC_FHS_BYTES; ++i) out_byte(PFAL_BB_EXCHANGE + BB_XM_FHS + i, bytes[i]);
}

void PFAL_LC_SendFhsPage(uint32_t no_address, const LLM_LinkRecord* link) {
  // Without a piconet there is no offset to add, so nothing is programmed and the sent counter
  // stays unchanged.
  if (!link || !link->piconet) return;
  fhs_frame(SLC_page.access_code.sync_word);
  // LT_ADDR travels in the packet header and again in the payload, so no_address has to zero it
  // here and in the fhs_clock call.
  PFAL_LC_ProgramTxPacket(2, SLC_txFlowValue, no_address ? 0 : link->lt_addr, 0, 0);
  PFAL_LC_BuildFhsPayload();
  BT_Clock native, clock;
  PFAL_LC_GetNativeClockTime(&native);
  // The fractions are added too, and their carry can raise the clock by one tick. The 2 ticks
  // added below are one 625 us slot; fhs_clock masks the sum, so a wrap is harmless.
  PFAL_LC_ClockAdd(&native, &link->piconet->offset, &clock);
  fhs_clock(clock.clock + 2, no_address ? 0 : link->lt_addr);
}

void PFAL_LC_SendFhsInquiry(void) {
  fhs_frame(SYS_DB_inquiryAccessCode.sync_word);
  PFAL_LC_ProgramTxPacket(2, 0, 0, 0, 0);
  PFAL_LC_BuildFhsPayload();
  fhs_clock(PFAL_LC_GetNativeClock() + 2, 0);
}

void PFAL_LC_SendFhsPiconet(const LLM_LinkRecord* link, uint32_t clock, uint8_t lt_addr) {
  if (!link || !link->piconet) return;
  fhs_frame(link->piconet->access_code.sync_word);
  // The header carries the link's current LT_ADDR, while the payload carries the lt_addr argument.
  // The clock argument is sent as given, with nothing added.
  PFAL_LC_ProgramTxPacket(2, SLC_txFlowValue, link->lt_addr, 0, 0);
  PFAL_LC_BuildFhsPayload();
  fhs_clock(clock, lt_addr);
}

// Both pointers may be null: the matching outputs are then skipped, but the packet is still
// counted and its word returned for PFAL_LC_TakeFhsLtAddr and PFAL_LC_TakeFhsClock.
uint32_t PFAL_LC_ParseFhs(LLM_LinkRecord* link, uint8_t address[6]) {
  uint8_t b[PFAL_LC_FHS_BYTES];
  for (uint32_t i = 0; i < PFAL_LC_FHS_BYTES; ++i) b[i] = rx_byte(i);
  const PFAL_LC_FhsFields f = PFAL_LC_FhsUnpack(b);
  if (address) {
    address[0] = static_cast<uint8_t>(f.lap);
    address[1] = static_cast<uint8_t>(f.lap >> 8);
    address[2] = static_cast<uint8_t>(f.lap >> 16);
    address[3] = f.uap;
    address[4] = static_cast<uint8_t>(f.nap);
    address[5] = static_cast<uint8_t>(f.nap >> 8);
  }
  if (link) {
    PFAL_LC_PeerFhs& peer = PFAL_LC_peerFhs[link->link_index & 31];
    std::memcpy(peer.parity, f.parity, 5);
    peer.scan_repetition = f.scan_repetition > 2 ? 1 : f.scan_repetition;
    link->peer_class[0] = b[11];
    link->peer_class[1] = b[12];
    link->peer_class[2] = b[13];
  }
  ++PFAL_LC_fhsStats.received;
  return b[14] | b[15] << 8 | b[16] << 16 | static_cast<uint32_t>(b[17]) << 24;
}

void PFAL_LC_TakeFhsLtAddr(LLM_LinkRecord* link, uint32_t fhs_word) {
  if (link) link->lt_addr = static_cast<uint8_t>(fhs_word & 7);
}

void PFAL_LC_TakeFhsClock(uint32_t fhs_word, uint32_t activity_clock, int32_t measured, BT_Clock* offset) {
  if (!offset) return;
  const uint32_t clk27_2 = fhs_word >> 3 & 0x03FFFFFF;
  // The FHS lacks the two low clock bits, so they are cleared in the activity clock as well. Bit
  // 28 lies above the 28-bit clock and keeps the difference from going below zero until the mask.
  // CLK27-2 of 5 and activity clock 7 give 20 - 4 = 16 ticks.
  uint32_t ticks = (((clk27_2 << 2) | 0x10000000u) - (activity_clock & ~3u)) & BT_CLOCK_MASK;
  BT_Clock d{};
  if (measured >= 0) {
    ticks = (ticks + static_cast<uint32_t>(measured) / BT_CLOCK_UNITS_PER_TICK) & BT_CLOCK_MASK;
    d = {ticks, static_cast<uint16_t>(static_cast<uint32_t>(measured) % BT_CLOCK_UNITS_PER_TICK)};
  } else {
    // An early packet: the whole ticks and the remainder below the expected instant.
    const uint32_t m = static_cast<uint32_t>(-static_cast<int64_t>(measured));
    // A tick is 5000 units of 1/16 us. For measured -3, back is {0, 3} and the subtraction borrows
    // a tick, giving {ticks - 1, 4997}.
    BT_Clock base{ticks, 0}, back{m / BT_CLOCK_UNITS_PER_TICK, static_cast<uint16_t>(m % BT_CLOCK_UNITS_PER_TICK)};
    PFAL_LC_ClockSub(&base, &back, &d);
  }
  // The result accumulates in offset, so applying the same FHS twice would shift the piconet
  // twice.
  PFAL_LC_ClockAdd(offset, &d, offset);
}

// Writes 14 bytes in every form, because the scan mode of form 0 and the signal level of the
// others take one byte each; out needs that much room.
uint32_t PFAL_LC_ParseInquiryResult(uint8_t* out, uint8_t form, uint32_t native_clock) {
  if (!out) return 0;
  uint8_t b[PFAL_LC_FHS_BYTES];
  for (uint32_t i = 0; i < PFAL_LC_FHS_BYTES; ++i) b[i] = rx_byte(i);
  const PFAL_LC_FhsFields f = PFAL_LC_FhsUnpack(b);
  uint8_t* p = out;
  *p++ = static_cast<uint8_t>(f.lap);
  *p++ = static_cast<uint8_t>(f.lap >> 8);
  *p++ = static_cast<uint8_t>(f.lap >> 16);
  *p++ = f.uap;
  *p++ = static_cast<uint8_t>(f.nap);
  *p++ = static_cast<uint8_t>(f.nap >> 8);
  *p++ = f.scan_repetition == 3 ? 1 : f.scan_repetition;
  *p++ = f.scan_period == 3 ? 1 : f.scan_period;
  if (form == 0) *p++ = f.scan_mode;
  *p++ = b[11];
  *p++ = b[12];
  *p++ = b[13];
  // The difference wraps modulo 32768: an FHS value of 5 against a native clock of 40, which is 10
  // after the shift, gives 0x7FFB.
  const uint32_t offset = ((f.clock & 0x7FFF) - ((native_clock & BT_CLOCK_MASK) >> 2 & 0x7FFF)) & 0x7FFF;
  *p++ = static_cast<uint8_t>(offset);
  *p++ = static_cast<uint8_t>(offset >> 8);
  if (form != 0) {
    int32_t level = PFAL_LC_ReadSignalLevel();
    if (level < -100) level = -100;
    if (level > 20) level = 20;
    *p++ = static_cast<uint8_t>(static_cast<int8_t>(level));
  }
  ++PFAL_LC_fhsStats.inquiry_results;
  return static_cast<uint32_t>(p - out);
}

uint32_t PFAL_LC_FhsEirBit(void) {
  const uint8_t* features = LLM_getLocalFeatures();
  // Unlike own_eir_enabled, this tests only the feature bit and ignores the configured EIR length.
  if (!features || !(features[6] & 0x01) || SLC_frame.rx_type != 2) return 0;
  return rx_byte(7) >> 2 & 1;  // bit 58
}

void PFAL_LC_CopyEir(uint32_t take, uint8_t out[PFAL_LC_EIR_BYTES]) {
  if (!out) return;
  uint32_t at = 0;
  const uint16_t good = SLC_FF_PAYLOAD_OK | SLC_FF_POST_RX;
  // Both flags must be set; otherwise the chain and PFAL_LC_rxPending are left alone and the
  // output is all zeros.
  if (take && (SLC_frame.flags & good) == good) {
    PFAL_LC_rxPending = 0;
    ++PFAL_LC_fhsStats.eir_by_type[SLC_frame.rx_type & 0xF];
    uint32_t left = SLC_frame.payload_length;
    if (left > PFAL_LC_EIR_BYTES) left = PFAL_LC_EIR_BYTES;
    while (left) {
      PFAL_LC_RxEntry* e = nullptr;
      for (PFAL_LC_RxEntry& entry : PFAL_LC_rxChain)
        if (entry.payload) {
          e = &entry;
          break;
        }
      if (!e) {
        // The chain ran out before the announced length: what was copied so far is kept and the
        // rest is zero-filled.
        PFAL_DBG_Fault(kFile, __LINE__);
        break;
      }
      // Each buffer gives at most its own size and never more than the 240 bytes
      // still have room for.
      uint32_t n = e->length < PFAL_LC_rxBufferSize || !PFAL_LC_rxBufferSize ? e->length : PFAL_LC_rxBufferSize;
      // Payload length 300 is first cut to 240; with 128-byte buffers the passes then copy 128 and
      // 112 bytes.
      if (n > left) n = left;
      std::memcpy(out + at, e->payload, n);
      at += n;
      left -= n;
      // The copy has to come first, because the buffer taken from the chain is freed here.
      if (uint8_t* b = PFAL_LC_TakeRxBuffer()) BT_BufFree(b);
    }
  }
  // at never exceeds 240, since left started at no more than that, so the size cannot underflow.
  std::memset(out + at, 0, PFAL_LC_EIR_BYTES - at);
}
