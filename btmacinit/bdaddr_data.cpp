#include "bdaddr_data.h"

#include <cutils/properties.h>
#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "bdaddr_log.h"

const char kBdAddrProperty[] = "persist.service.bdroid.bdaddr";

namespace {

constexpr int kRawBytes = 6;
constexpr int kTextBytes = 18;  // 17 characters and the zero
constexpr size_t kAddrTextLen = 17;
constexpr size_t kPropertyTextMax = 17;
constexpr size_t kPropertyRawMax = 5;
constexpr size_t kMinSeparatedLen = 10;

// Reads until `count` bytes arrived or the file ended; returns the bytes read.
ssize_t read_up_to(int fd, char* buffer, int count) {
  ssize_t done = 0;
  while (done < count) {
    ssize_t n = read(fd, buffer + done, static_cast<size_t>(count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return n;
    if (n == 0) break;
    done += n;
  }
  return done;
}

// Six groups of two hexadecimal digits separated by ':' or '.', neither all zero nor
// all ones: the all-zero address belongs to no device and FF:FF:FF:FF:FF:FF is the
// broadcast address.
bool is_device_address(const char* text) {
  if (strlen(text) != kAddrTextLen) return false;
  bool zero = true;
  bool ones = true;
  for (size_t i = 0; i < kAddrTextLen; i++) {
    char c = text[i];
    if (i % 3 == 2) {
      if (c != ':' && c != '.') return false;
    } else {
      if (!isxdigit(static_cast<unsigned char>(c))) return false;
      zero = zero && c == '0';
      ones = ones && (c == 'f' || c == 'F');
    }
  }
  return !zero && !ones;
}

}  // namespace

// Only a regular file is read, and the open never blocks: a FIFO or a device at the
// path would otherwise stall the tool or feed it endless bytes.
int read_addr_file(const char* path, char* buffer, int count) {
  int fd = path != nullptr ? open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
  if (fd < 0) {
    LOGW("There is no Address File in FTM area : %s\n", shown(path));
    return 1;
  }
  struct stat st;
  ssize_t n = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? read_up_to(fd, buffer, count) : -1;
  close(fd);
  if (n != count) {
    LOGE("Fail to read Address data from FTM area\n");
    return 1;
  }
  return 0;
}

int load_addr_data(const char* path, int source, int format, BdAddrRecord* record) {
  LOGI("Read From %s by Path type(0x%2x), Data type (0x%2x)", shown(path), source, format);
  if (source == kSourceProperty) {
    char value[PROPERTY_VALUE_MAX] = {};
    if (property_get(path, value, "") >= 0) {
      if (format != kFormatText && format != kFormatRaw) return 1;
      size_t len = strlen(value);
      size_t max = format == kFormatText ? kPropertyTextMax : kPropertyRawMax;
      if (len <= max) {
        memcpy(record->text, value, len + 1);
        record->type = format;
        return 0;
      }
    }
  } else if (source == kSourceFile) {
    if (format != kFormatText && format != kFormatRaw) return 1;
    if (read_addr_file(path, record->text, format == kFormatText ? kTextBytes : kRawBytes) == 0) {
      record->type = format;
      return 0;
    }
  } else {
    LOGE("Error invalid argument : (%d)", source);
  }
  LOGE("Fail to read BDAddr from %s", shown(path));
  return 1;
}

int hex_to_ascii(const uint8_t* bytes, char* text, int count) {
  static const char kDigits[] = "0123456789ABCDEF";
  for (int i = 0; i < count; i++) {
    text[2 * i] = kDigits[bytes[i] >> 4];
    text[2 * i + 1] = kDigits[bytes[i] & 0x0f];
  }
  text[2 * count] = '\0';
  LOGI("hex_to_ascii() - converted Data (%s)", text);
  return 0;
}

// Five passes, each opening a gap before the last 10, 8, 6, 4 and 2 characters: a
// 12-character text becomes six groups of two. Needs a text of at least 10 characters
// and room for five more.
void add_separators(char* text, char separator) {
  for (int pass = 0; pass < 5; pass++) {
    size_t len = strlen(text);
    size_t moved = kMinSeparatedLen - 2 * pass;
    memmove(text + len - moved + 1, text + len - moved, moved + 1);
    text[len - moved] = separator;
  }
}

int write_addr_data(const char* path, int format, int printFlag, char separator,
                    BdAddrRecord* record) {
  LOGI("Output Data type(0x%2x), bPrintout(%d), bPath(%s)", format, printFlag, shown(path));
  LOGI("Loaded Data type(0x%2x)", record->type);
  if (format == kFormatText && record->type == kFormatRaw) {
    char digits[kTextBytes] = {};
    hex_to_ascii(reinterpret_cast<const uint8_t*>(record->text), digits, kRawBytes);
    memcpy(record->text, digits, sizeof(digits));
    record->type = kFormatText;
  }
  if (record->type == kFormatText) {
    // Loaded texts hold at most 18 characters, so the five separators always fit.
    size_t len = strlen(record->text);
    if (strpbrk(record->text, ".:") == nullptr && len >= kMinSeparatedLen &&
        len + 5 < sizeof(record->text)) {
      add_separators(record->text, separator);
    }
  }
  if (printFlag && record->type == kFormatText && is_device_address(record->text)) {
    fputs(record->text, stdout);
    fflush(stdout);
    if (property_set(kBdAddrProperty, record->text) < 0) {
      LOGE("Failed to set address in prop %s", kBdAddrProperty);
      return 1;
    }
    return 0;
  }
  LOGE("Invalid Data is loaded : %s", record->text);
  return 1;
}
