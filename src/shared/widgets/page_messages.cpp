/*
 * Tests the page for null and visibility before handing it to the snack bar, which takes a
 * non-const widget, hence the cast.
 */
#include "shared/widgets/page_messages.h"

#include <QWidget>

namespace brivanta {

namespace PageMessages {

bool isShown(const QWidget *page)
{
    return page && page->isVisible();
}

bool show(const QWidget *page, const QString &message, SnackKind kind)
{
    if (!isShown(page))
        return false;
    SnackBar::show(const_cast<QWidget *>(page), message, kind);
    return true;
}

} // namespace PageMessages

} // namespace brivanta
