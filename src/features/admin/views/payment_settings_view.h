#pragma once

#include <QCoroTask>
#include <QLabel>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "core/widgets/tone.h"
#include "shared/widgets/list_page_frame.h"

class QVBoxLayout;

namespace brivanta {

class ProviderContainer;
struct Branch;

// What the payment page shows of a branch's onboarding.
namespace PaymentChips {
struct Chip
{
    QString label;
    StatusTone tone = StatusTone::Muted;
    QChar glyph; //!< the icon before the label, one per status
};
//! The status pill: "Direct Mode" (direct and active), "Active", "Verification
//! Pending", "Needs Info", "Rejected", "Suspended", else "Not Connected"; the
//! status compared exactly.
Chip statusChip(const Branch &branch);
//! "Update Credentials" for a connected branch, else "Configure Payments".
QString buttonText(const Branch &branch);
//! The trimmed address, or "No address added yet." when there is none.
QString addressLine(const Branch &branch);
} // namespace PaymentChips

//! The onboarding status pill: the status icon and label in the tone, on a
//! wash of it, asked of the theme when it paints.
class PaymentStatusPill : public QLabel
{
    Q_OBJECT
public:
    PaymentStatusPill(const PaymentChips::Chip &chip, QWidget *parent = nullptr);
    QChar glyph() const { return m_chip.glyph; }
    StatusTone tone() const { return m_chip.tone; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    PaymentChips::Chip m_chip;
};

//! Each branch's payment-gateway onboarding and the dialog that sends its API
//! credentials once. What is typed lives only in the dialog's two fields,
//! which are destroyed with it, and in the one request: it is never stored,
//! queued or logged on the terminal.
class PaymentSettingsView : public ListPageFrame
{
    Q_OBJECT
public:
    //! The load failure card's text from a failure's text, as a failed action
    //! reads: a request failure's reason when the backend gave it (a status)
    //! or it is the network text, else its transport kind's text ("Request
    //! timed out. Please try again.", "No internet connection.", "Something
    //! went wrong. Please try again."); any other failure's own message
    //! without the "Exception: " prefix.
    static QString describeError(const QString &failure);
    explicit PaymentSettingsView(ProviderContainer &container, QWidget *parent = nullptr);

    //! Opens the credentials dialog for the branch; completes when it closed.
    QCoro::Task<> showCredentialsDialog(Branch branch);

private:
    void render();

    ProviderContainer &m_c;
    QVBoxLayout *m_items = nullptr;
};

} // namespace brivanta
