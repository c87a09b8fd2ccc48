#pragma once

#include <xcb/xcb.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace quillmark::x11 {

// The atoms of `names`, created where missing, asked for together so that the answers cost one wait, not one
// each; none when the display answered any of them with an error.
template <std::size_t N>
std::optional<std::array<xcb_atom_t, N>> internAtoms(xcb_connection_t* connection, const char* const (&names)[N]) {
    std::array<xcb_intern_atom_cookie_t, N> cookies;
    for (std::size_t i = 0; i < N; ++i)
        cookies[i] = xcb_intern_atom(connection, 0, std::uint16_t(std::strlen(names[i])), names[i]);
    std::array<xcb_atom_t, N> atoms{};
    bool answered = true;
    for (std::size_t i = 0; i < N; ++i) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookies[i], nullptr);
        answered = answered && reply;
        atoms[i] = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
    }
    if (!answered)
        return std::nullopt;
    return atoms;
}

} // namespace quillmark::x11
