// The one table of keys: the Hotkeys help box shows it with its two columns
// apart, and the README's "Keys in short" section is a copy of it.
#include "editor/KeyTable.h"

#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QFile>
#include <QFontMetricsF>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>

TEST(KeyTable, TheReadmeHoldsACopyOfTheTable)
{
    QFile readme(QString(LUMITAG_SOURCE_DIR) + "/README.md");
    ASSERT_TRUE(readme.open(QIODevice::ReadOnly | QIODevice::Text));
    const QString text = QString::fromUtf8(readme.readAll());
    const int section = text.indexOf("\n## Keys in short\n");
    ASSERT_GE(section, 0);
    const int start = text.indexOf("\n| ", section) + 1;
    int end = start;
    while (end < text.size() && text.at(end) == '|')
        end = text.indexOf('\n', end) + 1;
    EXPECT_EQ(text.mid(start, end - start).toStdString(), keyTableMarkdown().toStdString())
        << "Copy this table into the README's \"Keys in short\" section:\n"
        << keyTableMarkdown().toStdString();
}

TEST(KeyTable, HelpBoxColumnsStayApart)
{
    ASSERT_GE(keyTable().size(), 10u);
    QTextDocument document;
    document.setHtml(keyTableHtml());
    document.setTextWidth(700);
    QTextCursor cursor(&document);
    cursor.movePosition(QTextCursor::NextBlock); // past the title
    QTextTable* table = cursor.currentTable();
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->columns(), 2);
    ASSERT_EQ(table->rows(), static_cast<int>(keyTable().size()));
    QAbstractTextDocumentLayout* layout = document.documentLayout();
    QFont bold = document.defaultFont();
    bold.setBold(true);
    const QFontMetricsF metrics(bold);
    for (int row = 0; row < table->rows(); ++row) {
        const KeyRow& key = keyTable()[static_cast<std::size_t>(row)];
        SCOPED_TRACE(key.input.toStdString());
        const QTextBlock input = table->cellAt(row, 0).firstCursorPosition().block();
        const QTextBlock action = table->cellAt(row, 1).firstCursorPosition().block();
        EXPECT_EQ(input.text(), key.input);
        EXPECT_EQ(action.text(), key.action);
        // The input's text ends well before the action's column begins, and
        // it keeps to one line.
        const QRectF inputRect = layout->blockBoundingRect(input);
        const QRectF actionRect = layout->blockBoundingRect(action);
        EXPECT_GE(actionRect.left() - (inputRect.left() + metrics.horizontalAdvance(key.input)), 10.0);
        EXPECT_EQ(input.layout()->lineCount(), 1);
    }
}
