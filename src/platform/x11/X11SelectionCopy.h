#pragma once

#include "platform/Pasteboard.h"

#include <QByteArray>
#include <QList>

#include <chrono>
#include <memory>
#include <optional>

namespace quillmark {

// Copies what the owner of one X selection offers, over a connection of its own, so that it can run on any
// thread while the GUI thread posts keys. Formats are named and their bytes given as Qt's clipboard gives
// them to X11Pasteboard::snapshot (UTF8_STRING, STRING and TEXT as "text/plain", every other target under its
// own name), so both copies restore alike. Where Qt would convert bytes in a way not repeated here (UTF-16
// HTML or URI lists, images as pixmaps, text ending in NUL or not in UTF-8), the answer is none and the caller
// copies through Qt. Formats not fetched by `deadline` are left out, as snapshot() leaves them out; an owner
// that has not even named its formats by then gives an empty copy.
//
// The connection is kept from one copy to the next (a copy costs its round trips only), and dropped after a
// copy that went wrong. One copy at a time, on any one thread at a time.
class X11SelectionCopier {
public:
    // `display`: the X display name (empty: $DISPLAY).
    explicit X11SelectionCopier(QByteArray display);
    ~X11SelectionCopier();
    X11SelectionCopier(const X11SelectionCopier&) = delete;
    X11SelectionCopier& operator=(const X11SelectionCopier&) = delete;

    // `primary`: PRIMARY instead of CLIPBOARD.
    std::optional<QList<PasteboardItem>> copy(bool primary, std::chrono::steady_clock::time_point deadline);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// One copy over a connection made for it.
std::optional<QList<PasteboardItem>> copySelectionOverOwnConnection(const QByteArray& display, bool primary,
                                                                    std::chrono::steady_clock::time_point deadline);

} // namespace quillmark
