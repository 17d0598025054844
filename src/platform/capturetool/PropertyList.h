#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace platform {

// Property lists: the value form that file attributes of captures carry. Reads the XML and the
// binary ("bplist00") formats and the old text form; writes XML.
namespace PropertyList {

struct Value {
    enum class Kind { Number, Boolean, Text, Data, Array, Dictionary, Other };
    Kind kind = Kind::Other;
    double number = 0;
    QString text;
    std::vector<Value> items;             // an array's elements, or a dictionary's values
    std::vector<QString> keys;            // a dictionary's keys, in the order of `items`
};

// None when the bytes are not a property list of a known format (or nest too deep, or unfold into
// too many values or too many bytes for their size).
std::optional<Value> parse(const QByteArray& bytes);

// An XML property list of one array of real numbers.
QByteArray numberArrayXml(const std::vector<double>& numbers);

} // namespace PropertyList

} // namespace platform
