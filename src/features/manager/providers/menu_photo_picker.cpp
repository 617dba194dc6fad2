/*
 * Waits for chooseImageFile, then answers what prepareForUpload makes of the chosen file under the
 * options given at construction; no choice answers nothing.
 */
#include "features/manager/providers/menu_photo_picker.h"

namespace brivanta {

MenuPhotoPicker::MenuPhotoPicker(MenuPhotoOptions options)
    : m_options(options)
{
}

MenuPhotoPicker::~MenuPhotoPicker() = default;

QCoro::Task<std::optional<QString>> MenuPhotoPicker::pickImage()
{
    const std::optional<QString> chosen = co_await chooseImageFile();
    if (!chosen)
        co_return std::nullopt;
    co_return MenuPhotoFiles::prepareForUpload(*chosen, m_options);
}

} // namespace brivanta
