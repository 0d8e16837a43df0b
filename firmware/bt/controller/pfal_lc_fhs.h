// The FHS packet: the payload the controller sends (page, inquiry and piconet
// forms), the FHS it receives (a page response or an inquiry response), the
// inquiry result built from it and the extended inquiry response copied out of the
// receive chain.
#pragma once

#include <cstdint>

struct LLM_LinkRecord;

constexpr uint32_t PFAL_LC_FHS_BYTES = 18;
constexpr uint32_t PFAL_LC_EIR_BYTES = 240;

// The fields of an FHS payload (144 bits, little-endian bit order).
struct PFAL_LC_FhsFields {
  uint8_t parity[5];  // bits 0-33 (byte 4 holds two bits)
  uint32_t lap;       // bits 34-57
  uint8_t eir;        // bit 58
  uint8_t scan_repetition;  // bits 60-61
  uint8_t scan_period;      // bits 62-63
  uint8_t uap;              // bits 64-71
  uint16_t nap;             // bits 72-87
  uint32_t class_of_device; // bits 88-111
  uint8_t lt_addr;          // bits 112-114
  uint32_t clock;           // CLK27-2, bits 115-140
  uint8_t scan_mode;        // bits 141-143
};
void PFAL_LC_FhsPack(const PFAL_LC_FhsFields& f, uint8_t out[PFAL_LC_FHS_BYTES]);
PFAL_LC_FhsFields PFAL_LC_FhsUnpack(const uint8_t in[PFAL_LC_FHS_BYTES]);

// What the link controller keeps of a peer's FHS per link-table index: the
// parity bits of its sync word and its page-scan repetition mode.
struct PFAL_LC_PeerFhs {
  uint8_t parity[5];
  uint8_t scan_repetition;
};
extern PFAL_LC_PeerFhs PFAL_LC_peerFhs[32];

struct PFAL_LC_FhsStats {
  uint32_t sent, received, inquiry_results;
  uint32_t eir_by_type[16];
};
extern PFAL_LC_FhsStats PFAL_LC_fhsStats;

// The own FHS payload (without LT_ADDR and clock) into exchange memory 0x414-0x425.
void PFAL_LC_BuildFhsPayload(void);
// The three FHS senders: access code, gather table, header, payload and clock
// field. Page form: the paged device's access code (the page record's), LT_ADDR 0 when `no_address`
// is set, the clock = native + the link's piconet offset + 2. Inquiry form: the
// selected inquiry access code, every header field 0, the clock = native + 2.
// Piconet form: the link's piconet, the clock = `clock` (the new piconet's clock
// of the next slot) and `lt_addr`.
void PFAL_LC_SendFhsPage(uint32_t no_address, const LLM_LinkRecord* link);
void PFAL_LC_SendFhsInquiry(void);
void PFAL_LC_SendFhsPiconet(const LLM_LinkRecord* link, uint32_t clock, uint8_t lt_addr);

// The received FHS (exchange memory 0xC74): the peer's parity bits and
// repetition mode are kept for the link (values above 2 are taken as 1), its
// class is stored in the link, its address written to `address`. Result: the
// 32-bit word of FHS bytes 14-17 (LT_ADDR in bits 0-2, CLK27-2 in bits 3-28).
uint32_t PFAL_LC_ParseFhs(LLM_LinkRecord* link, uint8_t address[6]);
void PFAL_LC_TakeFhsLtAddr(LLM_LinkRecord* link, uint32_t fhs_word);
// The new piconet's clock offset a slave takes from its master's FHS: from
// CLK27-2, the activity clock of the reception and the measured offset of the
// packet (1/16 us), added to the piconet's offset.
struct BT_Clock;
void PFAL_LC_TakeFhsClock(uint32_t fhs_word, uint32_t activity_clock, int32_t measured, BT_Clock* offset);

// The inquiry result of the received FHS in the Inquiry Result event's layout:
// address, repetition mode, period mode (3 taken as 1), the page-scan mode (form
// 0 only), class, clock offset (CLK16-2 of the FHS minus bits 16-2 of the native
// clock, 15 bits) and, in forms 1 and 2, the signal level clamped to -100..20 dB.
// Result: bytes written.
uint32_t PFAL_LC_ParseInquiryResult(uint8_t* out, uint8_t form, uint32_t native_clock);
// Bit 58 of the received FHS when the own EIR feature is enabled and the frame
// received an FHS (TYPE 2), else 0.
uint32_t PFAL_LC_FhsEirBit(void);
// The received extended inquiry response into `out` (240 bytes, zero-filled
// behind the data); take 0 only zero-fills. Every copy is bounded by what is left
// of the 240 bytes.
void PFAL_LC_CopyEir(uint32_t take, uint8_t out[PFAL_LC_EIR_BYTES]);
