#pragma once

// xcb/xkb.h has a struct member named `explicit`, which C++ does not allow; rename it while including.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
