// Helpers of the sleep tests that boot the whole image.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "npa.h"
#include "sleep.h"

namespace sleep_test {

// Lines of a log that contain `part`.
inline size_t count(const std::vector<std::string>& log, const std::string& part) {
  size_t n = 0;
  for (const auto& l : log) n += l.find(part) != std::string::npos;
  return n;
}

// The power manager is not there to enable "kvt_pm": a test client does.
inline npa_client_handle enable_kvt_pm() {
  npa_client_handle c = npa_create_sync_client("/sleep/lpr", "/pm/client/", NPA_CLIENT_REQUIRED);
  sleep_lpr_register_by_name("kvt_pm", c);
  npa_issue_scalar_request(c, 1);
  return c;
}

}  // namespace sleep_test
