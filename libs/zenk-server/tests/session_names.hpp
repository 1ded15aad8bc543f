// Session names for tests, made from text known to be valid.
//
// One definition for every test file: the test files of a unity batch share
// their anonymous namespaces, so a copy in each file would clash.
#pragma once

#include <string_view>

#include "zenk/proto/identity.hpp"

namespace zenk::server::session_names {

inline proto::SessionName name(std::string_view text) { return *proto::SessionName::make(text); }
inline proto::SessionName sname(std::string_view text) { return name(text); }

}  // namespace zenk::server::session_names
