// docs/ARCHITECTURE.md names classes, functions, files and folders in
// backticks; each of them must exist in the tree, so that the map cannot
// drift from the code unnoticed. Commands and patterns (texts with spaces,
// options, "…" and "<base>" placeholders) and the folders the scripts make
// (build*/, ~/.cache/...) are not names of the tree and are left out.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include <map>

namespace {

const QString kSource = QString(LUMITAG_SOURCE_DIR);

// The tree's sources: every text file outside build folders, the repository's
// metadata and the documents that describe it.
struct SourceTree {
    QStringList files; // relative paths
    QSet<QString> words; // identifiers in any file
    std::map<QString, QSet<QString>> wordsByStem; // file name up to its first dot -> identifiers in it
    QByteArray text; // every file, one after the other
};

SourceTree readTree()
{
    static const QRegularExpression skipped("^(build[^/]*|\\.git|docs|third_party)(/|$)|^README\\.md$");
    static const QRegularExpression textFile(
        "(\\.(h|cpp|cmake|txt|sh|py|json|ui|qrc|sbatch|yaml|supp|desktop|clang-tidy|clang-format)|CMakeLists\\.txt)$");
    static const QRegularExpression identifier("[A-Za-z_][A-Za-z0-9_]*");
    SourceTree tree;
    QDirIterator it(kSource, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = QDir(kSource).relativeFilePath(path);
        if (skipped.match(relative).hasMatch())
            continue;
        tree.files << relative;
        if (!textFile.match(relative).hasMatch() || QFileInfo(path).size() > (4 << 20))
            continue;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = file.readAll();
        tree.text += bytes + '\n';
        QSet<QString>& stemWords = tree.wordsByStem[QFileInfo(path).fileName().section('.', 0, 0)];
        auto matches = identifier.globalMatch(QString::fromUtf8(bytes));
        while (matches.hasNext()) {
            const QString word = matches.next().captured();
            tree.words.insert(word);
            stemWords.insert(word);
        }
    }
    return tree;
}

// True when the relative path (a file, a folder, a file without its .h or
// .cpp, or a pattern with *) exists.
bool pathExists(const SourceTree& tree, QString path)
{
    if (path.endsWith('/'))
        path.chop(1);
    const QRegularExpression pattern(
        "^" + QRegularExpression::escape(path).replace("\\*", "[^/]*") + "(\\.h|\\.cpp)?(/.*)?$");
    for (const QString& file : tree.files) {
        if (pattern.match(file).hasMatch())
            return true;
    }
    return false;
}

// Why the name in backticks is not in the tree, or an empty text.
QString missing(const SourceTree& tree, QString name)
{
    name.remove(QRegularExpression("<[^<>]*>$")); // Result<T>
    name.remove(QRegularExpression("\\(\\)$"));
    QString path;
    const int scope = name.indexOf("::");
    const int slash = name.lastIndexOf('/');
    if (slash >= 0 && (scope < 0 || slash < scope)) { // inference/AutoAnnotation::autoAnnotate
        path = scope < 0 ? name : name.left(scope);
        name = scope < 0 ? QString() : QFileInfo(path).fileName() + name.mid(scope);
        if (!pathExists(tree, path))
            return QString("no file or folder %1").arg(path);
    }
    if (name.isEmpty())
        return QString();
    static const QRegularExpression qualified("^[A-Za-z_][A-Za-z0-9_]*(::[A-Za-z_][A-Za-z0-9_]*)*$");
    if (!qualified.match(name).hasMatch()) {
        // A file name (DetectorDecoders.cpp, LumitagWidget*.cpp) or a name
        // the code spells (Lumitag.data).
        if (pathExists(tree, "*/" + name) || pathExists(tree, name) || tree.text.contains(name.toUtf8()))
            return QString();
        return QString("neither a file nor a text of the code");
    }
    const QStringList parts = name.split("::");
    for (const QString& part : parts) {
        if (!tree.words.contains(part))
            return QString("%1 appears nowhere in the code").arg(part);
    }
    // A member is declared or defined in its class's files (LumitagWidget*.cpp).
    for (int i = 1; i < parts.size(); ++i) {
        bool found = tree.text.contains((parts[i - 1] + "::" + parts[i]).toUtf8());
        for (const auto& [stem, words] : tree.wordsByStem)
            found = found || (stem.startsWith(parts[i - 1]) && words.contains(parts[i]));
        if (!found)
            return QString("%1 is not a member of %2").arg(parts[i], parts[i - 1]);
    }
    return QString();
}

} // namespace

TEST(ArchitectureMap, EveryNameInBackticksExists)
{
    QFile file(kSource + "/docs/ARCHITECTURE.md");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
    const QString text = QString::fromUtf8(file.readAll());
    const SourceTree tree = readTree();
    ASSERT_GT(tree.files.size(), 100) << "the source tree was not found";

    static const QRegularExpression backticks("`([^`\\n]+)`");
    int checked = 0;
    auto matches = backticks.globalMatch(text);
    while (matches.hasNext()) {
        const QString name = matches.next().captured(1);
        if (name.contains(' ') || name.contains(QChar(0x2026)) || name.startsWith('-') || name.contains("<base>")
            || name.startsWith("build") || name.startsWith('~'))
            continue;
        ++checked;
        const QString why = missing(tree, name);
        EXPECT_TRUE(why.isEmpty()) << "docs/ARCHITECTURE.md names `" << name.toStdString()
                                   << "`: " << why.toStdString();
    }
    EXPECT_GT(checked, 0) << "no names found in backticks";

    // The check itself: names that are not in the tree are caught. Each is
    // spelt in two pieces so that this file does not hold it.
    const QString inventedNames[] = { QString("LumitagWidget::noSuch") + "Member", QString("NoSuchClass") + "Anywhere",
        QString("annotation/NoSuch") + "File", QString("batch/BatchShard::noSuch") + "Function",
        QString("NoSuch") + "File.cpp" };
    for (const QString& invented : inventedNames)
        EXPECT_FALSE(missing(tree, invented).isEmpty()) << invented.toStdString();
}
