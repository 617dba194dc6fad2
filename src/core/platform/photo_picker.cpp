/*
 * Waits for the subclass to choose a file, then has PhotoFiles prepare it; a cancelled choice ends
 * early with no copy made.
 */
#include "core/platform/photo_picker.h"

namespace brivanta {

PhotoPicker::PhotoPicker(PhotoOptions options)
    : m_options(options)
{
}

PhotoPicker::~PhotoPicker() = default;

QCoro::Task<std::optional<QString>> PhotoPicker::pickImage()
{
    const std::optional<QString> chosen = co_await chooseImageFile();
    if (!chosen)
        co_return std::nullopt;
    co_return PhotoFiles::prepareForUpload(*chosen, m_options);
}

} // namespace brivanta
