#pragma once

struct xcb_connection_t;

// Qt's own connection to the X server; none when the application does not run on X11 or the
// connection has failed.
xcb_connection_t* korvaneX11Connection();
