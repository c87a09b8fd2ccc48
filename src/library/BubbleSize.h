#pragma once

#include <QHashFunctions>
#include <QString>

#include <array>
#include <optional>

namespace quillmark {

class UserDefaults;

// The user's choice of size for the small panels near the caret (suggestions and fill-in forms), kept as the
// raw value in the user default "bubbleSize" and read each time a panel is laid out.
class BubbleSize {
public:
    enum Value { small, medium, large };

    static constexpr const char* defaultsKey = "bubbleSize";

    constexpr BubbleSize(Value value) : value_(value) {}
    constexpr Value value() const { return value_; }
    constexpr operator Value() const { return value_; }

    // In the order the settings picker lists them.
    static constexpr std::array<Value, 3> allCases = {small, medium, large};

    // Exact, case-sensitive match of the raw value; anything else is none.
    static std::optional<BubbleSize> fromRawValue(QStringView raw);
    QString rawValue() const;

    // The label, translated for the current locale (the English text is the key).
    QString displayName() const;

    // Reads the stored text now (nothing is cached): "small" and "large" give those sizes, anything else,
    // no value included, gives medium.
    static BubbleSize current(const UserDefaults& defaults);
    // The same over the user's standard defaults.
    static BubbleSize current();

private:
    Value value_;
};

inline size_t qHash(BubbleSize size, size_t seed = 0) {
    return qHash(size.rawValue(), seed);
}

} // namespace quillmark
