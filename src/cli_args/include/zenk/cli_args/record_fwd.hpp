// Forward declaration of ArgRecord for the headers that declare records; the
// record's table itself lives in its .cpp file (see record.hpp).
#pragma once

namespace zenk::cli_args {
template <class R>
class ArgRecord;
}  // namespace zenk::cli_args
