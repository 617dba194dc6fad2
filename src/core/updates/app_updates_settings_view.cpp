/*
 * Builds a page with a fixed bar above a scrolling card, and fills the card's version line in two
 * steps. The constructor lays out the widgets and calls render(), which shows a loading text while
 * m_packageInfo is empty. A zero timer then runs loadPackageInfo(), which fills m_packageInfo from
 * EnvConfig and renders again. Nothing watches m_packageInfo, so a change to it shows only after
 * another render().
 */
#include "core/updates/app_updates_settings_view.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "core/config/env_config.h"
#include "core/theme/app_theme.h"

namespace brivanta {

AppUpdatesSettingsView::AppUpdatesSettingsView(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("appUpdatesSettings"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *bar = new QFrame(this);
    bar->setProperty("appBar", true);
    bar->setFixedHeight(56);
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(20, 0, 20, 0);
    auto *title = new QLabel(QStringLiteral("Updates"), bar);
    title->setObjectName(QStringLiteral("pageTitle"));
    // Set before the label is first shown: ThemeStyle applies text roles while polishing, so a
    // role changed later needs a restyle.
    title->setProperty("role", QStringLiteral("title"));
    barLayout->addWidget(title);
    layout->addWidget(bar);

    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // Makes the body follow the viewport's width, which lets the wrapped note below reflow when
    // the page is resized.
    scroll->setWidgetResizable(true);
    auto *body = new QWidget(scroll);
    scroll->setWidget(body);
    auto *bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(20, 20, 20, 20);
    // The stretch gives the scroll area all the height the bar leaves.
    layout->addWidget(scroll, 1);

    auto *card = new QFrame(body);
    card->setProperty("card", true);
    auto *cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(20, 20, 20, 20);
    cardLayout->setSpacing(12);

    auto *header = new QHBoxLayout;
    header->setSpacing(14);
    auto *tile = new QLabel(QString(Icons::systemUpdate), card);
    tile->setProperty("role", QStringLiteral("iconTile"));
    tile->setFont(AppTheme::iconFont(26));
    tile->setFixedSize(48, 48);
    tile->setAlignment(Qt::AlignCenter);
    header->addWidget(tile, 0, Qt::AlignTop);
    auto *headings = new QVBoxLayout;
    headings->setSpacing(4);
    auto *heading = new QLabel(QStringLiteral("Application Updates"), card);
    heading->setProperty("role", QStringLiteral("title"));
    headings->addWidget(heading);
    // Created without text; render() writes through this pointer, so it must be set before the
    // first render() call.
    m_versionLine = new QLabel(card);
    m_versionLine->setObjectName(QStringLiteral("versionLine"));
    m_versionLine->setProperty("role", QStringLiteral("secondary"));
    headings->addWidget(m_versionLine);
    header->addLayout(headings, 1);
    cardLayout->addLayout(header);

    auto *channel = new QLabel(QStringLiteral("Android online channel"), card);
    channel->setProperty("role", QStringLiteral("overline"));
    cardLayout->addWidget(channel);
    auto *note = new QLabel(QStringLiteral("Updates are only configured for Android and Windows right now."), card);
    note->setProperty("role", QStringLiteral("secondary"));
    note->setWordWrap(true);
    cardLayout->addWidget(note);
    // Reserved for update actions; there are none on this platform.
    cardLayout->addLayout(new QHBoxLayout);

    bodyLayout->addWidget(card);
    // Takes up the spare height, so the card stays at the top instead of being stretched.
    bodyLayout->addStretch(1);

    render();
    // Read after the first paint, like the platform's version query; the
    // timer's context drops it when the page is gone by then.
    QTimer::singleShot(0, this, &AppUpdatesSettingsView::loadPackageInfo);
}

void AppUpdatesSettingsView::loadPackageInfo()
{
    m_packageInfo = PackageInfo{EnvConfig::appVersion(), EnvConfig::buildNumber()};
    render();
}

void AppUpdatesSettingsView::render()
{
    if (!m_packageInfo) {
        m_versionLine->setText(QStringLiteral("Loading build info..."));
        return;
    }
    // Both values are filled in by one arg() call, so a "%2" inside the version would stay plain
    // text. Version "1.4.0" with build "27" gives "Current version 1.4.0 (27)".
    m_versionLine->setText(QStringLiteral("Current version %1 (%2)").arg(m_packageInfo->version, m_packageInfo->buildNumber));
}

} // namespace brivanta
