#pragma once

#include <optional>

#include <QPointer>
#include <QWidget>

namespace brivanta {

class CardFrame;

//! How a bottom sheet sits in its window.
struct BottomSheetOptions
{
    //! Widest the sheet gets on windows 850 px wide or more; narrower windows
    //! always get the full width. None: the full width.
    std::optional<int> maxWidth;
    //! Starting height as a share of the window's height; 0 takes the
    //! content's own height (at most maxFraction of the window).
    double heightFraction = 0.0;
    //! Limits of dragging the handle (shares of the window's height).
    double minFraction = 0.25;
    double maxFraction = 0.95;
    bool draggable = true;
    //! Whether a tap on the scrim closes the sheet.
    bool dismissible = true;
};

//! A modal panel rising from the bottom of the window over a scrim. The sheet
//! is a child of the window and owns its content; it deletes itself (and the
//! content) once closed. Colours come from the theme at paint time.
class BottomSheet : public QWidget
{
    Q_OBJECT
public:
    //! Shows `content` in a new sheet over the window of `anchor`.
    static BottomSheet *open(QWidget *anchor, QWidget *content, BottomSheetOptions options = {});
    //! The sheet that holds `widget`, if any.
    static BottomSheet *of(const QWidget *widget);
    //! The open sheets of the window of `widget`, oldest first.
    static QList<BottomSheet *> openSheets(const QWidget *widget);

    QWidget *content() const { return m_content; }
    QWidget *panel() const;
    const BottomSheetOptions &options() const { return m_options; }
    double heightFraction() const { return m_fraction; }
    //! Clamped to the drag limits.
    void setHeightFraction(double fraction);
    bool isClosing() const { return m_closing; }
    //! Whether a tap on the scrim closes the sheet from now on.
    void setDismissible(bool dismissible) { m_options.dismissible = dismissible; }

public Q_SLOTS:
    //! Closes the sheet (emits closed once) and deletes it later.
    void close();

Q_SIGNALS:
    void closed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    BottomSheet(QWidget *window, QWidget *content, BottomSheetOptions options);
    void place();

    BottomSheetOptions m_options;
    QPointer<QWidget> m_content;
    CardFrame *m_panel = nullptr;
    QWidget *m_handle = nullptr;
    double m_fraction = 0.0;
    bool m_closing = false;
    std::optional<int> m_dragStartY;
    double m_dragStartFraction = 0.0;
};

} // namespace brivanta
