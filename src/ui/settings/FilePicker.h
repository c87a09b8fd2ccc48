#pragma once

#include <QString>
#include <QStringList>

#include <optional>

class QWidget;

namespace quillmark {

// The file dialogs of the Data tab, behind a seam so that tests can answer them.
class FilePicker {
public:
    virtual ~FilePicker() = default;

    // Existing files, several allowed, no folders; empty when cancelled. `filters` are name filters such as
    // "JSON (*.json)".
    virtual QStringList openFiles(const QString& title, const QStringList& filters) = 0;
    // One location to write; none when cancelled.
    virtual std::optional<QString> saveFile(const QString& title, const QString& defaultName,
                                            const QString& filter) = 0;
};

// The extension of a name filter's first pattern ("json" for "JSON (*.json *.quillmark)"), or "" when it has none.
QString defaultSuffixOf(const QString& filter);

// The modal QFileDialog forms, parented to a widget so that they sit over its window. They start in the home
// folder, and a name typed for saving without an extension gets the filter's first one.
class DialogFilePicker final : public FilePicker {
public:
    explicit DialogFilePicker(QWidget* parent = nullptr) : parent_(parent) {}

    QStringList openFiles(const QString& title, const QStringList& filters) override;
    std::optional<QString> saveFile(const QString& title, const QString& defaultName, const QString& filter) override;

private:
    QWidget* parent_;
};

} // namespace quillmark
