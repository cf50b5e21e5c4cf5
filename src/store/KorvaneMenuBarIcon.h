#pragma once

#include <QMetaType>

// What the menu-bar icon shows: a healthy service with ready profiles, nothing to route, a
// service or profiles still coming up (the icon pulses), something failing, or a service error.
enum class KorvaneMenuBarIcon { live, idle, busy, attention, error };

Q_DECLARE_METATYPE(KorvaneMenuBarIcon)
