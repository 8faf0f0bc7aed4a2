#pragma once

#include "services/version_control.h"

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QStringList>

namespace kalbrin {

class TGradBtn;
class TVyxCaption;

// The version dialog: the system's name, its version, the filing period and whom to ask for help.
// Made once at start-up (which writes the running version into the action log); the main window's
// version command shows it.
class TfrmVeriVersion final : public QDialog {
    Q_OBJECT
public:
    explicit TfrmVeriVersion(QWidget* parent = nullptr);

    QString ExecVersion;
    QString ServerVersion;
    TVersionControl VersionControl1;

    TVyxCaption* vcapNameHead;
    TVyxCaption* vcapName;
    TVyxCaption* vcapVersionHead;
    TVyxCaption* vcapVersion;
    TVyxCaption* vcapPeriodHead;
    TVyxCaption* vcapPeriod;
    TVyxCaption* vcapHelpHead;
    QList<TVyxCaption*> vcapHelp; // the six help lines
    TGradBtn* GradBtn1;
    TGradBtn* CloseButton;

    // " %3d年%3d月%3d日至%3d年%3d月%3d日" from the period's fixed first day and the deadline
    // (yyyMMdd, split three, two and two).
    static QString FilingPeriodText(const QString& periodEnd);
    // " 第 " + "%d.%.02d" of the major and minor parts + " 版".
    static QString VersionRowText(int major, int minor);
    // The six help lines.
    static QStringList HelpLines();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormCreate();
    void FormShow();
};

extern QPointer<TfrmVeriVersion> frmVeriVersion;

} // namespace kalbrin
