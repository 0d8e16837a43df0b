// Property stand-in: a name=value store in a file (ANDROID_PROPERTY_FILE) or in the
// process.
#include <cutils/properties.h>
#include <sys/system_properties.h>

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr size_t kNameMax = PROP_NAME_MAX - 1;
constexpr size_t kValueMax = PROP_VALUE_MAX - 1;

using Entries = std::vector<std::pair<std::string, std::string>>;

// Serialises the process's readers and writers of either store.
std::mutex g_store_lock;
Entries g_process_store;

bool valid_name(const char* name) {
  if (name == nullptr || name[0] == '\0') return false;
  size_t len = strnlen(name, kNameMax + 1);
  return len <= kNameMax && strpbrk(name, "=\n") == nullptr;
}

bool valid_value(const char* value) {
  size_t len = strnlen(value, kValueMax + 1);
  return len <= kValueMax && strchr(value, '\n') == nullptr;
}

const char* store_file() {
  const char* path = getenv("ANDROID_PROPERTY_FILE");
  return (path != nullptr && path[0] != '\0') ? path : nullptr;
}

// A missing file is an empty store; lines without '=' are skipped.
Entries read_store_file(const char* path) {
  Entries entries;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    size_t eq = line.find('=');
    if (eq == std::string::npos || eq == 0) continue;
    entries.emplace_back(line.substr(0, eq), line.substr(eq + 1));
  }
  return entries;
}

bool write_all(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return false;  // a write that makes no progress would spin here
    done += static_cast<size_t>(n);
  }
  return true;
}

// Readers never see a half-written store: the new contents go to a temp file in the
// same directory, which then replaces the store by rename.
bool write_store_file(const char* path, const Entries& entries) {
  std::string text;
  for (const auto& e : entries) text += e.first + "=" + e.second + "\n";
  std::string temp = std::string(path) + ".XXXXXX";
  int fd = mkstemp(&temp[0]);
  if (fd < 0) return false;
  struct stat old;
  if (stat(path, &old) == 0) fchmod(fd, old.st_mode & 07777);
  bool ok = write_all(fd, text) && fsync(fd) == 0;
  ok = (close(fd) == 0) && ok;
  if (ok && rename(temp.c_str(), path) == 0) return true;
  unlink(temp.c_str());
  return false;
}

// Later lines win, as a rewrite keeps one line per name.
bool find_value(const Entries& entries, const char* name, std::string* value) {
  bool found = false;
  for (const auto& e : entries) {
    if (e.first == name) {
      *value = e.second;
      found = true;
    }
  }
  return found;
}

void put_value(Entries* entries, const char* name, const char* value) {
  for (auto& e : *entries) {
    if (e.first == name) {
      e.second = value;
      return;
    }
  }
  entries->emplace_back(name, value);
}

}  // namespace

extern "C" int __system_property_get(const char* name, char* value) {
  if (value == nullptr) return 0;
  value[0] = '\0';
  if (!valid_name(name)) return 0;
  std::string found;
  {
    std::lock_guard<std::mutex> hold(g_store_lock);
    const char* path = store_file();
    bool ok = path != nullptr ? find_value(read_store_file(path), name, &found)
                              : find_value(g_process_store, name, &found);
    if (!ok) return 0;
  }
  size_t len = found.size() < kValueMax ? found.size() : kValueMax;
  memcpy(value, found.data(), len);
  value[len] = '\0';
  return static_cast<int>(len);
}

extern "C" int property_get(const char* key, char* value, const char* default_value) {
  if (value == nullptr) return -1;
  if (!valid_name(key)) {
    value[0] = '\0';
    return -1;
  }
  int len = __system_property_get(key, value);
  if (len > 0) return len;
  if (default_value == nullptr) return 0;
  size_t dlen = strnlen(default_value, kValueMax);
  memcpy(value, default_value, dlen);
  value[dlen] = '\0';
  return static_cast<int>(dlen);
}

extern "C" int property_set(const char* key, const char* value) {
  if (value == nullptr) value = "";
  if (!valid_name(key) || !valid_value(value)) return -1;
  std::lock_guard<std::mutex> hold(g_store_lock);
  const char* path = store_file();
  if (path == nullptr) {
    put_value(&g_process_store, key, value);
    return 0;
  }
  Entries entries = read_store_file(path);
  put_value(&entries, key, value);
  return write_store_file(path, entries) ? 0 : -1;
}
