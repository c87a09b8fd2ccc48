#pragma once

#include "platform/Accessibility.h"

namespace quillmark {

// Stands in where no accessibility service exists: every read finds nothing and nothing is trusted.
class NoAccessibility final : public Accessibility {
public:
    bool isProcessTrusted() const override { return false; }
    AccessibilityElement systemWideElement() override { return {}; }
    AccessibilityElement applicationElement(qint32) override { return {}; }
    AccessibilityValue copyAttributeValue(const AccessibilityElement&, const QString&) override { return {}; }
    AccessibilityValue copyParameterizedAttributeValue(const AccessibilityElement&, const QString&,
                                                       const AccessibilityValue&) override {
        return {};
    }
    std::optional<QStringList> copyParameterizedAttributeNames(const AccessibilityElement&) override { return {}; }
    bool setAttributeValue(const AccessibilityElement&, const QString&, const AccessibilityValue&) override {
        return false;
    }
    std::optional<qint32> processIdentifier(const AccessibilityElement&) override { return {}; }
};

} // namespace quillmark
