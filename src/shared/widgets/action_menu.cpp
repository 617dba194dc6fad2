#include "shared/widgets/action_menu.h"

#include <QStyleOptionMenuItem>

#include "core/widgets/tone.h"

namespace brivanta {

namespace {
const char *const ActionMenuDangerProperty = "danger";
} // namespace

QAction *ActionMenu::addDangerAction(const QString &text)
{
    QAction *action = addAction(text);
    setDanger(action);
    return action;
}

void ActionMenu::setDanger(QAction *action, bool danger)
{
    action->setProperty(ActionMenuDangerProperty, danger);
}

QColor ActionMenu::textColorOf(const QAction *action) const
{
    QStyleOptionMenuItem option;
    initStyleOption(&option, action);
    return option.palette.color(QPalette::Active, QPalette::Text);
}

void ActionMenu::initStyleOption(QStyleOptionMenuItem *option, const QAction *action) const
{
    QMenu::initStyleOption(option, action);
    if (!action || !action->property(ActionMenuDangerProperty).toBool())
        return;
    const QColor red = toneColor(StatusTone::Danger);
    for (const QPalette::ColorRole role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText, QPalette::HighlightedText})
        option->palette.setColor(QPalette::All, role, red);
}

} // namespace brivanta
