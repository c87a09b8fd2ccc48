#include "expansion/insertion/PreparedExpansionInserter.h"

#include "capture/TypeAheadLog.h"
#include "expansion/insertion/AttemptValidator.h"
#include "expansion/insertion/ClipboardTransactionActor.h"
#include "expansion/insertion/InsertionSleeper.h"
#include "expansion/insertion/PasteContent.h"
#include "expansion/insertion/TextInserter.h"
#include "expansion/insertion/TypeThrough.h"
#include "platform/InputEvent.h"
#include "platform/KeyInjector.h"
#include "platform/Workspace.h"
#include "support/Log.h"
#include "support/Text.h"

#include <QBuffer>
#include <QImage>

#include <algorithm>

namespace quillmark {

namespace {

// A PNG of the TIFF image, for the many Linux applications that cannot read TIFF from the clipboard; empty
// when the image cannot be decoded.
QByteArray pngOf(const QByteArray& tiff) {
    QImage image;
    if (!image.loadFromData(tiff, "TIFF"))
        return {};
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        return {};
    return png;
}

} // namespace

PreparedExpansionInserter::PreparedExpansionInserter(KeyInjector& injector, Workspace& workspace,
                                                     Accessibility& accessibility, AttemptValidator& validator,
                                                     ClipboardTransactionActor& actor, InsertionSleeper& sleeper)
    : injector_(injector), workspace_(workspace), accessibility_(accessibility), validator_(validator), actor_(actor),
      sleeper_(sleeper) {}

std::shared_ptr<TypeThrough> PreparedExpansionInserter::makeTypeThrough(const ExpansionInputState::Attempt& attempt,
                                                                        qint32 targetProcess) {
    if (!typeAheadLog_)
        return nullptr;
    const EraseBy erase = actor_.textInserter().pasteShortcut(targetProcess).erase;
    // Selecting posts no Delete, and what follows a Delete is all the longer pause is for.
    return std::make_shared<TypeThrough>(injector_, *typeAheadLog_, sleeper_, attempt.revision,
                                         erase == EraseBy::selecting ? deletePause : keyPause(targetProcess), erase);
}

std::chrono::microseconds PreparedExpansionInserter::erasePause(const PasteChord& chord) {
    return chord.erase == EraseBy::selecting ? deletePause
                                             : std::max<std::chrono::microseconds>(chord.keyPause, deletePause);
}

std::chrono::microseconds PreparedExpansionInserter::keyPause(qint32 targetProcess) const {
    return std::max<std::chrono::microseconds>(actor_.textInserter().pasteShortcut(targetProcess).keyPause,
                                               deletePause);
}

bool PreparedExpansionInserter::isTargetFrontmost(const ExpansionTarget& target) const {
    return actor_.textInserter().isFrontmost(target.processID);
}

void PreparedExpansionInserter::erase(int deleteCount, const std::function<bool()>& betweenKeys,
                                      std::chrono::microseconds pause, EraseBy by) {
    bool working = bool(betweenKeys);
    const bool whole = pause > deletePause;
    const auto start = sleeper_.now();
    for (int i = 0; i < deleteCount; ++i) {
        if (by == EraseBy::selecting)
            injector_.postKey(keycode::leftArrow, modifier::shift);
        else
            injector_.postKey(keycode::deleteKey);
        const auto posted = sleeper_.now();
        if (working)
            working = betweenKeys();
        const auto end = whole ? posted + pause : start + pause * (i + 1);
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(end - sleeper_.now());
        if (left.count() <= 0)
            continue;
        if (left > postPreparation)
            sleeper_.pause(left - postPreparation);
        injector_.prepareToPost();
        const auto rest = std::chrono::duration_cast<std::chrono::microseconds>(end - sleeper_.now());
        if (rest.count() > 0)
            sleeper_.pause(rest);
    }
}

bool PreparedExpansionInserter::firstStepGuard(const ExpansionTarget& target, const Snippet& snippet,
                                               const ExpansionInputState::Attempt& attempt, int deleteCount,
                                               const std::optional<std::pair<quint16, quint64>>& nextKey,
                                               const std::function<bool()>& betweenKeys, TypeThrough* typeThrough,
                                               std::chrono::microseconds pause, EraseBy by) {
    // The first post follows the checks at once; what it would ask the display first is asked while they wait
    // for the application.
    if (deleteCount > 0 || nextKey)
        injector_.prepareToPost();
    // Keys typed since the trigger are kept after the text only by a single paste that follows them; any other
    // insertion leaves the user's typing alone.
    ExpansionTarget::TypedAfter typedAfter;
    const bool typedSince = typeAheadLog_ && !typeAheadLog_->userEventsAfter(attempt.revision).isEmpty();
    if (typeThrough)
        typedAfter = {[typeThrough] { return typeThrough->typedSoFar(); },
                      [typeThrough] { return typeThrough->typedUpToNow(); }};
    if (typedSince && (!typeThrough || !typeThrough->canOrder())) {
        qCDebug(lcExpansionCoordinator, "Not erased: keys were typed since the trigger and their order is not known");
        return false;
    }
    if (!target.isStillValid(workspace_, accessibility_, typedAfter)) {
        qCDebug(lcExpansionCoordinator, "Not erased: the target changed");
        return false;
    }
    if (!validator_.revalidateAttempt(attempt, snippet)) {
        qCDebug(lcExpansionCoordinator, "Not erased: the user went on");
        return false;
    }
    // Erasing is only worth it when what follows can be posted too: a missing key or a lost display would
    // leave the user with the abbreviation gone and nothing in its place.
    const bool erasable = by == EraseBy::selecting ? injector_.canPost(keycode::leftArrow, modifier::shift)
                                                   : injector_.canPost(keycode::deleteKey);
    if ((deleteCount > 0 && !erasable) || (nextKey && !injector_.canPost(nextKey->first, nextKey->second))) {
        qCDebug(lcExpansionCoordinator, "Not erased: the keys that follow cannot be posted");
        return false;
    }
    erase(deleteCount, betweenKeys, pause, by);
    return true;
}

bool PreparedExpansionInserter::laterStepGuard(const ExpansionTarget& target, const Snippet& snippet,
                                               const ExpansionInputState::Attempt& attempt) {
    return isTargetFrontmost(target) && validator_.revalidateAttempt(attempt, snippet);
}

bool PreparedExpansionInserter::deleteAbbreviationBeforeTextStep(bool isFirstStep, const ExpansionTarget& target,
                                                                 const Snippet& snippet,
                                                                 const ExpansionInputState::Attempt& attempt,
                                                                 int deleteCount,
                                                                 const std::function<bool()>& betweenKeys,
                                                                 TypeThrough* typeThrough) {
    const PasteChord chord = actor_.textInserter().pasteShortcut(target.processID);
    if (isFirstStep)
        return firstStepGuard(target, snippet, attempt, deleteCount,
                              std::pair{chord.keys.keyCode, chord.keys.modifiers}, betweenKeys, typeThrough,
                              erasePause(chord), chord.erase);
    return laterStepGuard(target, snippet, attempt) && injector_.canPost(chord.keys.keyCode, chord.keys.modifiers);
}

bool PreparedExpansionInserter::deleteAbbreviationBeforePaste(const ExpansionTarget& target, const Snippet& snippet,
                                                              const ExpansionInputState::Attempt& attempt,
                                                              int deleteCount, const std::function<bool()>& betweenKeys,
                                                              TypeThrough* typeThrough) {
    const PasteChord chord = actor_.textInserter().pasteShortcut(target.processID);
    return firstStepGuard(target, snippet, attempt, deleteCount, std::pair{chord.keys.keyCode, chord.keys.modifiers},
                          betweenKeys, typeThrough, erasePause(chord), chord.erase);
}

QCoro::Task<bool> PreparedExpansionInserter::insertPreparedExpansion(PreparedExpansion prepared, Snippet snippet,
                                                                     ExpansionTarget target, int deleteCount,
                                                                     ExpansionInputState::Attempt attempt) {
    if (!validator_.revalidateAttempt(attempt, snippet))
        co_return false;
    // Every key of this insertion goes to the target.
    injector_.setRepeatsStampedApart(actor_.textInserter().pasteShortcut(target.processID).repeatsStampedApart);

    if (auto* rich = std::get_if<PreparedExpansion::RichText>(&prepared.content)) {
        if (!validator_.revalidateAttempt(attempt, snippet))
            co_return false;
        QList<std::pair<QString, QByteArray>> companions;
        if (!rich->plainText.isEmpty())
            companions.append({pasteType::plainText, rich->plainText.toUtf8()});
        co_return co_await pasteData(rich->rtf, pasteType::rtf, std::move(companions),
                                     ClipboardTransactionActor::textRestoreDelay, std::move(snippet), std::move(target),
                                     deleteCount, attempt);
    }
    if (auto* image = std::get_if<PreparedExpansion::Image>(&prepared.content)) {
        if (!validator_.revalidateAttempt(attempt, snippet))
            co_return false;
        // The PNG goes first: an application takes the first image type it knows, and some that know TIFF by
        // name read nothing at all when it comes first (LibreOffice). A picture that cannot be decoded goes as
        // it is.
        QByteArray png = pngOf(image->tiff);
        const bool decoded = !png.isEmpty();
        QList<std::pair<QString, QByteArray>> companions;
        if (decoded)
            companions.append({pasteType::tiff, image->tiff});
        QByteArray bytes = decoded ? std::move(png) : image->tiff;
        QString type = decoded ? pasteType::png : pasteType::tiff;
        co_return co_await pasteData(std::move(bytes), std::move(type), std::move(companions),
                                     ClipboardTransactionActor::imageRestoreDelay, std::move(snippet),
                                     std::move(target), deleteCount, attempt);
    }

    MacroResult result = std::get<MacroResult>(std::move(prepared.content));
    if (!validator_.revalidateAttempt(attempt, snippet))
        co_return false;
    QList<ExpansionStep> steps = ExpansionStep::makeSteps(result.text, result.keyActions);
    if (steps.isEmpty())
        co_return firstStepGuard(target, snippet, attempt, deleteCount, std::nullopt, {}, nullptr,
                                 keyPause(target.processID));
    co_return co_await insertSteps(std::move(steps), std::move(result), std::move(snippet), std::move(target),
                                   deleteCount, attempt);
}

QCoro::Task<bool> PreparedExpansionInserter::pasteData(QByteArray bytes, QString type,
                                                       QList<std::pair<QString, QByteArray>> companions,
                                                       std::chrono::milliseconds restoreDelay, Snippet snippet,
                                                       ExpansionTarget target, int deleteCount,
                                                       ExpansionInputState::Attempt attempt) {
    PasteContent content = PasteContent::data(std::move(bytes), std::move(type));
    content.companions = std::move(companions);
    const qint32 pid = target.processID;
    std::shared_ptr<TypeThrough> typeThrough = makeTypeThrough(attempt, pid);
    // The guard is built before the co_await: GCC 12 destroys a lambda's captures twice when the lambda becomes
    // a temporary std::function inside a co_await expression.
    std::function<bool(const ClipboardTransactionActor::ClipboardStep&)> guard =
        [this, target = std::move(target), snippet = std::move(snippet), attempt, deleteCount,
         keeping = typeThrough.get()](const ClipboardTransactionActor::ClipboardStep& step) {
            return deleteAbbreviationBeforePaste(target, snippet, attempt, deleteCount, step, keeping);
        };
    const bool pasted =
        co_await actor_.performPaste(std::move(content), restoreDelay, pid, std::move(guard), typeThrough);
    co_return pasted;
}

QCoro::Task<bool> PreparedExpansionInserter::insertSteps(QList<ExpansionStep> steps, MacroResult result,
                                                         Snippet snippet, ExpansionTarget target, int deleteCount,
                                                         ExpansionInputState::Attempt attempt) {
    bool isFirstStep = true;
    bool hasCompletedStep = false;
    // Only a paste that is all of the insertion keeps the keys typed meanwhile: its end is the text's end.
    const bool single = steps.size() == 1 && !result.cursorOffset;
    std::shared_ptr<TypeThrough> typeThrough = single ? makeTypeThrough(attempt, target.processID) : nullptr;
    for (const ExpansionStep& step : steps) {
        if (step.isText()) {
            std::function<bool(const ClipboardTransactionActor::ClipboardStep&)> guard =
                [this, isFirstStep, &target, &snippet, attempt, deleteCount,
                 keeping = typeThrough.get()](const ClipboardTransactionActor::ClipboardStep& clipboardStep) {
                    return deleteAbbreviationBeforeTextStep(isFirstStep, target, snippet, attempt, deleteCount,
                                                            clipboardStep, keeping);
                };
            const bool pasted = co_await actor_.performPaste(PasteContent::text(step.textValue()),
                                                             ClipboardTransactionActor::textRestoreDelay,
                                                             target.processID, std::move(guard), typeThrough);
            if (!pasted)
                co_return hasCompletedStep;
        } else {
            const quint16 code = KeyAction::keyCode(step.keyValue());
            const bool allowed =
                isFirstStep ? firstStepGuard(target, snippet, attempt, deleteCount, std::pair{code, quint64(0)}, {},
                                             nullptr, keyPause(target.processID))
                            : laterStepGuard(target, snippet, attempt);
            const bool posted = allowed && injector_.postKey(code);
            co_await sleeper_.sleep(keyStepPause); // a cancelled pause changes nothing
            if (!posted)
                co_return hasCompletedStep;
        }
        isFirstStep = false;
        hasCompletedStep = true;
    }

    if (!validator_.revalidateAttempt(attempt, snippet) || !result.cursorOffset)
        co_return true;
    const qsizetype length = text::graphemeCount(result.text);
    const qsizetype moves = length - std::clamp<qsizetype>(*result.cursorOffset, 0, length);
    if (moves == 0 || !validator_.revalidateAttempt(attempt, snippet))
        co_return true;
    co_await moveCaret(moves, std::move(snippet), std::move(target), attempt);
    co_return true;
}

QCoro::Task<> PreparedExpansionInserter::moveCaret(qsizetype moves, Snippet snippet, ExpansionTarget target,
                                                   ExpansionInputState::Attempt attempt) {
    for (qsizetype i = 0; i < moves; ++i) {
        if (i > 0 && !validator_.revalidateAttempt(attempt, snippet))
            co_return;
        if (!isTargetFrontmost(target))
            co_return;
        injector_.postKey(keycode::leftArrow);
        co_await sleeper_.sleep(arrowPause);
    }
}

} // namespace quillmark
