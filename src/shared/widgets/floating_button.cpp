#include "shared/widgets/floating_button.h"

#include <QEvent>
#include <QWidget>

#include "core/theme/app_theme.h"
#include "core/widgets/tone_widgets.h"

namespace brivanta {

namespace {

constexpr int edgeMargin = 24;

//! Keeps the button in the page's bottom right corner.
class Pin : public QObject
{
public:
    Pin(QWidget *page, QWidget *button)
        : QObject(button)
        , m_page(page)
        , m_button(button)
    {
        page->installEventFilter(this);
    }

    void place()
    {
        // The button's least size counts: its height is set above what its
        // text asks, and the margin is kept from the edge it is drawn to.
        const QSize size = m_button->sizeHint().expandedTo(m_button->minimumSize());
        m_button->setGeometry(m_page->width() - size.width() - edgeMargin, m_page->height() - size.height() - edgeMargin, size.width(), size.height());
        m_button->raise();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_page && (event->type() == QEvent::Resize || event->type() == QEvent::Show || event->type() == QEvent::LayoutRequest))
            place();
        return false;
    }

private:
    QWidget *m_page;
    QWidget *m_button;
};

} // namespace

ToneButton *makeFloatingButton(QWidget *page, const QString &text, QChar glyph)
{
    auto *button = new ToneButton(text, StatusTone::Accent, ToneButton::Look::Filled, page);
    button->setGlyph(glyph);
    button->setRadius(16);
    button->setMinimumHeight(52);
    button->setFont(AppTheme::font(15, QFont::Bold));
    // Lies over the page's content by design (a layout check looks for it).
    button->setProperty("floating", true);
    auto *pin = new Pin(page, button);
    pin->place();
    return button;
}

} // namespace brivanta
