// Fuzzes the whole tool: its command line, the property it may read and the address
// file it may read (a regular file of any content, a FIFO, a directory, or nothing).
//
// Input: byte 0 picks the file's kind, byte 1 its length L, the next L bytes are its
// content; the rest is split at line ends: the first line is the property's value,
// the others (at most 8) are arguments, where "@F" stands for the file's path and "@P"
// for the property's name.
//
// What must hold: the tool returns (a stall of seconds is a finding), and it ends with
// 0 exactly when it stored a device address (six groups of two hexadecimal digits
// separated by ':' or '.', not all zero) in persist.service.bdroid.bdaddr; on a failure
// the stored value is left as it was.
#include <cutils/properties.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

#include "bdaddr_data.h"
#include "fuzz_stall_guard.h"

int btmacinit_main(int argc, char** argv);

namespace {

constexpr char kPropertyName[] = "fuzz.bt.addr";
constexpr size_t kMaxArgs = 8;
std::string g_file;
enum Kind { kRegular, kFifo, kDirectory, kNothing, kKinds };

bool is_device_address(const std::string& text) {
  static const std::regex kAddress("[0-9A-Fa-f]{2}([:.][0-9A-Fa-f]{2}){5}");
  return std::regex_match(text, kAddress) && text.find_first_not_of("0:.") != std::string::npos;
}

std::string stored() {
  char value[PROPERTY_VALUE_MAX] = {};
  property_get(kBdAddrProperty, value, "");
  return value;
}

}  // namespace

// The log goes nowhere while fuzzing.
extern "C" int __android_log_print(int, const char*, const char*, ...) { return 0; }

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char tmpl[] = "/tmp/btmacinit_fuzz.XXXXXX";
  if (mkdtemp(tmpl) == nullptr) abort();
  g_file = std::string(tmpl) + "/bdaddr";
  unsetenv("ANDROID_PROPERTY_FILE");  // the process's own store
  // The tool prints the address it stores; the fuzzer reports on standard error.
  int null_fd = open("/dev/null", O_WRONLY);
  if (null_fd < 0 || dup2(null_fd, 1) < 0) abort();
  close(null_fd);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  Kind kind = static_cast<Kind>(data[0] % kKinds);
  size_t file_len = data[1] < size - 2 ? data[1] : size - 2;
  std::string content(reinterpret_cast<const char*>(data + 2), file_len);
  std::string rest(reinterpret_cast<const char*>(data + 2 + file_len), size - 2 - file_len);

  std::vector<std::string> lines;
  for (size_t start = 0;;) {
    size_t end = rest.find('\n', start);
    lines.push_back(rest.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos || lines.size() > kMaxArgs) break;
    start = end + 1;
  }
  std::string value = lines[0].substr(0, strnlen(lines[0].c_str(), PROPERTY_VALUE_MAX - 1));
  if (property_set(kPropertyName, value.c_str()) != 0) property_set(kPropertyName, "");
  property_set(kBdAddrProperty, "");

  if (kind == kRegular) {
    FILE* f = fopen(g_file.c_str(), "wb");
    if (f == nullptr) abort();
    if (!content.empty() && fwrite(content.data(), 1, content.size(), f) != content.size()) abort();
    fclose(f);
  } else if (kind == kFifo) {
    if (mkfifo(g_file.c_str(), 0600) != 0) abort();
  } else if (kind == kDirectory) {
    if (mkdir(g_file.c_str(), 0700) != 0) abort();
  }

  std::vector<std::string> args = {"btmacinit"};
  for (size_t i = 1; i < lines.size(); i++) {
    const std::string& arg = lines[i];
    args.push_back(arg == "@F" ? g_file : arg == "@P" ? std::string(kPropertyName) : arg);
  }
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(&a[0]);
  argv.push_back(nullptr);

  int status;
  {
    fuzzing::StallGuard guard("btmacinit");
    optind = 0;  // a fresh option scan
    status = btmacinit_main(static_cast<int>(args.size()), argv.data());
  }
  std::string after = stored();
  if (status == 0 && !is_device_address(after)) abort();
  if (status != 0 && !after.empty()) abort();
  if (status != 0 && status != 1) abort();

  remove(g_file.c_str());
  return 0;
}
