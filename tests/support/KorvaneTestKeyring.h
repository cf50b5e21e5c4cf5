#pragma once

class QProcess;

// A keyring of the test's own: gnome-keyring-daemon's Secret Service on the (private) session bus,
// with a new login collection, unlocked. Call it once the test runs on its private bus.
// Starts `keyring` and waits until org.freedesktop.secrets answers on the bus; false (with the
// daemon's output as a warning) when it did not come up. The daemon ends with the test process.
bool korvaneStartTestKeyring(QProcess& keyring);

// Ends the daemon (also one a test has stopped with SIGSTOP).
void korvaneStopTestKeyring(QProcess& keyring);
