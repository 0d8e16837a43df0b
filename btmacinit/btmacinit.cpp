// btmacinit: reads the Bluetooth device address from a file or a property and, with
// -x, prints it and stores it in persist.service.bdroid.bdaddr.
//
//   btmacinit [-f path | -p property] [-h | -s] [-x]
//
// Exit status 0 after the address was stored, 1 on every failure.
#include <string.h>
#include <unistd.h>

#include "bdaddr_data.h"
#include "bdaddr_log.h"

int main(int argc, char** argv) {
  BdAddrRecord record;
  memset(&record, 0, sizeof(record));
  int source = 0;
  const char* path = nullptr;
  int format = 0;
  int print_and_store = 0;

  // The leading ':' makes a missing option argument come back as ':'.
  int opt;
  while ((opt = getopt(argc, argv, ":f:p:hsx")) != -1) {
    switch (opt) {
      case 'f':
        source = kSourceFile;
        if (optarg == nullptr) {
          LOGW("Invalid Argument(%s) of input path", shown(optarg));
        } else {
          path = optarg;
          LOGI("option : f=%s", path);
        }
        break;
      case 'p':
        source = kSourceProperty;
        if (optarg == nullptr) {
          LOGW("Invalid Argument(%s) of out Path", shown(optarg));
        } else {
          path = optarg;
          LOGI("option : p=%s", path);
        }
        break;
      case 'h':
        format = kFormatRaw;
        LOGI("option : h");
        break;
      case 's':
        format = kFormatText;
        LOGI("option : s");
        break;
      case 'x':
        print_and_store = 1;
        LOGI("option : x");
        break;
      default:
        LOGW("Unknown option : %c", opt);
        break;
    }
  }

  if (load_addr_data(path, source, format, &record) != 0) {
    LOGE("Fail to load data !!");
    return 1;
  }
  if (write_addr_data(nullptr, kFormatText, print_and_store, ':', &record) != 0) {
    LOGE("Fail to write data !!");
    return 1;
  }
  return 0;
}
