// An Asio error code as the i/o error the library reports.
#pragma once

#include <boost/system/error_code.hpp>

#include "zenk/ipc/io_error.hpp"

namespace zenk::sdk::detail {

inline ipc::IoError io_error_of(const boost::system::error_code& ec) {
    if (ec.category() == boost::system::system_category()) return ipc::IoError::from_errno(ec.value());
    return ipc::IoError::custom(ipc::IoErrorKind::Other, ec.message());
}

}  // namespace zenk::sdk::detail
