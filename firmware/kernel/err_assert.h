// Assertions of the kernel's runtime libraries: a violated condition is a fatal
// error with the text "Assertion <expression> failed" and the module's file name.
#ifndef FIRMWARE_KERNEL_ERR_ASSERT_H
#define FIRMWARE_KERNEL_ERR_ASSERT_H

#include <stddef.h>
#include <stdint.h>

[[noreturn]] void err_assert_pending(const char* file, uint32_t line, const char* text);

#define ERR_ASSERT_TEXT(file, cond, text)                        \
  do {                                                           \
    if (!(cond)) err_assert_pending(file, __LINE__, text);       \
  } while (0)

#define ERR_ASSERT(file, cond) ERR_ASSERT_TEXT(file, cond, "Assertion " #cond " failed")

#endif
