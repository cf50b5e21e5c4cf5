#pragma once

// For tests that talk to session-bus services (a keyring, notifications): runs the test program
// again under a session bus of its own, started by dbus-run-session with a configuration that
// starts no service on demand, so nothing the test does can reach the user's own session.
// Call it first in main(). In the re-run it returns at once; otherwise it replaces the process,
// or prints why it could not and exits with status 1. The bus ends with the test.
void korvaneRunOnPrivateSessionBus(int argc, char** argv);

// Like KORVANE_TEST_MAIN, on a private session bus.
#define KORVANE_PRIVATE_BUS_TEST_MAIN(TestObject)              \
    int main(int argc, char** argv)                            \
    {                                                          \
        korvaneRunOnPrivateSessionBus(argc, argv);             \
        KorvaneTestHome home;                                  \
        QCoreApplication app(argc, argv);                      \
        TestObject tc;                                         \
        QTEST_SET_MAIN_SOURCE_PATH                             \
        return QTest::qExec(&tc, argc, argv);                  \
    }
