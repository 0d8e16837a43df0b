// The stack-guard word that every function compiled with stack checks compares,
// and the handler of a failed check.
#include "chip_io.h"
#include "err.h"
#include "prng.h"
#include "ubsp.h"
#include "ubsp_err.h"

// Stores a word from the random generator as the stack guard and, on a failed check, picks the
// fatal path by the shared mode record: UBSP_ErrFatal in uBSP mode, err_fatal otherwise.
void stack_protect_init(void) {
  uint32_t word = 0xdeadd00du;
  if (PrngML_getdata_lite(reinterpret_cast<uint8_t*>(&word), sizeof word) != PRNG_SUCCESS)
    ERR_FATAL_FILE("stack_protect", "Stack protect cannot get random number", 0, 0, 0);
  // Catches a generator that reports success but leaves the preset in place; drawing that very
  // value is fatal too.
  if (word == 0xdeadd00du)
    ERR_FATAL_FILE("stack_protect", "PRNG cannot get random number", 0, 0, 0);
  out_dword(UBSP_STACK_GUARD_ADDR, word);
}

void stack_check_fail(void) {
  uint32_t mode = UBSP_CMEM_CTRL_ADDR + UBSP_CMEM_ID_MODE * UBSP_CMEM_ENTRY_SIZE;
  // The entry's first byte must be tested first: until the record is allocated its address is 0,
  // and the main image's path is taken.
  bool in_ubsp = in_byte(mode) &&
                 in_byte(in_dword(mode + UBSP_CMEM_ENTRY_ADDRESS) + UBSP_MODE_IN_UBSP);
  if (!in_ubsp) {
    static const msg_const_record desc = {81, MSG_SSID_DFLT, MSG_LEGACY_FATAL,
                                          "Stack Check Failed", "stack_protect"};
    err_fatal(&desc, 0, 0, 0);
  }
  UBSP_ErrFatal(85, "stack_protect", "Stack Check Failed", 0, 0, 0);
}
