/*
 * Looks up Qt's X11 connection step by step, returning null at the first missing piece. Qt keeps
 * ownership, so callers must not disconnect it.
 */
#include "KorvaneX11Connection.h"

#include <QGuiApplication>

#include <xcb/xcb.h>

xcb_connection_t* korvaneX11Connection()
{
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app)
        return nullptr;
    auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11)
        return nullptr;
    xcb_connection_t* connection = x11->connection();
    if (!connection || xcb_connection_has_error(connection))
        return nullptr;
    return connection;
}
