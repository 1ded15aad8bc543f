/*
 * Describes the arguments of the menu and popup overlays as constant tables that also carry help
 * text for the record and for the trailing words. Positions and sizes are declared without a
 * numeric reader, so what they mean is decided after parsing. The two records share letters for
 * placement, style and title, but a few letters differ between them.
 */
#include "zenk/cli_args/overlay.hpp"

#include "zenk/cli_args/record.hpp"

namespace zenk::cli_args {

const ArgRecord<DisplayMenuArgs>& DisplayMenuArgs::record() {
    using A = DisplayMenuArgs;
    // Upper and lower case are unrelated options: -c names the client and -C the starting choice,
    // -s the style and -S the border style. The items arrive as one flat list of words, so six
    // words describe two menu entries.
    static constexpr Field<A> fields[] = {
        arg::flag<&A::mouse>('M', "mouse"),
        arg::flag<&A::select_open>('O', "select_open"),
        arg::option<&A::border_lines>('b', "border_lines").hyphen_values(),
        arg::option<&A::target_client>('c', "target_client").hyphen_values(),
        arg::option<&A::starting_choice>('C', "starting_choice").hyphen_values(),
        arg::option<&A::selected_style>('H', "selected_style").hyphen_values(),
        arg::option<&A::style>('s', "style").hyphen_values(),
        arg::option<&A::border_style>('S', "border_style").hyphen_values(),
        arg::option<&A::target>('t', "target").hyphen_values(),
        arg::option<&A::title>('T', "title").hyphen_values(),
        arg::option<&A::x>('x', "x").hyphen_values(),
        arg::option<&A::y>('y', "y").hyphen_values(),
        arg::trailing<&A::items>("items").help("Raw menu item triplets `(label, key, command)` supplied positionally"),
    };
    static constexpr GroupDecl groups[] = {arg::record_group("DisplayMenuArgs")};
    static constexpr ArgRecord<A> record{fields, groups, "Arguments for `display-menu` / alias `menu`"};
    return record;
}

const ArgRecord<DisplayPopupArgs>& DisplayPopupArgs::record() {
    using A = DisplayPopupArgs;
    // Here -C is a flag that takes no value, although the same letter takes one in
    // DisplayMenuArgs. -h sets the height and so is not free for help. -e is repeatable: `-e A=1
    // -e B=2` supplies two entries, where the other options hold one value.
    static constexpr Field<A> fields[] = {
        arg::flag<&A::no_border>('B', "no_border"),
        arg::flag<&A::close_all>('C', "close_all"),
        arg::flag<&A::close_on_exit>('E', "close_on_exit"),
        arg::flag<&A::close_on_key>('k', "close_on_key"),
        arg::flag<&A::no_title_border>('N', "no_title_border"),
        arg::option<&A::border_lines>('b', "border_lines").hyphen_values(),
        arg::option<&A::target_client>('c', "target_client").hyphen_values(),
        arg::option<&A::start_directory>('d', "start_directory").hyphen_values(),
        arg::repeated<&A::environment>('e', "environment").hyphen_values(),
        arg::option<&A::height>('h', "height").hyphen_values(),
        arg::option<&A::style>('s', "style").hyphen_values(),
        arg::option<&A::border_style>('S', "border_style").hyphen_values(),
        arg::option<&A::target>('t', "target").hyphen_values(),
        arg::option<&A::title>('T', "title").hyphen_values(),
        arg::option<&A::width>('w', "width").hyphen_values(),
        arg::option<&A::x>('x', "x").hyphen_values(),
        arg::option<&A::y>('y', "y").hyphen_values(),
        arg::trailing<&A::shell_command>("shell_command")
            .help("Optional shell command and arguments for the popup body"),
    };
    static constexpr GroupDecl groups[] = {arg::record_group("DisplayPopupArgs")};
    static constexpr ArgRecord<A> record{fields, groups, "Arguments for `display-popup` / alias `popup`"};
    return record;
}

ZENK_ARG_RECORD(DisplayMenuArgs)
ZENK_ARG_RECORD(DisplayPopupArgs)

}  // namespace zenk::cli_args
