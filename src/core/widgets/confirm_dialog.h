#pragma once

#include <QString>

namespace brivanta {

//! Texts of a confirmation.
struct ConfirmRequest
{
    QString title;
    QString message;
    QString confirmLabel = QStringLiteral("Confirm");
    QString cancelLabel = QStringLiteral("Cancel");
    bool destructive = false; //!< the confirm button in the danger colour
};

} // namespace brivanta
