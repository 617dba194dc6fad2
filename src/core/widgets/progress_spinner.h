#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>

namespace brivanta {

//! An indeterminate circular progress indicator. It only animates while shown.
class ProgressSpinner : public QWidget
{
    Q_OBJECT
public:
    //! A null colour follows the theme's accent.
    explicit ProgressSpinner(int diameter, QWidget *parent = nullptr, QColor color = {});

    void setColor(QColor color);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    int m_diameter;
    QColor m_color;
    int m_angle = 0;
    QTimer m_timer;
};

} // namespace brivanta
