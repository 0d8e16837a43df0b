// What a peer says of its features (page 0, the host features of page 1, page 2)
// and the transfer of data longer than one PDU in encapsulated PDUs (a header, then
// 16-byte payloads), which pairing uses for the public keys.
#pragma once

#include <cstdint>

#include "bt_llm.h"

// Events of the encapsulated send and receive.
enum : uint8_t {
  LLM_ENCAP_START = 133, LLM_ENCAP_HEADER_ACCEPTED = 134, LLM_ENCAP_HEADER_REJECTED = 135,
  LLM_ENCAP_HEADER_ARRIVED = 136, LLM_ENCAP_PAYLOAD_ACCEPTED = 137, LLM_ENCAP_PAYLOAD_REJECTED = 138,
  LLM_ENCAP_PAYLOAD_ARRIVED = 139, LLM_ENCAP_RX_TIMEOUT = 140,
};
// Security procedure events of the key transfer.
enum : uint8_t { LLM_SEC_KEY_SENT = 131, LLM_SEC_KEY_SEND_FAILED = 132, LLM_SEC_KEY_RECEIVED = 145 };
constexpr uint32_t LLM_ENCAP_TIMEOUT_MS = 30000;

// Page 0 stored (event 0x3C request or 0x3D response received).
void LLM_featuresStored(LLM_LmRecord* conn, uint8_t event, const uint8_t* features);
// Page 1 of an LMP_features_req_ext/res_ext PDU (byte 5 the peer's max page).
void LLM_hostFeaturesStored(LLM_LmRecord* conn, uint8_t event, uint8_t* pdu);

void LLM_encapSend(LLM_LmRecord* conn, uint8_t tid, uint8_t major, uint8_t minor, uint8_t length,
                   const uint8_t* data, void (*done)(LLM_LmRecord*, uint8_t));
// Kind 32 sends a 64-byte P-256 key, any other a 48-byte P-192 key.
void LLM_encapSendPublicKey(uint8_t kind, LLM_LmRecord* conn, uint8_t tid, const uint8_t* data);
void LLM_encapSendEvent(LLM_LmRecord* conn, uint8_t event, const uint8_t* pdu);
// The reason to refuse with, or 0; the receive sends its own answers.
uint8_t LLM_encapReceiveEvent(LLM_LmRecord* conn, uint8_t event, const uint8_t* pdu);
