/*
 * Lays a modal panel over a window: the sheet widget covers the whole window and paints the scrim,
 * while a card at its bottom edge holds the content under an optional drag handle. place() works
 * out the card's geometry from m_fraction, where 0 means as tall as the content, and runs again
 * when the window resizes or a drag changes the fraction. Taps and keys that nothing inside took
 * bubble up to the sheet's own handlers, and a dismissal goes through close(), which hides at once
 * and deletes later.
 */
#include "core/widgets/bottom_sheet.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QVBoxLayout>

#include "core/theme/app_theme.h"
#include "core/widgets/page_frames.h"
#include "core/widgets/tone_widgets.h"

namespace brivanta {

namespace {
const char *const sheetName = "bottomSheet";
constexpr int handleHeight = 24;
constexpr int cornerRadius = 24;

//! The grey grip at the top of a sheet, painted in the theme's muted colour.
class SheetHandle : public QWidget
{
public:
    explicit SheetHandle(QWidget *parent)
        : QWidget(parent)
    {
        setFixedHeight(handleHeight);
        setCursor(Qt::SizeVerCursor);
        setObjectName(QStringLiteral("sheetHandle"));
    }

protected:
    // The colour is read at each paint, so a new theme shows on the next repaint. The grip is
    // centred: in a handle 360 wide it starts at x 160, with 10 rows free above and below it.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(AppTheme::textSecondary(), 0.45));
        p.drawRoundedRect(QRectF((width() - 40) / 2.0, 10, 40, 4), 2, 2);
    }
};
} // namespace

SheetScrollArea::SheetScrollArea(QWidget *parent)
    : QScrollArea(parent)
{
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

QSize SheetScrollArea::sizeHint() const
{
    const QSize own = QScrollArea::sizeHint();
    if (!widget())
        return own;
    const int frame = 2 * frameWidth();
    return {own.width(), widget()->sizeHint().height() + frame};
}

// The search covers all descendants, so the line edit inside a spin box is found too. The root
// itself is not tested, and a null root holds nothing.
bool holdsTypedText(const QWidget *root)
{
    if (!root)
        return false;
    // setText() clears a line edit's modified flag: only what the user typed
    // (or pasted) keeps it.
    for (const QLineEdit *edit : root->findChildren<QLineEdit *>()) {
        if (edit->isModified() && !edit->isReadOnly())
            return true;
    }
    // QPlainTextEdit and QTextEdit do not derive from each other, so each needs its own search;
    // their modified flag sits on the document.
    for (const QPlainTextEdit *edit : root->findChildren<QPlainTextEdit *>()) {
        if (edit->document()->isModified() && !edit->isReadOnly())
            return true;
    }
    for (const QTextEdit *edit : root->findChildren<QTextEdit *>()) {
        if (edit->document()->isModified() && !edit->isReadOnly())
            return true;
    }
    return false;
}

BottomSheet::BottomSheet(QWidget *window, QWidget *content, BottomSheetOptions options)
    : QWidget(window)
    , m_options(options)
    , m_content(content)
{
    setObjectName(QString::fromLatin1(sheetName));
    m_panel = new CardFrame(this, cornerRadius);
    m_panel->setObjectName(QStringLiteral("bottomSheetPanel"));
    m_panel->setBorder({}, 0);
    auto *column = new QVBoxLayout(m_panel);
    // The panel reaches below the window's edge by its corner radius (its
    // lower corners are hidden there); the content ends above that part.
    column->setContentsMargins(0, 0, 0, cornerRadius);
    column->setSpacing(0);
    if (options.draggable) {
        m_handle = new SheetHandle(m_panel);
        m_handle->installEventFilter(this);
        column->addWidget(m_handle);
    }
    content->setParent(m_panel);
    column->addWidget(content, 1);
    // Set directly, not through setHeightFraction(): its clamp would turn 0, the mark for content
    // height, into minFraction.
    m_fraction = options.heightFraction;
    window->installEventFilter(this);
    place();
}

BottomSheet *BottomSheet::open(QWidget *anchor, QWidget *content, BottomSheetOptions options)
{
    auto *sheet = new BottomSheet(anchor->window(), content, options);
    // A child of the window, so that it covers all of it; it goes with the
    // page it was opened from all the same.
    QPointer<BottomSheet> tied(sheet);
    // The callback holds a guarded pointer, so it does nothing if the sheet is already deleted
    // when it runs.
    PageFrames::tie(sheet, anchor, [tied] {
        if (tied)
            tied->close();
    });
    sheet->show();
    sheet->raise();
    // With the focus inside the content, keys it leaves unhandled travel up the parents to the
    // sheet's keyPressEvent.
    content->setFocus();
    return sheet;
}

BottomSheet *BottomSheet::of(const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        if (auto *sheet = qobject_cast<BottomSheet *>(const_cast<QWidget *>(w)))
            return sheet;
    }
    return nullptr;
}

QList<BottomSheet *> BottomSheet::openSheets(const QWidget *widget)
{
    QList<BottomSheet *> out;
    if (!widget)
        return out;
    // A closed sheet stays a child of the window until its deferred deletion, so closing ones are
    // skipped here.
    for (BottomSheet *sheet : widget->window()->findChildren<BottomSheet *>(QString::fromLatin1(sheetName), Qt::FindDirectChildrenOnly)) {
        if (!sheet->m_closing)
            out.append(sheet);
    }
    return out;
}

QWidget *BottomSheet::panel() const
{
    return m_panel;
}

void BottomSheet::setHeightFraction(double fraction)
{
    // With the default limits the result is at least 0.25, so from here on place() uses the
    // fraction and no longer measures the content.
    m_fraction = std::clamp(fraction, m_options.minFraction, m_options.maxFraction);
    place();
}

void BottomSheet::close()
{
    if (m_closing)
        return;
    // Set before the signal, so a slot of closed() that calls close() again returns early and the
    // signal goes out once.
    m_closing = true;
    hide();
    Q_EMIT closed();
    deleteLater();
}

void BottomSheet::place()
{
    QWidget *window = parentWidget();
    if (!window)
        return;
    setGeometry(window->rect());
    const int windowWidth = window->width();
    const int windowHeight = window->height();
    int width = windowWidth;
    if (m_options.maxWidth && !Responsive::isMobile(static_cast<double>(windowWidth)))
        width = std::min(width, *m_options.maxWidth);
    int height = 0;
    if (m_fraction > 0) {
        height = static_cast<int>(windowHeight * m_fraction);
    } else {
        // The wanted height already includes the bottom margin of cornerRadius, which is taken off
        // again below. Content of 300 with the 24 high handle wants 348, so 324 shows, and the
        // panel is set to 348 with its last 24 rows under the window's edge.
        const int wanted = m_panel->layout()->hasHeightForWidth() ? m_panel->layout()->totalHeightForWidth(width)
                                                                   : m_panel->sizeHint().height();
        height = std::min(wanted - cornerRadius, static_cast<int>(windowHeight * m_options.maxFraction));
    }
    m_panel->setGeometry((windowWidth - width) / 2, windowHeight - height, width, height + cornerRadius);
}

bool BottomSheet::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place();
    if (watched == m_handle && m_options.draggable) {
        auto *window = parentWidget();
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto *mouse = static_cast<QMouseEvent *>(event);
            m_dragStartY = static_cast<int>(mouse->globalPosition().y());
            // A sheet still at content height has no fraction yet, so the drag starts from what is
            // visible: 324 rows in a window of 800 give 0.405.
            m_dragStartFraction = m_fraction > 0 ? m_fraction : double(m_panel->height() - cornerRadius) / std::max(1, window->height());
            return true;
        }
        case QEvent::MouseMove:
            if (m_dragStartY) {
                auto *mouse = static_cast<QMouseEvent *>(event);
                // Global positions are needed because the handle moves with the sheet during the
                // drag. Moving up is positive: 80 pixels up in a window of 800 add 0.1.
                const double moved = (*m_dragStartY - mouse->globalPosition().y()) / std::max(1, window->height());
                setHeightFraction(m_dragStartFraction + moved);
                return true;
            }
            break;
        case QEvent::MouseButtonRelease:
            m_dragStartY.reset();
            return true;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void BottomSheet::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // The scrim darkens whatever the theme is.
    p.fillRect(rect(), AppTheme::modalScrim());
}

void BottomSheet::mousePressEvent(QMouseEvent *event)
{
    // Closing only schedules the deletion, so the sheet is still valid for the rest of this
    // handler.
    if (!m_panel->geometry().contains(event->position().toPoint()) && m_options.dismissible)
        close();
    // Accepted even when nothing closes, so a press never passes through the scrim to the page
    // below.
    event->accept();
}

void BottomSheet::keyPressEvent(QKeyEvent *event)
{
    // The Enter key of the number pad carries KeypadModifier; without masking it out, that key
    // would not count as unmodified.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (modifiers == Qt::NoModifier && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        if (m_enterAction && !m_closing)
            m_enterAction();
        event->accept();
        return;
    }
    if (modifiers == Qt::NoModifier && event->key() == Qt::Key_Escape) {
        // A custom Escape action replaces the default completely, including its checks for
        // dismissible and typed text. The key is accepted in either case, so it does not reach the
        // window behind.
        if (m_escapeAction && !m_closing)
            m_escapeAction();
        else if (!m_escapeAction && m_options.dismissible && !holdsTypedText(m_content))
            close();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace brivanta
