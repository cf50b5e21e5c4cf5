#pragma once

#include <QtGlobal>

#include <climits>

// How many times longer a test's waits are in this build: instrumented code (the sanitizer
// build) runs several times slower, and the test's margin must stay the same there. CTest gives
// the factor in KORVANE_TEST_TIME_FACTOR; without it (a test run by hand) it is 1.
inline int korvaneTestTimeFactor()
{
    static const int factor = [] {
        bool ok = false;
        const int value = qEnvironmentVariableIntValue("KORVANE_TEST_TIME_FACTOR", &ok);
        return ok && value >= 1 && value <= 100 ? value : 1;
    }();
    return factor;
}

// A wait of the test support code, in milliseconds, scaled by the factor; negative waits (for
// ever) stay as they are.
inline int korvaneTestWait(int milliseconds)
{
    if (milliseconds <= 0)
        return milliseconds;
    const long long scaled = static_cast<long long>(milliseconds) * korvaneTestTimeFactor();
    return scaled > INT_MAX ? INT_MAX : static_cast<int>(scaled);
}
