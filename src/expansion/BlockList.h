#pragma once

#include "platform/Workspace.h"

#include <QStringList>

#include <optional>

namespace quillmark {

struct Snippet;

// The applications a snippet must not expand in: its stored list split at commas, each entry trimmed of
// spaces and tabs (not of line breaks), empty entries dropped.
QStringList blockedBundleIds(const Snippet& snippet);

// Whether the application in front is on the snippet's list, compared exactly. No application in front, or
// one without an identifier, blocks nothing.
bool isBlockedIn(const Snippet& snippet, const std::optional<RunningApplication>& frontmost);

} // namespace quillmark
