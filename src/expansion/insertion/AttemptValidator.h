#pragma once

#include "expansion/insertion/ExpansionInputState.h"

namespace quillmark {

struct Snippet;

// What a running expansion asks before each side effect: may this attempt still act for this snippet?
// The coordinator answers under its state lock; tests answer from a script.
class AttemptValidator {
public:
    virtual ~AttemptValidator() = default;
    virtual bool revalidateAttempt(const ExpansionInputState::Attempt& attempt, const Snippet& snippet) = 0;
};

} // namespace quillmark
