/*
 * Reads the numbers embedded in tensor names. valuesInName strips the key, brackets and spaces,
 * then parses the comma-separated remainder. The two wrappers apply it to every input name that
 * holds the strides key and to every output name that holds the anchors key.
 */
#include "inference/NamedValues.h"

#include <QString>
#include <QStringList>

namespace {

const std::string kStrides = "strides=[";
const std::string kAnchors = "anchors=[";

bool contains(const std::string& name, const std::string& key)
{
    return name.find(key) != std::string::npos;
}

} // namespace

std::vector<float> valuesInName(const std::string& name, const std::string& key)
{
    QString text = QString::fromStdString(name);
    // For example, "strides=[8, 16,32]" with key "strides=[" becomes "8,16,32".
    text.remove(QString::fromStdString(key)).remove(QLatin1Char(']')).remove(QLatin1Char(' '));
    std::vector<float> values;
    // Empty parts are kept, so "strides=[]" yields a single value 0.
    for (const QString& part : text.split(QLatin1Char(','), Qt::KeepEmptyParts))
        values.push_back(part.toFloat());
    return values;
}

std::vector<float> stridesFromInputNames(const std::vector<std::string>& inputNames)
{
    std::vector<float> strides;
    for (const auto& name : inputNames) {
        if (!contains(name, kStrides))
            continue;
        const auto values = valuesInName(name, kStrides);
        // Strides found in several inputs are joined into one flat list.
        strides.insert(strides.end(), values.begin(), values.end());
    }
    return strides;
}

std::vector<std::vector<float>> anchorsFromOutputNames(const std::vector<std::string>& outputNames)
{
    std::vector<std::vector<float>> anchors;
    for (const auto& name : outputNames) {
        // Outputs without the key add no entry, so the position of a list in the result need not
        // equal its output's index.
        if (contains(name, kAnchors))
            anchors.push_back(valuesInName(name, kAnchors));
    }
    return anchors;
}
