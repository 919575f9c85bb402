// SPDX-License-Identifier: GPL-2.0-or-later
// The dialog-text harness shared by the libFuzzer target and the regression
// test: one input is a dialog, settings as a profile might hold them, and a
// script of edits, exchanges and dialog steps; a broken invariant aborts.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quilex::testing {

void RunExchangeInput(const uint8_t* data, std::size_t size);

}  // namespace quilex::testing
