// Encoding and decoding requests and responses in frames.
//
// Small frames: a stream of send-keys requests fed to a frame decoder one
// byte at a time (a slow peer) and 8 KiB at a time (a socket read), for
// several stream lengths: the time per frame must not grow with the length
// of the stream. Large frame: one set-buffer request of 1 MiB encoded, and
// decoded when it arrives whole, 8 KiB at a time and one byte at a time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>

#include "zenk/proto/frame.hpp"
#include "zenk/proto/request_payload.hpp"
#include "zenk/proto/response_payload.hpp"

namespace {

using namespace zenk::proto;

Request small_request(std::uint32_t i) {
    SendKeysRequest keys;
    keys.target = PaneTarget{*SessionName::make("work"), i % 10, i % 4};
    keys.keys = {"echo hello", "Enter"};
    return Request::from(std::move(keys));
}

Bytes small_stream(std::int64_t frames) {
    Bytes stream;
    for (std::int64_t i = 0; i < frames; ++i) {
        auto frame = codec::encode_frame(small_request(static_cast<std::uint32_t>(i)));
        stream.insert(stream.end(), frame->begin(), frame->end());
    }
    return stream;
}

// Feeds `stream` in pieces of `chunk` bytes and reads every frame out.
template <class Message>
std::int64_t decode_stream(const Bytes& stream, std::size_t chunk) {
    codec::FrameDecoder<Message> decoder;
    std::int64_t frames = 0;
    for (std::size_t at = 0; at < stream.size(); at += chunk) {
        decoder.push_bytes(ByteView(stream).subspan(at, std::min(chunk, stream.size() - at)));
        for (;;) {
            auto next = decoder.next_frame();
            if (!next) throw std::runtime_error(next.error().message());
            if (!*next) break;
            benchmark::DoNotOptimize(**next);
            ++frames;
        }
    }
    return frames;
}

void BM_EncodeSmallFrames(benchmark::State& state) {
    const auto request = small_request(1);
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto frame = codec::encode_frame(request);
        bytes += frame->size();
        benchmark::DoNotOptimize(frame);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_EncodeSmallFrames);

// Arguments: bytes per push, frames in the stream.
void BM_DecodeSmallFrames(benchmark::State& state) {
    const auto chunk = static_cast<std::size_t>(state.range(0));
    const auto stream = small_stream(state.range(1));
    for (auto _ : state) {
        if (decode_stream<Request>(stream, chunk) != state.range(1)) state.SkipWithError("frames lost");
    }
    state.SetItemsProcessed(state.iterations() * state.range(1));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(stream.size()));
}
BENCHMARK(BM_DecodeSmallFrames)
    ->ArgNames({"chunk", "frames"})
    ->ArgsProduct({{1, 8192}, {1000, 10000, 100000}})
    ->Unit(benchmark::kMillisecond);

Request large_request() {
    SetBufferRequest buffer;
    buffer.name = "big";
    // The largest content that fits a 1 MiB payload next to the other fields.
    buffer.content.assign(codec::kMaxFramePayload - 64, 'x');
    for (std::size_t i = 0; i < buffer.content.size(); i += 97) buffer.content[i] = static_cast<std::uint8_t>(i);
    return Request::from(std::move(buffer));
}

void BM_EncodeLargeFrame(benchmark::State& state) {
    const auto request = large_request();
    for (auto _ : state) {
        auto frame = codec::encode_frame(request);
        if (!frame) state.SkipWithError("frame refused");
        benchmark::DoNotOptimize(frame);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(codec::kMaxFramePayload));
}
BENCHMARK(BM_EncodeLargeFrame)->Unit(benchmark::kMillisecond);

// Argument: bytes per push (0: the whole frame at once).
void BM_DecodeLargeFrame(benchmark::State& state) {
    const auto frame = *codec::encode_frame(large_request());
    const std::size_t chunk = state.range(0) == 0 ? frame.size() : static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        if (decode_stream<Request>(frame, chunk) != 1) state.SkipWithError("frame lost");
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(frame.size()));
}
BENCHMARK(BM_DecodeLargeFrame)->ArgName("chunk")->Arg(0)->Arg(8192)->Arg(1)->Unit(benchmark::kMillisecond);

// A response with many small records: a pane snapshot of cols × rows cells
// whose first rows hold text (arguments: cols, rows, rows of text).
void BM_PaneSnapshotResponse(benchmark::State& state) {
    PaneSnapshotResponse snapshot;
    snapshot.cols = static_cast<std::uint16_t>(state.range(0));
    snapshot.rows = static_cast<std::uint16_t>(state.range(1));
    snapshot.cells.resize(std::size_t{snapshot.cols} * snapshot.rows);
    const std::size_t text_cells = std::min<std::size_t>(snapshot.cells.size(), state.range(2) * snapshot.cols);
    for (std::size_t i = 0; i < text_cells; ++i) {
        snapshot.cells[i].text = std::string(1, static_cast<char>('a' + i % 26));
        snapshot.cells[i].fg = static_cast<std::int32_t>(i % 7);
    }
    // The payload alone: a tall pane's answer is larger than one frame and
    // travels in pieces.
    const auto response = Response::from(std::move(snapshot));
    const Bytes payload = encode_to_bytes(response);
    for (auto _ : state) {
        auto encoded = encode_to_bytes(response);
        benchmark::DoNotOptimize(encoded);
        auto decoded = codec::decode_payload<Response>(payload);
        if (!decoded) state.SkipWithError("payload refused");
        benchmark::DoNotOptimize(decoded);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(payload.size()) * 2);
}
BENCHMARK(BM_PaneSnapshotResponse)
    ->ArgNames({"cols", "rows", "text"})
    ->Args({80, 24, 0})
    ->Args({160, 1000, 40})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
