#pragma once

#include "app/ExpansionControl.h"

#include <functional>
#include <memory>

namespace quillmark {

class ExpansionCoordinator;
class KeystrokeMonitor;

// The expansion coordinator and its keyboard listener as the shell drives them: each call forwards, except that a
// start opens the listener while the snippets load.
class CoordinatorExpansionControl final : public ExpansionControl {
public:
    using InlineSearchExpansion = std::function<QCoro::Task<>(const Snippet&)>;

    CoordinatorExpansionControl(std::shared_ptr<ExpansionCoordinator> coordinator,
                                std::shared_ptr<KeystrokeMonitor> monitor);

    QCoro::Task<> start() override;
    void stop() override;
    QCoro::Task<> reloadSnippets() override;
    void setUpdatePolicyAllowsExpansion(bool allowed) override;
    bool isTapActive() const override;
    std::optional<QUuid> lastExpandedSnippetId() const override;
    void setFillInProvider(std::shared_ptr<FillInProvider> provider) override;
    QCoro::Task<> expandFromInlineSearch(const Snippet& snippet) override;

    // How a snippet chosen in the inline search is inserted (the expansion run); none: it is not.
    InlineSearchExpansion inlineSearchExpansion;

private:
    std::shared_ptr<ExpansionCoordinator> coordinator_;
    std::shared_ptr<KeystrokeMonitor> monitor_;
};

} // namespace quillmark
