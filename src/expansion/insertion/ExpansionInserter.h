#pragma once

#include "expansion/insertion/ExpansionInputState.h"
#include "expansion/insertion/ExpansionTarget.h"
#include "expansion/insertion/PreparedExpansion.h"
#include "library/Snippet.h"

#include <qcoro/qcorotask.h>

namespace quillmark {

// The last stage of an expansion: erase the abbreviation in the target and put the prepared content there.
// True once the first step happened (the abbreviation is gone and something arrived), false when nothing
// was touched. Arguments travel by value: the task outlives its caller's expressions. Main thread.
class ExpansionInserter {
public:
    virtual ~ExpansionInserter() = default;
    virtual QCoro::Task<bool> insertPreparedExpansion(PreparedExpansion prepared, Snippet snippet,
                                                      ExpansionTarget target, int deleteCount,
                                                      ExpansionInputState::Attempt attempt) = 0;
};

} // namespace quillmark
