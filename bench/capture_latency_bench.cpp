// How long a key takes from the X server to our capture callback.
//
// BM_TranslateKeyPress: the work done per key on the capture thread once its event has arrived (key code and
// state to key code, flags and text through xkbcommon and the compose table). Needs no display.
//
// BM_KeyToCallback: a key press posted through XTEST by another client, until the capture callback has it:
// the X server, RECORD's buffering, the wake-up of the capture thread and the translation. The key goes to a
// focused window of the posting client, as typing goes to a focused text field. Runs on $DISPLAY
// when set, else on a private Xvfb that it starts and stops itself.
#include "PrivateXServer.h"
#include "platform/x11/X11KeyEventSource.h"
#include "platform/x11/X11KeyTranslator.h"

#include <benchmark/benchmark.h>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace quillmark;
using Clock = std::chrono::steady_clock;

void BM_TranslateKeyPress(benchmark::State& state) {
    X11KeyTranslator translator;
    if (!translator.loadKeymapFromNames("us")) {
        state.SkipWithError("no keymap");
        return;
    }
    std::uint8_t keycode = 38; // a
    for (auto _ : state) {
        std::optional<InputEvent> event = translator.translateKeyPress(keycode, 0x01, false);
        benchmark::DoNotOptimize(event);
        keycode = keycode == 46 ? 38 : keycode + 1; // the home row
    }
}
BENCHMARK(BM_TranslateKeyPress);

void BM_KeyToCallback(benchmark::State& state) {
    // A private X server for the run, unless a display is already there.
    static quillmark::bench::PrivateXServer server("640x480x24", true);
    if (server.name().empty()) {
        state.SkipWithError("no X display");
        return;
    }
    auto session = std::make_shared<X11Session>(QByteArray::fromStdString(server.name()));
    X11KeyEventSource source(session);
    std::atomic<std::int64_t> arrivedNs{0};
    std::atomic<int> arrivals{0};
    if (!source.start([&](const InputEvent& event) {
            if (event.type != InputEventType::keyDown)
                return;
            std::int64_t none = 0; // the first press after the post is the one that counts
            arrivedNs.compare_exchange_strong(none, Clock::now().time_since_epoch().count());
            ++arrivals;
        })) {
        state.SkipWithError("capture did not start");
        return;
    }
    xcb_connection_t* poster = xcb_connect(server.name().c_str(), nullptr);
    // A focused window that takes the keys, as a text field would. (The server hands RECORD's data on when it
    // writes to some client; keys that no window takes can wait in its buffer.)
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(poster)).data;
    const xcb_window_t window = xcb_generate_id(poster);
    const std::uint32_t eventMask = XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE;
    xcb_create_window(poster, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 100, 100, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_EVENT_MASK, &eventMask);
    xcb_map_window(poster, window);
    xcb_set_input_focus(poster, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
    std::free(xcb_get_input_focus_reply(poster, xcb_get_input_focus(poster), nullptr));
    int expected = 0;
    std::vector<double> latencies;
    for (auto _ : state) {
        expected = arrivals.load() + 1;
        arrivedNs = 0;
        const auto sent = Clock::now();
        xcb_test_fake_input(poster, XCB_KEY_PRESS, 38, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(poster);
        const auto deadline = sent + std::chrono::seconds(2);
        while (arrivals.load() < expected && Clock::now() < deadline)
            ; // spin: a sleep would measure the scheduler, not the capture
        if (arrivals.load() < expected) {
            state.SkipWithError("key did not arrive");
            break;
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::nanoseconds(arrivedNs.load() - sent.time_since_epoch().count()))
                .count();
        state.SetIterationTime(seconds);
        latencies.push_back(seconds * 1e6);
        // Release outside the timing, and wait for the server to have handled it.
        xcb_test_fake_input(poster, XCB_KEY_RELEASE, 38, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        std::free(xcb_get_input_focus_reply(poster, xcb_get_input_focus(poster), nullptr));
        while (xcb_generic_event_t* event = xcb_poll_for_event(poster))
            std::free(event);
    }
    xcb_disconnect(poster);
    source.stop();
    if (!latencies.empty()) {
        std::sort(latencies.begin(), latencies.end());
        state.counters["p50_us"] = latencies[latencies.size() / 2];
        state.counters["p99_us"] = latencies[latencies.size() * 99 / 100];
        state.counters["max_us"] = latencies.back();
    }
}
BENCHMARK(BM_KeyToCallback)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(2000);

} // namespace

BENCHMARK_MAIN();
