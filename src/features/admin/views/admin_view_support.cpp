/*
 * Builds small widgets for the admin pages and runs their shared remove flow: ask, call the
 * caller's action, report a failure on the page. The action comes in as a function, so the flow
 * knows nothing of what is removed, and its bool tells the caller whether to refresh.
 */
#include "features/admin/views/admin_view_support.h"

#include <QLabel>
#include <QVBoxLayout>

#include "core/network/api_error_message.h"
#include "core/theme/app_theme.h"
#include "core/widgets/confirm_dialog.h"
#include "core/widgets/progress_spinner.h"
#include "shared/widgets/modal_form.h"
#include "shared/widgets/page_messages.h"

using namespace Qt::StringLiterals;

namespace brivanta::AdminViews {

QWidget *centredSpinner()
{
    auto *box = new QWidget;
    auto *column = new QVBoxLayout(box);
    column->addWidget(new ProgressSpinner(36, box), 0, Qt::AlignCenter);
    return box;
}

QLabel *label(const QString &text, const QString &role, QWidget *parent, const QString &name)
{
    auto *shown = new QLabel(text, parent);
    shown->setWordWrap(true);
    if (!name.isEmpty())
        shown->setObjectName(name);
    AppTheme::setTextRole(shown, role);
    return shown;
}

QCoro::Task<bool> confirmRemoval(QPointer<QWidget> page, QString title, QString name, QChar glyph, std::function<QCoro::Task<>()> remove,
                                 FrameId frameId)
{
    ConfirmRequest request{title, u"Remove \"%1\"?"_s.arg(name), u"Delete"_s, u"Cancel"_s, true, frameId};
    // Without a page there is nothing to ask on, and false means nothing was removed.
    if (!page)
        co_return false;
    auto asking = askConfirmation(page.data(), request, glyph);
    if (co_await asking != FormAnswer::Confirmed)
        co_return false;
    try {
        // An exception from the action ends here as a message and false; callers do not see it.
        co_await remove();
    } catch (...) {
        PageMessages::plain(page, getApiErrorMessage(std::current_exception()));
        co_return false;
    }
    co_return true;
}

} // namespace brivanta::AdminViews
