/*
 * Each dialog call first appends a record of what it was asked to show to shown_, then takes the
 * oldest queued answer of its own kind. If that queue is empty, the call fails the running test
 * through ADD_FAILURE and returns a refusal (Cancel, an empty string with ok false, or Rejected),
 * so the code under test carries on as if the user cancelled. Answers must be queued through the
 * answer methods before the code that opens the dialogs runs, and in the order those dialogs
 * appear.
 */
#include "widget_support/ScriptedDialogs.h"

#include <gtest/gtest.h>

ScriptedDialogs::ScriptedDialogs()
{
    // From here until destruction every modal dialog of the program goes through this object; the
    // destructor clears the hook so nothing later reaches a destroyed object.
    setModalDialogs(this);
}

ScriptedDialogs::~ScriptedDialogs()
{
    setModalDialogs(nullptr);
}

QMessageBox::StandardButton ScriptedDialogs::message(QWidget*, QMessageBox::Icon icon, const QString& title,
    const QString& text, QMessageBox::StandardButtons buttons, QMessageBox::StandardButton)
{
    // The record is pushed before the queue is checked, so an unexpected dialog still appears in
    // shown().
    shown_.push_back({ "message", icon, title, text, buttons });
    if (messages_.empty()) {
        ADD_FAILURE() << "unexpected message box: " << text.toStdString();
        return QMessageBox::Cancel;
    }
    // The front is copied out before pop_front removes it from the deque.
    const auto answer = messages_.front();
    messages_.pop_front();
    return answer;
}

QString ScriptedDialogs::openFileName(QWidget*, const QString& caption, const QString& directory, const QString& filter)
{
    // Directory and filter are joined into the record's text with "|", so a folder "/tmp" and
    // filter "*.png" are recorded as "/tmp|*.png".
    shown_.push_back({ "openFileName", QMessageBox::NoIcon, caption, directory + "|" + filter, {} });
    if (files_.empty()) {
        ADD_FAILURE() << "unexpected file dialog: " << caption.toStdString();
        return QString();
    }
    const QString answer = files_.front();
    files_.pop_front();
    return answer;
}

QString ScriptedDialogs::saveFileName(QWidget*, const QString& caption, const QString& directory, const QString& filter)
{
    shown_.push_back({ "saveFileName", QMessageBox::NoIcon, caption, directory + "|" + filter, {} });
    if (saveFiles_.empty()) {
        ADD_FAILURE() << "unexpected save-file dialog: " << caption.toStdString();
        return QString();
    }
    const QString answer = saveFiles_.front();
    saveFiles_.pop_front();
    return answer;
}

QString ScriptedDialogs::existingDirectory(QWidget*, const QString& caption, const QString& directory)
{
    shown_.push_back({ "existingDirectory", QMessageBox::NoIcon, caption, directory, {} });
    if (directories_.empty()) {
        ADD_FAILURE() << "unexpected directory dialog: " << caption.toStdString();
        return QString();
    }
    const QString answer = directories_.front();
    directories_.pop_front();
    return answer;
}

QString ScriptedDialogs::text(QWidget*, const QString& title, const QString& label, const QString&, bool* ok)
{
    // For the input dialog the label is recorded; the initial text is neither recorded nor used.
    shown_.push_back({ "text", QMessageBox::NoIcon, title, label, {} });
    if (texts_.empty()) {
        ADD_FAILURE() << "unexpected input dialog: " << title.toStdString();
        // ok may be null; when it is given, false tells the caller the dialog was cancelled.
        if (ok)
            *ok = false;
        return QString();
    }
    const auto answer = texts_.front();
    texts_.pop_front();
    // The queued flag, not the text, decides ok, so answerText("x", false) returns "x" while
    // reporting a cancel.
    if (ok)
        *ok = answer.second;
    return answer.first;
}

int ScriptedDialogs::exec(QDialog* dialog)
{
    shown_.push_back({ "exec", QMessageBox::NoIcon, dialog->windowTitle(), QString(), {} });
    if (execs_.empty()) {
        ADD_FAILURE() << "unexpected dialog: " << dialog->windowTitle().toStdString();
        return QDialog::Rejected;
    }
    // The handler leaves the queue before it runs, so a dialog it opens in turn takes the next
    // queued answer.
    auto handler = std::move(execs_.front());
    execs_.pop_front();
    return handler(dialog);
}
