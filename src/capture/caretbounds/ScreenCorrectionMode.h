#pragma once

#include <cstdint>

namespace quillmark {

// How a reported point is expressed. `none`: accessibility coordinates (origin at the top-left of the
// primary display, y down), as the sources deliver them. `adjustForYAxis`: panel coordinates (origin at the
// bottom-left of the primary display, y up).
enum class ScreenCorrectionMode : std::uint8_t { none, adjustForYAxis };

static_assert(sizeof(ScreenCorrectionMode) == 1);

} // namespace quillmark
