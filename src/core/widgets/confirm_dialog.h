#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>

#include "core/widgets/frame_id.h"

class QWidget;

namespace brivanta {

//! Texts of a confirmation.
struct ConfirmRequest
{
    QString title;
    QString message;
    QString confirmLabel = QStringLiteral("Confirm");
    QString cancelLabel = QStringLiteral("Cancel");
    bool destructive = false; //!< the confirm button in the danger colour
    FrameId frameId; //!< which question the dialog is (declareFrame)
};

//! Carries the answer of one confirmation; outlives the dialog so that a
//! dialog destroyed with its parent still answers.
class ConfirmAnswer : public QObject
{
    Q_OBJECT
public:
    void answer(bool confirmed)
    {
        if (m_answered)
            return;
        m_answered = true;
        Q_EMIT answered(confirmed);
    }

Q_SIGNALS:
    void answered(bool confirmed);

private:
    bool m_answered = false;
};

//! Opens a window-modal confirmation over `parent` without blocking the event
//! loop and answers whether the user confirmed. Closing the dialog, or the
//! parent or its page going away, answers false. The dialog is named "confirmDialog"; its
//! buttons "confirmButton" and "cancelButton".
QCoro::Task<bool> confirmAction(QWidget *parent, ConfirmRequest request);

} // namespace brivanta
