#include "platform/DesktopEntry.h"

#include <QFile>

namespace quillmark {

namespace {

// Desktop entries are small; a larger file is not one, and reading it whole would only cost memory.
constexpr qint64 maximumEntryBytes = 1 << 20;

QString unescaped(QByteArrayView raw) {
    const QString value = QString::fromUtf8(raw);
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c != QLatin1Char('\\') || i + 1 == value.size()) {
            out.append(c);
            continue;
        }
        switch (value.at(++i).unicode()) {
        case 's':
            out.append(QLatin1Char(' '));
            break;
        case 'n':
            out.append(QLatin1Char('\n'));
            break;
        case 't':
            out.append(QLatin1Char('\t'));
            break;
        case 'r':
            out.append(QLatin1Char('\r'));
            break;
        case '\\':
            out.append(QLatin1Char('\\'));
            break;
        default: // kept as written: "\;" belongs to list values, which we read as plain text
            out.append(QLatin1Char('\\'));
            out.append(value.at(i));
        }
    }
    return out;
}

} // namespace

DesktopEntry DesktopEntry::parse(const QByteArray& contents) {
    DesktopEntry entry;
    bool inEntry = false;
    for (qsizetype start = 0; start < contents.size();) {
        qsizetype end = contents.indexOf('\n', start);
        if (end < 0)
            end = contents.size();
        const QByteArrayView line = QByteArrayView(contents).sliced(start, end - start).trimmed();
        start = end + 1;
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        if (line.startsWith('[')) {
            // Groups are unique; a second "[Desktop Entry]" is not one we read.
            inEntry = line == "[Desktop Entry]" && !entry.hasEntryGroup_;
            entry.hasEntryGroup_ = entry.hasEntryGroup_ || inEntry;
            continue;
        }
        if (!inEntry)
            continue;
        const qsizetype equals = line.indexOf('=');
        if (equals <= 0)
            continue;
        const QString key = QString::fromUtf8(line.first(equals).trimmed());
        entry.values_.try_emplace(key, unescaped(line.sliced(equals + 1).trimmed()));
    }
    return entry;
}

std::optional<DesktopEntry> DesktopEntry::read(const QString& path) {
    QFile file(path);
    // Unbuffered: one read of the whole file, without a read buffer per file.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return std::nullopt;
    // Sized first: read(maximum) would allocate the whole maximum for every small file.
    if (file.size() > maximumEntryBytes)
        return std::nullopt;
    const QByteArray contents = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return parse(contents);
}

QString DesktopEntry::value(const QString& key) const {
    const auto it = values_.find(key);
    return it == values_.end() ? QString() : it->second;
}

} // namespace quillmark
