#pragma once

// For tests that run the application on its fixed control address (127.0.0.1:43200): moves the
// test process, and everything it starts from then on, into a network of its own (a new network
// namespace, in a user namespace that maps the user to itself) with only the loopback interface
// up. There the address belongs to the test alone: no other test of the suite, of another
// worktree's suite or of anyone else on the machine can listen on it or connect from it. Call it
// first in main(), while the process has one thread. Where the system gives no namespaces (a
// container without user namespaces), or gives them but refuses to bring their loopback up, the
// test runs on the machine's network, says which on standard error, and relies on CTest's resource
// lock (korvane_port_43200) alone. The test program run again (under dbus-run-session) finds
// itself inside, or already on the machine's network, and does nothing more.
// KORVANE_TEST_REFUSE_PRIVATE_NETWORK=namespace or =loopback makes that step fail, as such a
// system would.
void korvaneUsePrivateNetwork();

// Whether this process runs in a network of its own made by korvaneUsePrivateNetwork().
bool korvaneInPrivateNetwork();
