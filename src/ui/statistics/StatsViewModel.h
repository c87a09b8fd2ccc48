#pragma once

#include "library/Snippet.h"

#include <QList>
#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <memory>
#include <vector>

namespace quillmark {

class SnippetStore;

// The figures of the statistics window, computed from one read of the local library (shared snippets are not
// in it) that takes only the fields shown. The read runs on a worker thread, since a store call blocks its caller; the
// figures are published on the main thread. A failed read is logged and leaves every figure as it was.
class StatsViewModel : public QObject {
    Q_OBJECT
public:
    static constexpr int topCount = 10;
    static constexpr qint64 secondsPerExpansion = 5;

    struct Figures {
        qint64 totalExpansions = 0;
        qint64 activeSnippets = 0;
        QList<Snippet> topSnippets;
        QString timeSaved = QStringLiteral("0m");
    };

    explicit StatsViewModel(std::shared_ptr<SnippetStore> store, QObject* parent = nullptr);

    qint64 totalExpansions() const { return figures_.totalExpansions; }
    qint64 activeSnippets() const { return figures_.activeSnippets; }
    const QList<Snippet>& topSnippets() const { return figures_.topSnippets; }
    const QString& timeSaved() const { return figures_.timeSaved; }

    // Reads the library again and replaces all four figures; never throws.
    QCoro::Task<> load();

    // The figures of a set of live local snippets, newest first. Sums saturate at the 64-bit limits.
    static Figures compute(const std::vector<Snippet>& snippets);
    // "0m", "59m", "1h 0m", ...: whole minutes below an hour, else whole hours and the remaining whole minutes.
    static QString formatTimeSaved(qint64 seconds);

Q_SIGNALS:
    void changed();

private:
    std::shared_ptr<SnippetStore> store_;
    Figures figures_;
};

} // namespace quillmark
