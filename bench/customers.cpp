// Searching the customers of a large restaurant group, as a manager types.
//
//   bench_customers [runs] [--dir PATH]     (default 5 runs)
//
// The stand-in runs in this process on its own thread with 200,000 customers
// in the demo tenant. Each run types a 6-character search into the customers
// page one character at a time (key events to its search field), waiting
// after each character until the page has searched and shows its answer; the
// page asks only once typing pauses for its debounce. Three figures:
//
//   keystroke         handling one key press and release: ours the customers
//                     page (CRMView), bare a QLineEdit whose edits restart a
//                     single-shot timer of the same pause.
//   pause to page     from the pause's timer firing until the answer is shown,
//                     laid out and painted: ours the page (its request through
//                     CRMService with the offline copy it keeps, the totals,
//                     the cards, the pager); bare the same GET through the same
//                     HTTP client, parsed, and what the page shows put in plain
//                     labels: the four totals, each customer's name, contact
//                     line, e-mail, points, amount spent and phone, and the
//                     pager line; laid out and painted.
//   stand-in's answer the bare side's GET alone, for every character typed.
//
// Aims: at most 1.5x the bare side; the stand-in's answer under 50 ms at the
// 99th percentile. Each run alternates which side types first, after a
// warm-up run; medians and 99th percentiles over every character.

#include <cstdio>
#include <vector>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include "core/network/api_client.h"
#include "core/utils/async_utils.h"
#include "core/utils/json.h"
#include "features/crm/models/customer_models.h"
#include "features/crm/providers/crm_service.h"
#include "features/crm/views/crm_view.h"
#include "server/backend_server.h"
#include "server/seed/demo_seeder.h"
#include "server/store/database.h"
#include "support/bench_support.h"
#include "support/bench_terminal.h"

using namespace Qt::StringLiterals;
using namespace brivanta;
using namespace brivanta::bench;

namespace {

constexpr int Customers = 200'000;
const QString Typed = u"priya4"_s;
const QSize WindowSize(1366, 768);

// Written by one statement that makes its own rows: 200,000 statements, one
// a customer, take minutes.
void addCustomers(server::BackendServer &server)
{
    server::Database &db = server.database();
    const qint64 tenant = db.scalar(u"SELECT tenant_id FROM branches ORDER BY id"_s).toLongLong();
    const QString at = u"2025-01-01T00:00:00Z"_s;
    db.transaction([&] {
        db.exec(u"WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < ?)"
                " INSERT INTO customers (tenant_id, name, phone, email, points, total_spent_paise, created_at, updated_at)"
                " SELECT ?,"
                " CASE i % 8 WHEN 0 THEN 'Priya' WHEN 1 THEN 'Rahul' WHEN 2 THEN 'Anita' WHEN 3 THEN 'Vikram'"
                "  WHEN 4 THEN 'Meena' WHEN 5 THEN 'Arjun' WHEN 6 THEN 'Kavya' ELSE 'Rohan' END || ' ' ||"
                " CASE (i / 8) % 8 WHEN 0 THEN 'Sharma' WHEN 1 THEN 'Iyer' WHEN 2 THEN 'Nair' WHEN 3 THEN 'Reddy'"
                "  WHEN 4 THEN 'Das' WHEN 5 THEN 'Patel' WHEN 6 THEN 'Khan' ELSE 'Menon' END || ' ' || i,"
                " '98' || (10000000 + i), 'guest' || i || '@example.com', i % 700, (i % 9000) * 100, ?, ? FROM n"_s,
                {Customers, tenant, at, at});
    });
    if (db.scalar(u"SELECT COUNT(*) FROM customers WHERE tenant_id = ?"_s, {tenant}).toLongLong() < Customers)
        die(u"the customers were not all written"_s);
}

//! Stamps the moment a timer fires, before whoever listens to it runs.
class FireStamp : public QObject
{
public:
    explicit FireStamp(QObject *timer)
    {
        timer->installEventFilter(this);
        m_clock.start();
    }
    qint64 firedAt() const { return m_firedAt; }
    qint64 now() const { return m_clock.nsecsElapsed(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Timer)
            m_firedAt = m_clock.nsecsElapsed();
        return QObject::eventFilter(watched, event);
    }

private:
    QElapsedTimer m_clock;
    qint64 m_firedAt = -1;
};

//! Presses and releases the key of one character on the focused field.
qint64 typeOne(QLineEdit *edit, QChar character)
{
    const int key = character.isLetter() ? Qt::Key_A + (character.toLower().unicode() - 'a') : Qt::Key_0 + (character.unicode() - '0');
    return timed([&] {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(character));
        QCoreApplication::sendEvent(edit, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(character));
        QCoreApplication::sendEvent(edit, &release);
    });
}

//! Runs the event loop until done() holds; dies after a minute.
void waitFor(const std::function<bool()> &done)
{
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        if (waited.elapsed() > 60'000)
            die(u"the search did not answer within a minute"_s);
    }
}

struct Keystroke
{
    qint64 key = 0;       //!< handling the key events
    qint64 shown = 0;     //!< the pause's timer firing to the answer painted
    qint64 total = -1;    //!< customers the answer counts
};

//! The application's customers page in a window of its own.
class OurSide
{
public:
    explicit OurSide(ProviderContainer &container)
        : m_container(container)
    {
        m_window.resize(WindowSize);
        auto *layout = new QVBoxLayout(&m_window);
        layout->setContentsMargins(0, 0, 0, 0);
        m_page = new CRMView(container, &m_window);
        layout->addWidget(m_page);
        m_edit = m_page->findChild<QLineEdit *>(u"customerSearch"_s);
        QTimer *pause = nullptr;
        for (QTimer *timer : m_page->findChildren<QTimer *>()) {
            if (timer->isSingleShot() && timer->interval() == CRMView::SearchPause)
                pause = timer;
        }
        if (!m_edit || !pause)
            die(u"the customers page has no search field with its pause"_s);
        m_stamp = std::make_unique<FireStamp>(pause);
        m_window.show();
        waitForAnswer(m_page->query());
        m_edit->setFocus();
    }

    void clear() { m_edit->clear(); }

    Keystroke type(QChar character)
    {
        Keystroke k;
        k.key = typeOne(m_edit, character);
        // The pause passes and the page asks; the answer is in once the
        // page's query has data (its own watch ran first: it was made first).
        const QString expected = m_edit->text();
        waitFor([&] { return m_page->query().search == expected; });
        k.total = waitForAnswer(m_page->query());
        layOutAndPaint(&m_window);
        k.shown = m_stamp->now() - m_stamp->firedAt();
        return k;
    }

private:
    qint64 waitForAnswer(const CustomerQuery &query)
    {
        qint64 total = -1;
        QObject listening;
        m_container.watch(customersProvider(query), &listening, [&total](const AsyncValue<CustomerListResponse> &value) {
            if (value.data && !value.loading)
                total = value.data->pagination.total;
            else if (value.hasError())
                die(u"the page's search failed: %1"_s.arg(value.error));
        });
        waitFor([&] { return total >= 0; });
        return total;
    }

    ProviderContainer &m_container;
    QWidget m_window;
    CRMView *m_page = nullptr;
    QLineEdit *m_edit = nullptr;
    std::unique_ptr<FireStamp> m_stamp;
};

//! A search field, a pause timer, the same GET, the same texts the page shows
//! in plain labels (four totals, six per customer) and a pager line.
class BareSide
{
public:
    static constexpr int RowFields = 6;

    explicit BareSide(std::shared_ptr<ApiClient> api)
        : m_api(std::move(api))
    {
        m_window.resize(WindowSize);
        auto *layout = new QVBoxLayout(&m_window);
        m_edit = new QLineEdit(&m_window);
        layout->addWidget(m_edit);
        auto *totals = new QHBoxLayout;
        for (int i = 0; i < 4; ++i) {
            m_totals.append(new QLabel(&m_window));
            totals->addWidget(m_totals.last());
        }
        layout->addLayout(totals);
        auto *rows = new QGridLayout;
        for (int i = 0; i < 10 * RowFields; ++i) {
            m_rows.append(new QLabel(&m_window));
            rows->addWidget(m_rows.last(), i / RowFields, i % RowFields);
        }
        layout->addLayout(rows);
        m_pager = new QLabel(&m_window);
        layout->addWidget(m_pager);
        layout->addStretch(1);
        m_pause.setSingleShot(true);
        m_pause.setInterval(CRMView::SearchPause);
        QObject::connect(m_edit, &QLineEdit::textEdited, &m_pause, qOverload<>(&QTimer::start));
        QObject::connect(&m_pause, &QTimer::timeout, &m_pause, [this] { search(m_edit->text()); });
        m_stamp = std::make_unique<FireStamp>(&m_pause);
        m_window.show();
        m_edit->setFocus();
    }

    void clear() { m_edit->clear(); }

    Keystroke type(QChar character)
    {
        Keystroke k;
        m_total = -1;
        k.key = typeOne(m_edit, character);
        waitFor([&] { return m_total >= 0; });
        layOutAndPaint(&m_window);
        k.shown = m_stamp->now() - m_stamp->firedAt();
        k.total = m_total;
        return k;
    }

    const std::vector<qint64> &answers() const { return m_answers; }
    void keepAnswers(bool keep) { m_keep = keep; }

private:
    void search(const QString &text)
    {
        runLogged(u"Bare search"_s, [](BareSide *self, QString text) -> QCoro::Task<> {
            CustomerQuery query;
            query.search = text;
            QElapsedTimer asked;
            asked.start();
            QCoro::Task<HttpResponse> reading = self->m_api->get(u"/customers"_s, query.toQueryParameters());
            const HttpResponse response = co_await std::move(reading);
            if (self->m_keep)
                self->m_answers.push_back(asked.nsecsElapsed());
            if (!response.isSuccess())
                die(u"bare search failed with %1"_s.arg(response.status));
            const JsonMap data = response.data().toMap();
            const JsonMap customers = data.value(u"customers"_s).toMap();
            const JsonMap stats = data.value(u"stats"_s).toMap();
            int at = 0;
            for (const char *key : {"totalCustomers", "totalPoints", "totalRevenue", "avgSpent"})
                self->m_totals.at(at++)->setText(QString::number(stats.value(QLatin1String(key)).toDouble()));
            const JsonList rows = customers.value(u"data"_s).toArray();
            for (int i = 0; i < self->m_rows.size(); ++i) {
                const JsonMap row = i / RowFields < rows.size() ? rows.at(i / RowFields).toMap() : JsonMap();
                QString text;
                switch (row.isEmpty() ? -1 : i % RowFields) {
                case 0: text = row.value(u"name"_s).toString(); break;
                case 1: text = row.value(u"phone"_s).toString() + u" • Joined "_s + row.value(u"created_at"_s).toString().left(10); break;
                case 2: text = row.value(u"email"_s).toString(); break;
                case 3: text = QString::number(row.value(u"points"_s).toInteger()) + u" pts"_s; break;
                case 4: text = QString::number(row.value(u"total_spent"_s).toDouble()); break;
                case 5: text = row.value(u"phone"_s).toString(); break;
                default: break;
                }
                self->m_rows.at(i)->setText(text);
            }
            const qint64 total = customers.value(u"total"_s).toInteger();
            self->m_pager->setText(u"Showing 1-%1 of %2"_s.arg(rows.size()).arg(total));
            self->m_total = total;
        }(this, text));
    }

    std::shared_ptr<ApiClient> m_api;
    QWidget m_window;
    QLineEdit *m_edit = nullptr;
    QList<QLabel *> m_totals;
    QList<QLabel *> m_rows;
    QLabel *m_pager = nullptr;
    QTimer m_pause;
    std::unique_ptr<FireStamp> m_stamp;
    qint64 m_total = -1;
    bool m_keep = false;
    std::vector<qint64> m_answers;
};

} // namespace

int main(int argc, char **argv)
{
    setProgramName("bench_customers");
    QApplication app(argc, argv);
    dropDebugLines();
    const int runs = countArgument(argc, argv, 5);
    WorkFolder work("customers", dirArgument(argc, argv));
    QDir(work.path()).mkpath(u"store"_s);

    Terminal terminal(work.filePath(u"store"_s), addCustomers, server::demo::AdminEmail);
    ProviderContainer &c = terminal.container();
    OurSide ours(c);
    BareSide bare(c.read(ApiClient::provider));

    std::vector<qint64> ourKeys, bareKeys, ourShown, bareShown;
    for (int run = -1; run < runs; ++run) { // one warm-up run
        const bool keep = run >= 0;
        const bool bareFirst = run % 2 != 0;
        bare.keepAnswers(keep);
        ours.clear();
        bare.clear();
        for (const QChar character : Typed) {
            Keystroke o;
            Keystroke b;
            if (bareFirst)
                b = bare.type(character);
            o = ours.type(character);
            if (!bareFirst)
                b = bare.type(character);
            settle();
            if (o.total != b.total)
                die(u"the sides counted %1 and %2 customers"_s.arg(o.total).arg(b.total));
            if (keep) {
                ourKeys.push_back(o.key);
                bareKeys.push_back(b.key);
                ourShown.push_back(o.shown);
                bareShown.push_back(b.shown);
            }
        }
    }

    std::printf("Customer search: %d customers, \"%s\" typed one character at a time into the page, each after the\n"
                "page has answered the last (a %d ms pause before it asks); %d runs after a warm-up, sides alternating\n",
                Customers, qPrintable(Typed), CRMView::SearchPause, runs);
    printComparisonHeader("ms");
    printComparison("keystroke", statsOf(ourKeys, 1e6), statsOf(bareKeys, 1e6), 1.5);
    printComparison("pause to page shown", statsOf(ourShown, 1e6), statsOf(bareShown, 1e6), 1.5);
    const Stats answer = statsOf(bare.answers(), 1e6);
    std::printf("stand-in's answer: median %.1f ms, p99 %.1f ms (aim: p99 under 50 ms%s)\n", answer.median, answer.p99,
                answer.p99 < 50 ? "" : ", ABOVE");
    return 0;
}
