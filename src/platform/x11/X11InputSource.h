#pragma once

#include "platform/InputSource.h"
#include "platform/x11/X11Session.h"

#include <QObject>
#include <QTimer>

#include <map>
#include <memory>
#include <mutex>

class QSocketNotifier;
class QDBusConnection;
class QDBusPendingCallWatcher;
struct xcb_connection_t;
struct xkb_context;
struct xkb_keymap;

namespace quillmark {

// The keyboard input source on X11: the active XKB layout ("xkb:English (US)"), or the input-method engine
// of IBus ("ibus:anthy") or Fcitx 5 ("fcitx:pinyin") when one that is not a plain layout is active.
//
// Layout changes arrive as XKB state notifications on a connection of its own, read on the thread this
// object lives on (the main thread). Input-method engines are asked over D-Bus asynchronously, on their
// change signal and once a second, so a hung input-method daemon never blocks anything.
class X11InputSource final : public QObject, public InputSource {
    Q_OBJECT
public:
    // `busAddress` names the D-Bus session bus to ask input-method frameworks on; empty means the session bus
    // of the environment.
    explicit X11InputSource(std::shared_ptr<X11Session> session, const QString& busAddress = {},
                            QObject* parent = nullptr);
    ~X11InputSource() override;

    std::optional<QString> currentInputSourceID() const override;
    bool isInputMethodActive() const override;
    int addChangeObserver(ChangeHandler handler) override;
    void removeChangeObserver(int token) override;

    // The active layout's name ("English (US)"); empty when there is no display.
    QString layoutName() const;

private Q_SLOTS:
    void onIBusEngineChanged(const QString& engine);

private:
    bool connectToDisplay();
    void readEvents();
    void reloadKeymap(bool publish = true);
    void updateLayout(unsigned group, bool publish = true);
    void queryInputMethods();
    void setEngine(const QString& key, const QString& identifier);
    void publishIfChanged();
    QDBusConnection bus() const;

    std::shared_ptr<X11Session> session_;
    xcb_connection_t* connection_ = nullptr;
    QSocketNotifier* notifier_ = nullptr;
    xkb_context* context_ = nullptr;
    xkb_keymap* keymap_ = nullptr;
    std::int32_t device_ = -1;
    std::uint8_t xkbEventBase_ = 0;
    unsigned group_ = 0;
    QTimer poll_;
    QTimer reconnect_;
    QString busName_; // our own connection to `busAddress`, when one was given

    mutable std::mutex mutex_;
    QString layoutName_;
    std::map<QString, QString> engines_; // per input-method framework: the active non-layout engine
    std::optional<QString> published_;

    std::map<int, ChangeHandler> observers_;
    int nextToken_ = 1;
};

} // namespace quillmark
