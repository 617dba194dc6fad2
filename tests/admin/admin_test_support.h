#pragma once
// What the administration tests share: finding an opened dialog, and every
// byte a terminal kept on disk.

#include <QApplication>
#include <QByteArray>
#include <QDirIterator>
#include <QFile>
#include <QPointer>
#include <QTest>
#include <QWidget>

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

} // namespace AdminTest
