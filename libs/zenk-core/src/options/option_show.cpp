/*
 * Turns the options in force at a scope into text lines of name and value. A request with a name
 * is resolved and may move to the option's global scope; one without walks the whole table and
 * then adds the user options. Both go through the same line rendering, which quotes a value only
 * where its characters call for it. Values come from the store's scope search, so inherited values
 * and defaults are shown as well.
 */
#include "zenk/core/options/option_show.hpp"

#include <algorithm>

#include "zenk/text/utf8.hpp"
#include "zenk/text/whitespace.hpp"

namespace zenk::core::options {
namespace {

using Kind = proto::OptionScopeSelector::Kind;

// The three ASCII characters are tested on the raw byte; white space is tested on decoded
// characters, as it may be longer than one byte.
bool needs_quotes(std::string_view value) {
    std::size_t pos = 0;
    while (pos < value.size()) {
        char c = value[pos];
        if (c == '"' || c == '#' || c == '\\') return true;
        auto decoded = text::decode_scalar(value, pos);
        if (!decoded) {
            // A malformed byte is stepped over alone, so the scan always advances and still sees
            // what follows.
            ++pos;
            continue;
        }
        if (text::is_white_space(decoded->scalar)) return true;
        pos += decoded->length;
    }
    return false;
}

std::string indexed_name(std::string_view name, std::uint32_t index) {
    return std::string(name) + "[" + std::to_string(index) + "]";
}

void lines_of_query(const OptionStore& store, const proto::OptionScopeSelector& scope, const OptionQuery& query,
                    bool value_only, std::vector<std::string>& lines) {
    // User options have no row or default, so one that is not set anywhere in the scope's chain
    // adds no line.
    if (query.metadata == nullptr) {
        for (const auto& [name, value] : resolved_user_values_for_show_scope(store, scope)) {
            if (name == query.name) lines.push_back(render_show_line(name, value, value_only));
        }
        return;
    }
    const auto& row = *query.metadata;
    const OptionEntry* entry = store.resolve_query(scope, query);
    if (!row.array || query.index) {
        std::string value;
        if (entry == nullptr) {
            value = row.default_text();
        } else if (query.index) {
            // For an indexed query resolve_query returns an entry only if it holds that item, so
            // item() cannot be null here.
            value = entry->item(*query.index)->rendered;
        } else {
            value = entry->rendered;
        }
        auto name = query.index ? indexed_name(query.name, *query.index) : query.name;
        lines.push_back(render_show_line(name, value, value_only));
        return;
    }
    // A stored array is listed by its real indexes, gaps included. An empty one adds no line, and
    // the defaults below are not used in its place.
    if (entry != nullptr) {
        if (const auto* items = entry->items()) {
            for (const auto& [index, item] : *items) {
                lines.push_back(render_show_line(indexed_name(query.name, index), item.rendered, value_only));
            }
        }
        return;
    }
    // Nothing is stored, so the defaults are numbered from 0, as default_array_items does when it
    // makes them into an entry.
    std::vector<std::string_view> defaults;
    if (row.default_value.is_list) {
        defaults.assign(row.default_value.list_value.begin(), row.default_value.list_value.end());
    } else {
        defaults = split_array_assignment(row.default_value.text_value, row.separator);
    }
    for (std::uint32_t i = 0; i < defaults.size(); ++i) {
        lines.push_back(render_show_line(indexed_name(query.name, i), defaults[i], value_only));
    }
}

}  // namespace

// Only the quote and the backslash are escaped: a "b becomes "a \"b". A # makes a value need
// quotes but stays as it is inside them.
std::string render_show_value(std::string_view value) {
    std::string out = "\"";
    for (char c : value) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

// With value_only the text comes back raw, without quotes. An empty value gives the bare name with
// no trailing space.
std::string render_show_line(std::string_view name, std::string_view value, bool value_only) {
    if (value_only) return std::string(value);
    if (value.empty()) return std::string(name);
    std::string line(name);
    line += ' ';
    if (needs_quotes(value)) {
        line += render_show_value(value);
    } else {
        line += value;
    }
    return line;
}

// Collects the nodes nearest first, keeps the first value seen for a name and sorts the result by
// name.
std::vector<std::pair<std::string, std::string>> resolved_user_values_for_show_scope(
    const OptionStore& store, const proto::OptionScopeSelector& scope) {
    const auto view = OptionScopeView::of(scope);
    std::vector<const OptionNode*> nodes;
    auto push = [&](const OptionNode* node) {
        if (node != nullptr) nodes.push_back(node);
    };
    // Keeps session and window from the view and swaps only the kind, so a pane's view also finds
    // the nodes of its window and session.
    auto exact = [&](Kind kind) {
        OptionScopeView v = view;
        v.kind = kind;
        return store.node_for_exact_scope(v);
    };
    switch (view.kind) {
    case Kind::Pane: push(exact(Kind::Pane)); [[fallthrough]];
    case Kind::Window: push(exact(Kind::Window)); [[fallthrough]];
    case Kind::Session:
        push(exact(Kind::Session));
        // The window global node belongs to the chain only when the search began at a pane or
        // window.
        if (view.kind != Kind::Session) push(&store.window_global());
        push(&store.session_global());
        push(&store.server());
        break;
    case Kind::WindowGlobal: push(&store.window_global()); [[fallthrough]];
    case Kind::SessionGlobal: push(&store.session_global()); [[fallthrough]];
    case Kind::ServerGlobal: push(&store.server()); break;
    }
    std::vector<std::pair<std::string, std::string>> values;
    for (const OptionNode* node : nodes) {
        for (const auto& [name, entry] : node->entries) {
            // Entries with a known option are table options, which the callers list by way of
            // their rows.
            if (entry.option) continue;
            bool seen = std::any_of(values.begin(), values.end(), [&](const auto& v) { return v.first == name; });
            if (!seen) values.emplace_back(name, entry.rendered);
        }
    }
    std::sort(values.begin(), values.end());
    return values;
}

proto::Result<std::vector<std::string>> show_options_lines_filtered(const OptionStore& store,
                                                                    const proto::OptionScopeSelector& scope,
                                                                    std::optional<std::string_view> name,
                                                                    bool value_only) {
    if (!name) return show_options_lines_with_mode(store, scope, value_only);
    auto query = resolve_option_name(*name);
    if (!query) return proto::fail(query.error());
    std::vector<std::string> lines;
    if (query->metadata != nullptr) {
        const auto& row = *query->metadata;
        proto::OptionScopeSelector effective = scope;
        // An option that cannot live at the asked scope is shown from its global scope: a window
        // option asked for at a session shows the global window value.
        if ((row.scopes & scope_bit(scope)) == 0) effective = global_scope_selector(row.global_scope());
        lines_of_query(store, effective, *query, value_only, lines);
        // An array without items would otherwise print nothing at all, so its bare name shows that
        // the option exists.
        if (row.array && !query->index && !value_only && lines.empty()) lines.push_back(query->name);
        return lines;
    }
    lines_of_query(store, scope, *query, value_only, lines);
    // A user option that is set adds a line even when its value is empty, so no lines means that
    // it is not set.
    if (lines.empty()) return proto::fail(proto::ZenkError::message("invalid option: " + query->name));
    return lines;
}

std::vector<std::string> show_options_lines_with_mode(const OptionStore& store,
                                                      const proto::OptionScopeSelector& scope, bool value_only) {
    std::vector<std::string> lines;
    const auto bit = scope_bit(scope);
    // Table options keep the table's order; the user options follow, sorted by name.
    for (const auto& row : option_table()) {
        if ((row.scopes & bit) == 0) continue;
        lines_of_query(store, scope, OptionQuery{std::string(row.name), std::nullopt, &row}, value_only, lines);
    }
    for (const auto& [name, value] : resolved_user_values_for_show_scope(store, scope)) {
        lines.push_back(render_show_line(name, value, value_only));
    }
    return lines;
}

}  // namespace zenk::core::options
