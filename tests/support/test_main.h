#pragma once

// A test program holds the QtTest classes of one test folder. Each class
// registers itself with BRIVANTA_TEST_MAIN (an application with widgets) or
// BRIVANTA_TEST_GUILESS_MAIN (a core application) where a single-class program
// would use QTEST_MAIN or QTEST_GUILESS_MAIN. The program's main runs the class
// named by its first argument (its class name or its file's name, e.g.
// "tst_cart"), passing the remaining arguments to QTest::qExec; without a
// name it runs every class in turn. Each class gets an application of its
// own, created before the test object and destroyed after it, exactly as the
// single-class macros do, so CTest runs every class as its own test in its
// own process.
//
// A long class may be run in parts: "--part K/N" (1 <= K <= N) runs its K-th
// of N shares of test functions (every N-th in declaration order, from the
// K-th), so CTest can run the shares side by side (see tests/CMakeLists.txt).

#include <memory>
#include <vector>

#include <QByteArray>

#include <QCoreApplication>

namespace brivanta::testing {

enum class AppKind { Widgets, Guiless };

using TestBody = int (*)(int argc, char **argv);

//! Records a test class for the program's main; returns true. Called from
//! static initialisers only.
bool registerTestClass(const char *className, const char *sourceFile, TestBody body);

//! The application a test class runs in. argc must outlive it.
QCoreApplication *makeTestApplication(AppKind kind, int &argc, char **argv);

//! The arguments for QTest::qExec: the ones given, with "--part K/N" replaced
//! by the names of the test functions of that share of `test`'s class.
class TestArguments
{
public:
    TestArguments(const QObject &test, int argc, char **argv);
    int argc() const { return int(m_pointers.size()) - 1; }
    char **argv() { return m_pointers.data(); }

private:
    std::vector<QByteArray> m_texts;
    std::vector<char *> m_pointers;
};

} // namespace brivanta::testing

#define BRIVANTA_TEST_RUNNER_(TestObject, Kind)                                                             \
    namespace {                                                                                             \
    int brivantaRun##TestObject(int argc, char **argv)                                                      \
    {                                                                                                       \
        QT_PREPEND_NAMESPACE(QTest::Internal::callInitMain)<TestObject>();                                  \
        const std::unique_ptr<QCoreApplication> app(brivanta::testing::makeTestApplication(Kind, argc, argv)); \
        TestObject tc;                                                                                      \
        QTEST_SET_MAIN_SOURCE_PATH                                                                          \
        brivanta::testing::TestArguments args(tc, argc, argv);                                              \
        return QTest::qExec(&tc, args.argc(), args.argv());                                                 \
    }                                                                                                       \
    [[maybe_unused]] const bool brivantaRegistered##TestObject =                                            \
        brivanta::testing::registerTestClass(#TestObject, __FILE__, &brivantaRun##TestObject);              \
    }

#define BRIVANTA_TEST_MAIN(TestObject) BRIVANTA_TEST_RUNNER_(TestObject, brivanta::testing::AppKind::Widgets)
#define BRIVANTA_TEST_GUILESS_MAIN(TestObject) BRIVANTA_TEST_RUNNER_(TestObject, brivanta::testing::AppKind::Guiless)
