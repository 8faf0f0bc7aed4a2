/*
 * Fills the XML file "TAX.xml" with the program's identity, folders and update settings, then puts
 * a copy of the external launcher in the program folder and starts it on that file.
 * RunLeadingLauncher drives the whole path: it empties the shared document dmAllPages->XMLDoc,
 * takes the root binding from GetTAXLeading, writes the values through the child bindings, saves,
 * and only then touches the launcher. The setters write straight into the XML nodes they are bound
 * to. The save has to come before the start, because the launcher is given the saved file's path.
 */
#include "shell/launcher.h"

#include "checks/page_data_module.h"
#include "platform/app_paths.h"
#include "platform/exception.h"
#include "platform/replacing_file.h"
#include "platform/run_locks.h"
#include "platform/ui.h"
#include "services/message_boxes.h"
#include "services/startup_settings.h"
#include "shell/dll_whitelist.h"

#include <QFile>

namespace kalbrin {

namespace {

QString boolText(bool v)
{
    return v ? QStringLiteral("true") : QStringLiteral("false");
}

// Accepts more than boolText writes: "TRUE" and "1" count as true too, while any other text, the
// empty one included, reads as false.
bool textBool(const QString& text)
{
    return text.compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0 || text == QStringLiteral("1");
}

// Names the launcher that could not be put in place or started (the start-up logs its boxes).
void reportLauncherFailure(const QString& path)
{
    ShowError(QStringLiteral("無法啟動更新程式：\r\n") + path);
}

// Puts a copy of the launcher at copy, written whole under a name of its own and then renamed into
// place, so no start ever runs a copy half written. Gives the file that failed: the launcher when
// it cannot be read, the copy when it cannot be written; empty when the copy is in place.
QString copyLauncher(const QString& source, const QString& copy)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return source;
    const QByteArray bytes = in.readAll();
    // readAll reports no failure by itself and may give back only part of the file, so the
    // device's error state is what tells a broken read from a whole one.
    if (in.error() != QFileDevice::NoError)
        return source;
    try {
        WriteReplacingFile(copy, bytes, ReplaceMode::OwnerOnly);
    } catch (const FileWriteError&) {
        return copy;
    }
    // Keeps the launcher's own permissions and adds read, write and execute for the owner: a
    // source with mode 0644 gives a copy with 0744, which can be started.
    if (!QFile::setPermissions(copy, in.permissions() | QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                         QFileDevice::ExeOwner))
        return copy;
    return {};
}

} // namespace

bool TXMLChkItemType::FatalErr() const
{
    return textBool(node_->Attribute(QStringLiteral("FatalErr")));
}

void TXMLChkItemType::SetFatalErr(bool v) const
{
    node_->SetAttribute(QStringLiteral("FatalErr"), boolText(v));
}

// Adds first and fills afterwards: Add() without arguments appends an empty element, and the
// binding it returns refers to that element, so the setters change the document itself.
TXMLChkDirAuthType TXMLChkDirAuthList::Add(bool FatalErr, const QString& DirPath) const
{
    const TXMLChkDirAuthType item = Add();
    item.SetFatalErr(FatalErr);
    item.SetDirPath(DirPath);
    return item;
}

TXMLChkFileAuthType TXMLChkFileAuthList::Add(bool FatalErr, const QString& FilePath) const
{
    const TXMLChkFileAuthType item = Add();
    item.SetFatalErr(FatalErr);
    item.SetFilePath(FilePath);
    return item;
}

TXMLChkCompRegType TXMLChkCompRegList::Add(bool FatalErr, const QString& CompName, const QString& RegRoot,
                                           const QString& RegPath) const
{
    const TXMLChkCompRegType item = Add();
    item.SetFatalErr(FatalErr);
    item.SetCompName(CompName);
    item.SetRegRoot(RegRoot);
    item.SetRegPath(RegPath);
    return item;
}

TXMLChkCompVerType TXMLChkCompVerList::Add(bool FatalErr, const QString& CompName, const QString& CompVer,
                                           const QString& CompPath) const
{
    const TXMLChkCompVerType item = Add();
    item.SetFatalErr(FatalErr);
    item.SetCompName(CompName);
    item.SetCompVer(CompVer);
    item.SetCompPath(CompPath);
    return item;
}

bool TXMLSysInfoType::Debug() const
{
    return textBool(childText(u"Debug"));
}
void TXMLSysInfoType::SetDebug(bool v) const
{
    setChildText(u"Debug", boolText(v));
}
bool TXMLSysUpdateType::QuestionTag() const
{
    return textBool(childText(u"QuestionTag"));
}
void TXMLSysUpdateType::SetQuestionTag(bool v) const
{
    setChildText(u"QuestionTag", boolText(v));
}

QString LauncherCopyLock()
{
    return appPaths().parentDir + QStringLiteral(".LeadingXML.lock");
}

TXMLTAXLeadingType GetTAXLeading(TXMLDocument& document)
{
    const QString tag = QStringLiteral("TAXLeading");
    if (!document.Active())
        document.CreateDocumentElement(tag);
    const std::shared_ptr<TXMLNode>& root = document.DocumentElement();
    if (root->NodeName() != tag)
        throw Exception(QStringLiteral("根元素應為 TAXLeading，而非 ") + root->NodeName());
    return {root, root.get()};
}

QString FourthAncestorFolder(const QString& folder)
{
    // For "/a/b/c/d/e" the four steps give "/a/b/c/d/", "/a/b/c/", "/a/b/" and "/a/".
    QString path = IncludeTrailingSlash(folder);
    for (int i = 0; i < 4; ++i)
        path = ParentFolder(path);
    return path;
}

void RunLeadingLauncher()
{
    TXMLDocument& doc = dmAllPages->XMLDoc;
    // The document is shared, so it is emptied first; a root left by another use would make
    // GetTAXLeading throw.
    doc.Clear();
    const TXMLTAXLeadingType leading = GetTAXLeading(doc);

    const AppPaths& paths = appPaths();
    const TXMLSysInfoType info = leading.SysInfo();
    info.SetID(SysID);
    info.SetChineseName(SysTitle);
    info.SetVersion(SysVersion);
    info.SetVerDate(SysVerDate);
    info.SetExePath(paths.programDir);
    // The launcher expects this name whatever the program's own file is called.
    info.SetExeName(QStringLiteral("Kalbrin.exe"));
    info.SetDocPath(FourthAncestorFolder(paths.programDir));
    info.SetDBPath(paths.parentDir + QStringLiteral("DB/"));
    info.SetLibPath(paths.grandparentDir + QStringLiteral("LIB/"));
    info.SetDebug(false);

    const TXMLSysUpdateType update = leading.SysUpdate();
    update.SetUpdateURL(UpdateServiceURL + QStringLiteral("ver=") + SysVersion + QStringLiteral("&verdate=") +
                        SysVerDate);
    // Needs both parts: "proxy" and "8080" give "proxy:8080", but if either is empty an empty text
    // is written.
    update.SetProxyServer(!ProxyHost.isEmpty() && !ProxyPort.isEmpty() ? ProxyHost + u':' + ProxyPort : QString());
    update.SetHTTPResultType(QStringLiteral("2"));
    update.SetQuestionTag(true);

    doc.FileName = TempDir + QStringLiteral("TAX.xml");
    doc.SaveToFile();

    // A failed copy must not leave an old launcher to be started in its place.
    const QString source = paths.parentDir + QStringLiteral("LIB/Leading.exe");
    const QString copy = paths.programDir + QStringLiteral("LeadingXML.exe");
    // Held until the function returns, early returns included, so deleting, copying and starting
    // happen under one lock.
    const ExclusiveLock copying(LauncherCopyLock());
    ForceDeleteFile(copy);
    if (const QString failed = copyLauncher(source, copy); !failed.isEmpty()) {
        reportLauncherFailure(failed);
        return;
    }
    if (!ui().startProgram(copy, {doc.FileName}, false)) {
        reportLauncherFailure(copy);
        return;
    }
    ui().processEvents();
}

} // namespace kalbrin
