#pragma once

#include <optional>

#include <QCoroTask>
#include <QString>

#include "core/platform/photo_files.h"

namespace brivanta {

//! Picks one photo for a menu item. The platform side (a file dialog on the
//! desktop, a script in tests) only chooses a file; pickImage() turns the
//! choice into the copy the menu item uploads (PhotoFiles::prepareForUpload).
class PhotoPicker
{
public:
    explicit PhotoPicker(PhotoOptions options = {});
    virtual ~PhotoPicker();
    PhotoPicker(const PhotoPicker &) = delete;
    PhotoPicker &operator=(const PhotoPicker &) = delete;

    //! The prepared copy of the chosen image (oriented, at most maxWidth wide,
    //! in the upload folder); none when the user cancelled. Throws when the
    //! picker fails to open or the file cannot be read as an image. The picker
    //! must outlive the call.
    QCoro::Task<std::optional<QString>> pickImage();

    const PhotoOptions &options() const { return m_options; }

protected:
    //! The file the user chose; none when cancelled. Throws when the picker
    //! cannot be shown.
    virtual QCoro::Task<std::optional<QString>> chooseImageFile() = 0;

private:
    PhotoOptions m_options;
};

} // namespace brivanta
