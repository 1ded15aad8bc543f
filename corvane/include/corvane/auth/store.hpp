// The store directory: where every file of corvane lives.
//
// CORVANE_HOME, else CORVANE_STORE_DIR (the first of the two that is set),
// trimmed; a blank value means the default, `.corvane` in the home
// directory (HOME, else the user database). Computed anew on every call and
// never created here: each writer creates what it needs.
//
// Reads the process environment; safe from any thread that does not change it.
#pragma once

#include <filesystem>

#include "corvane/error.hpp"

namespace corvane::store {

// Fails with "unable to resolve home directory" when the default is needed
// and no home directory is known.
Result<std::filesystem::path> global_store_dir();

}  // namespace corvane::store
