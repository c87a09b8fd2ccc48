#include "expansion/ContentPreparation.h"

#include "expansion/ExpansionCoordinator.h"
#include "expansion/FillInProvider.h"
#include "expansion/PendingFillInAnchor.h"
#include "expansion/scripts/ScriptDispatcher.h"
#include "expansion/scripts/ScriptError.h"
#include "support/BackgroundJobs.h"
#include "support/Clock.h"
#include "support/Log.h"

#include <QCoroFuture>
#include <QPromise>

#include <thread>

namespace quillmark {

ContentPreparation::ContentPreparation(Dependencies dependencies) : deps_(std::move(dependencies)) {
    if (!deps_.fillInAnchor)
        deps_.fillInAnchor = &pendingFillInAnchor();
    if (!deps_.clock)
        deps_.clock = Clock::system();
}

bool ContentPreparation::isDeferred(const Snippet& snippet) {
    return snippet.contentType == ContentType::script || !parseFillInFields(snippet.content).isEmpty();
}

std::optional<NestedSnippetContent>
ContentPreparation::lookupNestedSnippetContent(const NestedContents& contents, const QString& name) {
    if (std::optional<NestedSnippetContent> content = contents.value(name))
        return content;
    return contents.value(name.toLower());
}

QCoro::Task<std::optional<PreparedExpansion>>
ContentPreparation::prepareExpansion(Snippet snippet, ExpansionInputState::Attempt attempt, ContentOrigin origin) {
    switch (snippet.contentType) {
    case ContentType::richText:
        if (snippet.richContent)
            co_return PreparedExpansion{PreparedExpansion::RichText{*snippet.richContent, snippet.content}};
        break; // without its data, the plain content stands in for it
    case ContentType::image:
        if (snippet.richContent)
            co_return PreparedExpansion{PreparedExpansion::Image{*snippet.richContent}};
        co_return std::nullopt;
    case ContentType::script: {
        const auto script = runScript(std::move(snippet), attempt);
        co_return co_await script;
    }
    case ContentType::plainText:
        break;
    }
    const auto preparing = prepareText(std::move(snippet), origin);
    std::optional<MacroResult> text = co_await preparing;
    if (!text)
        co_return std::nullopt;
    co_return PreparedExpansion{std::move(*text)};
}

QCoro::Task<std::optional<PreparedExpansion>> ContentPreparation::runScript(Snippet snippet,
                                                                            ExpansionInputState::Attempt attempt) {
    if (!snippet.scriptType) {
        qCCritical(lcExpansionCoordinator, "Script snippet has no script type");
        co_return std::nullopt;
    }
    const std::weak_ptr<ExpansionCoordinator> weakCoordinator = deps_.coordinator;
    // Asked before and after the run, and by the shell runner while it runs (from its own thread).
    auto mayContinue = [weakCoordinator, attempt, snippet] {
        const auto coordinator = weakCoordinator.lock();
        return coordinator && coordinator->revalidateAttempt(attempt, snippet);
    };
    if (!mayContinue())
        co_return std::nullopt;

    ScriptDispatcher dispatcher =
        deps_.userDefaults ? makeScriptDispatcher(*deps_.userDefaults) : ScriptDispatcher(5.0);
    QString output;
    try {
        if (!mayContinue())
            throw ScriptError::authorizationRevoked();
        switch (*snippet.scriptType) {
        case ScriptType::javascript: {
            const auto running = dispatcher.jsRunner.execute(snippet.content);
            output = co_await running;
            break;
        }
        case ScriptType::applescript: {
            const auto running = dispatcher.appleScriptRunner.execute(snippet.content);
            output = co_await running;
            break;
        }
        case ScriptType::shell: {
            const auto running = dispatcher.shellRunner.execute(snippet.content, mayContinue);
            output = co_await running;
            break;
        }
        }
        if (!mayContinue())
            throw ScriptError::authorizationRevoked();
    } catch (const ScriptError& error) {
        qCCritical(lcExpansionCoordinator, "Script execution failed: %s",
                   qUtf8Printable(log::privateValue(error.localizedDescription())));
        co_return std::nullopt;
    } catch (const std::exception& error) {
        qCCritical(lcExpansionCoordinator, "Script execution failed: %s",
                   qUtf8Printable(log::privateValue(QString::fromUtf8(error.what()))));
        co_return std::nullopt;
    }
    if (!mayContinue())
        co_return std::nullopt;
    // Output is inserted as the script wrote it: never read as macros.
    MacroResult result;
    result.text = std::move(output);
    co_return PreparedExpansion{std::move(result)};
}

QCoro::Task<std::optional<MacroResult>> ContentPreparation::prepareText(Snippet snippet, ContentOrigin origin) {
    const auto coordinator = deps_.coordinator.lock();
    if (!coordinator)
        co_return std::nullopt;
    const std::optional<CaretAnchor> anchor = coordinator->lastCaretAnchor();
    QString text = snippet.content;

    const QList<FillInField> fields = parseFillInFields(text);
    if (!fields.isEmpty()) {
        if (coordinator->isPresentingFillIn()) {
            qCInfo(lcExpansionCoordinator, "Fill-in already active, skipping nested fill-in trigger");
            co_return std::nullopt;
        }
        coordinator->setPresentingFillIn(true);
        deps_.fillInAnchor->set(anchor);
        const auto request = requestFillIn(snippet, fields);
        const std::optional<FillInAnswers> answers = co_await request;
        if (!answers) {
            qCInfo(lcExpansionCoordinator, "Fill-in cancelled by user");
            coordinator->setPresentingFillIn(false);
            co_return std::nullopt;
        }
        text = applyFillInAnswers(text, *answers);
        coordinator->setPresentingFillIn(false);
    }

    const NestedContents contents = coordinator->nestedSnippetContents();
    const NestedSnippetLookup lookup = [contents](const QString& name) {
        return lookupNestedSnippetContent(contents, name);
    };
    MacroOptions options;
    options.origin = origin;
    options.clipboardText = deps_.clipboardText;
    co_return expandMacros(text, lookup, deps_.clock->now(), options);
}

QCoro::Task<std::optional<FillInAnswers>> ContentPreparation::requestFillIn(Snippet snippet,
                                                                            QList<FillInField> fields) {
    std::shared_ptr<FillInProvider> provider;
    if (const auto coordinator = deps_.coordinator.lock())
        provider = coordinator->fillInProvider();
    if (!provider)
        co_return std::nullopt;
    // The provider blocks until the form is answered, which may take minutes: a thread of its own, never the
    // main thread or a pool thread others wait for. The answer arrives exactly once, through the promise.
    auto promise = std::make_shared<QPromise<std::optional<FillInAnswers>>>();
    promise->start();
    QFuture<std::optional<FillInAnswers>> answer = promise->future();
    BackgroundJobs::start([promise, provider, snippet = std::move(snippet), fields = std::move(fields)] {
        std::optional<FillInAnswers> values;
        try {
            values = provider->requestFillInValues(snippet, fields);
        } catch (const std::exception& error) {
            // A failing form counts as cancelled, but not silently.
            qCCritical(lcExpansionCoordinator, "Fill-in form failed: %s",
                       qUtf8Printable(log::privateValue(QString::fromUtf8(error.what()))));
            values.reset();
        } catch (...) {
            qCCritical(lcExpansionCoordinator, "Fill-in form failed: %s",
                       qUtf8Printable(log::privateValue(QStringLiteral("unknown error"))));
            values.reset();
        }
        promise->addResult(std::move(values));
        promise->finish();
    });
    co_return co_await answer;
}

} // namespace quillmark
