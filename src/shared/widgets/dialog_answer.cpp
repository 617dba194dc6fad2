#include "shared/widgets/dialog_answer.h"

#include <memory>

#include <QCoroSignal>
#include <QDialog>
#include <QPointer>
#include <QTimer>

namespace brivanta {

QCoro::Task<int> openAndAwait(QDialog *dialog)
{
    // The relay belongs to this coroutine, so it outlives the dialog; its
    // zero-length timer hands the answer over on the next turn of the loop.
    QTimer relay;
    relay.setSingleShot(true);
    relay.setInterval(0);
    auto result = std::make_shared<int>(QDialog::Rejected);
    QObject::connect(dialog, &QDialog::finished, &relay, [&relay, result](int code) {
        *result = code;
        relay.start();
    });
    QObject::connect(dialog, &QObject::destroyed, &relay, [&relay] {
        if (!relay.isActive())
            relay.start();
    });
    dialog->open();
    co_await qCoro(&relay, &QTimer::timeout);
    co_return *result;
}

} // namespace brivanta
