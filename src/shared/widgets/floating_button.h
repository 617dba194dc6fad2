#pragma once

#include <QObject>

class QWidget;

namespace brivanta {

class ToneButton;

//! An extended accent button floating at the bottom right of `page` (above
//! the page's content, 24 px from the edges); it follows the page's size.
ToneButton *makeFloatingButton(QWidget *page, const QString &text, QChar glyph);

} // namespace brivanta
