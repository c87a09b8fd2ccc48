#pragma once

#include "ui/editor/SnippetEditorModel.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include <utility>
#include <vector>

namespace quillmark::test {

// The editor's callbacks as the window would get them, written down instead of run.
struct EditorRecorder {
    std::vector<std::pair<Snippet, qint64>> saves;
    std::vector<std::pair<bool, qint64>> switches;

    SnippetEditorInputs inputs(Snippet snippet, qint64 revision, bool readOnly = false, bool inFlight = false) {
        SnippetEditorInputs in;
        in.snippet = std::move(snippet);
        in.editorContentRevision = revision;
        in.onSave = [this](const Snippet& s, qint64 base) { saves.emplace_back(s, base); };
        in.onSetEnabled = [this](bool enabled, qint64 base) { switches.emplace_back(enabled, base); };
        in.activationInFlight = inFlight;
        in.readOnly = readOnly;
        return in;
    }
    bool silent() const { return saves.empty() && switches.empty(); }
};

inline Snippet editorSnippet(ContentType type = ContentType::plainText) {
    Snippet s;
    s.id = QUuid::fromString(QStringLiteral("0a1b2c3d-0000-4000-8000-000000000001"));
    s.title = QStringLiteral("Signature");
    s.abbreviation = QStringLiteral(";sig");
    s.contentType = type;
    s.content = QStringLiteral("Kind regards");
    s.fillInFieldsData = QByteArray("[]");
    s.createdAt = QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);
    s.updatedAt = s.createdAt;
    return s;
}

// Typed text, one key at a time, as the keyboard delivers it.
inline void typeInto(QWidget* widget, const QString& text) {
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &release);
    }
}

inline void pressKey(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers);
    QApplication::sendEvent(widget, &release);
}

} // namespace quillmark::test
