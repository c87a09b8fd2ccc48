#include "expansion/insertion/TypeThrough.h"

#include "expansion/insertion/InsertionSleeper.h"
#include "support/Log.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>

namespace quillmark {

TypeThrough::TypeThrough(KeyInjector& injector, const TypeAheadLog& log, InsertionSleeper& sleeper,
                         quint64 triggerRevision, std::chrono::microseconds keyPause, EraseBy erase)
    : injector_(injector), log_(log), sleeper_(sleeper), triggerRevision_(triggerRevision), keyPause_(keyPause),
      erase_(erase) {}

TypeThrough::~TypeThrough() {
    afterPasteChord();
}

namespace {

// The keys that typed, up to the first that did something else: he moved on there, and what follows stays where
// it lands.
QList<InputEvent> typedKeys(const QList<TypeAheadLog::Entry>& entries) {
    QList<InputEvent> keys;
    for (const TypeAheadLog::Entry& entry : entries) {
        if (entry.kind != TypeAheadLog::Entry::Kind::typed)
            break;
        keys.append(entry.event);
    }
    return keys;
}

QString typedText(const QList<TypeAheadLog::Entry>& entries) {
    QString text;
    for (const InputEvent& key : typedKeys(entries))
        text += key.text;
    return text;
}

} // namespace

QString TypeThrough::typedSoFar() const {
    return typedText(log_.userEventsAfter(triggerRevision_));
}

QString TypeThrough::typedUpToNow() {
    const std::optional<quint64> marker = injector_.postMarker();
    if (!marker || !log_.waitForMarker(*marker, markerWait))
        return typedSoFar();
    return typedText(log_.userEventsAfter(triggerRevision_, *marker));
}

bool TypeThrough::canOrder() {
    if (!canOrder_) {
        const std::optional<quint64> marker = injector_.postMarker();
        canOrder_ = marker && log_.waitForMarker(*marker, markerWait);
    }
    return *canOrder_;
}

bool TypeThrough::settle() {
    for (int round = 0; round < maxRounds; ++round) {
        const std::optional<quint64> marker = injector_.postMarker();
        if (!marker || !log_.waitForMarker(*marker, markerWait)) {
            qCDebug(lcExpansionCoordinator, "The order of the keys typed meanwhile is not known: no mark came back");
            return false;
        }
        QList<InputEvent> typed = typedKeys(log_.userEventsAfter(triggerRevision_, *marker));
        const qsizetype fresh = typed.size() - kept_.size();
        qCDebug(lcExpansionCoordinator, "Mark %llu: %lld keys typed since the trigger, %lld new", *marker,
                qlonglong(typed.size()), qlonglong(fresh));
        if (fresh <= 0)
            return true;
        // His keys are the last thing in the field now: as many Deletes take them out again, or as many presses
        // of Shift+Left select them (a key of his replaced what was selected before it, so the selection grows
        // over exactly the keys to take out, wherever they landed among ours).
        const bool selecting = erase_ == EraseBy::selecting;
        for (qsizetype i = 0; i < fresh; ++i) {
            if (!(selecting ? injector_.postKey(keycode::leftArrow, modifier::shift)
                            : injector_.postKey(keycode::deleteKey)))
                return false;
            sleeper_.pause(keyPause_);
        }
        kept_ = std::move(typed);
    }
    return true;
}

bool TypeThrough::beforePasteChord() {
    // Without the hold the order is still read, only a key of another client may slip in between.
    holding_ = injector_.beginExclusive(KeyInjector::Channel::injector);
    ordered_ = settle();
    if (!ordered_)
        afterPasteChord();
    return ordered_;
}

bool TypeThrough::movedOn() const {
    const QList<TypeAheadLog::Entry> entries = log_.userEventsAfter(triggerRevision_);
    return std::any_of(entries.begin(), entries.end(),
                       [](const TypeAheadLog::Entry& entry) { return entry.kind != TypeAheadLog::Entry::Kind::typed; });
}

void TypeThrough::afterPasteChord() {
    if (!holding_)
        return;
    holding_ = false;
    injector_.endExclusive();
}

void TypeThrough::beforeServe() {
    if (!ordered_ || served_ || typedAgain_)
        return;
    served_ = true;
    // Held on the connection the answer goes out on: what is erased now is taken before the content, and
    // nothing of another client comes between the content and the keys typed again.
    holding_ = injector_.beginExclusive(KeyInjector::Channel::application);
    // An application whose keys are selected pastes where its caret was when it asked: what he typed since
    // comes out after the pasted text, behind the caret. A mark tells what came before the content; it is
    // selected, and typed again with the rest, once the content is in.
    if (erase_ == EraseBy::deleting)
        settle();
    else
        servedMark_ = injector_.postMarker();
    // The answer goes out when this call returns; the keys are typed again right after it.
    std::weak_ptr<TypeThrough> weak = weak_from_this();
    QTimer::singleShot(0, QCoreApplication::instance(), [weak] {
        if (const auto self = weak.lock())
            self->typeAgain();
    });
}

void TypeThrough::finish() {
    if (!typedAgain_ && !kept_.isEmpty() && !holding_)
        holding_ = injector_.beginExclusive(KeyInjector::Channel::injector);
    typeAgain();
}

void TypeThrough::takeKeysBehindTheCaret() {
    // The served mark has come back once a later one has.
    const std::optional<quint64> marker = injector_.postMarker();
    if (!marker || !log_.waitForMarker(*marker, markerWait)) {
        qCDebug(lcExpansionCoordinator, "The order of the keys typed meanwhile is not known: no mark came back");
        return;
    }
    QList<InputEvent> typed = typedKeys(log_.userEventsAfter(triggerRevision_, *servedMark_));
    const qsizetype behind = typed.size() - kept_.size();
    qCDebug(lcExpansionCoordinator, "Mark %llu: %lld keys typed while the content was fetched", *servedMark_,
            qlonglong(std::max<qsizetype>(behind, 0)));
    for (qsizetype i = 0; i < behind; ++i) {
        if (!injector_.postKey(keycode::rightArrow, modifier::shift))
            return;
        sleeper_.pause(keyPause_);
    }
    if (behind > 0)
        kept_ = std::move(typed);
}

void TypeThrough::typeAgain() {
    if (!typedAgain_) {
        typedAgain_ = true;
        // What he typed since the content went out is last in the field: it is erased and typed again too, so
        // that all comes out in the order typed.
        if (ordered_ && servedMark_)
            takeKeysBehindTheCaret();
        else if (ordered_ && !kept_.isEmpty())
            settle();
        for (const InputEvent& key : kept_) {
            if (!injector_.repostKey(key))
                break;
            sleeper_.pause(keyPause_);
        }
        if (!kept_.isEmpty())
            qCDebug(lcExpansionCoordinator, "Typed again after the pasted text: %lld keys", qlonglong(kept_.size()));
    }
    afterPasteChord();
}

} // namespace quillmark
