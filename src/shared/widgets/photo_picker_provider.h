#pragma once

#include <memory>

#include "core/providers/provider_container.h"
#include "core/platform/photo_picker.h"

namespace brivanta {

//! The desktop's photo picker: a file dialog for one image. Tests replace it.
extern const Provider<std::shared_ptr<PhotoPicker>> photoPickerProvider;

} // namespace brivanta
