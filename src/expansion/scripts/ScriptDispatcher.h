#pragma once

#include "expansion/scripts/AppleScriptRunner.h"
#include "expansion/scripts/JSRunner.h"
#include "expansion/scripts/ShellRunner.h"

namespace quillmark {

class UserDefaults;

// The three runners of one script run, all with the same time-out.
struct ScriptDispatcher {
    explicit ScriptDispatcher(double timeout) : jsRunner(timeout), appleScriptRunner(timeout), shellRunner(timeout) {}

    JSRunner jsRunner;
    AppleScriptRunner appleScriptRunner;
    ShellRunner shellRunner;
};

// Seconds a script may run, from the user default "scriptTimeout" as stored now: a stored number d gives
// d within [1, 28] (below 1, and NaN, give 1); no value, or a value of another type such as a text, gives 5.
double scriptTimeout(const UserDefaults& defaults);

ScriptDispatcher makeScriptDispatcher(const UserDefaults& defaults);

} // namespace quillmark
