#pragma once

#include "view/EditMode.h"

#include <QColor>
#include <QIcon>
#include <QStandardItemModel>
#include <QString>
#include <QStringList>

#include <array>
#include <map>

class QGroupBox;
class QListView;
class QPoint;

// The name list beside the image: the class names (Default mode), the
// keypoint names of the class being keypoint-annotated (Keypoint mode) or the
// segmentation guides (Segmentation mode). The number keys 1 to 9 are bound to
// nine consecutive rows of the shown list; an icon shows each row's key and a
// check mark shows whether the selected annotation has the row's class.
//
// The list follows the editing mode of the view it serves (read through the
// reference given at construction); the widgets it shows its models in are
// optional, so the rules run without a window.
class ClassList {
public:
    using KeyIcons = std::array<QIcon, 10>;

    explicit ClassList(const EditMode& mode, KeyIcons keyIcons = loadKeyIcons());

    // The ten icons of the number keys from the program's resources: index 0
    // for a row without key, 1 (a yellow digit) to 9 for the keys.
    static KeyIcons loadKeyIcons();

    // The widgets the list is shown in: the list view, its group box (whose
    // title names the list) and the frame with the "New Entry" and "Clean List"
    // buttons. Any may be null.
    void attach(QListView* listView, QGroupBox* groupBox, QWidget* classesFrame);

    // Appends a row in the list's style; sorted, the model is then sorted by
    // text. The keys are then re-bound (rollKeys(0)).
    void addListRow(
        QStandardItemModel& model, const QString& name, const QColor& colour, bool checked, bool checkable, bool sort);

    // Binds keys 1 to 9 to the rows from start on, wrapping round the end of
    // the list. Rows before a negative start stay unbound. Nothing in
    // Segmentation mode, whose guide keys are fixed.
    void bindKeys(int start);
    // Moves the binding window by step rows, wrapping round.
    void rollKeys(int step);
    // Gives every row the current background and its colour made readable on
    // it (after a change of theme).
    void recolourRows();
    // Binds the hovered row (-1 for none) to digit.
    void bindHoveredRow(int row, int digit);

    // Adds the name as a class (replacing an equal row) and gives it key 1.
    void newClassEntry(const QString& name);
    // "Clean List": rebuilds the class list from the given class names.
    void cleanClassList(const QStringList& names);
    // Adds a row for every name that no class row matches exactly.
    void addUnknownClasses(const QStringList& names);
    // Checks the rows of the given class names and unchecks the others; a
    // class missing from the class list is added, checked. In Segmentation mode
    // the guide rows are checked instead and no row is added.
    void syncClassChecks(const QStringList& names);
    // Checks the keypoint rows named name and unchecks the others.
    void syncKeypointChecks(const QString& name);
    // Sets every class row unchecked.
    void uncheckClasses();

    // The class or keypoint name bound to number key digit; empty when unbound.
    QString className(int digit) const;
    QString keypointName(int digit) const;
    // The first row of the model whose text is name, or -1.
    static int findRow(const QStandardItemModel& model, const QString& name);
    // The row of the list view at a global screen position, or -1.
    int rowAt(const QPoint& global) const;

    // The mode's list in the widgets: the classes with title "Classes" and the
    // buttons shown, keys re-bound (the mode must be Default already).
    void showClasses();
    // The keypoint names of a class, in order, with title "Keypoints (class)";
    // key 1 on the first name.
    void showKeypoints(const QString& className, const QStringList& keypointNames);
    // The three segmentation guides, keys 1 to 3 fixed, title "Segmentation Guides".
    void showGuides();

    QStandardItemModel classModel;
    QStandardItemModel keypointModel;
    QStandardItemModel guideModel;
    int classKeyStart = 0;
    int keypointKeyStart = 0;
    std::map<int, QString> classKeyMap;
    std::map<int, QString> keypointKeyMap;
    KeyIcons keyIcons;

private:
    QStandardItemModel* boundModel(int** keyStart, std::map<int, QString>** keyMap);
    void appendClassRow(const QString& name, bool checked);
    void setTitle(const QString& title);

    const EditMode& mode_;
    QListView* listView_ = nullptr;
    QGroupBox* groupBox_ = nullptr;
    QWidget* classesFrame_ = nullptr;
};

// The class row colour of a name (its class colour, components truncated).
[[nodiscard]] QColor classRowColour(const QString& name);

// The contrast ratio of two colours by the web's accessibility rule: relative
// luminances L1 >= L2 give (L1 + 0.05) / (L2 + 0.05), from 1 to 21.
[[nodiscard]] double contrastRatio(const QColor& a, const QColor& b);

// A row's text colour: its class or keypoint colour, blended toward white or
// black just far enough that the text reaches the minimum contrast on the
// row's background, so the colour keeps its hue where it can and every name
// stays readable.
[[nodiscard]] QColor readableTextColour(const QColor& colour, const QColor& background, double minimum = 4.5);

// The background of every row of the name lists: dark grey for the dark
// theme (the default), light grey for the light one.
[[nodiscard]] QColor nameListRowBackground();
// Chooses the rows' background for the theme; rows made later get it, and
// ClassList::recolourRows() gives it to the rows there are.
void setNameListDarkRows(bool dark);
