// SPDX-License-Identifier: GPL-2.0-or-later
// The version and type-library records, placed in sections of their own so
// that a host reads them from the module file (sdk: kVersionSection,
// kTypeLibSection). `used` keeps them although no code refers to them.
#include "quilex_version.h"

// The instance number (a compile definition of each module) as a literal.
#define QUILEX_TEXT_OF(x) #x
#define QUILEX_TEXT(x) QUILEX_TEXT_OF(x)

namespace quilex {

[[gnu::used, gnu::section(".vexa_version")]] extern const char kVersionRecord[] =
    QUILEX_VERSION_RECORD(QUILEX_TEXT(QUILEX_INSTANCE_NUMBER));
[[gnu::used, gnu::section(".vexa_typelib")]] extern const char kTypeLibRecord[] =
    QUILEX_TYPELIB_RECORD;

}  // namespace quilex
