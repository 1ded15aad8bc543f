// Dispatch of completed ESC, CSI, OSC and DCS sequences: tables from
// (markers, final byte) to handler, reading the parser's collected bytes and
// writing to its pen, character sets, saved cursor and reply buffer.
#pragma once

#include "zenk/core/input/input_parser.hpp"
#include "zenk/core/screen/screen_writer.hpp"

namespace zenk::core {

class SequenceDispatch {
public:
    static void dispatch_csi(InputParser& parser, ScreenWriter& writer);
    // The same once the parameter list is complete.
    static void dispatch_csi_split(InputParser& parser, ScreenWriter& writer);
    static void dispatch_esc(InputParser& parser, ScreenWriter& writer);
    static void dispatch_osc(InputParser& parser, ScreenWriter& writer);
    static void dispatch_dcs(InputParser& parser, ScreenWriter& writer);
    static void dispatch_sgr(InputParser& parser, const ParamList& params);
    // What an SGR sequence with these parameters does to a pen.
    static void apply_sgr(Pen& pen, const ParamList& params);

    // The handlers reach the parser's private state through these.
    static Pen& pen(InputParser& p) { return p.pen_; }
    static void save_cursor(InputParser& p, ScreenWriter& writer);
    static void restore_cursor(InputParser& p, ScreenWriter& writer);
    static void repeat_last(InputParser& p, ScreenWriter& writer, std::uint32_t n);
    static void full_reset(InputParser& p, ScreenWriter& writer);
    static void set_charset(InputParser& p, int which, std::uint32_t set) { (which == 0 ? p.g0_ : p.g1_) = set; }
};

}  // namespace zenk::core
