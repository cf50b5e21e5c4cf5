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

// Qt's QTRY_* checks without a time-out of their own wait 5 s, in every build and however busy
// the machine. A wait ends as soon as what it checks holds, so the bound only has to be one no
// load reaches: here those checks wait korvaneTestWait(korvaneTestDefaultTryMs). A check whose
// bound says how fast the code must be gives its own time-out (the _WITH_TIMEOUT forms).
#include <QTest>

inline constexpr int korvaneTestDefaultTryMs = 10000;

#undef QTRY_VERIFY
#undef QTRY_VERIFY2
#undef QTRY_COMPARE
#undef QTRY_COMPARE_EQ
#undef QTRY_COMPARE_NE
#undef QTRY_COMPARE_LT
#undef QTRY_COMPARE_LE
#undef QTRY_COMPARE_GT
#undef QTRY_COMPARE_GE
#define QTRY_VERIFY(expr) QTRY_VERIFY_WITH_TIMEOUT(expr, korvaneTestWait(korvaneTestDefaultTryMs))
#define QTRY_VERIFY2(expr, messageExpression) \
    QTRY_VERIFY2_WITH_TIMEOUT(expr, messageExpression, korvaneTestWait(korvaneTestDefaultTryMs))
#define QTRY_COMPARE(expr, expected) QTRY_COMPARE_WITH_TIMEOUT(expr, expected, korvaneTestWait(korvaneTestDefaultTryMs))
#define QTRY_COMPARE_EQ(left, right) QTRY_COMPARE_EQ_WITH_TIMEOUT(left, right, korvaneTestWait(korvaneTestDefaultTryMs))
#define QTRY_COMPARE_NE(left, right) QTRY_COMPARE_NE_WITH_TIMEOUT(left, right, korvaneTestWait(korvaneTestDefaultTryMs))
#define QTRY_COMPARE_LT(left, right) QTRY_COMPARE_LT_WITH_TIMEOUT(left, right, korvaneTestWait(korvaneTestDefaultTryMs))
#define QTRY_COMPARE_LE(left, right) QTRY_COMPARE_LE_WITH_TIMEOUT(left, right, korvaneTestWait(korvaneTestDefaultTryMs))
#define QTRY_COMPARE_GT(left, right) QTRY_COMPARE_GT_WITH_TIMEOUT(left, right, korvaneTestWait(korvaneTestDefaultTryMs))
#define QTRY_COMPARE_GE(left, right) QTRY_COMPARE_GE_WITH_TIMEOUT(left, right, korvaneTestWait(korvaneTestDefaultTryMs))
