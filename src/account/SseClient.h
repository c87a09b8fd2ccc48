#pragma once

namespace quillmark {

// The server-sent event stream as the shell uses it. Main thread.
class SseClient {
public:
    virtual ~SseClient() = default;

    virtual void setShouldReconnect(bool shouldReconnect) = 0;
    // Connects when reconnecting is wanted and no start is pending; a live connection is kept.
    virtual void start() = 0;
    // No more reconnecting; cancels any pending start, retry and connection.
    virtual void stop() = 0;
};

} // namespace quillmark
