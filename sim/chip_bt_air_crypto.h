// AES-CCM of BR/EDR ACL payloads on the simulated air: the 13-byte nonce (the
// 5-byte packet counter, whose byte 4 carries the zero-length continuation flag
// in bit 4 and the direction in bit 7, then the 8-byte IV), the two bytes of
// additional data (the packet header's LT_ADDR and TYPE, the payload header's
// LLID; FLOW, ARQN, SEQN and the length count as 0) and the 4-byte MIC, which
// goes on the air behind the payload, inside its CRC, but not in the payload
// header's length. The chip's CCM engine and the remote device use the same
// functions; AES comes from the host's crypto library. Hardware only.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "chip_bt_air_code.h"

namespace sim::btair {

constexpr size_t kAclMicBytes = 4;
using AclNonce = std::array<uint8_t, 13>;
using AclMic = std::array<uint8_t, kAclMicBytes>;

AclNonce acl_nonce(const uint8_t counter[5], const uint8_t iv[8]);
// The counter bytes of a 36-bit packet count: the flag for an empty LLID-1
// payload and the direction (master to slave) in byte 4.
std::array<uint8_t, 5> acl_counter(uint64_t count, bool zero_length_continuation, bool from_master);
// The additional data of a packet.
std::array<uint8_t, 2> acl_aad(uint8_t lt_addr, uint8_t type, uint8_t llid);

// Encrypts `data` in place and gives its MIC; false when the cipher refuses.
bool acl_seal(const uint8_t key[16], const AclNonce& nonce, const std::array<uint8_t, 2>& aad,
              std::vector<uint8_t>& data, AclMic* mic);
// Decrypts in place; false (data unchanged) when the MIC does not hold.
bool acl_open(const uint8_t key[16], const AclNonce& nonce, const std::array<uint8_t, 2>& aad,
              std::vector<uint8_t>& data, const AclMic& mic);

// A whole packet whose payload carries a MIC behind its data (the payload
// header's length counts the data only), and its decoding by a receiver that
// expects one: `mic` gets the 4 bytes, the CRC covers them.
Bits encode_sealed(const Packet& p, uint32_t lap, uint8_t uap, uint32_t clock, bool edr, const AclMic& mic);
Decoded decode_sealed(const Bits& air, uint64_t sync, uint8_t uap, uint32_t clock, bool edr, AclMic* mic);

}  // namespace sim::btair
