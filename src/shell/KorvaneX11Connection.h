#pragma once

#include <cstdlib>
#include <memory>

struct xcb_connection_t;

// Qt's own connection to the X server; none when the application does not run on X11 or the
// connection has failed.
xcb_connection_t* korvaneX11Connection();

// Owns an xcb reply (xcb allocates replies with malloc; the caller frees them).
struct KorvaneXcbFree {
    void operator()(void* reply) const { std::free(reply); }
};
template <typename Reply>
using KorvaneXcbReply = std::unique_ptr<Reply, KorvaneXcbFree>;
