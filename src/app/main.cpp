#include <cstdio>

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include "app/auth_wrapper.h"
#include "app/brivanta_app.h"
#include "core/providers/provider_container.h"
#include "app/feature_registration.h"

using namespace brivanta;

namespace {

// With BRIVANTA_STARTUP_PROBE set, the start-up benchmark runs the application:
// it prints one line once the login page has painted for the first time, then
// quits. The benchmark times the process up to that line.
class StartupProbe : public QObject
{
public:
    explicit StartupProbe(AuthWrapper *gate)
        : QObject(gate)
    {
        // Every event passes here until the login page paints: a page that
        // draws no background of its own only sees its children paint.
        QCoreApplication::instance()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !m_done && isOnLoginPage(watched)) {
            m_done = true;
            // After the frame this paint belongs to.
            QTimer::singleShot(0, this, [] {
                std::fputs("startup-probe: login shown\n", stdout);
                std::fflush(stdout);
                QCoreApplication::exit(0);
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool isOnLoginPage(QObject *watched) const
    {
        const auto *gate = static_cast<const AuthWrapper *>(parent());
        const auto *widget = qobject_cast<const QWidget *>(watched);
        QWidget *page = gate->currentPage();
        return widget && page && gate->route() == AuthWrapper::Route::Login && (widget == page || page->isAncestorOf(widget));
    }

    bool m_done = false;
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Brivanta"));
    QApplication::setApplicationName(QStringLiteral("Brivanta POS"));

    ProviderContainer container;
    registerFeatures(container);
    BrivantaApp root(container);
    root.resize(1366, 768);
    if (qEnvironmentVariableIsSet("BRIVANTA_STARTUP_PROBE"))
        new StartupProbe(root.authWrapper());
    root.show();
    return QApplication::exec();
}
