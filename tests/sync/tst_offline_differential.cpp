// What a user does ends on the backend as it does online, whatever the
// network did meanwhile: a seeded sequence of steps over shared rows is made
// once by a terminal that is always online and once through the offline
// queue, with the network cut, replies lost, the backend stopped right after
// storing and the terminal killed between steps; both backends must end in
// the same state (see sync/offline_differential.h). A differing seed prints
// its steps and the fewest of them that still differ. Longer runs:
// sync_differential_stress.

#include <algorithm>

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
    // rounds; and the money steps: cash tendering the amount due, card,
    // discounts, equal, custom and by-items splits and their shares paid,
    // rounds and edits (lines lowered and removed) of split orders, merges
    // into them, a whole payment after shares. A differing seed is cut down
    // for half a minute at the most (a longer run: sync_differential_stress).
    void theBackendEndsAsOnline_data()
    {
        QTest::addColumn<quint32>("seed");
        QTest::addColumn<int>("steps");
        for (const quint32 seed : {26u, 84u, 120u, 146u, 278u, 366u, 389u, 407u, 454u, 470u, 502u, 617u, 754u, 1866u})
            QTest::newRow(qPrintable(u"seed %1"_s.arg(seed))) << seed << 24;
        for (const quint32 seed : {44u, 246u})
            QTest::newRow(qPrintable(u"seed %1 of 40 steps"_s.arg(seed))) << seed << 40;
        // An edit queued behind one that removed a line, or behind one that
        // took away the round locking the older lines; a move whose reply
        // was lost onto an order a replay had just made; a move the backend
        // answered by joining an order whose create waits here; a round
        // repeated under its key after rounds that followed it; a bill whose
        // tax falls on half a paisa; a line a waiting round added, removed.
        for (const quint32 seed : {303146u, 303016u, 304022u, 503024u, 503207u, 702566u})
            QTest::newRow(qPrintable(u"seed %1"_s.arg(seed))) << seed << 24;
        QTest::newRow("seed 400862 of 40 steps") << 400862u << 40;
        // A move the backend answered by joining an order whose split waits.
        QTest::newRow("seed 800826 of 40 steps") << 800826u << 40;
        // A restock whose reply was lost, and one sent after it, before an
        // edit of the ingredient's form.
        QTest::newRow("seed 600804 of 40 steps") << 600804u << 40;
    }

    void theBackendEndsAsOnline()
    {
        QFETCH(quint32, seed);
        QFETCH(int, steps);
        const OfflineDifferential::Verdict verdict = OfflineDifferential::check(seed, {.steps = steps}, 30, 30000);
        if (verdict.differs)
            QFAIL(qPrintable(verdict.report));
    }

    // The money cases, skipped while MoneyRulesHeld is off: seeds whose
    // steps move money around an offline move, a split and an order only
    // this terminal has. They hold once the terminal and the backend keep
    // the rules of money the generator is written to (see
    // offline_differential.h); until then the check shows each as the fault
    // it is. `refused`: the step the offline terminal must refuse (0: none).
    void moneyCases_data()
    {
        QTest::addColumn<quint32>("seed");
        QTest::addColumn<int>("steps");
        QTest::addColumn<int>("refused");
        // A dine-in order moved onto an occupied table without a network,
        // then the table paid, then the network back: what the terminal
        // shows of the table is the one order, so cash tenders its due.
        QTest::newRow("merged offline, the joined order paid in cash") << 22381u << 7 << 0;
        QTest::newRow("merged offline, paid in cash as the moved order") << 23702u << 7 << 0;
        QTest::newRow("merged offline, paid by card as the moved order") << 733u << 6 << 0;
        // A tax change queued before the merge, the joined order paid while
        // the merge waits.
        QTest::newRow("tax change and merge queued, the joined order paid") << 26518u << 11 << 0;
        // A round after an equal split drops its shares, so the two paid
        // after it are none the terminal shows; and a round between the
        // shares is refused. Either way nothing is paid below its total.
        QTest::newRow("round after an equal split, both shares paid online") << 103658u << 6 << 0;
        QTest::newRow("new dish after an equal split, both shares paid online") << 197861u << 18 << 0;
        QTest::newRow("round after an equal split, both shares paid offline") << 9036u << 13 << 0;
        QTest::newRow("round between the shares of an equal split, online") << 24449u << 11 << 0;
        QTest::newRow("round between the shares of an equal split, offline") << 947u << 14 << 0;
        // An order only this terminal has is not split, whatever was queued
        // after its create.
        QTest::newRow("split of a never-sent order") << 291u << 2 << 2;
        QTest::newRow("split of a never-sent order, a restock queued after it") << 20923u << 4 << 4;
    }

    void moneyCases()
    {
        if (!MoneyRulesHeld)
            QSKIP("the terminal and the backend do not hold the rules of money yet");
        QFETCH(quint32, seed);
        QFETCH(int, steps);
        QFETCH(int, refused);
        const OfflineDifferential::Verdict verdict = OfflineDifferential::check(seed, {.steps = steps}, 30, 30000);
        if (verdict.differs)
            QFAIL(qPrintable(verdict.report));
        if (refused > 0) {
            const QString prefix = u"step %1 ("_s.arg(refused);
            const bool found = std::any_of(verdict.refusals.cbegin(), verdict.refusals.cend(),
                                           [&prefix](const QString &refusal) { return refusal.startsWith(prefix); });
            QVERIFY2(found, qPrintable(u"the offline terminal took step %1 of:\n%2"_s.arg(refused).arg(
                                OfflineDifferential::describe(OfflineDifferential::generate(seed, {.steps = steps})))));
        }
    }

private:
    //! Turned on once the terminal and the backend keep the rules of money.
    static constexpr bool MoneyRulesHeld = true;
};

BRIVANTA_TEST_GUILESS_MAIN(TestOfflineDifferential)
#include "tst_offline_differential.moc"
