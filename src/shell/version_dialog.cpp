/*
 * Builds the version dialog once and fills its texts again at each show. The constructor makes the
 * rows and buttons, then calls FormCreate, which loads the version numbers and writes them to the
 * action log, so that entry is made even if the dialog never appears. A show event runs FormShow,
 * which sets the period, version and title, and then centres the window. The static text functions
 * touch no widget and can be called without a dialog.
 */
#include "shell/version_dialog.h"

#include "controls/grad_btn.h"
#include "controls/vyx_controls.h"
#include "kalbrin/build_settings.h"
#include "platform/delphi_text.h"
#include "reports/form_fonts.h"
#include "services/action_log.h"
#include "services/message_boxes.h"
#include "services/startup_settings.h"
#include "shell/startup.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QScreen>
#include <QVBoxLayout>

namespace kalbrin {

QPointer<TfrmVeriVersion> frmVeriVersion;

namespace {

QString settingText(const char* value)
{
    return QString::fromUtf8(value);
}

// Text that is no number counts as 0, so a short or empty date gives zeros in the period text
// instead of an error.
int number(const QString& text)
{
    return DelphiStrToIntDef(text, 0);
}

TVyxCaption* caption(QWidget* parent, const QString& name, Qt::Alignment alignment, const QColor& colour)
{
    auto* c = new TVyxCaption(parent);
    c->setObjectName(name);
    c->SetAutoSetCaption(false);
    c->SetAutoSize(false);
    c->SetAlignment(alignment);
    c->SetTransparent(false);
    c->SetColor(clSilver);
    c->SetBorderColor(clBlack);
    c->SetBorderWidth(1);
    c->setFont(FormFont(QStringLiteral("標楷體"), 19));
    c->setMinimumHeight(28);
    QPalette pal = c->palette();
    pal.setColor(QPalette::WindowText, colour);
    c->setPalette(pal);
    return c;
}

TGradBtn* button(QWidget* parent, const QString& name, const QString& text, const TGradBtnColours& design)
{
    auto* b = new TGradBtn(text, parent);
    b->setObjectName(name);
    b->setFont(FormFont(QStringLiteral("標楷體"), 19, true));
    b->setMinimumHeight(40);
    DressDialogButton(*b, design);
    return b;
}

} // namespace

// The year is cut from positions 0 to 2, the month from 3 and 4, the day from 5 and 6. "1150601"
// gives 115, 6 and 1, each padded with spaces to three places: "115年  6月  1日". The first day comes
// from the build settings; the caller passes the last.
QString TfrmVeriVersion::FilingPeriodText(const QString& periodEnd)
{
    const QString start = settingText(settings::FilingPeriodStart);
    return DelphiFormat(u" %3d年%3d月%3d日至%3d年%3d月%3d日",
                        {qint64(number(start.mid(0, 3))), qint64(number(start.mid(3, 2))),
                         qint64(number(start.mid(5, 2))), qint64(number(periodEnd.mid(0, 3))),
                         qint64(number(periodEnd.mid(3, 2))), qint64(number(periodEnd.mid(5, 2)))});
}

// The precision fills the minor part with zeros to two digits: 3 and 5 give " 第 3.05 版", 3 and 12
// give " 第 3.12 版".
QString TfrmVeriVersion::VersionRowText(int major, int minor)
{
    return QStringLiteral(" 第 ") + DelphiFormat(u"%d.%.02d", {qint64(major), qint64(minor)}) + QStringLiteral(" 版");
}

QStringList TfrmVeriVersion::HelpLines()
{
    return {QStringLiteral("稅務問題請洽各地區") + settingText(settings::ContactOffices) + QStringLiteral(" ") +
                settingText(settings::ContactOfficesPhone),
            settingText(settings::ContactSupportNotice),
            settingText(settings::ContactPhoneFiling) + QStringLiteral("　") +
                settingText(settings::ContactPhoneOffSeason),
            settingText(settings::ContactFax),
            settingText(settings::ContactEmail),
            QStringLiteral("網　　址: ") + settingText(settings::TaxAuthorityWebAddress)};
}

TfrmVeriVersion::TfrmVeriVersion(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("frmVeriVersion"));
    setWindowTitle(QStringLiteral("版本說明"));
    setModal(true);

    const QColor navy(0, 0, 128), darkGreen(0, 64, 0);
    const Qt::Alignment head = Qt::AlignHCenter;
    vcapNameHead = caption(this, QStringLiteral("vcapNameHead"), head, navy);
    vcapNameHead->SetCaption(QStringLiteral("系 統 名 稱"));
    vcapName = caption(this, QStringLiteral("vcapName"), Qt::AlignLeft, Qt::red);
    vcapVersionHead = caption(this, QStringLiteral("vcapVersionHead"), head, navy);
    vcapVersionHead->SetCaption(QStringLiteral("版 　 　 本"));
    vcapVersion = caption(this, QStringLiteral("vcapVersion"), Qt::AlignLeft, Qt::blue);
    vcapPeriodHead = caption(this, QStringLiteral("vcapPeriodHead"), head, navy);
    vcapPeriodHead->SetCaption(QStringLiteral("申 報 期 間"));
    vcapPeriod = caption(this, QStringLiteral("vcapPeriod"), Qt::AlignLeft, QColor(128, 128, 0));
    vcapHelpHead = caption(this, QStringLiteral("vcapHelpHead"), head, navy);
    vcapHelpHead->SetCaption(QStringLiteral("說 　 　 明"));
    const QStringList help = HelpLines();
    for (int i = 0; i < help.size(); ++i) {
        TVyxCaption* line = caption(this, QStringLiteral("vcapHelp%1").arg(i + 1), Qt::AlignLeft, darkGreen);
        line->SetCaption(help.at(i));
        vcapHelp << line;
    }
    GradBtn1 = button(this, QStringLiteral("GradBtn1"), QStringLiteral("版   本   檢   查"), kDialogActionColours);
    CloseButton = button(this, QStringLiteral("CloseButton"), QStringLiteral("結　　　　　束"), kDialogCloseColours);
    // Closing only hides the dialog, as WA_DeleteOnClose is not set here, so the same object can
    // be shown again.
    connect(CloseButton, &QPushButton::clicked, this, &QDialog::close);

    auto* layout = new QVBoxLayout(this);
    // A fixed border: the dialog keeps the size its rows need.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->setContentsMargins(5, 5, 5, 5);
    layout->setSpacing(6);
    auto* grid = new QGridLayout;
    grid->setSpacing(0);
    grid->setColumnMinimumWidth(0, 150);
    grid->setColumnStretch(1, 1);
    grid->addWidget(vcapNameHead, 0, 0);
    grid->addWidget(vcapName, 0, 1);
    grid->addWidget(vcapVersionHead, 1, 0);
    grid->addWidget(vcapVersion, 1, 1);
    grid->addWidget(vcapPeriodHead, 2, 0);
    grid->addWidget(vcapPeriod, 2, 1);
    // The heading spans as many rows as there are help lines: six lines fill rows 3 to 8, and a
    // line added to HelpLines is placed without a change here.
    grid->addWidget(vcapHelpHead, 3, 0, int(vcapHelp.size()), 1);
    for (int i = 0; i < vcapHelp.size(); ++i)
        grid->addWidget(vcapHelp.at(i), 3 + i, 1);
    layout->addLayout(grid);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(GradBtn1);
    buttons->addWidget(CloseButton);
    layout->addLayout(buttons);
    grid->setColumnMinimumWidth(1, 510);
    FormCreate();
}

// ExecVersion is formatted from what Loaded leaves, the log text from the values after
// ResetVersionInfo, so the order of these calls decides which numbers each one gets.
void TfrmVeriVersion::FormCreate()
{
    VersionControl1.Loaded();
    ExecVersion = DelphiFormat(
        u"%d.%.2d", {qint64(VersionControl1.FileVersionMajor()), qint64(VersionControl1.FileVersionMinor())});
    ServerVersion.clear();
    VersionControl1.ResetVersionInfo();
    // Major 3, minor 5, release 12 and build 34 become "3.05 0120034": release and build are
    // joined without a separator, padded to three and four digits.
    const QString version =
        DelphiFormat(u"%d.%.02d %.3d%.4d",
                     {qint64(VersionControl1.FileVersionMajor()), qint64(VersionControl1.FileVersionMinor()),
                      qint64(VersionControl1.FileVersionRelease()), qint64(VersionControl1.FileVersionBuild())});
    const QString line = QStringLiteral("執行版次: ") + ApplicationTitle() + QStringLiteral(" - 第 ") + version;
    WriteActionLog(line);
    // The list includes the program's own name, so 2 means exactly one argument. The box appears
    // while the constructor is still running.
    if (DebugMode && QCoreApplication::arguments().size() == 2) {
        ShowInfo(ApplicationTitle() + QStringLiteral("\r\r 第 ") + version + QStringLiteral(" 測試版"));
        WriteActionLog(line + QStringLiteral(" 測試版"));
    }
}

// These texts are set here and not in the constructor, so a deadline or title that changed after
// start-up is picked up at the next show.
void TfrmVeriVersion::FormShow()
{
    vcapPeriod->SetCaption(FilingPeriodText(FilingPeriodEnd));
    vcapVersion->SetCaption(VersionRowText(VersionControl1.FileVersionMajor(), VersionControl1.FileVersionMinor()));
    // The version check has nothing to ask; the close button takes the whole row.
    GradBtn1->hide();
    vcapName->SetCaption(QStringLiteral(" ") + ApplicationTitle());
}

void TfrmVeriVersion::showEvent(QShowEvent* event)
{
    FormShow();
    QDialog::showEvent(event);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // move takes the top left corner, hence the half sizes. In an area of 1920 by 1040 at the
        // origin the centre is (959, 519), and a dialog of 680 by 400 goes to (619, 319).
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
}

} // namespace kalbrin
