#pragma once

#include <QString>

namespace quillmark {

// The origin the account may send tokens to: an https origin, or plain http only to this machine
// (127.0.0.1 or localhost); anything else counts as no origin at all.
QString accountServiceOrigin(const QString& configured);

} // namespace quillmark
