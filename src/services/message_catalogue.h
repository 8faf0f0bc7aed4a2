#pragma once

#include "platform/delphi_text.h"
#include "platform/exception.h"
#include "records/csv_parser.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace kalbrin {

class TMessageItems;
class TMessagesManager;

// One catalogue entry: a code and its text, one list item per line.
class TMessageItem {
public:
    explicit TMessageItem(TMessageItems* owner) : owner_(owner) {}

    const QString& MsgID() const { return id_; }
    // Sets the code trimmed and upper-cased; raises when that code is already in the catalogue.
    void SetMsgID(const QString& value);

    QStringList MsgText;

private:
    friend class TMessageItems;
    TMessageItems* owner_;
    QString id_;
};

// The entries of one catalogue, with an index from the upper-cased code to the entry.
class TMessageItems {
public:
    explicit TMessageItems(TMessagesManager* owner = nullptr) : owner_(owner) {}
    TMessageItems(const TMessageItems&) = delete;
    TMessageItems& operator=(const TMessageItems&) = delete;

    TMessagesManager* Owner() const { return owner_; }
    int Count() const { return static_cast<int>(items_.size()); }
    // Raises ListIndexError outside 0..Count()-1.
    TMessageItem& GetItems(int index) const;

    // Adds an entry whose code is the trimmed id (its case kept) and whose lines are the text
    // split at line breaks.
    TMessageItem& AddItem(const QString& id, const QString& text);
    // The entry of the trimmed, upper-cased id, or null.
    TMessageItem* FindItem(const QString& id) const;
    // The entry's lines joined with CR LF and trimmed; empty when missing.
    QString GetMsg(const QString& id) const;
    // Replaces an existing entry's lines, or adds an entry.
    void SetMsg(const QString& id, const QString& text);
    void Clear();
    // Copies id and text of every entry of another collection, replacing these.
    void Assign(const TMessageItems& other);
    void RebuildIndex();

    // Adds the lines of a catalogue CSV file (UTF-8 when no encoding is given). A repeated id
    // adds a line to its entry; "\n" in a text becomes a line break.
    void LoadFromCSVFile(const QString& fileName, OptionalEncoding encoding = std::nullopt);
    // The same from a plainly comma-split file: the text is every cell after the first.
    void LoadFromNewCSVFile(const QString& fileName, OptionalEncoding encoding = std::nullopt);
    // Writes one quoted line per text line (ANSI code page when no encoding is given).
    void SaveToCSVFile(const QString& fileName, OptionalEncoding encoding = std::nullopt, bool writeBOM = false) const;

private:
    friend class TMessageItem;
    void addToCatalogue(const QString& id, const QString& text);

    TMessagesManager* owner_;
    std::vector<std::unique_ptr<TMessageItem>> items_;
    std::multimap<QString, TMessageItem*> index_;
};

// The message catalogue: code -> text, with format arguments and forwarding of missing codes.
class TMessagesManager {
public:
    using GetMsgEvent = std::function<void(const TMessagesManager* sender, const QString& msgID, const QString& msgText,
                                           const QList<FormatArg>& args, QString& outputMsgText)>;

    TMessagesManager() : items_(this) {}
    TMessagesManager(const TMessagesManager&) = delete;
    TMessagesManager& operator=(const TMessagesManager&) = delete;

    TMessageItems& MsgItems() { return items_; }
    const TMessageItems& MsgItems() const { return items_; }
    void SetMsgItems(const TMessageItems& items) { items_.Assign(items); }

    TMessagesManager* MsgForward() const { return forward_; }
    // Raises when the new chain leads back to this catalogue; the old value stays then.
    void SetMsgForward(TMessagesManager* value);

    bool RaiseExceptionIfNotFound = false;
    QStringList Description;
    GetMsgEvent OnGetMsg;

    // The text, unformatted.
    QString GetMsg(const QString& msgID) const;
    // The text formatted with the arguments.
    QString GetMsg(const QString& msgID, const QList<FormatArg>& args) const;
    // The raw trimmed text: no forwarding, formatting or event.
    QString GetMsgText(const QString& msgID) const { return items_.GetMsg(msgID); }
    void SetMsgText(const QString& msgID, const QString& text) { items_.SetMsg(msgID, text); }
    // The entry's own lines, or null.
    QStringList* GetMsgStrings(const QString& msgID);

    void Clear() { items_.Clear(); }
    void LoadFromCSVFile(const QString& fileName, OptionalEncoding encoding = std::nullopt)
    {
        items_.LoadFromCSVFile(fileName, encoding);
    }
    void LoadFromNewCSVFile(const QString& fileName, OptionalEncoding encoding = std::nullopt)
    {
        items_.LoadFromNewCSVFile(fileName, encoding);
    }
    void SaveToCSVFile(const QString& fileName, OptionalEncoding encoding = std::nullopt, bool writeBOM = false) const
    {
        items_.SaveToCSVFile(fileName, encoding, writeBOM);
    }

private:
    QString getMsg(const QString& msgID, const QList<FormatArg>* args) const;

    TMessageItems items_;
    TMessagesManager* forward_ = nullptr;
};

} // namespace kalbrin
