// A small notes feature: what the reading of frames must know of it.
#pragma once

#include "core/widgets/frame_id.h"

class NotesDialog : public QDialog
{
public:
    using QDialog::QDialog;
};

// Named as a frame, but no dialog or menu: what it is is for the reader to say.
class NotesPopup : public QWidget
{
};

class NotesList : public QWidget
{
};

// A request that names the frame it asks for.
struct NoteRequest
{
    QString title;
    FrameId frameId;
};

class NotesChooser
{
public:
    virtual ~NotesChooser() = default;
    virtual QCoro::Task<QString> pickNote(QWidget *parent, NoteRequest request) = 0;
    static QCoro::Task<> showNotes(QWidget *anchor, FrameId frameId);
};

QCoro::Task<> askNote(QWidget *anchor, NoteRequest request);
