/*
 * Keeps message texts by code, reads and writes them as CSV, and resolves a code to its final
 * text. TMessageItems owns the entries and a second structure, index_, that points into them, so
 * each change of a code or of the entry list must update both. TMessagesManager looks in its own
 * entries first, then along the forward chain, and formats the text and raises OnGetMsg in the
 * catalogue where the search ends.
 */
#include "services/message_catalogue.h"

namespace kalbrin {

namespace {

QString indexKey(const QString& id)
{
    return AsciiUpper(DelphiTrim(id));
}

// "\n" (either case) in a stored text stands for a line break.
QString expandLineBreaks(QString text)
{
    return text.replace(QStringLiteral("\\n"), QStringLiteral("\r\n"), Qt::CaseInsensitive);
}

// A field of the catalogue file: quoted, with quotes inside doubled so that it reads back.
QString quoted(const QString& field)
{
    QString out = field;
    out.replace(u'"', QStringLiteral("\"\""));
    return u'"' + out + u'"';
}

} // namespace

// The check comes before any change, so a refused code leaves the entry as it was. The entry's own
// present code counts as taken too. The rebuild drops the old key from the index.
void TMessageItem::SetMsgID(const QString& value)
{
    const QString key = indexKey(value);
    if (owner_->index_.count(key) > 0)
        throw Exception(QStringLiteral("MsgID=\"") + value + QStringLiteral("\"已經存在."));
    id_ = key;
    owner_->RebuildIndex();
}

TMessageItem& TMessageItems::GetItems(int index) const
{
    if (index < 0 || index >= Count())
        throw ListIndexError(index);
    return *items_[static_cast<size_t>(index)];
}

// Duplicates are not refused here. Entries are held by pointer, so the returned reference and the
// index stay valid when the vector grows.
TMessageItem& TMessageItems::AddItem(const QString& id, const QString& text)
{
    auto item = std::make_unique<TMessageItem>(this);
    item->id_ = DelphiTrim(id);
    item->MsgText = TextToLines(text);
    TMessageItem& added = *item;
    items_.push_back(std::move(item));
    index_.emplace(indexKey(id), &added);
    return added;
}

TMessageItem* TMessageItems::FindItem(const QString& id) const
{
    // Among equal codes the first one added is found.
    const auto it = index_.find(indexKey(id));
    return it == index_.end() ? nullptr : it->second;
}

QString TMessageItems::GetMsg(const QString& id) const
{
    const TMessageItem* item = FindItem(id);
    return item ? DelphiTrim(item->MsgText.join(QStringLiteral("\r\n"))) : QString();
}

void TMessageItems::SetMsg(const QString& id, const QString& text)
{
    if (TMessageItem* item = FindItem(id))
        item->MsgText = TextToLines(text);
    else
        AddItem(id, text);
}

void TMessageItems::Clear()
{
    // The index goes first because it points into the entries. References and pointers handed out
    // earlier end here.
    index_.clear();
    items_.clear();
}

void TMessageItems::Assign(const TMessageItems& other)
{
    // Clearing would otherwise empty the source before it is copied.
    if (&other == this)
        return;
    Clear();
    for (const auto& item : other.items_) {
        auto copy = std::make_unique<TMessageItem>(this);
        copy->id_ = item->id_;
        copy->MsgText = item->MsgText;
        items_.push_back(std::move(copy));
    }
    RebuildIndex();
}

void TMessageItems::RebuildIndex()
{
    // No trimming is needed: every path that sets id_ stores it trimmed.
    index_.clear();
    for (const auto& item : items_)
        index_.emplace(AsciiUpper(item->id_), item.get());
}

void TMessageItems::addToCatalogue(const QString& id, const QString& text)
{
    // Unlike SetMsg, this extends an existing entry, so loading the same file twice doubles its
    // lines.
    if (TMessageItem* item = FindItem(id))
        item->MsgText.append(text);
    else
        AddItem(id, text);
}

void TMessageItems::LoadFromCSVFile(const QString& fileName, OptionalEncoding encoding)
{
    TCSVParser parser;
    parser.LoadFromFile(fileName, encoding.value_or(TextEncoding::Utf8));
    for (int i = 0; i < parser.Count(); ++i) {
        const TCSVParserColumns& line = parser.GetLine(i);
        if (line.Count() < 2)
            continue;
        addToCatalogue(line.GetColumn(0), expandLineBreaks(line.GetColumn(1)));
    }
}

void TMessageItems::LoadFromNewCSVFile(const QString& fileName, OptionalEncoding encoding)
{
    TCSVNewParser parser;
    parser.loadFromFile(fileName, encoding.value_or(TextEncoding::Utf8), QStringLiteral(","));
    for (int i = 0; i < parser.RowCount(); ++i) {
        const QStringList& row = *parser.getRow(i);
        if (row.size() < 2)
            continue;
        // Puts back the commas the split removed: a row A1,b,c yields the text "b,c".
        addToCatalogue(row[0], row.mid(1).join(u','));
    }
}

void TMessageItems::SaveToCSVFile(const QString& fileName, OptionalEncoding encoding, bool writeBOM) const
{
    // An entry with two lines becomes two rows with the same code, which LoadFromCSVFile gathers
    // into one entry again; an entry without lines writes nothing. Reading back needs the same
    // encoding passed, as the loaders default to UTF-8.
    const TextEncoding e = encoding.value_or(TextEncoding::Ansi);
    QString text;
    for (const auto& item : items_)
        for (const QString& line : item->MsgText)
            text += quoted(item->id_) + u',' + quoted(line) + QStringLiteral("\r\n");
    QByteArray bytes = writeBOM ? EncodingPreamble(e) : QByteArray();
    bytes += EncodeText(text, e);
    WriteFileReplacing(fileName, bytes);
}

void TMessagesManager::SetMsgForward(TMessagesManager* value)
{
    // The walk ends because this check keeps every chain free of loops. With A forwarding to B,
    // giving B the value A meets B on the second step and raises. Null ends forwarding. The target
    // is not owned and must outlive its use here.
    for (const TMessagesManager* p = value; p; p = p->forward_)
        if (p == this)
            throw Exception(QStringLiteral("不可指定已經在MsgForward列表內的元件."));
    forward_ = value;
}

QString TMessagesManager::GetMsg(const QString& msgID) const
{
    return getMsg(msgID, nullptr);
}

QString TMessagesManager::GetMsg(const QString& msgID, const QList<FormatArg>& args) const
{
    return getMsg(msgID, &args);
}

QStringList* TMessagesManager::GetMsgStrings(const QString& msgID)
{
    // Looks in this catalogue only. The pointer leads to the live lines, so edits through it show
    // in the next GetMsg.
    TMessageItem* item = items_.FindItem(msgID);
    return item ? &item->MsgText : nullptr;
}

QString TMessagesManager::getMsg(const QString& msgID, const QList<FormatArg>* args) const
{
    QString text;
    // Tests for the entry, not its text, so an empty text still counts as found and is not
    // forwarded.
    if (items_.FindItem(msgID)) {
        text = items_.GetMsg(msgID);
    } else if (forward_) {
        return forward_->getMsg(msgID, args);
    } else if (RaiseExceptionIfNotFound) {
        throw Exception(QStringLiteral("訊息MsgID=\"") + msgID + QStringLiteral("\"不存在."));
    }
    // With no arguments the text is not a format: a "%s" in it stays as it is.
    QString result = args && !args->isEmpty() ? DelphiFormatList(text, *args) : text;
    // Also runs for a missing code when nothing was raised, with an empty text; the handler can
    // replace result, which is passed by reference.
    if (OnGetMsg)
        OnGetMsg(this, DelphiTrim(msgID), text, args ? *args : QList<FormatArg>(), result);
    return result;
}

} // namespace kalbrin
