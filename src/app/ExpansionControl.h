#pragma once

#include <QCoro/QCoroTask>
#include <QUuid>

#include <memory>
#include <optional>

namespace quillmark {

class FillInProvider;
struct Snippet;

// The expansion coordinator as the shell drives it. Main thread.
class ExpansionControl {
public:
    virtual ~ExpansionControl() = default;

    // Reloads the snippets and starts the keyboard listener when expansion may run.
    virtual QCoro::Task<> start() = 0;
    virtual void stop() = 0;
    virtual QCoro::Task<> reloadSnippets() = 0;
    virtual void setUpdatePolicyAllowsExpansion(bool allowed) = 0;
    // The keyboard listener is running.
    virtual bool isTapActive() const = 0;
    // Read under the coordinator's state lock.
    virtual std::optional<QUuid> lastExpandedSnippetId() const = 0;
    virtual void setFillInProvider(std::shared_ptr<FillInProvider> provider) = 0;
    // Inserts a snippet the user picked in the inline search.
    virtual QCoro::Task<> expandFromInlineSearch(const Snippet& snippet) = 0;
};

} // namespace quillmark
