#pragma once

#include <QMenu>

#include "core/widgets/frame_id.h"

namespace brivanta {

//! A card's or a page's pop-up menu whose destructive entries ("Delete",
//! "Remove") read in the theme's danger red, in both themes. It opens inside
//! the window of the button it belongs to (its parent): where the space
//! beside or below the button is too small it opens leftwards from the
//! button's right edge, or above it.
//!
//!     auto *menu = new ActionMenu(button);
//!     declareFrame(menu, FrameId("staff.menu"));
//!     menu->addAction(u"Edit"_s);
//!     menu->addDangerAction(u"Delete"_s);
class ActionMenu : public QMenu
{
    Q_OBJECT
public:
    using QMenu::QMenu;

    //! Adds an entry drawn in red.
    QAction *addDangerAction(const QString &text);
    //! Marks an entry as destructive (drawn in red) or not.
    static void setDanger(QAction *action, bool danger = true);
    //! The colour the entry's text is drawn in.
    QColor textColorOf(const QAction *action) const;

protected:
    void initStyleOption(QStyleOptionMenuItem *option, const QAction *action) const override;
    void showEvent(QShowEvent *event) override;
};

} // namespace brivanta
