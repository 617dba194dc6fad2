// Frames opened as they should be: declared beside the opening, or named by
// the caller of what opens them.
#include "notes.h"

void openEditor(QWidget *page, bool editing)
{
    auto *body = new NotesList;
    QPointer<ModalForm> form = ModalForm::open(page, body, ModalForm::Presentation::Dialog);
    declareFrame(form->frame(), editing ? FrameId("notes.edit") : FrameId("notes.add"));
}

void openMenu(QWidget *button)
{
    auto *menu = new QMenu(button);
    menu->setObjectName(u"notesMenu"_s);
    declareFrame(menu, FrameId("notes.menu"));
}

QCoro::Task<> ask(QWidget *page, NotesChooser *chooser)
{
    NoteRequest request{u"Pick a note"_s};
    request.frameId = FrameId("notes.pick");
    co_await chooser->pickNote(page, request);
    co_await askNote(page, NoteRequest{u"Ask"_s, FrameId("notes.ask")});
    co_await NotesChooser::showNotes(page, FrameId("notes.shown"));
}

// Named by the caller: the name is handed on to what opens.
QCoro::Task<> askNote(QWidget *anchor, NoteRequest request)
{
    auto *dialog = new NotesDialog(anchor);
    declareFrame(dialog, request.frameId);
    dialog->open();
    co_return;
}

// And on to the next function that takes it.
QCoro::Task<> askAgain(QWidget *anchor, NoteRequest request)
{
    co_await askNote(anchor, request);
}

QCoro::Task<> NotesChooser::showNotes(QWidget *anchor, FrameId frameId)
{
    QPointer<ModalForm> form = ModalForm::open(anchor, new NotesList, ModalForm::Presentation::Sheet);
    declareFrame(form->frame(), frameId);
    co_return;
}

// The shared form itself: what it makes is declared by its callers.
ModalForm *ModalForm::open(QWidget *anchor, QWidget *content, Presentation presentation)
{
    auto *dialog = new NotesDialog(anchor);
    return nullptr;
}

// Only words: ModalForm::open(page, body) in a comment, and in a text.
const QString Words = u"new QDialog(page); QMessageBox::question(page, \"x\")"_s;

// Another object's function of the same name opens nothing.
void tidy(NotesList *list)
{
    list->askNote();
}

// Two sheets, each declared (under one name: a fault of the list, not of the reading).
void openTwo(QWidget *page)
{
    declareFrame(BottomSheet::open(page, new NotesList, {}), FrameId("notes.twice"));
    declareFrame(BottomSheet::open(page, new NotesList, {}), FrameId("notes.twice"));
}
