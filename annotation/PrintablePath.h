#pragma once

#include <QByteArray>
#include <QString>

// File names as they are safe to print on a terminal or in a log. A name may
// hold line breaks or escape sequences that would move the cursor, recolour
// the terminal or forge a line of output; such a name is printed in double
// quotes with those characters escaped. Names without them print unchanged.

// The text unchanged when every character is printable; otherwise in double
// quotes, with \n, \r, \t, \\, \" and \xHH or \uHHHH for the other control
// and format characters.
[[nodiscard]] QString printablePath(const QString& path);

// A name as the file system holds it, in bytes, when they are not valid
// UTF-8: always quoted, the invalid bytes as \xHH, the rest as printablePath
// escapes it.
[[nodiscard]] QString printableNativePath(const QByteArray& bytes);

// Whether the bytes of a name round-trip through this program's text (valid
// UTF-8 on this system); names that do not cannot be opened through Qt.
[[nodiscard]] bool isDecodableFileName(const QByteArray& bytes);
