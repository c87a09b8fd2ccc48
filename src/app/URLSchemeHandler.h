#pragma once

#include <QString>

#include <optional>

namespace quillmark {

class Scheduler;
class SharedSyncService;

// URLs of the scheme "quillmark" handed to the running program (by the desktop, or by a second launch).
// The one command is quillmark://sync: synchronise the shared libraries now. Everything else is ignored.
class URLSchemeHandler {
public:
    URLSchemeHandler(SharedSyncService& sync, Scheduler& scheduler);

    // Reads the raw text: scheme and host compare exactly, letter case included, which a parsed QUrl
    // (lower-casing both) cannot tell.
    void handleURL(const QString& text);

    // The scheme and host of a URL's raw text; none when it is not a URL with an authority.
    struct Parts {
        QString scheme;
        QString host;
    };
    static std::optional<Parts> split(const QString& text);

private:
    SharedSyncService& sync_;
    Scheduler& scheduler_;
};

} // namespace quillmark
