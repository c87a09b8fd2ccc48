// The figure Quillmark is judged by, as users meet it: the program users run (the `quillmark` binary) on a
// private Xvfb and D-Bus session with a fresh home, the user's clipboard owned by another client (xclip) before
// every run, "hello ;hello" typed by xdotool, and the starter snippet ";hello" replaced by "Hello! Thanks for
// reaching out.". Timed by the field itself on the monotonic clock: from the last typed key shown to the
// expanded text shown, over 20 runs per field:
//   qt             a Qt line edit that does not expose accessibility
//   qt_accessible  the same with QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1, as on a desktop with a screen reader's bus
//   gtk            a GTK entry (Python GObject bindings; left out when they are missing)
//   xterm          a raw-mode line reader inside xterm, which pastes the primary selection
// For these rows the program is started by a user who has been through the onboarding, who closes its library
// window again (the program stays in the tray); the keys come at xdotool's own pace (each held some 3 ms). Then
// the Qt fields once more as people type:
//   *_typing_on                     each key held 12 ms, the next pressed 4 ms after the release (xdotool's
//                                   keydown and keyup; its own work between them comes on top): a key every
//                                   16-20 ms, where suggestions for the abbreviation typed so far come due
//   *_first_start_onboarding_open   the same keys to a fresh profile's first start, its welcome window left open
//                                   with its demo playing while the user types in the field
// The best open-source peer, autokey-gtk, runs on the same harness in the same invocation, in clipboard mode on
// every field and in typing mode in the Qt line edit, quick and held (its first start is not measured: the held
// rows are its figures for the same keys), when it is installed; the output says when it is not.
//
// QUILLMARK_ROAD_PROGRAM=<path> measures another build of the program instead of this build's.
// QUILLMARK_ROAD_TRACE=1 prints every run's road to stderr, in ms from the last key shown (whose monotonic time
// heads the run, for lining it up with another log): the keys as the server took them, the field's changes, and
// the atom, property and selection requests (InternAtom to SendEvent: a name looked up is a round trip) with the
// resource base of the client that made them.
//
// Counters per field: median and p90 of last key → text (ms); the phases (median ms): last key → first Delete,
// the Deletes (first to last), last Delete → paste chord, paste chord → text, paste chord → last Delete shown by
// the field (how long it was still drawing the Deletes; negative when done before the chord), with the Deletes and the
// chord stamped as the X server takes them in (its RECORD stream), the keys and text as the field shows them (the chord
// phases are 0 for typing; the peer sends its keys to the window directly, out of that stream, so its Delete phases are
// the field's and delete_shown_to_text_ms follows them); clipboard_ok = runs after which the clipboard (and, for xterm,
// the primary selection) held the user's bytes again, byte for byte; runs = expansions that completed;
// last_key_held_ms = from the press of the abbreviation's last key to its release, as the server took them.
#include "desktop/DesktopSession.h"
#include "support/UserDefaults.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <xcb/record.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace quillmark::test;

constexpr int runs = 20;
const QString expanded = QStringLiteral("hello Hello! Thanks for reaching out.");
const QByteArray userClipboard = "the user's own copy \xe2\x9c\x93";
const QByteArray userSelection = "text the user selected \xc3\xb1";

qint64 monotonicNs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

QByteArray textLine(const QString& text, qint64 ns) {
    QByteArray json = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return "TEXT " + json.mid(1, json.size() - 2) + "\nTIME " + QByteArray::number(ns) + '\n';
}

// Run as `--tty-probe FILE` inside xterm: reads the terminal in raw mode and writes the line after every byte
// (BackSpace erases a character, Ctrl+U the line) with the time it was read.
int ttyProbe(const char* path) {
    const int out = ::open(path, O_WRONLY | O_CREAT | O_APPEND, 0600);
    termios mode{};
    ::tcgetattr(0, &mode);
    ::cfmakeraw(&mode);
    ::tcsetattr(0, TCSANOW, &mode);
    const QByteArray ready = "READY\n";
    if (::write(out, ready.constData(), std::size_t(ready.size())) < 0)
        return 1;
    QByteArray line;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(0, buffer, sizeof buffer);
        const qint64 at = monotonicNs();
        if (n <= 0)
            return 0;
        for (ssize_t i = 0; i < n; ++i) {
            const char c = buffer[i];
            if (c == 0x7f || c == 0x08) {
                while (!line.isEmpty() && (line.back() & 0xc0) == 0x80)
                    line.chop(1); // continuation bytes of the last character
                line.chop(1);
            } else if (c == 0x15) {
                line.clear();
            } else if (quint8(c) >= 0x20) {
                line.append(c);
                if ((c & 0x80) && i + 1 < n && (buffer[i + 1] & 0xc0) == 0x80)
                    continue; // report whole characters only
            } else {
                continue;
            }
            const QByteArray report = textLine(QString::fromUtf8(line), at);
            if (::write(out, report.constData(), std::size_t(report.size())) < 0)
                return 1;
        }
    }
}

// The GTK field: one entry that reports its text after every change, stamped first thing in the handler.
const char* gtkProbe = R"PY(
import sys, json, time, gi
gi.require_version("Gtk", "3.0")
from gi.repository import Gtk
def changed(entry):
    at = time.clock_gettime_ns(time.CLOCK_MONOTONIC)
    sys.stdout.write("TEXT " + json.dumps(entry.get_text(), ensure_ascii=False) + "\nTIME %d\n" % at)
    sys.stdout.flush()
window = Gtk.Window(title="road gtk")
entry = Gtk.Entry()
entry.connect("changed", changed)
window.add(entry)
window.set_default_size(400, 60)
window.connect("destroy", Gtk.main_quit)
window.show_all()
entry.grab_focus()
print("READY", flush=True)
Gtk.main()
)PY";

// Key presses and releases as the X server processes them, stamped on arrival: where the paste chord was posted,
// and how long the typist held the last key.
class KeyPressRecorder {
public:
    bool start(const QByteArray& display) {
        control_ = xcb_connect(display.constData(), nullptr);
        data_ = xcb_connect(display.constData(), nullptr);
        if (xcb_connection_has_error(control_) || xcb_connection_has_error(data_))
            return false;
        context_ = xcb_generate_id(control_);
        xcb_record_range_t ranges[2]{};
        ranges[0].device_events.first = XCB_KEY_PRESS;
        ranges[0].device_events.last = XCB_KEY_RELEASE;
        // With QUILLMARK_ROAD_TRACE the selection traffic too: who asked, who answered, and when.
        const bool trace = qEnvironmentVariableIsSet("QUILLMARK_ROAD_TRACE");
        ranges[1].core_requests.first = XCB_INTERN_ATOM;
        ranges[1].core_requests.last = XCB_SEND_EVENT;
        xcb_record_client_spec_t clients = XCB_RECORD_CS_ALL_CLIENTS;
        xcb_generic_error_t* error = xcb_request_check(
            control_, xcb_record_create_context_checked(control_, context_, 0, 1, trace ? 2 : 1, &clients, ranges));
        if (error) {
            std::free(error);
            return false;
        }
        thread_ = std::thread([this] {
            xcb_record_enable_context_cookie_t cookie = xcb_record_enable_context(data_, context_);
            while (auto* reply = xcb_record_enable_context_reply(data_, cookie, nullptr)) {
                const qint64 at = monotonicNs();
                const uint8_t* bytes = xcb_record_enable_context_data(reply);
                const int length = xcb_record_enable_context_data_length(reply);
                if (reply->category == 0 /* from the server */) {
                    std::lock_guard lock(mutex_);
                    for (int i = 0; i + 32 <= length; i += 32)
                        if (const int type = bytes[i] & 0x7f; type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE)
                            keys_.push_back({at, bytes[i + 1], type == XCB_KEY_PRESS});
                } else if (reply->category == 1 /* from a client; traced only */ && length >= 4) {
                    std::lock_guard lock(mutex_);
                    for (int i = 0; i + 4 <= length;) {
                        requests_.push_back({at, bytes[i], reply->xid_base});
                        const int words = bytes[i + 2] | (bytes[i + 3] << 8);
                        if (words == 0)
                            break;
                        i += words * 4;
                    }
                }
                const bool ended = reply->category == 5 /* end of data */;
                std::free(reply);
                if (ended)
                    break;
            }
        });
        return true;
    }
    ~KeyPressRecorder() {
        if (thread_.joinable()) {
            xcb_record_disable_context(control_, context_);
            xcb_flush(control_);
            thread_.join();
        }
        if (control_)
            xcb_disconnect(control_);
        if (data_)
            xcb_disconnect(data_);
    }
    // The presses (or releases) of one of `keycodes` between `from` and `to` (monotonic ns), in order.
    std::vector<qint64> presses(const std::vector<uint8_t>& keycodes, qint64 from, qint64 to, bool press = true) {
        std::lock_guard lock(mutex_);
        std::vector<qint64> found;
        for (const Key& key : keys_)
            if (key.press == press && key.at >= from && key.at <= to &&
                std::find(keycodes.begin(), keycodes.end(), key.code) != keycodes.end())
                found.push_back(key.at);
        return found;
    }

    // Everything recorded between `from` and `to`, a line each, in ms after `zero`.
    QStringList trace(qint64 from, qint64 to, qint64 zero) {
        std::lock_guard lock(mutex_);
        QStringList lines;
        for (const Key& key : keys_)
            if (key.at >= from && key.at <= to)
                lines.append(QStringLiteral("%1 key %2 %3")
                                 .arg(double(key.at - zero) / 1e6, 7, 'f', 2)
                                 .arg(key.code)
                                 .arg(key.press ? QStringLiteral("down") : QStringLiteral("up")));
        for (const Request& request : requests_)
            if (request.at >= from && request.at <= to)
                lines.append(QStringLiteral("%1 request %2 from %3")
                                 .arg(double(request.at - zero) / 1e6, 7, 'f', 2)
                                 .arg(request.opcode)
                                 .arg(request.client, 0, 16));
        return lines;
    }

private:
    xcb_connection_t* control_ = nullptr;
    xcb_connection_t* data_ = nullptr;
    xcb_record_context_t context_ = 0;
    std::thread thread_;
    std::mutex mutex_;

    struct Key {
        qint64 at;
        uint8_t code;
        bool press;
    };
    std::vector<Key> keys_;
    struct Request {
        qint64 at;
        uint8_t opcode;
        uint32_t client;
    };
    std::vector<Request> requests_;
};

double percentile(std::vector<double> values, double p) {
    if (values.empty())
        return std::nan("");
    std::sort(values.begin(), values.end());
    const double rank = p * double(values.size() - 1);
    const auto low = std::size_t(rank);
    const auto high = std::min(low + 1, values.size() - 1);
    return values[low] + (values[high] - values[low]) * (rank - double(low));
}

enum class Field { qt, qtAccessible, gtk, xterm };
enum class Expander { quillmark, peerClipboard, peerTyping };
// How the keys are typed: `quick` is `xdotool type` at its own pace (each key held some 3 ms, the next pressed
// 3 ms after the release), `held` a typist's (each key held 12 ms, the next pressed 4 ms after the release).
enum class Keys { quick, held };
// How the program was started: `returning` by a user who has been through the onboarding (its window closed
// again, the program in the tray), `firstStart` on a fresh profile, its onboarding window left open (its demo
// playing) while the user types elsewhere.
enum class Start { returning, firstStart };

// The desktop, the program under measurement and the fields, shared by the benchmarks in registration order.
class Road {
public:
    bool begin(QString* why) {
        if (started_)
            return desktopOk_ || (*why = desktop_.errorString(), false);
        started_ = true;
        qunsetenv("NO_AT_BRIDGE");
        desktopOk_ = home_.isValid() && desktop_.start();
        if (!desktopOk_) {
            *why = desktop_.errorString();
            return false;
        }
        for (const char* folder : {"config", "data", "cache", "runtime", "peer-config"})
            QDir().mkpath(home_.filePath(QString::fromLatin1(folder)));
        QFile::setPermissions(home_.filePath(QStringLiteral("runtime")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile clipboard(home_.filePath(QStringLiteral("clipboard.bin")));
        QFile selection(home_.filePath(QStringLiteral("selection.bin")));
        if (!clipboard.open(QIODevice::WriteOnly) || !selection.open(QIODevice::WriteOnly))
            return false;
        clipboard.write(userClipboard);
        selection.write(userSelection);
        Display* display = XOpenDisplay(desktop_.displayNameUtf8().constData());
        if (display) {
            pasteKeys_ = {uint8_t(XKeysymToKeycode(display, XK_v)), uint8_t(XKeysymToKeycode(display, XK_Insert))};
            deleteKeys_ = {uint8_t(XKeysymToKeycode(display, XK_BackSpace))};
            lastKeys_ = {uint8_t(XKeysymToKeycode(display, XK_o)), uint8_t(XKeysymToKeycode(display, XK_t))};
            XCloseDisplay(display);
        }
        recorderOk_ = recorder_.start(desktop_.displayNameUtf8());
        return true;
    }

    // Makes `expander` the one running (the others stopped), our program started as `start` says (the peer
    // always runs as configured); false with the reason when it cannot run.
    bool use(Expander expander, Start start, QString* why) {
        const bool peer = expander != Expander::quillmark;
        if (peer)
            start = Start::returning;
        if (running_ && current_ == expander && currentStart_ == start)
            return true;
        if (running_) {
            running_->stop(5s);
            running_ = nullptr;
        }
        current_ = expander;
        currentStart_ = start;
        if (!peer)
            return startQuillmark(start, why);
        if (findProgram(QStringLiteral("autokey-gtk")).isEmpty()) {
            *why = QStringLiteral("the peer autokey-gtk is not installed (apt-get install autokey-gtk to compare)");
            return false;
        }
        return startPeer(expander == Expander::peerTyping, why);
    }

    void measure(benchmark::State& state, Expander expander, Field field, Keys keys, Start start) {
        QString why;
        if (!begin(&why) || !use(expander, start, &why)) {
            state.SkipWithError(why.toUtf8().constData());
            return;
        }
        Target target;
        if (!startField(field, target, &why)) {
            state.SkipWithError(why.toUtf8().constData());
            return;
        }
        const bool terminal = field == Field::xterm;
        const QString typed = QStringLiteral("hello ") + trigger(terminal);
        std::vector<double> total, untilDelete, deleting, toChord, chordToText, toText, backlog, hold;
        int clipboardOk = 0;
        QString lastFailure;
        QStringList failedRuns;
        for (auto _ : state) {
            // The road knows the field is in front once a first expansion goes through.
            if (!warmUp(target, terminal)) {
                state.SkipWithError(
                    ("no expansion in the field; it shows \"" + target.text() + "\"; " + running_->output().right(400))
                        .toUtf8()
                        .constData());
                return;
            }
            for (int run = 0; run < runs; ++run) {
                if (!clear(target, terminal)) {
                    state.SkipWithError(("could not clear the field before run " + QString::number(run + 1) +
                                         "; it shows \"" + target.text() + "\"")
                                            .toUtf8()
                                            .constData());
                    return;
                }
                if (!ownSelections(terminal)) {
                    state.SkipWithError("another client could not take the clipboard");
                    return;
                }
                const std::size_t before = target.changes().size();
                const qint64 typing = monotonicNs();
                type(typed, keys);
                if (!waitUntil([&] { return target.text() == expanded; }, 10s)) {
                    lastFailure = target.text(); // the run is missing from `runs`
                    failedRuns.append(QString::number(run + 1));
                    continue;
                }
                const std::vector<Change> all = target.changes();
                qint64 lastKey = 0, shown = 0, firstDeleteShown = 0, lastDeleteShown = 0;
                for (std::size_t i = before; i < all.size(); ++i) {
                    const Change& c = all[i];
                    if (c.text == typed)
                        lastKey = c.ns;
                    else if (lastKey && !firstDeleteShown && c.text == typed.chopped(1))
                        firstDeleteShown = c.ns;
                    else if (firstDeleteShown && !lastDeleteShown && c.text == QStringLiteral("hello "))
                        lastDeleteShown = c.ns;
                    else if (c.text == expanded)
                        shown = c.ns;
                }
                if (!lastKey || !shown) { // the field's report missed a step: not timed
                    failedRuns.append(QString::number(run + 1));
                    continue;
                }
                total.push_back(double(shown - lastKey) / 1e6);
                // The Deletes and the chord as the server took them in: the field may draw them later. Keys sent
                // to the window directly (the peer's) never reach that stream: then the field's view it is.
                const std::vector<qint64> deletes = recorder_.presses(deleteKeys_, typing, shown);
                const std::vector<qint64> chords = recorder_.presses(pasteKeys_, typing, shown);
                if (!deletes.empty()) {
                    untilDelete.push_back(double(deletes.front() - lastKey) / 1e6);
                    deleting.push_back(double(deletes.back() - deletes.front()) / 1e6);
                } else if (firstDeleteShown && lastDeleteShown) {
                    untilDelete.push_back(double(firstDeleteShown - lastKey) / 1e6);
                    deleting.push_back(double(lastDeleteShown - firstDeleteShown) / 1e6);
                    toText.push_back(double(shown - lastDeleteShown) / 1e6);
                }
                if (!deletes.empty() && !chords.empty()) {
                    toChord.push_back(double(chords.back() - deletes.back()) / 1e6);
                    chordToText.push_back(double(shown - chords.back()) / 1e6);
                    if (lastDeleteShown)
                        backlog.push_back(double(lastDeleteShown - chords.back()) / 1e6);
                }
                if (qEnvironmentVariableIsSet("QUILLMARK_ROAD_TRACE")) {
                    QStringList lines = recorder_.trace(lastKey - 5'000'000, shown, lastKey);
                    for (std::size_t i = before; i < all.size(); ++i)
                        if (all[i].ns >= lastKey)
                            lines.append(QStringLiteral("%1 field \"%2\"")
                                             .arg(double(all[i].ns - lastKey) / 1e6, 7, 'f', 2)
                                             .arg(all[i].text));
                    std::stable_sort(lines.begin(), lines.end(), [](const QString& a, const QString& b) {
                        return a.split(' ', Qt::SkipEmptyParts).first().toDouble() <
                               b.split(' ', Qt::SkipEmptyParts).first().toDouble();
                    });
                    std::fprintf(stderr, "run %d zero %lld\n%s\n", run + 1, (long long)lastKey,
                                 qPrintable(lines.join(QLatin1Char('\n'))));
                }
                clipboardOk += selectionsCameBack(terminal) ? 1 : 0;
                // How long the typist held the last key, as the server took its press and release (by now the
                // release has come, also where the text came first).
                const std::vector<qint64> lastPress = recorder_.presses(lastKeys_, typing, shown);
                if (!lastPress.empty()) {
                    const std::vector<qint64> released =
                        recorder_.presses(lastKeys_, lastPress.back(), monotonicNs(), false);
                    if (!released.empty())
                        hold.push_back(double(released.front() - lastPress.back()) / 1e6);
                }
                // Rounds are spaced out for both programs alike: the peer finishes an expansion on its own
                // threads a while after its clipboard came back, and drops keys typed meanwhile.
                std::this_thread::sleep_for(500ms);
            }
        }
        target.process->stop();
        state.counters["median_ms"] = percentile(total, 0.5);
        state.counters["p90_ms"] = percentile(total, 0.9);
        state.counters["until_first_delete_ms"] = percentile(untilDelete, 0.5);
        state.counters["deletes_ms"] = percentile(deleting, 0.5);
        state.counters["delete_to_chord_ms"] = toChord.empty() ? 0 : percentile(toChord, 0.5);
        state.counters["chord_to_text_ms"] = chordToText.empty() ? 0 : percentile(chordToText, 0.5);
        if (!backlog.empty()) // how long the field was still drawing Deletes after the chord reached the server
            state.counters["chord_to_last_delete_shown_ms"] = percentile(backlog, 0.5);
        if (!toText.empty()) // Deletes seen only by the field: from the last one shown to the text
            state.counters["delete_shown_to_text_ms"] = percentile(toText, 0.5);
        if (!hold.empty())
            state.counters["last_key_held_ms"] = percentile(hold, 0.5);
        state.counters["clipboard_ok"] = clipboardOk;
        state.counters["runs"] = double(total.size());
        if (!recorderOk_)
            state.SetLabel("no RECORD stream: the paste chord is not timed");
        else if (!lastFailure.isNull())
            state.SetLabel(("run " + failedRuns.join(QLatin1Char(',')) + " of " + QString::number(runs) +
                            " failed; the last left \"" + lastFailure + "\"")
                               .toStdString());
    }

private:
    struct Change {
        QString text;
        qint64 ns = 0;
    };
    struct Target {
        ChildProcess* process = nullptr;
        QString file; // the terminal probe writes here; the other fields write to their standard output
        std::vector<Change> changes() {
            std::vector<Change> result;
            QList<QByteArray> lines;
            if (file.isEmpty()) {
                lines = process->lines();
            } else {
                QFile in(file);
                if (in.open(QIODevice::ReadOnly))
                    lines = in.readAll().split('\n');
            }
            for (const QByteArray& line : lines) {
                if (line.startsWith("TEXT "))
                    result.push_back({QJsonDocument::fromJson("[" + line.mid(5) + "]").array().at(0).toString(), 0});
                else if (line.startsWith("TIME ") && !result.empty())
                    result.back().ns = line.mid(5).toLongLong();
            }
            return result;
        }
        QString text() {
            const std::vector<Change> all = changes();
            return all.empty() ? QString() : all.back().text;
        }
    };

    static QString findProgram(const QString& program) {
        for (const QString& dir : qEnvironmentVariable("PATH").split(QLatin1Char(':')))
            if (QFileInfo(dir + QLatin1Char('/') + program).isExecutable())
                return dir + QLatin1Char('/') + program;
        return {};
    }

    QStringList homeEnvironment(const QString& config, const QString& data = QStringLiteral("data")) const {
        return {QStringLiteral("QT_QPA_PLATFORM=xcb"),
                QStringLiteral("XDG_CONFIG_HOME=") + home_.filePath(config),
                QStringLiteral("XDG_DATA_HOME=") + home_.filePath(data),
                QStringLiteral("XDG_CACHE_HOME=") + home_.filePath(QStringLiteral("cache")),
                QStringLiteral("XDG_RUNTIME_DIR=") + home_.filePath(QStringLiteral("runtime")),
                QStringLiteral("ASAN_OPTIONS=detect_leaks=0")};
    }

    // The program's visible windows (none: empty).
    QList<QByteArray> programWindows() {
        QByteArray windows;
        desktop_.run(QStringLiteral("xdotool"),
                     {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                      QString::number(running_->pid())},
                     &windows);
        windows = windows.trimmed();
        return windows.isEmpty() ? QList<QByteArray>{} : windows.split('\n');
    }

    // Asks each of the program's windows to close, as a window manager's close button does.
    void closeProgramWindows() {
        Display* display = XOpenDisplay(desktop_.displayNameUtf8().constData());
        if (!display)
            return;
        const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
        const Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
        for (const QByteArray& id : programWindows()) {
            XEvent event{};
            event.xclient.type = ClientMessage;
            event.xclient.window = Window(id.toULongLong());
            event.xclient.message_type = protocols;
            event.xclient.format = 32;
            event.xclient.data.l[0] = long(deleteWindow);
            event.xclient.data.l[1] = CurrentTime;
            XSendEvent(display, event.xclient.window, False, NoEventMask, &event);
        }
        XCloseDisplay(display);
    }

    bool startQuillmark(Start start, QString* why) {
        const bool first = start == Start::firstStart;
        const QString config = first ? QStringLiteral("config-first") : QStringLiteral("config");
        if (!first) // a user who has been here before
            quillmark::FileUserDefaults(home_.filePath(config + QStringLiteral("/quillmark/defaults.json")))
                .set(QStringLiteral("hasCompletedOnboarding"), true);
        ChildProcess::Options options;
        options.extraEnvironment =
            homeEnvironment(config, first ? QStringLiteral("data-first") : QStringLiteral("data"));
        options.extraEnvironment << QStringLiteral("QT_LOGGING_RULES=app.quillmark.*.info=true");
        const qint64 launched = monotonicNs();
        // QUILLMARK_ROAD_PROGRAM names another build of the program, to compare two builds on one harness.
        const QString program = qEnvironmentVariable("QUILLMARK_ROAD_PROGRAM", QStringLiteral(QUILLMARK_APP_PROGRAM));
        running_ = desktop_.spawn(QStringLiteral("/bin/sh"),
                                  {QStringLiteral("-c"), QStringLiteral("exec \"$0\" \"$@\" 2>&1"), program}, options);
        if (!running_ || !waitUntil([&] { return running_->output().contains("Expansion readiness: ready"); }, 60s)) {
            *why = QStringLiteral("quillmark did not get ready: ") +
                   QString::fromUtf8(running_ ? running_->output().right(600) : QByteArray());
            return false;
        }
        std::fprintf(stderr, "quillmark: launch to ready %.0f ms (fresh library; measured here, not a counter)\n",
                     double(monotonicNs() - launched) / 1e6);
        // A launch by the user shows a window (the welcome window on a first start, the library afterwards),
        // which takes the keyboard when it maps: possibly after the warm-up put the field in front, taking the
        // keys of the first run. It is waited for here instead.
        const bool shown = waitUntil([&] { return !programWindows().isEmpty(); }, 10s);
        if (!first && shown) {
            // The returning user closes the library window and works elsewhere, the program in the tray.
            closeProgramWindows();
            if (!waitUntil([&] { return programWindows().isEmpty(); }, 10s)) {
                *why = QStringLiteral("the library window did not close");
                return false;
            }
        } else if (first && !shown) {
            *why = QStringLiteral("the first start showed no welcome window");
            return false;
        }
        std::this_thread::sleep_for(500ms);
        return true;
    }

    // The peer with one phrase, ";hello", expanding as soon as it is typed (as ours does), in `typing` mode
    // or through the clipboard with the chord each field pastes with.
    bool startPeer(bool typing, QString* why) {
        const QString config = typing ? QStringLiteral("peer-typing") : QStringLiteral("peer-clipboard");
        const QString folder = home_.filePath(config + QStringLiteral("/autokey/data/road"));
        QDir().mkpath(folder);
        const auto write = [](const QString& path, const QByteArray& bytes) {
            QFile file(path);
            return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
        };
        const QJsonObject hotkey{{QStringLiteral("modifiers"), QJsonArray{}}, {QStringLiteral("hotKey"), QJsonValue()}};
        const QJsonObject filter{{QStringLiteral("regex"), QJsonValue()}, {QStringLiteral("isRecursive"), false}};
        const auto abbreviation = [](const QJsonArray& abbreviations) {
            return QJsonObject{{QStringLiteral("abbreviations"), abbreviations},
                               {QStringLiteral("backspace"), true},
                               {QStringLiteral("ignoreCase"), false},
                               {QStringLiteral("immediate"), true},
                               {QStringLiteral("triggerInside"), false},
                               {QStringLiteral("wordChars"), QStringLiteral("[\\w]")}};
        };
        const auto phrase = [&](const QString& name, const QString& trigger, const QJsonValue& mode) {
            const QJsonObject json{{QStringLiteral("type"), QStringLiteral("phrase")},
                                   {QStringLiteral("description"), name},
                                   {QStringLiteral("modes"), QJsonArray{1}},
                                   {QStringLiteral("usageCount"), 0},
                                   {QStringLiteral("prompt"), false},
                                   {QStringLiteral("omitTrigger"), false},
                                   {QStringLiteral("matchCase"), false},
                                   {QStringLiteral("showInTrayMenu"), false},
                                   {QStringLiteral("abbreviation"), abbreviation(QJsonArray{trigger})},
                                   {QStringLiteral("hotkey"), hotkey},
                                   {QStringLiteral("filter"), filter},
                                   {QStringLiteral("sendMode"), typing ? QJsonValue(QStringLiteral("kb")) : mode}};
            return write(folder + QLatin1Char('/') + name + QStringLiteral(".txt"),
                         "Hello! Thanks for reaching out.") &&
                   write(folder + QStringLiteral("/.") + name + QStringLiteral(".json"), QJsonDocument(json).toJson());
        };
        const QJsonObject folderJson{{QStringLiteral("type"), QStringLiteral("folder")},
                                     {QStringLiteral("title"), QStringLiteral("road")},
                                     {QStringLiteral("modes"), QJsonArray{}},
                                     {QStringLiteral("usageCount"), 0},
                                     {QStringLiteral("showInTrayMenu"), false},
                                     {QStringLiteral("abbreviation"), abbreviation(QJsonArray{})},
                                     {QStringLiteral("hotkey"), hotkey},
                                     {QStringLiteral("filter"), filter}};
        const QJsonObject settings{{QStringLiteral("isFirstRun"), false},
                                   {QStringLiteral("serviceRunning"), true},
                                   {QStringLiteral("showTrayIcon"), false},
                                   // The BackSpace that clears the field between runs would take the last
                                   // expansion back instead.
                                   {QStringLiteral("undoUsingBackspace"), false},
                                   {QStringLiteral("interfaceType"), QStringLiteral("XRecord")}};
        const QJsonObject global{{QStringLiteral("version"), QStringLiteral("0.95.10")},
                                 {QStringLiteral("userCodeDir"), QJsonValue()},
                                 {QStringLiteral("settings"), settings},
                                 {QStringLiteral("folders"), QJsonArray{}},
                                 {QStringLiteral("toggleServiceHotkey"),
                                  QJsonObject{{QStringLiteral("modifiers"),
                                               QJsonArray{QStringLiteral("<super>"), QStringLiteral("<shift>")}},
                                              {QStringLiteral("hotKey"), QStringLiteral("k")},
                                              {QStringLiteral("enabled"), false}}},
                                 {QStringLiteral("configHotkey"),
                                  QJsonObject{{QStringLiteral("modifiers"), QJsonArray{QStringLiteral("<super>")}},
                                              {QStringLiteral("hotKey"), QStringLiteral("k")},
                                              {QStringLiteral("enabled"), false}}}};
        if (!write(folder + QStringLiteral("/.folder.json"), QJsonDocument(folderJson).toJson()) ||
            !phrase(QStringLiteral("hello"), QStringLiteral(";hello"), QStringLiteral("<ctrl>+v")) ||
            !phrase(QStringLiteral("hello-terminal"), QStringLiteral(";hellt"), QJsonValue()) ||
            !write(home_.filePath(config + QStringLiteral("/autokey/autokey.json")), QJsonDocument(global).toJson())) {
            *why = QStringLiteral("could not write the peer's configuration");
            return false;
        }
        ChildProcess::Options options;
        options.extraEnvironment = homeEnvironment(config);
        options.quietStderr = true;
        running_ = desktop_.spawn(QStringLiteral("autokey-gtk"), {QStringLiteral("--verbose")}, options);
        // The peer says nothing when it is ready: the warm-up expansion tells.
        if (!running_) {
            *why = QStringLiteral("autokey-gtk did not start");
            return false;
        }
        return true;
    }

    bool startField(Field field, Target& target, QString* why) {
        ChildProcess::Options options;
        options.extraEnvironment = {QStringLiteral("QT_QPA_PLATFORM=xcb")};
        if (field == Field::qt || field == Field::qtAccessible) {
            options.extraEnvironment << QStringLiteral("QT_ACCESSIBILITY=1");
            if (field == Field::qtAccessible)
                options.extraEnvironment << QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1");
            else
                options.extraEnvironment << QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON");
            target.process =
                desktop_.spawn(DesktopSession::targetWindowProgram(), {QStringLiteral("--timestamps")}, options);
        } else if (field == Field::gtk) {
            const QString script = home_.filePath(QStringLiteral("gtk_entry.py"));
            QFile file(script);
            if (!file.open(QIODevice::WriteOnly) || file.write(gtkProbe) < 0) {
                *why = QStringLiteral("could not write the GTK field");
                return false;
            }
            file.close();
            if (!desktop_.run(QStringLiteral("/usr/bin/python3"),
                              {QStringLiteral("-c"), QStringLiteral("import gi; gi.require_version('Gtk', '3.0'); "
                                                                    "from gi.repository import Gtk")})) {
                *why = QStringLiteral("no GTK field: python3-gi and gir1.2-gtk-3.0 are not installed");
                return false;
            }
            target.process = desktop_.spawn(QStringLiteral("/usr/bin/python3"), {script}, options);
        } else {
            target.file = home_.filePath(QStringLiteral("terminal-%1.txt").arg(++terminals_));
            target.process = desktop_.spawn(QStringLiteral("xterm"),
                                            {QStringLiteral("-e"), QCoreApplication::applicationFilePath(),
                                             QStringLiteral("--tty-probe"), target.file},
                                            ChildProcess::Options{true, true, {}});
        }
        if (!target.process) {
            *why = QStringLiteral("the field did not start");
            return false;
        }
        const bool ready = waitUntil(
            [&] {
                if (!target.file.isEmpty()) {
                    QFile in(target.file);
                    return in.open(QIODevice::ReadOnly) && in.readAll().startsWith("READY");
                }
                const QList<QByteArray> lines = target.process->lines();
                return std::any_of(lines.begin(), lines.end(),
                                   [](const QByteArray& line) { return line.startsWith("READY"); });
            },
            20s);
        if (!ready || !focus(target.process->pid())) {
            *why = QStringLiteral("the field did not get the keyboard focus");
            return false;
        }
        return true;
    }

    // Gives the keyboard to the window of `pid` (there is no window manager) and waits until the server says so.
    bool focus(pid_t pid) {
        return waitUntil(
            [&] {
                QByteArray windows;
                desktop_.run(QStringLiteral("xdotool"),
                             {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                              QString::number(pid)},
                             &windows);
                const QByteArray window = windows.trimmed().split('\n').first();
                if (window.isEmpty())
                    return false;
                desktop_.run(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), QString::fromUtf8(window)});
                QByteArray focused;
                return desktop_.run(QStringLiteral("xdotool"), {QStringLiteral("getwindowfocus")}, &focused) &&
                       focused.trimmed() == window;
            },
            20s);
    }

    // The peer pastes into xterm only with a phrase of its own (primary selection and the middle button).
    QString trigger(bool terminal) const {
        return terminal && current_ != Expander::quillmark ? QStringLiteral(";hellt") : QStringLiteral(";hello");
    }

    void type(const QString& text, Keys keys = Keys::quick) {
        if (keys == Keys::quick) {
            desktop_.run(QStringLiteral("xdotool"), {QStringLiteral("type"), text});
            return;
        }
        // Each key held 12 ms and let go 4 ms before the next, in one xdotool run (its own work between the steps
        // comes on top). `type --delay` holds a key only a quarter of its delay.
        QStringList arguments;
        for (const QChar c : text) {
            const QString key = c == QLatin1Char(' ')   ? QStringLiteral("space")
                                : c == QLatin1Char(';') ? QStringLiteral("semicolon")
                                                        : QString(c);
            if (!arguments.isEmpty())
                arguments << QStringLiteral("sleep") << QStringLiteral("0.004");
            arguments << QStringLiteral("keydown") << QStringLiteral("--delay") << QStringLiteral("0") << key
                      << QStringLiteral("sleep") << QStringLiteral("0.012") << QStringLiteral("keyup")
                      << QStringLiteral("--delay") << QStringLiteral("0") << key;
        }
        desktop_.run(QStringLiteral("xdotool"), arguments);
    }

    bool clear(Target& target, bool terminal) {
        if (terminal)
            desktop_.run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+u")});
        else
            desktop_.run(QStringLiteral("xdotool"),
                         {QStringLiteral("key"), QStringLiteral("ctrl+a"), QStringLiteral("BackSpace")});
        return waitUntil([&] { return target.text().isEmpty(); }, 5s);
    }

    bool warmUp(Target& target, bool terminal) {
        // Spaced from the first run as the runs are from each other: keys typed while the warm-up's expansion
        // still waits to restore the clipboard are dropped, by design.
        const auto spaced = [](bool expanded) {
            std::this_thread::sleep_for(500ms);
            return expanded;
        };
        return spaced(waitUntil(
            [&] {
                focus(target.process->pid()); // a window of the program's first launch may have taken it
                clear(target, terminal);
                type(trigger(terminal));
                return waitUntil([&] { return target.text() == QStringLiteral("Hello! Thanks for reaching out."); },
                                 3s);
            },
            60s));
    }

    QByteArray selection(const QString& which) {
        QByteArray out;
        desktop_.run(QStringLiteral("xclip"), {QStringLiteral("-o"), QStringLiteral("-selection"), which}, &out, 2s);
        return out;
    }

    // Another client owns the clipboard (and the primary selection for the terminal): xclip in the foreground,
    // serving until someone else takes the selection.
    bool ownSelections(bool terminal) {
        for (ChildProcess* owner : owners_)
            owner->stop(100ms);
        owners_.clear();
        const auto own = [&](const QString& which, const QString& file, const QByteArray& bytes) {
            ChildProcess* owner = desktop_.spawn(QStringLiteral("xclip"),
                                                 {QStringLiteral("-quiet"), QStringLiteral("-selection"), which,
                                                  QStringLiteral("-i"), home_.filePath(file)},
                                                 ChildProcess::Options{true, true, {}});
            if (owner)
                owners_.push_back(owner);
            return owner && waitUntil([&] { return selection(which) == bytes; }, 5s);
        };
        return own(QStringLiteral("clipboard"), QStringLiteral("clipboard.bin"), userClipboard) &&
               (!terminal || own(QStringLiteral("primary"), QStringLiteral("selection.bin"), userSelection));
    }

    bool selectionsCameBack(bool terminal) {
        // The restore follows the paste once the target has stopped asking for it for a while (150 ms for these
        // fields). A look of ours is such a question: looks spaced closer than that would keep the pasted text
        // there up to the program's longest wait in every run, and pass the deadline on a busy machine.
        return waitUntil(
            [&] {
                std::this_thread::sleep_for(200ms);
                return selection(QStringLiteral("clipboard")) == userClipboard &&
                       (!terminal || selection(QStringLiteral("primary")) == userSelection);
            },
            4s);
    }

    bool started_ = false;
    bool desktopOk_ = false;
    bool recorderOk_ = false;
    QTemporaryDir home_;
    DesktopSession desktop_;
    KeyPressRecorder recorder_;
    std::vector<uint8_t> pasteKeys_;
    std::vector<uint8_t> deleteKeys_;
    std::vector<uint8_t> lastKeys_; // the last key of either trigger
    ChildProcess* running_ = nullptr;
    Expander current_ = Expander::quillmark;
    Start currentStart_ = Start::returning;
    std::vector<ChildProcess*> owners_;
    int terminals_ = 0;
};

Road* road = nullptr;

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--tty-probe") == 0)
        return ttyProbe(argv[2]);
    QCoreApplication app(argc, argv);
    Road theRoad;
    road = &theRoad;
    const struct {
        const char* name;
        Expander expander;
        Field field;
        Keys keys = Keys::quick;
        Start start = Start::returning;
    } rows[] = {
        {"quillmark/qt", Expander::quillmark, Field::qt},
        {"quillmark/qt_accessible", Expander::quillmark, Field::qtAccessible},
        {"quillmark/gtk", Expander::quillmark, Field::gtk},
        {"quillmark/xterm", Expander::quillmark, Field::xterm},
        {"quillmark/qt_typing_on", Expander::quillmark, Field::qt, Keys::held},
        {"quillmark/qt_accessible_typing_on", Expander::quillmark, Field::qtAccessible, Keys::held},
        {"quillmark/qt_first_start_onboarding_open", Expander::quillmark, Field::qt, Keys::held, Start::firstStart},
        {"quillmark/qt_accessible_first_start_onboarding_open", Expander::quillmark, Field::qtAccessible, Keys::held,
         Start::firstStart},
        {"peer_clipboard/qt", Expander::peerClipboard, Field::qt},
        {"peer_clipboard/qt_accessible", Expander::peerClipboard, Field::qtAccessible},
        {"peer_clipboard/gtk", Expander::peerClipboard, Field::gtk},
        {"peer_clipboard/xterm", Expander::peerClipboard, Field::xterm},
        {"peer_clipboard/qt_typing_on", Expander::peerClipboard, Field::qt, Keys::held},
        {"peer_clipboard/qt_accessible_typing_on", Expander::peerClipboard, Field::qtAccessible, Keys::held},
        {"peer_typing/qt", Expander::peerTyping, Field::qt},
        {"peer_typing/qt_typing_on", Expander::peerTyping, Field::qt, Keys::held},
    };
    for (const auto& row : rows)
        benchmark::RegisterBenchmark(
            row.name, [expander = row.expander, field = row.field, keys = row.keys, start = row.start](
                          benchmark::State& state) { road->measure(state, expander, field, keys, start); })
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
