// Cost of turning a large menu reply into the POS models, and of searching the
// menu by name while the waiter types.
//
//   bench_menu [runs]     (default 15)
//
// The reply holds 5,000 items, a third of them with variations and add-ons.
// "build" is what the menu service does with a reply (parse the text, read
// every item with MenuItem::fromJson); it is printed beside a bare
// QJsonDocument::fromJson of the same bytes and is meant to stay within twice
// that. "search" filters every name, case-insensitively, by a query typed one
// character at a time; each keystroke is meant to stay under 2 ms. Figures are
// medians over the runs. Only an optimised build (CMAKE_BUILD_TYPE=Release)
// gives meaningful ratios: Qt's parser is always optimised, our code not in a
// debug build.

#include <algorithm>
#include <cstdio>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QStringList>

#include "core/utils/json.h"
#include "features/pos/models/menu_item.h"

using namespace Qt::StringLiterals;

using namespace brivanta;

namespace {

constexpr int ItemCount = 5000;

const QStringList Adjectives{u"Smoky"_s, u"Crispy"_s, u"Spicy"_s, u"Creamy"_s, u"Tandoori"_s, u"Garlic"_s, u"Classic"_s, u"Masala"_s};
const QStringList Dishes{u"Paneer Tikka"_s, u"Chicken Wings"_s, u"Veg Biryani"_s, u"Margherita Pizza"_s, u"Butter Chicken"_s,
                         u"Mango Lassi"_s, u"Chocolate Brownie"_s, u"Tomato Soup"_s, u"Fish Curry"_s, u"Latte"_s, u"Dal Makhani"_s};

JsonMap addonJson(int id, int n)
{
    JsonMap pivot;
    pivot.insert(u"price_override"_s, n % 2 == 0 ? JsonValue(15.0) : JsonValue(QCborValue::Null));
    pivot.insert(u"min_quantity"_s, 0);
    pivot.insert(u"max_quantity"_s, 3);
    pivot.insert(u"is_required"_s, false);
    pivot.insert(u"default_quantity"_s, 0);
    JsonMap addon;
    addon.insert(u"id"_s, id);
    addon.insert(u"name"_s, u"Extra topping %1"_s.arg(n));
    addon.insert(u"price"_s, 20.0 + n);
    addon.insert(u"is_available"_s, true);
    addon.insert(u"pivot"_s, pivot);
    return addon;
}

// The menu reply as the backend sends it: {"success": true, "data": [...]}.
QByteArray menuReply()
{
    JsonList data;
    for (int i = 1; i <= ItemCount; ++i) {
        const bool rich = i % 3 == 0;
        JsonMap item;
        item.insert(u"id"_s, i);
        const QString name = u"%1 %2 %3"_s.arg(Adjectives[i % Adjectives.size()], Dishes[i % Dishes.size()]).arg(i);
        item.insert(u"name"_s, name);
        item.insert(u"slug"_s, name.toLower().replace(u' ', u'-'));
        item.insert(u"description"_s, u"House recipe number %1, served hot with a side"_s.arg(i));
        item.insert(u"price"_s, 80.0 + (i % 40) * 7.5);
        item.insert(u"image_path"_s, u"https://cdn.example.test/menu/%1.jpg"_s.arg(i));
        item.insert(u"category_id"_s, 1 + i % 12);
        item.insert(u"is_available"_s, i % 17 != 0);
        item.insert(u"is_addon"_s, false);
        item.insert(u"has_variations"_s, rich);
        item.insert(u"variation_type_id"_s, rich ? JsonValue(1) : JsonValue(QCborValue::Null));
        item.insert(u"prep_time_minutes"_s, 5 + i % 20);
        JsonList variations;
        JsonList addons;
        if (rich) {
            for (int v = 0; v < 3; ++v) {
                JsonMap variation;
                variation.insert(u"id"_s, i * 10 + v);
                variation.insert(u"name"_s, QStringList{u"Regular"_s, u"Large"_s, u"Family"_s}[v]);
                variation.insert(u"price"_s, 100.0 + v * 40.0);
                variation.insert(u"is_available"_s, true);
                variation.insert(u"sort_order"_s, v);
                variations.append(variation);
            }
            for (int a = 0; a < 3; ++a)
                addons.append(addonJson(ItemCount + a + 1, a));
        }
        item.insert(u"variations"_s, variations);
        item.insert(u"addons"_s, addons);
        data.append(item);
    }
    JsonMap reply;
    reply.insert(u"success"_s, true);
    reply.insert(u"data"_s, data);
    return Json::write(reply);
}

// What the menu service does with a reply body.
QList<MenuItem> buildMenu(const QByteArray &reply)
{
    const JsonValue data = Json::parse(reply).toMap().value(u"data"_s);
    const JsonList list = data.toArray();
    QList<MenuItem> items;
    items.reserve(list.size());
    for (const JsonValue &element : list)
        items.append(MenuItem::fromJson(Json::asStringKeyedMap(element)));
    return items;
}

// The menu grid's filter: every item whose name holds the query, any case.
QList<qsizetype> search(const QList<MenuItem> &items, const QString &query)
{
    QList<qsizetype> hits;
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (items[i].name.contains(query, Qt::CaseInsensitive))
            hits.append(i);
    }
    return hits;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

double elapsedMs(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 15;

    const QByteArray reply = menuReply();
    std::vector<double> bare;
    std::vector<double> build;
    QList<MenuItem> menu;
    for (int run = 0; run < runs; ++run) {
        // Both sides include freeing their parse tree: the service drops it
        // once the models are built.
        QElapsedTimer timer;
        timer.start();
        bool isObject = false;
        {
            const QJsonDocument doc = QJsonDocument::fromJson(reply);
            isObject = doc.isObject();
        }
        bare.push_back(elapsedMs(timer));
        if (!isObject)
            return 1;

        timer.restart();
        QList<MenuItem> built = buildMenu(reply);
        build.push_back(elapsedMs(timer));
        // Freeing the previous run's models is not part of building these.
        menu.swap(built);
    }
    if (menu.size() != ItemCount)
        return 1;

    const QString typed = u"tandoori paneer"_s;
    std::vector<double> perKeystroke;
    double worst = 0.0;
    qsizetype lastHits = 0;
    for (int run = 0; run < runs; ++run) {
        for (qsizetype length = 1; length <= typed.size(); ++length) {
            const QString query = typed.left(length);
            QElapsedTimer timer;
            timer.start();
            lastHits = search(menu, query).size();
            const double ms = elapsedMs(timer);
            perKeystroke.push_back(ms);
            worst = std::max(worst, ms);
        }
    }

    const double bareMs = median(bare);
    const double buildMs = median(build);
    std::printf("menu reply: %d items, %.1f KiB, %d runs\n", ItemCount, reply.size() / 1024.0, runs);
    std::printf("  QJsonDocument::fromJson   %8.2f ms\n", bareMs);
    std::printf("  build menu models         %8.2f ms   (%.2fx, aim <= 2x)\n", buildMs, buildMs / bareMs);
    std::printf("search \"%s\" typed one character at a time (%lld hits at the end)\n", qPrintable(typed), qint64(lastHits));
    std::printf("  per keystroke, median     %8.3f ms   (aim < 2 ms)\n", median(perKeystroke));
    std::printf("  per keystroke, worst      %8.3f ms\n", worst);
    return 0;
}
