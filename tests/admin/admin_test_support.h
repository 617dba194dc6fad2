#pragma once
// What the administration tests share: finding an opened dialog, every byte
// a terminal kept on disk, and a test run in either theme.

#include <QApplication>
#include <QByteArray>
#include <QDirIterator>
#include <QFile>
#include <QPointer>
#include <QTest>
#include <QWidget>

#include "core/theme/app_theme.h"

namespace AdminTest {

//! The visible widget of that name (a dialog's content), waiting at most 5 s.
//! Guarded: a closed dialog deletes itself, and a test may still ask after it.
inline QPointer<QWidget> openWidget(const QString &name)
{
    QWidget *found = nullptr;
    (void)QTest::qWaitFor([&] {
        for (QWidget *w : QApplication::allWidgets()) {
            if (w->objectName() == name && w->isVisible())
                found = w;
        }
        return found != nullptr;
    }, 5000);
    return found;
}

//! Whether an opened dialog has closed (hidden, or already deleted).
inline bool closed(const QPointer<QWidget> &dialog)
{
    return dialog.isNull() || !dialog->isVisible();
}

//! Every file under the folder, read and joined.
inline QByteArray storedBytes(const QString &dir)
{
    QByteArray all;
    QDirIterator files(dir, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (file.open(QIODevice::ReadOnly))
            all += file.readAll();
    }
    return all;
}

//! A `_data` table's rows for both themes (column "dark").
inline void addThemeRows()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

//! The theme a test function runs in; the light theme again once it ends,
//! also when a check failed half-way.
class ThemeForTest
{
public:
    explicit ThemeForTest(bool dark) { apply(dark ? brivanta::ThemeMode::Dark : brivanta::ThemeMode::Light); }
    ~ThemeForTest() { apply(brivanta::ThemeMode::Light); }
    ThemeForTest(const ThemeForTest &) = delete;
    ThemeForTest &operator=(const ThemeForTest &) = delete;

private:
    static void apply(brivanta::ThemeMode mode)
    {
        brivanta::AppTheme::setThemeMode(mode);
        brivanta::AppTheme::apply(*qApp);
    }
};

} // namespace AdminTest
