#pragma once

#include <QString>
#include <QStringView>

#include <vector>

namespace quillmark {

// Where a piece of expanded text came from, one byte per UTF-16 unit. The later macro passes look at these
// marks so that text nobody local wrote is never acted on.
namespace MacroMark {
// Produced from shared-library content: never a key press, caret mark or clipboard read.
constexpr quint8 shared = 1;
// The clipboard's text: inserted as typed, never a key press, caret mark or selection mark.
constexpr quint8 clipboard = 2;
// Already the output of a date code: not read as a date code again.
constexpr quint8 formatted = 4;
} // namespace MacroMark

// Text with a mark byte per UTF-16 unit. Passes build a new one left to right instead of editing in place.
struct MarkedText {
    QString text;
    std::vector<quint8> marks;

    MarkedText() = default;
    MarkedText(QString t, quint8 mark) : text(std::move(t)), marks(size_t(text.size()), mark) {}

    qsizetype size() const { return text.size(); }

    void reserve(qsizetype n) {
        text.reserve(n);
        marks.reserve(size_t(n));
    }
    void append(QStringView s, quint8 mark) {
        text += s;
        marks.insert(marks.end(), size_t(s.size()), mark);
    }
    void append(QChar c, quint8 mark) {
        text += c;
        marks.push_back(mark);
    }
    // Copies units [from, from + length) of another text with their marks, adding `extra` to each.
    void appendFrom(const MarkedText& other, qsizetype from, qsizetype length, quint8 extra = 0) {
        text += QStringView(other.text).mid(from, length);
        const auto first = other.marks.begin() + from;
        if (extra == 0) {
            marks.insert(marks.end(), first, first + length);
            return;
        }
        for (auto it = first; it != first + length; ++it)
            marks.push_back(quint8(*it | extra));
    }
    void append(const MarkedText& other) {
        text += other.text;
        marks.insert(marks.end(), other.marks.begin(), other.marks.end());
    }
    // The union of the marks of units [from, from + length).
    quint8 marksIn(qsizetype from, qsizetype length) const {
        quint8 m = 0;
        for (qsizetype i = from; i < from + length; ++i)
            m |= marks[size_t(i)];
        return m;
    }
    bool isFree(qsizetype from, qsizetype length, quint8 forbidden) const {
        return (marksIn(from, length) & forbidden) == 0;
    }
};

} // namespace quillmark
