#pragma once

#include <memory>
#include <optional>

#include <QAbstractListModel>
#include <QCache>
#include <QColor>
#include <QFont>
#include <QHash>
#include <QList>
#include <QListView>
#include <QPainterPath>
#include <QPixmap>
#include <QStyledItemDelegate>
#include <QWidget>

#include "core/providers/provider_container.h"
#include "core/widgets/image_cache.h"
#include "core/widgets/tone.h"
#include "features/pos/models/menu_item.h"

class QLabel;
class QLineEdit;
class QHBoxLayout;
class QStackedWidget;

namespace brivanta {

class OrderCartView;
class ProgressSpinner;
class ToneButton;

namespace MenuGridTexts {
inline const QString searchHint = QStringLiteral("Search menu items...");
inline const QString allCategories = QStringLiteral("All");
inline const QString noItems = QStringLiteral("No items found");
inline const QString noItemsHint = QStringLiteral("Try adjusting your search or filters");
inline const QString viewOrder = QStringLiteral("View Order");
inline const QString unavailable = QStringLiteral("UNAVAILABLE");
inline const QString multipleSizes = QStringLiteral("Multiple Sizes");
inline const QString addons = QStringLiteral("Add-ons");
inline const QString errorPrefix = QStringLiteral("Error: ");
} // namespace MenuGridTexts

//! Whether a tap opens the customisation sheet: variations to choose from,
//! or at least one available add-on.
bool isCustomisable(const MenuItem &item);

//! Where a menu photo may be shown from: an http(s) address (its downloaded
//! copy when the POS cache holds one), or a file inside the terminal's own
//! menu image cache. Anything else shows the placeholder, so a stored path
//! never opens other local files.
ImageSource menuImageSource(ProviderContainer &container, const std::optional<QString> &imagePath);

//! The items of the grid: the selected category's items narrowed by the
//! search text (lower-cased substring of the name), in menu order. The
//! lower-cased names are worked out when a search first needs them, once per
//! item list: models showing the same list (the provider's value, shared)
//! share them.
class MenuItemsModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Roles { QuantityRole = Qt::UserRole + 1, AvailableRole, CustomisableRole };
    explicit MenuItemsModel(QObject *parent = nullptr);

    void setItems(QList<MenuItem> items);
    //! Filters by name; the text is used as typed (not trimmed).
    void setQuery(const QString &query);
    void setQuantities(QHash<qint64, int> quantities);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    const MenuItem &itemAt(int row) const;
    int quantityOf(qint64 itemId) const { return m_quantities.value(itemId); }

private:
    void refilter();

    QList<MenuItem> m_items;
    //! Null until a non-empty query needs them.
    std::shared_ptr<const QList<QString>> m_lowerNames;
    QList<int> m_visible;
    QString m_query;
    QHash<qint64, int> m_quantities;
};

//! Paints one item card: photo, count pill, unavailable layer, name, tags,
//! price and the add button.
class MenuCardDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    MenuCardDelegate(ProviderContainer &container, QListView *view);
    void setCardSize(QSize size) { m_cardSize = size; }
    //! The colour behind the cards for the paint under way, set by the grid
    //! for the length of its paint; without it each card works it out.
    void setPaintBackground(std::optional<QColor> colour) { m_paintBackground = colour; }
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    //! Where a card's texts and add button go, and in which type.
    struct CardTexts
    {
        struct Tag
        {
            QRectF rect;
            QString text;
            StatusTone tone;
        };
        QRectF name;
        QString nameText;
        QFont nameFont;
        QList<Tag> tags;
        QFont tagFont;
        QRectF price;
        QString priceText;
        QFont priceFont;
        QRectF button;
    };
    static CardTexts cardTexts(const MenuItem &item, const QRectF &card);
    //! The photo's area of a card: the card's width, its height above the texts.
    static QRectF photoArea(const QRectF &card);

private:
    //! A card's outline and photo area at the origin, for one card size.
    struct CardShape
    {
        QRectF card;
        QRectF photo;
        QPainterPath frame;
        //! The parts of the photo's rectangle outside the outline (its rounded
        //! top corners).
        QPainterPath photoCorners;
        //! The card below its photo.
        QPainterPath belowPhoto;
    };

    //! A card's texts as laid out for one card size, with the item's values
    //! they were laid out from.
    struct LaidOutTexts
    {
        QString name;
        double price = 0;
        bool available = false;
        bool variations = false;
        bool addons = false;
        CardTexts texts;
    };

    //! The item's texts at the origin of a card of that size, laid out once
    //! while the item's values and the size stay the same: the grid is
    //! painted again on every keystroke and each photo's arrival, and
    //! measuring and eliding the same texts again cost more than drawing them.
    const CardTexts &textsFor(const MenuItem &item, QSizeF cardSize) const;
    //! Where the item's photo is shown from; null for the placeholder.
    ImageSource sourceFor(const MenuItem &item) const;
    //! The photo decoded at the device-pixel size it covers when it is held;
    //! otherwise asks for it (the grid is painted again once it is there) and
    //! answers the photo at the size it was last shown, else a null image.
    QImage imageFor(const ImageSource &source, QSize cover) const;
    const CardShape &shapeFor(QSizeF cardSize) const;
    //! Drops the drawn cards when the size, the scale, the colour behind the
    //! grid or a theme colour changed.
    void forgetCardsUnlessFor(const CardShape &shape, qreal dpr, const QColor &behind) const;
    //! The card without its texts: fill, photo (or placeholder), unavailable
    //! layer and border over the grid's background, drawn once per size,
    //! theme, flags and photo. Null when the photo is not decoded yet.
    const QPixmap *cardBaseFor(const CardShape &shape, qreal dpr, bool available, bool inCart, const ImageSource &photo) const;

    ProviderContainer &m_container;
    QListView *m_view;
    QSize m_cardSize{200, 260};
    std::optional<QColor> m_paintBackground;
    QFont m_buttonFont;
    mutable QSizeF m_textsCardSize;
    //! By item id.
    mutable QHash<qint64, LaidOutTexts> m_texts;
    mutable CardShape m_shape;
    mutable QList<QRgb> m_backgroundTheme;
    mutable QHash<int, QPixmap> m_backgrounds;
    //! Cards with their photo, scaled and clipped once instead of on every paint.
    mutable QCache<QString, QPixmap> m_photoCards;
    //! Photo addresses whose local copy was found, so a paint does not hash the
    //! address and look for its file again.
    mutable QHash<QString, ImageSource> m_localSources;
    //! The size each photo was last decoded at for this grid, by source key.
    mutable QHash<QString, QSize> m_shownSizes;
};

//! The menu screen: search, category chips, the item grid and the cart (a
//! side panel from 850 px, a "View Order" button and sheet below).
class MenuGridView : public QWidget
{
    Q_OBJECT
public:
    explicit MenuGridView(ProviderContainer &container, QWidget *parent = nullptr);

    QLineEdit *searchBox() const { return m_search; }
    QListView *grid() const { return m_grid; }
    MenuItemsModel *model() const { return m_model; }
    //! The side panel; null on narrow windows.
    OrderCartView *sidePanel() const { return m_sidePanel; }
    ToneButton *viewOrderButton() const { return m_viewOrder; }
    //! The narrowest card: a usual dish name ("Paneer Tikka", "Butter
    //! Chicken") shows whole on it, in the UI font and in the system's.
    static constexpr int minCardWidth = 150;
    //! As many columns as cards of at least minCardWidth fit in the grid's
    //! width, at least one and at most mostColumns (the count for the
    //! window's width).
    static int menuGridColumns(int viewportWidth, int mostColumns);
    int columns() const { return m_columns; }
    double cardRatio() const;
    //! What the item area shows: "loading", "error", "empty" or "grid".
    QString itemAreaState() const;
    //! Names of the category chips in order.
    QStringList chipNames() const;
    //! Taps the chip with that name (as a user would).
    void tapCategory(const QString &name);
    //! Taps the card of the visible row.
    void tapRow(int row);
    //! Opens the mobile cart sheet.
    void showCart();
    void refresh();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void renderCategories();
    void renderItems();
    void renderCart();
    void updateLayoutForWidth();
    void updateCardSize();
    void handleAddClick(const MenuItem &item);
    void scheduleRepricing();

    ProviderContainer &m_container;
    QLineEdit *m_search = nullptr;
    QWidget *m_chipRow = nullptr;
    QHBoxLayout *m_chipLayout = nullptr;
    QStackedWidget *m_itemArea = nullptr;
    QLabel *m_errorLabel = nullptr;
    QListView *m_grid = nullptr;
    MenuItemsModel *m_model = nullptr;
    MenuCardDelegate *m_delegate = nullptr;
    QHBoxLayout *m_body = nullptr;
    OrderCartView *m_sidePanel = nullptr;
    QWidget *m_sideLine = nullptr;
    ToneButton *m_viewOrder = nullptr;
    QLabel *m_badge = nullptr;
    int m_columns = 4;
    //! The window width's column count; fewer when the cards would be too narrow.
    int m_mostColumns = 4;
    int m_totalQuantity = 0;
    bool m_repricingScheduled = false;
    bool m_repricing = false;
};

} // namespace brivanta
