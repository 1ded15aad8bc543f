// The answer that carries an error, as every request handler sends it.
#pragma once

#include <utility>

#include "zenk/proto/error.hpp"
#include "zenk/proto/response.hpp"
#include "zenk/proto/response_payload.hpp"

namespace zenk::server {

inline proto::Response error_response(proto::ZenkError error) {
    return proto::Response::from(proto::ErrorResponse{std::move(error)});
}

}  // namespace zenk::server
