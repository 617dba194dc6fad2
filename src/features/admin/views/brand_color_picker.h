#pragma once

#include <QColor>
#include <QWidget>

namespace brivanta {

//! A colour chosen on a saturation-and-value area above a hue bar, without
//! opacity. The area's height is a share of its width.
class BrandColorPicker : public QWidget
{
    Q_OBJECT
public:
    explicit BrandColorPicker(const QColor &start, double areaHeightShare, QWidget *parent = nullptr);

    QColor color() const;
    //! Moves the marker and the hue to the colour (emits colorChanged).
    void setColor(const QColor &colour);
    //! The point of the area for a saturation and value (0 to 1), and back.
    QPoint areaPoint(double saturation, double value) const;
    QRect areaRect() const;
    QRect hueRect() const;

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

Q_SIGNALS:
    void colorChanged(const QColor &colour);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void pick(const QPoint &at);

    double m_share;
    double m_hue = 0;        //!< 0 to 1
    double m_saturation = 0; //!< 0 to 1
    double m_value = 0;      //!< 0 to 1
    bool m_draggingHue = false;
    QImage m_area;           //!< the area for the current hue, drawn once per hue and size
    double m_areaHue = -1;
};

} // namespace brivanta
