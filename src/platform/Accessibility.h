#pragma once

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace quillmark {

// A user-interface element of some application (or the whole desktop), as the accessibility interface
// exposes it. A small value: copying it shares the underlying handle. The null element stands for "none".
class AccessibilityElement {
public:
    // What an implementation keeps per element. Two handles may name the same element.
    class Handle {
    public:
        virtual ~Handle() = default;
        virtual bool isSameElement(const Handle& other) const = 0;
    };

    AccessibilityElement() = default;
    explicit AccessibilityElement(std::shared_ptr<const Handle> handle) : handle_(std::move(handle)) {}

    bool isNull() const { return !handle_; }
    explicit operator bool() const { return !isNull(); }

    const Handle* handle() const { return handle_.get(); }
    template <class T>
    const T* handleAs() const {
        return dynamic_cast<const T*>(handle_.get());
    }

    friend bool operator==(const AccessibilityElement& a, const AccessibilityElement& b) {
        if (a.handle_ == b.handle_)
            return true;
        if (!a.handle_ || !b.handle_)
            return false;
        return a.handle_->isSameElement(*b.handle_);
    }

private:
    std::shared_ptr<const Handle> handle_;
};

// A span of text: where it starts and how many units it covers, in UTF-16 code units of the element's text.
struct AccessibilityTextRange {
    qint64 location = 0;
    qint64 length = 0;
    bool operator==(const AccessibilityTextRange&) const = default;
};

// A value the element keeps for itself and only understands when it is handed back (a text position
// marker, for example). Compared by identity.
struct AccessibilityOpaqueValue {
    std::shared_ptr<const void> payload;
    bool operator==(const AccessibilityOpaqueValue&) const = default;
};

// The value of an attribute: an element, a text, a number, a switch, a geometry value, a list, or nothing.
// Geometry is in accessibility coordinates: global points measured down from the primary display's top left.
class AccessibilityValue {
public:
    enum class Type { none, element, string, boolean, number, range, point, size, rect, array, opaque };

    AccessibilityValue() = default;
    AccessibilityValue(AccessibilityElement element)
        : value_(element.isNull() ? Storage() : Storage(std::move(element))) {}
    AccessibilityValue(QString text) : value_(std::move(text)) {}
    AccessibilityValue(const char* text) : value_(QString::fromUtf8(text)) {}
    AccessibilityValue(bool flag) : value_(flag) {}
    AccessibilityValue(double number) : value_(number) {}
    AccessibilityValue(int number) : value_(double(number)) {}
    AccessibilityValue(qint64 number) : value_(double(number)) {}
    AccessibilityValue(AccessibilityTextRange range) : value_(range) {}
    AccessibilityValue(QPointF point) : value_(point) {}
    AccessibilityValue(QSizeF size) : value_(size) {}
    AccessibilityValue(QRectF rect) : value_(rect) {}
    AccessibilityValue(std::vector<AccessibilityValue> items)
        : value_(std::make_shared<const std::vector<AccessibilityValue>>(std::move(items))) {}
    AccessibilityValue(AccessibilityOpaqueValue opaque) : value_(std::move(opaque)) {}

    static AccessibilityValue elements(const QList<AccessibilityElement>& elements) {
        std::vector<AccessibilityValue> items;
        items.reserve(std::size_t(elements.size()));
        for (const auto& e : elements)
            items.emplace_back(e);
        return AccessibilityValue(std::move(items));
    }

    Type type() const { return Type(value_.index()); }
    bool isNone() const { return type() == Type::none; }

    std::optional<AccessibilityElement> toElement() const { return get<AccessibilityElement>(); }
    std::optional<QString> toString() const { return get<QString>(); }
    std::optional<bool> toBool() const { return get<bool>(); }
    std::optional<double> toNumber() const { return get<double>(); }
    std::optional<AccessibilityTextRange> toRange() const { return get<AccessibilityTextRange>(); }
    std::optional<QPointF> toPoint() const { return get<QPointF>(); }
    std::optional<QSizeF> toSize() const { return get<QSizeF>(); }
    std::optional<QRectF> toRect() const { return get<QRectF>(); }
    std::optional<AccessibilityOpaqueValue> toOpaque() const { return get<AccessibilityOpaqueValue>(); }
    std::optional<std::vector<AccessibilityValue>> toArray() const {
        if (const auto* items = std::get_if<Array>(&value_))
            return **items;
        return std::nullopt;
    }
    // The elements of an array value, skipping members that are not elements; absent when not an array.
    std::optional<QList<AccessibilityElement>> toElements() const {
        const auto items = toArray();
        if (!items)
            return std::nullopt;
        QList<AccessibilityElement> elements;
        for (const auto& item : *items)
            if (auto e = item.toElement())
                elements.append(*e);
        return elements;
    }

private:
    using Array = std::shared_ptr<const std::vector<AccessibilityValue>>;
    // The order of the alternatives is the order of Type.
    using Storage = std::variant<std::monostate, AccessibilityElement, QString, bool, double, AccessibilityTextRange,
                                 QPointF, QSizeF, QRectF, Array, AccessibilityOpaqueValue>;

    template <class T>
    std::optional<T> get() const {
        if (const auto* v = std::get_if<T>(&value_))
            return *v;
        return std::nullopt;
    }

    Storage value_;
};

// Attribute names, as the rest of the program asks for them. An implementation answers the ones it can and
// returns none for the others.
namespace ax {
// Attributes of any element.
inline const QString role = QStringLiteral("AXRole");                  // text, see the roles below
inline const QString subrole = QStringLiteral("AXSubrole");            // text, e.g. secureTextField
inline const QString title = QStringLiteral("AXTitle");                // text: name of the element or window
inline const QString description = QStringLiteral("AXDescription");    // text
inline const QString label = QStringLiteral("AXLabel");                // text
inline const QString value = QStringLiteral("AXValue");                // text of a text element, else number
inline const QString position = QStringLiteral("AXPosition");          // point, top-left corner
inline const QString size = QStringLiteral("AXSize");                  // size
inline const QString frame = QStringLiteral("AXFrame");                // rect
inline const QString focused = QStringLiteral("AXFocused");            // boolean
inline const QString enabled = QStringLiteral("AXEnabled");            // boolean
inline const QString window = QStringLiteral("AXWindow");              // element: the window holding it
inline const QString parent = QStringLiteral("AXParent");              // element
inline const QString children = QStringLiteral("AXChildren");          // array of elements
inline const QString focusedUIElement = QStringLiteral("AXFocusedUIElement"); // element
inline const QString focusedWindow = QStringLiteral("AXFocusedWindow");       // element (of an application)
inline const QString focusedApplication = QStringLiteral("AXFocusedApplication"); // element (system-wide)
inline const QString windows = QStringLiteral("AXWindows");                   // array (of an application)
inline const QString bundleIdentifier = QStringLiteral("AXBundleIdentifier"); // text (of an application)
// Text attributes; ranges count UTF-16 code units.
inline const QString selectedTextRange = QStringLiteral("AXSelectedTextRange");     // range
inline const QString selectedText = QStringLiteral("AXSelectedText");               // text
inline const QString numberOfCharacters = QStringLiteral("AXNumberOfCharacters");   // number
inline const QString insertionPointLineNumber = QStringLiteral("AXInsertionPointLineNumber"); // number
inline const QString selectedTextMarkerRange = QStringLiteral("AXSelectedTextMarkerRange");   // opaque
// Attributes that ask an application to build its accessibility tree (browsers and web-based applications).
inline const QString manualAccessibility = QStringLiteral("AXManualAccessibility");
inline const QString enhancedUserInterface = QStringLiteral("AXEnhancedUserInterface");

// Parameterised attributes.
inline const QString boundsForRange = QStringLiteral("AXBoundsForRange");   // range -> rect
inline const QString stringForRange = QStringLiteral("AXStringForRange");   // range -> text
inline const QString endTextMarkerForTextMarkerRange = QStringLiteral("AXEndTextMarkerForTextMarkerRange");
inline const QString previousTextMarkerForTextMarker = QStringLiteral("AXPreviousTextMarkerForTextMarker");
inline const QString textMarkerRangeForUnorderedTextMarkers =
    QStringLiteral("AXTextMarkerRangeForUnorderedTextMarkers");
inline const QString boundsForTextMarkerRange = QStringLiteral("AXBoundsForTextMarkerRange");

// Roles.
inline const QString roleApplication = QStringLiteral("AXApplication");
inline const QString roleWindow = QStringLiteral("AXWindow");
inline const QString roleTextField = QStringLiteral("AXTextField");
inline const QString roleTextArea = QStringLiteral("AXTextArea");
inline const QString roleSearchField = QStringLiteral("AXSearchField");
inline const QString roleComboBox = QStringLiteral("AXComboBox");
inline const QString roleStaticText = QStringLiteral("AXStaticText");
inline const QString roleWebArea = QStringLiteral("AXWebArea");
inline const QString roleGroup = QStringLiteral("AXGroup");
inline const QString roleButton = QStringLiteral("AXButton");
inline const QString roleUnknown = QStringLiteral("AXUnknown");
// Subroles.
inline const QString subroleSecureTextField = QStringLiteral("AXSecureTextField");
} // namespace ax

// The accessibility interface of the desktop: read attributes of other applications' user-interface
// elements. Calls block until the owning application answers, but never longer than a short time-out. A
// failure, a missing attribute and an attribute we do not know all give none. Main thread only.
class Accessibility {
public:
    virtual ~Accessibility() = default;

    // Whether this program may read other applications' elements at all.
    virtual bool isProcessTrusted() const = 0;

    // The element that stands for the whole desktop: its focusedUIElement is the element with the keyboard
    // focus, its focusedApplication that element's application.
    virtual AccessibilityElement systemWideElement() = 0;

    // The top element of the application with this process id. Never null, even when no such application
    // exists; reads of its attributes then fail.
    virtual AccessibilityElement applicationElement(qint32 processIdentifier) = 0;

    virtual AccessibilityValue copyAttributeValue(const AccessibilityElement& element, const QString& attribute) = 0;

    // Several attributes of one element, answered in the order asked, each as copyAttributeValue answers it
    // and in that order. An implementation may send all the requests before it waits for the first answer,
    // so the whole set costs one round trip to the application instead of one per request.
    virtual std::vector<AccessibilityValue> copyAttributeValues(const AccessibilityElement& element,
                                                                const QStringList& attributes) {
        std::vector<AccessibilityValue> values;
        values.reserve(std::size_t(attributes.size()));
        for (const auto& attribute : attributes)
            values.push_back(copyAttributeValue(element, attribute));
        return values;
    }

    // Reads of several attributes asked now and answered later: the requests go out at once, and the caller
    // does other work, or asks more, while the application answers.
    class PendingValues {
    public:
        virtual ~PendingValues() = default;
        // Whether take() would answer without waiting.
        virtual bool isReady() const = 0;
        // The answers, as copyAttributeValues gives them; waits for them, never longer than a request may take.
        // Once only.
        virtual std::vector<AccessibilityValue> take() = 0;
    };

    // As copyAttributeValues, taken later. An implementation that cannot leave its requests in flight reads at
    // once and hands over a ready answer.
    virtual std::unique_ptr<PendingValues> beginAttributeValues(const AccessibilityElement& element,
                                                                const QStringList& attributes) {
        class Ready final : public PendingValues {
        public:
            explicit Ready(std::vector<AccessibilityValue> values) : values_(std::move(values)) {}
            bool isReady() const override { return true; }
            std::vector<AccessibilityValue> take() override { return std::move(values_); }

        private:
            std::vector<AccessibilityValue> values_;
        };
        return std::make_unique<Ready>(copyAttributeValues(element, attributes));
    }

    virtual AccessibilityValue copyParameterizedAttributeValue(const AccessibilityElement& element,
                                                               const QString& attribute,
                                                               const AccessibilityValue& parameter) = 0;

    // The names of the parameterised attributes the element answers; none when they cannot be read.
    virtual std::optional<QStringList> copyParameterizedAttributeNames(const AccessibilityElement& element) = 0;

    // Returns whether the application accepted the value.
    virtual bool setAttributeValue(const AccessibilityElement& element, const QString& attribute,
                                   const AccessibilityValue& value) = 0;

    // The process that owns the element; none when it cannot be told.
    virtual std::optional<qint32> processIdentifier(const AccessibilityElement& element) = 0;
};

} // namespace quillmark
