#pragma once

#include <QScrollBar>

namespace brivanta {

//! A scroll bar drawn as the style draws it, a band of rows at a time. The
//! raster engine hands any fill taller than about a hundred rows to worker
//! threads, and waking them costs far more than drawing a bar; a list whose
//! range grows with each page repaints its bar every time.
class BandedScrollBar : public QScrollBar
{
    Q_OBJECT
public:
    explicit BandedScrollBar(Qt::Orientation orientation, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace brivanta
