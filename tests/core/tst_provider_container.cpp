#include <QCoroTimer>
#include <QSignalSpy>
#include <QTest>

#include "core/providers/provider_container.h"

using namespace brivanta;

namespace {

inline const StateProvider<int> counterProvider{"counter", [](Ref &) { return 0; }};
inline const StateProvider<int> otherProvider{"other", [](Ref &) { return 10; }};
inline int doubledBuilds = 0;
inline const Provider<int> doubledProvider{"doubled", [](Ref &ref) {
                                              ++doubledBuilds;
                                              return ref.watch(counterProvider) * 2;
                                          }};
inline const Provider<int> parityProvider{"parity", [](Ref &ref) { return ref.watch(counterProvider) % 2; }};

struct Holder
{
    int value;
};
inline const StateProvider<std::shared_ptr<const Holder>> identityProvider{
    "identity", [](Ref &) { return std::make_shared<const Holder>(Holder{1}); }};

inline int asyncBuilds = 0;
QCoro::Task<int> slowValue(int value, int delayMs)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(delayMs);
    co_await timer;
    co_return value;
}
inline const FutureProvider<int> asyncProvider{"async", [](Ref ref) -> QCoro::Task<int> {
                                                   ++asyncBuilds;
                                                   const int input = ref.watch(counterProvider);
                                                   // The first build is slow, later ones fast: a superseded
                                                   // slow answer must not overwrite the newer one.
                                                   co_return co_await slowValue(input * 100, input == 0 ? 80 : 5);
                                               },
                                               Keep::Alive};
inline const FutureProvider<int> failingProvider{"failing", [](Ref ref) -> QCoro::Task<int> {
                                                     const int input = ref.watch(counterProvider);
                                                     co_await slowValue(0, 1);
                                                     if (input > 0)
                                                         throw std::runtime_error("No internet connection.");
                                                     co_return 7;
                                                 },
                                                 Keep::Alive};

inline int disposedCount = 0;
inline const Provider<int> autoDisposeProvider{"autoDispose", [](Ref &ref) {
                                                  ref.onDispose([] { ++disposedCount; });
                                                  return 5;
                                              },
                                              Keep::WhileWatched};

inline const StateProvider<int> sessionProvider{"session", [](Ref &) { return 1; }, Keep::Session};
inline const Provider<QString> serviceProvider{"service", [](Ref &) { return QStringLiteral("real"); }};

inline std::vector<QString> disposeOrder;
inline const Provider<int> firstProvider{"first", [](Ref &ref) {
                                            ref.onDispose([] { disposeOrder.push_back(QStringLiteral("first")); });
                                            return 1;
                                        }};
inline const Provider<int> secondProvider{"second", [](Ref &ref) {
                                             ref.onDispose([] { disposeOrder.push_back(QStringLiteral("second")); });
                                             return ref.watch(firstProvider) + 1;
                                         }};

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
        auto next = state();
        next.append(v);
        setState(next);
    }
    void silentSame() { setState(state()); }
};
inline const NotifierProvider<CounterNotifier> listProvider{"list", [](Ref &) { return std::make_shared<CounterNotifier>(); }};

extern const StateProvider<int> selfSettingProvider;
inline const StateProvider<int> selfSettingProvider{"selfSetting", [](Ref &ref) {
                                                        ref.container().set(selfSettingProvider, 1);
                                                        return 0;
                                                    }};
inline const StateProvider<int> selfWritingProvider{"selfWriting", [](Ref &ref) {
                                                       ref.container().set(counterProvider, 3); // another provider: allowed
                                                       return 0;
                                                   }};

} // namespace

class TestProviderContainer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void identityAndFamilies()
    {
        ProviderContainer c;
        QCOMPARE(c.read(familyProvider(2)), 20);
        QCOMPARE(&familyProvider(2), &familyProvider(2));
        QVERIFY(&familyProvider(2) != &familyProvider(3));
        c.set(familyProvider(2), 21);
        QCOMPARE(c.read(familyProvider(2)), 21);
        QCOMPARE(c.read(familyProvider(3)), 30);
    }

    void equalValuesNotifyNobodyButIdentityDoes()
    {
        ProviderContainer c;
        QObject context;
        int calls = 0;
        c.listen(counterProvider, &context, [&](int, int) { ++calls; });
        c.set(counterProvider, 0);
        QCOMPARE(calls, 0);
        c.set(counterProvider, 1);
        QCOMPARE(calls, 1);

        int identityCalls = 0;
        c.listen(identityProvider, &context, [&](auto, auto) { ++identityCalls; });
        const auto same = c.read(identityProvider);
        c.set(identityProvider, same);
        QCOMPARE(identityCalls, 0);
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
        events.clear();
        c.set(counterProvider, 3);
        QCOMPARE(events, (QStringList{QStringLiteral("doubled 6"), QStringLiteral("parity 1"), QStringLiteral("counter 3")}));
        // parity stays 1: no notification for an equal value
        events.clear();
        c.set(counterProvider, 5);
        QCOMPARE(events, (QStringList{QStringLiteral("doubled 10"), QStringLiteral("counter 5")}));
    }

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
        QCOMPARE(c.read(counterProvider), 3);
    }

    void supersededAsyncResultIsDropped()
    {
        ProviderContainer c;
        QObject context;
        QList<AsyncValue<int>> seen;
        c.watch(asyncProvider, &context, [&](const AsyncValue<int> &v) { seen.append(v); });
        QVERIFY(seen.last().loading);
        c.set(counterProvider, 2); // supersedes the slow first build
        QVERIFY(seen.last().showsLoading());
        const int v = QCoro::waitFor(c.future(asyncProvider));
        QCOMPARE(v, 200);
        QTest::qWait(120); // the slow first build finishes now and must be ignored
        QCOMPARE(c.read(asyncProvider).data, std::optional<int>(200));
    }

    void failedAsyncBuildKeepsLastData()
    {
        ProviderContainer c;
        QObject context;
        c.watch(failingProvider, &context, [](const AsyncValue<int> &) {});
        QCOMPARE(QCoro::waitFor(c.future(failingProvider)), 7);
        c.set(counterProvider, 1);
        QTRY_VERIFY(!c.read(failingProvider).loading);
        const auto v = c.read(failingProvider);
        QCOMPARE(v.data, std::optional<int>(7));
        QCOMPARE(v.error, QStringLiteral("No internet connection."));
    }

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
        QVERIFY(c.contains(&autoDisposeProvider));
        QCOMPARE(disposedCount, 0);
        // re-created within the same turn: kept
        QObject again;
        c.watch(autoDisposeProvider, &again, [](int) {});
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
        QTRY_VERIFY(!c.contains(&autoDisposeProvider));
        QCOMPARE(disposedCount, 1);
    }

    void containerDisposesInReverseCreationOrder()
    {
        disposeOrder.clear();
        {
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
        QCOMPARE(seen, 1);
        QCOMPARE(c.read(sessionProvider), 1);
        QCOMPARE(c.read(counterProvider), 9);
    }

    void notifierPublishesNewStates()
    {
        ProviderContainer c;
        QObject context;
        QList<QList<int>> states;
        c.watch(listProvider, &context, [&](const QList<int> &s) { states.append(s); });
        c.notifier(listProvider)->add(1);
        c.notifier(listProvider)->add(2);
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
        QCOMPARE(calls, 1);
    }
};

QTEST_GUILESS_MAIN(TestProviderContainer)
#include "tst_provider_container.moc"
