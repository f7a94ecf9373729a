/*
 * Turns the text values that detector exporters store in a model's metadata into typed fields:
 * Python literals for names, kpt_shape and imgsz, and plain words for task, description and
 * end2end. Each parser makes its own Reader over the whole value and succeeds only when the reader
 * reaches the end after the literal, so trailing text makes the value unreadable.
 * readExportMetadata reads each key on its own and records an unreadable one in problems, leaving
 * that field at its default. The person keypoint names and skeleton are fixed tables built once on
 * first use.
 */
#include "inference/ExportMetadata.h"

#include <cctype>

namespace {

// Upper bound on a dict id and on a list's length; it bounds the vector parseNamesDict sizes from
// its largest id, so "{100000: 'x'}" makes 100001 names while any larger id is refused.
constexpr long long kLargestClassId = 100000;

// A cursor over Python literal text.
class Reader {
public:
    // Holds only a view, so the text must outlive the reader; each parser keeps its reader local
    // to the call.
    explicit Reader(std::string_view text)
        : text_(text)
    {
    }

    // Every token reader calls this first, so spaces, tabs and newlines are allowed between any
    // two tokens.
    void skipSpace()
    {
        while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_])))
            ++pos_;
    }

    // On a miss only the spaces are consumed, so callers can test several alternatives in turn at
    // the same place.
    bool take(char c)
    {
        skipSpace();
        if (pos_ < text_.size() && text_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }

    // Parsers call this after the closing bracket so that any text after the literal, other than
    // spaces, makes the whole value unreadable.
    bool atEnd()
    {
        skipSpace();
        return pos_ == text_.size();
    }

    // An optional sign, then decimal digits; a lone sign or no digits gives nothing, and leading
    // zeros are accepted.
    std::optional<long long> integer()
    {
        skipSpace();
        bool negative = false;
        if (pos_ < text_.size() && (text_[pos_] == '-' || text_[pos_] == '+'))
            negative = text_[pos_++] == '-';
        const std::size_t start = pos_;
        long long value = 0;
        while (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_]))) {
            // Refusing once the value passes a billion before another digit keeps it at most about
            // 10^10, far below the limit of long long; longer numbers count as malformed.
            if (value > 1000000000LL)
                return std::nullopt;
            value = value * 10 + (text_[pos_++] - '0');
        }
        if (pos_ == start)
            return std::nullopt;
        return negative ? -value : value;
    }

    // A single- or double-quoted Python string, its escapes resolved
    // (\\, \', \", \n, \t, \r, \xNN, \uNNNN, \UNNNNNNNN), as UTF-8.
    std::optional<std::string> quoted()
    {
        skipSpace();
        if (pos_ >= text_.size() || (text_[pos_] != '\'' && text_[pos_] != '"'))
            return std::nullopt;
        const char quote = text_[pos_++];
        std::string out;
        // Raw newlines inside the quotes are kept as they are, and the other quote character needs
        // no escape.
        while (pos_ < text_.size()) {
            const char c = text_[pos_++];
            if (c == quote)
                return out;
            if (c != '\\') {
                out += c;
                continue;
            }
            // A backslash as the last character leaves the escape incomplete, so the string is
            // unreadable.
            if (pos_ >= text_.size())
                return std::nullopt;
            const char e = text_[pos_++];
            if (!appendEscape(e, out))
                return std::nullopt;
        }
        // Reaching the end of the text without the closing quote makes the string unreadable.
        return std::nullopt;
    }

private:
    // The character an escape after a backslash stands for; false when a
    // numbered escape is cut short, not hexadecimal or beyond Unicode.
    bool appendEscape(char e, std::string& out)
    {
        switch (e) {
        case 'n':
            out += '\n';
            return true;
        case 't':
            out += '\t';
            return true;
        case 'r':
            out += '\r';
            return true;
        case 'x':
            return appendNumbered(2, out);
        case 'u':
            return appendNumbered(4, out);
        case 'U':
            return appendNumbered(8, out);
        default: // \\, \', \" and anything else stand for the character itself
            out += e;
            return true;
        }
    }

    // The code point of the next digits hexadecimal digits, as UTF-8.
    bool appendNumbered(std::size_t digits, std::string& out)
    {
        // Fewer than digits characters left means the escape was cut short.
        if (pos_ + digits > text_.size())
            return false;
        unsigned long code = 0;
        for (std::size_t k = 0; k < digits; ++k) {
            const char h = text_[pos_++];
            if (!std::isxdigit(static_cast<unsigned char>(h)))
                return false;
            // Hex letters of either case are folded to lower case before taking their value:
            // "\x41" gives 0x41, the letter A.
            code = code * 16
                + static_cast<unsigned long>(std::isdigit(static_cast<unsigned char>(h))
                        ? h - '0'
                        : std::tolower(static_cast<unsigned char>(h)) - 'a' + 10);
        }
        if (code > 0x10FFFF)
            return false;
        appendUtf8(out, code);
        return true;
    }

    // One to four bytes chosen by the range of the code point; U+00E9 falls in the two-byte range
    // and becomes 0xC3 0xA9.
    static void appendUtf8(std::string& out, unsigned long code)
    {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

} // namespace

// Example: "{0: 'cat', 2: 'dog'}" gives cat, 2, dog; "{}" gives an empty list, which is a value
// and not nothing.
std::optional<std::vector<std::string>> parseNamesDict(std::string_view text)
{
    Reader reader(text);
    if (!reader.take('{'))
        return std::nullopt;
    // std::map keeps the entries ordered by id, so rbegin gives the largest one; a repeated id
    // keeps its last name.
    std::map<long long, std::string> byId;
    // Entries separated by commas; a trailing comma is allowed.
    while (!reader.take('}')) {
        const auto id = reader.integer();
        if (!id || *id < 0 || *id > kLargestClassId || !reader.take(':'))
            return std::nullopt;
        auto name = reader.quoted();
        if (!name)
            return std::nullopt;
        byId[*id] = std::move(*name);
        // Without a comma the entry must be the last one, so two entries with no comma between
        // them fail.
        if (!reader.take(',')) {
            if (!reader.take('}'))
                return std::nullopt;
            break;
        }
    }
    if (!reader.atEnd())
        return std::nullopt;
    std::vector<std::string> names;
    if (!byId.empty()) {
        // The vector is sized from the largest id and filled with the ids' numbers first, so ids
        // the dict skips keep their number as their name.
        names.resize(static_cast<std::size_t>(byId.rbegin()->first) + 1);
        for (std::size_t id = 0; id < names.size(); ++id)
            names[id] = std::to_string(id);
        for (auto& [id, name] : byId)
            names[static_cast<std::size_t>(id)] = std::move(name);
    }
    return names;
}

std::optional<std::vector<std::string>> parseNamesLiteral(std::string_view text)
{
    Reader reader(text);
    // Anything not opening with '[' goes to parseNamesDict, which reads the text again from the
    // start with its own reader.
    if (!reader.take('['))
        return parseNamesDict(text);
    std::vector<std::string> names;
    // Names separated by commas; a trailing comma is allowed.
    while (!reader.take(']')) {
        auto name = reader.quoted();
        // The size check comes before the push, so a list can hold at most 100001 names.
        if (!name || names.size() > static_cast<std::size_t>(kLargestClassId))
            return std::nullopt;
        names.push_back(std::move(*name));
        if (!reader.take(',')) {
            if (!reader.take(']'))
                return std::nullopt;
            break;
        }
    }
    if (!reader.atEnd())
        return std::nullopt;
    return names;
}

// RT-DETR is tested first, so a description naming both families counts as RT-DETR; matching is by
// substring, so the words also count inside longer words.
DescribedModel describedModel(std::string_view description)
{
    std::string lower;
    for (const char c : description)
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower.find("rtdetr") != std::string::npos || lower.find("rt-detr") != std::string::npos)
        return DescribedModel::RtDetr;
    if (lower.find("yolo") != std::string::npos)
        return DescribedModel::Yolo;
    return DescribedModel::Unknown;
}

// Unlike the names literals, a trailing comma is refused here, since every comma must be followed
// by an integer; "[]" gives an empty list.
std::optional<std::vector<long long>> parseIntegerList(std::string_view text)
{
    Reader reader(text);
    if (!reader.take('['))
        return std::nullopt;
    std::vector<long long> values;
    if (reader.take(']'))
        return reader.atEnd() ? std::optional(values) : std::nullopt;
    do {
        const auto value = reader.integer();
        if (!value)
            return std::nullopt;
        values.push_back(*value);
    } while (reader.take(','));
    if (!reader.take(']') || !reader.atEnd())
        return std::nullopt;
    return values;
}

ExportMetadata readExportMetadata(const std::map<std::string, std::string>& metadata)
{
    // A key that is absent leaves its field at the default and adds no problem.
    ExportMetadata result;
    if (const auto it = metadata.find("names"); it != metadata.end()) {
        result.names = parseNamesLiteral(it->second);
        if (!result.names)
            result.problems.push_back("names");
    }
    if (const auto it = metadata.find("kpt_shape"); it != metadata.end()) {
        const auto shape = parseIntegerList(it->second);
        // "[17, 3]" gives 17 keypoints of three values each; a count above 1000, a third entry or
        // a value count other than 2 or 3 is a problem.
        if (shape && shape->size() == 2 && (*shape)[0] > 0 && (*shape)[0] <= 1000
            && ((*shape)[1] == 2 || (*shape)[1] == 3)) {
            result.keypointCount = static_cast<int>((*shape)[0]);
            result.keypointValues = static_cast<int>((*shape)[1]);
        } else {
            result.problems.push_back("kpt_shape");
        }
    }
    if (const auto it = metadata.find("task"); it != metadata.end())
        result.task = it->second;
    if (const auto it = metadata.find("description"); it != metadata.end())
        result.description = it->second;
    if (const auto it = metadata.find("end2end"); it != metadata.end()) {
        // Only these four spellings are understood; anything else leaves endToEnd empty and names
        // the key in problems.
        if (it->second == "True" || it->second == "true")
            result.endToEnd = true;
        else if (it->second == "False" || it->second == "false")
            result.endToEnd = false;
        else
            result.problems.push_back("end2end");
    }
    if (const auto it = metadata.find("imgsz"); it != metadata.end()) {
        const auto size = parseIntegerList(it->second);
        // The list is height first: "[480, 640]" gives height 480 and width 640; a one-number list
        // such as "[640]" is a problem, not a square.
        if (size && size->size() == 2 && (*size)[0] > 0 && (*size)[1] > 0 && (*size)[0] <= 16384
            && (*size)[1] <= 16384) {
            result.imageHeight = static_cast<int>((*size)[0]);
            result.imageWidth = static_cast<int>((*size)[1]);
        } else {
            result.problems.push_back("imgsz");
        }
    }
    return result;
}

const std::vector<std::string>& personKeypointNames()
{
    // A function-local static, built once on the first call and alive for the rest of the program,
    // so the returned reference stays valid.
    static const std::vector<std::string> names = { "nose", "left_eye", "right_eye", "left_ear", "right_ear",
        "left_shoulder", "right_shoulder", "left_elbow", "right_elbow", "left_wrist", "right_wrist", "left_hip",
        "right_hip", "left_knee", "right_knee", "left_ankle", "right_ankle" };
    return names;
}

const std::vector<std::pair<std::string, std::string>>& personSkeleton()
{
    // Built once by the lambda on the first call; the pairs are 1-based, so { 16, 14 } joins
    // names[15] and names[13], left_ankle and left_knee.
    static const std::vector<std::pair<std::string, std::string>> connections = [] {
        // The usual person skeleton, by 1-based keypoint number.
        const int pairs[][2] = { { 16, 14 }, { 14, 12 }, { 17, 15 }, { 15, 13 }, { 12, 13 }, { 6, 12 }, { 7, 13 },
            { 6, 7 }, { 6, 8 }, { 7, 9 }, { 8, 10 }, { 9, 11 }, { 2, 3 }, { 1, 2 }, { 1, 3 }, { 2, 4 }, { 3, 5 },
            { 4, 6 }, { 5, 7 } };
        std::vector<std::pair<std::string, std::string>> list;
        const auto& names = personKeypointNames();
        for (const auto& pair : pairs)
            list.emplace_back(names[pair[0] - 1], names[pair[1] - 1]);
        return list;
    }();
    return connections;
}
