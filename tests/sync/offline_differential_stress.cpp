// The differential check of the offline queue over many seeds, run by hand
// (the sync tests run a few fixed ones): each seed's sequence is made online
// and through the offline queue (see offline_differential.h); a seed whose
// backends end otherwise (or break a rule of money) prints its steps and the
// fewest that still differ, and every seed the steps the offline terminal
// refused that online accepts. Ends with how many sequences ran and how many
// differed, and the refusals and the steps online accepts grouped by text.
//
// usage: sync_differential_stress [--count N] [--from SEED] [--steps S] [--shrink RUNS] [--quiet] [--verbose]
//        sync_differential_stress --from SEED --keep 3,7,12   (one run of those steps, traced)
//        sync_differential_stress --count N --from SEED --show  (the seeds' steps, nothing run)
// (defaults: 100 seeds from 1, 24 user steps, 120 runs to cut one down)

#include <cstdio>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMap>

#include "support/test_environment.h"
#include "sync/offline_differential.h"

using namespace brivanta;
using namespace Qt::StringLiterals;

int main(int argc, char **argv)
{
    // The terminals' and the backend's own log lines would bury the report.
    qputenv("QT_LOGGING_RULES", "*.debug=false;*.info=false;*.warning=false");
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption count(u"count"_s, u"How many seeds."_s, u"N"_s, u"100"_s);
    const QCommandLineOption from(u"from"_s, u"The first seed."_s, u"SEED"_s, u"1"_s);
    const QCommandLineOption steps(u"steps"_s, u"User steps per sequence."_s, u"S"_s, u"24"_s);
    const QCommandLineOption shrink(u"shrink"_s, u"Runs of both sides to cut a differing sequence down."_s, u"RUNS"_s, u"120"_s);
    const QCommandLineOption quiet(u"quiet"_s, u"Print only the cut-down sequences."_s);
    const QCommandLineOption verbose(u"verbose"_s, u"Print every sequence and what the offline terminal refused."_s);
    const QCommandLineOption keep(u"keep"_s, u"Run only these steps of the --from seed once, with each run's trace (\"3,7,12\"; \"all\": every step)."_s, u"STEPS"_s);
    const QCommandLineOption show(u"show"_s, u"Print the seeds' sequences and run nothing."_s);
    parser.addOptions({count, from, steps, shrink, quiet, verbose, keep, show});
    parser.process(app);
    TestEnvironment::init();

    OfflineDifferential::Options options;
    options.steps = parser.value(steps).toInt();
    const quint32 first = parser.value(from).toUInt();
    const int seeds = parser.value(count).toInt();
    if (parser.isSet(show)) {
        for (int i = 0; i < seeds; ++i)
            std::printf("seed %u:\n%s\n", first + quint32(i), qPrintable(OfflineDifferential::describe(OfflineDifferential::generate(first + quint32(i), options))));
        return 0;
    }
    if (parser.isSet(keep)) {
        QList<int> kept;
        for (const QString &number : parser.value(keep).split(u',', Qt::SkipEmptyParts))
            kept << number.toInt();
        std::printf("%s\n", qPrintable(OfflineDifferential::replay(first, options, kept)));
        return 0;
    }
    int differed = 0;
    int refused = 0;
    int accepted = 0;
    QMap<QString, int> refusals;
    QMap<QString, int> accepts;
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < seeds; ++i) {
        const quint32 seed = first + quint32(i);
        try {
            const OfflineDifferential::Verdict verdict = OfflineDifferential::check(seed, options, parser.value(shrink).toInt());
            refused += verdict.refusedOffline;
            for (const QString &refusal : verdict.refusals)
                refusals[refusal.section(u"): "_s, 1)] += 1;
            accepted += verdict.onlineAccepts;
            for (const QString &line : verdict.onlineAccepted)
                accepts[line.section(u"): "_s, 1)] += 1;
            if (verdict.differs) {
                ++differed;
                const QString text = parser.isSet(quiet) ? u"seed %1, cut down to %2 steps:\n%3\ndifference:\n%4\n"_s.arg(seed).arg(verdict.shrunkSteps).arg(verdict.shrunk, verdict.difference)
                                                         : verdict.report;
                std::printf("%s\n", qPrintable(text));
            } else {
                std::printf("seed %u: same state\n", seed);
                for (const QString &line : verdict.onlineAccepted)
                    std::printf("  %s\n", qPrintable(line));
            }
            if (parser.isSet(verbose))
                std::printf("%s\n  refused offline:\n    %s\n", qPrintable(OfflineDifferential::describe(OfflineDifferential::generate(seed, options))),
                            qPrintable(verdict.refusals.join(u"\n    "_s)));
        } catch (const std::exception &failure) {
            ++differed;
            std::printf("seed %u: the run failed: %s\n", seed, failure.what());
        }
        std::fflush(stdout);
    }
    std::printf("\n%d sequences of %d user steps ran, %d differed; %d steps were refused by the offline terminal and left out online,"
                " %d of them online accepts; %lld ms\n",
                seeds, options.steps, differed, refused, accepted, clock.elapsed());
    for (auto it = refusals.cbegin(); it != refusals.cend(); ++it)
        std::printf("  refused %d×: %s\n", it.value(), qPrintable(it.key()));
    for (auto it = accepts.cbegin(); it != accepts.cend(); ++it)
        std::printf("  online accepts %d×: %s\n", it.value(), qPrintable(it.key()));
    return differed == 0 ? 0 : 1;
}
