// ClientTerminalContext: what a client reports about its own terminal (the
// feature names it asks for and whether it takes UTF-8). Carried by the
// control-mode start and by several other request records. Plain value.
#pragma once

#include <string>
#include <vector>

#include "zenk/proto/wire_fields.hpp"

namespace zenk::proto {

struct ClientTerminalContext {
    std::vector<std::string> features;
    bool utf8 = false;

    ZENK_WIRE_FIELDS(features, utf8)
    friend bool operator==(const ClientTerminalContext&, const ClientTerminalContext&) = default;
};

}  // namespace zenk::proto
