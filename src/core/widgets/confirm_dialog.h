#pragma once

#include <QString>

#include "core/widgets/frame_id.h"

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

} // namespace brivanta
