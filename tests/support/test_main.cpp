/*
 * Collects test classes in one registry and runs them from a shared main(), either one chosen by
 * name or all in turn. Registration has to happen before main() reads the registry. TestArguments
 * prepares the argument list for QtTest and can narrow it to one share of a class's test
 * functions.
 */
#include "support/test_main.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <QApplication>
#include <QByteArray>
#include <QMetaMethod>
#include <QMetaObject>

namespace brivanta::testing {

namespace {

struct TestClass
{
    // Only the pointer is kept, so the text must live as long as the registry; a string literal
    // does.
    const char *className;
    QByteArray fileName; // "tst_cart" for .../tst_cart.cpp
    TestBody body;
};

std::vector<TestClass> &testClasses()
{
    // A function-local static is built on first use, so classes can register during static
    // initialisation whatever the order of the source files.
    static std::vector<TestClass> classes;
    return classes;
}

QByteArray fileStem(const char *path)
{
    QByteArray name(path);
    name = name.mid(name.lastIndexOf('/') + 1);
    // Cuts at the first dot, so "a/tst_x.y.cpp" gives "tst_x".
    const qsizetype dot = name.indexOf('.');
    return dot < 0 ? name : name.left(dot);
}

int runOne(const TestClass &test, int argc, char **argv)
{
    return test.body(argc, argv);
}

} // namespace

bool registerTestClass(const char *className, const char *sourceFile, TestBody body)
{
    testClasses().push_back(TestClass{className, fileStem(sourceFile), body});
    return true;
}

// The caller owns the result. Qt keeps the reference to argc and the argv pointer, so both must
// outlive the application.
QCoreApplication *makeTestApplication(AppKind kind, int &argc, char **argv)
{
    QCoreApplication *app = nullptr;
    if (kind == AppKind::Widgets)
        app = new QApplication(argc, argv);
    else
        app = new QCoreApplication(argc, argv);
    app->setAttribute(Qt::AA_Use96Dpi, true);
    return app;
}

// Takes "--part K/N" out of the arguments, as QtTest does not know it, and adds the names of the
// chosen functions instead.
TestArguments::TestArguments(const QObject &test, int argc, char **argv)
{
    int part = 0;
    int parts = 0;
    for (int i = 0; i < argc; ++i) {
        if (i > 0 && std::strcmp(argv[i], "--part") == 0 && i + 1 < argc) {
            if (std::sscanf(argv[i + 1], "%d/%d", &part, &parts) != 2 || parts < 1 || part < 1 || part > parts) {
                std::fprintf(stderr, "--part wants K/N with 1 <= K <= N, not %s\n", argv[i + 1]);
                std::exit(2);
            }
            ++i;
            continue;
        }
        m_texts.emplace_back(argv[i]);
    }
    if (parts > 0) {
        // QtTest's own rule for a test function: a private slot without
        // arguments that is neither a data function nor a fixture.
        static const QList<QByteArray> fixtures{"initTestCase", "initTestCase_data", "cleanupTestCase", "init", "cleanup"};
        const QMetaObject *meta = test.metaObject();
        int index = 0;
        // Starting at methodOffset() leaves out slots inherited from base classes.
        for (int m = meta->methodOffset(); m < meta->methodCount(); ++m) {
            const QMetaMethod method = meta->method(m);
            const QByteArray name = method.name();
            if (method.methodType() != QMetaMethod::Slot || method.access() != QMetaMethod::Private || method.parameterCount() != 0
                || name.endsWith("_data") || fixtures.contains(name))
                continue;
            // Deals the functions out in turn: with 2/3, indexes 1, 4 and 7 are taken. Only
            // eligible functions advance the index, so the N parts never overlap and together
            // cover them all.
            if (index++ % parts == part - 1)
                m_texts.push_back(name);
        }
    }
    // The pointers lead into the buffers of m_texts, so the texts must be complete before this
    // loop and stay unchanged after it.
    for (QByteArray &text : m_texts)
        m_pointers.push_back(text.data());
    m_pointers.push_back(nullptr);
}

} // namespace brivanta::testing

int main(int argc, char *argv[])
{
    using namespace brivanta::testing;
    // A first argument starting with '-' is an option, not a class name, and leads to running
    // every class.
    if (argc > 1 && argv[1][0] != '-') {
        for (const TestClass &test : testClasses()) {
            if (std::strcmp(argv[1], test.className) == 0 || test.fileName == argv[1]) {
                // The class's name is not an argument of QTest's: the program's
                // name takes its place.
                std::vector<char *> args(argv + 1, argv + argc);
                // "prog tst_cart -v2" becomes "prog -v2", with a count of 2 that leaves out the
                // closing null.
                args[0] = argv[0];
                args.push_back(nullptr);
                return runOne(test, argc - 1, args.data());
            }
        }
        std::fprintf(stderr, "No test class named %s in this program. It holds:\n", argv[1]);
        for (const TestClass &test : testClasses())
            std::fprintf(stderr, "  %s (%s)\n", test.className, test.fileName.constData());
        return 2;
    }
    // Without a class's name: every class in turn, with the options given.
    int failed = 0;
    for (const TestClass &test : testClasses()) {
        if (runOne(test, argc, argv) != 0)
            ++failed;
    }
    // Counts failed classes, not failed functions; a failure does not stop the classes after it.
    return failed;
}
