#pragma once

#include <QLabel>

namespace brivanta {

//! One line of text cut with an ellipsis ("…") when it does not fit its
//! width, recomputed at every size; text() stays whole. It asks for no width
//! of its own, so a long name never widens a card or a window. A text with a
//! short form (a figure in lakhs) shows that form where the whole text does
//! not fit, rather than a cut one.
class ElidedLabel : public QLabel
{
    Q_OBJECT
public:
    explicit ElidedLabel(const QString &text, QWidget *parent = nullptr);
    QSize minimumSizeHint() const override;
    //! The text as drawn at the current width.
    QString shownText() const;
    //! What shows instead of text() where text() does not fit (cut in turn
    //! when even it does not); empty: text() is cut. setText keeps it, so a
    //! caller that changes the text sets both.
    void setShortForm(const QString &shortForm);
    QString shortForm() const { return m_shortForm; }
    //! Wraps at word boundaries onto at most `lines` lines, the last one cut
    //! with an ellipsis when the text runs on (1, the default: one line).
    void setLineLimit(int lines);
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    //! The lines drawn at `width`: at most the limit, the last one cut.
    QStringList linesAt(int width) const;

    QString m_shortForm;
    int m_lineLimit = 1;
};

} // namespace brivanta
