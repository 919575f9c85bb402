// SPDX-License-Identifier: GPL-2.0-or-later
// The board-reply harness shared by the libFuzzer target and the regression
// test: one input is a set of settings, host values and a script of hostile
// reports, receive steps and update passes; a broken invariant aborts.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quilex::testing {

void RunRepliesInput(const uint8_t* data, std::size_t size);

}  // namespace quilex::testing
