// Loading, converting and storing the Bluetooth device address.
#ifndef BTMACINIT_BDADDR_DATA_H
#define BTMACINIT_BDADDR_DATA_H

#include <stdint.h>

// Where the address comes from.
enum : int { kSourceFile = 0x11, kSourceProperty = 0x12 };
// How it is written: six raw bytes, or text.
enum : int { kFormatRaw = 0x21, kFormatText = 0x22 };

// The address as read: up to 18 characters of text, which the separators may grow to
// 23, and the terminating zero.
constexpr int kAddrTextSize = 24;
struct BdAddrRecord {
  char text[kAddrTextSize];
  int32_t type;  // kFormatRaw, kFormatText, or 0 before loading
};

// The property the host Bluetooth stack reads the address from.
extern const char kBdAddrProperty[];

int read_addr_file(const char* path, char* buffer, int count);
int load_addr_data(const char* path, int source, int format, BdAddrRecord* record);
int hex_to_ascii(const uint8_t* bytes, char* text, int count);
void add_separators(char* text, char separator);
int write_addr_data(const char* path, int format, int printFlag, char separator,
                    BdAddrRecord* record);

#endif
