#pragma once

#include <functional>

namespace quillmark {

// The threads that script runs use: each run's work and watch get a thread of their own, so a slow script
// never holds a shared pool thread that the rest of the program waits for.
namespace ScriptThreads {

// Starts the work on a new detached thread.
void start(std::function<void()> work);

// Threads started here that have not finished yet.
int running();

} // namespace ScriptThreads

} // namespace quillmark
