// The controller's cryptographic primitives: AES-128 in software (the LE
// security function, address hashing, the link manager's key functions), the
// baseband's CCM encryption engine (its blocks in the exchange memory, the
// loading of an LE link's keys, the set-ups of BR/EDR ACL, SCO/eSCO and receive
// operations, the start of an encryption or decryption and its status) and the
// clock-derived packet counter. The wake-ahead timer is in pfal_crypto_wake.h.
#pragma once

#include <cstdint>

#include "sys_util.h"

// AES key schedule: 44 round-key words, the inverse schedule's 44, Nk and Nr.
struct PFAL_CRYPTO_Schedule {
  uint32_t rk[44];
  uint32_t inv[44];
  uint32_t nk, nr;
};
constexpr uint32_t PFAL_CRYPTO_ENCRYPT = 1u << 0;
constexpr uint32_t PFAL_CRYPTO_DECRYPT = 1u << 1;

void PFAL_CRYPTO_AesEncrypt(uint8_t out[16], const uint8_t in[16], const uint8_t key[16]);
void PFAL_CRYPTO_AesEncryptBlock(uint8_t out[16], const uint8_t in[16], const uint8_t key[16]);
// 1 with the schedule built; 0 for a key that is not 16 bytes or a mode asking
// for neither schedule (nothing is written then).
uint32_t PFAL_CRYPTO_AesKeyExpand(const uint8_t* key, uint32_t length, uint32_t mode, PFAL_CRYPTO_Schedule* s);
void PFAL_CRYPTO_AesCipher(const uint8_t in[16], uint8_t out[16], const PFAL_CRYPTO_Schedule* s);
// Wipes a buffer so that the compiler cannot drop the writes.
void PFAL_CRYPTO_Wipe(void* p, uint32_t n);

void PFAL_CRYPTO_PacketCounter(uint8_t out[6], uint32_t clock, uint32_t wrap);
void PFAL_CRYPTO_ReverseCopy(uint8_t* out, const uint8_t* in, uint32_t n);

// LE encryption record (the link manager's).
struct PFAL_CRYPTO_LeRecord {
  uint8_t rx_counter[5];
  uint8_t tx_counter[5];
  uint8_t iv[8];
  uint8_t key[16];
};
// BR/EDR security record: counters, IV and the clock-wrap tracking whose count is
// the day counter.
struct PFAL_CRYPTO_BrRecord {
  uint8_t rx_counter[5];
  uint8_t tx_counter[5];
  uint8_t iv[8];
  SYS_ClockWrap wrap;
};
// A payload fragment of an encryption chain.
struct PFAL_CRYPTO_Fragment {
  const uint8_t* data;
  uint16_t length;
  const PFAL_CRYPTO_Fragment* next;
};

// Exchange-memory areas of the engine.
enum : uint32_t {
  PFAL_CRYPTO_XM_KEY = 0xED4,
  PFAL_CRYPTO_XM_TX_A0 = 0xEE4,
  PFAL_CRYPTO_XM_TX_B0 = 0xEF4,
  PFAL_CRYPTO_XM_TX_B1 = 0xF04,
  PFAL_CRYPTO_XM_RX_A0 = 0xF14,
  PFAL_CRYPTO_XM_RX_B0 = 0xF24,
  PFAL_CRYPTO_XM_RX_B1 = 0xF34,
  PFAL_CRYPTO_XM_TX_A1 = 0xF44,
  PFAL_CRYPTO_XM_RX_A1 = 0xF54,
};
// Engine registers.
constexpr uint32_t PFAL_CRYPTO_STATUS = 0xFB400100;
constexpr uint32_t PFAL_CRYPTO_CONTROL = 0xFB400300;
constexpr uint32_t PFAL_CRYPTO_MASK = 0xFB400360;
constexpr uint32_t PFAL_CRYPTO_MODE = 0xFB400400;
constexpr uint32_t PFAL_CRYPTO_CONFIG = 0xFB400500;
constexpr uint32_t PFAL_CRYPTO_DMA = 0xFB3FF380;  // +0x10 data, +0x14 key, +0x18 blocks, +0x28 counter
constexpr uint32_t PFAL_CRYPTO_MAX_DESCRIPTORS = 8;

extern const uint8_t PFAL_CRYPTO_template[48];
extern uint32_t PFAL_CRYPTO_resultWord;

void PFAL_CRYPTO_EngineReset(void);
void PFAL_CRYPTO_EngineConfig(void);
void PFAL_CRYPTO_LoadLeKeys(const PFAL_CRYPTO_LeRecord* r);
// header: the LE data header, flags in bits 0-7 and the length (with the MIC) in 8-15.
void PFAL_CRYPTO_StartTx(const PFAL_CRYPTO_LeRecord* r, uint16_t header, uint32_t length);
void PFAL_CRYPTO_StartRx(const uint8_t counter[5]);
void PFAL_CRYPTO_EncryptBuffer(const uint8_t* payload, uint16_t header, const PFAL_CRYPTO_LeRecord* r);
void PFAL_CRYPTO_EncryptChain(const PFAL_CRYPTO_Fragment* list, uint16_t header, const PFAL_CRYPTO_LeRecord* r);
// One engine descriptor in the transmit gather table; 0 (with a fault) when the
// table already holds 8.
uint32_t PFAL_CRYPTO_AddDescriptor(uint16_t length, uint16_t offset);
uint32_t PFAL_CRYPTO_EngineBusyCheck(void);
void PFAL_CRYPTO_LatchStatus(void);
uint32_t PFAL_CRYPTO_IsIdle(void);
uint32_t PFAL_CRYPTO_GetMicResult(void);
void PFAL_CRYPTO_LoadAclTx(PFAL_CRYPTO_BrRecord* r);
void PFAL_CRYPTO_LoadSyncTx(PFAL_CRYPTO_BrRecord* r);
void PFAL_CRYPTO_LoadRx(PFAL_CRYPTO_BrRecord* r);
