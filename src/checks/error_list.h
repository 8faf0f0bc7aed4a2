#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace kalbrin {

// One entry of an error list: the id (" 《1201》 "), the code's text and the offending lines.
struct TErrMsgData {
    QString Err_ID;
    QString Err_Msg;
    QString Err_Dtl;
};
using PErrMsgData = TErrMsgData*;

// The error list that the page rules fill and the main window shows. The blocking flag of each
// code comes from the page data module's error-code table.
class TError {
public:
    TError();
    ~TError();
    TError(const TError&) = delete;
    TError& operator=(const TError&) = delete;

    bool CanDuplicate() const { return FCanDuplicate; }
    void setCanDuplicate(bool value) { FCanDuplicate = value; }
    int Count() const { return static_cast<int>(FList.size()); }
    bool FatalError() const { return FFatalError; }
    const QStringList& ErrorListY() const { return FErrorListY; }
    const QStringList& ErrorListN() const { return FErrorListN; }
    // Every entry as its id, two blanks, its message, CR, its detail and CR; one blank leads the text.
    QString ComposeErrorStr() const;

    void Clear();
    void Add(const QString& ID, const QString& Msg, const QString& Dtl);
    // Copies the entries of another list whose codes block the filing.
    void InportError(const TError& Errors);
    TError& ExportError() { return *this; }

    // The code inside an id: " 《1201》 " gives "1201".
    static QString GetStringId(const QString& str);
    // Cuts a message into pieces of at most 500 characters, never between the two halves of a
    // double-byte character of the ANSI code page.
    static QString WrapMessage(const QString& text);

    // Raises kalbrin::Exception for an index outside the list.
    PErrMsgData GetErrorMsg(int index) const;
    void SetErrorMsg(int index, const TErrMsgData& data);
    void setErrorListY(const QString& value) { FErrorListY.append(value); }
    void setErrorListN(const QString& value) { FErrorListN.append(value); }

private:
    std::vector<std::unique_ptr<TErrMsgData>> FList;
    bool FCanDuplicate = true;
    bool FFatalError = false;
    QStringList FErrorListY;
    QStringList FErrorListN;
};

} // namespace kalbrin
