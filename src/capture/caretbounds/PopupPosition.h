#pragma once

#include <cstdint>

namespace quillmark {

// Where a popup goes relative to the cursor point. `below` puts it at the larger y, `above` at the smaller,
// `auto_` picks the side with room (the trailing underscore only because `auto` is a keyword).
enum class PopupPosition : std::uint8_t { below, above, auto_ };

static_assert(sizeof(PopupPosition) == 1);

} // namespace quillmark
