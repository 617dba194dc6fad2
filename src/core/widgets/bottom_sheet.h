#pragma once

#include <functional>
#include <optional>

#include <QPointer>
#include <QScrollArea>
#include <QWidget>

#include "core/widgets/frame_id.h"

namespace brivanta {

class CardFrame;

//! Whether a field under `root` holds text the user typed (a line edit, a
//! spin box or a text box changed by hand and not read-only): closing it by
//! a stray key would lose that text.
bool holdsTypedText(const QWidget *root);

//! The scrolling body of a sheet sized by its content: its size hint is its
//! content's whole height (a plain scroll area caps its hint at a few dozen
//! lines), so the sheet opens tall enough for everything, up to the window's
//! limit, and scrolls only beyond it. Frameless, on the sheet's own surface.
class SheetScrollArea : public QScrollArea
{
    Q_OBJECT
public:
    explicit SheetScrollArea(QWidget *parent = nullptr);
    QSize sizeHint() const override;
};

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
//! content) once closed, and closes when the page it was opened from goes
//! (PageFrames). Colours come from the theme at paint time.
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
    //! What Return or Enter does when nothing inside the sheet took the key
    //! (by default nothing): the sheet's primary action.
    void setEnterAction(std::function<void()> action) { m_enterAction = std::move(action); }
    //! What Escape does when nothing inside took it. By default a dismissible
    //! sheet closes, unless a field in it holds typed text.
    void setEscapeAction(std::function<void()> action) { m_escapeAction = std::move(action); }

public Q_SLOTS:
    //! Closes the sheet (emits closed once) and deletes it later.
    void close();

Q_SIGNALS:
    void closed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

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
    std::function<void()> m_enterAction;
    std::function<void()> m_escapeAction;
};

} // namespace brivanta
