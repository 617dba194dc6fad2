#pragma once

#include <QCoroTask>

class QDialog;

namespace brivanta {

//! Opens the dialog (window-modal, without a nested event loop) and completes
//! with its result code once it has finished, or with QDialog::Rejected when it
//! was destroyed first. The waiting coroutine resumes from the event loop,
//! never from inside the click that closed the dialog.
QCoro::Task<int> openAndAwait(QDialog *dialog);

} // namespace brivanta
