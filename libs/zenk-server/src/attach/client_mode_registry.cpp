// The registered client modes, top of a client's stack first: a new mode
// adds its line here and lives in its own folder.
#include "chooser/chooser_client_mode.hpp"
#include "client_modes/client_mode.hpp"
#include "clock_mode/clock_client_mode.hpp"
#include "display_panes/display_panes_client_mode.hpp"
#include "overlays/overlay_client_mode.hpp"
#include "prompt/prompt_client_mode.hpp"

namespace zenk::server::client_modes {

ClientModeList registered_client_modes() {
    static const ClientMode* const modes[] = {
        &prompt::prompt_client_mode(),
        &mode_tree_runtime::chooser_client_mode(),
        &overlay_client_mode(),
        &display_panes::display_panes_client_mode(),
        &clock_mode::clock_client_mode(),
    };
    return modes;
}

}  // namespace zenk::server::client_modes
