// A record table's field definitions in a settings file: [FileParsingDefine] and one [FieldDef<i>]
// section per definition.

#include "platform/profile_ini.h"
#include "records/data_parsing.h"

#include <QFileInfo>

namespace kalbrin {

namespace {

// Both directions use this section for the values of the table as a whole, so the name is part of
// the file format.
const QString MainSection = QStringLiteral("FileParsingDefine");

QString fieldSection(int index)
{
    return QStringLiteral("FieldDef") + QString::number(index);
}

// TProfileIni takes the directory and the file name apart; a name without a directory gives "." as
// its path.
TProfileIni profileOf(const QString& fileName)
{
    const QFileInfo info(fileName);
    return TProfileIni(info.path(), info.fileName());
}

} // namespace

// Sections are numbered from 0 without a gap, because LoadDefineFromFile stops at the first number
// it does not find.
void TCustomInfoParsing::SaveDefineToFile(const QString& FileName) const
{
    TProfileIni ini = profileOf(FileName);
    ini.WriteString(MainSection, QStringLiteral("Name"), Name);
    ini.WriteString(MainSection, QStringLiteral("RecordFormatName"), FRecordFormatName);
    for (int i = 0; i < FFieldDefs.Count(); ++i) {
        const TParsingFieldDef& d = *FFieldDefs.Items(i);
        const QString section = fieldSection(i);
        ini.WriteString(section, QStringLiteral("Alignment"),
                        d.Alignment == paRight ? QStringLiteral("Right") : QStringLiteral("Left"));
        ini.WriteString(section, QStringLiteral("FieldType"), FieldTypeName(d.FieldType()));
        // QuoteValue here and for the name and label pairs with ReadQuotedString in the loader;
        // change both sides together.
        ini.WriteString(section, QStringLiteral("FillChar"), TProfileIni::QuoteValue(QString(d.FillChar)));
        ini.WriteInteger(section, QStringLiteral("AutoFilterFillChar"), d.AutoFilterFillChar ? 1 : 0);
        ini.WriteString(section, QStringLiteral("FieldName"), TProfileIni::QuoteValue(d.FieldName));
        ini.WriteInteger(section, QStringLiteral("Size"), d.Size());
        // The loader looks for this same spelling; changed on one side alone, the stored value
        // would be passed over for the default.
        ini.WriteInteger(section, QStringLiteral("Percision"), d.Percision);
        ini.WriteInteger(section, QStringLiteral("SignBit"), d.SignBit ? 1 : 0);
        ini.WriteInteger(section, QStringLiteral("HideDot"), d.HideDot ? 1 : 0);
        ini.WriteString(section, QStringLiteral("DisplayLabel"), TProfileIni::QuoteValue(d.DisplayLabel));
    }
}

// Definitions are appended to those the table already holds, and a missing key mostly leaves the
// value that AddItem gave.
void TCustomInfoParsing::LoadDefineFromFile(const QString& FileName)
{
    try {
        const TProfileIni ini = profileOf(FileName);
        // Read before the loop, since AddItem builds the default field name from
        // RecordFormatName(), and that name stays when a section has no FieldName key.
        SetRecordFormatName(ini.ReadString(MainSection, QStringLiteral("RecordFormatName"), FRecordFormatName));
        // With FieldDef0, FieldDef1 and FieldDef3 in the file, two definitions are read.
        for (int i = 0; ini.SectionExists(fieldSection(i)); ++i) {
            const QString section = fieldSection(i);
            // The definition joins the table before its keys are read, so an exception further
            // down leaves it there, partly filled.
            TParsingFieldDef& d = *FFieldDefs.AddItem();
            auto flag = [&](const char* key, bool current) {
                return ini.ReadInteger(section, QString::fromLatin1(key), current ? 1 : 0) != 0;
            };
            // A quoted text, or the current value when the key is missing.
            auto text = [&](const char* key, const QString& current) {
                return ini.ReadQuotedString(section, QString::fromLatin1(key), current);
            };
            // "Right" is what the writer writes; "paRight" is the older hand-written spelling.
            const QString alignment = ini.ReadString(section, QStringLiteral("Alignment"), QStringLiteral("paLeft"));
            d.Alignment = alignment == u"Right" || alignment == u"paRight" ? paRight : paLeft;
            const int type =
                FieldTypeFromName(ini.ReadString(section, QStringLiteral("FieldType"), QStringLiteral("String")));
            // An unknown name gives -1 and becomes a string. A known name that SetFieldType does
            // not accept, such as "Blob", brings up its message box and leaves the type as it was.
            d.SetFieldType(type < 0 ? ftString : type);
            const QString fill = text("FillChar", QString(d.FillChar));
            // Only the first character counts, and front() needs a text that is not empty.
            d.FillChar = fill.isEmpty() ? QChar(u' ') : fill.front();
            d.AutoFilterFillChar = flag("AutoFilterFillChar", d.AutoFilterFillChar);
            d.FieldName = text("FieldName", d.FieldName);
            // Set through SetSize, which refuses a negative width and moves the start of the
            // definitions that follow.
            d.SetSize(ini.ReadInteger(section, QStringLiteral("Size"), d.Size()));
            d.Percision = ini.ReadInteger(section, QStringLiteral("Percision"), d.Percision);
            d.SignBit = flag("SignBit", d.SignBit);
            d.HideDot = flag("HideDot", d.HideDot);
            d.DisplayLabel = text("DisplayLabel", d.DisplayLabel);
        }
    } catch (...) {
        // A definition file that cannot be read ends the reading; what was read stays.
    }
}

} // namespace kalbrin
