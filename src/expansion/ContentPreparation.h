#pragma once

#include "expansion/insertion/ExpansionInputState.h"
#include "expansion/insertion/PreparedExpansion.h"
#include "expansion/macros/FillInParser.h"
#include "expansion/macros/MacroEngine.h"
#include "expansion/macros/NestedSnippets.h"
#include "library/Snippet.h"

#include <QHash>
#include <QList>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace quillmark {

class Clock;
class ExpansionCoordinator;
class PendingFillInAnchorSlot;
class UserDefaults;

// Turns the snippet of one expansion attempt into what insertion puts in the target: rich text and image
// data as they are, a script's output, or plain text after its fill-in form and its macros. No key or paste
// reaches the other application from here, though a form may open and a script may run. Runs as tasks on
// the main thread; the form and the scripts wait on threads of their own.
class ContentPreparation {
public:
    struct Dependencies {
        std::weak_ptr<ExpansionCoordinator> coordinator;
        std::shared_ptr<UserDefaults> userDefaults;  // "scriptTimeout"
        std::shared_ptr<Clock> clock;                // the base date of date macros
        ClipboardTextProvider clipboardText;         // null reads as an empty clipboard
        PendingFillInAnchorSlot* fillInAnchor = nullptr; // default: the process-wide slot
    };

    explicit ContentPreparation(Dependencies dependencies);

    // None when the run must stop (form cancelled, script failed or revoked, image without data).
    // Content from the shared library is expanded in the macro language's shared mode.
    QCoro::Task<std::optional<PreparedExpansion>>
    prepareExpansion(Snippet snippet, ExpansionInputState::Attempt attempt, ContentOrigin origin);

    // The fill-in form when the content has fields, then the macros. None when the form was cancelled or
    // another form is showing.
    QCoro::Task<std::optional<MacroResult>> prepareText(Snippet snippet, ContentOrigin origin);

    // Asks the installed provider on a thread of its own (it blocks until the user answers); no provider
    // counts as a cancel.
    QCoro::Task<std::optional<FillInAnswers>> requestFillIn(Snippet snippet, QList<FillInField> fields);

    // The content stored under the name as written, else under the name lower-cased.
    static std::optional<NestedSnippetContent>
    lookupNestedSnippetContent(const NestedContents& contents, const QString& name);

    // Content that needs the user or a program before anything is inserted: a script, or text with fill-in
    // fields.
    static bool isDeferred(const Snippet& snippet);

private:
    QCoro::Task<std::optional<PreparedExpansion>> runScript(Snippet snippet, ExpansionInputState::Attempt attempt);

    Dependencies deps_;
};

} // namespace quillmark
