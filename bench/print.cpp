// Cost of printing a receipt, in one run:
//
//   bench_print [runs] [--dir PATH]     (default 200)
//
// "bill": rendering a 40-line bill with a logo through PrinterService, as the
// print queue's job does when its turn comes (the logo prepared once and kept),
// beside writing the same bytes to a file in the working folder and flushing
// it; aim at most 3x. That write is a floor of some tens of microseconds, so
// the ratio says as much about the machine as about the render; the bill also
// has an aim a user would notice: the render runs on the UI thread, and at the
// 99th percentile it stays under 16 ms, one frame of a 60 Hz screen, so
// printing a bill never makes the screen stutter (the paper itself takes the
// printer a second or more).
// "first": the first render of a bill after the branding changed, with the
// logo fetched (from memory), decoded, blended, scaled and thresholded on the
// worker, beside a bare decode and QImage::scaled of the same picture to the
// same box; aim at most 2x.
// Each round runs both sides of a comparison, alternating which goes first,
// after a warm-up; medians and 99th percentiles. Only an optimised build gives
// meaningful ratios.

#include <cstdio>
#include <functional>
#include <vector>

#include <QBuffer>
#include <QCoroTask>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include "core/platform/clock.h"
#include "core/platform/preferences_store.h"
#include "core/printer/printer_channel.h"
#include "core/printer/printer_service.h"
#include "core/printer/printer_timers.h"
#include "core/printer/receipt_logo.h"
#include "support/bench_support.h"

using namespace brivanta;
using namespace brivanta::bench;

namespace {

const QString printBenchLogoUrl = QStringLiteral("https://cdn.example.test/logo.png");

//! A host that takes every document at once.
class PrintBenchSinkHost : public PrinterChannel
{
public:
    QCoro::Task<JsonValue> invokeMethod(QString method, JsonValue) override { co_return JsonValue(method != PrinterChannelMethods::getConnectedPrinterName); }
};

class PrintBenchMemoryLogo : public ReceiptLogoFetcher
{
public:
    QByteArray bytes;
    QCoro::Task<std::optional<QByteArray>> fetch(QUrl, qint64) override
    {
        // A copy: co_return of a member would move the member out.
        std::optional<QByteArray> copy = bytes;
        co_return copy;
    }
};

//! A 900 × 450 picture with a gradient, shapes and transparency.
QByteArray printBenchLogoPng()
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

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    setProgramName("bench_print");
    dropDebugLines();
    const int runs = std::max(5, countArgument(argc, argv, 200));
    WorkFolder folder("print", dirArgument(argc, argv));

    auto fetcher = std::make_shared<PrintBenchMemoryLogo>();
    fetcher->bytes = printBenchLogoPng();
    PrinterServiceOptions options;
    options.statusPollInterval = std::chrono::hours(1);
    options.reconnectLoopInterval = std::chrono::hours(1);
    PrinterService service(PrinterService::Dependencies{.preferences = std::make_shared<InMemoryPreferencesStore>(),
                                                        .channel = std::make_shared<PrintBenchSinkHost>(),
                                                        .timers = std::make_shared<QtPrinterTimerSource>(),
                                                        .clock = std::make_shared<Clock>(),
                                                        .logoFetcher = fetcher,
                                                        .options = options});
    finish(service.setRestaurantBranding(QStringLiteral("Spice Route"), printBenchLogoUrl, false));
    const ReceiptOrder order = fortyLineOrder();

    QFile sink(folder.filePath(QStringLiteral("bytes.bin")));
    if (!sink.open(QIODevice::WriteOnly))
        die(QStringLiteral("cannot write %1").arg(sink.fileName()));
    const QByteArray sample = finish(service.renderBill(order, std::nullopt));
    if (!sample.contains("\x1d\x76\x30"))
        die(QStringLiteral("the bill has no logo"));
    std::printf("bill: %lld bytes, %d runs\n\n", static_cast<long long>(sample.size()), runs);

    const LogoBox box = logoBox(PrinterWidth::Mm58);
    std::vector<qint64> rendered, written, first, scaled;
    for (int i = -10; i < runs; ++i) {
        qint64 renderNs = 0;
        qint64 writeNs = 0;
        QByteArray bytes;
        const auto render = [&] { renderNs = timed([&] { bytes = finish(service.renderBill(order, std::nullopt)); }); };
        const auto write = [&] {
            writeNs = timed([&] {
                sink.write(sample);
                sink.flush();
            });
        };
        inTurn(i, render, write);

        // Branding drops the logo cache: the next render prepares the logo again.
        finish(service.setRestaurantBranding(QStringLiteral("Spice Route"), printBenchLogoUrl, false));
        qint64 firstNs = 0;
        qint64 scaleNs = 0;
        QByteArray fresh;
        QImage small;
        const auto renderFirst = [&] { firstNs = timed([&] { fresh = finish(service.renderBill(order, std::nullopt)); }); };
        const auto scale = [&] {
            scaleNs = timed([&] {
                const QImage decoded = QImage::fromData(fetcher->bytes);
                small = decoded.scaled(box.width, box.height, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            });
        };
        inTurn(i, scale, renderFirst);

        if (bytes != sample || fresh != sample || small.isNull())
            die(QStringLiteral("a render differs from the first one"));
        if (i < 0)
            continue;
        rendered.push_back(renderNs);
        written.push_back(writeNs);
        first.push_back(firstNs);
        scaled.push_back(scaleNs);
    }
    printComparisonHeader("ms");
    const Stats bill = statsOf(rendered, 1e6);
    bool within = printComparison("bill (render vs write)", bill, statsOf(written, 1e6), 3);
    within = printComparison("first (logo vs scale)", statsOf(first, 1e6), statsOf(scaled, 1e6), 2) && within;
    // The write beside the bill is a floor of tens of microseconds: the ratio
    // measures the machine as much as the render. A user notices the render
    // only if it holds the UI thread past a frame.
    constexpr double BillFrameMs = 16.0;
    const bool billWithinFrame = bill.p99 < BillFrameMs;
    std::printf("bill render: p99 %.2f ms (aim: under %.0f ms, one frame of a 60 Hz screen, so a bill never stutters the screen: %s)\n",
                bill.p99, BillFrameMs, billWithinFrame ? "met" : "ABOVE");
    within = within && billWithinFrame;
    std::printf("%s\n", within ? "all within their aims" : "SOME ABOVE THEIR AIMS");
    return 0;
}
