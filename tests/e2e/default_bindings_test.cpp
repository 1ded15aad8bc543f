// Every binding of the default root and prefix tables, pressed on a
// pseudo-terminal as a terminal sends it (mouse bindings as the mouse
// reports of a terminal with the mouse on), runs without an error: the
// message log gains nothing but what the binding is meant to say, and the
// client takes keys afterwards. The table is what `list-keys` lists on a
// server started without a configuration, so a new default binding is
// pressed too (and one that no terminal can send fails the test).
//
// One server serves the whole table; each binding gets a session of its
// own, made for what the binding needs (two windows, the last one
// remembered; two panes side by side, the last one remembered; a paste
// buffer; a window with a bell for the alert keys; a window with the index
// a number key selects; a pane with history for the scrollbar). What a
// binding opens (a prompt, a menu, a chooser, copy mode, clock mode, an
// output popup) gets its closing key in the same write.
#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/attached_clients.hpp"

namespace zenk::e2e {
namespace {

using DefaultBindings = AttachedClients;

struct Binding {
    std::string table;
    std::string key;
    std::string command;
    // Repeatable: the next key is looked up in the same table first.
    bool repeat = false;
};

// The bindings of the root and prefix tables in a `list-keys` listing of
// kBindingLines: "bind-key [-r] -T table key command...", the key as named
// (the plain listing quotes keys such as '"' to be read back).
constexpr const char* kBindingLines = "bind-key #{?key_repeat,-r ,}-T #{key_table} #{key_string} #{key_command}";

std::vector<Binding> root_and_prefix_bindings(const std::string& listing) {
    std::vector<Binding> found;
    std::istringstream lines(listing);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string word;
        std::string table;
        std::string key;
        bool repeat = false;
        while (words >> word) {
            if (word == "-r") repeat = true;
            if (word == "-T") {
                words >> table >> key;
                break;
            }
        }
        if (table != "root" && table != "prefix") continue;
        std::string command;
        std::getline(words, command);
        command.erase(0, command.find_first_not_of(' '));
        found.push_back({table, key, command, repeat});
    }
    return found;
}

// What an xterm sends for a key that is no mouse key; none for a name the
// test cannot type.
std::optional<std::string> key_bytes(std::string_view key) {
    static const std::map<std::string_view, std::string_view> named = {
        {"Space", " "},      {"DC", "\x1b[3~"},  {"PPage", "\x1b[5~"}, {"Up", "\x1b[A"},
        {"Down", "\x1b[B"},  {"Right", "\x1b[C"}, {"Left", "\x1b[D"},
    };
    // Modified arrows: ESC [ 1 ; m X, m = 1 + shift 1 + meta 2 + ctrl 4.
    static const std::map<std::string_view, char> arrows = {{"Up", 'A'}, {"Down", 'B'}, {"Right", 'C'}, {"Left", 'D'}};
    static const std::map<std::string_view, char> modifiers = {{"S-", '2'}, {"M-", '3'}, {"C-", '5'}};
    if (auto it = named.find(key); it != named.end()) return std::string(it->second);
    if (key.size() == 1) return std::string(key);
    if (key.size() > 2) {
        const auto modifier = modifiers.find(key.substr(0, 2));
        const auto arrow = arrows.find(key.substr(2));
        if (modifier != modifiers.end() && arrow != arrows.end()) {
            return std::string("\x1b[1;") + modifier->second + arrow->second;
        }
    }
    if (key.size() == 3 && key.starts_with("C-") && key[2] >= 'a' && key[2] <= 'z') {
        return std::string(1, static_cast<char>(key[2] - 'a' + 1));
    }
    if (key.size() == 3 && key.starts_with("M-")) return std::string("\x1b") + key[2];
    return std::nullopt;
}

// An SGR mouse report: button code `b` at 0-based column x, row y; `press`
// false for a release.
std::string mouse_report(int b, int x, int y, bool press = true) {
    return "\x1b[<" + std::to_string(b) + ";" + std::to_string(x + 1) + ";" + std::to_string(y + 1) + (press ? "M" : "m");
}

std::string click(int b, int x, int y) { return mouse_report(b, x, y) + mouse_report(b, x, y, false); }

std::string drag(int x, int y, int to_x, int to_y) {
    return mouse_report(0, x, y) + mouse_report(32, to_x, to_y) + mouse_report(0, to_x, to_y, false);
}

// Where things are on the 80x24 client, read from its screen and the
// server.
struct Places {
    int left_pane_x = 0;   // a column inside the left pane
    int right_pane_x = 0;  // a column inside the right pane
    int border_x = 0;      // the border between them
    int pane_y = 5;        // a row inside both
    int status_y = 23;
    int status_left_x = 1;     // inside "[session]"
    int status_window_x = 0;   // on the window list entry of window 1
    int scrollbar_x = 0;       // the right pane's scrollbar (when shown)
    int scrollbar_top_y = 0;
    int scrollbar_bottom_y = 22;
};

// What pressing a binding takes beyond its key.
struct Press {
    // Session options and window commands run on the binding's session
    // before it is pressed (after "-t session" is added where marked
    // "{s}").
    std::vector<std::vector<std::string>> setup;
    // A format of the session that must read "1" before the key is typed.
    std::string ready;
    // Typed right after the key, in the same write.
    std::string closer;
    // The key ends the attachment: a new client takes its place.
    bool detaches = false;
    // Text the key brings up before `closer` may be typed (the closer is
    // then typed on its own once it shows).
    std::string wait_for;
    // A message the binding is meant to show.
    std::string says;
    // The client is suspended and comes back on its own; keys it sends
    // before the server hears it is back are dropped.
    bool suspends = false;
};

Press press_for(const Binding& binding) {
    Press press;
    const std::string& k = binding.key;
    const std::string& c = binding.command;
    auto starts = [&](std::string_view name) { return c.starts_with(name); };
    if (starts("command-prompt")) press.closer = "\x1b";
    if (starts("confirm-before")) press.closer = "n";
    if (starts("copy-mode") || starts("choose-") || starts("customize-mode") || starts("clock-mode") ||
        starts("display-menu") || starts("list-keys") || starts("list-buffers") || starts("show-messages")) {
        press.closer = "q";
    }
    if (starts("display-panes")) press.closer = "\x1b";
    if (k == "/") {
        // A key prompt: the next key is the answer (C-c or Escape would be
        // described, not close it); its description shows in a popup.
        press.closer = "c";
        press.wait_for = "Create a new window";
    }
    if (starts("detach-client")) press.detaches = true;
    if (starts("suspend-client")) press.suspends = true;
    if (starts("display-message")) press.says = "[";
    if (k.size() == 1 && k[0] >= '2' && k[0] <= '9') press.setup.push_back({"new-window", "-d", "-t", "{s}:" + k});
    if (k == "M-n" || k == "M-p") {
        // A bell in window 1, which is not the current window.
        press.setup.push_back({"send-keys", "-t", "{s}:1", "printf '\\a'", "Enter"});
        press.ready = "#{window_bell_flag}";
    }
    // The mouse bindings open what they open with the pointer.
    if (c.find("display-menu") != std::string::npos) press.closer = "q";
    if (k == "WheelUpPane") press.closer = "q";
    if (k.find("Scrollbar") != std::string::npos) {
        press.setup.push_back({"set-option", "-w", "-t", "{s}:0", "pane-scrollbars", "on"});
        press.setup.push_back({"send-keys", "-t", "{s}:0.1", "seq 1 200", "Enter"});
        press.ready = "#{?#{e|>:#{history_size},100},1,0}";
        press.closer = "q";
        if (k == "MouseDown1ScrollbarDown") {
            press.setup.push_back({"copy-mode", "-t", "{s}:0.1"});
            press.setup.push_back({"send-keys", "-t", "{s}:0.1", "-X", "history-top"});
        }
    }
    return press;
}

// The bytes of a mouse key, at the places of a binding's session.
std::optional<std::string> mouse_bytes(std::string_view key, const Places& at) {
    const int lx = at.left_pane_x, rx = at.right_pane_x, y = at.pane_y, sy = at.status_y;
    if (key == "MouseDown1Pane") return click(0, lx, y);
    if (key == "C-MouseDown1Pane") return click(16, lx, y);
    if (key == "MouseDown2Pane") return click(1, rx, y);
    // The menus the right button opens get the press alone: a release over
    // the menu chooses the item under the pointer.
    if (key == "MouseDown3Pane") return mouse_report(2, rx, y);
    if (key == "M-MouseDown3Pane") return mouse_report(10, rx, y);
    if (key == "MouseDrag1Pane") return drag(rx, y, rx + 5, y);
    if (key == "DoubleClick1Pane") return click(0, rx, y) + click(0, rx, y);
    if (key == "TripleClick1Pane") return click(0, rx, y) + click(0, rx, y) + click(0, rx, y);
    if (key == "WheelUpPane") return mouse_report(64, rx, y);
    if (key == "MouseDrag1Border") return drag(at.border_x, y, at.border_x - 3, y);
    if (key == "MouseDown1Status") return click(0, at.status_window_x, sy);
    if (key == "C-MouseDown1Status") return click(16, at.status_window_x, sy);
    if (key == "WheelDownStatus") return mouse_report(65, at.status_window_x, sy);
    if (key == "WheelUpStatus") return mouse_report(64, at.status_window_x, sy);
    if (key == "MouseDown3Status") return mouse_report(2, at.status_window_x, sy);
    if (key == "M-MouseDown3Status") return mouse_report(10, at.status_window_x, sy);
    if (key == "MouseDown3StatusLeft") return mouse_report(2, at.status_left_x, sy);
    if (key == "M-MouseDown3StatusLeft") return mouse_report(10, at.status_left_x, sy);
    if (key == "MouseDown1ScrollbarUp") return click(0, at.scrollbar_x, at.scrollbar_top_y);
    if (key == "MouseDown1ScrollbarDown") return click(0, at.scrollbar_x, at.scrollbar_bottom_y);
    if (key == "MouseDrag1ScrollbarSlider") {
        return drag(at.scrollbar_x, at.scrollbar_bottom_y, at.scrollbar_x, at.scrollbar_bottom_y - 5);
    }
    return std::nullopt;
}

// The message log as show-messages lists it, newest first, without the
// time before each message.
std::vector<std::string> messages_of(const std::string& listing) {
    std::vector<std::string> found;
    std::istringstream lines(listing);
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t colon = line.find(": ");
        found.push_back(colon == std::string::npos ? line : line.substr(colon + 2));
    }
    return found;
}

TEST_F(DefaultBindings, EveryRootAndPrefixBindingRunsWithoutAnError) {
    // The defaults, from a server that read no configuration.
    new_session("base");
    const std::vector<Binding> bindings = root_and_prefix_bindings(listed({"list-keys", "-F", kBindingLines}));
    ASSERT_GT(bindings.size(), 100u);
    ASSERT_EQ(run({"set-option", "-g", "mouse", "on"}).exit_code, 0);
    ASSERT_EQ(run({"set-option", "-g", "display-time", "60000"}).exit_code, 0);
    // A lone Escape (the closing key of prompts) is taken as itself at once.
    ASSERT_EQ(run({"set-option", "-s", "escape-time", "10"}).exit_code, 0);

    PtyClient* client = &attach("base");
    std::size_t logged = messages_of(listed({"show-messages"})).size();
    for (std::size_t i = 0; i < bindings.size(); ++i) {
        const Binding& binding = bindings[i];
        SCOPED_TRACE(binding.table + " " + binding.key + ": " + binding.command.substr(0, 60));
        const std::string session = "c" + std::to_string(i);
        const Press press = press_for(binding);
        // Two windows, 1 the last; two panes side by side in window 0, the
        // left one the last; a paste buffer. F12 marks the end of the case:
        // once the current window bears its name, the client has taken
        // every key typed before it.
        std::vector<std::string> made{"new-session", "-d", "-s", session, ";", "new-window", "-t", session + ":1",
                                      ";", "select-window", "-t", session + ":0", ";", "split-window", "-h", "-t",
                                      session + ":0", ";", "set-buffer", "pasted", ";", "bind-key", "-n", "F12",
                                      "rename-window", "done" + std::to_string(i)};
        for (std::vector<std::string> command : press.setup) {
            for (std::string& word : command) {
                if (const auto at = word.find("{s}"); at != std::string::npos) word.replace(at, 3, session);
            }
            made.push_back(";");
            made.insert(made.end(), command.begin(), command.end());
        }
        if (!client->running()) client = &attach("base");
        for (const std::string& word : {std::string(";"), std::string("switch-client"), std::string("-c"),
                                        tty_of(*client), std::string("-t"), session}) {
            made.push_back(word);
        }
        // Sessions two cases back are no longer needed (the last one is,
        // for switch-client -l).
        if (i >= 2) {
            for (const std::string& word : {std::string(";"), std::string("kill-session"), std::string("-t"),
                                            "c" + std::to_string(i - 2)}) {
                made.push_back(word);
            }
        }
        const RunResult setup = run(made);
        ASSERT_EQ(setup.exit_code, 0) << setup.err;
        if (!press.ready.empty()) {
            ASSERT_TRUE(lists({"display-message", "-p", "-t", session + ":1", press.ready}, "1\n"));
        }
        ASSERT_TRUE(client->wait_for([&] { return shows_session(*client, session); })) << client->screen_text();

        std::string typed;
        if (auto bytes = key_bytes(binding.key)) {
            typed = (binding.table == "prefix" ? "\x02" : "") + *bytes;
        } else {
            ASSERT_EQ(binding.table, "root") << "no way to type " << binding.key;
            Places places;
            std::istringstream panes(listed({"list-panes", "-t", session + ":0", "-F",
                                             "#{pane_left} #{pane_width} #{pane_height}"}));
            int left0 = 0, width0 = 0, height = 0, left1 = 0, width1 = 0;
            panes >> left0 >> width0 >> height >> left1 >> width1;
            places.left_pane_x = left0 + width0 / 2;
            places.right_pane_x = left1 + width1 / 2;
            places.border_x = left0 + width0;
            places.scrollbar_x = left1 + width1;
            places.scrollbar_bottom_y = height - 1;
            const std::string status = client->rows().back();
            places.status_window_x = static_cast<int>(status.find(" 1:")) + 1;
            auto mouse = mouse_bytes(binding.key, places);
            ASSERT_TRUE(mouse) << "no way to type " << binding.key;
            typed = *mouse;
        }
        if (press.wait_for.empty()) {
            client->type(typed + press.closer);
        } else {
            client->type(typed + press.closer);
            EXPECT_TRUE(client->wait_for_text(press.wait_for)) << client->screen_text();
            client->type("q");
        }
        if (press.detaches) {
            EXPECT_TRUE(detached_from(*client, session));
            client = &attach(session);
        }
        // The window F12 renamed (a message the binding showed may still
        // hold the status row).
        const std::string done = "done" + std::to_string(i) + "\n";
        const auto finished = [&] {
            client->pump();
            const std::string names = listed({"list-windows", "-a", "-F", "#{window_name}"});
            return names.starts_with(done) || names.find("\n" + done) != std::string::npos;
        };
        if (press.suspends) {
            // F12 may reach the server while the client is still suspended,
            // which drops it: type it again until it is taken.
            for (int attempt = 0; attempt < 40 && !finished(); ++attempt) {
                client->type("\x1b[24~");
                client->wait_for(finished, std::chrono::milliseconds(250));
            }
        }
        // After a repeatable binding a first F12 may come while the prefix
        // table still holds: it is dropped and ends that table.
        if (!finished()) client->type(binding.repeat ? "\x1b[24~\x1b[24~" : "\x1b[24~");
        ASSERT_TRUE(client->wait_for(finished)) << "the client took no more keys\n" << client->screen_text();

        // Nothing but what the binding says.
        const std::vector<std::string> messages = messages_of(listed({"show-messages"}));
        const std::size_t added = messages.size() > logged ? messages.size() - logged : 0;
        logged = messages.size();
        for (std::size_t m = 0; m < added; ++m) {
            const std::string& message = messages[m];
            const bool said = !press.says.empty() && message.starts_with(press.says);
            EXPECT_TRUE(said) << "said: " << message;
        }
    }
}

}  // namespace
}  // namespace zenk::e2e
