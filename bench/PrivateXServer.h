#pragma once

// A private Xvfb for a benchmark run, stopped with the run. Its display name is empty when it could not start.
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quillmark::bench {

class PrivateXServer {
public:
    // With useExistingDisplay, a DISPLAY already set is used instead of starting a server.
    explicit PrivateXServer(const char* screen = "640x480x24", bool useExistingDisplay = false) {
        if (const char* display = std::getenv("DISPLAY"); useExistingDisplay && display && *display) {
            name_ = display;
            return;
        }
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            ::dup2(fds[1], 1);
            ::close(fds[0]);
            ::execlp("Xvfb", "Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-screen", "0", screen,
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        char buffer[32] = {};
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer - 1); // blocks until Xvfb is ready
        ::close(fds[0]);
        if (n > 0) {
            name_.assign(1, ':');
            name_.append(buffer, std::strcspn(buffer, "\n"));
        }
    }
    ~PrivateXServer() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    const std::string& name() const { return name_; }

private:
    pid_t pid_ = 0;
    std::string name_;
};

} // namespace quillmark::bench
