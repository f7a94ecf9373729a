/*
 * Writes and reads the two text files of a MOT sequence. motRowText and motSeqinfoText build one
 * ground-truth line and the ini text. parseMotGroundTruth and parseMotSeqinfo read them back: both
 * split the text into lines, trim each line and count lines from 1 for messages. Each stops at the
 * first bad line with a failure.
 */
#include "batch/MotDataset.h"

#include "batch/DatasetFormat.h"

#include <QDir>
#include <QStringList>

#include <cmath>
#include <limits>

namespace {

// Trims only spaces, tabs and carriage returns; trimming the last lets files with CRLF line ends
// parse.
std::string trimmed(std::string_view text)
{
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && (text[begin] == ' ' || text[begin] == '\t' || text[begin] == '\r'))
        ++begin;
    while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t' || text[end - 1] == '\r'))
        --end;
    return std::string(text.substr(begin, end - begin));
}

// A number as a whole; false when the text is not one number.
bool readNumber(const std::string& text, double* value)
{
    if (text.empty())
        return false;
    bool ok = false;
    *value = QString::fromStdString(text).toDouble(&ok);
    // Also rejects a value that is infinite or not a number, so every value kept is finite.
    return ok && std::isfinite(*value);
}

bool wholeInRange(double value, double low, double high)
{
    // Checking for a whole number inside the bounds lets the later cast to long long keep the
    // value exactly. For frames, 3.0 passes while 2.5 and 0 fail.
    return value == std::floor(value) && value >= low && value <= high;
}

// Text ending in a newline yields a last empty line, which both parsers skip as blank. Empty text
// yields one empty line.
std::vector<std::string_view> lines(std::string_view text)
{
    std::vector<std::string_view> result;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            result.push_back(text.substr(start));
            break;
        }
        result.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return result;
}

} // namespace

std::string motRowText(const MotRow& row)
{
    // conf is written as 1 for any positive value and 0 otherwise, so 0.7 becomes 1. It is
    // followed by three -1 fields.
    return std::to_string(row.frame) + "," + std::to_string(row.id) + "," + sixDecimals(row.left) + ","
        + sixDecimals(row.top) + "," + sixDecimals(row.width) + "," + sixDecimals(row.height) + ","
        + (row.conf > 0.0 ? "1" : "0") + ",-1,-1,-1\n";
}

std::string motSeqinfoText(const MotSequenceInfo& info)
{
    std::string text = "[Sequence]\n";
    text += "name=" + info.name.toStdString() + "\n";
    text += "imDir=" + info.imageFolder.toStdString() + "\n";
    // Six significant digits write 30 as "30" and 29.97 as "29.97".
    text += "frameRate=" + QString::number(info.frameRate, 'g', 6).toStdString() + "\n";
    text += "seqLength=" + std::to_string(info.length) + "\n";
    text += "imWidth=" + std::to_string(info.width) + "\n";
    text += "imHeight=" + std::to_string(info.height) + "\n";
    text += "imExt=" + info.imageSuffix.toStdString() + "\n";
    return text;
}

Result<std::vector<MotRow>> parseMotGroundTruth(std::string_view text)
{
    using Rows = Result<std::vector<MotRow>>;
    std::vector<MotRow> rows;
    int number = 0;
    for (const std::string_view line : lines(text)) {
        ++number;
        const std::string content = trimmed(line);
        if (content.empty())
            continue;
        const QStringList fields = QString::fromStdString(content).split(',');
        // Blank lines are counted too, so the number in a message matches the line in an editor.
        auto fail = [number](const QString& why) { return Rows::failure(QString("line %1: %2").arg(number).arg(why)); };
        if (fields.size() < 7)
            return fail(QString("%1 values; a MOT line has at least 7 (frame, id, left, top, width, height, conf)")
                            .arg(fields.size()));
        // Only the first seven fields are read, and any beyond them are ignored whatever they
        // hold.
        double values[7];
        for (int i = 0; i < 7; ++i) {
            if (!readNumber(trimmed(fields[i].toStdString()), &values[i]))
                return fail(QString("value %1 (\"%2\") is not a number").arg(i + 1).arg(fields[i].trimmed()));
        }
        if (!wholeInRange(values[0], 1, std::numeric_limits<int>::max()))
            return fail("the frame number is not a whole number from 1");
        if (!wholeInRange(values[1], 0, std::numeric_limits<int>::max()))
            return fail("the id is not a whole number from 0");
        // left and top may be zero or negative; only width and height must be above zero.
        if (!(values[4] > 0.0) || !(values[5] > 0.0))
            return fail("the box has no width or no height");
        MotRow row;
        row.frame = static_cast<long long>(values[0]);
        row.id = static_cast<long long>(values[1]);
        row.left = values[2];
        row.top = values[3];
        row.width = values[4];
        row.height = values[5];
        row.conf = values[6];
        rows.push_back(row);
    }
    return rows;
}

Result<MotSequenceInfo> parseMotSeqinfo(std::string_view text)
{
    using Info = Result<MotSequenceInfo>;
    MotSequenceInfo info;
    bool inSequence = false;
    int number = 0;
    for (const std::string_view line : lines(text)) {
        ++number;
        const std::string content = trimmed(line);
        // Lines starting with ';' or '#' are comments.
        if (content.empty() || content[0] == ';' || content[0] == '#')
            continue;
        if (content[0] == '[') {
            // Any other section header ends the Sequence section, and keys are ignored until
            // [Sequence] appears again.
            inSequence = content == "[Sequence]";
            continue;
        }
        const std::size_t equals = content.find('=');
        // Lines without '=' or outside the section are skipped, not failed.
        if (!inSequence || equals == std::string::npos)
            continue;
        const std::string key = trimmed(std::string_view(content).substr(0, equals));
        const QString value = QString::fromStdString(trimmed(std::string_view(content).substr(equals + 1)));
        auto fail = [number](const QString& why) { return Info::failure(QString("line %1: %2").arg(number).arg(why)); };
        bool ok = true;
        if (key == "name") {
            info.name = value;
        } else if (key == "imDir") {
            const QString cleaned = QDir::cleanPath(value);
            // cleanPath collapses inner "..", so "img1/../../x" becomes "../x" and fails, while
            // "a/../img1" becomes "img1" and is kept.
            if (value.isEmpty() || QDir::isAbsolutePath(value) || cleaned == ".." || cleaned.startsWith("../"))
                return fail(QString("imDir \"%1\" does not name a folder inside the sequence").arg(value));
            info.imageFolder = cleaned;
        } else if (key == "imExt") {
            // The suffix must start with a dot, hold no separator and be at most 16 characters
            // long.
            if (!value.startsWith('.') || value.contains('/') || value.contains('\\') || value.size() > 16)
                return fail(QString("imExt \"%1\" is not a file suffix such as .jpg").arg(value));
            info.imageSuffix = value;
        } else if (key == "frameRate") {
            info.frameRate = value.toDouble(&ok);
            ok = ok && std::isfinite(info.frameRate) && info.frameRate >= 0.0;
        } else if (key == "seqLength") {
            info.length = value.toLongLong(&ok);
            ok = ok && info.length >= 0;
        } else if (key == "imWidth") {
            info.width = value.toInt(&ok);
            ok = ok && info.width >= 0;
        } else if (key == "imHeight") {
            info.height = value.toInt(&ok);
            ok = ok && info.height >= 0;
        }
        // ok becomes false only through a number conversion or range check above; unknown keys
        // leave it true and are ignored.
        if (!ok)
            return fail(QString("%1 \"%2\" is not a number of its kind").arg(QString::fromStdString(key), value));
    }
    return info;
}
