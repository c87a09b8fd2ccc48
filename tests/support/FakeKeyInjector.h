#pragma once

#include "capture/TypeAheadLog.h"
#include "platform/InputEvent.h"
#include "platform/KeyInjector.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <set>
#include <vector>

namespace quillmark {

// Records every post. Tests can make the display vanish or single keys unavailable, and share a log with
// other fakes to check the order of everything that happened.
class FakeKeyInjector final : public KeyInjector {
public:
    struct Post {
        quint16 keyCode = 0;
        quint64 modifiers = 0;
        bool operator==(const Post&) const = default;
    };

    bool postKey(quint16 virtualKeyCode, quint64 modifierFlags = 0) override {
        if (!canPost(virtualKeyCode, modifierFlags))
            return false;
        posts.push_back({virtualKeyCode, modifierFlags});
        repeatsApartAtPost.push_back(repeatsApart);
        if (log)
            log->append(describe(virtualKeyCode, modifierFlags));
        if (onPost)
            onPost(posts.back());
        return true;
    }

    bool canPost(quint16 virtualKeyCode, quint64 modifierFlags = 0) override {
        (void)modifierFlags;
        return displayAvailable && !unavailableKeys.contains(virtualKeyCode);
    }

    void setRepeatsStampedApart(bool apart) override { repeatsApart = apart; }

    void prepareToPost() override {
        if (onPrepare)
            onPrepare();
    }

    // With `markerLog`, marks go straight into that log (as if the display had taken them at once) and the
    // exclusive stretches and reposts are recorded. `beforeMarker` runs first: the user's keys the display took
    // before the mark and that the key source passes on only now go into the log there.
    std::optional<quint64> postMarker() override {
        if (!markerLog)
            return std::nullopt;
        if (beforeMarker)
            beforeMarker();
        markerLog->appendMarker(++markers);
        return markers;
    }

    bool beginExclusive(Channel channel) override {
        if (!markerLog)
            return false;
        if (log)
            log->append(channel == Channel::injector ? QStringLiteral("hold") : QStringLiteral("hold application"));
        ++holds;
        return true;
    }

    void endExclusive() override {
        if (log)
            log->append(QStringLiteral("release"));
        --holds;
    }

    bool repostKey(const InputEvent& typed) override {
        if (!markerLog)
            return false;
        reposted.append(typed.text);
        if (log)
            log->append(QStringLiteral("again ") + typed.text);
        if (onRepost)
            onRepost(typed);
        return true;
    }

    // "key 51", "key 9 control+shift".
    static QString describe(quint16 keyCode, quint64 modifiers) {
        QStringList names;
        if (modifiers & modifier::control)
            names << QStringLiteral("control");
        if (modifiers & modifier::option)
            names << QStringLiteral("option");
        if (modifiers & modifier::command)
            names << QStringLiteral("command");
        if (modifiers & modifier::shift)
            names << QStringLiteral("shift");
        QString text = QStringLiteral("key %1").arg(keyCode);
        if (!names.isEmpty())
            text += QLatin1Char(' ') + names.join(QLatin1Char('+'));
        return text;
    }

    std::vector<Post> posts;
    // setRepeatsStampedApart as it stood at each post.
    std::vector<bool> repeatsApartAtPost;
    bool repeatsApart = true;
    bool displayAvailable = true;
    std::set<quint16> unavailableKeys;
    QStringList* log = nullptr;
    std::function<void(const Post&)> onPost;
    std::function<void()> onPrepare;
    TypeAheadLog* markerLog = nullptr;
    std::function<void()> beforeMarker;
    quint64 markers = 0;
    int holds = 0; // stretches begun and not ended
    QStringList reposted;
    std::function<void(const InputEvent&)> onRepost;
};

} // namespace quillmark
