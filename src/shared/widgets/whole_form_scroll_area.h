#pragma once

#include <QScrollArea>

namespace brivanta {

//! The scroll area a modal form's fields sit in. It asks for the whole form's
//! height, so the dialog holding it opens tall enough to show every field where
//! the window has room and scrolls only where it has not; and when the form
//! grows (a row added), it lets the dialog know that it now asks for more.
//! Frameless, see-through, and never scrolling sideways: the fields follow the
//! dialog's width.
class WholeFormScrollArea : public QScrollArea
{
    Q_OBJECT
public:
    explicit WholeFormScrollArea(QWidget *parent = nullptr);

    QSize sizeHint() const override;
    //! Scrolls `child` (a widget of the form, just added and shown) into sight
    //! now: the form is laid out first, so the child has its place and the
    //! scroll the range of the grown form.
    void reveal(QWidget *child);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

} // namespace brivanta
