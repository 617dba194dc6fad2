/*
 * Tests how a provider container builds, caches, rebuilds and drops values. Providers at namespace
 * scope describe the builds, while the built values live in the container a test creates, so one
 * provider can hold different values in two containers. A build reaches its inputs through its
 * Ref; a test then changes an input with calls such as set, invalidate or resetSession and checks
 * which builds ran and what the watchers were told. The build counters, dispose logs and saved
 * sinks are globals shared by the tests, so a test resets them or notes a baseline before it
 * compares. Async results need a turning event loop, which waitFor, TestSupport::await and the
 * QTRY macros supply.
 */
#include <map>

#include <QCoroTimer>
#include <QSignalSpy>
#include <QTest>

#include "core/providers/provider_container.h"
#include "support/await.h"
#include "support/test_main.h"

using namespace Qt::StringLiterals;
using namespace brivanta;

namespace {

// Starts at 0 in a new container, so setting 0 first is an equal value, and builds that branch on
// the counter take their zero case first.
inline const StateProvider<int> counterProvider{"counter", [](Ref &) { return 0; }};
inline const StateProvider<int> otherProvider{"other", [](Ref &) { return 10; }};
// Counts over all containers, so a test that expects exact numbers must zero it first.
inline int doubledBuilds = 0;
inline const Provider<int> doubledProvider{"doubled", [](Ref &ref) {
                                              ++doubledBuilds;
                                              return ref.watch(counterProvider) * 2;
                                          }};
// Lets the input change while the derived value does not: 3 and 5 both give 1.
inline const Provider<int> parityProvider{"parity", [](Ref &ref) { return ref.watch(counterProvider) % 2; }};

// Held through shared_ptr, which compares by address: two holders with value 1 are still two
// different values to the provider.
struct Holder
{
    int value;
};
inline const StateProvider<std::shared_ptr<const Holder>> identityProvider{
    "identity", [](Ref &) { return std::make_shared<const Holder>(Holder{1}); }};

// Counts builds started, while asyncAnswers counts builds that ran to their end. The two are equal
// only when no build is still suspended.
inline int asyncBuilds = 0;
inline int asyncAnswers = 0;
// Waits on the event loop without blocking the thread. The timer and the by-value arguments live
// in the coroutine frame, so they last until the wait is over.
QCoro::Task<int> slowValue(int value, int delayMs)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(delayMs);
    co_await timer;
    co_return value;
}
// The Ref is taken by value because the body goes on after its first suspension, when a reference
// to the caller's Ref might no longer be valid.
inline const FutureProvider<int> asyncProvider{"async", [](Ref ref) -> QCoro::Task<int> {
                                                   ++asyncBuilds;
                                                   // Read before the first suspension. Input 0 answers
                                                   // 0 after 80 ms and input 2 answers 200 after 5 ms,
                                                   // so the older build finishes last.
                                                   const int input = ref.watch(counterProvider);
                                                   // The first build is slow, later ones fast: a superseded
                                                   // slow answer must not overwrite the newer one.
                                                   const int answer = co_await slowValue(input * 100, input == 0 ? 80 : 5);
                                                   // A superseded build gets here too: it is not
                                                   // cancelled, only its answer is ignored.
                                                   ++asyncAnswers;
                                                   co_return answer;
                                               },
                                               Keep::Alive};
// Answers 7 while the counter is 0 and throws once it is above 0, so one provider can first
// succeed and then fail in the same container.
inline const FutureProvider<int> failingProvider{"failing", [](Ref ref) -> QCoro::Task<int> {
                                                     const int input = ref.watch(counterProvider);
                                                     // The suspension puts the throw into the running
                                                     // task, after the build call has already returned.
                                                     // The strict provider further down covers the other
                                                     // case, a throw from the call itself.
                                                     co_await slowValue(0, 1);
                                                     if (input > 0)
                                                         throw std::runtime_error("No internet connection.");
                                                     co_return 7;
                                                 },
                                                 Keep::Alive};

inline int disposedCount = 0;
inline const Provider<int> autoDisposeProvider{"autoDispose", [](Ref &ref) {
                                                  // Counts disposals of the built value, so a test can
                                                  // tell a kept value from one that was dropped and
                                                  // built again.
                                                  ref.onDispose([] { ++disposedCount; });
                                                  return 5;
                                              },
                                              Keep::WhileWatched};

inline const StateProvider<int> sessionProvider{"session", [](Ref &) { return 1; }, Keep::Session};
inline int sessionInputBuilds = 0;
// The value is its own build number. A first build gives 1, and so 2 in the dependent below.
inline const Provider<int> sessionInputProvider{"sessionInput", [](Ref &) { return ++sessionInputBuilds; }, Keep::Session};
inline const Provider<int> sessionDependentProvider{"sessionDependent", [](Ref &ref) { return ref.watch(sessionInputProvider) * 2; }, Keep::Session};
inline const Provider<QString> serviceProvider{"service", [](Ref &) { return QStringLiteral("real"); }};

inline std::vector<QString> disposeOrder;
inline const Provider<int> firstProvider{"first", [](Ref &ref) {
                                            ref.onDispose([] { disposeOrder.push_back(QStringLiteral("first")); });
                                            return 1;
                                        }};
inline const Provider<int> secondProvider{"second", [](Ref &ref) {
                                             // Registered before first is built. Running the hooks
                                             // simply in reverse order of registration would
                                             // therefore give first, second, and the order test
                                             // would fail.
                                             ref.onDispose([] { disposeOrder.push_back(QStringLiteral("second")); });
                                             return ref.watch(firstProvider) + 1;
                                         }};

// Makes one provider for a key. The key is captured by value because the build runs later, when
// the reference passed in may be gone. Key 2 builds to 20.
inline const Family<int, StateProvider<int>> familyProvider{"family", [](const int &key) {
                                                                return StateProvider<int>{"member", [key](Ref &) { return key * 10; }};
                                                            }};

class CounterNotifier : public Notifier<QList<int>>
{
public:
    CounterNotifier()
        : Notifier({})
    {
    }
    void add(int v)
    {
        // A copy, so the published list stays as it was until setState hands over the new one.
        auto next = state();
        next.append(v);
        setState(next);
    }
    void silentSame() { setState(state()); }
};
inline const NotifierProvider<CounterNotifier> listProvider{"list", [](Ref &) { return std::make_shared<CounterNotifier>(); }};

extern const StateProvider<int> selfSettingProvider;
inline const StateProvider<int> selfSettingProvider{"selfSetting", [](Ref &ref) {
                                                        // Writes to the very provider whose build is
                                                        // running. The read that started this build ends in
                                                        // std::logic_error.
                                                        ref.container().set(selfSettingProvider, 1);
                                                        return 0;
                                                    }};
inline const StateProvider<int> selfWritingProvider{"selfWriting", [](Ref &ref) {
                                                       ref.container().set(counterProvider, 3); // another provider: allowed
                                                       return 0;
                                                   }};


// A diamond: source feeds left and right, and each join kind watches both.
// right is always (left - 1) * 10 once the graph has settled.
using Pair = QPair<int, int>;
inline const StateProvider<int> sourceProvider{"source", [](Ref &) { return 1; }};
inline const Provider<int> leftProvider{"left", [](Ref &ref) { return ref.watch(sourceProvider) + 1; }};
inline const Provider<int> rightProvider{"right", [](Ref &ref) { return ref.watch(sourceProvider) * 10; }};
inline int joinBuilds = 0;
// With source going from 1 to 2, left goes from 2 to 3 and right from 10 to 20. A build between
// the two updates would give (3, 10) or (2, 20), and both break the relation above.
inline const Provider<Pair> joinProvider{"join", [](Ref &ref) {
                                             ++joinBuilds;
                                             return Pair(ref.watch(leftProvider), ref.watch(rightProvider));
                                         }};
// Each build of the async join stands for one request.
inline int asyncJoinBuilds = 0;
inline const FutureProvider<Pair> asyncJoinProvider{"asyncJoin",
                                                    [](Ref ref) -> QCoro::Task<Pair> {
                                                        ++asyncJoinBuilds;
                                                        // Both inputs are taken before the suspension, so
                                                        // the answer is a pair from one moment even if the
                                                        // source changes during the wait.
                                                        const Pair inputs(ref.watch(leftProvider), ref.watch(rightProvider));
                                                        co_await slowValue(0, 1);
                                                        co_return inputs;
                                                    },
                                                    Keep::Alive};
inline int streamJoinBuilds = 0;
inline const StreamProvider<Pair> streamJoinProvider{"streamJoin", [](Ref &ref, StreamSink<Pair> sink) {
                                                         ++streamJoinBuilds;
                                                         // Feeds the sink inside the build, so the pair is
                                                         // there as soon as the build returns.
                                                         sink.add(Pair(ref.watch(leftProvider), ref.watch(rightProvider)));
                                                     }};
inline QList<QPair<Pair, Pair>> joinChanges;
inline const Provider<int> joinListenerProvider{"joinListener", [](Ref &ref) {
                                                    // The value stays 0 whatever join does, so the
                                                    // logged pairs are the trace a test can check.
                                                    ref.listen(joinProvider, [](const Pair &previous, const Pair &next) { joinChanges.append({previous, next}); });
                                                    return 0;
                                                }};

// Fails while source is 2.
inline int fragileBuilds = 0;
inline const Provider<int> fragileProvider{"fragile", [](Ref &ref) {
                                               // Counted before the throw, so failed builds are
                                               // included.
                                               ++fragileBuilds;
                                               const int source = ref.watch(sourceProvider);
                                               if (source == 2)
                                                   throw std::runtime_error("two is not allowed");
                                               return source;
                                           }};
// Has no handler of its own, so a failure of fragile surfaces here with the same message.
inline const Provider<int> aboveFragileProvider{"aboveFragile", [](Ref &ref) { return ref.watch(fragileProvider) + 100; }};

// A stream fed once from its build (as from a cache) and later from outside.
inline std::optional<StreamSink<int>> tickerSink;
inline const StreamProvider<int> tickerProvider{"ticker", [](Ref &ref, StreamSink<int> sink) {
                                                    sink.add(ref.watch(sourceProvider) * 100);
                                                    // A later build, in this or another container,
                                                    // overwrites the saved sink. A test that needs the
                                                    // older one must copy it first.
                                                    tickerSink = sink;
                                                }};
// Watches its input but never feeds the sink, so it stays in its loading state.
inline const StreamProvider<int> silentStreamProvider{"silentStream", [](Ref &ref, StreamSink<int> sink) { ref.watch(sourceProvider); }};

// Members below 100 are auto-dispose, the others session-scoped. Each member
// holds a token, so a test sees when the family dropped it.
inline std::map<int, std::weak_ptr<int>> memberTokens;
inline int memberBuilds = 0;
inline const Family<int, Provider<int>> disposableFamily{"disposableFamily", [](const int &key) {
                                                             auto token = std::make_shared<int>(key);
                                                             // The map holds only a weak pointer; the strong one
                                                             // is captured by the build function below. The token
                                                             // expires when the last copy of that function goes,
                                                             // which is how a dropped member shows.
                                                             memberTokens[key] = token;
                                                             return Provider<int>{"disposableMember",
                                                                                  [token](Ref &) {
                                                                                      ++memberBuilds;
                                                                                      return *token * 10;
                                                                                  },
                                                                                  key < 100 ? Keep::WhileWatched : Keep::Session};
                                                         }};

// Answers after a while, then touches its Ref: the container may be gone by then.
inline bool lateBuildResumed = false;
inline const FutureProvider<int> lateProvider{"late", [](Ref ref) -> QCoro::Task<int> {
                                                  co_await slowValue(0, 20);
                                                  // Set before the Ref is used, so a test can see that
                                                  // the build resumed even when the watch after it
                                                  // fails.
                                                  lateBuildResumed = true;
                                                  co_return ref.watch(counterProvider);
                                              }};
// Not a coroutine: a rebuild with counter above 0 throws before any task exists.
inline const FutureProvider<int> strictProvider{"strict", [](Ref ref) -> QCoro::Task<int> {
                                                    // A plain function runs this check during the call,
                                                    // so the exception leaves the call itself and there
                                                    // is no task to carry it.
                                                    if (ref.watch(counterProvider) > 0)
                                                        throw std::runtime_error("refused at once");
                                                    // The 50 ms leave a test time to change the counter
                                                    // while the first task is still pending.
                                                    return slowValue(7, 50);
                                                }};

// Declared ahead because the build of cycleB names it before its definition. Neither build can
// finish, as each needs the other's value first.
extern const Provider<int> cycleAProvider;
inline const Provider<int> cycleBProvider{"cycleB", [](Ref &ref) { return ref.watch(cycleAProvider) + 1; }};
inline const Provider<int> cycleAProvider{"cycleA", [](Ref &ref) { return ref.watch(cycleBProvider) + 1; }};
// echo watches its own reader only after a suspension, when no build is running.
extern const FutureProvider<int> echoProvider;
// Shows 0 until echo has data, so it can be built while echo is still waiting.
inline const Provider<int> echoReaderProvider{"echoReader", [](Ref &ref) { return ref.watch(echoProvider).data.value_or(0); }};
inline const FutureProvider<int> echoProvider{"echo",
                                              [](Ref ref) -> QCoro::Task<int> {
                                                  co_await slowValue(0, 1);
                                                  // Closes the loop echo, echoReader, echo. The reader
                                                  // already depends on echo, so without a check each
                                                  // answer would start the next rebuild.
                                                  co_return ref.watch(echoReaderProvider) + 1;
                                              },
                                              Keep::Alive};

// The flag is shared so that the coroutine can still set it after the caller has given up waiting
// and gone on.
QCoro::Task<int> lateAnswer(int value, int delayMs, std::shared_ptr<bool> finished)
{
    co_await slowValue(0, delayMs);
    *finished = true;
    co_return value;
}

//! what() of the exception fn throws; empty when it throws none.
template<class Fn>
QString thrownBy(Fn fn)
{
    // Catches only what derives from std::exception; anything else passes through to the caller.
    // An exception with an empty message looks the same as none.
    try {
        fn();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

} // namespace

// Qt Test runs each private slot as a test of its own, except the slots ending in _data, which
// fill the rows for the slot they are named after. QFETCH reads the current row.
class TestProviderContainer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void identityAndFamilies()
    {
        ProviderContainer c;
        QCOMPARE(c.read(familyProvider(2)), 20);
        // Compares addresses: the same key must give the same object, so that the set below and
        // the read after it reach one value.
        QCOMPARE(&familyProvider(2), &familyProvider(2));
        QVERIFY(&familyProvider(2) != &familyProvider(3));
        c.set(familyProvider(2), 21);
        QCOMPARE(c.read(familyProvider(2)), 21);
        // Key 3 still has its built value, 3 * 10, so the write to key 2 did not spill over.
        QCOMPARE(c.read(familyProvider(3)), 30);
    }

    void equalValuesNotifyNobodyButIdentityDoes()
    {
        ProviderContainer c;
        QObject context;
        int calls = 0;
        c.listen(counterProvider, &context, [&](int, int) { ++calls; });
        c.set(counterProvider, 0);
        // Also shows that listen makes no call when it subscribes, unlike watch, which reports the
        // current value at once.
        QCOMPARE(calls, 0);
        c.set(counterProvider, 1);
        QCOMPARE(calls, 1);

        int identityCalls = 0;
        c.listen(identityProvider, &context, [&](auto, auto) { ++identityCalls; });
        const auto same = c.read(identityProvider);
        c.set(identityProvider, same);
        QCOMPARE(identityCalls, 0);
        // Same content as before but a new object, hence a new address, so this counts as a
        // change.
        c.set(identityProvider, std::make_shared<const Holder>(Holder{1}));
        QCOMPARE(identityCalls, 1);
    }

    void watchRebuildsDependentsSynchronouslyInOrder()
    {
        ProviderContainer c;
        QObject context;
        QStringList events;
        c.watch(doubledProvider, &context, [&](int v) { events << QStringLiteral("doubled %1").arg(v); });
        c.watch(parityProvider, &context, [&](int v) { events << QStringLiteral("parity %1").arg(v); });
        c.listen(counterProvider, &context, [&](int, int v) { events << QStringLiteral("counter %1").arg(v); });
        // Removes the first values that the two watch calls reported on subscribing.
        events.clear();
        c.set(counterProvider, 3);
        // Compared right after set with no event loop in between, so the rebuilds and the calls
        // must have happened inside set. Here 3 * 2 is 6 and 3 % 2 is 1.
        QCOMPARE(events, (QStringList{QStringLiteral("doubled 6"), QStringLiteral("parity 1"), QStringLiteral("counter 3")}));
        // parity stays 1: no notification for an equal value
        events.clear();
        c.set(counterProvider, 5);
        QCOMPARE(events, (QStringList{QStringLiteral("doubled 10"), QStringLiteral("counter 5")}));
    }

    // A read builds the value but leaves no watcher behind. That is why invalidate alone does not
    // raise the count.
    void readDoesNotDependAndInvalidateRebuildsLazily()
    {
        ProviderContainer c;
        doubledBuilds = 0;
        QCOMPARE(c.read(doubledProvider), 0);
        QCOMPARE(doubledBuilds, 1);
        c.invalidate(doubledProvider);
        QCOMPARE(doubledBuilds, 1); // nobody watches: rebuilt on the next read
        QCOMPARE(c.read(doubledProvider), 0);
        QCOMPARE(doubledBuilds, 2);
    }

    void writingAProviderFromItsOwnBuildThrows()
    {
        ProviderContainer c;
        QVERIFY_THROWS_EXCEPTION(std::logic_error, c.read(selfSettingProvider));
        // writing another provider from a build is fine
        QCOMPARE(c.read(selfWritingProvider), 0);
        // The 3 was written from inside the other provider's build, where this container's counter
        // would otherwise start at 0.
        QCOMPARE(c.read(counterProvider), 3);
    }

    // Two builds overlap: the first, with input 0, ends after 80 ms with 0, and the second, with
    // input 2, ends after 5 ms with 200. The late 0 must not replace the 200.
    void supersededAsyncResultIsDropped()
    {
        asyncBuilds = 0;
        asyncAnswers = 0;
        ProviderContainer c;
        QObject context;
        QList<AsyncValue<int>> seen;
        c.watch(asyncProvider, &context, [&](const AsyncValue<int> &v) { seen.append(v); });
        QVERIFY(seen.last().loading);
        c.set(counterProvider, 2); // supersedes the slow first build
        QVERIFY(seen.last().showsLoading());
        // Runs an event loop until the future is ready, without which the timers in the builds
        // would not fire.
        const int v = QCoro::waitFor(c.future(asyncProvider));
        QCOMPARE(v, 200);
        QTRY_COMPARE(asyncAnswers, asyncBuilds); // the slow first build has answered now and must be ignored
        // Checked only after both builds have ended; an earlier check would pass without testing
        // the late answer.
        QCOMPARE(c.read(asyncProvider).data, std::optional<int>(200));
    }

    void failedAsyncBuildKeepsLastData()
    {
        ProviderContainer c;
        QObject context;
        // The callback does nothing, but the watch keeps the provider in use, so the change below
        // starts a rebuild without waiting for a read.
        c.watch(failingProvider, &context, [](const AsyncValue<int> &) {});
        QCOMPARE(QCoro::waitFor(c.future(failingProvider)), 7);
        c.set(counterProvider, 1);
        // Polls the state because waiting on the future would throw the build's error here.
        QTRY_VERIFY(!c.read(failingProvider).loading);
        const auto v = c.read(failingProvider);
        QCOMPARE(v.data, std::optional<int>(7));
        QCOMPARE(v.error, QStringLiteral("No internet connection."));
    }

    // Compares three ways to renew a value that already has data: invalidate reloads behind the
    // old data, refresh shows loading, and setData puts a value in place at once. Each reload is
    // awaited before the next step, so that every mode starts from a settled state.
    void reloadModes()
    {
        ProviderContainer c;
        QObject context;
        c.watch(failingProvider, &context, [](const AsyncValue<int> &) {});
        QCoro::waitFor(c.future(failingProvider));
        c.invalidate(failingProvider);
        auto v = c.read(failingProvider);
        QVERIFY(v.loading);
        QVERIFY(!v.showsLoading()); // old data stays shown
        QCoro::waitFor(c.future(failingProvider));
        c.refresh(failingProvider);
        QVERIFY(c.read(failingProvider).showsLoading());
        QCoro::waitFor(c.future(failingProvider));
        c.setData(failingProvider, 42);
        v = c.read(failingProvider);
        QVERIFY(!v.loading);
        QCOMPARE(v.data, std::optional<int>(42));
    }

    void autoDisposeAfterLastWatcherDeferredOneTurn()
    {
        ProviderContainer c;
        disposedCount = 0;
        {
            QObject context;
            c.watch(autoDisposeProvider, &context, [](int) {});
        }
        // The only watcher has just gone with its context, yet the value is still held: dropping
        // it waits for the event loop.
        QVERIFY(c.contains(&autoDisposeProvider));
        QCOMPARE(disposedCount, 0);
        // re-created within the same turn: kept
        QObject again;
        c.watch(autoDisposeProvider, &again, [](int) {});
        // Gives the deferred drop its turn. It must find the new watcher and leave the value
        // alone.
        QCoreApplication::processEvents();
        QVERIFY(c.contains(&autoDisposeProvider));
        QCOMPARE(disposedCount, 0);
    }

    void autoDisposeDropsUnwatchedNode()
    {
        ProviderContainer c;
        disposedCount = 0;
        {
            QObject context;
            c.watch(autoDisposeProvider, &context, [](int) {});
        }
        // Turns the event loop while it checks, which lets the deferred drop run. A plain check
        // here would come too early.
        QTRY_VERIFY(!c.contains(&autoDisposeProvider));
        QCOMPARE(disposedCount, 1);
    }

    void containerDisposesInReverseCreationOrder()
    {
        disposeOrder.clear();
        {
            // The inner scope ends the container, and with it runs the dispose hooks, before the
            // order is compared.
            ProviderContainer c;
            c.read(secondProvider); // builds first, then second
        }
        QCOMPARE(disposeOrder, (std::vector<QString>{QStringLiteral("second"), QStringLiteral("first")}));
    }

    void overridesReplaceBeforeFirstUse()
    {
        ProviderContainer c;
        c.overrideWith(serviceProvider, Provider<QString>{"service", [](Ref &) { return QStringLiteral("fake"); }});
        QCOMPARE(c.read(serviceProvider), QStringLiteral("fake"));
        // The read above has built the service, so it is too late to replace it and the container
        // refuses.
        QVERIFY_THROWS_EXCEPTION(std::logic_error, c.overrideWith(serviceProvider, Provider<QString>{"service", [](Ref &) { return QString(); }}));
    }

    void sessionResetDropsSessionNodesOnly()
    {
        ProviderContainer c;
        QObject context;
        int seen = 0;
        c.set(sessionProvider, 5);
        c.set(counterProvider, 9);
        c.watch(sessionProvider, &context, [&](int v) { seen = v; });
        QCOMPARE(seen, 5);
        c.resetSession();
        // The watcher outlives the reset: the value is rebuilt and reported during resetSession,
        // with no event loop turn. Back to 1 from 5 means the written value was dropped.
        QCOMPARE(seen, 1);
        QCOMPARE(c.read(sessionProvider), 1);
        // The counter is not session-scoped, so it keeps its 9.
        QCOMPARE(c.read(counterProvider), 9);
    }

    void sessionResetRebuildsOnlyWhatStaysWatched_data()
    {
        QTest::addColumn<bool>("dependentWatched");
        QTest::addColumn<int>("inputBuilds");
        // Two builds of the input: the first one and the rebuild during the reset.
        QTest::newRow("dependent watched: rebuilt with its input") << true << 2;
        // Watched by a node that the reset drops is watched by nobody.
        QTest::newRow("dependent unwatched: dropped with its input") << false << 1;
    }

    void sessionResetRebuildsOnlyWhatStaysWatched()
    {
        QFETCH(bool, dependentWatched);
        QFETCH(int, inputBuilds);
        sessionInputBuilds = 0;
        ProviderContainer c;
        QObject context;
        // Both branches build the dependent and, through it, the input. Only the first leaves a
        // watcher from outside the container's own values.
        if (dependentWatched)
            c.watch(sessionDependentProvider, &context, [](int) {});
        else
            QCOMPARE(c.read(sessionDependentProvider), 2);
        c.resetSession();
        QCOMPARE(sessionInputBuilds, inputBuilds);
        QCOMPARE(c.contains(&sessionInputProvider), dependentWatched);
        QCOMPARE(c.contains(&sessionDependentProvider), dependentWatched);
    }

    void unwatchEndsTheWatchersUnderARoot()
    {
        ProviderContainer c;
        QObject page;
        // A child of page, so that unwatch has to cover the objects below its root as well as the
        // root itself.
        auto *inner = new QObject(&page);
        QObject outside;
        int pageSeen = 0;
        int innerSeen = 0;
        int outsideSeen = 0;
        c.watch(counterProvider, &page, [&](int) { ++pageSeen; });
        c.listen(counterProvider, inner, [&](int, int) { ++innerSeen; });
        c.watch(counterProvider, &outside, [&](int) { ++outsideSeen; });
        c.watch(autoDisposeProvider, inner, [](int) {});
        c.unwatch(&page);
        c.set(counterProvider, 4);
        // The single call came on subscribing. The inner listener has none because listen makes no
        // first call, and outside has two: the first value and the change to 4.
        QCOMPARE(pageSeen, 1);
        QCOMPARE(innerSeen, 0);
        QCOMPARE(outsideSeen, 2);
        // What only the page held goes, as if the page were destroyed.
        QTRY_VERIFY(!c.contains(&autoDisposeProvider));
    }

    void notifierPublishesNewStates()
    {
        ProviderContainer c;
        QObject context;
        QList<QList<int>> states;
        c.watch(listProvider, &context, [&](const QList<int> &s) { states.append(s); });
        c.notifier(listProvider)->add(1);
        c.notifier(listProvider)->add(2);
        // The empty list reported on subscribing, then one state for each add.
        QCOMPARE(states.size(), 3);
        QCOMPARE(states.last(), (QList<int>{1, 2}));
    }

    void watcherStopsWithItsContext()
    {
        ProviderContainer c;
        int calls = 0;
        {
            QObject context;
            c.watch(counterProvider, &context, [&](int) { ++calls; });
        }
        c.set(counterProvider, 4);
        // Only the call made on subscribing. The set above comes after the context was destroyed.
        QCOMPARE(calls, 1);
    }

    // ------------------------------------------------------------ one pass per change

    void diamondRebuildsOnceWithSettledInputs_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("plain") << u"plain"_s;
        QTest::newRow("async: one request") << u"async"_s;
        QTest::newRow("stream") << u"stream"_s;
    }

    void diamondRebuildsOnceWithSettledInputs()
    {
        QFETCH(QString, kind);
        ProviderContainer c;
        QObject context;
        QList<Pair> seen;
        int notifications = 0;
        // Counts every call but stores only those with data, so a loading step without data adds
        // to the count and not to the list.
        const auto record = [&](const std::optional<Pair> &pair) {
            ++notifications;
            if (pair)
                seen.append(*pair);
        };
        int *builds = nullptr;
        if (kind == u"plain") {
            c.watch(joinProvider, &context, [&](const Pair &pair) { record(pair); });
            builds = &joinBuilds;
        } else if (kind == u"async") {
            c.watch(asyncJoinProvider, &context, [&](const AsyncValue<Pair> &v) { record(v.data); });
            // The first answer must be in before the counts below are reset, or it would be
            // counted as part of the change.
            QCOMPARE(TestSupport::await(c.future(asyncJoinProvider)), Pair(2, 10));
            builds = &asyncJoinBuilds;
        } else {
            c.watch(streamJoinProvider, &context, [&](const AsyncValue<Pair> &v) { record(v.data); });
            builds = &streamJoinBuilds;
        }
        seen.clear();
        notifications = 0;
        const int buildsBefore = *builds;

        c.set(sourceProvider, 2);
        // Checked straight after set: the join was rebuilt once, not once for left and again for
        // right.
        QCOMPARE(*builds - buildsBefore, 1);
        if (kind == u"async") {
            QCOMPARE(TestSupport::await(c.future(asyncJoinProvider)), Pair(3, 20));
            QCOMPARE(notifications, 2); // reloading, then the answer
        } else {
            QCOMPARE(notifications, 1);
        }
        QCOMPARE(seen.last(), Pair(3, 20));
        for (const Pair &pair : seen)
            QCOMPARE(pair.second, (pair.first - 1) * 10); // never one input new and the other old
    }

    void listenersSeeTheSettledGraph()
    {
        ProviderContainer c;
        QObject context;
        QList<Pair> calls;
        QList<int> doubledSeen;
        // Subscribed before anything watches doubled: told after doubled was rebuilt all the same.
        c.listen(counterProvider, &context, [&](int previous, int next) {
            calls.append({previous, next});
            doubledSeen.append(c.read(doubledProvider));
        });
        c.watch(doubledProvider, &context, [](int) {});
        c.set(counterProvider, 4);
        // An equal value, so it must add no entry to the calls: they go from (0, 4) straight to
        // (4, 5).
        c.set(counterProvider, 4);
        c.set(counterProvider, 5);
        QCOMPARE(calls, (QList<Pair>{{0, 4}, {4, 5}}));
        QCOMPARE(doubledSeen, (QList<int>{8, 10}));

        // A build's listener of a diamond's join: once per change, with the settled values.
        joinChanges.clear();
        c.watch(joinListenerProvider, &context, [](int) {});
        c.set(sourceProvider, 2);
        QCOMPARE(joinChanges, (QList<QPair<Pair, Pair>>{{Pair(2, 10), Pair(3, 20)}}));
        // ... and gone once its build is superseded or disposed
        c.invalidate(joinListenerProvider);
        c.set(sourceProvider, 3);
        // Two in all, one for each change of source. A listener left over from the superseded
        // build would have logged the second change twice and made it three.
        QCOMPARE(joinChanges.size(), 2);
        QCOMPARE(joinChanges.last(), (QPair<Pair, Pair>{Pair(3, 20), Pair(4, 30)}));
    }

    void throwingDependentKeepsItsErrorAndEveryoneIsTold()
    {
        ProviderContainer c;
        QObject context;
        QList<int> fragileSeen;
        QList<int> aboveSeen;
        QList<int> sourceSeen;
        c.watch(fragileProvider, &context, [&](int v) { fragileSeen.append(v); });
        c.watch(aboveFragileProvider, &context, [&](int v) { aboveSeen.append(v); });
        c.listen(sourceProvider, &context, [&](int, int next) { sourceSeen.append(next); });
        const int builds = fragileBuilds;

        c.set(sourceProvider, 2); // the writer does not see fragile's failure
        QCOMPARE(sourceSeen, QList<int>{2});
        // Still only the first value: a failed build has nothing to hand to its watchers, and the
        // same holds for the provider above it.
        QCOMPARE(fragileSeen, QList<int>{1});
        QCOMPARE(aboveSeen, QList<int>{101});
        QCOMPARE(thrownBy([&] { c.read(fragileProvider); }), u"two is not allowed"_s);
        QCOMPARE(thrownBy([&] { c.read(aboveFragileProvider); }), u"two is not allowed"_s);
        QCOMPARE(fragileBuilds, builds + 1); // kept: reading does not build again

        c.set(sourceProvider, 3);
        // Source 3 is allowed again, so both providers recover by themselves and their watchers
        // hear the new values.
        QCOMPARE(fragileSeen, (QList<int>{1, 3}));
        QCOMPARE(aboveSeen, (QList<int>{101, 103}));
        QCOMPARE(c.read(aboveFragileProvider), 103);

        // A watcher that throws: the ones after it are told, then the writer hears of it.
        QObject rude;
        c.listen(sourceProvider, &rude, [](int, int) { throw std::runtime_error("watcher failed"); });
        QList<int> afterRude;
        c.listen(sourceProvider, &context, [&](int, int next) { afterRude.append(next); });
        QCOMPARE(thrownBy([&] { c.set(sourceProvider, 4); }), u"watcher failed"_s);
        QCOMPARE(afterRude, QList<int>{4});
        // The write itself stood and the dependents were rebuilt, even though set ended with the
        // watcher's exception.
        QCOMPARE(fragileSeen.last(), 4);
    }

    void streamProviders()
    {
        ProviderContainer c;
        QObject context;
        QList<AsyncValue<int>> seen;
        c.watch(tickerProvider, &context, [&](const AsyncValue<int> &v) { seen.append(v); });
        // One call, already with data: the build fed its sink before watch reported the state.
        QCOMPARE(seen.size(), 1);
        QCOMPARE(seen.last().data, std::optional<int>(100));
        QVERIFY(!seen.last().loading);
        // Copied now because the rebuild below replaces the saved sink.
        const StreamSink<int> firstSink = *tickerSink;

        tickerSink->add(101);
        tickerSink->addError(u"offline"_s);
        QCOMPARE(seen.size(), 3);
        QCOMPARE(seen.last().data, std::optional<int>(101)); // an error keeps the last data
        QCOMPARE(seen.last().error, u"offline"_s);

        // An input change rebuilds it; a build that feeds at once shows no loading step.
        c.set(sourceProvider, 2);
        QCOMPARE(seen.size(), 4);
        QCOMPARE(seen.last().data, std::optional<int>(200));
        QVERIFY(!seen.last().loading);
        QVERIFY(!seen.last().hasError());

        // The superseded build's sink is dropped.
        firstSink.add(999);
        QCOMPARE(seen.size(), 4);
        QCOMPARE(c.read(tickerProvider).data, std::optional<int>(200));

        // A build that feeds nothing shows loading, reloading after an input change.
        QList<AsyncValue<int>> silent;
        c.watch(silentStreamProvider, &context, [&](const AsyncValue<int> &v) { silent.append(v); });
        QVERIFY(silent.last().showsLoading());
        c.set(sourceProvider, 3);
        // One call on subscribing and one for the reload after the input change.
        QCOMPARE(silent.size(), 2);
        QVERIFY(silent.last().reloading);

        // A sink that outlives its container sends nowhere.
        std::optional<StreamSink<int>> orphan;
        {
            ProviderContainer other;
            other.read(tickerProvider);
            // Taken from the build in the inner container, which ends at the brace below.
            orphan = tickerSink;
        }
        // There is nothing to compare: the test passes if the call returns normally.
        orphan->add(5);
    }

    void familyMembersGoWithTheirNodes_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("auto-dispose, last watcher gone") << 1;
        QTest::newRow("session, reset") << 101;
    }

    void familyMembersGoWithTheirNodes()
    {
        QFETCH(int, key);
        ProviderContainer c;
        {
            QObject context;
            c.watch(disposableFamily(key), &context, [](int) {});
            QCOMPARE(c.read(disposableFamily(key)), key * 10);
        }
        // Key 101 is session-scoped and goes only with a reset. Key 1 needs no help, since its
        // last watcher ended with the scope above.
        if (key >= 100)
            c.resetSession();
        QTRY_VERIFY(memberTokens[key].expired());

        // The next use makes a fresh member and builds it again.
        const int builds = memberBuilds;
        QCOMPARE(c.read(disposableFamily(key)), key * 10);
        // The dropped member left no value behind, so the read had to build again.
        QCOMPARE(memberBuilds, builds + 1);
        QVERIFY(!memberTokens[key].expired());

        // A member a container holds stays; one nobody reads goes.
        QObject holder;
        c.watch(disposableFamily(key), &holder, [](int) {});
        // The family makes the member for key + 1 just to pass it in; as no value was ever built
        // for it, nothing keeps it.
        c.invalidate(disposableFamily(key + 1));
        QTRY_VERIFY(memberTokens[key + 1].expired());
        QVERIFY(!memberTokens[key].expired());
    }

    void futureFailsCleanlyWhenItsProviderGoes()
    {
        // The container ends while a future waits on it; the build, resuming
        // later, finds its Ref's container gone instead of freed memory.
        lateBuildResumed = false;
        auto c = std::make_unique<ProviderContainer>();
        // Fires inside the event loop that await runs below, so the container ends after the
        // future was taken and before the 20 ms build answers.
        QTimer::singleShot(0, [&c] { c.reset(); });
        QCOMPARE(thrownBy([&] { TestSupport::await(c->future(lateProvider), 5000); }), u"provider container destroyed"_s);
        // Waits for the build to resume without its container; ending the test sooner would leave
        // that path untried.
        QTRY_VERIFY(lateBuildResumed);

        // A rebuild that fails before it starts a task settles the wait with its error.
        ProviderContainer other;
        // Taken while the counter is 0, so the first build has started and its answer is still 50
        // ms away when the counter changes.
        QCoro::Task<int> waiting = other.future(strictProvider);
        other.set(counterProvider, 1);
        // Moved because a QCoro task cannot be copied.
        QCOMPARE(thrownBy([&] { TestSupport::await(std::move(waiting), 2000); }), u"refused at once"_s);
    }

    void cyclesAreReported()
    {
        ProviderContainer c;
        // The path starts with the provider that was asked for, so the same cycle reads
        // differently when entered from cycleB.
        QCOMPARE(thrownBy([&] { c.read(cycleAProvider); }), u"provider cycle: cycleA -> cycleB -> cycleA"_s);
        QVERIFY_THROWS_EXCEPTION(std::logic_error, c.read(cycleBProvider));
        // Asked a second time in the same container: the full path shows that the failed builds
        // left no stale state to distort the report.
        QCOMPARE(thrownBy([&] { c.read(cycleBProvider); }), u"provider cycle: cycleB -> cycleA -> cycleB"_s);

        // Closed by an async build after a suspension: its error, not an endless rebuild.
        QObject context;
        c.watch(echoReaderProvider, &context, [](int) {});
        // Only the reader is watched; its build starts echo, and the error appears once echo
        // resumes and asks for the reader.
        QTRY_COMPARE(c.read(echoProvider).error, u"provider cycle: echo -> echoReader -> echo"_s);
    }

    void awaitIsSafeAfterItsTimeout()
    {
        auto first = std::make_shared<bool>(false);
        QString timedOut;
        try {
            // The task needs 30 ms and gets 1, so the wait ends while the coroutine is still
            // suspended.
            TestSupport::await(lateAnswer(5, 30, first), 1);
        } catch (const std::runtime_error &e) {
            timedOut = QString::fromUtf8(e.what());
        }
        QCOMPARE(timedOut, u"the awaited task did not finish in time"_s);
        // The first task ends during this wait: it must neither end it nor answer for it.
        auto second = std::make_shared<bool>(false);
        // At 60 ms this outlasts what is left of the first task's 30 ms. The result must be 6, not
        // the 5 that the first one returns meanwhile.
        QCOMPARE(TestSupport::await(lateAnswer(6, 60, second)), 6);
        // Proves that the first task really ended during the second wait, without which the check
        // above would show nothing.
        QVERIFY(*first);
    }
};

// The moc include below is needed because a class with Q_OBJECT is defined in this source file and
// not in a header.
BRIVANTA_TEST_GUILESS_MAIN(TestProviderContainer)
#include "tst_provider_container.moc"
