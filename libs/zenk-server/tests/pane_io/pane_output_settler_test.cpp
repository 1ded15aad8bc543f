/*
 * Checks that packing a channel's retained output does not change what a later reader gets. The
 * settler works on the same channel as the sender and is told the size of each chunk after it is
 * sent. Packing then comes about in two ways: some time after the output goes quiet, through the
 * io context, or directly when the output ends. The callback given to the settler tells the test
 * that it has happened.
 */
#include "panes/pane_output_settler.hpp"

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include <string>

#include "../io_runner.hpp"

namespace zenk::server {
namespace {

using core::events::OutputEvent;

// 40 chunks of 4 KiB of a build log, published on `sender` and told to `settler`.
std::string publish_build_log(const PaneOutputSender& sender, PaneOutputSettler& settler) {
    std::string all;
    for (int chunk = 0; chunk < 40; ++chunk) {
        std::string text;
        // Chunk 1 starts at [60/2400], chunk 2 at [120/2400]. Lines are added until the text
        // reaches 4096 bytes, and the resize then cuts the last one to make the size exact.
        for (int line = chunk * 60; text.size() < 4096; ++line) text += "[" + std::to_string(line) + "/2400] Building CXX\r\n";
        text.resize(4096);
        sender.send_for_generation(std::nullopt, std::vector<std::uint8_t>(text.begin(), text.end()));
        settler.published(text.size());
        all += text;
    }
    return all;
}

// Everything a reader from the oldest chunk gets, joined; the first chunk's buffer.
std::string read_from_oldest(const PaneOutputSender& sender, const void** first_buffer) {
    auto reader = sender.subscribe_from_oldest();
    std::string all;
    while (auto item = reader.try_recv()) {
        const auto& event = std::get<OutputEvent>(*item);
        // Nothing has been joined yet only at the first chunk, so this notes that buffer's
        // address, for comparison only.
        if (all.empty()) *first_buffer = event.bytes.get();
        all.append(event.view().begin(), event.view().end());
    }
    return all;
}

TEST(PaneOutputSettler, OutputThatWentQuietIsPackedAndReadsTheSame) {
    boost::asio::io_context io;
    auto sender = pane_output_channel();
    bool let_go = false;
    PaneOutputSettler settler(io.get_executor(), sender, [&] { let_go = true; });
    const std::string published = publish_build_log(sender, settler);
    const void* before = nullptr;
    ASSERT_EQ(read_from_oldest(sender, &before), published);

    settler.waiting();
    // waiting() only announces the quiet; the io context has to run before the callback comes.
    ASSERT_TRUE(testing::run_io_until(io, [&] { return let_go; }));
    // The chunks now come out of the packed runs, into buffers of their own.
    const void* after = nullptr;
    EXPECT_EQ(read_from_oldest(sender, &after), published);
    EXPECT_NE(after, before);
}

TEST(PaneOutputSettler, OutputThatEndedIsPackedAtOnce) {
    boost::asio::io_context io;
    auto sender = pane_output_channel();
    bool let_go = false;
    PaneOutputSettler settler(io.get_executor(), sender, [&] { let_go = true; });
    const std::string published = publish_build_log(sender, settler);
    settler.ended();
    // The io context never runs here, so the packing was done inside ended().
    EXPECT_TRUE(let_go);
    const void* first = nullptr;
    EXPECT_EQ(read_from_oldest(sender, &first), published);
}

}  // namespace
}  // namespace zenk::server
