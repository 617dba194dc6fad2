#include "app/brivanta_app.h"

#include <QApplication>
#include <QEvent>
#include <QIcon>
#include <QLocale>
#include <QPixmap>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "app/auth_wrapper.h"
#include "core/theme/app_theme.h"
#include "core/theme/theme_mode_provider.h"

namespace brivanta {

BrivantaApp::BrivantaApp(ProviderContainer &container, QWidget *parent)
    : QWidget(parent)
    , m_container(container)
{
    setWindowTitle(QStringLiteral("Brivanta POS"));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));

    // The stored mode is read before the first page is built, so the pages
    // are polished once in the right colours.
    loadThemeMode(container);
    container.watch(themeModeProvider, this, [this](ThemeMode mode) {
        AppTheme::setThemeMode(mode);
        applyTheme();
    });
    // Decoded off the UI thread: the first frame does not wait for the icon.
    AppTheme::whenLogoReady(this, [this](const QImage &logo) {
        if (!logo.isNull())
            setWindowIcon(QIcon(QPixmap::fromImage(logo)));
    });

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_navigator = new QStackedWidget(this);
    layout->addWidget(m_navigator);
    m_authWrapper = new AuthWrapper(container, m_navigator);
    m_navigator->addWidget(m_authWrapper);
}

bool BrivantaApp::event(QEvent *event)
{
    if (event->type() == QEvent::ThemeChange && AppTheme::refreshSystemScheme() && AppTheme::themeMode() == ThemeMode::System)
        applyTheme();
    return QWidget::event(event);
}

void BrivantaApp::applyTheme()
{
    AppTheme::apply(*qApp);
}

} // namespace brivanta
