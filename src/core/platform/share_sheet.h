#pragma once

#include <memory>

#include <QList>
#include <QString>
#include <QStringList>

namespace brivanta {

//! Offers files to the user to pass on (the desktop has no system share
//! sheet: the real one is a dialog listing the files). Its outcome is not
//! reported: sharing is left to the user.
class ShareSheet
{
public:
    virtual ~ShareSheet() = default;
    virtual void share(const QStringList &filePaths, const QString &text) = 0;
};

//! Remembers every share it was asked for (tests).
class RecordingShareSheet : public ShareSheet
{
public:
    struct Share
    {
        QStringList filePaths;
        QString text;
    };
    void share(const QStringList &filePaths, const QString &text) override { m_shares.append({filePaths, text}); }
    const QList<Share> &shares() const { return m_shares; }

private:
    QList<Share> m_shares;
};

} // namespace brivanta
