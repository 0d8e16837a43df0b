// Bounded string routines and the firmware's own printf-style formatter. Every
// routine takes explicit sizes, never writes past them, and returns the length the
// unbounded operation would have produced, so callers detect truncation by
// comparing the result with their buffer size.
//
// Argument widths follow the firmware's 32-bit core: "%d"/"%u"/"%x" and the "l",
// "h", "hh" and "z" modifiers read a 32-bit argument, "ll", "L" and "j" read 64
// bits, "%p" reads a pointer and prints its 32-bit chip address.
#ifndef FIRMWARE_KERNEL_TXT_H
#define FIRMWARE_KERNEL_TXT_H

#include <stdarg.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

int32_t txt_strlen(const char* s);
int32_t txt_strlcpy(char* dst, const char* src, int32_t size);
int32_t txt_strlcat(char* dst, const char* src, int32_t size);
const char* txt_strbegins(const char* s, const char* prefix);
const char* txt_strchrend(const char* s, int c);
const char* txt_strpbrk(const char* s, const char* set);
const char* txt_strpbrkend(const char* s, const char* set);
int32_t txt_memmove(void* dst, int32_t dst_size, const void* src, int32_t src_size);
// Pattern: "S" reverses 2 bytes, "L" 4, "Q" 8, a decimal N copies N bytes; the
// pattern restarts after its last element.
int32_t txt_swapcopy(void* dst, int32_t dst_size, const void* src, int32_t src_size,
                     const char* pattern);
int32_t txt_version(char* buf, int32_t size);

// Strings of 16-bit characters; lengths and sizes count characters.
int32_t txt_wstrlen(const uint16_t* s);
int32_t txt_wstrlcpy(uint16_t* dst, const uint16_t* src, int32_t size);
int32_t txt_wstrlcat(uint16_t* dst, const uint16_t* src, int32_t size);
int txt_wstrcmp(const uint16_t* a, const uint16_t* b);
int txt_wstrncmp(const uint16_t* a, const uint16_t* b, int32_t n);
const uint16_t* txt_wstrchr(const uint16_t* s, uint16_t c);
const uint16_t* txt_wstrrchr(const uint16_t* s, uint16_t c);

int32_t txt_sat_int32(int64_t v);
int32_t txt_sat_sub_int32(int32_t a, int32_t b);

// Formatting; the result is the length of the whole text without its NUL. The
// buffer is NUL-terminated whenever size >= 1.
int32_t txt_snprintf(char* buf, int32_t size, const char* fmt, ...);
int32_t txt_vsnprintf(char* buf, int32_t size, const char* fmt, va_list ap);
// As txt_vsnprintf with the floating conversions %e %f %g %a (and upper case).
int32_t txt_vsnprintf_fp(char* buf, int32_t size, const char* fmt, va_list ap);

#ifdef __cplusplus
}
#endif

#endif
