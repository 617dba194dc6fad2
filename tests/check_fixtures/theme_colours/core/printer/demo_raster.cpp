// A receipt raster is ink on paper: its paper white is allowed.
void clearCanvas(QImage &canvas) { canvas.fill(Qt::white); }
