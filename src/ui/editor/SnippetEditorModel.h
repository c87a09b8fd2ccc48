#pragma once

#include "library/Snippet.h"

#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace quillmark {

// What the library window hands the editor of one snippet. The callbacks are called on the main thread from the
// user's action and must return at once: the window queues the work.
struct SnippetEditorInputs {
    using SaveCallback = std::function<void(const Snippet& snippet, qint64 baseRevision)>;
    using SetEnabledCallback = std::function<void(bool enabled, qint64 baseRevision)>;

    Snippet snippet;                  // as the window last loaded it
    qint64 editorContentRevision = 0; // of that load; 0 for a shared snippet
    SaveCallback onSave;
    SetEnabledCallback onSetEnabled;
    bool activationInFlight = false;
    bool readOnly = false;
    // The window's store threw on the last save of this snippet: the editor says so in one line.
    bool saveFailed = false;
};

// The identity under which a window keeps one editor: a new identity means a new editor built from the inputs
// of that moment. A local snippet's identity holds its revision, so a replaced snippet opens as stored.
QString snippetEditorIdentity(const QUuid& snippetId, qint64 editorContentRevision);

// The state of one snippet editor without its widgets: the working copy and the revision it was taken from,
// and every change the form can make. A change of the working copy's value is handed to `onSave` at once,
// whole and as typed; a change that leaves the value as it was sends nothing. A read-only editor changes
// nothing and calls nothing. Main thread only.
class SnippetEditorModel final : public QObject {
    Q_OBJECT
public:
    explicit SnippetEditorModel(SnippetEditorInputs inputs, QObject* parent = nullptr);

    // New inputs under the same identity: the working copy and its base revision stay as they are.
    void setInputs(SnippetEditorInputs inputs);
    const SnippetEditorInputs& inputs() const { return inputs_; }

    const Snippet& editableSnippet() const { return editableSnippet_; }
    qint64 baseEditorContentRevision() const { return baseEditorContentRevision_; }
    const Snippet& snippet() const { return inputs_.snippet; }
    bool readOnly() const { return inputs_.readOnly; }
    bool saveFailed() const { return inputs_.saveFailed; }

    // --- The form's fields ---
    void setTitle(const QString& title);
    void setAbbreviation(const QString& abbreviation);
    void setContent(const QString& content);
    void setCaseSensitive(bool caseSensitive);
    void setRichContent(const std::optional<QByteArray>& richContent);
    void setAllowedBundleIds(const std::optional<QString>& allowedBundleIds);
    // A script needs a language: choosing Script without one picks JavaScript in the same change.
    void setContentType(ContentType type);
    void setScriptType(ScriptType type);

    // The type picker's selected segment: plain text or script; none for the types it does not offer.
    std::optional<ContentType> shownContentType() const;
    // The language picker's selected segment.
    ScriptType shownScriptType() const;

    // --- The "Enabled" switch ---
    // It shows the stored state, never the working copy's.
    bool isEnabledBinding() const { return inputs_.snippet.isEnabled; }
    // A request to switch the stored snippet; the working copy and the shown state stay until the window reloads.
    void setIsEnabledBinding(bool enabled);
    bool canSetEnabled() const { return !inputs_.readOnly && !inputs_.activationInFlight; }

Q_SIGNALS:
    // The working copy changed (by the form, or by a child view such as the insert menu).
    void editableSnippetChanged();
    // The window handed new inputs.
    void inputsChanged();

private:
    // Applies one user change to the working copy and saves it when its value changed.
    template <typename Change> void saveOnChange(Change change);

    SnippetEditorInputs inputs_;
    Snippet editableSnippet_;
    qint64 baseEditorContentRevision_;
};

} // namespace quillmark
