#pragma once

// For tests that run the application on its fixed control address (127.0.0.1:43200): moves the
// test process, and everything it starts from then on, into a network of its own (a new network
// namespace, in a user namespace that maps the user to itself) with only the loopback interface
// up. There the address belongs to the test alone: no other test of the suite, of another
// worktree's suite or of anyone else on the machine can listen on it or connect from it. Call it
// first in main(), while the process has one thread. Where the system gives no namespaces (a
// container without user namespaces), the test runs on the machine's network, says so on
// standard error, and relies on CTest's resource lock (korvane_port_43200) alone. The test program
// run again (under dbus-run-session) finds itself inside and does nothing more.
void korvaneUsePrivateNetwork();

// Whether this process runs in a network of its own made by korvaneUsePrivateNetwork().
bool korvaneInPrivateNetwork();
