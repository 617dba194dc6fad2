#pragma once

#include <functional>
#include <optional>

#include <QFrame>
#include <QImage>
#include <QPointer>
#include <QUrl>
#include <QWidget>

class QLabel;
class QPushButton;
class QToolButton;

namespace brivanta {

//! Where a logo path came from. Only a file the user has just picked may be
//! read from disk; a path from the backend is fetched over http(s) or not at
//! all, so a stored address can never make the terminal open local files.
enum class LogoSource { Backend, PickedFile };

//! The square preview of a logo: the image cropped to fill it, or the first
//! letter of the name when there is no logo. An image that fails to load
//! leaves the square empty.
class LogoAvatar : public QFrame
{
    Q_OBJECT
public:
    enum class Content { Letter, Loading, Image, Empty };

    LogoAvatar(const std::optional<QString> &logoPath, LogoSource source, const QString &name, int size, QWidget *parent = nullptr);
    ~LogoAvatar() override;

    Content content() const { return m_content; }
    //! The letter standing in for a missing logo ("?" for an empty name).
    QString letter() const { return m_letter; }
    //! The address fetched, when the logo is a web address.
    QUrl requestedUrl() const { return m_url; }
    //! Whether a local file was read (only ever for a picked file).
    bool readLocalFile() const { return m_readLocalFile; }

    //! "http://" or "https://" exactly, in lower case.
    static bool isWebAddress(const QString &path);
    //! The backend's own address: logos at its host and port are fetched
    //! over http too; every other address only over https.
    static void setBackendOrigin(const QUrl &origin);
    //! Whether a logo address may be fetched (see setBackendOrigin).
    static bool isFetchable(const QUrl &url);
    //! A logo image larger than this many bytes, or of more pixels, is not shown.
    static constexpr qint64 maxLogoBytes = 5 * 1024 * 1024;
    static constexpr qint64 maxLogoPixels = 4096LL * 4096LL;
    //! The image of fetched bytes; null when they are too many, too many
    //! pixels, or no image.
    static QImage decodeFetched(const QByteArray &bytes);

Q_SIGNALS:
    void contentChanged(LogoAvatar::Content content);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void fetch(const QUrl &url);
    void setImage(const QImage &image);

    int m_size;
    Content m_content = Content::Letter;
    QString m_letter;
    QImage m_image;
    QUrl m_url;
    bool m_readLocalFile = false;
};

//! The logo field of the branch editor and the brand settings: the preview,
//! a hint, "Upload" (or "Replace" when there is a logo; the shared outlined
//! ToneButton with an upload icon) and, when removing is allowed, a red
//! remove button. It picks, uploads and stores nothing itself.
class LogoPickerWidget : public QWidget
{
    Q_OBJECT
public:
    struct Options
    {
        std::optional<QString> logoPath; //!< a web address, or the local path of a newly picked file
        LogoSource source = LogoSource::Backend;
        QString name;                   //!< its first letter stands in for a missing logo
        std::function<void()> onPick;   //!< the upload button
        std::function<void()> onRemove; //!< when given, a remove button runs it
        QString hintText;
        int size = 52;
    };

    explicit LogoPickerWidget(Options options, QWidget *parent = nullptr);

    LogoAvatar *avatar() const { return m_avatar; }
    //! A ToneButton.
    QPushButton *pickButton() const { return m_pick; }
    //! Absent without onRemove.
    QToolButton *removeButton() const { return m_remove; }

private:
    LogoAvatar *m_avatar = nullptr;
    QPushButton *m_pick = nullptr;
    QToolButton *m_remove = nullptr;
};

} // namespace brivanta
