#include "FakeAccessibility.h"

#include <optional>
#include <stdexcept>

namespace quillmark {

struct FakeAccessibility::NodeHandle final : AccessibilityElement::Handle {
    explicit NodeHandle(FakeAccessibilityNode* n) : node(n) {}
    bool isSameElement(const Handle& other) const override {
        const auto* o = dynamic_cast<const NodeHandle*>(&other);
        return o && o->node == node;
    }
    FakeAccessibilityNode* node;
};

FakeAccessibility::FakeAccessibility() {
    systemWide_ = makeElement(QStringLiteral("systemWide"));
}

AccessibilityElement FakeAccessibility::makeElement(const QString& debugName, std::optional<qint32> processIdentifier) {
    auto node = std::make_unique<FakeAccessibilityNode>();
    node->debugName = debugName;
    node->processIdentifier = processIdentifier;
    // Each call hands out a fresh handle so that equality goes through isSameElement, as it would for
    // two references the real interface returns for one element.
    AccessibilityElement element(std::make_shared<NodeHandle>(node.get()));
    nodes_.push_back(std::move(node));
    return element;
}

FakeAccessibilityNode* FakeAccessibility::nodeOf(const AccessibilityElement& element) {
    const auto* handle = element.handleAs<NodeHandle>();
    return handle ? handle->node : nullptr;
}

FakeAccessibilityNode& FakeAccessibility::node(const AccessibilityElement& element) {
    auto* n = nodeOf(element);
    if (!n)
        throw std::invalid_argument("not an element of this fake tree");
    return *n;
}

void FakeAccessibility::set(const AccessibilityElement& element, const QString& attribute, AccessibilityValue value) {
    node(element).attributes[attribute] = std::move(value);
}

void FakeAccessibility::setParameterized(const AccessibilityElement& element, const QString& attribute,
                                         FakeAccessibilityNode::Parameterized answer) {
    node(element).parameterized[attribute] = std::move(answer);
}

void FakeAccessibility::setBoundsForRanges(const AccessibilityElement& element,
                                           std::map<std::pair<qint64, qint64>, QRectF> boundsByRange) {
    setParameterized(element, ax::boundsForRange, [table = std::move(boundsByRange)](const AccessibilityValue& p) {
        const auto range = p.toRange();
        if (!range)
            return AccessibilityValue();
        const auto it = table.find({range->location, range->length});
        return it == table.end() ? AccessibilityValue() : AccessibilityValue(it->second);
    });
}

void FakeAccessibility::focus(const AccessibilityElement& element) {
    set(systemWide_, ax::focusedUIElement, element);
    if (const auto pid = node(element).processIdentifier)
        set(applicationElement(*pid), ax::focusedUIElement, element);
}

AccessibilityElement FakeAccessibility::applicationElement(qint32 processIdentifier) {
    auto it = applications_.find(processIdentifier);
    if (it == applications_.end())
        it = applications_
                 .emplace(processIdentifier,
                          makeElement(QStringLiteral("application:%1").arg(processIdentifier), processIdentifier))
                 .first;
    // A fresh handle for the same node, as the real interface returns.
    return AccessibilityElement(std::make_shared<NodeHandle>(nodeOf(it->second)));
}

AccessibilityValue FakeAccessibility::copyAttributeValue(const AccessibilityElement& element,
                                                         const QString& attribute) {
    auto* n = nodeOf(element);
    calls.append({QStringLiteral("attribute"), n ? n->debugName : QString(), attribute});
    if (!n)
        return {};
    const auto it = n->attributes.find(attribute);
    AccessibilityValue answer = it == n->attributes.end() ? AccessibilityValue() : it->second;
    if (n->onRead)
        n->onRead(attribute);
    return answer;
}

std::vector<AccessibilityValue> FakeAccessibility::copyAttributeValues(const AccessibilityElement& element,
                                                                       const QStringList& attributes) {
    const auto* n = nodeOf(element);
    calls.append({QStringLiteral("together"), n ? n->debugName : QString(), attributes.join(u',')});
    return Accessibility::copyAttributeValues(element, attributes);
}

std::unique_ptr<Accessibility::PendingValues>
FakeAccessibility::beginAttributeValues(const AccessibilityElement& element, const QStringList& attributes) {
    if (!answerLater)
        return Accessibility::beginAttributeValues(element, attributes);
    const auto* n = nodeOf(element);
    calls.append({QStringLiteral("begin"), n ? n->debugName : QString(), attributes.join(u',')});
    class Later final : public PendingValues {
    public:
        Later(FakeAccessibility& ax, AccessibilityElement element, QStringList attributes)
            : ax_(ax), element_(std::move(element)), attributes_(std::move(attributes)) {
            if (ax_.answerAsAsked)
                answer_ = ax_.copyAttributeValues(element_, attributes_);
        }
        bool isReady() const override { return false; }
        std::vector<AccessibilityValue> take() override {
            return answer_ ? std::move(*answer_) : ax_.copyAttributeValues(element_, attributes_);
        }

    private:
        FakeAccessibility& ax_;
        AccessibilityElement element_;
        QStringList attributes_;
        std::optional<std::vector<AccessibilityValue>> answer_;
    };
    return std::make_unique<Later>(*this, element, attributes);
}

AccessibilityValue FakeAccessibility::copyParameterizedAttributeValue(const AccessibilityElement& element,
                                                                      const QString& attribute,
                                                                      const AccessibilityValue& parameter) {
    auto* n = nodeOf(element);
    calls.append({QStringLiteral("parameterized"), n ? n->debugName : QString(), attribute});
    if (!n)
        return {};
    const auto it = n->parameterized.find(attribute);
    return it == n->parameterized.end() ? AccessibilityValue() : it->second(parameter);
}

std::optional<QStringList> FakeAccessibility::copyParameterizedAttributeNames(const AccessibilityElement& element) {
    auto* n = nodeOf(element);
    calls.append({QStringLiteral("names"), n ? n->debugName : QString(), QString()});
    if (!n)
        return std::nullopt;
    if (n->parameterizedNamesOverride)
        return *n->parameterizedNamesOverride;
    QStringList names;
    for (const auto& [name, answer] : n->parameterized)
        names.append(name);
    return names;
}

bool FakeAccessibility::setAttributeValue(const AccessibilityElement& element, const QString& attribute,
                                          const AccessibilityValue& value) {
    auto* n = nodeOf(element);
    calls.append({QStringLiteral("set"), n ? n->debugName : QString(), attribute});
    if (!n)
        return false;
    n->writes.emplace_back(attribute, value);
    const bool accepted = n->settableAttributes.contains(attribute);
    if (accepted)
        n->attributes[attribute] = value;
    if (n->onWrite)
        n->onWrite(attribute, value);
    return accepted;
}

std::optional<qint32> FakeAccessibility::processIdentifier(const AccessibilityElement& element) {
    auto* n = nodeOf(element);
    calls.append({QStringLiteral("pid"), n ? n->debugName : QString(), QString()});
    return n ? n->processIdentifier : std::nullopt;
}

QList<FakeAccessibility::Call> FakeAccessibility::callsOf(const QString& operation) const {
    QList<Call> result;
    for (const auto& call : calls)
        if (operation.isEmpty() || call.operation == operation)
            result.append(call);
    return result;
}

} // namespace quillmark
