/*
 * Keeps the three item models of the name list (classes, keypoints of one class, segmentation
 * guides) and binds number keys 1 to 9 to a window of rows in whichever model the view's edit mode
 * selects. boundModel picks that model with its key start and key map, bindKeys sets the row icons
 * and the digit-to-name map, and the row-adding and showing methods re-run the binding after rows
 * change. Each row stores its own colour under a user role, so recolourRows can work out a
 * readable text colour again when the theme's row background changes. The widgets are optional and
 * each use checks them for null.
 */
#include "editor/ClassList.h"

#include "editor/GuideNames.h"
#include "view/Colours.h"

#include <QGroupBox>
#include <QListView>

#include <algorithm>
#include <cmath>
#include <set>

namespace {

// The rows' background: dark grey in the dark theme, light grey in the light one.
bool darkRows = true;
const QColor darkRowBackground(95, 95, 95, 255);
const QColor lightRowBackground(228, 228, 228, 255);
// Where a row keeps the colour of its class or keypoint, to be made readable
// again on another background.
constexpr int kRowColourRole = Qt::UserRole + 40;

// A std::set drops repeats and orders by QString's operator<, which compares UTF-16 code units, so
// {"dog", "cat", "dog"} gives {"cat", "dog"} and "Zebra" sorts before "ant".
QStringList distinctSorted(const QStringList& names)
{
    const std::set<QString> distinct(names.begin(), names.end());
    return QStringList(distinct.begin(), distinct.end());
}

void setAllChecks(QStandardItemModel& model, Qt::CheckState state)
{
    for (int row = 0; row < model.rowCount(); ++row)
        model.item(row)->setCheckState(state);
}

} // namespace

QColor classRowColour(const QString& name)
{
    return toQColor(classColour(name.toStdString(), 1.0));
}

ClassList::ClassList(const EditMode& mode, KeyIcons icons)
    : keyIcons(std::move(icons))
    , mode_(mode)
{
}

ClassList::KeyIcons ClassList::loadKeyIcons()
{
    KeyIcons icons;
    icons[0] = QIcon(":images/Void.png");
    icons[1] = QIcon(":images/1Y.png");
    // Keys 2 to 9 follow one resource path pattern; key 1 and the unbound icon have files of their
    // own.
    for (int key = 2; key <= 9; ++key)
        icons[key] = QIcon(QString(":images/%1.png").arg(key));
    return icons;
}

void ClassList::attach(QListView* listView, QGroupBox* groupBox, QWidget* classesFrame)
{
    listView_ = listView;
    groupBox_ = groupBox;
    classesFrame_ = classesFrame;
}

// The colour goes under kRowColourRole so recolourRows can recompute the foreground later.
// rollKeys(0) re-binds the model of the current mode, which need not be the model this row went
// into.
void ClassList::addListRow(
    QStandardItemModel& model, const QString& name, const QColor& colour, bool checked, bool checkable, bool sort)
{
    auto* item = new QStandardItem(name);
    item->setCheckable(checkable);
    item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    const QColor background = nameListRowBackground();
    item->setData(colour, kRowColourRole);
    item->setData(QBrush(background), Qt::BackgroundRole);
    item->setData(QBrush(readableTextColour(colour, background)), Qt::ForegroundRole);
    model.appendRow(item);
    // Sorting moves rows under the existing key start, so the key map must be rebuilt from it
    // afterwards.
    if (sort)
        model.sort(0, Qt::AscendingOrder);
    rollKeys(0);
}

// Segmentation mode gives null and leaves both out-parameters untouched, so bindKeys and rollKeys
// do nothing there and the guide keys stay as showGuides set them.
QStandardItemModel* ClassList::boundModel(int** keyStart, std::map<int, QString>** keyMap)
{
    switch (mode_) {
    case EditMode::Default:
    case EditMode::Vertex:
    case EditMode::Polygon:
    case EditMode::Brush:
    case EditMode::Eraser:
        // The outline modes keep the class list and its keys.
        *keyStart = &classKeyStart;
        *keyMap = &classKeyMap;
        return &classModel;
    case EditMode::Keypoint:
        *keyStart = &keypointKeyStart;
        *keyMap = &keypointKeyMap;
        return &keypointModel;
    case EditMode::Segmentation:
        break;
    }
    return nullptr;
}

// Every row first gets the unbound icon and the digit map is cleared, so no digit keeps a row that
// has left the window.
void ClassList::bindKeys(int start)
{
    int* keyStart = nullptr;
    std::map<int, QString>* keyMap = nullptr;
    QStandardItemModel* model = boundModel(&keyStart, &keyMap);
    if (!model)
        return;
    *keyStart = start;
    keyMap->clear();
    const int rows = model->rowCount();
    for (int row = 0; row < rows; ++row)
        model->item(row)->setIcon(keyIcons[0]);
    // With 12 rows and start 10, key 1 is row 10, key 2 row 11, key 3 row 0 and key 9 row 6. With
    // 4 rows only keys 1 to 4 exist, and with no rows neither loop runs, so the remainder never
    // divides by zero.
    for (int row = 0; row < rows; ++row) {
        for (int key = 1; key <= 9 && key <= rows; ++key) {
            // The remainder keeps the sign of the dividend, so a window that
            // starts before row 0 leaves its first keys unbound.
            if (row != (start + key - 1) % rows)
                continue;
            model->item(row)->setIcon(keyIcons[key]);
            (*keyMap)[key] = model->item(row)->text();
            // Only key 1 scrolls, and only when the view shows this model.
            if (key == 1 && listView_ && listView_->model() == model)
                listView_->scrollTo(model->index(row, 0));
        }
    }
}

// The start wraps once in each direction: with 5 rows, start 4 and step +1 gives 0, while start 0
// and step -1 gives 4.
void ClassList::rollKeys(int step)
{
    int* keyStart = nullptr;
    std::map<int, QString>* keyMap = nullptr;
    QStandardItemModel* model = boundModel(&keyStart, &keyMap);
    if (!model)
        return;
    const int rows = model->rowCount();
    int start = *keyStart + step;
    if (start < 0)
        start += rows;
    bindKeys(start < rows ? start : start - rows);
}

// Row 3 with digit 5 gives start -1: key 1 is left unbound, key 2 goes to row 0 and key 5 to row
// 3.
void ClassList::bindHoveredRow(int row, int digit)
{
    bindKeys(row - (digit - 1));
}

void ClassList::appendClassRow(const QString& name, bool checked)
{
    addListRow(classModel, name, classRowColour(name), checked, false, true);
}

// The equal row is removed first so the name is not listed twice. Its row is looked up after
// appendClassRow has sorted the list, and rollKeys(0) then puts key 1 on it.
void ClassList::newClassEntry(const QString& name)
{
    const int existing = findRow(classModel, name);
    if (existing >= 0)
        classModel.removeRow(existing);
    appendClassRow(name, false);
    classKeyStart = findRow(classModel, name);
    rollKeys(0);
}

// bindKeys(0) starts the window at the first row of the current mode's model and rebuilds its key
// map.
void ClassList::cleanClassList(const QStringList& names)
{
    classModel.clear();
    classKeyMap.clear();
    keypointKeyMap.clear();
    for (const QString& name : distinctSorted(names))
        appendClassRow(name, false);
    bindKeys(0);
}

void ClassList::addUnknownClasses(const QStringList& names)
{
    for (const QString& name : distinctSorted(names)) {
        // The match is exact and case-sensitive, so "Car" gets its own row beside "car".
        if (findRow(classModel, name) < 0)
            appendClassRow(name, false);
    }
}

void ClassList::syncClassChecks(const QStringList& names)
{
    const bool guides = mode_ == EditMode::Segmentation;
    QStandardItemModel& model = guides ? guideModel : classModel;
    setAllChecks(model, Qt::Unchecked);
    for (const QString& name : names) {
        bool found = false;
        // The loop does not stop at the first match, so every row with the name is checked.
        for (int row = 0; row < model.rowCount(); ++row) {
            if (model.item(row)->text() == name) {
                model.item(row)->setCheckState(Qt::Checked);
                found = true;
            }
        }
        // The guide list is fixed; only the class list learns new names here.
        if (!found && !guides)
            appendClassRow(name, true);
    }
}

void ClassList::syncKeypointChecks(const QString& name)
{
    for (int row = 0; row < keypointModel.rowCount(); ++row) {
        QStandardItem* item = keypointModel.item(row);
        item->setCheckState(item->text() == name ? Qt::Checked : Qt::Unchecked);
    }
}

void ClassList::uncheckClasses()
{
    setAllChecks(classModel, Qt::Unchecked);
}

// An unbound digit gives an empty name, which callers take to mean no class.
QString ClassList::className(int digit) const
{
    const auto found = classKeyMap.find(digit);
    return found == classKeyMap.end() ? QString() : found->second;
}

QString ClassList::keypointName(int digit) const
{
    const auto found = keypointKeyMap.find(digit);
    return found == keypointKeyMap.end() ? QString() : found->second;
}

int ClassList::findRow(const QStandardItemModel& model, const QString& name)
{
    for (int row = 0; row < model.rowCount(); ++row) {
        if (model.item(row)->text() == name)
            return row;
    }
    return -1;
}

int ClassList::rowAt(const QPoint& global) const
{
    if (!listView_)
        return -1;
    // Off any row indexAt gives an invalid index, whose row() is -1.
    return listView_->indexAt(listView_->viewport()->mapFromGlobal(global)).row();
}

void ClassList::setTitle(const QString& title)
{
    if (groupBox_)
        groupBox_->setTitle(title);
}

void ClassList::showClasses()
{
    if (classesFrame_)
        classesFrame_->show();
    setTitle("Classes");
    if (listView_)
        listView_->setModel(&classModel);
    // classKeyStart is kept, so the class window comes back where it was before Keypoint mode.
    rollKeys(0);
}

void ClassList::showKeypoints(const QString& className, const QStringList& keypointNames)
{
    if (classesFrame_)
        classesFrame_->hide();
    setTitle("Keypoints (" + className + ")");
    keypointModel.clear();
    if (listView_)
        listView_->setModel(&keypointModel);
    for (int index = 0; index < keypointNames.size(); ++index)
        addListRow(keypointModel, keypointNames[index], toQColor(keypointColour(index)), false, false, false);
    keypointKeyStart = 0;
    rollKeys(0);
}

void ClassList::showGuides()
{
    setTitle("Segmentation Guides");
    guideModel.clear();
    const QStringList guides { GuideNames::Object, GuideNames::Background, GuideNames::DeleteSelected };
    for (const QString& guide : guides)
        addListRow(guideModel, guide, classRowColour(guide), false, false, false);
    for (int row = 0; row < guides.size(); ++row)
        guideModel.item(row)->setIcon(keyIcons[row + 1]);
    if (listView_)
        listView_->setModel(&guideModel);
}

namespace {

double channelLuminance(double value)
{
    // This undoes the sRGB gamma of one channel in 0 to 1, for example 1.0 gives 1.0 and 0.5 gives
    // about 0.214.
    return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

double relativeLuminance(const QColor& colour)
{
    // The weights add up to 1, so white gives 1 and black gives 0.
    return 0.2126 * channelLuminance(colour.redF()) + 0.7152 * channelLuminance(colour.greenF())
        + 0.0722 * channelLuminance(colour.blueF());
}

QColor blend(const QColor& from, const QColor& to, double t)
{
    // Each channel is interpolated and rounded: 100 toward 255 at t = 0.5 gives 177.5, which
    // rounds to 178. The result is opaque, whatever the alpha of either colour.
    const auto mix = [t](int a, int b) { return static_cast<int>(std::lround(a + (b - a) * t)); };
    return QColor(mix(from.red(), to.red()), mix(from.green(), to.green()), mix(from.blue(), to.blue()));
}

} // namespace

double contrastRatio(const QColor& a, const QColor& b)
{
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    // White on black gives 1.05 / 0.05 = 21, and any colour on itself gives 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor readableTextColour(const QColor& colour, const QColor& background, double minimum)
{
    if (contrastRatio(colour, background) >= minimum)
        return colour;
    // The smallest step toward white or toward black that is enough.
    for (int step = 1; step <= 20; ++step) {
        const double t = step / 20.0;
        for (const QColor& end : { QColor(Qt::white), QColor(Qt::black) }) {
            const QColor candidate = blend(colour, end, t);
            if (contrastRatio(candidate, background) >= minimum)
                return candidate;
        }
    }
    const QColor white(Qt::white);
    const QColor black(Qt::black);
    // This is reached only when neither pure white nor pure black meets the minimum; the one with
    // more contrast is returned.
    return contrastRatio(white, background) >= contrastRatio(black, background) ? white : black;
}

QColor nameListRowBackground()
{
    // darkRows is a file-level flag shared by every ClassList. Changing it does not touch rows
    // that already exist.
    return darkRows ? darkRowBackground : lightRowBackground;
}

void setNameListDarkRows(bool dark)
{
    darkRows = dark;
}

void ClassList::recolourRows()
{
    const QColor background = nameListRowBackground();
    // All three models are recoloured, including those not on show, so a list that is switched to
    // later already matches the theme.
    for (QStandardItemModel* model : { &classModel, &keypointModel, &guideModel }) {
        for (int row = 0; row < model->rowCount(); ++row) {
            QStandardItem* item = model->item(row);
            const QVariant colour = item->data(kRowColourRole);
            item->setData(QBrush(background), Qt::BackgroundRole);
            if (colour.isValid())
                item->setData(QBrush(readableTextColour(colour.value<QColor>(), background)), Qt::ForegroundRole);
        }
    }
}
