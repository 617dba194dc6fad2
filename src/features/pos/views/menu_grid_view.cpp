#include "features/pos/views/menu_grid_view.h"

#include <algorithm>
#include <cstdlib>

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QScroller>
#include <QStackedWidget>
#include <QTimer>
#include <QtMath>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "core/platform/haptics.h"
#include "core/theme/app_theme.h"
#include "core/utils/money.h"
#include "core/widgets/bottom_sheet.h"
#include "core/widgets/progress_spinner.h"
#include "core/widgets/snack_bar.h"
#include "core/widgets/tone_widgets.h"
#include "features/pos/providers/cart_provider.h"
#include "features/pos/providers/menu_service.h"
#include "features/pos/providers/offline_pos_cache_service.h"
#include "features/pos/views/customize_item_sheet.h"
#include "features/pos/views/order_cart_view.h"
#include "features/pos/views/pos_glyphs.h"

namespace brivanta {

namespace {

constexpr int gridGap = 16;
constexpr int textAreaHeight = 96;

//! The item grid. A change of card size is laid out once, by the view's own
//! deferred layout: a layout per resize event (a window being shown or
//! dragged sends several) costs the whole grid each time. A paint that comes
//! before that layout runs it first, so no frame shows cards of the new size
//! at the old places.
class MenuGridList : public QListView
{
public:
    explicit MenuGridList(QWidget *parent)
        : QListView(parent)
    {
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        executeDelayedItemsLayout();
        // The colour behind the cards, worked out once for all the cards of
        // this paint (it walks the widgets above the grid).
        auto *cards = qobject_cast<MenuCardDelegate *>(itemDelegate());
        if (cards)
            cards->setPaintBackground(AppTheme::backgroundBehind(viewport()));
        QListView::paintEvent(event);
        if (cards)
            cards->setPaintBackground(std::nullopt);
    }
};

bool hasAvailableAddon(const MenuItem &item)
{
    return std::any_of(item.addons.cbegin(), item.addons.cend(), [](const AddonItem &a) { return a.isAvailable; });
}

bool isInside(const QString &path, const QString &folder)
{
    if (folder.isEmpty())
        return false;
    const QString canonical = QFileInfo(path).canonicalFilePath();
    const QString root = QFileInfo(folder).canonicalFilePath();
    return !canonical.isEmpty() && !root.isEmpty() && canonical.startsWith(root + QLatin1Char('/'));
}

//! The category strip scrolls sideways with no bar of its own (a bar would
//! take the chips' height): the wheel, turned either way, moves it sideways.
class MenuChipStripWheel : public QObject
{
public:
    MenuChipStripWheel(QScrollArea *strip)
        : QObject(strip)
        , m_strip(strip)
    {
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::Wheel)
            return false;
        const QPoint delta = static_cast<QWheelEvent *>(event)->angleDelta();
        const int step = std::abs(delta.x()) > std::abs(delta.y()) ? delta.x() : delta.y();
        QScrollBar *bar = m_strip->horizontalScrollBar();
        bar->setValue(bar->value() - step / 2);
        return true;
    }

private:
    QScrollArea *m_strip;
};

} // namespace

bool isCustomisable(const MenuItem &item)
{
    return (item.hasVariations && !item.variations.isEmpty()) || hasAvailableAddon(item);
}

ImageSource menuImageSource(ProviderContainer &container, const std::optional<QString> &imagePath)
{
    if (!imagePath)
        return {};
    const QString trimmed = imagePath->trimmed();
    if (trimmed.isEmpty())
        return {};
    auto cache = container.read(offlinePosCacheServiceProvider);
    const QString lower = trimmed.toLower();
    if (lower.startsWith(u"http://") || lower.startsWith(u"https://")) {
        if (const std::optional<QString> file = cache->cachedImagePath(trimmed))
            return ImageSource{*file, std::nullopt};
        return ImageSource{std::nullopt, QUrl(trimmed)};
    }
    const QString path = lower.startsWith(u"file://") ? QUrl(trimmed).toLocalFile() : trimmed;
    if (isInside(path, cache->imageCacheDirectory()))
        return ImageSource{QFileInfo(path).canonicalFilePath(), std::nullopt};
    return {};
}

// ---------------------------------------------------------------- model

MenuItemsModel::MenuItemsModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

namespace {

//! The lower-cased names of one item list, kept with the list they were
//! made from.
struct MenuSearchNames
{
    QList<MenuItem> items;
    std::shared_ptr<const QList<QString>> lowerNames;
};

//! The lower-cased names of the list, made once per list: every menu screen
//! over the same list (the provider hands out one shared copy) reuses them,
//! so a new screen over thousands of items does not lower-case them again. A
//! list is the same one when it shares its data: an edited copy has data of
//! its own. The few lists searched last are kept (the categories one flips
//! between), each holding its list so the data cannot be reused by another.
std::shared_ptr<const QList<QString>> menuSearchNamesOf(const QList<MenuItem> &items)
{
    constexpr qsizetype kept = 8;
    static QList<MenuSearchNames> recent; // the last searched first; UI thread only
    for (qsizetype i = 0; i < recent.size(); ++i) {
        if (recent.at(i).items.constData() == items.constData() && recent.at(i).items.size() == items.size()) {
            if (i > 0)
                recent.move(i, 0);
            return recent.first().lowerNames;
        }
    }
    auto lower = std::make_shared<QList<QString>>();
    lower->reserve(items.size());
    for (const MenuItem &item : items)
        lower->append(item.name.toLower());
    recent.prepend(MenuSearchNames{items, lower});
    if (recent.size() > kept)
        recent.removeLast();
    return lower;
}

} // namespace

void MenuItemsModel::setItems(QList<MenuItem> items)
{
    beginResetModel();
    m_items = std::move(items);
    m_lowerNames.reset();
    refilter();
    endResetModel();
}

void MenuItemsModel::setQuery(const QString &query)
{
    if (query == m_query)
        return;
    beginResetModel();
    m_query = query;
    refilter();
    endResetModel();
}

void MenuItemsModel::refilter()
{
    m_visible.clear();
    const QString needle = m_query.toLower();
    if (needle.isEmpty()) {
        m_visible.reserve(m_items.size());
        for (int i = 0; i < m_items.size(); ++i)
            m_visible.append(i);
        return;
    }
    if (!m_lowerNames)
        m_lowerNames = menuSearchNamesOf(m_items);
    const QList<QString> &names = *m_lowerNames;
    for (int i = 0; i < m_items.size(); ++i) {
        if (names.at(i).contains(needle))
            m_visible.append(i);
    }
}

void MenuItemsModel::setQuantities(QHash<qint64, int> quantities)
{
    if (quantities == m_quantities)
        return;
    m_quantities = std::move(quantities);
    if (!m_visible.isEmpty())
        Q_EMIT dataChanged(index(0), index(static_cast<int>(m_visible.size()) - 1), {QuantityRole});
}

int MenuItemsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_visible.size());
}

const MenuItem &MenuItemsModel::itemAt(int row) const
{
    return m_items.at(m_visible.at(row));
}

QVariant MenuItemsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_visible.size())
        return {};
    const MenuItem &item = itemAt(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return item.name;
    case QuantityRole:
        return m_quantities.value(item.id);
    case AvailableRole:
        return item.isAvailable;
    case CustomisableRole:
        return isCustomisable(item);
    default:
        return {};
    }
}

// ---------------------------------------------------------------- card

MenuCardDelegate::MenuCardDelegate(ProviderContainer &container, QListView *view)
    : QStyledItemDelegate(view)
    , m_container(container)
    , m_view(view)
    , m_buttonFont(AppTheme::iconFont(20))
{
    m_photoCards.setMaxCost(24 * 1024);
}

const MenuCardDelegate::CardTexts &MenuCardDelegate::textsFor(const MenuItem &item, QSizeF cardSize) const
{
    if (cardSize != m_textsCardSize) {
        m_texts.clear();
        m_textsCardSize = cardSize;
    }
    const bool addons = hasAvailableAddon(item);
    const auto known = m_texts.constFind(item.id);
    if (known != m_texts.cend() && known->name == item.name && known->price == item.price && known->available == item.isAvailable
        && known->variations == item.hasVariations && known->addons == addons)
        return known->texts;
    // A long search session leaves many items behind: start afresh now and then.
    constexpr qsizetype kept = 2000;
    if (m_texts.size() >= kept)
        m_texts.clear();
    LaidOutTexts laid{item.name, item.price, item.isAvailable, item.hasVariations, addons, cardTexts(item, QRectF(QPointF(0, 0), cardSize))};
    return m_texts.insert(item.id, std::move(laid))->texts;
}

QSize MenuCardDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    return m_cardSize;
}

ImageSource MenuCardDelegate::sourceFor(const MenuItem &item) const
{
    if (!item.imagePath)
        return {};
    const auto known = m_localSources.constFind(*item.imagePath);
    if (known != m_localSources.cend())
        return *known;
    ImageSource source = menuImageSource(m_container, item.imagePath);
    // Only a local copy is remembered: an address not downloaded yet is looked
    // for again, so its copy is used once the download has left it.
    if (source.localFile)
        m_localSources.insert(*item.imagePath, source);
    return source;
}

QImage MenuCardDelegate::imageFor(const ImageSource &source, QSize cover) const
{
    if (source.isNull())
        return {};
    auto cache = m_container.read(imageCacheProvider);
    const QString key = source.key();
    if (std::optional<QImage> held = cache->cached(source, cover)) {
        m_shownSizes.insert(key, cover);
        return *held;
    }
    QPointer<QListView> view = m_view;
    cache->load(source, m_view, [this, view, source, key, cover](const QImage &image) {
        if (!view) // the delegate went with its view
            return;
        // A copy that no longer opens is looked for afresh next time.
        if (image.isNull() && source.localFile)
            m_localSources.removeIf([&source](QHash<QString, ImageSource>::iterator entry) { return entry.value() == source; });
        if (image.isNull())
            return;
        m_shownSizes.insert(key, cover);
        // Cards drawn meanwhile from the photo at another size are drawn again.
        for (int flags = 0; flags < 4; ++flags)
            m_photoCards.remove(QString::number(flags) + key);
        view->viewport()->update();
    }, cover);
    // Until it is there (cards resized), the photo as it was last shown, drawn
    // to the new size, rather than the placeholder.
    const auto shown = m_shownSizes.constFind(key);
    if (shown != m_shownSizes.cend() && *shown != cover) {
        if (std::optional<QImage> earlier = cache->cached(source, *shown))
            return *earlier;
    }
    return {};
}

namespace {

//! How far the border's pen reaches outside the card.
constexpr int borderBleed = 2;

//! The photo area, opaque: the picture, else the placeholder over the card's
//! fill. The area is painted as a rectangle and the card's rounded corners
//! are given back to the colour behind the card afterwards: clipping the
//! picture to the rounded outline would send every pixel of it through a
//! mask, several times the cost of copying it.
void paintPhotoArea(QPainter *p, const QRectF &photo, const QImage &image, const QColor &cardFill)
{
    if (!image.isNull()) {
        // The middle of the picture, scaled to cover the area with its own
        // proportions: at the size it was decoded for, a plain copy.
        const QSizeF covering = QSizeF(image.size()).scaled(photo.size(), Qt::KeepAspectRatioByExpanding);
        const qreal pixelsPerPoint = image.width() / covering.width();
        const QRectF shown((covering.width() - photo.width()) / 2 * pixelsPerPoint, (covering.height() - photo.height()) / 2 * pixelsPerPoint,
                           photo.width() * pixelsPerPoint, photo.height() * pixelsPerPoint);
        p->drawImage(photo, image, shown);
        return;
    }
    p->fillRect(photo, AppTheme::over(withOpacity(AppTheme::textSecondary(), 0.10), cardFill));
    p->setPen(withOpacity(AppTheme::textSecondary(), 0.7));
    p->setFont(AppTheme::iconFont(36));
    p->drawText(photo, Qt::AlignCenter, QString(PosGlyphs::image));
}

//! Lays the colour over the opaque image's pixels in the area at the given
//! strength. Done here rather than by a painter: Qt hands a translucent fill
//! of a hundred rows or more to its worker threads and waits for them, and on
//! a busy terminal they wait for a core.
void layColourOver(QImage &image, const QRect &area, const QColor &colour, qreal strength)
{
    const uint weight = uint(qBound(0, qRound(strength * 256), 256));
    // Two of the four bytes at a time, each with room to multiply in.
    constexpr uint evenBytes = 0x00ff00ffu;
    const QRgb top = colour.rgb();
    const uint topEven = (top & evenBytes) * weight;
    const uint topOdd = ((top >> 8) & evenBytes) * weight;
    const QRect pixels = area & image.rect();
    for (int y = pixels.top(); y <= pixels.bottom(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = pixels.left(); x <= pixels.right(); ++x) {
            const QRgb below = line[x];
            const uint even = (((below & evenBytes) * (256 - weight) + topEven) >> 8) & evenBytes;
            const uint odd = (((below >> 8) & evenBytes) * (256 - weight) + topOdd) & (evenBytes << 8);
            line[x] = odd | even;
        }
    }
}

//! The outline, at full opacity; accented while the item is in the cart.
void paintBorder(QPainter *p, const QRectF &card, bool inCart)
{
    p->setOpacity(1.0);
    p->setBrush(Qt::NoBrush);
    if (inCart)
        p->setPen(QPen(withOpacity(toneColor(StatusTone::Accent), 0.5), 2));
    else
        p->setPen(QPen(AppTheme::borderOverlay(), 1));
    p->drawRoundedRect(card, 16, 16);
}

} // namespace

const MenuCardDelegate::CardShape &MenuCardDelegate::shapeFor(QSizeF cardSize) const
{
    if (m_shape.card.size() == cardSize && !m_shape.frame.isEmpty())
        return m_shape;
    CardShape shape;
    shape.card = QRectF(QPointF(0, 0), cardSize);
    shape.photo = photoArea(shape.card);
    shape.frame.addRoundedRect(shape.card, 16, 16);
    QPainterPath photoRect;
    photoRect.addRect(shape.photo);
    shape.photoCorners = photoRect.subtracted(shape.frame);
    shape.belowPhoto = shape.frame.subtracted(photoRect);
    m_shape = shape;
    return m_shape;
}

void MenuCardDelegate::forgetCardsUnlessFor(const CardShape &shape, qreal dpr, const QColor &behind) const
{
    const QList<QRgb> theme{behind.rgba(),
                            AppTheme::cardColor().rgba(),
                            AppTheme::textSecondary().rgba(),
                            AppTheme::borderOverlay().rgba(),
                            toneColor(StatusTone::Accent).rgba(),
                            QRgb(qRound(shape.card.width() * 64)),
                            QRgb(qRound(shape.card.height() * 64)),
                            QRgb(qRound(dpr * 64))};
    if (theme == m_backgroundTheme)
        return;
    m_backgrounds.clear();
    m_photoCards.clear();
    m_backgroundTheme = theme;
}

const QPixmap *MenuCardDelegate::cardBaseFor(const CardShape &shape, qreal dpr, bool available, bool inCart, const ImageSource &photo) const
{
    // The card is drawn over the colour the grid shows behind it, so the
    // pixmap is opaque: an opaque pixmap is copied line by line, where one
    // with transparent corners is blended, which costs several times more
    // (and Qt spreads blends of this size over its worker threads, which on
    // a busy terminal wait for a core). The grid's background is flat.
    const QColor behind = m_paintBackground ? *m_paintBackground : AppTheme::backgroundBehind(m_view->viewport());
    forgetCardsUnlessFor(shape, dpr, behind);
    const int flags = (available ? 1 : 0) | (inCart ? 2 : 0);
    const QString photoKey = photo.isNull() ? QString() : QString::number(flags) + photo.key();
    if (photo.isNull()) {
        auto it = m_backgrounds.constFind(flags);
        if (it != m_backgrounds.cend())
            return &*it;
    } else if (const QPixmap *drawn = m_photoCards.object(photoKey)) {
        return drawn;
    }
    // The photo decoded at the device pixels it covers on the card.
    const QSize cover(qCeil(shape.photo.width() * dpr), qCeil(shape.photo.height() * dpr));
    const QImage image = imageFor(photo, cover);
    if (!photo.isNull() && image.isNull())
        return nullptr;
    const QSizeF logical = shape.card.size() + QSizeF(2 * borderBleed, 2 * borderBleed);
    QImage drawn(QSizeF(logical * dpr).toSize() + QSize(1, 1), QImage::Format_RGB32);
    drawn.setDevicePixelRatio(dpr);
    drawn.fill(behind);
    // An unavailable card shows at half strength over the grid, its photo
    // under a shade. Every colour is worked out opaque beforehand, so nothing
    // large is blended by the painter.
    const QColor cardFill = available ? AppTheme::cardColor() : AppTheme::over(withOpacity(AppTheme::cardColor(), 0.5), behind);
    QPainter p;
    auto paintOn = [&p, &drawn] {
        p.begin(&drawn);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.translate(borderBleed, borderBleed);
    };
    paintOn();
    p.fillPath(shape.belowPhoto, cardFill);
    paintPhotoArea(&p, shape.photo, image, cardFill);
    if (!available) {
        p.end();
        const QRect photoPixels = QRectF(shape.photo.translated(borderBleed, borderBleed).topLeft() * dpr, shape.photo.size() * dpr).toRect();
        layColourOver(drawn, photoPixels, cardFill, 0.5);
        const QColor shade = AppTheme::shade(0.5);
        layColourOver(drawn, photoPixels, shade, shade.alphaF() * 0.5);
        paintOn();
        p.setOpacity(0.5);
        p.setPen(AppTheme::onFill());
        p.setFont(AppTheme::font(13, QFont::Bold));
        p.drawText(shape.photo, Qt::AlignCenter, MenuGridTexts::unavailable);
        p.setOpacity(1.0);
    }
    p.fillPath(shape.photoCorners, behind);
    paintBorder(&p, shape.card, inCart);
    p.end();
    const QPixmap pixmap = QPixmap::fromImage(std::move(drawn));
    if (photo.isNull())
        return &*m_backgrounds.insert(flags, pixmap);
    // Cost in KiB; the cache holds the cards of several screens of the grid.
    const int cost = std::max(1, int(qint64(pixmap.width()) * pixmap.height() * 4 / 1024));
    if (!m_photoCards.insert(photoKey, new QPixmap(pixmap), cost))
        return nullptr;
    return m_photoCards.object(photoKey);
}

QRectF MenuCardDelegate::photoArea(const QRectF &card)
{
    return QRectF(card.topLeft(), QSizeF(card.width(), std::max(20.0, card.height() - textAreaHeight)));
}

MenuCardDelegate::CardTexts MenuCardDelegate::cardTexts(const MenuItem &item, const QRectF &card)
{
    // Narrow cards give way in this order: the tags shorten (then drop), the
    // price's type gets smaller; nothing is drawn under the add button or
    // past the card's edge.
    CardTexts out;
    const qreal left = card.left() + 12;
    const qreal right = card.right() - 12;
    const qreal width = right - left;
    const qreal photoBottom = photoArea(card).bottom();
    qreal y = photoBottom + 8;
    out.nameFont = AppTheme::font(14, QFont::Bold);
    out.name = QRectF(left, y, width, 20);
    out.nameText = QFontMetrics(out.nameFont).elidedText(item.name, Qt::ElideRight, int(width));
    y += 22;
    out.tagFont = AppTheme::font(10, QFont::DemiBold);
    const QFontMetrics tagMetrics(out.tagFont);
    qreal tagX = left;
    auto addTag = [&](const QString &text, StatusTone tone) {
        const qreal room = right - tagX;
        const int fullWidth = tagMetrics.horizontalAdvance(text);
        QString shown = text;
        if (fullWidth + 12 > room)
            shown = tagMetrics.elidedText(text, Qt::ElideRight, int(room) - 12);
        if (room < 30 || shown.isEmpty() || shown == QStringLiteral("…"))
            return;
        const qreal w = std::min<qreal>(room, (shown == text ? fullWidth : tagMetrics.horizontalAdvance(shown)) + 12);
        out.tags.append({QRectF(tagX, y, w, 18), shown, tone});
        tagX += w + 6;
    };
    if (item.hasVariations)
        addTag(MenuGridTexts::multipleSizes, StatusTone::Success);
    if (hasAvailableAddon(item))
        addTag(MenuGridTexts::addons, StatusTone::Amber);
    const qreal priceTop = card.bottom() - 40;
    out.button = QRectF(card.right() - 44, priceTop, 32, 32);
    const qreal priceRight = item.isAvailable ? out.button.left() - 4 : right;
    out.priceText = formatRupees(item.price);
    // The largest type from 15 px down to just above `above` the price fits
    // in the room with, else the smallest of them; answers the price's width.
    auto fitPrice = [&out](int above, qreal room) {
        int measured = 0;
        for (int size = 15; size > above; --size) {
            out.priceFont = AppTheme::font(size, QFont::Bold);
            measured = QFontMetrics(out.priceFont).horizontalAdvance(out.priceText);
            if (measured <= room)
                break;
        }
        return measured;
    };
    int priceWidth = fitPrice(9, priceRight - left);
    if (priceWidth <= priceRight - left) {
        out.price = QRectF(left, priceTop, priceWidth, 32);
        return out;
    }
    // Too narrow beside the button: the price takes the tags' line.
    out.tags.clear();
    priceWidth = fitPrice(8, width);
    out.price = QRectF(left, y - 1, std::min<qreal>(priceWidth, width), 20);
    return out;
}

void MenuCardDelegate::paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto *model = static_cast<const MenuItemsModel *>(index.model());
    const MenuItem &item = model->itemAt(index.row());
    const int quantity = index.data(MenuItemsModel::QuantityRole).toInt();
    const QRectF card = QRectF(option.rect).adjusted(gridGap / 2.0, gridGap / 2.0, -gridGap / 2.0, -gridGap / 2.0);
    const CardShape &shape = shapeFor(card.size());
    const QRectF photo = shape.photo.translated(card.topLeft());
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    // Everything but the texts is drawn once per card look and photo: a
    // keystroke in the search repaints the whole grid.
    const qreal dpr = p->device() ? p->device()->devicePixelRatioF() : 1.0;
    const QPixmap *base = cardBaseFor(shape, dpr, item.isAvailable, quantity >= 1, sourceFor(item));
    if (!base) // the photo is on its way: the placeholder until then
        base = cardBaseFor(shape, dpr, item.isAvailable, quantity >= 1, ImageSource{});
    p->drawPixmap(card.topLeft() - QPointF(borderBleed, borderBleed), *base);
    p->setOpacity(item.isAvailable ? 1.0 : 0.5);

    if (quantity > 0) {
        p->setFont(AppTheme::font(12, QFont::Black));
        const QString text = QString::number(quantity);
        const int w = std::max(24, QFontMetrics(p->font()).horizontalAdvance(text) + 14);
        const QRectF pill(photo.right() - 8 - w, photo.top() + 8, w, 22);
        p->setPen(Qt::NoPen);
        p->setBrush(toneColor(StatusTone::Accent));
        p->drawRoundedRect(pill, 11, 11);
        p->setPen(AppTheme::onFill());
        p->drawText(pill, Qt::AlignCenter, text);
    }

    // Text block, laid out at the card's origin.
    const CardTexts &texts = textsFor(item, card.size());
    p->translate(card.topLeft());
    p->setPen(AppTheme::textPrimary());
    p->setFont(texts.nameFont);
    p->drawText(texts.name, Qt::AlignLeft | Qt::AlignVCenter, texts.nameText);
    for (const CardTexts::Tag &tag : texts.tags) {
        p->setFont(texts.tagFont);
        p->setPen(Qt::NoPen);
        p->setBrush(toneTint(tag.tone));
        p->drawRoundedRect(tag.rect, 6, 6);
        p->setPen(toneColor(tag.tone));
        p->drawText(tag.rect, Qt::AlignCenter, tag.text);
    }
    p->setPen(toneColor(StatusTone::Accent));
    p->setFont(texts.priceFont);
    p->drawText(texts.price, Qt::AlignLeft | Qt::AlignVCenter, texts.priceText);
    if (item.isAvailable) {
        const bool customise = isCustomisable(item);
        p->setPen(Qt::NoPen);
        p->setBrush(toneColor(customise ? StatusTone::Amber : StatusTone::Accent));
        p->drawEllipse(texts.button);
        p->setPen(AppTheme::onFill());
        p->setFont(m_buttonFont);
        p->drawText(texts.button, Qt::AlignCenter, QString(customise ? PosGlyphs::tune : PosGlyphs::add));
    }

    p->restore();
}

// ---------------------------------------------------------------- screen

MenuGridView::MenuGridView(ProviderContainer &container, QWidget *parent)
    : QWidget(parent)
    , m_container(container)
{
    setObjectName(QStringLiteral("menuGridView"));
    m_body = new QHBoxLayout(this);
    m_body->setContentsMargins(0, 0, 0, 0);
    m_body->setSpacing(0);

    auto *menuColumn = new QWidget(this);
    auto *column = new QVBoxLayout(menuColumn);
    column->setContentsMargins(gridGap, gridGap, gridGap, 0);
    column->setSpacing(8);

    auto *searchRow = new QHBoxLayout;
    auto *searchFrame = new QFrame(menuColumn);
    searchFrame->setProperty("field", true);
    searchFrame->setFixedHeight(48);
    auto *searchLayout = new QHBoxLayout(searchFrame);
    searchLayout->setContentsMargins(12, 0, 12, 0);
    auto *searchIcon = new GlyphLabel(PosGlyphs::search, 20, StatusTone::Muted, searchFrame);
    searchLayout->addWidget(searchIcon);
    m_search = new QLineEdit(searchFrame);
    m_search->setObjectName(QStringLiteral("menuSearch"));
    m_search->setPlaceholderText(MenuGridTexts::searchHint);
    searchLayout->addWidget(m_search, 1);
    searchRow->addWidget(searchFrame, 1);
    auto *refreshButton = new QToolButton(menuColumn);
    refreshButton->setObjectName(QStringLiteral("menuRefresh"));
    refreshButton->setProperty("iconButton", true);
    refreshButton->setFont(AppTheme::iconFont(22));
    refreshButton->setText(QString(PosGlyphs::refresh));
    refreshButton->setToolTip(QStringLiteral("Refresh (F5)"));
    connect(refreshButton, &QToolButton::clicked, this, &MenuGridView::refresh);
    searchRow->addWidget(refreshButton);
    column->addLayout(searchRow);

    auto *chipScroll = new QScrollArea(menuColumn);
    chipScroll->setFixedHeight(60);
    chipScroll->setWidgetResizable(true);
    chipScroll->setFrameShape(QFrame::NoFrame);
    chipScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipScroll->setObjectName(QStringLiteral("categoryScroll"));
    chipScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipScroll->viewport()->installEventFilter(new MenuChipStripWheel(chipScroll));
    // A touch screen swipes it.
    QScroller::grabGesture(chipScroll->viewport(), QScroller::TouchGesture);
    m_chipRow = new QWidget(chipScroll);
    m_chipRow->setObjectName(QStringLiteral("categoryStrip"));
    m_chipLayout = new QHBoxLayout(m_chipRow);
    m_chipLayout->setContentsMargins(0, 8, 0, 8);
    m_chipLayout->setSpacing(8);
    chipScroll->setWidget(m_chipRow);
    column->addWidget(chipScroll);

    m_itemArea = new QStackedWidget(menuColumn);
    auto *loading = new QWidget(m_itemArea);
    auto *loadingLayout = new QVBoxLayout(loading);
    loadingLayout->addWidget(new ProgressSpinner(36, loading), 0, Qt::AlignCenter);
    m_itemArea->addWidget(loading);
    m_errorLabel = new QLabel(m_itemArea);
    m_errorLabel->setObjectName(QStringLiteral("menuError"));
    m_errorLabel->setAlignment(Qt::AlignCenter);
    m_errorLabel->setWordWrap(true);
    m_itemArea->addWidget(m_errorLabel);
    auto *empty = new QWidget(m_itemArea);
    empty->setObjectName(QStringLiteral("menuEmpty"));
    auto *emptyLayout = new QVBoxLayout(empty);
    emptyLayout->addStretch(1);
    emptyLayout->addWidget(new GlyphLabel(PosGlyphs::searchOff, 48, StatusTone::Muted, empty), 0, Qt::AlignCenter);
    auto *emptyTitle = new QLabel(MenuGridTexts::noItems, empty);
    emptyTitle->setProperty("role", QStringLiteral("title"));
    emptyTitle->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(emptyTitle);
    auto *emptyHint = new QLabel(MenuGridTexts::noItemsHint, empty);
    emptyHint->setProperty("role", QStringLiteral("secondary"));
    emptyHint->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(emptyHint);
    emptyLayout->addStretch(1);
    m_itemArea->addWidget(empty);

    m_grid = new MenuGridList(m_itemArea);
    m_grid->setObjectName(QStringLiteral("menuGrid"));
    m_grid->setViewMode(QListView::IconMode);
    m_grid->setResizeMode(QListView::Adjust);
    m_grid->setMovement(QListView::Static);
    m_grid->setUniformItemSizes(true);
    m_grid->setSelectionMode(QAbstractItemView::NoSelection);
    m_grid->setFrameShape(QFrame::NoFrame);
    m_grid->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The grid always scrolls; a scroll bar that came and went would change
    // the card width, and so the content height, back and forth.
    m_grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_grid->setMouseTracking(true);
    m_grid->viewport()->setAutoFillBackground(false);
    m_grid->setStyleSheet(QString());
    m_model = new MenuItemsModel(m_grid);
    m_delegate = new MenuCardDelegate(container, m_grid);
    m_grid->setModel(m_model);
    m_grid->setItemDelegate(m_delegate);
    // The cards follow the viewport's own width: it changes without this
    // screen being resized (the side panel placed beside it, the shell's
    // layout run when the page is first shown).
    m_grid->viewport()->installEventFilter(this);
    m_itemArea->addWidget(m_grid);
    column->addWidget(m_itemArea, 1);
    m_body->addWidget(menuColumn, 1);

    connect(m_grid, &QListView::clicked, this, [this](const QModelIndex &index) {
        if (index.isValid())
            tapRow(index.row());
    });
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_model->setQuery(text);
        renderItems();
    });

    m_viewOrder = new ToneButton(MenuGridTexts::viewOrder, StatusTone::Accent, ToneButton::Look::Filled, this);
    m_viewOrder->setObjectName(QStringLiteral("viewOrderButton"));
    m_viewOrder->setGlyph(PosGlyphs::cart);
    m_viewOrder->setRadius(24);
    m_viewOrder->setFixedHeight(52);
    m_viewOrder->setFont(AppTheme::font(15, QFont::Bold));
    m_viewOrder->hide();
    m_badge = new ToneChip(QStringLiteral("0"), StatusTone::Danger, m_viewOrder, true);
    m_badge->setObjectName(QStringLiteral("viewOrderBadge"));
    m_badge->setFont(AppTheme::font(10, QFont::Bold));
    connect(m_viewOrder, &QPushButton::clicked, this, &MenuGridView::showCart);
    SnackBar::keepClearOf(m_viewOrder);

    container.watch(categoriesProvider, this, [this](const AsyncValue<QList<Category>> &) { renderCategories(); });
    container.watch(selectedCategoryIdProvider, this, [this](qint64) { renderCategories(); });
    container.watch(menuItemsProvider, this, [this](const AsyncValue<QList<MenuItem>> &value) {
        if (value.data)
            m_model->setItems(*value.data);
        renderItems();
    });
    container.watch(allMenuItemsProvider, this, [this](const AsyncValue<QList<MenuItem>> &) { scheduleRepricing(); });
    container.watch(cartProvider, this, [this](const QList<CartItem> &lines) {
        QHash<qint64, int> quantities;
        int total = 0;
        for (const CartItem &line : lines) {
            quantities[line.menuItem.id] += line.quantity;
            total += line.quantity;
        }
        m_model->setQuantities(quantities);
        const bool totalChanged = total != m_totalQuantity;
        m_totalQuantity = total;
        renderCart();
        if (totalChanged)
            scheduleRepricing();
    });
    updateLayoutForWidth();
}

double MenuGridView::cardRatio() const
{
    const int w = window()->width();
    return (w >= Responsive::compactTabletFrom && w < Responsive::desktopFrom) ? 0.82 : 0.76;
}

QString MenuGridView::itemAreaState() const
{
    switch (m_itemArea->currentIndex()) {
    case 0:
        return QStringLiteral("loading");
    case 1:
        return QStringLiteral("error");
    case 2:
        return QStringLiteral("empty");
    default:
        return QStringLiteral("grid");
    }
}

QStringList MenuGridView::chipNames() const
{
    QStringList names;
    for (auto *chip : m_chipRow->findChildren<ToneButton *>(QString(), Qt::FindDirectChildrenOnly))
        names.append(chip->text());
    return names;
}

void MenuGridView::tapCategory(const QString &name)
{
    for (auto *chip : m_chipRow->findChildren<ToneButton *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (chip->text() == name) {
            chip->click();
            return;
        }
    }
}

void MenuGridView::renderCategories()
{
    while (QLayoutItem *item = m_chipLayout->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
            }
        delete item;
    }
    const AsyncValue<QList<Category>> value = m_container.read(categoriesProvider);
    if (value.showsLoading()) {
        m_chipLayout->addWidget(new ProgressSpinner(18, m_chipRow), 1, Qt::AlignCenter);
        return;
    }
    if (!value.data) {
        auto *icon = new GlyphLabel(PosGlyphs::error, 20, StatusTone::Danger, m_chipRow);
        icon->setObjectName(QStringLiteral("categoryError"));
        m_chipLayout->addWidget(icon, 1, Qt::AlignCenter);
        return;
    }
    QList<Category> chips{Category{0, MenuGridTexts::allCategories, std::nullopt}};
    chips.append(*value.data);
    const qint64 selected = m_container.read(selectedCategoryIdProvider);
    for (const Category &category : std::as_const(chips)) {
        const bool isSelected = category.id == selected;
        auto *chip = new ToneButton(category.name, isSelected ? StatusTone::Accent : StatusTone::Muted,
                                    isSelected ? ToneButton::Look::Filled : ToneButton::Look::Outlined, m_chipRow);
        chip->setRadius(20);
        chip->setFont(AppTheme::font(13, isSelected ? QFont::Bold : QFont::Medium));
        chip->setProperty("selected", isSelected);
        chip->setFixedHeight(40);
        const qint64 id = category.id;
        connect(chip, &QPushButton::clicked, this, [this, id] { m_container.set(selectedCategoryIdProvider, id); });
        m_chipLayout->addWidget(chip);
    }
    m_chipLayout->addStretch(1);
}

void MenuGridView::renderItems()
{
    const AsyncValue<QList<MenuItem>> value = m_container.read(menuItemsProvider);
    if (value.showsLoading()) {
        m_itemArea->setCurrentIndex(0);
    } else if (!value.data) {
        m_errorLabel->setText(MenuGridTexts::errorPrefix + value.error);
        m_itemArea->setCurrentIndex(1);
    } else {
        m_itemArea->setCurrentIndex(m_model->rowCount() == 0 ? 2 : 3);
    }
}

void MenuGridView::renderCart()
{
    const bool mobile = Responsive::isMobile(this);
    m_viewOrder->setVisible(mobile && m_totalQuantity != 0);
    m_badge->setText(QString::number(m_totalQuantity));
    m_badge->adjustSize();
    if (m_viewOrder->isVisible()) {
        const QSize size = m_viewOrder->sizeHint() + QSize(20, 0);
        m_viewOrder->resize(size.width(), 52);
        m_viewOrder->move(width() - size.width() - gridGap, height() - 52 - gridGap);
        m_viewOrder->raise();
        m_badge->move(8, 4);
    }
}

void MenuGridView::updateLayoutForWidth()
{
    const int windowWidth = window()->width();
    const bool mobile = Responsive::isMobile(static_cast<double>(windowWidth));
    if (!mobile && !m_sidePanel) {
        m_sideLine = new QFrame(this);
        m_sideLine->setObjectName(QStringLiteral("cartDivider"));
        static_cast<QFrame *>(m_sideLine)->setFrameShape(QFrame::VLine);
        m_sideLine->setFixedWidth(1);
        m_body->addWidget(m_sideLine);
        m_sidePanel = new OrderCartView(m_container, true, this);
        m_body->addWidget(m_sidePanel);
    } else if (mobile && m_sidePanel) {
        m_sidePanel->deleteLater();
        m_sidePanel = nullptr;
        m_sideLine->deleteLater();
        m_sideLine = nullptr;
    }
    if (m_sidePanel)
        m_sidePanel->setFixedWidth(std::clamp(static_cast<int>(windowWidth * 0.3), 340, 440));

    m_mostColumns = Responsive::gridColumns(windowWidth, 4, 2, 4, 4);
    updateCardSize();
    renderCart();
}

void MenuGridView::updateCardSize()
{
    const int viewport = std::max(100, m_grid->viewport()->width());
    m_columns = menuGridColumns(viewport, m_mostColumns);
    const int cardWidth = std::max(80, (viewport - gridGap) / m_columns);
    const int cardHeight = static_cast<int>((cardWidth - gridGap) / cardRatio()) + gridGap;
    if (m_grid->gridSize() == QSize(cardWidth, cardHeight))
        return;
    m_delegate->setCardSize(QSize(cardWidth, cardHeight));
    // Asks the view for one deferred layout; more size changes before it
    // runs join it (MenuGridList).
    m_grid->setGridSize(QSize(cardWidth, cardHeight));
}

int MenuGridView::menuGridColumns(int viewportWidth, int mostColumns)
{
    // Each card takes its width and one gap; the row one gap more.
    const int fitting = (viewportWidth - gridGap) / (minCardWidth + gridGap);
    return std::clamp(fitting, 1, std::max(1, mostColumns));
}

bool MenuGridView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_grid->viewport() && event->type() == QEvent::Resize)
        updateCardSize();
    return QWidget::eventFilter(watched, event);
}

void MenuGridView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    updateLayoutForWidth();
    // The viewport has its final width only after the layout ran.
    QTimer::singleShot(0, this, [this] { updateLayoutForWidth(); });
}

void MenuGridView::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_F5) {
        refresh();
        return;
    }
    QWidget::keyPressEvent(event);
}

void MenuGridView::refresh()
{
    m_container.invalidate(categoriesProvider);
    m_container.invalidate(allMenuItemsProvider);
}

void MenuGridView::tapRow(int row)
{
    if (row < 0 || row >= m_model->rowCount())
        return;
    const MenuItem item = m_model->itemAt(row);
    if (!item.isAvailable)
        return;
    handleAddClick(item);
}

void MenuGridView::handleAddClick(const MenuItem &item)
{
    m_container.read(hapticsProvider)->lightImpact();
    if (isCustomisable(item)) {
        showCustomizeSheet(m_container, this, item);
        return;
    }
    m_container.notifier(cartProvider)->addToCart(item);
}

void MenuGridView::showCart()
{
    BottomSheetOptions options;
    options.heightFraction = 0.9;
    options.minFraction = 0.5;
    options.maxFraction = 1.0;
    options.draggable = false;
    declareFrame(BottomSheet::open(this, new OrderCartView(m_container, false), options), FrameId("pos.cart"));
}

void MenuGridView::scheduleRepricing()
{
    if (m_repricingScheduled || m_repricing || m_totalQuantity == 0 || !m_container.read(allMenuItemsProvider).data)
        return;
    m_repricingScheduled = true;
    QPointer<MenuGridView> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self)
            return;
        self->m_repricingScheduled = false;
        const AsyncValue<QList<MenuItem>> menu = self->m_container.read(allMenuItemsProvider);
        if (!menu.data || self->m_totalQuantity == 0)
            return;
        // The repricing's own cart change must not ask for another pass, or
        // the zone indicators it sets would be cleared at once.
        self->m_repricing = true;
        self->m_container.notifier(cartProvider)->syncPricesWithMenu(*menu.data);
        if (self)
            self->m_repricing = false;
    });
}

} // namespace brivanta
