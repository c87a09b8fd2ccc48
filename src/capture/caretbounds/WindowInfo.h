#pragma once

#include "ContentContext.h"

#include <QString>

#include <optional>

namespace quillmark {

// The application in front, its focused window and element, and the page when it is a known browser.
struct WindowInfo {
    std::optional<QString> appName;
    std::optional<QString> bundleIdentifier;
    std::optional<qint32> processID;
    std::optional<QString> windowTitle;
    std::optional<QString> elementRole;
    std::optional<ContentContext> content;

    WindowInfo(std::optional<QString> appName, std::optional<QString> bundleIdentifier, std::optional<qint32> processID,
               std::optional<QString> windowTitle, std::optional<QString> elementRole,
               std::optional<ContentContext> content)
        : appName(std::move(appName)), bundleIdentifier(std::move(bundleIdentifier)), processID(processID),
          windowTitle(std::move(windowTitle)), elementRole(std::move(elementRole)), content(std::move(content)) {}

    bool operator==(const WindowInfo&) const = default;
};

} // namespace quillmark
