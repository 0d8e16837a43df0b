// The controller's shared utilities.
#include "sys_util.h"

#include <cstring>

#include "bt_buf.h"
#include "bt_config.h"
#include "bt_llm.h"
#include "pfal_lc.h"
#include "pfal_rm_cal.h"

// These routines turn raw controller values into the forms that the radio, HCI and schedulers
// need. Most depend only on their arguments, but the three globals below, the link table and the
// configuration items are shared state. Access codes build up in layers: the BCH remainder, the
// overlay, then the packed record. An LE address goes from the LFSR through the validity rules and
// then gets a threshold. Configuration items may be absent, so each use of one checks for null and
// has a fallback.
SYS_ActivityCounters SYS_activity;
SYS_DebugRing SYS_debugRing;
uint32_t SYS_leLfsrState;

namespace {

// --- round(100 * log10 n), computed by the compiler -------------------------------------------

constexpr double ln_small(double x) {  // x in [1, 2): 2 atanh((x - 1) / (x + 1))
  // For x in [1, 2), y stays below 1/3, so each term shrinks at least ninefold and 100 terms go
  // well past double precision.
  double y = (x - 1) / (x + 1), y2 = y * y, term = y, sum = 0;
  for (int k = 1; k < 200; k += 2) {
    sum += term / k;
    term *= y2;
  }
  return 2 * sum;
}
constexpr double kLn2 = ln_small(1.5) + ln_small(4.0 / 3.0);  // ln 2 = ln 1.5 + ln (4/3)
constexpr double kLn10 = 3 * kLn2 + ln_small(1.25);
constexpr double ln(double x) {
  // Halving brings x into the range ln_small accepts, and each halving gives back one ln 2. For
  // 10, k = 3 and x = 1.25, the same split as kLn10.
  int k = 0;
  while (x >= 2) x /= 2, ++k;
  return k * kLn2 + ln_small(x);
}
struct Log10Table {
  uint8_t v[100];
};
constexpr Log10Table make_log10_table() {
  Log10Table t{};
  // Starting at 2 leaves entries 0 and 1 at zero, so log 0 is never evaluated. The largest entry,
  // 99, rounds to 200 and still fits a byte.
  for (int n = 2; n < 100; ++n) t.v[n] = static_cast<uint8_t>(100 * ln(n) / kLn10 + 0.5);
  return t;
}
constexpr Log10Table kLog10 = make_log10_table();
static_assert(kLog10.v[2] == 0x1E && kLog10.v[10] == 0x64 && kLog10.v[99] == 200, "log table");

// --- Sync words ------------------------------------------------------------------------------

constexpr uint64_t kGenerator = 0x585713DA9ull;  // degree 34
constexpr uint64_t kPn = 0x83848D96BBCC54FCull;
constexpr uint64_t kLow34 = (uint64_t{1} << 34) - 1;

uint32_t u32_le(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

constexpr uint16_t kCrcNibbles[16] = {0x0000, 0x1081, 0x2102, 0x3183, 0x4204, 0x5285, 0x6306, 0x7387,
                                      0x8408, 0x9489, 0xA50A, 0xB58B, 0xC60C, 0xD68D, 0xE70E, 0xF78F};

// Counts neighbouring bit pairs that differ. The mask drops bit 31, which would otherwise be
// compared with the zero shifted in; 0x55555555 gives the maximum, 31.
uint32_t transitions(uint32_t aa) { return static_cast<uint32_t>(__builtin_popcount((aa ^ (aa >> 1)) & 0x7FFFFFFF)); }

// Slots to milliseconds, saturated: the sums are far below 2^61, the outputs are not.
uint32_t to_ms(uint64_t slots) {
  // A slot is 0.625 ms, so 1600 slots give 1000 ms.
  uint64_t ms = slots * 5 / 8;
  return ms > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(ms);
}

}  // namespace

const uint8_t SYS_log10Table[100] = {
#define T(i) kLog10.v[i]
    T(0),  T(1),  T(2),  T(3),  T(4),  T(5),  T(6),  T(7),  T(8),  T(9),  T(10), T(11), T(12), T(13), T(14),
    T(15), T(16), T(17), T(18), T(19), T(20), T(21), T(22), T(23), T(24), T(25), T(26), T(27), T(28), T(29),
    T(30), T(31), T(32), T(33), T(34), T(35), T(36), T(37), T(38), T(39), T(40), T(41), T(42), T(43), T(44),
    T(45), T(46), T(47), T(48), T(49), T(50), T(51), T(52), T(53), T(54), T(55), T(56), T(57), T(58), T(59),
    T(60), T(61), T(62), T(63), T(64), T(65), T(66), T(67), T(68), T(69), T(70), T(71), T(72), T(73), T(74),
    T(75), T(76), T(77), T(78), T(79), T(80), T(81), T(82), T(83), T(84), T(85), T(86), T(87), T(88), T(89),
    T(90), T(91), T(92), T(93), T(94), T(95), T(96), T(97), T(98), T(99),
#undef T
};

// Systematic encoding: the remainder is the 34-bit parity that makes information and parity
// together divisible by the generator. It is stored least significant byte first, with only two
// bits used in the fifth byte.
void SYS_SyncWordParity(const uint8_t info[4], uint8_t parity[5]) {
  // The 30 information bits, highest degree first, times x^34, modulo the generator.
  uint64_t v = uint64_t{u32_le(info) & 0x3FFFFFFF} << 34;
  // Clears bits 63 down to 34 in turn. Each XOR lines the generator's top bit up with the bit
  // being cleared, so what remains lies below bit 34.
  for (int bit = 63; bit >= 34; --bit)
    if (v >> bit & 1) v ^= kGenerator << (bit - 34);
  for (int i = 0; i < 5; ++i) parity[i] = static_cast<uint8_t>(v >> (8 * i));
  parity[4] &= 3;
}

void SYS_SyncWordFromLap(const uint8_t lap[3], uint8_t parity[5]) {
  // Six extension bits follow the 24 LAP bits; LAP bit 23 picks 0x13 or 0x2C.
  uint8_t info[4] = {lap[0], lap[1], lap[2], static_cast<uint8_t>(lap[2] & 0x80 ? 0x13 : 0x2C)};
  uint32_t pn_high = static_cast<uint32_t>(kPn >> 34);
  // The PN overlay goes onto the information before encoding and onto the parity after it. The
  // finished word XOR the PN is therefore a codeword, while the LAP itself appears unscrambled in
  // the sync word.
  for (int i = 0; i < 4; ++i) info[i] = static_cast<uint8_t>(info[i] ^ (pn_high >> (8 * i)));
  SYS_SyncWordParity(info, parity);
  uint64_t pn_low = kPn & kLow34;
  for (int i = 0; i < 5; ++i) parity[i] = static_cast<uint8_t>(parity[i] ^ (pn_low >> (8 * i)));
  parity[4] &= 3;
}

void SYS_BuildAccessCode(const uint8_t lap[3], SYS_AccessCode* out) {
  uint32_t l = lap[0] | lap[1] << 8 | lap[2] << 16;
  uint8_t parity[5];
  SYS_SyncWordFromLap(lap, parity);
  uint8_t* s = out->sync_word;
  std::memcpy(s, parity, 4);
  // Byte 4 joins the two halves: parity bits 32-33 at the bottom, LAP bits 0-5 above them. In byte
  // 7 the constants 0x4C and 0xB0 are 0x13 and 0x2C shifted left by two, past LAP bits 22-23.
  s[4] = static_cast<uint8_t>((parity[4] & 3) | (l & 0x3F) << 2);
  s[5] = static_cast<uint8_t>(l >> 6);
  s[6] = static_cast<uint8_t>(l >> 14);
  s[7] = static_cast<uint8_t>((l >> 22 & 3) | (l >> 23 & 1 ? 0x4C : 0xB0));
  // Preamble and trailer carry on the alternating pattern at each end of the sync word, so they
  // follow its first and last bits. LAP 0x9E8B33 gives 0x4E7A2CCE331A3AE2: bit 0 is 0, so 0xAA;
  // bit 63 is 0, so 5.
  out->preamble = s[0] & 1 ? 0x55 : 0xAA;
  out->trailer = s[7] & 0x80 ? 10 : 5;
  out->marker = 90;
  const uint8_t* item60 = BT_CFG_Item(BT_CFG_ITEM_CORRELATOR);
  // Bit 0 of configuration byte 68 selects a fixed threshold from bytes 0-3; otherwise the
  // hardware layer supplies it.
  if (item60 && (item60[68] & 1))
    out->threshold = u32_le(item60);
  else
    PFAL_RM_HW_BrCorrThreshold(out, 64);
  out->threshold_param = 0;
}

// Collects 16 output bits, first bit highest. Only the low 16 state bits steer the feedback, and
// if they are zero they stay zero and the output is 0 forever, so the seed must be nonzero there.
uint16_t SYS_Lfsr16Next(uint32_t* state) {
  uint32_t out = 0;
  for (int i = 0; i < 16; ++i) {
    out = (out << 1) & 0xFFFF;
    if (*state & 0x8000) {
      out |= 1;
      *state = ((*state << 1) + 1) ^ 0xA3A0;
    } else {
      *state <<= 1;
    }
  }
  return static_cast<uint16_t>(out);
}

uint32_t SYS_LeAccessAddressCandidate(void) {
  // Drawing the high half in its own statement fixes the order of the two calls, which operands of
  // one expression would not guarantee.
  uint32_t high = SYS_Lfsr16Next(&SYS_leLfsrState);
  return high << 16 | SYS_Lfsr16Next(&SYS_leLfsrState);
}

uint32_t SYS_AaValid(uint32_t aa) {
  // Slides a 7-bit window over all 26 positions, the last covering bits 25-31, and rejects any run
  // of seven equal bits.
  for (int i = 0; i <= 25; ++i) {
    uint32_t w = aa >> i & 0x7F;
    if (w == 0 || w == 0x7F) return 0;
  }
  // Rejects the advertising address itself and every address one bit away from it.
  if (__builtin_popcount(aa ^ SYS_LE_ADV_ACCESS_ADDRESS) < 2) return 0;
  uint32_t b = aa & 0xFF;
  if (aa == (b | b << 8 | b << 16 | b << 24)) return 0;
  if (transitions(aa) > 24) return 0;
  // Bits 26-31 form five neighbouring pairs, of which at least two must differ.
  if (__builtin_popcount((aa ^ (aa >> 1)) >> 26 & 0x1F) < 2) return 0;
  // An address already used by a live LE link is refused, so two links cannot share one.
  for (const LLM_LinkTableEntry& e : LLM_linkTable)
    if (e.record && e.kind == LLM_LINK_LE && e.record->le_access_address == aa) return 0;
  return 1;
}

void SYS_LeSyncThreshold(SYS_LeSyncContext* ctx) {
  const uint8_t* item60 = BT_CFG_Item(BT_CFG_ITEM_CORRELATOR);
  // Bit 1 of byte 68 selects the fixed LE threshold in bytes 8-11, independently of bit 0, which
  // governs the access-code one.
  if (item60 && (item60[68] & 2)) {
    ctx->threshold = u32_le(item60 + 8);
    ctx->threshold_param = 40;
  } else {
    PFAL_RM_HW_LeCorrThreshold(ctx, 30);
  }
  ctx->marker = 90;
}

// Tries up to 32 candidates. On failure it returns 0 with a zero address and leaves the threshold
// fields alone; an all-zero LFSR state ends here, since candidate 0 never passes.
uint32_t SYS_LeNewAccessAddress(SYS_LeSyncContext* ctx) {
  ctx->crc_init = 0;
  for (int i = 0; i < 32; ++i) {
    uint32_t aa = SYS_LeAccessAddressCandidate();
    if (SYS_AaValid(aa)) {
      ctx->access_address = aa;
      SYS_LeSyncThreshold(ctx);
      return 1;
    }
  }
  ctx->access_address = 0;
  return 0;
}

// Reflected CRC-CCITT taken a nibble at a time, low nibble first. Starting from 0, the ASCII
// digits 1 to 9 give 0x2189. A nonzero reverse flips the order of the 16 result bits.
uint16_t SYS_Crc16Ccitt(uint16_t init, const uint8_t* bytes, uint32_t count, uint32_t reverse) {
  uint16_t crc = init;
  for (uint32_t i = 0; i < count; ++i) {
    crc = static_cast<uint16_t>((crc >> 4) ^ kCrcNibbles[(crc ^ bytes[i]) & 0xF]);
    crc = static_cast<uint16_t>((crc >> 4) ^ kCrcNibbles[(crc ^ (bytes[i] >> 4)) & 0xF]);
  }
  if (!reverse) return crc;
  uint16_t r = 0;
  for (int i = 0; i < 16; ++i) r = static_cast<uint16_t>(r << 1 | (crc >> i & 1));
  return r;
}

// Reverses the bits within each byte, not the byte order, and leaves bytes past the fourth
// untouched.
void SYS_ReverseBits(uint8_t* bytes, uint32_t n) {
  for (uint32_t i = 0; i < n && i < 4; ++i) {
    uint8_t v = bytes[i], r = 0;
    for (int b = 0; b < 8; ++b) r = static_cast<uint8_t>(r << 1 | (v >> b & 1));
    bytes[i] = r;
  }
}

uint32_t SYS_PopCount(const uint8_t* bytes, uint32_t n) {
  uint32_t c = 0;
  for (uint32_t i = 0; i < n; ++i) c += static_cast<uint32_t>(__builtin_popcount(bytes[i]));
  return c;
}

// Computes 20 log10 v, rounded to whole dB. The leading two digits index the table and each decade
// dropped adds 2000 hundredths: 1000 becomes entry 10, 20 * 100 + 4000 = 6000, so 60 dB. Zero
// yields 0.
uint16_t SYS_LinearToDb(uint32_t v) {
  if (v > 9999999) v = 9999999;  // the table covers seven decades
  uint32_t x;
  if (v < 100) x = 20u * SYS_log10Table[v];
  else if (v < 1000) x = 20u * SYS_log10Table[v / 10] + 2000;
  else if (v < 10000) x = 20u * SYS_log10Table[v / 100] + 4000;
  else if (v < 100000) x = 20u * SYS_log10Table[v / 1000] + 6000;
  else if (v < 1000000) x = 20u * SYS_log10Table[v / 10000] + 8000;
  else x = 20u * SYS_log10Table[v / 100000] + 10000;
  return static_cast<uint16_t>((x + 50) / 100);
}

int8_t SYS_LevelToDb(uint32_t value) {
  const uint8_t* radio = BT_CFG_Item(BT_CFG_ITEM_RADIO);
  // Byte 18 of the radio item is an offset in dB, taken as 0 when the item is absent.
  return static_cast<int8_t>(SYS_LinearToDb(value) - (radio ? radio[18] : 0));
}

// Unpacks the HCI voice setting, low byte first. 0x0060 gives 16-bit samples, data format 1 and
// air coding 0. The enhanced flag is left as the caller had it.
void SYS_VoiceSettingDecode(SYS_VoiceSetting* out, const uint8_t setting[2]) {
  uint8_t b0 = setting[0], b1 = setting[1];
  out->air_coding = b0 & 3;
  out->pcm_bit_position = b0 >> 2 & 7;
  out->input_sample_size = b0 & 0x20 ? 16 : 8;
  out->input_data_format = b0 >> 6 & 3;
  out->input_coding = b1 & 3;
}

void SYS_SyncParamsFromEnhanced(SYS_SyncParams* out, const uint8_t* cmd) {
  out->voice.enhanced = 1;
  // These four pointers refer into the command buffer, so it must outlive their use; the two byte
  // ranges below are copied.
  out->tx_coding = cmd + 13;
  out->rx_coding = cmd + 18;
  out->input_coding = cmd + 35;
  out->output_coding = cmd + 40;
  std::memcpy(out->frames_and_bandwidths, cmd + 23, sizeof out->frames_and_bandwidths);
  std::memcpy(out->data_and_paths, cmd + 45, sizeof out->data_and_paths);
  out->voice.air_coding = LLM_codingFormatToAir(out->tx_coding[0]);
  out->voice.input_coding = LLM_codingFormatToInput(out->input_coding[0]);
  out->voice.input_sample_size = static_cast<uint16_t>(cmd[45] | cmd[46] << 8);
  out->voice.pcm_bit_position = cmd[51];
  out->voice.input_data_format = LLM_pcmFormatToDataFormat(cmd[49]);
}

void SYS_LeConnReqData(uint8_t out[22], const SYS_LeConnParams* l) {
  auto put16 = [](uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
  };
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(l->access_address >> (8 * i));
  std::memcpy(out + 4, l->crc_init, 3);
  out[7] = l->window_size;
  put16(out + 8, l->window_offset);
  put16(out + 10, l->interval);
  put16(out + 12, l->latency);
  put16(out + 14, l->timeout);
  std::memcpy(out + 16, l->channel_map, 5);
  // Hop fills the low five bits and sca the top three: hop 7 with sca 5 gives 0xA7.
  out[21] = static_cast<uint8_t>((l->hop & 0x1F) | (l->sca & 7) << 5);
}

uint16_t SYS_BytesPerInterval(const SYS_FlowRecord* flow, uint32_t slots) {
  uint32_t n = slots > 0xFFFF ? 0xFFFF : slots;
  // Rounds up, so a slow flow still gets at least one byte for a nonzero interval. A rate of 8000
  // over 6 slots gives 30.
  uint64_t bytes = (uint64_t{flow->rate} * n + 1599) / 1600;  // 1600 slots per second
  return static_cast<uint16_t>(bytes > 0x7FFF ? 0x7FFF : bytes);
}

uint32_t SYS_FlowCreditUpdate(uint32_t interval, const SYS_FlowRecord* flow, SYS_FlowCredit* credit,
                              uint32_t packet_size, uint32_t packet_limit, uint16_t* out) {
  uint32_t b = SYS_BytesPerInterval(flow, interval / 2);
  // An empty credit also receives the flow's extra bytes.
  if (credit->credit == 0) b += flow->extra;
  credit->credit = static_cast<uint16_t>(credit->credit + b);
  // If fewer than 10 bytes were there before this grant, the whole credit is handed out instead of
  // leaving a tiny remainder. With rate 8000, extra 3, interval 12 and no credit, both are 33.
  if (static_cast<int32_t>(credit->credit) - static_cast<int32_t>(b) < 10) b = credit->credit;
  credit->half_slot_credit = static_cast<uint16_t>(credit->credit * 2);
  if (packet_size) {
    uint32_t p = packet_size;
    // m is always at least 2, so the division by it below cannot fail. Credit 469 gives 1250 / 625
    // = 2 and m = 6; with 1-byte packets and a limit of 12, the need is 8 and the packets are 2.
    uint32_t m = 2 * ((2u * credit->credit + 312) / 625 + 1);
    credit->buffer_need = static_cast<uint16_t>(((m / p) * p + p + 3) & ~3u);
    credit->packets_per_interval = static_cast<uint16_t>(p < m ? p * packet_limit / m : packet_limit);
  }
  *out = static_cast<uint16_t>(b);
  return credit->credit > 10;
}

namespace {
// Looks a link up by record pointer. Null or an unlisted record gives null, which is_le treats as
// not LE.
const LLM_LinkTableEntry* entry_of(const LLM_LinkRecord* link) {
  if (!link) return nullptr;
  for (const LLM_LinkTableEntry& e : LLM_linkTable)
    if (e.record == link) return &e;
  return nullptr;
}
bool is_le(const LLM_LmRecord* lm) {
  const LLM_LinkTableEntry* e = entry_of(lm->link);
  return e && e->kind == LLM_LINK_LE;
}
void report_rssi(LLM_LmRecord* lm, uint8_t cls, int8_t db) {
  uint16_t handle = lm->link ? lm->link->handle : 0;
  if (uint8_t* ev = LLM_HCI_AllocEvent(5)) {
    // Two header bytes, then the five parameter bytes that the allocation and the length field
    // count.
    const uint8_t bytes[] = {0xFF, 5, 0xFF, cls, static_cast<uint8_t>(handle), static_cast<uint8_t>(handle >> 8),
                             static_cast<uint8_t>(db)};
    std::memcpy(ev, bytes, sizeof bytes);
    LLM_HCI_SendEvent(ev);
  }
  lm->rssi.last_class = cls;
}
}  // namespace

// The thresholds are tested before suspension, so a suspended monitor still returns 3 or 1 outside
// them and 4 only between them. A level equal to a threshold counts as between.
uint8_t SYS_RssiClass(const LLM_LmRecord* lm, int8_t db) {
  if (db > lm->rssi.high) return 3;
  if (db < lm->rssi.low) return 1;
  if (lm->rssi.suspend) return 4;
  return 2;
}

uint32_t SYS_RssiReportable(int8_t db, const LLM_LmRecord* lm) {
  if (!lm->link || !is_le(lm)) return 1;
  // For LE, 127 is the HCI value for an unavailable RSSI, so it passes although it lies outside
  // the valid range.
  return (db >= -127 && db <= 20) || db == 127;
}

void SYS_RssiMonitorStep(LLM_LmRecord* lm) {
  LLM_RssiMonitor& m = lm->rssi;
  // Class 0 means monitoring has not begun, so nothing is compared or reported.
  if (!m.last_class) return;
  int8_t db = SYS_LevelToDb(m.level);
  uint8_t cls = SYS_RssiClass(lm, db);
  if (cls == 4 || cls == m.last_class || !SYS_RssiReportable(db, lm)) return;
  const uint8_t* item = BT_CFG_Item(BT_CFG_ITEM_LE);
  bool debounced = item && (item[1] & 0x10);
  // Only a non-LE link leaving the high class is debounced; other changes are reported at once.
  if (!debounced || is_le(lm) || m.last_class != 3) {
    report_rssi(lm, cls, db);
    return;
  }
  uint8_t state = lm->link ? lm->link->state : 0;
  uint32_t limit, period;
  if (state == 3 || state == 0x84 || state == 0x85)
    limit = 2, period = 1600;
  else if (state == 0x81)
    limit = 6, period = 640;
  else
    return;
  BT_BufLock();
  uint32_t now = PFAL_LC_GetNativeClock();
  BT_BufUnlock();
  // The native clock counts half-slots, so 1600 is 500 ms and 640 is 200 ms. The mask keeps the
  // difference right across a clock wrap.
  if (((now - m.last_check) & BT_CLOCK_MASK) < period) return;
  m.last_check = now;
  // The counter is compared before it is incremented: with limit 2 it reads 0, 1, 2, so the third
  // spaced check reports.
  if (m.debounce++ >= limit) {
    report_rssi(lm, cls, db);
    m.debounce = 0;
  }
}

void SYS_PacketTypesToHci(uint8_t out[2], uint16_t mask) {
  // In the HCI field the EDR bits, 0x3306, mean "shall not be used", so they are inverted; bits 5
  // and 6 are cleared. A mask of 0 gives 0x3306.
  uint16_t v = static_cast<uint16_t>((mask & 0xFF9F) ^ 0x3306);
  out[0] = static_cast<uint8_t>(v);
  out[1] = static_cast<uint8_t>(v >> 8);
}

uint8_t SYS_HalfClamp255(uint32_t v) { return static_cast<uint8_t>(v / 2 > 255 ? 255 : v / 2); }
uint32_t SYS_LinkIsAnt(const LLM_LinkTableEntry* e) { return e->kind == LLM_LINK_ANT; }
uint32_t SYS_LinkIsSync(const LLM_LinkTableEntry* e) { return e->kind == LLM_LINK_SYNC0 || e->kind == LLM_LINK_SYNC; }
uint32_t SYS_SameAddress(uint8_t type_a, uint8_t type_b, const uint8_t* a, const uint8_t* b) {
  return type_a == type_b && std::memcmp(a, b, 6) == 0;
}

void SYS_ActivityEnergyReport(uint32_t* tx_ms, uint32_t* rx_ms, uint32_t* idle_ms, uint32_t* energy_out) {
  SYS_ActivityCounters c;
  // Copying, clearing and restarting under one lock means no count is lost or reported twice, and
  // the next period starts exactly where this one ends.
  BT_BufLock();
  uint32_t now = PFAL_LC_GetNativeClock();
  c = SYS_activity;
  SYS_activity = {};
  SYS_activity.start = now;
  BT_BufUnlock();

  const uint8_t* item = BT_CFG_Item(BT_CFG_ITEM_LE);
  uint64_t elapsed = ((now - c.start) & BT_CLOCK_MASK) / 2;
  uint64_t tx = 0, rx = 0, energy = 0;
  for (int i = 0; i < 18; ++i) {
    // Weights are the slots each packet type occupies: 1, 3 or 5.
    uint64_t w = i < 10 ? 1 : i < 14 ? 3 : i < 16 ? 5 : 1;
    tx += w * c.tx[i];
    rx += w * c.rx[i];
    if (item) energy += w * c.tx[i] * item[30 + i] + w * c.rx[i] * item[48 + i];
  }
  // Added after the loop, because listening has its own energy weight, byte 67.
  rx += c.listen_slots;
  uint64_t sleep = c.words[2] / 2;
  uint64_t busy = sleep + tx + rx;
  // Clamped at zero, since counted activity may exceed the elapsed time and the subtraction is
  // unsigned.
  uint64_t idle = elapsed > busy ? elapsed - busy : 0;
  if (item) {
    uint64_t sleep_weight = item[28] | item[29] << 8;
    energy += sleep * sleep_weight / 1000 + uint64_t{c.listen_slots} * item[67] + idle * item[66];
  }
  *tx_ms = to_ms(tx);
  *rx_ms = to_ms(rx);
  *idle_ms = to_ms(idle + sleep);
  *energy_out = to_ms(energy);
}

// Finds the next enabled channel after current and returns 1 if the search passed the end of the
// list. The third try can come back to current itself, as when it is the only one enabled. With
// every entry 255, out is not written.
uint32_t SYS_LeNextAdvChannel(uint8_t current, uint8_t* out, const uint8_t list[3]) {
  uint32_t wrapped = current == 39;
  uint32_t index = wrapped ? 0 : current >= 37 && current < 39 ? current - 36u : 0;
  for (int tries = 0; tries < 3; ++tries, ++index) {
    if (index >= 3) {
      index = 0;
      wrapped = 1;
    }
    if (list[index] != 255) {
      *out = static_cast<uint8_t>(37 + index);
      return wrapped;
    }
  }
  return wrapped;
}

// Map bits 0-2 stand for channels 37-39, and 255 marks a disabled one: map 5 gives 37, 255, 39.
void SYS_LeChannelListFromMap(uint8_t map, uint8_t list[3]) {
  for (int i = 0; i < 3; ++i) list[i] = map >> i & 1 ? static_cast<uint8_t>(37 + i) : 255;
}

void SYS_ClockWrapStart(uint32_t clock, SYS_ClockWrap* r, uint32_t flag) {
  if (r->tracking) return;
  // With flag 1, a start in the lower half of the 28-bit clock begins at count 1, one in the upper
  // half at 0. A tracker already running is left unchanged.
  r->count = flag == 1 && !(clock >> 27 & 1) ? 1 : 0;
  r->tracking = 1;
  r->last = clock;
}

uint32_t SYS_ClockWrapTrack(uint32_t clock, SYS_ClockWrap* r) {
  if (!r->tracking) return clock;
  // A wrap shows as a huge unsigned difference: 0x10 after 0x0FFFFFF0 gives 0xF0000020. Clocks
  // must therefore arrive in order, as a small step back would count too.
  if (clock - r->last > 0x8000000u) r->count = static_cast<uint16_t>((r->count + 1) & 0x7FF);
  r->last = clock;
  return clock;
}

void SYS_DebugRingPut(uint32_t a, uint32_t b, uint32_t c) {
  // The index may rest at 31 after the last slot is filled; it is brought back to 0 here, before
  // the next write.
  if (SYS_debugRing.index >= 31) SYS_debugRing.index = 0;
  uint32_t* e = SYS_debugRing.entries[SYS_debugRing.index++];
  e[0] = a;
  e[1] = b;
  e[2] = c;
}
