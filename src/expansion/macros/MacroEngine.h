#pragma once

#include "expansion/macros/DateMacros.h"
#include "expansion/macros/KeyAction.h"
#include "expansion/macros/MacroResult.h"
#include "expansion/macros/NestedSnippets.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace quillmark {

// Where the expanding snippet's content came from.
enum class ContentOrigin {
    local,
    // The shared-library cache: text from it never becomes a key press, a caret mark or a clipboard read; such
    // tokens stay in the text as written, whatever pass produced them.
    sharedCache,
};

// Reads the clipboard's plain text (empty when it holds none). Called at most once per expansion and only when
// an active "%clipboard" occurs. The clipboard lives on the main thread: an implementation called from a worker
// hops there, and expansion must never run inside a blocking wait on the main thread.
using ClipboardTextProvider = std::function<QString()>;

struct MacroOptions {
    ContentOrigin origin = ContentOrigin::local;
    // Null reads as an empty clipboard.
    ClipboardTextProvider clipboardText;
    // None: the user's calendar, time zone and locale at the moment of the call.
    std::optional<DateContext> dates;
};

// Turns a snippet's content into the text to insert plus its key presses, caret, selection mark, fill-in
// fields and the nested names met. Never fails: what no pass recognises stays as typed.
MacroResult expandMacros(const QString& content, const NestedSnippetLookup& lookup, const QDateTime& baseDate,
                         const MacroOptions& options = {});

// After a token of `length` characters was removed at `position`, later key actions move left by the length
// but not below the position.
QList<KeyAction> shiftKeyActions(qsizetype position, qsizetype length, QList<KeyAction> actions);

} // namespace quillmark
