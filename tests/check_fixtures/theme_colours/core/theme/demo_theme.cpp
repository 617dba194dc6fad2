// The theme holds the colour values: allowed here.
constexpr QRgb lightCard = 0xFFFFFFFF;
const QColor field(0xF1, 0xF5, 0xF9);
