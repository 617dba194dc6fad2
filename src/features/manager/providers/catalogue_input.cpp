/*
 * Reads typed numbers in two steps: a strict check of the characters, then AppParser on the text
 * that passed, so what an editor accepts is settled before the conversion.
 */
#include "features/manager/providers/catalogue_input.h"

#include "core/utils/app_parser.h"

namespace brivanta::CatalogueInput {

namespace {

bool isInputDigit(QChar c)
{
    // ASCII digits alone; QChar::isDigit would also accept the digits of other scripts.
    return c >= u'0' && c <= u'9';
}

} // namespace

std::optional<double> parseDecimal(const QString &text)
{
    QString number = text.trimmed();
    const qsizetype start = number.startsWith(u'-') ? 1 : 0;
    int separators = 0;
    int digits = 0;
    for (qsizetype i = start; i < number.size(); ++i) {
        QChar &c = number[i];
        if (isInputDigit(c)) {
            ++digits;
        } else if (c == u'.' || c == u',') {
            ++separators;
            // Changed in place, so "12,5" reaches the parser as "12.5".
            c = u'.';
        } else {
            return std::nullopt;
        }
    }
    // "-" and "." hold no digit and "1,234.5" has two separators, so they are refused here; ".5"
    // passes.
    if (digits == 0 || separators > 1)
        return std::nullopt;
    return AppParser::parseDouble(number);
}

std::optional<qint64> parseWholeNumber(const QString &text)
{
    const QString number = text.trimmed();
    const qsizetype start = number.startsWith(u'-') ? 1 : 0;
    // Covers both an empty text and a lone "-".
    if (number.size() == start)
        return std::nullopt;
    for (qsizetype i = start; i < number.size(); ++i) {
        if (!isInputDigit(number.at(i)))
            return std::nullopt;
    }
    return AppParser::parseInt(number, false);
}

} // namespace brivanta::CatalogueInput
