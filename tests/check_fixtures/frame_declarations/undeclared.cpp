// Frames opened without their declaration: each is found, in order.
#include "notes.h"

// A new dialog through the shared form with a plain content: whatever its
// opener says, it is declared nowhere.
void openPlain(QWidget *page)
{
    auto *body = new QWidget;
    body->setObjectName(u"seatPlan"_s);
    body->setWindowTitle(u"Seat Plan"_s);
    // (no declaration)
    ModalForm::open(page, body, ModalForm::Presentation::Dialog);
}

void openFar(QWidget *page)
{
    declareFrame(page, FrameId("notes.far"));
    page->raise();
    page->show();
    BottomSheet::open(page, new NotesList, {});
}

void openDialog(QWidget *page)
{
    auto *dialog = new NotesDialog(page);
    dialog->open();
}

void openMenu(QWidget *button)
{
    auto *menu = new QMenu(button);
    menu->popup(button->mapToGlobal(QPoint()));
}

QCoro::Task<> ask(QWidget *page, NotesChooser *chooser)
{
    co_await askNote(page, NoteRequest{u"Ask"_s});
    const NoteRequest request{u"Pick"_s};
    const QString why = u"the request names no frame"_s;
    const QString what = u"so the pick is undeclared"_s;
    const QString more = u"and far from any name"_s;
    co_await chooser->pickNote(page, request);
}

bool askPlainly(QWidget *page)
{
    return QMessageBox::question(page, u"Sure?"_s, u"Really?"_s) == QMessageBox::Yes;
}

void flagged(QWidget *panel)
{
    panel->setWindowFlags(Qt::Popup);
    panel->show();
}

// Two forms and one declaration: the second goes undeclared.
void openPair(QWidget *page)
{
    QPointer<ModalForm> first = ModalForm::open(page, new NotesList, ModalForm::Presentation::Dialog);
    declareFrame(first->frame(), FrameId("notes.first"));
    QPointer<ModalForm> second = ModalForm::open(page, new NotesList, ModalForm::Presentation::Dialog);
}

void misnamed(QWidget *page, const char *name)
{
    declareFrame(page, FrameId(name));
    declareFrame(page, FrameId("Notes Form"));
}

// Takes the name of what it opens, and does not hand it on.
void openNamed(QWidget *page, FrameId frameId)
{
    auto *dialog = new NotesDialog(page);
    dialog->open();
}
