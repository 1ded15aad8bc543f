// CSI handlers for modes (SM, RM, DECSET, DECRST) and window operations.
#pragma once

#include <cstdint>

#include "zenk/core/input/input_parser.hpp"
#include "zenk/core/screen/screen_writer.hpp"

namespace zenk::core::csi_helpers {

// The definitions of dispatch_sm, dispatch_rm and dispatch_winops spell the last parameter
// std::int32_t, so Colour must remain an alias of that type; otherwise they would define separate
// overloads and leave these declarations without a body.
void dispatch_sm(InputParser& parser, ScreenWriter& writer, const ParamList& params, Colour bg);
void dispatch_rm(InputParser& parser, ScreenWriter& writer, const ParamList& params, Colour bg);
void dispatch_sm_private(InputParser& parser, ScreenWriter& writer, const ParamList& params, Colour bg);
void dispatch_rm_private(InputParser& parser, ScreenWriter& writer, const ParamList& params, Colour bg);
void dispatch_winops(InputParser& parser, ScreenWriter& writer, const ParamList& params, Colour bg);

}  // namespace zenk::core::csi_helpers
