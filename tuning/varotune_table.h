// The tuning table of one varotune library: VAROTUNE_TABLE_SIZE bytes of 32-bit
// little-endian words in writable storage (an override file is copied into it).
// The build generates its definition per library.
#ifndef TUNING_VAROTUNE_TABLE_H
#define TUNING_VAROTUNE_TABLE_H

#include <stdint.h>

static_assert(VAROTUNE_TABLE_SIZE % 4 == 0, "the table is whole 32-bit words");
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "table words are stored little-endian");

namespace varotune {
extern uint32_t table[VAROTUNE_TABLE_SIZE / 4];
}

#endif
