#pragma once

#include "library/SyncGroup.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace quillmark {

// One snippet of a shared group as the sharing service reports it. Keys are the field names.
struct SyncSnippet {
    QString id;
    QString groupId;
    QString title;
    QString abbreviation;
    QString content;
    std::optional<QString> contentType;
    std::optional<bool> caseSensitive;
    std::optional<bool> isDeleted;
    QString action;
    std::optional<QString> createdAt;
    std::optional<QString> updatedAt;

    bool operator==(const SyncSnippet&) const = default;

    // Absent optionals are left out.
    QJsonObject toJson() const;
    // Required keys must hold a non-null value of their type; a present optional of the wrong type fails too;
    // other keys are ignored. Throws DecodingError.
    static SyncSnippet fromJson(const QJsonValue& value);
};

// One page of "/me/sync".
struct SyncResponse {
    QList<SyncGroup> memberGroups;
    QList<SyncGroup> subscribedGroups;
    std::optional<QStringList> authorizedGroupIds;
    std::optional<QStringList> reconcileGroupIds;
    QList<SyncSnippet> snippets;
    QString serverTime;
    std::optional<bool> hasMore;
    std::optional<QString> nextCursor;

    bool operator==(const SyncResponse&) const = default;

    QJsonObject toJson() const;
    // The whole page or nothing. Throws DecodingError.
    static SyncResponse fromJson(const QJsonValue& value);
};

// What a synchronisation may rely on, taken afresh before a sync and between the steps of a page loop.
struct SharedSyncAccess {
    std::optional<QString> userID;
    bool isLoggedIn = false;
    bool isConnected = false;

    bool operator==(const SharedSyncAccess&) const = default;
};

// Why the page loop gave up. Thrown as SharedSyncPaginationFailure.
enum class SharedSyncPaginationError {
    tooManyPages,
    snapshotChanged,
    invalidCursorChain,
    invalidServerTime,
    rateLimitDeadlineExceeded,
};

class SharedSyncPaginationFailure : public std::exception {
public:
    explicit SharedSyncPaginationFailure(SharedSyncPaginationError error) : error_(error) {}
    SharedSyncPaginationError error() const { return error_; }
    const char* what() const noexcept override;

private:
    SharedSyncPaginationError error_;
};

} // namespace quillmark
