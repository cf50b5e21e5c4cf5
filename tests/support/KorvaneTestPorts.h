#pragma once

#include <QtGlobal>

// A loopback port that nothing listens on right now (0 when none could be found). Another
// program may take it before the test does; the tests that use it accept that small chance.
quint16 korvaneFreeLoopbackPort();

// Whether a listener could take the loopback port right now (nothing holds it).
bool korvaneLoopbackPortIsFree(quint16 port);
