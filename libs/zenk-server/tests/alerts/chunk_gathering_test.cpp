// When a pane's per-chunk task takes its chunks: at once after a quiet
// moment, else once 16 ms have passed since the previous task took its own;
// chunks that come while a task waits join it with their bells.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "alerts/pane_alerts.hpp"

namespace zenk::server::testing {
namespace {

using alerts::PendingPaneChunks;
using std::chrono::milliseconds;

TEST(ChunkGathering, AChunkAfterAQuietMomentIsTakenAtOnceAndABurstWaitsForItsTurn) {
    enum class Op { Add, Take, Drop };
    struct Step {
        const char* what;
        Op op;
        int at_ms;
        std::uint64_t bells;       // Add: the chunk's bells; Take: the bells taken
        bool starts;               // Add: a task must be started
        std::optional<int> until;  // Add that starts one: when it takes the chunks
    };
    const Step steps[] = {
        {"the first chunk ever", Op::Add, 0, 1, true, std::nullopt},
        {"its task takes it at once", Op::Take, 0, 1, false, std::nullopt},
        {"a chunk 5 ms later waits for the rest of the 16 ms", Op::Add, 5, 0, true, 16},
        {"a chunk meanwhile joins that task", Op::Add, 9, 2, false, std::nullopt},
        {"the task takes both", Op::Take, 16, 2, false, std::nullopt},
        {"a chunk 16 ms after that take is taken at once", Op::Add, 32, 0, true, std::nullopt},
        {"its task takes it", Op::Take, 32, 0, false, std::nullopt},
        {"a chunk within the next 16 ms", Op::Add, 40, 3, true, 48},
        {"would change nothing: no task after all", Op::Drop, 40, 0, false, std::nullopt},
        {"the next chunk starts a task again, its bells alone", Op::Add, 41, 1, true, 48},
        {"which takes only them", Op::Take, 48, 1, false, std::nullopt},
        {"a chunk long after", Op::Add, 5000, 0, true, std::nullopt},
    };
    PendingPaneChunks pending;
    const auto origin = PendingPaneChunks::Clock::time_point{} + std::chrono::hours(1);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        const auto now = origin + milliseconds(step.at_ms);
        switch (step.op) {
            case Op::Add: {
                EXPECT_EQ(pending.add(step.bells), step.starts);
                if (!step.starts) break;
                const auto until = pending.gather_until(now);
                EXPECT_EQ(until.has_value(), step.until.has_value());
                if (until && step.until) EXPECT_EQ(*until, origin + milliseconds(*step.until));
                break;
            }
            case Op::Take: EXPECT_EQ(pending.take(now), step.bells); break;
            case Op::Drop: pending.drop(); break;
        }
    }
}

}  // namespace
}  // namespace zenk::server::testing
