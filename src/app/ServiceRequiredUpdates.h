#pragma once

#include "app/RequiredUpdates.h"

#include <QObject>

namespace quillmark {

class RequiredUpdateService;

// The required-update service as the shell drives it: each call forwards, and observers follow its signal.
class ServiceRequiredUpdates final : public QObject, public RequiredUpdates {
    Q_OBJECT
public:
    explicit ServiceRequiredUpdates(RequiredUpdateService& service, QObject* parent = nullptr);

    RequiredUpdateStatus status() const override;
    void observeStatus(StatusObserver observer) override;
    void start() override;
    void stop() override;
    void didBecomeActive() override;

private:
    RequiredUpdateService& service_;
};

} // namespace quillmark
