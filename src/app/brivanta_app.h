#pragma once

#include <QWidget>

#include "core/providers/provider_container.h"

class QStackedWidget;

namespace brivanta {
class AuthWrapper;

//! The root window. Owns the theme (it follows themeModeProvider and the
//! platform's scheme) and the root navigator, whose first page is the start-up
//! gate.
class BrivantaApp : public QWidget
{
    Q_OBJECT
public:
    explicit BrivantaApp(ProviderContainer &container, QWidget *parent = nullptr);

    //! Pages opened over the whole application go here, above the gate.
    QStackedWidget *navigator() const { return m_navigator; }
    AuthWrapper *authWrapper() const { return m_authWrapper; }

protected:
    bool event(QEvent *event) override;

private:
    void applyTheme();

    ProviderContainer &m_container;
    QStackedWidget *m_navigator = nullptr;
    AuthWrapper *m_authWrapper = nullptr;
};

} // namespace brivanta
