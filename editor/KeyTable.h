#pragma once

#include <QString>

#include <vector>

// The one table of the editor's keys and mouse input. The Hotkeys help box
// shows it, and the README's "Keys in short" section is a copy of it that a
// test compares. A new key goes here, and the README is then updated with
// keyTableMarkdown().
struct KeyRow {
    QString input; // plain text: "Ctrl+S", "W, A, S, D held + mouse"
    QString action;
};

[[nodiscard]] const std::vector<KeyRow>& keyTable();

// The table as rich text for the help box: two columns with room between them.
[[nodiscard]] QString keyTableHtml();

// The table as the README's Markdown table, header row included, one line a
// row, ending with a line break.
[[nodiscard]] QString keyTableMarkdown();
