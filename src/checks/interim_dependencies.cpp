#include "checks/interim_dependencies.h"

#include "platform/delphi_text.h"
#include "platform/ui.h"

#include <QDate>
#include <QFile>

namespace kalbrin {

void ShowError(const QString& text)
{
    ui().messageBox(Ui::Icon::Error, QStringLiteral("錯誤"), text, Ui::Ok);
}

namespace {
int letterCode(QChar c)
{
    static const int codes[26] = {10, 11, 12, 13, 14, 15, 16, 17, 34, 18, 19, 20, 21,
                                  22, 35, 23, 24, 25, 26, 27, 28, 29, 32, 30, 31, 33};
    return codes[c.unicode() - u'A'];
}
bool upper(QChar c) { return c.unicode() >= u'A' && c.unicode() <= u'Z'; }
bool letter(QChar c) { return upper(c) || (c.unicode() >= u'a' && c.unicode() <= u'z'); }
bool nationalForm(const QString& s)
{
    return s.size() == 10 && upper(s[0]) && IsAllAsciiDigits(QStringView(s).mid(1));
}
} // namespace

bool IsBadIdNo(const QString& idText, bool emptyAllowed, qint64 marker)
{
    const QString id = DelphiTrim(idText);
    bool bad = marker == 3 || marker < 0 || marker > 8;
    if (id.isEmpty()) {
        if (emptyAllowed)
            return bad;
        return marker == 0 || marker == 1 || marker == 2 || marker == 4 || marker == 7 ? true : bad;
    }
    bool ok = true;
    switch (marker) {
    case 0: {
        ok = nationalForm(id);
        if (ok) {
            const int n = letterCode(id[0]);
            int sum = n / 10 + 9 * (n % 10);
            for (int i = 1; i <= 8; ++i)
                sum += (9 - i) * (id[i].unicode() - u'0');
            sum += id[9].unicode() - u'0';
            ok = sum % 10 == 0;
        }
        break;
    }
    case 1: ok = nationalForm(id); break;
    case 2:
        ok = id.size() == 10 &&
             (nationalForm(id) || (letter(id[0]) && letter(id[1]) && IsAllAsciiDigits(QStringView(id).mid(2))) ||
              (IsAllAsciiDigits(QStringView(id).left(8)) && letter(id[8]) && letter(id[9])));
        break;
    case 4: ok = IsValidBAN(id); break;
    case 7:
        for (QChar c : id)
            ok = ok && (letter(c) || IsAsciiDigit(c));
        break;
    default: break;
    }
    return bad || !ok;
}

bool IsValidBAN(const QString& text)
{
    const QString t = DelphiTrim(text);
    if (t.size() != 8 || !IsAllAsciiDigits(t))
        return false;
    static const int w[8] = {1, 2, 1, 2, 1, 2, 4, 1};
    int sum = 0, seventh = 0;
    for (int i = 0; i < 8; ++i) {
        const int p = (t[i].unicode() - u'0') * w[i];
        const int v = p / 10 + p % 10;
        sum += v;
        if (i == 6)
            seventh = v;
    }
    if (sum % 5 == 0)
        return true;
    return t[6] == u'7' && (sum - seventh + 1) % 5 == 0;
}

bool IsValidRocYmd(const QString& text)
{
    if (DelphiTrim(text).size() != 7 || !IsAllAsciiDigits(text))
        return false;
    return QDate(text.left(3).toInt() + 1911, text.mid(3, 2).toInt(), text.mid(5, 2).toInt()).isValid();
}

QString FormatAmountText(double amount)
{
    QString s = QString::number(amount, 'f', 2);
    return s.rightJustified(22, u' ');
}

bool CheckMediaFileBAN(const QString& file, const QString& ban)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    QByteArray first = f.readLine();
    if (first.startsWith("\xEF\xBB\xBF"))
        first.remove(0, 3);
    const QString line = QString::fromUtf8(first);
    const QString number = line.count(u'|') >= 3 ? line.section(u'|', 0, 0) : line.left(8);
    return (number.isEmpty() || IsAllAsciiDigits(number)) && number == ban;
}

bool HasUtf8Bom(const QString& file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) && f.read(3) == "\xEF\xBB\xBF";
}

QString CutAtFirstDot(const QString& name)
{
    const qsizetype dot = name.indexOf(u'.');
    return dot < 0 ? name : name.left(dot);
}

int CheckMediaFileFormat(const QString&, const QJsonObject*, bool, const QString&, const TCheckMessageEvent&)
{
    return 0;
}

std::unique_ptr<QJsonObject> LoadFormatDefinition(const QString&)
{
    return std::make_unique<QJsonObject>();
}

} // namespace kalbrin
