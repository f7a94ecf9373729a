/*
 * Makes file names printable. printablePath scans a QString for control, format, surrogate and
 * line or paragraph separator characters and, on finding one, quotes the whole name and escapes
 * each such character. printableNativePath walks raw bytes, escapes invalid UTF-8 bytes one at a
 * time and passes decoded characters through the same escaping.
 */
#include "annotation/PrintablePath.h"

#include <QFile>

namespace {

bool needsEscape(QChar c)
{
    switch (c.category()) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

void appendEscaped(QString& out, QChar c)
{
    // Backslash and quote are escaped only because the name is already quoted; on their own they
    // never make printablePath quote a name.
    switch (c.unicode()) {
    case '\n':
        out += QLatin1String("\\n");
        return;
    case '\r':
        out += QLatin1String("\\r");
        return;
    case '\t':
        out += QLatin1String("\\t");
        return;
    case '\\':
        out += QLatin1String("\\\\");
        return;
    case '"':
        out += QLatin1String("\\\"");
        return;
    default:
        break;
    }
    if (!needsEscape(c))
        out += c;
    else if (c.unicode() < 0x100)
        out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
    else
        out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
}

// The length of the valid UTF-8 sequence at bytes[i], or 0.
int validSequence(const QByteArray& bytes, int i)
{
    const auto byte = [&bytes](int k) { return static_cast<unsigned char>(bytes[k]); };
    const unsigned char lead = byte(i);
    int length = 0;
    unsigned minimum = 0;
    unsigned code = 0;
    if (lead < 0x80)
        return 1;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        minimum = 0x80;
        code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        minimum = 0x800;
        code = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        minimum = 0x10000;
        code = lead & 0x07;
    } else {
        return 0;
    }
    if (i + length > bytes.size())
        return 0;
    for (int k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (byte(i + k) & 0x3F);
    }
    // Overlong forms, code points past U+10FFFF and surrogates are rejected: C0 80 decodes to 0,
    // which is below the two-byte minimum 0x80, so the result is 0.
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

} // namespace

QString printablePath(const QString& path)
{
    bool plain = true;
    for (const QChar c : path) {
        if (needsEscape(c)) {
            plain = false;
            break;
        }
    }
    if (plain)
        return path;
    QString out = QStringLiteral("\"");
    for (const QChar c : path)
        appendEscaped(out, c);
    out += QLatin1Char('"');
    return out;
}

QString printableNativePath(const QByteArray& bytes)
{
    QString out = QStringLiteral("\"");
    // An invalid byte is escaped on its own and scanning resumes at the next byte, so one bad byte
    // does not swallow the valid text after it.
    for (int i = 0; i < bytes.size();) {
        const int length = validSequence(bytes, i);
        if (length == 0) {
            out += QStringLiteral("\\x%1").arg(static_cast<unsigned char>(bytes[i]), 2, 16, QLatin1Char('0'));
            ++i;
            continue;
        }
        for (const QChar c : QString::fromUtf8(bytes.constData() + i, length))
            appendEscaped(out, c);
        i += length;
    }
    out += QLatin1Char('"');
    return out;
}

bool isDecodableFileName(const QByteArray& bytes)
{
    // Decoding and then re-encoding must give back the very same bytes; a byte the local decoding
    // cannot represent comes back changed.
    return QFile::encodeName(QFile::decodeName(bytes)) == bytes;
}
