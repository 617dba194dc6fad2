// What a user does ends on the backend as it does online, whatever the
// network did meanwhile: a seeded sequence of steps over shared rows is made
// once by a terminal that is always online and once through the offline
// queue, with the network cut, replies lost, the backend stopped right after
// storing and the terminal killed between steps; both backends must end in
// the same state (see sync/offline_differential.h). A differing seed prints
// its steps and the fewest of them that still differ. Longer runs:
// sync_differential_stress.

#include <QTest>

#include "support/test_environment.h"
#include "support/test_main.h"
#include "sync/offline_differential.h"

using namespace brivanta;
using namespace Qt::StringLiterals;

class TestOfflineDifferential : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { TestEnvironment::init(); }

    // The same seed makes the same sequence, so a seed a failure names is
    // run again as it was.
    void aSeedMakesOneSequence()
    {
        const OfflineDifferential::Script first = OfflineDifferential::generate(7);
        QCOMPARE(OfflineDifferential::describe(first), OfflineDifferential::describe(OfflineDifferential::generate(7)));
        QVERIFY(OfflineDifferential::describe(first) != OfflineDifferential::describe(OfflineDifferential::generate(8)));
    }

    // A few seeds, each a sequence of 24 user steps (a few of 40) with syncs
    // and kills between them; every network case comes up among them: steps
    // made offline, replies dropped, held and lost with the backend, syncs
    // losing replies, kills with writes waiting, orders merged into orders
    // that merge on, an edit open across a sync, recipe stock taken by
    // rounds. A differing seed is cut down for half a minute at the most (a
    // longer run: sync_differential_stress).
    void theBackendEndsAsOnline_data()
    {
        QTest::addColumn<quint32>("seed");
        QTest::addColumn<int>("steps");
        for (const quint32 seed : {3u, 5u, 9u, 21u, 24u, 26u, 29u, 51u, 57u, 60u, 391u, 450u, 402u, 525u, 532u, 551u, 1119u, 1414u, 1897u, 1917u, 4560u})
            QTest::newRow(qPrintable(u"seed %1"_s.arg(seed))) << seed << 24;
        for (const quint32 seed : {127u, 188u})
            QTest::newRow(qPrintable(u"seed %1 of 40 steps"_s.arg(seed))) << seed << 40;
    }

    void theBackendEndsAsOnline()
    {
        QFETCH(quint32, seed);
        QFETCH(int, steps);
        const OfflineDifferential::Verdict verdict = OfflineDifferential::check(seed, {.steps = steps}, 30, 30000);
        if (verdict.differs)
            QFAIL(qPrintable(verdict.report));
    }
};

BRIVANTA_TEST_GUILESS_MAIN(TestOfflineDifferential)
#include "tst_offline_differential.moc"
