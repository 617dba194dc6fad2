// What the theme colour check must refuse (one of each kind) and allow.
// Read by the check as text only; never compiled.

// Refused:
const QColor Indigo(0x63, 0x66, 0xF1);
void paintRow(QPainter &p) { p.fillRect(rect(), QColor(0, 0, 0, 89)); }
inline constexpr QRgb orange = 0xFFF97316;
const QString accentText = QStringLiteral("#6366F1");
void paintMark(QPainter &p) { p.setPen(Qt::white); }
void styleTitle(QLabel *title) { title->setStyleSheet(u"font-weight: 800;"_s); }
void styleCard(QWidget *card, const QString &sheet) { card->setStyleSheet(sheet); }

// Allowed:
void clearPixmap(QPixmap &pixmap) { pixmap.fill(Qt::transparent); }
void clearSheet(QWidget *widget) { widget->setStyleSheet(QString()); }
void paintCard(QPainter &p) { p.fillRect(rect(), AppTheme::cardColor()); }
const QColor Amber = QColor::fromRgba(ThemeColors::amber);
const qint64 mask = 0x7FFFFFFF;
