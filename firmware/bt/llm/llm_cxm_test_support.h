// The booted firmware with the diag service's messages on, for the coexistence
// and LTE clock tests. Included by tests only.
#pragma once

#include <algorithm>
#include <string>

#include "bt_hci_fixture.h"

namespace cxm_llm_test {

struct Booted {
  explicit Booted(sim::Chip& c) : chip(c), bt(c), diag(c) {
    diag.connect();
    diag.enable_messages(0x1f);
  }
  // A diag message with exactly this text arrived.
  bool saw(const std::string& text) {
    diag.pump();
    return std::any_of(diag.decoder.messages.begin(), diag.decoder.messages.end(),
                       [&](const sim::DiagMessage& m) { return m.text == text; });
  }
  sim::Chip& chip;
  bt_test::Bt bt;
  diag_test::Host diag;
};

}  // namespace cxm_llm_test
