// The version and type-library records, placed in sections of their own so
// that a host reads them from the module file (sdk: kVersionSection,
// kTypeLibSection). `used` keeps them although no code refers to them.
#include "quilex_version_records.h"

namespace quilex {

[[gnu::used, gnu::section(".vexa_version")]] extern const char kVersionRecord[] =
    QUILEX_VERSION_RECORD;
[[gnu::used, gnu::section(".vexa_typelib")]] extern const char kTypeLibRecord[] =
    QUILEX_TYPELIB_RECORD;

}  // namespace quilex
