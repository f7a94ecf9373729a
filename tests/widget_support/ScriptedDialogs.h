#pragma once

#include "app/ModalDialogs.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>

// Answers modal dialogs from a script, records what was shown, and fails the
// running test on a dialog that the script did not expect. Installed for the
// lifetime of the object.
class ScriptedDialogs final : public ModalDialogs {
public:
    struct Shown {
        QString kind; // "message", "openFileName", "saveFileName", "existingDirectory", "text" or "exec"
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QString title;
        QString text;
        QMessageBox::StandardButtons buttons;
    };

    ScriptedDialogs();
    ~ScriptedDialogs() override;

    void answerMessage(QMessageBox::StandardButton button) { messages_.push_back(button); }
    void answerOpenFile(const QString& path) { files_.push_back(path); }
    void answerSaveFile(const QString& path) { saveFiles_.push_back(path); }
    void answerDirectory(const QString& path) { directories_.push_back(path); }
    void answerText(const QString& text, bool ok = true) { texts_.push_back({ text, ok }); }
    // The handler may inspect and drive the dialog; its return value is the result code.
    void answerExec(std::function<int(QDialog*)> handler) { execs_.push_back(std::move(handler)); }

    const std::vector<Shown>& shown() const { return shown_; }
    bool allAnswersUsed() const
    {
        return messages_.empty() && files_.empty() && saveFiles_.empty() && directories_.empty() && texts_.empty()
            && execs_.empty();
    }

    QMessageBox::StandardButton message(QWidget* parent, QMessageBox::Icon icon, const QString& title,
        const QString& text, QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton) override;
    QString openFileName(
        QWidget* parent, const QString& caption, const QString& directory, const QString& filter) override;
    QString saveFileName(
        QWidget* parent, const QString& caption, const QString& directory, const QString& filter) override;
    QString existingDirectory(QWidget* parent, const QString& caption, const QString& directory) override;
    QString text(
        QWidget* parent, const QString& title, const QString& label, const QString& initial, bool* ok) override;
    int exec(QDialog* dialog) override;

private:
    std::deque<QMessageBox::StandardButton> messages_;
    std::deque<QString> files_;
    std::deque<QString> saveFiles_;
    std::deque<QString> directories_;
    std::deque<std::pair<QString, bool>> texts_;
    std::deque<std::function<int(QDialog*)>> execs_;
    std::vector<Shown> shown_;
};
