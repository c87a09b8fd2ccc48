#include "account/NetworkMonitor.h"

namespace quillmark {

NetworkMonitor::NetworkMonitor(QObject* parent) : QObject(parent) {}

NetworkMonitor& NetworkMonitor::shared() {
    static NetworkMonitor* monitor = new NetworkMonitor;
    return *monitor;
}

} // namespace quillmark
