#pragma once
// Every message box and input box of the main window goes through here, so that tests can
// answer them without a modal dialog. All boxes carry the application title "Quendra".

#include <QString>

#include <memory>
#include <optional>

class QWidget;

namespace quendra {

inline constexpr const char* kAppTitle = "Quendra";

// The answer to a question about something not yet saved.
struct TSaveAnswer
{
    enum TChoice { Save, DontSave, Cancel } Choice = Cancel;
    bool DontAskAgain = false;
};

class TUserDialogs
{
public:
    virtual ~TUserDialogs() = default;
    // An information message with one OK button.
    virtual void ShowMessage(QWidget* parent, const QString& text) = 0;
    // The standard error box: the message of an exception nobody caught, one OK button.
    virtual void ShowError(QWidget* parent, const QString& text) = 0;
    // A warning with Yes and No, No the default; true for Yes.
    virtual bool AskYesNo(QWidget* parent, const QString& text) = 0;
    // A question with "Speichern", "Nicht speichern" and "Abbrechen" (the default) and a check box
    // "Nicht mehr fragen"; closing the box cancels.
    virtual TSaveAnswer AskSave(QWidget* parent, const QString& text) = 0;
    // A text input box with OK and Cancel; nothing when cancelled.
    virtual std::optional<QString> InputQuery(QWidget* parent, const QString& prompt) = 0;
    // A file-save dialog with its filters (e.g. "Bitmap (*.bmp)", several apart by ";;"); a
    // name typed without extension gets DefaultSuffix, or the extension of the filter chosen. Asks
    // nothing about an existing file. Empty when cancelled.
    virtual QString GetSaveFileName(QWidget* parent, const QString& filter,
                                    const QString& defaultSuffix) = 0;
    // A file-open dialog with one filter, for an existing file. Empty when cancelled.
    virtual QString GetOpenFileName(QWidget* parent, const QString& filter);
};

// The dialogs in use; the real boxes unless a test installed others.
TUserDialogs& UserDialogs();
// Installs other dialogs (tests); an empty pointer restores the real boxes.
void SetUserDialogs(std::unique_ptr<TUserDialogs> dialogs);

} // namespace quendra
