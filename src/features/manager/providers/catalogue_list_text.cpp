/*
 * Splits the text of a JSON array into its elements by moving one cursor over it once, without
 * building any values. elements() walks the commas and brackets of the outer array and hands each
 * element to the Scanner, which either skips it or, for an object, also notes where its top-level
 * "id" value lies. The results are offsets into the caller's text, so they are of use only
 * together with that same text.
 */
#include "features/manager/providers/catalogue_list_text.h"

namespace brivanta::CatalogueListText {

namespace {

class Scanner
{
public:
    explicit Scanner(QStringView text)
        : m_text(text)
    {
    }

    qsizetype position() const { return m_at; }
    bool atEnd() const { return m_at >= m_text.size(); }
    // Gives a null QChar at the end, which equals no bracket, comma or quote, so callers can
    // compare without testing atEnd() first.
    QChar peek() const { return atEnd() ? QChar() : m_text.at(m_at); }
    void advance() { ++m_at; }

    void skipSpace()
    {
        while (!atEnd()) {
            const char16_t c = m_text.at(m_at).unicode();
            if (c != u' ' && c != u'\n' && c != u'\r' && c != u'\t')
                return;
            ++m_at;
        }
    }

    bool expect(QChar c)
    {
        skipSpace();
        if (peek() != c)
            return false;
        ++m_at;
        return true;
    }

    //! Past the closing quote of the string that starts here.
    bool skipString()
    {
        ++m_at; // the opening quote
        while (!atEnd()) {
            const char16_t c = m_text.at(m_at).unicode();
            ++m_at;
            // The escaped character is jumped over unread, so \" does not close the string. After
            // a backslash at the very end the cursor stands one past the size, which is why
            // atEnd() tests with >=.
            if (c == u'\\')
                ++m_at;
            else if (c == u'"')
                return true;
        }
        return false;
    }

    //! Past the value that starts here (after white space).
    bool skipValue()
    {
        skipSpace();
        if (atEnd())
            return false;
        const char16_t c = peek().unicode();
        if (c == u'"')
            return skipString();
        if (c == u'{' || c == u'[') {
            // Braces and brackets share one count: {"a":[1]} goes 1, 2, 1, 0 and ends at the last
            // brace.
            int depth = 0;
            while (!atEnd()) {
                const char16_t d = peek().unicode();
                // Strings are skipped whole, so a bracket inside a name does not change the depth.
                if (d == u'"') {
                    if (!skipString())
                        return false;
                    continue;
                }
                ++m_at;
                if (d == u'{' || d == u'[') {
                    ++depth;
                } else if (d == u'}' || d == u']') {
                    if (--depth == 0)
                        return true;
                }
            }
            return false;
        }
        const qsizetype start = m_at;
        while (!atEnd()) {
            const char16_t d = peek().unicode();
            if (d == u',' || d == u']' || d == u'}' || d == u' ' || d == u'\n' || d == u'\r' || d == u'\t')
                break;
            ++m_at;
        }
        // An empty bare value is refused, which is what makes "[1,]" and "[,1]" fail.
        return m_at > start;
    }

    //! Reads an object's top-level keys up to its end, noting where "id" is.
    bool scanObject(Element &element)
    {
        ++m_at; // "{"
        skipSpace();
        if (peek() == u'}') {
            ++m_at;
            return true;
        }
        while (true) {
            skipSpace();
            if (peek() != u'"')
                return false;
            const qsizetype keyStart = m_at;
            if (!skipString())
                return false;
            // The key keeps its quotes and is compared as raw text, hence the quoted literal
            // below.
            const QStringView key = m_text.mid(keyStart, m_at - keyStart);
            if (!expect(u':'))
                return false;
            skipSpace();
            const qsizetype valueStart = m_at;
            if (!skipValue())
                return false;
            // The first "id" wins when the key is repeated. An "id" inside a nested object is not
            // seen, because skipValue() has passed over that object as a whole.
            if (key == u"\"id\"" && element.idStart < 0) {
                element.idStart = valueStart;
                element.idLength = m_at - valueStart;
            }
            skipSpace();
            if (peek() == u',') {
                ++m_at;
                continue;
            }
            if (peek() == u'}') {
                ++m_at;
                return true;
            }
            return false;
        }
    }

private:
    QStringView m_text;
    qsizetype m_at = 0;
};

} // namespace

std::optional<QList<Element>> elements(QStringView text)
{
    Scanner scanner(text);
    if (!scanner.expect(u'['))
        return std::nullopt;
    QList<Element> found;
    scanner.skipSpace();
    if (scanner.peek() == u']') {
        scanner.advance();
    } else {
        while (true) {
            scanner.skipSpace();
            Element element;
            element.start = scanner.position();
            if (scanner.peek() == u'{') {
                element.isObject = true;
                if (!scanner.scanObject(element))
                    return std::nullopt;
            } else if (!scanner.skipValue()) {
                return std::nullopt;
            }
            // For [{"id":7}] this gives start 1 and length 8, with idStart 7 and idLength 1.
            element.length = scanner.position() - element.start;
            found.append(element);
            scanner.skipSpace();
            if (scanner.peek() == u',') {
                scanner.advance();
                continue;
            }
            if (scanner.peek() == u']') {
                scanner.advance();
                break;
            }
            return std::nullopt;
        }
    }
    // Text after the closing bracket makes the whole input unusable, even though the elements
    // before it were read.
    scanner.skipSpace();
    if (!scanner.atEnd())
        return std::nullopt;
    return found;
}

} // namespace brivanta::CatalogueListText
