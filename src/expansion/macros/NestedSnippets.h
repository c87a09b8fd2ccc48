#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace quillmark {

// What a "%snippet:NAME%" token stands for.
struct NestedSnippetContent {
    QString content;
    // The content came from the shared-library cache: it is expanded in shared mode (never presses keys, moves
    // the caret or reads the clipboard), and so is everything nested inside it.
    bool isShared = false;

    bool operator==(const NestedSnippetContent&) const = default;
};

// The contents "%snippet:NAME%" tokens stand for, by abbreviation as written and lower-cased, as one reload
// left them: the local and the shared snippets' apart, each made as its half of the library was read. A local
// content wins over a shared one under the same key.
struct NestedContents {
    QHash<QString, NestedSnippetContent> local;
    QHash<QString, NestedSnippetContent> shared;

    // The content under `key` as written, or none.
    std::optional<NestedSnippetContent> value(const QString& key) const {
        if (const auto it = local.constFind(key); it != local.constEnd())
            return *it;
        if (const auto it = shared.constFind(key); it != shared.constEnd())
            return *it;
        return std::nullopt;
    }
};

// Gives the content of the snippet whose abbreviation is the name as written, or none. Matching another case
// is the lookup's business.
using NestedSnippetLookup = std::function<std::optional<NestedSnippetContent>(const QString& name)>;

// Limits on one expansion: an imported library can make nesting grow exponentially. Past either limit the
// remaining tokens stay as written.
struct NestedSnippetLimits {
    static constexpr int maxDepth = 7; // contents nest 8 levels deep below the snippet's own
    // UTF-16 units (1 MiB) of the whole text; the later passes (dates, clipboard) keep to it as well.
    static constexpr qsizetype maxTextSize = 512 * 1024;
    static constexpr int maxLookups = 10000;
};

// Replaces "%snippet:NAME%" tokens by their contents, recursively. `inProgress` holds the lower-cased names of
// the contents that led here; `names` collects every name met, in the order the macro engine reports them.
QString expandNestedSnippets(QStringView text, const NestedSnippetLookup& lookup, int depth,
                             const QSet<QString>& inProgress, QStringList& names);

} // namespace quillmark
