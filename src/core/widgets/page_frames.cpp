#include "core/widgets/page_frames.h"

#include <QDialog>
#include <QPointer>
#include <QVariant>
#include <QWidget>

namespace brivanta {

namespace {

//! Set on a page.
const char *const pageMarkProperty = "pageFramesPage";
//! Set on a tied frame: the page it belongs to, and its tie.
const char *const framePageProperty = "pageFramesOwner";
const char *const frameTieProperty = "pageFramesTie";

void closeFrameAnyway(QWidget *frame)
{
    if (auto *dialog = qobject_cast<QDialog *>(frame))
        dialog->reject();
    else
        frame->close();
}

//! A child of the page: closes its frame when the page is destroyed, and is
//! found by closeFrames while the page lives. Goes when its frame goes.
class FrameTie : public QObject
{
public:
    FrameTie(QWidget *page, QWidget *frame, std::function<void()> close)
        : QObject(page)
        , m_frame(frame)
        , m_close(std::move(close))
    {
        connect(frame, &QObject::destroyed, this, &QObject::deleteLater);
    }

    ~FrameTie() override { closeFrame(); }

    //! Lets go of the frame without closing it (it is tied anew).
    void release() { m_frame = nullptr; }

    void closeFrame()
    {
        // A frame closed already is left alone; one not shown yet (a dialog
        // opened on the next turn) is closed before it shows.
        if (!m_frame || (m_frame->isHidden() && m_frame->testAttribute(Qt::WA_WState_ExplicitShowHide)))
            return;
        if (m_close)
            m_close();
        else
            closeFrameAnyway(m_frame);
        // Whatever the frame's own closing allows (a dialog that refuses to
        // be dismissed while it saves), it is no longer shown.
        if (m_frame && m_frame->isVisible())
            m_frame->hide();
    }

private:
    QPointer<QWidget> m_frame;
    std::function<void()> m_close;
};

bool isPage(const QWidget *widget)
{
    return widget->property(pageMarkProperty).toBool();
}

int depthOf(const QWidget *widget)
{
    int depth = 0;
    for (const QWidget *w = widget; w; w = w->parentWidget())
        ++depth;
    return depth;
}

} // namespace

namespace PageFrames {

void markPage(QWidget *page)
{
    if (page)
        page->setProperty(pageMarkProperty, true);
}

QWidget *pageOf(const QWidget *opener)
{
    if (!opener)
        return nullptr;
    for (const QWidget *w = opener; w; w = w->parentWidget()) {
        if (isPage(w))
            return const_cast<QWidget *>(w);
        // A frame opened from inside a frame (a question asked from a form,
        // a date picked for it) belongs to the same page.
        const QVariant owner = w->property(framePageProperty);
        if (owner.isValid())
            return owner.value<QPointer<QWidget>>();
    }
    // Over the window itself (what a sheet that gave way opens next): the
    // innermost page shown in it.
    QWidget *shown = nullptr;
    for (QWidget *page : opener->window()->findChildren<QWidget *>()) {
        if (isPage(page) && page->isVisible() && (!shown || depthOf(page) > depthOf(shown)))
            shown = page;
    }
    return shown;
}

void tie(QWidget *frame, const QWidget *opener, std::function<void()> close)
{
    if (!frame)
        return;
    QWidget *page = pageOf(opener);
    if (!page)
        return;
    if (auto *old = dynamic_cast<FrameTie *>(frame->property(frameTieProperty).value<QPointer<QObject>>().data())) {
        old->release();
        delete old;
    }
    auto *link = new FrameTie(page, frame, std::move(close));
    frame->setProperty(framePageProperty, QVariant::fromValue(QPointer<QWidget>(page)));
    frame->setProperty(frameTieProperty, QVariant::fromValue(QPointer<QObject>(link)));
}

void closeFrames(QWidget *page)
{
    if (!page)
        return;
    // The ties of the page and of the pages inside it; a frame opened from
    // inside a frame is tied to the same page, so it is among them.
    QList<QPointer<QObject>> ties;
    for (QObject *child : page->findChildren<QObject *>()) {
        if (dynamic_cast<FrameTie *>(child))
            ties.append(child);
    }
    for (const QPointer<QObject> &link : std::as_const(ties)) {
        if (auto *frameTie = dynamic_cast<FrameTie *>(link.data()))
            frameTie->closeFrame();
    }
    // Windows that are children of the page itself: a card's menu (which
    // may be running a loop of its own), a dialog parented to the page.
    QList<QPointer<QWidget>> windows;
    for (QWidget *child : page->findChildren<QWidget *>()) {
        if (child->isWindow() && child->isVisible())
            windows.append(child);
    }
    for (const QPointer<QWidget> &window : std::as_const(windows)) {
        if (window && window->isVisible())
            closeFrameAnyway(window);
        if (window && window->isVisible())
            window->hide();
    }
}

void takeAway(QWidget *page)
{
    if (!page)
        return;
    closeFrames(page);
    page->hide();
    page->deleteLater();
}

} // namespace PageFrames

} // namespace brivanta
