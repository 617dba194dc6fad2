#pragma once

#include <optional>

#include <QWidget>

class QLabel;

namespace brivanta {

//! The admin's updates page. On the desktop it only tells the installed version
//! and build: updates are delivered for other platforms, so it checks nothing
//! and makes no request.
class AppUpdatesSettingsView : public QWidget
{
    Q_OBJECT
public:
    explicit AppUpdatesSettingsView(QWidget *parent = nullptr);

private:
    struct PackageInfo
    {
        QString version;
        QString buildNumber;
    };

    void loadPackageInfo();
    void render();

    std::optional<PackageInfo> m_packageInfo;
    QLabel *m_versionLine = nullptr;
};

} // namespace brivanta
