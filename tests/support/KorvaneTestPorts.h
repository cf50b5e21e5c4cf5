#pragma once

#include <QtGlobal>

class QTcpServer;

// The application's own control port. It lies in the range the system hands out for port 0, so
// a test that asks for any free port could be given it and hold it while the journeys (which run
// the application itself, beside the other tests) need it.
inline constexpr quint16 korvaneApplicationPort = 43200;

// A loopback port that nothing listens on right now, never the application's own (0 when none
// could be found). Another program may take it before the test does; the tests that use it
// accept that small chance.
quint16 korvaneFreeLoopbackPort();

// Has `server` listen on a loopback port of the system's choosing, never the application's own.
// False when it could not listen.
bool korvaneListenOnLoopback(QTcpServer& server);

// Whether a listener could take the loopback port right now (nothing holds it).
bool korvaneLoopbackPortIsFree(quint16 port);
