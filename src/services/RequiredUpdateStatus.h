#pragma once

#include "services/RequiredUpdateEnvelope.h"

#include <QMetaType>

#include <optional>

namespace quillmark {

// The verdict of the required-update policy for this installation.
struct RequiredUpdateStatus {
    enum class Kind {
        required,     // blocked by a valid policy, and the release can run here: update before expanding again
        checking,     // no verdict yet
        allowed,      // not blocked
        unavailable,  // no usable verdict (unreadable build, no release named, expired or invalid policy)
        incompatible, // blocked, but the release needs a newer system than this one
    };

    Kind kind = Kind::checking;
    // Set for `required` only: the envelope that blocks this build.
    std::optional<RequiredUpdateEnvelope> envelope;

    static RequiredUpdateStatus required(RequiredUpdateEnvelope envelope) {
        return {Kind::required, std::move(envelope)};
    }
    static RequiredUpdateStatus checking() { return {Kind::checking, std::nullopt}; }
    static RequiredUpdateStatus allowed() { return {Kind::allowed, std::nullopt}; }
    static RequiredUpdateStatus unavailable() { return {Kind::unavailable, std::nullopt}; }
    static RequiredUpdateStatus incompatible() { return {Kind::incompatible, std::nullopt}; }

    bool isRequired() const { return kind == Kind::required; }
    bool isChecking() const { return kind == Kind::checking; }
    // `required` and `checking` stop text expansion and drop typed keys; the others do not.
    bool suspendsExpansion() const { return kind == Kind::required || kind == Kind::checking; }

    friend bool operator==(const RequiredUpdateStatus&, const RequiredUpdateStatus&) = default;
};

// The verdict for the installed build text and the running system at `now`, for a service at `origin`.
RequiredUpdateStatus evaluate(const RequiredUpdateEnvelope& envelope, const QString& installedBuild,
                              const SystemVersion& system, const QDateTime& now, const QString& origin);

} // namespace quillmark

Q_DECLARE_METATYPE(quillmark::RequiredUpdateStatus)
