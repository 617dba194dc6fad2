#pragma once

#include <QLabel>

namespace brivanta {

//! One line of text cut with an ellipsis ("…") when it does not fit its
//! width, recomputed at every size; text() stays whole. It asks for no width
//! of its own, so a long name never widens a card or a window.
class ElidedLabel : public QLabel
{
    Q_OBJECT
public:
    explicit ElidedLabel(const QString &text, QWidget *parent = nullptr);
    QSize minimumSizeHint() const override;
    //! The text as drawn at the current width.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace brivanta
