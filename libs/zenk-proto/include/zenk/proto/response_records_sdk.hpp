// Payload records of the client library's responses: pane snapshots, pane
// output subscriptions and their lag notices, output waits, broadcast input
// and session leases.
//
// Each record crosses the wire as its fields in the declared order
// (codec.hpp). Plain values; safe to copy and share between threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "zenk/proto/codec.hpp"
#include "zenk/proto/error.hpp"
#include "zenk/proto/identity.hpp"
#include "zenk/proto/sdk_ids.hpp"
#include "zenk/proto/wire_record.hpp"

namespace zenk::proto {

// ---- Pane snapshots: the visible screen, row by row ----

struct PaneSnapshotCell {
    std::string text = " ";  // the cell's characters; a space when blank
    std::uint8_t width = 1;
    bool padding = false;  // continuation of a wide character to the left
    std::uint16_t attributes = 0;
    std::int32_t fg = 8;  // colours as the grid stores them; 8 is the default
    std::int32_t bg = 8;
    std::int32_t us = 8;
    std::uint32_t link = 0;  // hyperlink number, 0 for none
    ZENK_WIRE_RECORD(PaneSnapshotCell, text, width, padding, attributes, fg, bg, us, link)
};

// A list of cells crosses the wire as any list does. A snapshot is mostly
// runs of equal cells (blank rows), so these write a repeated cell as a copy
// of the bytes written for the first of its run, and read a cell whose bytes
// repeat those of the one before as a copy of it.
void encode(Encoder& e, const std::vector<PaneSnapshotCell>& cells);
DecodeStatus decode(Decoder& d, std::vector<PaneSnapshotCell>& cells);
// The list's items without the count before them, for a writer that sends
// a long list a stretch at a time; and the bytes one item takes.
void encode_items(Encoder& e, std::span<const PaneSnapshotCell> cells);
std::size_t encoded_size(const PaneSnapshotCell& cell);

struct PaneSnapshotCursor {
    std::uint16_t row = 0;
    std::uint16_t col = 0;
    bool visible = false;
    std::uint32_t style = 0;
    ZENK_WIRE_RECORD(PaneSnapshotCursor, row, col, visible, style)
};

struct PaneSnapshotResponse {
    std::uint16_t cols = 0;
    std::uint16_t rows = 0;
    std::vector<PaneSnapshotCell> cells;  // cols × rows, row after row
    PaneSnapshotCursor cursor;
    // 1 for the first snapshot of a pane; one more each time a snapshot
    // finds the content changed since the previous one.
    std::uint64_t revision = 0;
    ZENK_WIRE_RECORD(PaneSnapshotResponse, cols, rows, cells, cursor, revision)
};

// ---- Pane output subscriptions ----

struct PaneOutputCursor {
    std::uint64_t next_sequence = 0;
    std::uint64_t missed_events = 0;
    ZENK_WIRE_RECORD(PaneOutputCursor, next_sequence, missed_events)
};

struct SubscribePaneOutputResponse {
    PaneOutputSubscriptionId subscription_id;
    PaneTarget target;
    PaneId pane_id;
    PaneOutputCursor cursor;
    ZENK_WIRE_RECORD(SubscribePaneOutputResponse, subscription_id, target, pane_id, cursor)
};

struct UnsubscribePaneOutputResponse {
    PaneOutputSubscriptionId subscription_id;
    bool removed = false;
    ZENK_WIRE_RECORD(UnsubscribePaneOutputResponse, subscription_id, removed)
};

struct PaneOutputEvent {
    std::uint64_t sequence = 0;
    Bytes bytes;
    ZENK_WIRE_RECORD(PaneOutputEvent, sequence, bytes)
};

struct PaneOutputCursorResponse {
    PaneOutputSubscriptionId subscription_id;
    PaneOutputCursor cursor;  // after the returned events
    std::vector<PaneOutputEvent> events;  // oldest first
    bool limited = false;  // the request's limit was reached; more may wait
    ZENK_WIRE_RECORD(PaneOutputCursorResponse, subscription_id, cursor, events, limited)
};

// Output still retained; both sequences are absent when nothing is.
struct PaneRecentOutput {
    Bytes bytes;
    std::optional<std::uint64_t> oldest_sequence;
    std::optional<std::uint64_t> newest_sequence;
    ZENK_WIRE_RECORD(PaneRecentOutput, bytes, oldest_sequence, newest_sequence)
};

struct PaneOutputLagNotice {
    std::uint64_t expected_sequence = 0;
    std::uint64_t resume_sequence = 0;
    std::uint64_t missed_events = 0;
    std::uint64_t newest_sequence = 0;
    PaneRecentOutput recent;
    ZENK_WIRE_RECORD(PaneOutputLagNotice, expected_sequence, resume_sequence, missed_events, newest_sequence, recent)
};

// The answer to a cursor request when the subscriber fell behind.
struct PaneOutputLagResponse {
    PaneOutputSubscriptionId subscription_id;
    PaneOutputCursor cursor;  // after the gap
    PaneOutputLagNotice lag;
    ZENK_WIRE_RECORD(PaneOutputLagResponse, subscription_id, cursor, lag)
};

// ---- Output waits ----

enum class SdkWaitOutcome : std::uint32_t { Matched = 0, Cancelled = 1 };
constexpr std::uint32_t variant_count(SdkWaitOutcome) { return 2; }

struct SdkWaitForOutputResponse {
    SdkWaitId wait_id;
    SdkWaitOutcome outcome = SdkWaitOutcome::Matched;
    ZENK_WIRE_RECORD(SdkWaitForOutputResponse, wait_id, outcome)
};

struct CancelSdkWaitResponse {
    SdkWaitId wait_id;
    bool removed = false;  // a pending wait with that id was cancelled
    ZENK_WIRE_RECORD(CancelSdkWaitResponse, wait_id, removed)
};

// ---- Broadcast input ----

struct PaneBroadcastInputSuccess {
    std::uint32_t target_index = 0;  // position in the request's target list
    PaneTarget target;               // as resolved
    std::optional<PaneId> pane_id;
    ZENK_WIRE_RECORD(PaneBroadcastInputSuccess, target_index, target, pane_id)
};

struct PaneBroadcastInputFailure {
    std::uint32_t target_index = 0;
    PaneTargetRef target;  // as the request gave it
    ZenkError error;
    ZENK_WIRE_RECORD(PaneBroadcastInputFailure, target_index, target, error)
};

struct PaneBroadcastInputResponse {
    std::uint64_t key_count = 0;
    std::vector<PaneBroadcastInputSuccess> successes;
    std::vector<PaneBroadcastInputFailure> failures;
    ZENK_WIRE_RECORD(PaneBroadcastInputResponse, key_count, successes, failures)
};

// ---- Session leases ----

struct CreateSessionLeaseResponse {
    std::uint64_t token = 0;  // what renew and release must present
    std::uint64_t ttl_millis = 0;
    ZENK_WIRE_RECORD(CreateSessionLeaseResponse, token, ttl_millis)
};

}  // namespace zenk::proto
