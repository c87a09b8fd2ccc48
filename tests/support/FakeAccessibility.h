#pragma once

#include "platform/Accessibility.h"

#include <functional>
#include <map>
#include <memory>

namespace quillmark {

// One element of the fake tree. Tests fill in its attributes and parameterised attributes directly.
struct FakeAccessibilityNode {
    using Parameterized = std::function<AccessibilityValue(const AccessibilityValue& parameter)>;

    QString debugName;
    std::optional<qint32> processIdentifier;
    std::map<QString, AccessibilityValue> attributes;
    std::map<QString, Parameterized> parameterized;
    // When set, copyParameterizedAttributeNames answers this instead of the keys of `parameterized`
    // (none = the read fails).
    std::optional<std::optional<QStringList>> parameterizedNamesOverride;
    // Attributes whose writes the element accepts; every write is recorded in `writes` either way.
    QStringList settableAttributes;
    std::vector<std::pair<QString, AccessibilityValue>> writes;
    // Called after every write, accepted or not (to let a test change the tree in response).
    std::function<void(const QString& attribute, const AccessibilityValue& value)> onWrite;
    // Called after every read of an attribute, once its answer is taken (to let the application move on
    // between two reads).
    std::function<void(const QString& attribute)> onRead;
};

// A scriptable accessibility tree. Elements are created by the test; the system-wide element and the
// application elements exist from the start (application elements on first use, as the real interface
// makes them for any process id). Every call is logged so tests can check what was asked, and in which order.
class FakeAccessibility final : public Accessibility {
public:
    struct Call {
        QString operation; // "attribute", "together", "parameterized", "names", "set", "pid"
        QString element;   // debugName of the element
        QString attribute;
    };

    FakeAccessibility();

    // A new element owned by `processIdentifier` (none: its process cannot be read).
    AccessibilityElement makeElement(const QString& debugName, std::optional<qint32> processIdentifier = {});
    FakeAccessibilityNode& node(const AccessibilityElement& element);

    // Convenience setters.
    void set(const AccessibilityElement& element, const QString& attribute, AccessibilityValue value);
    void setParameterized(const AccessibilityElement& element, const QString& attribute,
                          FakeAccessibilityNode::Parameterized answer);
    // Answers boundsForRange from a table keyed by (location, length); other ranges give none.
    void setBoundsForRanges(const AccessibilityElement& element,
                            std::map<std::pair<qint64, qint64>, QRectF> boundsByRange);
    // Makes `element` the system-wide focused element (and its application's focused element).
    void focus(const AccessibilityElement& element);

    // Accessibility
    bool isProcessTrusted() const override { return trusted; }
    AccessibilityElement systemWideElement() override { return systemWide_; }
    AccessibilityElement applicationElement(qint32 processIdentifier) override;
    AccessibilityValue copyAttributeValue(const AccessibilityElement& element, const QString& attribute) override;
    // Logged as one "together" call naming the attributes joined by commas, then read one by one as the
    // interface does by default (each read logged too).
    std::vector<AccessibilityValue> copyAttributeValues(const AccessibilityElement& element,
                                                        const QStringList& attributes) override;
    // With `answerLater`, logged as "begin" and answered only when taken, with the element as it is then (as a
    // busy application answers once it gets to the request); else read at once.
    std::unique_ptr<PendingValues> beginAttributeValues(const AccessibilityElement& element,
                                                        const QStringList& attributes) override;
    AccessibilityValue copyParameterizedAttributeValue(const AccessibilityElement& element, const QString& attribute,
                                                       const AccessibilityValue& parameter) override;
    std::optional<QStringList> copyParameterizedAttributeNames(const AccessibilityElement& element) override;
    bool setAttributeValue(const AccessibilityElement& element, const QString& attribute,
                           const AccessibilityValue& value) override;
    std::optional<qint32> processIdentifier(const AccessibilityElement& element) override;

    // The calls made so far whose operation is `operation` (all calls when empty).
    QList<Call> callsOf(const QString& operation = {}) const;
    void clearCalls() { calls.clear(); }

    bool trusted = true;
    bool answerLater = false;
    // With answerLater: the answer holds the element as it was when asked (the application answered at once,
    // the answer is only read later), not as it is when taken.
    bool answerAsAsked = false;
    QList<Call> calls;

private:
    struct NodeHandle;
    FakeAccessibilityNode* nodeOf(const AccessibilityElement& element);

    std::vector<std::unique_ptr<FakeAccessibilityNode>> nodes_;
    AccessibilityElement systemWide_;
    std::map<qint32, AccessibilityElement> applications_;
};

} // namespace quillmark
