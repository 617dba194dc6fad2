#pragma once

#include <QByteArray>
#include <QLatin1StringView>
#include <QString>

#include <optional>

namespace brivanta::server {

//! Writes compact JSON straight into a byte buffer, one value after another, for
//! replies too large to build as a QJsonObject tree first (a tree of thousands of
//! orders costs more to build and serialise than the rows cost to read).
//!
//! The bytes are those QJsonDocument::toJson(Compact) gives for the same values, so
//! a client sees no difference between a streamed reply and a built one. That
//! includes the key order: QJsonObject sorts its keys, so callers write an
//! object's keys in ascending order.
class JsonWriter
{
public:
    explicit JsonWriter(QByteArray &out) : m_out(out) {}

    void beginObject();
    void endObject();
    void beginArray();
    void endArray();
    //! The key of the next value in the open object.
    void key(QLatin1StringView name);

    void null();
    void boolean(bool value);
    void integer(qint64 value);
    //! As Qt writes a double: integral values below 2^53 as integers, others in
    //! their shortest form, infinities and NaN as null.
    void number(double value);
    void string(const QString &value);
    //! An already serialised JSON value, written as it is.
    void raw(QByteArrayView json);
    //! Bytes in the buffer now (a writer filling pieces of a bounded size checks it).
    qsizetype size() const { return m_out.size(); }

    void field(QLatin1StringView name, bool value) { key(name); boolean(value); }
    void field(QLatin1StringView name, int value) { key(name); integer(value); }
    void field(QLatin1StringView name, qint64 value) { key(name); integer(value); }
    void field(QLatin1StringView name, double value) { key(name); number(value); }
    void field(QLatin1StringView name, const QString &value) { key(name); string(value); }
    void field(QLatin1StringView name, const std::optional<qint64> &value);
    void field(QLatin1StringView name, const std::optional<double> &value);
    void field(QLatin1StringView name, const std::optional<QString> &value);
    //! The key, then an array of the records, each written by its own write(out).
    template <class Records>
    void records(QLatin1StringView name, const Records &rows)
    {
        key(name);
        beginArray();
        for (const auto &row : rows)
            row.write(*this);
        endArray();
    }

private:
    //! Room for `bytes` more at the end of the buffer, made before appending.
    void makeRoom(qsizetype bytes)
    {
        if (m_out.capacity() - m_out.size() < bytes) [[unlikely]]
            grow(bytes);
    }
    void grow(qsizetype bytes);
    void separate()
    {
        if (m_needsComma)
            m_out += ',';
        m_needsComma = true;
    }

    QByteArray &m_out;
    bool m_needsComma = false;
};

} // namespace brivanta::server
