/*
 * Colours the destructive entries of a pop-up menu and keeps the menu within its button's window.
 * The mark is a property on the action, read back each time the style asks how to draw that entry,
 * so it can change at any time. Placement is corrected on show, after QMenu has chosen its own
 * position.
 */
#include "shared/widgets/action_menu.h"

#include <algorithm>

#include <QStyleOptionMenuItem>
#include <QWidget>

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
    // An action never marked has no such property, which reads as false and keeps the normal
    // colours.
    if (!action || !action->property(ActionMenuDangerProperty).toBool())
        return;
    const QColor red = toneColor(StatusTone::Danger);
    // Styles differ in the role they draw entry text with, and a selected entry may use the
    // highlighted one, so all four turn red.
    for (const QPalette::ColorRole role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText, QPalette::HighlightedText})
        option->palette.setColor(QPalette::All, role, red);
}

void ActionMenu::showEvent(QShowEvent *event)
{
    QMenu::showEvent(event);
    // Placed by the screen's edges so far (a window may be much smaller than
    // its screen): brought inside the window of its button.
    const QWidget *button = parentWidget();
    if (!button)
        return;
    const QWidget *window = button->window();
    const QRect room(window->mapToGlobal(QPoint(0, 0)), window->size());
    const QRect anchor(button->mapToGlobal(QPoint(0, 0)), button->size());
    QRect at = geometry();
    // With the window's right edge at 799 and the button's at 780, a menu reaching 900 moves back
    // to 780; a button reaching 850 would give 799.
    if (at.right() > room.right())
        at.moveRight(std::min(room.right(), anchor.right()));
    if (at.left() < room.left())
        at.moveLeft(room.left());
    if (at.bottom() > room.bottom())
        at.moveBottom(anchor.top() - 1);
    // Checked last, so a menu too tall for the space above its button starts at the window's top
    // edge.
    if (at.top() < room.top())
        at.moveTop(room.top());
    if (at.topLeft() != pos())
        move(at.topLeft());
}

} // namespace brivanta
