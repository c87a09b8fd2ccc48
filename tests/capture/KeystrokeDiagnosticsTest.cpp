#include "capture/KeystrokeMonitor.h"
#include "capture/RingBuffer.h"
#include "support/Clock.h"

#include "support/FakeInputSource.h"
#include "support/FakeKeyEventSource.h"
#include "support/FakeWorkspace.h"
#include "support/LogCapture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <vector>

namespace quillmark {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// The monitor's error lines while it lives.
class ErrorLog {
public:
    std::vector<QString> lines() const { return capture_.messages(QtCriticalMsg); }

private:
    test::LogCapture capture_{"app.quillmark.KeystrokeMonitor"};
};

TEST(RingBufferTest, StartsEmptyAndOverwritesTheOldestSlot) {
    RingBuffer<int> ring(3);
    EXPECT_EQ(ring.storage().size(), 3u);
    EXPECT_EQ(ring.count(), 0);
    EXPECT_EQ(ring.writeIndex(), 0);
    for (const auto& slot : ring.storage())
        EXPECT_FALSE(slot.has_value());

    for (int i = 1; i <= 4; ++i)
        ring.append(i);

    EXPECT_EQ(ring.storage()[0], 4);
    EXPECT_EQ(ring.storage()[1], 2);
    EXPECT_EQ(ring.storage()[2], 3);
    EXPECT_EQ(ring.count(), 3);
    EXPECT_EQ(ring.writeIndex(), 4);
}

class KeystrokeDiagnosticsTest : public ::testing::Test {
protected:
    std::shared_ptr<TestClock> clock = std::make_shared<TestClock>(1000.0);
    KeystrokeMonitor monitor{std::make_shared<FakeKeyEventSource>(), std::make_shared<FakeInputSource>(),
                             std::make_shared<FakeWorkspace>(), clock};
};

TEST_F(KeystrokeDiagnosticsTest, RingKeepsTheLast256Events) {
    ErrorLog log;
    for (quint64 sequence = 1; sequence <= 300; ++sequence)
        monitor.recordDiagnosticEvent(sequence, static_cast<qint64>(sequence % 7), 900.0 + sequence);

    const auto& ring = monitor.eventRingBuffer();
    EXPECT_EQ(ring.capacity(), 256);
    EXPECT_EQ(ring.count(), 256);
    EXPECT_EQ(ring.writeIndex(), 300);
    const std::vector<DiagnosticKeyEvent> kept = ring.oldestFirst();
    ASSERT_EQ(kept.size(), 256u);
    for (std::size_t i = 0; i < kept.size(); ++i) {
        const quint64 sequence = 45 + i;
        EXPECT_EQ(kept[i], (DiagnosticKeyEvent{sequence, 900.0 + sequence, static_cast<qint64>(sequence % 7)}));
    }
    EXPECT_THAT(log.lines(), IsEmpty());
}

struct GapCase {
    const char* name;
    std::vector<quint64> sequences;
    std::vector<QString> expectedLines;
    quint64 lastProcessed;
};

void PrintTo(const GapCase& c, std::ostream* out) {
    *out << c.name;
}

class DiagnosticsGapTest : public KeystrokeDiagnosticsTest, public ::testing::WithParamInterface<GapCase> {};

TEST_P(DiagnosticsGapTest, LogsSkippedNumbersOnly) {
    const GapCase& c = GetParam();
    ErrorLog log;

    // Every event was handed off 250 ms before it is recorded.
    for (quint64 sequence : c.sequences)
        monitor.recordDiagnosticEvent(sequence, keycode::a, clock->mediaTime() - 0.25);

    EXPECT_THAT(log.lines(), ElementsAreArray(c.expectedLines));
    EXPECT_EQ(monitor.lastProcessedSequence(), c.lastProcessed);
    EXPECT_EQ(monitor.eventRingBuffer().count(), static_cast<qsizetype>(c.sequences.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, DiagnosticsGapTest,
    ::testing::Values(
        GapCase{"FirstEventNeverLogs", {9}, {}, 9}, GapCase{"ConsecutiveNumbers", {1, 2, 3}, {}, 3},
        GapCase{"GapOfTwo", {4, 7}, {QString::fromUtf8("Event dropped: 2 events (seq 4\u21927, delay 250.0ms)")}, 7},
        GapCase{"LowerNumberFollowsSilently", {7, 5}, {}, 5}, GapCase{"NextAfterLowerNumberIsNoGap", {7, 5, 6}, {}, 6},
        GapCase{"GapAfterLowerNumber",
                {7, 5, 9},
                {QString::fromUtf8("Event dropped: 3 events (seq 5\u21929, delay 250.0ms)")},
                9}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace quillmark
