#pragma once

#include <QMainWindow>
#include <QPixmap>
#include <QString>

#include <memory>

class QAction;
class QLabel;
class QMdiArea;
class QMenu;

namespace kalbrin {

// The program's main window: a multiple-document frame whose menu starts every command.
class TQelVerifyForm final : public QMainWindow {
    Q_OBJECT
public:
    explicit TQelVerifyForm(QWidget* parent = nullptr);
    ~TQelVerifyForm() override;

    // The definition check's callback: shows its findings on the message board.
    void displayErrorMsg(QObject* Sender, const QString& Msg);

    // Menu handlers.
    void N3Click();
    void Print1Click();
    void N9Click();
    void Exit1Click();
    void N6Click();
    void N7Click();
    void N10Click();
    void N11Click();

    // The page checker's steps on their own; no command calls them (the verify command runs them
    // through the pipeline).
    void Clear();
    void Verify();
    // Binds the summary and detail layouts to the page checker; records no layout took raise the
    // list of their line numbers.
    void SetData();
    // Takes the page checker's blocking errors into the window's list and shows them, or says the
    // declaration has none.
    void InportError();
    // The lines no layout took, as SetData raises them (empty when there are none).
    static QString GarbageLinesText(const QString& ban, const QStringList& lineNumbers);

    // True while a command runs; a second one does not start inside it.
    bool CommandRunning() const { return commandRunning_; }

    // The last successful load of the verify command.
    int QelSfCount = 0;
    QString QelSfDataFileName;

    QMdiArea* ClientArea;
    QLabel* imgLogo;
    QMenu* MenuFunctions;
    QMenu* MenuHelp;
    QAction* N3;
    QAction* Print1;
    QAction* N9;
    QAction* Exit1;
    QAction* N6;
    QAction* N7;
    QAction* N10;
    QAction* N11;

    // The two text blocks of the background, line by line, as painted.
    static QStringList RightBlockLines();
    static QStringList LeftBlockLines();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormCreate();
    void runCommand(void (TQelVerifyForm::*step)());
    void verifyCommand();

    // The page checker and the error list of the verify command.
    struct CheckState;
    std::unique_ptr<CheckState> checks_;
    bool commandRunning_ = false;
};

// The picture drawn at the top left of the main window's background.
QPixmap LogoPicture();

extern TQelVerifyForm* QelVerifyForm;

// The caption the main window shows once a check found nothing to verify.
QString NoFileOpenCaption();

} // namespace kalbrin
