#include "library/BubbleSize.h"

#include "support/UserDefaults.h"

#include <QCoreApplication>

namespace quillmark {

std::optional<BubbleSize> BubbleSize::fromRawValue(QStringView raw) {
    if (raw == u"small")
        return BubbleSize(small);
    if (raw == u"medium")
        return BubbleSize(medium);
    if (raw == u"large")
        return BubbleSize(large);
    return std::nullopt;
}

QString BubbleSize::rawValue() const {
    switch (value_) {
    case small:
        return QStringLiteral("small");
    case large:
        return QStringLiteral("large");
    case medium:
        break;
    }
    return QStringLiteral("medium");
}

QString BubbleSize::displayName() const {
    switch (value_) {
    case small:
        return QCoreApplication::translate("BubbleSize", "Small");
    case large:
        return QCoreApplication::translate("BubbleSize", "Large");
    case medium:
        break;
    }
    return QCoreApplication::translate("BubbleSize", "Medium");
}

BubbleSize BubbleSize::current(const UserDefaults& defaults) {
    const QString raw = defaults.string(QString::fromLatin1(defaultsKey)).value_or(QStringLiteral("medium"));
    if (raw == u"small")
        return small;
    if (raw == u"large")
        return large;
    return medium;
}

BubbleSize BubbleSize::current() {
    return current(UserDefaults::standard());
}

} // namespace quillmark
