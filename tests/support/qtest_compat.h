#pragma once

// Every test is compiled with this header first, so that the tests use Qt 6's
// names with Qt 5 as well.
#include <QtTest>

#if QT_VERSION < QT_VERSION_CHECK(6, 3, 0)
#define QVERIFY_THROWS_EXCEPTION(exceptiontype, ...) \
  QVERIFY_EXCEPTION_THROWN((__VA_ARGS__), exceptiontype)
#endif
