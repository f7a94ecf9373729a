#pragma once

#include <QMainWindow>

struct MainWindowUi;
class StatusBarView;

// The program's only top-level window: the editor panel as the single page of
// a tab widget, sized from the display density, with the File and Help menus,
// the help boxes, the about box and the logo. Remembers its current tab.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    const MainWindowUi& ui() const { return *ui_; }
    double displayScale() const { return displayScale_; }

    // The help boxes of the Help menu, by the name of the editor panel's
    // label whose tooltip holds the text.
    void showHelp(const QString& labelName);
    // Shows the window as it was left: maximised, or at its remembered place.
    void showRestored();
    // The View menu: the theme, the side panels, brightness and contrast.
    void setDarkTheme(bool dark);
    void setSidePanelsShown(bool shown);
    bool sidePanelsShown() const;
    // View > Confidence Floor…: asks for the floor and sets it on the panel.
    void askConfidenceFloor();
    void adjustBrightnessAndContrast();
    void showAbout();
    void openSettingsFile();

protected:
    // Closing asks the editor panel first; its Cancel keeps the window open.
    void closeEvent(QCloseEvent* event) override;
    // Once the window manager has framed the window, the frame is moved and
    // shrunk into the screen's available area if it sticks out.
    void showEvent(QShowEvent* event) override;

private:
    void setupUi();
    void createMenus();
    void setupStatusBar();
    // Sizes the window to fit the screen's available area.
    void fitToScreen();
    // Widens the left column to what its content needs at this scale.
    void fitLeftColumn();
    void addLogo(const QString& picturePath, int leftColumnWidth);
    void createViewMenu();
    // Video: "Track ids" and "Keep previous annotations".
    void createVideoMenu();
    // The window's geometry, the side panels and the splitters of the last run.
    void restoreLayout();
    void saveLayout() const;
    void keepOnScreen();

    MainWindowUi* ui_ = nullptr;
    StatusBarView* statusView_ = nullptr;
    double displayScale_ = 1.0;
    QAction* darkThemeAction_ = nullptr;
    QAction* sidePanelsAction_ = nullptr;
    bool restoredMaximised_ = false;
};
