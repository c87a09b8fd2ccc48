#pragma once

#include "expansion/insertion/ExpansionInserter.h"
#include "expansion/insertion/ExpansionStep.h"
#include "platform/PasteChord.h"

#include <QList>

#include <chrono>
#include <functional>
#include <memory>

namespace quillmark {

class Accessibility;
class AttemptValidator;
class ClipboardTransactionActor;
class InsertionSleeper;
class KeyInjector;
class TypeAheadLog;
class TypeThrough;
class Workspace;

// Inserts prepared content: text parts through clipboard transactions, key actions as posted presses, then
// the caret moved back to its mark. Before every side effect it checks that the attempt is still current and
// that the user is still in the target, so nothing lands where the user has moved on to. Every key press is
// posted with its release. Main thread; the waits suspend the task and leave the event loop running.
class PreparedExpansionInserter final : public ExpansionInserter {
public:
    static constexpr std::chrono::milliseconds deletePause{1};
    static constexpr std::chrono::milliseconds keyStepPause{50};
    static constexpr std::chrono::milliseconds arrowPause{5};
    // How long before the end of a pause the next post is announced to the injector: about one question to the
    // display, whose answer the post would otherwise wait for after the pause.
    static constexpr std::chrono::microseconds postPreparation{300};

    PreparedExpansionInserter(KeyInjector& injector, Workspace& workspace, Accessibility& accessibility,
                              AttemptValidator& validator, ClipboardTransactionActor& actor, InsertionSleeper& sleeper);

    // The user's input in the display's order: with it, keys he types while a single paste erases and pastes
    // are kept after the pasted text (TypeThrough). Without it, a key typed before the erasing cancels it.
    void setTypeAheadLog(std::shared_ptr<const TypeAheadLog> log) { typeAheadLog_ = std::move(log); }

    QCoro::Task<bool> insertPreparedExpansion(PreparedExpansion prepared, Snippet snippet, ExpansionTarget target,
                                              int deleteCount, ExpansionInputState::Attempt attempt) override;

    // Guard of a text step's transaction: the first step checks the target and the attempt and erases the
    // abbreviation; a later one checks the frontmost process and the attempt.
    // `betweenKeys` is the transaction's clipboard work, done in the pauses between the Delete presses.
    bool deleteAbbreviationBeforeTextStep(bool isFirstStep, const ExpansionTarget& target, const Snippet& snippet,
                                          const ExpansionInputState::Attempt& attempt, int deleteCount,
                                          const std::function<bool()>& betweenKeys = {},
                                          TypeThrough* typeThrough = nullptr);
    // Guard of a rich-text or image transaction (always the first step).
    bool deleteAbbreviationBeforePaste(const ExpansionTarget& target, const Snippet& snippet,
                                       const ExpansionInputState::Attempt& attempt, int deleteCount,
                                       const std::function<bool()>& betweenKeys = {},
                                       TypeThrough* typeThrough = nullptr);

private:
    // The checks before the first side effect, then the erase. `nextKey`/`nextModifiers` is what will be
    // posted right after: refused up front when it could not be, so nothing is erased in vain.
    bool firstStepGuard(const ExpansionTarget& target, const Snippet& snippet,
                        const ExpansionInputState::Attempt& attempt, int deleteCount,
                        const std::optional<std::pair<quint16, quint64>>& nextKey,
                        const std::function<bool()>& betweenKeys = {}, TypeThrough* typeThrough = nullptr,
                        std::chrono::microseconds pause = deletePause, EraseBy by = EraseBy::deleting);
    bool laterStepGuard(const ExpansionTarget& target, const Snippet& snippet,
                        const ExpansionInputState::Attempt& attempt);
    bool isTargetFrontmost(const ExpansionTarget& target) const;
    std::shared_ptr<TypeThrough> makeTypeThrough(const ExpansionInputState::Attempt& attempt, qint32 targetProcess);
    // The time between two keys posted in a row to the target (see PasteChord::keyPause).
    std::chrono::microseconds keyPause(qint32 targetProcess) const;
    // The time between the keys that erase before a paste with `chord`: keyPause where they are Deletes.
    static std::chrono::microseconds erasePause(const PasteChord& chord);
    // Delete presses, each followed by `pause`; the pauses end at fixed times from the first press, so time a
    // pause overran is taken from the next, except where the application needs more than deletePause: there
    // each pause is whole, from the press before it. Each pause is first spent on one call of `betweenKeys`
    // (while it has work), then slept out, the next post announced `postPreparation` before its end. With
    // EraseBy::selecting the presses are Shift+Left, for the paste that follows to replace what they select.
    void erase(int deleteCount, const std::function<bool()>& betweenKeys, std::chrono::microseconds pause,
               EraseBy by = EraseBy::deleting);
    QCoro::Task<bool> insertSteps(QList<ExpansionStep> steps, MacroResult result, Snippet snippet,
                                  ExpansionTarget target, int deleteCount, ExpansionInputState::Attempt attempt);
    QCoro::Task<bool> pasteData(QByteArray bytes, QString type, QList<std::pair<QString, QByteArray>> companions,
                                std::chrono::milliseconds restoreDelay, Snippet snippet, ExpansionTarget target,
                                int deleteCount, ExpansionInputState::Attempt attempt);
    QCoro::Task<> moveCaret(qsizetype moves, Snippet snippet, ExpansionTarget target,
                            ExpansionInputState::Attempt attempt);

    KeyInjector& injector_;
    Workspace& workspace_;
    Accessibility& accessibility_;
    AttemptValidator& validator_;
    ClipboardTransactionActor& actor_;
    InsertionSleeper& sleeper_;
    std::shared_ptr<const TypeAheadLog> typeAheadLog_;
};

} // namespace quillmark
