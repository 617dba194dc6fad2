#pragma once

#include <QImage>
#include <QWidget>

#include "core/utils/json.h"

namespace brivanta {

class ProviderContainer;

//! The photo of a menu item row scaled to cover its box, or the placeholder
//! (an accent wash with an item icon; grey when the item is unavailable) when
//! there is none, while it loads, and when it fails. Only http(s) addresses
//! and photos of this terminal's upload folder are ever shown.
class MenuItemImage : public QWidget
{
    Q_OBJECT
public:
    MenuItemImage(ProviderContainer &container, const JsonValue &imagePath, bool available, QWidget *parent = nullptr, int radius = 12);
    //! A local file picked in the editor (already in the upload folder).
    void showFile(const QString &path);
    bool hasPhoto() const { return !m_image.isNull(); }
    //! Darkens the photo and marks it (the grid card of an unavailable item).
    void setDimmed(bool dimmed);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void load(const JsonValue &imagePath);

    ProviderContainer &m_c;
    QImage m_image;
    bool m_available;
    bool m_dimmed = false;
    int m_radius;
};

} // namespace brivanta
