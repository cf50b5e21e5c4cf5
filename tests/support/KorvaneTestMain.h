#pragma once

#include "KorvaneTestHome.h"
#include "KorvaneTestTime.h"

#include <QCoreApplication>
#include <QTest>

// Like QTEST_GUILESS_MAIN, with the test's own temporary home created before the application.
#define KORVANE_TEST_MAIN(TestObject)                          \
    int main(int argc, char** argv)                            \
    {                                                          \
        KorvaneTestHome home;                                  \
        QCoreApplication app(argc, argv);                      \
        TestObject tc;                                         \
        QTEST_SET_MAIN_SOURCE_PATH                             \
        return QTest::qExec(&tc, argc, argv);                  \
    }

// For widget tests (registered with GUI, so they run on the offscreen platform).
#define KORVANE_WIDGET_TEST_MAIN(TestObject)                   \
    int main(int argc, char** argv)                            \
    {                                                          \
        KorvaneTestHome home;                                  \
        QApplication app(argc, argv);                          \
        TestObject tc;                                         \
        QTEST_SET_MAIN_SOURCE_PATH                             \
        return QTest::qExec(&tc, argc, argv);                  \
    }
