#pragma once

#include <memory>

#include "core/providers/provider_container.h"
#include "features/manager/providers/menu_photo_picker.h"

namespace brivanta {

//! The desktop's photo picker: a file dialog for one image. Tests replace it.
extern const Provider<std::shared_ptr<MenuPhotoPicker>> menuPhotoPickerProvider;

} // namespace brivanta
