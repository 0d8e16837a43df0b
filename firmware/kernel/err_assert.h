// Assertions of the kernel's runtime libraries: a violated condition is a fatal
// error with the text "Assertion <expression> failed" and the module's file name.
#ifndef FIRMWARE_KERNEL_ERR_ASSERT_H
#define FIRMWARE_KERNEL_ERR_ASSERT_H

#include <stddef.h>

#include "err.h"

#define ERR_ASSERT_TEXT(file, cond, text)              \
  do {                                                 \
    if (!(cond)) ERR_FATAL_FILE(file, text, 0, 0, 0);  \
  } while (0)

#define ERR_ASSERT(file, cond) ERR_ASSERT_TEXT(file, cond, "Assertion " #cond " failed")

#endif
