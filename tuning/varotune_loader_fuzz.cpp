// Fuzzes load_varotune with whatever may sit at its override path: files of any size
// and content, a file of exactly the table's size, a FIFO, a directory, nothing.
// What must hold: the loader returns at once (a stall of seconds is a finding) with
// its table, which is the file's bytes exactly when a regular file of the table's size
// was there and the built-in table otherwise; the last log line says which.
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fuzz_stall_guard.h"
#include "varotune_table.h"

extern "C" void* load_varotune(void);

namespace {

std::string g_data_dir;
std::string g_override;  // the override file's place under the data directory
std::vector<uint8_t> g_built_in;
std::string g_last_log;

enum Kind { kAnyFile, kExactSizeFile, kFifo, kDirectory, kNothing, kKinds };

}  // namespace

// The log goes nowhere while fuzzing; the last message is kept for the checks.
extern "C" int __android_log_print(int, const char*, const char* fmt, ...) {
  char line[512];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(line, sizeof(line), fmt, ap);
  va_end(ap);
  g_last_log = line;
  return 0;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char tmpl[] = "/tmp/varotune_fuzz.XXXXXX";
  if (mkdtemp(tmpl) == nullptr) abort();
  g_data_dir = tmpl;
  setenv("ANDROID_DATA", g_data_dir.c_str(), 1);
  g_override = g_data_dir + std::string(VAROTUNE_OVERRIDE_PATH).substr(sizeof("/data") - 1);
  auto* table = static_cast<uint8_t*>(load_varotune());
  g_built_in.assign(table, table + VAROTUNE_TABLE_SIZE);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  Kind kind = static_cast<Kind>(data[0] % kKinds);
  std::vector<uint8_t> content(data + 1, data + size);
  if (kind == kExactSizeFile) {
    std::vector<uint8_t> exact(VAROTUNE_TABLE_SIZE, 0);
    for (size_t i = 0; i < exact.size() && !content.empty(); i++) exact[i] = content[i % content.size()];
    content.swap(exact);
  }
  const char* path = g_override.c_str();
  if (kind == kAnyFile || kind == kExactSizeFile) {
    FILE* f = fopen(path, "wb");
    if (f == nullptr) abort();
    if (!content.empty() && fwrite(content.data(), 1, content.size(), f) != content.size()) abort();
    fclose(f);
  } else if (kind == kFifo) {
    if (mkfifo(path, 0600) != 0) abort();
  } else if (kind == kDirectory) {
    if (mkdir(path, 0700) != 0) abort();
  }

  uint8_t* table;
  {
    fuzzing::StallGuard guard("load_varotune");
    table = static_cast<uint8_t*>(load_varotune());
  }
  if (table != reinterpret_cast<uint8_t*>(varotune::table)) abort();
  bool taken = (kind == kAnyFile || kind == kExactSizeFile) && content.size() == VAROTUNE_TABLE_SIZE;
  const std::vector<uint8_t>& expected = taken ? content : g_built_in;
  if (memcmp(table, expected.data(), VAROTUNE_TABLE_SIZE) != 0) abort();
  bool says_taken = g_last_log.find("change params") != std::string::npos;
  bool says_default = g_last_log.find("Use default params") != std::string::npos;
  if (says_taken != taken || says_default == taken) abort();

  memcpy(varotune::table, g_built_in.data(), VAROTUNE_TABLE_SIZE);
  remove(path);
  return 0;
}
