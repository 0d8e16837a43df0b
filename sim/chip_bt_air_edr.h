// EDR payloads on the simulated air: the EDR ACL types' payload coding (2-byte
// payload header, CRC, no FEC; 2-DH1 4, 3-DH1 8, 2-DH3 10, 3-DH3 11, 2-DH5 14,
// 3-DH5 15), whitened in the header's run. The payload bits follow the header
// directly: guard, synchronisation sequence and trailer are modulation, which
// this air does not carry. A receiver decodes a payload so when it saw the change
// of modulation behind the header (`edr`).
#pragma once

#include <cstdint>

#include "chip_bt_air_code.h"

namespace sim::btair {

// The payload coding of a TYPE: with `edr` the EDR ACL types above (other TYPEs
// keep their basic-rate coding), else type_info(type).
TypeInfo type_info(uint8_t type, bool edr);
// encode() and decode_sync() with the payload in the EDR coding when `edr`, and
// enciphered with the key stream `cipher` (E0) when one is given.
Bits encode(const Packet& p, uint32_t lap, uint8_t uap, uint32_t clock, bool edr, const Bits* cipher = nullptr);
Decoded decode_sync(const Bits& air, uint64_t sync, uint8_t uap, uint32_t clock, unsigned max_ac_errors, bool edr,
                    const Bits* cipher = nullptr);
// EDR types of 2 Mb/s (2-DH1, 2-DH3, 2-DH5) and of 3 Mb/s.
inline bool edr_2mbps(uint8_t type) { return type == 4 || type == 10 || type == 14; }

}  // namespace sim::btair
