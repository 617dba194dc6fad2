// Cost of printing a receipt, in one run:
//
//   bench_print [runs]     (default 200)
//
// "bill": rendering a 40-line bill with a logo through PrinterService (the
// logo raster comes from the cache after the first render) beside writing the
// same number of bytes to a file and flushing it; aim at most 3x.
// "first": the first render of a bill, with the logo fetched (from memory),
// decoded, blended, scaled, thresholded on the worker and encoded, beside a
// bare decode and QImage::scaled of the same picture to the same box; aim at
// most 2x. Both sides run interleaved after a warm-up; medians and 99th
// percentiles. Only an optimised build gives meaningful ratios.

#include <algorithm>
#include <cstdio>
#include <vector>

#include <QBuffer>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include "core/platform/clock.h"
#include "core/platform/preferences_store.h"
#include "core/printer/printer_channel.h"
#include "core/printer/printer_service.h"
#include "core/printer/printer_timers.h"
#include "core/printer/receipt_logo.h"

using namespace brivanta;

namespace {

const QString logoUrl = QStringLiteral("https://cdn.example.test/logo.png");

//! A host that takes every document at once.
class SinkHost : public PrinterChannel
{
public:
    QCoro::Task<JsonValue> invokeMethod(QString method, JsonValue) override { co_return JsonValue(method != PrinterChannelMethods::getConnectedPrinterName); }
};

class MemoryLogo : public ReceiptLogoFetcher
{
public:
    QByteArray bytes;
    QCoro::Task<std::optional<QByteArray>> fetch(QUrl, qint64) override { co_return bytes; }
};

//! A 900 × 450 picture with a gradient, shapes and transparency.
QByteArray logoPng()
{
    QImage image(900, 450, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 900, 450);
    gradient.setColorAt(0, Qt::black);
    gradient.setColorAt(1, QColor(200, 120, 40));
    painter.setBrush(gradient);
    painter.drawEllipse(50, 25, 800, 400);
    painter.setPen(Qt::white);
    painter.setFont(QFont(QStringLiteral("sans"), 90, QFont::Bold));
    painter.drawText(image.rect(), Qt::AlignCenter, QStringLiteral("SPICE"));
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

ReceiptOrder fortyLineOrder()
{
    ReceiptOrder order;
    order.displayId = QStringLiteral("1042");
    order.tableNumber = QStringLiteral("T12");
    order.createdAt = QDateTime(QDate(2026, 12, 14), QTime(20, 15));
    order.guestName = QStringLiteral("Asha");
    for (int i = 0; i < 40; ++i) {
        JsonMap addon;
        addon.insert(QStringLiteral("name"), QStringLiteral("Extra %1").arg(i));
        addon.insert(QStringLiteral("quantity_per_unit"), 1);
        order.items.append(ReceiptOrderLine{.id = i + 1, .name = QStringLiteral("Dish number %1 with a longer name").arg(i), .variationName = std::nullopt,
                                            .quantity = 1 + i % 3, .price = 100.0 + i, .lineSubtotal = (100.0 + i) * (1 + i % 3),
                                            .addons = i % 4 == 0 ? QList<JsonMap>{addon} : QList<JsonMap>{}});
        order.subtotal += order.items.last().lineSubtotal;
    }
    order.taxAmount = order.subtotal * 0.05;
    order.totalPrice = order.subtotal + order.taxAmount;
    order.paymentStatus = QStringLiteral("Paid");
    return order;
}

struct Figures
{
    double median = 0;
    double p99 = 0;
};

Figures figures(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    return {samples[samples.size() / 2], samples[std::min(samples.size() - 1, samples.size() * 99 / 100)]};
}

void report(const char *name, const std::vector<double> &ours, const std::vector<double> &bare, const char *bareName, double aim)
{
    const Figures a = figures(ours);
    const Figures b = figures(bare);
    std::printf("%-6s ours  median %8.3f ms  p99 %8.3f ms\n", name, a.median, a.p99);
    std::printf("%-6s %-5s median %8.3f ms  p99 %8.3f ms\n", name, bareName, b.median, b.p99);
    std::printf("%-6s ratio %.2fx (aim at most %.0fx)\n\n", name, a.median / b.median, aim);
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(5, std::atoi(argv[1])) : 200;

    auto fetcher = std::make_shared<MemoryLogo>();
    fetcher->bytes = logoPng();
    PrinterServiceOptions options;
    options.statusPollInterval = std::chrono::hours(1);
    options.reconnectLoopInterval = std::chrono::hours(1);
    PrinterService service(PrinterService::Dependencies{.preferences = std::make_shared<InMemoryPreferencesStore>(),
                                                        .channel = std::make_shared<SinkHost>(),
                                                        .timers = std::make_shared<QtPrinterTimerSource>(),
                                                        .clock = std::make_shared<Clock>(),
                                                        .logoFetcher = fetcher,
                                                        .options = options});
    QCoro::waitFor(service.setRestaurantBranding(QStringLiteral("Spice Route"), logoUrl, false));
    const ReceiptOrder order = fortyLineOrder();

    QTemporaryDir dir;
    QFile sink(dir.filePath(QStringLiteral("bytes.bin")));
    sink.open(QIODevice::WriteOnly);
    const QByteArray sample = QCoro::waitFor(service.renderBill(order, std::nullopt));
    std::printf("bill: %lld bytes, %d runs\n\n", static_cast<long long>(sample.size()), runs);

    std::vector<double> rendered, written, first, scaled;
    QElapsedTimer timer;
    const LogoBox box = logoBox(PrinterWidth::Mm58);
    for (int i = -10; i < runs; ++i) {
        timer.start();
        const QByteArray bytes = QCoro::waitFor(service.renderBill(order, std::nullopt));
        const double renderMs = timer.nsecsElapsed() / 1e6;

        timer.start();
        sink.write(sample);
        sink.flush();
        const double writeMs = timer.nsecsElapsed() / 1e6;

        // Branding drops the logo cache: the next render prepares the raster again.
        QCoro::waitFor(service.setRestaurantBranding(QStringLiteral("Spice Route"), logoUrl, false));
        timer.start();
        const QByteArray fresh = QCoro::waitFor(service.renderBill(order, std::nullopt));
        const double firstMs = timer.nsecsElapsed() / 1e6;

        timer.start();
        const QImage decoded = QImage::fromData(fetcher->bytes);
        const QImage small = decoded.scaled(box.width, box.height, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        const double scaleMs = timer.nsecsElapsed() / 1e6;

        if (bytes.size() != sample.size() || fresh.size() != sample.size() || small.isNull())
            return 1;
        if (i < 0)
            continue;
        rendered.push_back(renderMs);
        written.push_back(writeMs);
        first.push_back(firstMs);
        scaled.push_back(scaleMs);
    }
    report("bill", rendered, written, "write", 3);
    report("first", first, scaled, "scale", 2);
    return 0;
}
