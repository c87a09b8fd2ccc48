#pragma once

#include <QObject>

namespace quillmark {

// Whether the network counts as reachable, for the shared synchroniser's access check. Nothing watches the
// network: a request that cannot reach the service fails on its own and is handled there, so the flag stays
// true for the whole life of the process. Main thread only.
class NetworkMonitor final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isConnected READ isConnected NOTIFY isConnectedChanged)
public:
    explicit NetworkMonitor(QObject* parent = nullptr);

    // The process's monitor, created on first use.
    static NetworkMonitor& shared();

    bool isConnected() const { return isConnected_; }

Q_SIGNALS:
    void isConnectedChanged();

private:
    bool isConnected_ = true;
};

} // namespace quillmark
