#pragma once

#include <QString>

namespace brivanta::server {

//! The text lower-cased with every run of characters outside a-z and 0-9 made one
//! "-", and no "-" at either end ("Main Course!" gives "main-course").
QString slugFrom(const QString &text);

} // namespace brivanta::server
