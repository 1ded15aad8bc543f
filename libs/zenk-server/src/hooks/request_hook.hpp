// The hook a request's answer fires, decided without waiting for anything:
// "command-error" for an error answer, else the after-hook of the request's
// row (requests/routes.def: "after-" and the command name when that is a
// hook); nothing while hooks are disabled, or for an
// after-hook among `fired_inline` (the request's inline hooks already ran
// it). run_request_hooks (hook_execution.hpp) runs the hook named here; a
// caller that runs many requests asks first and skips it when there is none.
//
// Thread-safety: a pure function.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "zenk/proto/names.hpp"
#include "zenk/proto/request.hpp"
#include "zenk/proto/response.hpp"
#include "hooks/hook_runtime.hpp"

namespace zenk::server {

struct RequestHook {
    proto::HookName hook{};
    std::string_view label;  // "command-error" or "after"
};

std::optional<RequestHook> request_hook_to_fire(proto::RequestKind request, const proto::Response& response,
                                                const HookRuntime& hooks,
                                                std::span<const proto::HookName> fired_inline = {});

}  // namespace zenk::server
