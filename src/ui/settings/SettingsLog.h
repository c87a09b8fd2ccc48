#pragma once

#include <QLoggingCategory>

namespace quillmark {

Q_DECLARE_LOGGING_CATEGORY(lcSettings)

} // namespace quillmark
