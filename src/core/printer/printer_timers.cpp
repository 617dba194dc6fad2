#include "core/printer/printer_timers.h"

#include <QTimer>

namespace brivanta {

namespace {

class QtPrinterTimer : public PrinterTimer
{
public:
    QtPrinterTimer(std::chrono::milliseconds interval, bool repeating, std::function<void()> onTimeout)
        : m_timer(new QTimer)
    {
        m_timer->setSingleShot(!repeating);
        m_timer->setInterval(interval);
        QObject::connect(m_timer, &QTimer::timeout, m_timer, std::move(onTimeout));
        m_timer->start();
    }
    ~QtPrinterTimer() override
    {
        // The timer may be destroyed from inside its own timeout (a resumed
        // wait ends there): let the event loop delete it.
        m_timer->stop();
        QObject::disconnect(m_timer, nullptr, nullptr, nullptr);
        m_timer->deleteLater();
    }

private:
    QTimer *m_timer;
};

} // namespace

std::unique_ptr<PrinterTimer> QtPrinterTimerSource::start(std::chrono::milliseconds interval, bool repeating, std::function<void()> onTimeout)
{
    return std::make_unique<QtPrinterTimer>(interval, repeating, std::move(onTimeout));
}

} // namespace brivanta
