#pragma once

#include "platform/Accessibility.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace quillmark {

// The accessibility interface over AT-SPI 2.
//
// The element with the keyboard focus is followed through the focus and caret events that applications
// send, never found by walking their trees (one search of the active window is made only while no event
// has named a focus yet). Every request waits a short time at most, so an application that hangs cannot
// freeze our main thread. Offsets are converted between AT-SPI's code points and the UTF-16 units the rest
// of the program counts; geometry comes in accessibility coordinates. Text position markers do not exist
// in AT-SPI: those attributes always read as none.
//
// Elements of this very process are never queried (we would wait on ourselves); they read as none.
// Main thread only; the secure-field flag may be read from any thread.
class AtspiAccessibility final : public Accessibility {
public:
    AtspiAccessibility();
    ~AtspiAccessibility() override;
    AtspiAccessibility(const AtspiAccessibility&) = delete;
    AtspiAccessibility& operator=(const AtspiAccessibility&) = delete;

    // Connects to the accessibility bus and starts following the focus. False when the bus cannot be
    // reached; a later call tries again. Once connected, further calls only say so.
    [[nodiscard]] bool start();
    // Stops following the focus and forgets it.
    void stop();

    // Whether the element with the keyboard focus is a password field. Any thread.
    bool focusedElementIsSecure() const { return secureFocus_.load(std::memory_order_relaxed); }

    // Called on the main thread after every change of the focused element.
    std::function<void()> onFocusChanged;

    // About how long one request waits for an application that does not answer, in milliseconds. An
    // application that lets a request run that long is asked nothing more for a few seconds.
    static constexpr int requestTimeoutMs = 250;

    // Whether the application was asked to build its accessibility tree less than treeBuildMs ago: until it has,
    // it may name a focus without a caret, or none. Main thread.
    bool isBuildingTree(qint32 processIdentifier) const;
    static constexpr int treeBuildMs = 2000;

    // Accessibility
    bool isProcessTrusted() const override;
    AccessibilityElement systemWideElement() override;
    AccessibilityElement applicationElement(qint32 processIdentifier) override;
    AccessibilityValue copyAttributeValue(const AccessibilityElement& element, const QString& attribute) override;
    // A field's text and selection read together cost one round trip to its application.
    std::unique_ptr<PendingValues> beginAttributeValues(const AccessibilityElement& element,
                                                        const QStringList& attributes) override;
    std::vector<AccessibilityValue> copyAttributeValues(const AccessibilityElement& element,
                                                        const QStringList& attributes) override;
    AccessibilityValue copyParameterizedAttributeValue(const AccessibilityElement& element, const QString& attribute,
                                                       const AccessibilityValue& parameter) override;
    std::optional<QStringList> copyParameterizedAttributeNames(const AccessibilityElement& element) override;
    bool setAttributeValue(const AccessibilityElement& element, const QString& attribute,
                           const AccessibilityValue& value) override;
    std::optional<qint32> processIdentifier(const AccessibilityElement& element) override;

    struct Private;

private:
    std::unique_ptr<Private> d;
    std::atomic<bool> secureFocus_{false};
};

// Switches the desktop's accessibility bus on (org.a11y.Status.IsEnabled on the session bus), which makes
// browsers and web-based applications build their accessibility trees. True when the bus took the value.
bool switchOnAccessibilityBus();

// Switches the bus off again when switchOnAccessibilityBus switched it on in this process, unless a screen
// reader has been started since. The desktop remembers the switch across sessions: left on, it would stay on
// after we are gone. True when the bus took the value.
bool restoreAccessibilityBus();

// Whether the desktop's accessibility bus is switched on (org.a11y.Status.IsEnabled); none when the bus
// does not answer. Applications load their accessibility bridge at their start only while it is on.
std::optional<bool> isAccessibilityBusEnabled();

} // namespace quillmark
