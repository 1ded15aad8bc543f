/*
 * Holds the state of one open prompt and turns each input event into an edit, a template run or an
 * end. A factory builds the state from a plan, and process_prompt_event then picks the handling by
 * answer mode, edits the input and returns a PromptAction telling the caller what to redraw, run
 * or finish. Fields are answered in order, the answers gathering in the state until the last one
 * yields a submit. When an action carries a finalize, into_finished turns the state into the
 * command, answers and completion to act on. substitute_prompt_template is separate from the state
 * and puts answers into a template text.
 */
#include "prompt/prompt_state.hpp"

#include <algorithm>

#include "zenk/text/utf8.hpp"
#include "zenk/text/whitespace.hpp"

namespace zenk::server::prompt {

namespace {

using Kind = PromptInputEvent::Kind;

// Compares with the plain letter, so a Ctrl event must carry 'c' for C-c, not the control code 3.
bool prompt_event_is_ctrl(const PromptInputEvent& event, char letter) {
    return event.kind == Kind::Ctrl && event.character == static_cast<char32_t>(letter);
}

// Key mode never asks this, so there these three keys are answers like others.
bool prompt_event_cancels(const PromptInputEvent& event) {
    return event.kind == Kind::Escape || prompt_event_is_ctrl(event, 'c') || prompt_event_is_ctrl(event, 'g');
}

}  // namespace

// The mode must be set before enter_field, which reads it to choose the starting input. A plan
// without fields is valid: the prompt shows ":" with an empty input, and the first answer submits
// it.
ClientPromptState ClientPromptState::new_command(CommandPromptPlan plan, PromptCompletion completion,
                                                 std::uint32_t client) {
    ClientPromptState state;
    state.completion_ = std::move(completion);
    state.context_ = std::move(plan.context);
    state.fields_ = std::move(plan.fields);
    state.template_text_ = std::move(plan.template_text);
    state.values_ = std::move(plan.values);
    state.mode_ = plan.mode;
    state.kind_ = plan.kind;
    state.client_ = client;
    // Every run dispatched from this prompt copies this pointer, so they all share one pending
    // queue and keep their order. Other modes leave it null.
    if (plan.mode == mode::kIncremental) state.lane_ = std::make_shared<PromptDispatchLane>();
    if (state.fields_.empty()) {
        state.prompt_text_ = ":";
    } else {
        state.enter_field(0);
    }
    return state;
}

// A confirmation is a prompt with one field, no template and the single-key mode, so
// process_prompt_event hands its keys to prompt_single_key_event. The command waits in
// confirmation_ until into_finished sees a yes.
ClientPromptState ClientPromptState::new_confirm(ConfirmBeforePlan plan, PromptCompletion completion,
                                                 std::uint32_t client) {
    ClientPromptState state;
    state.completion_ = std::move(completion);
    state.context_ = std::move(plan.context);
    state.fields_.push_back(PromptField{std::move(plan.prompt), {}});
    state.values_ = std::move(plan.values);
    state.confirmation_ = PromptConfirmation{std::move(plan.command), plan.confirm_key, plan.default_yes};
    state.mode_ = mode::kSingleKey;
    state.kind_ = PromptKind::Command;
    state.client_ = client;
    state.enter_field(0);
    return state;
}

// Starts a field afresh: cursor at the end of the input, history at its start, no saved draft. The
// index must be within fields_. saved_paste_ is left alone, so text cut with C-w in one field can
// be pasted with C-y in the next.
void ClientPromptState::enter_field(std::size_t index) {
    field_index_ = index;
    prompt_text_ = fields_[index].prompt;
    initial_input_ = text::to_scalars(fields_[index].input);
    // An incremental prompt opens empty and keeps its initial text aside in initial_input_, from
    // where C-r or C-s on an empty input brings it back.
    input_ = mode_ == mode::kIncremental ? std::u32string{} : initial_input_;
    cursor_ = input_.size();
    history_position_ = 0;
    saved_input_.reset();
}

std::string ClientPromptState::input() const { return text::from_scalars(input_); }

bool ClientPromptState::push_char(char32_t c) { return insert_text(std::u32string_view(&c, 1)); }

// Relies on cursor_ never passing the end of input_, which every editing method keeps. Inserting
// "b" into "ac" at cursor 1 gives "abc" with the cursor at 2. An empty text, such as a paste
// before anything was cut, reports no change.
bool ClientPromptState::insert_text(std::u32string_view text) {
    if (text.empty()) return false;
    input_.insert(cursor_, text);
    cursor_ += text.size();
    return true;
}

// The false at the start of the input matters to prompt_numeric_event, which then treats Backspace
// as an answering key.
bool ClientPromptState::delete_left() {
    if (cursor_ == 0) return false;
    input_.erase(cursor_ - 1, 1);
    --cursor_;
    return true;
}

bool ClientPromptState::delete_at_cursor() {
    if (cursor_ >= input_.size()) return false;
    input_.erase(cursor_, 1);
    return true;
}

bool ClientPromptState::delete_to_end() {
    if (cursor_ >= input_.size()) return false;
    input_.erase(cursor_);
    return true;
}

bool ClientPromptState::clear_input() {
    if (input_.empty() && cursor_ == 0) return false;
    input_.clear();
    cursor_ = 0;
    return true;
}

// Cuts the white space left of the cursor, then one run of characters that are all separators or
// all not. With "-" as separator and the cursor at the end of "foo-bar  ", the start goes from 9
// to 7 over the spaces and to 4 over "bar", leaving "foo-"; a second call cuts just the "-".
bool ClientPromptState::delete_word_left(std::string_view separators) {
    if (cursor_ == 0) return false;
    const std::u32string separator_set = text::to_scalars(separators);
    const auto is_separator = [&](char32_t c) { return separator_set.find(c) != std::u32string::npos; };
    std::size_t start = cursor_;
    while (start > 0 && text::is_white_space(input_[start - 1])) --start;
    // Zero here means there was only white space before the cursor, and input_[start - 1] would be
    // out of range.
    if (start > 0) {
        const bool word_is_separators = is_separator(input_[start - 1]);
        while (start > 0 && !text::is_white_space(input_[start - 1]) &&
               is_separator(input_[start - 1]) == word_is_separators) {
            --start;
        }
    }
    // Must be copied before the erase. It replaces the text of an earlier cut, as C-y pastes only
    // the latest.
    saved_paste_ = text::from_scalars(std::u32string_view(input_).substr(start, cursor_ - start));
    input_.erase(start, cursor_ - start);
    cursor_ = start;
    return true;
}

bool ClientPromptState::paste_saved() { return insert_text(text::to_scalars(saved_paste_)); }

bool ClientPromptState::move_left() {
    if (cursor_ == 0) return false;
    --cursor_;
    return true;
}

bool ClientPromptState::move_right() {
    if (cursor_ >= input_.size()) return false;
    ++cursor_;
    return true;
}

bool ClientPromptState::move_home() {
    if (cursor_ == 0) return false;
    cursor_ = 0;
    return true;
}

bool ClientPromptState::move_end() {
    if (cursor_ == input_.size()) return false;
    cursor_ = input_.size();
    return true;
}

bool ClientPromptState::set_history(std::string_view text) {
    std::u32string replaced = text::to_scalars(text);
    // Compared before the move below replaces input_. A cursor that only jumps to the end counts
    // as a change too.
    const bool changed = replaced != input_ || cursor_ != replaced.size();
    input_ = std::move(replaced);
    cursor_ = input_.size();
    return changed;
}

// With two fields, the first answer opens field 1 and returns nothing; the second returns both.
// Without fields, next is 1 against a size of 0, so the first answer is also the last.
std::optional<std::vector<std::string>> ClientPromptState::submit_response(std::string answer) {
    answers_.push_back(std::move(answer));
    const std::size_t next = field_index_ + 1;
    if (next >= fields_.size()) {
        field_index_ = next;
        return answers_;
    }
    enter_field(next);
    return std::nullopt;
}

// Copies the template, context and values instead of moving them, because the prompt stays open
// and may dispatch again on the next key.
std::optional<PromptDispatch> ClientPromptState::current_command_dispatch(std::vector<std::string> answers) const {
    if (confirmation_) return std::nullopt;
    return PromptDispatch{template_text_, std::move(answers), context_, values_, client_, lane_};
}

std::optional<PromptDispatch> ClientPromptState::initial_incremental_dispatch() const {
    if (mode_ != mode::kIncremental) return std::nullopt;
    // The same form as later runs, "=" followed by the input, which is still empty when the prompt
    // opens.
    return current_command_dispatch({"="});
}

render::RenderedPrompt ClientPromptState::rendered_prompt() const {
    return render::RenderedPrompt{prompt_text_, input(), cursor_, false};
}

// Takes the state by value and empties it into the result. The command is set in just two cases: a
// submit of a command prompt and a yes to a confirmation. The completion is handed over in every
// case, a cancel included, so that a waiting caller can still be told.
FinishedPrompt ClientPromptState::into_finished(ClientPromptState state, const PromptFinalize& finalize) {
    FinishedPrompt finished;
    if (finalize.kind == PromptFinalize::Kind::Submit && !state.confirmation_) {
        finished.command = state.template_text_;
    } else if (finalize.kind == PromptFinalize::Kind::Confirm && finalize.yes && state.confirmation_) {
        finished.command = state.confirmation_->command;
    }
    finished.completion = std::move(state.completion_);
    finished.context = std::move(state.context_);
    // A submit carries the full list of answers itself. Otherwise the answers given so far are
    // passed on: cancelling in the second field still leaves the first answer here.
    finished.answers = finalize.kind == PromptFinalize::Kind::Submit ? finalize.answers : std::move(state.answers_);
    finished.values = std::move(state.values_);
    finished.client = state.client_;
    return finished;
}

std::string prompt_key_string(const PromptInputEvent& event) {
    switch (event.kind) {
        case Kind::Char: return text::encode_utf8(event.character);
        case Kind::Enter: return "Enter";
        case Kind::Escape: return "Escape";
        case Kind::Tab: return "Tab";
        case Kind::BSpace: return "BSpace";
        case Kind::DC: return "DC";
        case Kind::Left: return "Left";
        case Kind::Right: return "Right";
        case Kind::Up: return "Up";
        case Kind::Down: return "Down";
        case Kind::Home: return "Home";
        case Kind::End: return "End";
        case Kind::Ctrl: return "C-" + text::encode_utf8(event.character);
        case Kind::Text: return event.text;
    }
    // Reached only by a kind outside the enumerators, since every case above returns.
    return event.text;
}

namespace {

// Finalizes only when submit_response returns the full list. Before that the state has already
// moved on, and the redraw shows the next field.
PromptAction prompt_answer(ClientPromptState& state, std::string answer) {
    PromptAction action;
    action.redraw = true;
    if (auto answers = state.submit_response(std::move(answer))) action.finalize = PromptFinalize::submit(*answers);
    return action;
}

// -1: one key answers.
PromptAction prompt_single_key_event(ClientPromptState& state, const PromptInputEvent& event,
                                     std::optional<PromptConfirmation> confirmation) {
    // Tested first, so C-c and C-g end the prompt and are not turned into control characters
    // below.
    if (prompt_event_cancels(event)) return PromptAction{std::nullopt, PromptFinalize::cancel(), true};
    std::string text;
    switch (event.kind) {
        case Kind::Char: text = text::encode_utf8(event.character); break;
        case Kind::Enter: text = "\r"; break;
        case Kind::BSpace: text = "\x7f"; break;
        // Keeps the low five bits, which maps a letter to its control code: 'a' is 0x61 and gives
        // 0x01.
        case Kind::Ctrl: text = std::string(1, static_cast<char>(event.character & 0x1fU)); break;
        // Keys without a character of their own, such as arrows and Tab, are ignored and the
        // prompt stays open.
        default: return PromptAction{};
    }
    state.set_history(text);
    if (!confirmation) return prompt_answer(state, std::move(text));
    // front() needs a non-empty text; each case that gets past the switch has put a character in
    // it.
    const char32_t first = text::to_scalars(text).front();
    // The comparison is exact: with the key 'y', "Y" is a no. Enter is a yes only with
    // default_yes, or if the key itself is a carriage return.
    const bool yes = first == confirmation->key || (confirmation->default_yes && text == "\r");
    return PromptAction{std::nullopt, PromptFinalize::confirm(yes), true};
}

// -N: digits only; any other key answers and (but for Enter and BSpace)
// goes on as a key of its own.
PromptAction prompt_numeric_event(ClientPromptState& state, const PromptInputEvent& event) {
    if (prompt_event_cancels(event)) return PromptAction{std::nullopt, PromptFinalize::cancel(), true};
    if (event.kind == Kind::Char && event.character >= U'0' && event.character <= U'9') {
        state.push_char(event.character);
        return PromptAction{std::nullopt, std::nullopt, true};
    }
    // Backspace edits while there is a digit to delete; on an empty input it falls through and
    // answers with an empty string.
    if (event.kind == Kind::BSpace && state.delete_left()) return PromptAction{std::nullopt, std::nullopt, true};
    PromptAction answered = prompt_answer(state, state.input());
    // For "3k", the "3" is stored, then "k" submits the answer "3" and is passed on. When the
    // answer only opens a further field, finalize is empty and the key is used up.
    answered.pass_on = answered.finalize && event.kind != Kind::Enter && event.kind != Kind::BSpace;
    return answered;
}

}  // namespace

PromptAction process_prompt_event(ClientPromptState& state, const PromptInputEvent& event, PromptHistoryStore& history,
                                  std::string_view separators, std::size_t history_limit) {
    // Must come before the cancel test: in this mode Escape answers "Escape" and C-c answers
    // "C-c".
    if (state.mode_ == mode::kKey) return prompt_answer(state, prompt_key_string(event));
    if (state.mode_ == mode::kNumeric) return prompt_numeric_event(state, event);
    if (state.mode_ == mode::kSingleKey) return prompt_single_key_event(state, event, state.confirmation_);

    const bool incremental = state.mode_ == mode::kIncremental;
    if (prompt_event_cancels(event)) return PromptAction{std::nullopt, PromptFinalize::cancel(), true};
    if (event.kind == Kind::Enter) {
        std::string input = state.input();
        // Recorded before the branches below, so the text of an incremental prompt enters the
        // history although that prompt ends as a cancel.
        if (!input.empty()) history.push(state.kind_, input, history_limit);
        // The template has already run for the changes made while typing. A cancel leaves
        // FinishedPrompt without a command, where a submit would run the template once more.
        if (incremental) return PromptAction{std::nullopt, PromptFinalize::cancel(), true};
        if (state.confirmation_) {
            const std::u32string scalars = text::to_scalars(input);
            const bool yes = scalars.empty() ? state.confirmation_->default_yes
                                             : scalars.front() == state.confirmation_->key;
            return PromptAction{std::nullopt, PromptFinalize::confirm(yes), true};
        }
        return prompt_answer(state, std::move(input));
    }

    bool changed = false;   // the input
    bool moved = false;     // the cursor only
    std::optional<std::string> search_answer;
    switch (event.kind) {
        case Kind::Char: changed = state.push_char(event.character); break;
        case Kind::BSpace:
            // Tested before deleting: Backspace on "a" leaves an empty input and an open prompt,
            // and only the next Backspace cancels.
            if (state.mode_ == mode::kEdit && state.input_.empty()) {
                return PromptAction{std::nullopt, PromptFinalize::cancel(), true};
            }
            changed = state.delete_left();
            break;
        case Kind::DC: changed = state.delete_at_cursor(); break;
        case Kind::Left: moved = state.move_left(); break;
        case Kind::Right: moved = state.move_right(); break;
        case Kind::Home: moved = state.move_home(); break;
        case Kind::End: moved = state.move_end(); break;
        // Handled after the switch, where they share their code with C-p and C-n.
        case Kind::Up:
        case Kind::Down: break;
        case Kind::Ctrl:
            switch (static_cast<char>(event.character)) {
                case 'b': moved = state.move_left(); break;
                case 'f': moved = state.move_right(); break;
                case 'a': moved = state.move_home(); break;
                case 'e': moved = state.move_end(); break;
                case 'k': changed = state.delete_to_end(); break;
                case 'u': changed = state.clear_input(); break;
                case 'w': changed = state.delete_word_left(separators); break;
                case 'y': changed = state.paste_saved(); break;
                case 'r':
                case 's':
                    if (!incremental) break;
                    // With the initial text "foo", the first C-r or C-s on an empty input restores
                    // it and answers "=foo". From then on C-r answers "-foo" and C-s "+foo".
                    // Without an initial text the answer is a bare "=".
                    if (state.input_.empty()) {
                        if (!state.initial_input_.empty()) {
                            state.input_ = state.initial_input_;
                            state.cursor_ = state.input_.size();
                        }
                        search_answer = "=" + state.input();
                    } else {
                        search_answer = (event.character == U'r' ? "-" : "+") + state.input();
                    }
                    break;
                default: break;
            }
            break;
        default: break;
    }

    const bool up = event.kind == Kind::Up || prompt_event_is_ctrl(event, 'p');
    const bool down = event.kind == Kind::Down || prompt_event_is_ctrl(event, 'n');
    bool browsed = false;
    if (up) {
        // A local copy, stored back only when the history gives an entry, so a key pressed past
        // the end of the history leaves the state as it was.
        std::size_t position = state.history_position_;
        if (auto entry = history.up(state.kind_, position)) {
            // The typed text is saved only on leaving position 0; further steps up would otherwise
            // overwrite it with a history entry.
            if (state.history_position_ == 0) state.saved_input_ = state.input_;
            state.history_position_ = position;
            state.set_history(*entry);
            browsed = true;
        }
    } else if (down) {
        std::size_t position = state.history_position_;
        if (auto entry = history.down(state.kind_, position)) {
            state.history_position_ = position;
            // Back at position 0, the unfinished text saved on the way up returns in place of the
            // entry.
            if (position == 0 && state.saved_input_) {
                state.input_ = std::move(*state.saved_input_);
                state.cursor_ = state.input_.size();
                state.saved_input_.reset();
            } else {
                state.set_history(*entry);
            }
            browsed = true;
        }
    }
    // An edited history entry becomes the new draft: the next step up starts from position 0 again
    // and saves the edited text.
    if (changed) state.history_position_ = 0;

    PromptAction action;
    // Comes before the test for changes, as C-r and C-s set none of the three flags and would be
    // dropped there.
    if (search_answer) {
        action.redraw = true;
        action.dispatch = state.current_command_dispatch({std::move(*search_answer)});
        return action;
    }
    if (!changed && !moved && !browsed) return action;
    action.redraw = true;
    if (incremental) action.dispatch = state.current_command_dispatch({"=" + state.input()});
    return action;
}

// Makes one pass over the text per answer, each pass reading what the previous one wrote. For "%%
// %%" with the answers "a" and "b", the first pass gives "a %%" and the second "a b". Without
// answers the template comes back as it is.
std::string substitute_prompt_template(std::string_view template_text, const std::vector<std::string>& answers) {
    std::string text(template_text);
    for (std::size_t i = 0; i < answers.size(); ++i) {
        const std::string& answer = answers[i];
        // From the tenth answer on there is no digit, so such an answer can only fill a "%%".
        const char digit = i < 9 ? static_cast<char>('1' + i) : '\0';
        bool double_used = false;
        std::string out;
        out.reserve(text.size() + answer.size());
        std::size_t p = 0;
        while (p < text.size()) {
            if (text[p] != '%' || p + 1 >= text.size()) {
                out += text[p++];
                continue;
            }
            const char next = text[p + 1];
            const bool numbered = digit != '\0' && next == digit;
            const bool doubled = !numbered && next == '%' && !double_used;
            if (!numbered && !doubled) {
                // Copies just one "%" and looks again from the next character. Once the first
                // answer has used its "%%", a later "%%1" thus still gives "%" followed by that
                // answer.
                out += text[p++];
                continue;
            }
            if (doubled) double_used = true;
            // Looks back at the template, so it must be read before p moves past the sequence.
            const bool after_quote = p > 0 && text[p - 1] == '\'';
            p += 2;
            // The third "%" is consumed with the sequence: "%1%" with the answer "a;b" gives
            // "a\;b". This form takes precedence over the single-quote handling.
            const bool quoted = p < text.size() && text[p] == '%';
            if (quoted) ++p;
            // Between single quotes ('%%', as the default bindings write
            // it), a quote in the answer would end the quoting: it goes in
            // as '\'' (end, a quote, begin again), so "Bob's" stays one word.
            const bool single_quoted = !quoted && after_quote && p < text.size() && text[p] == '\'';
            for (const char c : answer) {
                if (single_quoted && c == '\'') {
                    out += "'\\''";
                    continue;
                }
                if (quoted && std::string_view("\"$;\\~").find(c) != std::string_view::npos) out += '\\';
                out += c;
            }
        }
        text = std::move(out);
    }
    return text;
}

// Reads only the start of the command text, after leading white space. A prompt that ended without
// a command, by a cancel or a no, gives false.
bool prompt_accept_should_dismiss_mode_tree(const FinishedPrompt& finished) {
    if (!finished.command) return false;
    return text::trim_start(*finished.command).starts_with("kill-pane");
}

}  // namespace zenk::server::prompt
