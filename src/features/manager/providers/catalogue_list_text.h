#pragma once

#include <optional>

#include <QList>
#include <QStringView>

namespace brivanta {

// The stored text of a catalogue list, read without decoding it whole. A patch
// of one row in a menu of thousands then costs a scan of the text and the
// decoding of that row, not of every row.
namespace CatalogueListText {

struct Element
{
    qsizetype start = 0;  //!< offset of the element's first character
    qsizetype length = 0;
    bool isObject = false;
    qsizetype idStart = -1; //!< the raw value of the object's top-level "id"; -1 when it has none
    qsizetype idLength = 0;
};

//! The elements of a JSON array text, in order; none when the text is not one
//! JSON array (anything but white space around it, or unbalanced brackets or
//! quotes). Values are delimited, not validated: a row is checked when it is
//! decoded.
std::optional<QList<Element>> elements(QStringView text);

} // namespace CatalogueListText

} // namespace brivanta
