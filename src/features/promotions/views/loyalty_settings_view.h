#pragma once

#include <QCoroTask>
#include <QWidget>

#include "core/providers/provider_container.h"
#include "core/widgets/tone.h"
#include "features/promotions/models/loyalty_models.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QStackedWidget;

namespace brivanta {

class SpinnerButton;
class GlyphLabel;

//! The admin page "Loyalty Program": the programme's switch and its four rules,
//! filled once from the loaded settings and saved with "Save" (online or
//! queued offline). The two explanatory lines follow the fields as typed.
class LoyaltySettingsView : public QWidget
{
    Q_OBJECT
public:
    explicit LoyaltySettingsView(ProviderContainer &container, QWidget *parent = nullptr);

    //! Checks the fields and saves; completes when done.
    QCoro::Task<> save();

private:
    void hydrate(const LoyaltySettings &settings);
    void refreshLines();
    void refreshSwitch();
    QWidget *configCard(QWidget *content, StatusTone tone, QChar glyph, const QString &title);

    ProviderContainer &m_container;
    QStackedWidget *m_states;
    QWidget *m_page = nullptr;
    QLineEdit *m_points = nullptr;
    QLineEdit *m_rupees = nullptr;
    QLineEdit *m_minimum = nullptr;
    QLineEdit *m_maximum = nullptr;
    QCheckBox *m_switch = nullptr;
    GlyphLabel *m_statusIcon = nullptr;
    QLabel *m_statusTitle = nullptr;
    QLabel *m_statusLine = nullptr;
    QWidget *m_rules = nullptr;
    QLabel *m_earnLine = nullptr;
    QLabel *m_redeemLine = nullptr;
    SpinnerButton *m_saveButton = nullptr;
    bool m_hydrated = false;
    bool m_enabled = false;
};

} // namespace brivanta
