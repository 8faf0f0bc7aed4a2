/*
 * Builds the data-bound edit, label and caption controls together with the text rules they share.
 * A data control finds the nearest kernel among its parents, takes its value from the kernel's
 * field in ResetData and hands it back in RewriteData, both driven by the messages in
 * KernelNotifyMessage. In the edit, each change of text passes through FilterEditText, and
 * HasError judges the value when the kernel asks or the focus leaves. A caption and its control
 * point at each other, so whichever goes first has to clear the link on both sides.
 */
#include "controls/vyx_controls.h"

#include "controls/vyx_bit_btn.h"
#include "platform/delphi_text.h"
#include "services/message_boxes.h"

#include <QApplication>
#include <QFocusEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOptionFrame>

#include <cmath>
#include <limits>

namespace kalbrin {

namespace {

// The width table: full-width forms and their half-width counterparts, position by position.
constexpr char16_t kFullWidth[] = u"\u3000\uFF01\uFF20\uFF03\uFF04\uFF05\uFE3F\uFF06\uFF0A\uFF08\uFF09\uFF3F\uFF0B"
                                  u"\uFF5E\uFF5B\uFF5D\uFF1A\u201D\uFF5C\uFF1C\uFF1E\uFF1F\uFF0D\uFF1D\u2035\u3014"
                                  u"\u3015\uFF1B\u2019\uFF3C\uFF0C\u3002\uFF0F";
constexpr char16_t kHalfWidth[] = u" !@#$%^&*()_+~{}:\"|<>?-=`[];'\\,./";
// The terminating zero is not counted. One index serves both strings, so they have to stay equally
// long, 33 characters each.
constexpr int kTableSize = int(sizeof(kHalfWidth) / sizeof(char16_t)) - 1;

// Goes by the code unit alone: anything from U+0081 up counts, so é does as well as a Chinese
// character.
bool isDoubleByte(char16_t c)
{
    return c >= 0x81;
}

// The half-width form by the table alone; the character itself when the table has no entry.
char16_t tableHalf(char16_t c)
{
    for (int i = 0; i < kTableSize; ++i)
        if (kFullWidth[i] == c)
            return kHalfWidth[i];
    return c;
}

// The half-width form by the letter and digit ranges, then the table; 0 when there is none.
char16_t toHalfWidth(char16_t c)
{
    // Each range runs one place past the last letter or digit, so U+FF5B gives {, U+FF3B gives [
    // and U+FF1A gives a colon. U+FF3B is not in the table and is reached only this way.
    if (c >= 0xFF41 && c <= 0xFF5B)
        return char16_t(u'a' + (c - 0xFF41));
    if (c >= 0xFF21 && c <= 0xFF3B)
        return char16_t(u'A' + (c - 0xFF21));
    if (c >= 0xFF10 && c <= 0xFF1A)
        return char16_t(u'0' + (c - 0xFF10));
    for (int i = 0; i < kTableSize; ++i)
        if (kFullWidth[i] == c)
            return kHalfWidth[i];
    return 0;
}

// The full-width form; the character itself when it has none.
char16_t toFullWidth(char16_t c)
{
    if (c >= u'a' && c <= u'{')
        return char16_t(0xFF41 + (c - u'a'));
    if (c >= u'A' && c <= u'[')
        return char16_t(0xFF21 + (c - u'A'));
    if (c >= u'0' && c <= u':')
        return char16_t(0xFF10 + (c - u'0'));
    for (int i = 0; i < kTableSize; ++i)
        if (kHalfWidth[i] == c)
            return kFullWidth[i];
    return c;
}

// Sorts a character into one class and asks whether that class is allowed; full-width forms count
// with their half-width ones. Symbols are looked up by half-width form, so a comma in validSymbols
// admits ， too.
bool admitted(char16_t c, const QString& validSymbols, TVyxValidTextType types)
{
    if (c == u' ' || c == 0x3000)
        return HasTextType(types, ceftSpace);
    if ((c >= u'0' && c <= u'9') || (c >= 0xFF10 && c <= 0xFF19))
        return HasTextType(types, ceftNumber);
    if ((c >= u'A' && c <= u'Z') || (c >= 0xFF21 && c <= 0xFF3A))
        return HasTextType(types, ceftUpperCase);
    if ((c >= u'a' && c <= u'z') || (c >= 0xFF41 && c <= 0xFF5A))
        return HasTextType(types, ceftLowerCase);
    return HasTextType(types, ceftSymbol) && validSymbols.contains(QChar(tableHalf(c)));
}

// Changes case only when exactly one case is allowed; with both or neither the character stays.
// The distance of 0x20 holds for the ASCII letters and for the full-width ones.
char16_t foldCase(char16_t c, TVyxValidTextType types)
{
    const bool upper = HasTextType(types, ceftUpperCase), lower = HasTextType(types, ceftLowerCase);
    if (upper && !lower && ((c >= u'a' && c <= u'z') || (c >= 0xFF41 && c <= 0xFF5A)))
        return char16_t(c - 0x20);
    if (lower && !upper && ((c >= u'A' && c <= u'Z') || (c >= 0xFF21 && c <= 0xFF3A)))
        return char16_t(c + 0x20);
    return c;
}

// Starts at 1 to leave out the space, which has a class of its own. The second dash admits nothing
// new, but it makes the two lists unequal, and autoSetFormat compares them.
QString symbolsOfTable(bool secondDash)
{
    QString s;
    for (int i = 1; i < kTableSize; ++i) {
        if (secondDash && i == kTableSize - 1)
            s.append(u'-');
        s.append(QChar(kHalfWidth[i]));
    }
    return s;
}

// A password edit shows this character in place of each one.
class PasswordCharStyle final : public QProxyStyle {
public:
    explicit PasswordCharStyle(QChar c) : c_(c) {}
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* data) const override
    {
        if (hint == SH_LineEdit_PasswordCharacter)
            return c_.unicode();
        return QProxyStyle::styleHint(hint, option, widget, data);
    }

private:
    QChar c_;
};

bool isIntegerType(int type)
{
    return type == ftSmallint || type == ftInteger || type == ftLargeint;
}

// A floating-point number: blanks around, a sign, digits, a point, an exponent.
std::optional<double> parseFloat(const QString& text)
{
    const QString t = DelphiTrim(text);
    if (t.isEmpty())
        return std::nullopt;
    for (QChar c : t)
        if (!(IsAsciiDigit(c) || c == u'.' || c == u'-' || c == u'+' || c == u'e' || c == u'E'))
            return std::nullopt;
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

} // namespace

const QString kVyxTableSymbols = symbolsOfTable(false);
const QString kVyxDefaultSymbols = symbolsOfTable(true);

// Takes the text one character at a time and appends what is admitted to the result. The caret
// moves to the number of kept characters ahead of it: with only digits allowed, a1b2 and a caret
// of 3 give 12 and a caret of 1. Filtering the result again changes nothing, which FilterText
// relies on.
QString FilterEditText(const QString& text, int& caret, TVyxUseBig5Type useBig5Type, const QString& validSymbols,
                       TVyxValidTextType types)
{
    QString out;
    out.reserve(text.size());
    int newCaret = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char16_t c = text.at(i).unicode();
        bool pass = false;
        if (c != 0) {
            switch (useBig5Type) {
            case TVyxUseBig5Type::cubAllow:
                // The fold comes first, so a lower-case letter in an upper-case field is converted
                // and not refused. Double-byte characters pass without a look at the allowed
                // types.
                c = foldCase(c, types);
                pass = isDoubleByte(c) || admitted(c, validSymbols, types);
                break;
            case TVyxUseBig5Type::cubNo:
                // Full-width input is brought to half width before it is judged: １ enters as 1.
                // What has no half-width form becomes 0 and is dropped.
                if (isDoubleByte(c))
                    c = toHalfWidth(c);
                if (c != 0) {
                    c = foldCase(c, types);
                    pass = admitted(c, validSymbols, types);
                }
                break;
            case TVyxUseBig5Type::cubOnly:
                if (isDoubleByte(c)) {
                    pass = true;
                } else if (admitted(c, validSymbols, types)) {
                    c = toFullWidth(c);
                    pass = true;
                }
                if (pass)
                    c = foldCase(c, types);
                break;
            }
        }
        if (pass)
            out.append(QChar(c));
        if (i < caret)
            newCaret = int(out.size());
    }
    caret = newCaret;
    return out;
}

// Empty text counts as blank; a tab does not.
bool IsBlankText(const QString& text)
{
    for (QChar c : text)
        if (c != u' ' && c != QChar(0x3000))
            return false;
    return true;
}

// Several reasons are joined by 且: empty and duplicate for 姓名 give 【姓名】不可為空白且已有重複，請重新輸入！
QString BuildFieldErrorText(const QString& label, bool isEmpty, bool isFormatError, bool isDuplicate)
{
    QStringList reasons;
    if (isEmpty)
        reasons << QStringLiteral("不可為空白");
    if (isFormatError)
        reasons << QStringLiteral("格式錯誤");
    if (isDuplicate)
        reasons << QStringLiteral("已有重複");
    return QStringLiteral("【") + label + QStringLiteral("】") + reasons.join(QStringLiteral("且")) +
           QStringLiteral("，請重新輸入！");
}

// Gives the amount in ten-thousandths: 1,234.56785 has the whole part 1234, the decimals 5678 and
// a fifth decimal that rounds up, so the result is 12345679. Decimals after the fifth are read but
// have no effect.
std::optional<qint64> ParseCurrencyAmount(const QString& text)
{
    const QString t = DelphiTrim(text);
    qsizetype i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == u'-' || t[i] == u'+'))
        negative = t[i++] == u'-';
    // Up to 19 digits in all are kept exactly; the fifth decimal rounds.
    qint64 whole = 0;
    int digits = 0;
    const qint64 limit = std::numeric_limits<qint64>::max() / 10000;
    for (; i < t.size() && (IsAsciiDigit(t[i]) || t[i] == u','); ++i) {
        if (t[i] == u',')
            continue; // group separators, as the amount text writes them
        whole = whole * 10 + (t[i].unicode() - u'0');
        ++digits;
        // Tested after each digit, so that the next multiplication by ten cannot overflow.
        if (whole > limit)
            return std::nullopt;
    }
    qint64 frac = 0;
    int fracDigits = 0;
    bool roundUp = false;
    if (i < t.size() && t[i] == u'.') {
        for (++i; i < t.size() && IsAsciiDigit(t[i]); ++i, ++digits) {
            if (fracDigits < 4) {
                frac = frac * 10 + (t[i].unicode() - u'0');
                ++fracDigits;
            } else if (fracDigits == 4) {
                roundUp = t[i] >= u'5';
                ++fracDigits;
            }
        }
    }
    // Anything left over makes the text no amount, as does a lack of digits; .5 passes, a lone
    // sign or point does not.
    if (i != t.size() || digits == 0)
        return std::nullopt;
    for (; fracDigits < 4; ++fracDigits)
        frac *= 10;
    qint64 value = whole * 10000 + frac + (roundUp ? 1 : 0);
    return negative ? -value : value;
}

QString FormatMoneyText(const QString& text, int percision)
{
    const qint64 amount = ParseCurrencyAmount(text).value_or(0);
    const int places = std::clamp(percision, 0, 18);
    const bool negative = amount < 0;
    // Negating the lowest qint64 would overflow; adding 1 first and giving it back as unsigned
    // avoids that.
    quint64 v = negative ? quint64(-(amount + 1)) + 1 : quint64(amount);
    // To the shown places, halves away from zero.
    QString fracText;
    quint64 whole = v / 10000;
    quint64 frac = v % 10000;
    if (places < 4) {
        quint64 scale = 1;
        for (int k = places; k < 4; ++k)
            scale *= 10;
        // Adds half a unit before dividing. For 1999.995 at two places frac is 9950 and scale 100,
        // so rounded is 100, a full unit, which carries into the whole part: 2,000.00.
        quint64 rounded = (frac + scale / 2) / scale;
        quint64 unit = 10000 / scale;
        if (rounded >= unit) {
            rounded -= unit;
            ++whole;
        }
        if (places > 0)
            fracText = QString::number(rounded).rightJustified(places, u'0');
    } else {
        fracText = QString::number(frac).rightJustified(4, u'0') + QString(places - 4, u'0');
    }
    QString digits = QString::number(whole);
    // Works from the right, so earlier insertions do not shift later ones: 1234567 takes commas at
    // 4 and then 1. Stopping above 0 keeps 123 without a leading comma.
    for (qsizetype at = digits.size() - 3; at > 0; at -= 3)
        digits.insert(at, u',');
    QString out = digits;
    if (!fracText.isEmpty())
        out += u'.' + fracText;
    // No sign on an amount that rounds to nothing: -0.001 at two places is 0.00.
    if (negative && (whole != 0 || fracText.count(u'0') != fracText.size()))
        out.prepend(u'-');
    return out;
}

// Keeps the five mask characters, in upper case, and C only in pairs: 9Cx9CC loses the x and the
// lone C and becomes 99CC. MatchesCheckMask relies on the pairs.
QString NormaliseCheckMask(const QString& mask)
{
    QString kept;
    for (QChar c : AsciiUpper(mask))
        if (c == u' ' || c == u'!' || c == u'9' || c == u'C' || c == u'E')
            kept.append(c);
    QString out;
    for (qsizetype i = 0; i < kept.size(); ++i) {
        if (kept[i] != u'C') {
            out.append(kept[i]);
        } else if (i + 1 < kept.size() && kept[i + 1] == u'C') {
            out.append(QStringLiteral("CC"));
            ++i;
        }
    }
    return out;
}

// The mask is expected as NormaliseCheckMask leaves it; a character outside its set would match
// anything. Lengths must agree, so empty text fails any mask that is not empty.
bool MatchesCheckMask(const QString& value, const QString& mask, const QString& validSymbols)
{
    if (value.size() != mask.size())
        return false;
    for (qsizetype i = 0; i < mask.size(); ++i) {
        const char16_t c = value[i].unicode();
        switch (mask[i].unicode()) {
        case u' ':
            if (c != u' ')
                return false;
            break;
        case u'!':
            if (!validSymbols.contains(value[i]))
                return false;
            break;
        case u'9':
            if (c < u'0' || c > u'9')
                return false;
            break;
        case u'E':
            if (!((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z')))
                return false;
            break;
        case u'C':
            // The pair stands for one double-byte character; its second place is not examined.
            if (!isDoubleByte(c))
                return false;
            ++i;
            break;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Kernel and shared data behaviour

VyxKernelLink* FindKernel(QWidget* control)
{
    // The search begins at the control itself, so callers that look for the kernel around a
    // control pass its parent. The nearest kernel wins.
    for (QWidget* w = control; w; w = w->parentWidget())
        if (auto* k = dynamic_cast<VyxKernelLink*>(w))
            return k;
    return nullptr;
}

// Asks the window, not the control: a control hidden on a shown form still takes kernel messages.
bool FormIsShowing(const QWidget* control)
{
    return control && control->window()->isVisible();
}

void VyxDataControl::SetKernel(VyxKernelLink* kernel)
{
    if (kernel == FVyxKernel)
        return;
    FVyxKernel = kernel;
    ResetData();
}

void VyxDataControl::ResetData()
{
    if (FVyxKernel && FVyxKernel->IsReading())
        return;
    QString value;
    if (FVyxKernel) {
        if (FFollowCaption)
            FFollowCaption->RefreshCaption();
        value = FVyxKernel->GetFieldText(FDataField);
    }
    if (OnResetData)
        OnResetData(self(), FDataField, value);
    setCurrentText(value);
}

void VyxDataControl::RewriteData()
{
    if (!FAllowUpdate)
        return;
    QString value = currentText();
    if (OnRewriteData)
        OnRewriteData(self(), FDataField, value);
    if (FVyxKernel)
        FVyxKernel->SetFieldText(FDataField, value);
}

void VyxDataControl::parentChanged()
{
    SetKernel(FindKernel(self()->parentWidget()));
}

// Has to run in the destructor of the concrete control: there unbind can still cast the widget to
// VyxDataControl and clear its link.
void VyxDataControl::unlinkCaption()
{
    if (FFollowCaption)
        FFollowCaption->SetFollowControl(nullptr);
}

// ---------------------------------------------------------------------------------------------
// TVyxCaption

TVyxCaption::TVyxCaption(QWidget* parent) : QLabel(parent)
{
    setAttribute(Qt::WA_TranslucentBackground, false);
    RefreshCaption();
}

TVyxCaption::~TVyxCaption()
{
    unbind();
}

namespace {

VyxDataControl* dataControl(QWidget* w)
{
    return dynamic_cast<VyxDataControl*>(w);
}

} // namespace

// Undoes in both directions what SetFollowControl set up: the event filter, the destroyed
// connection and the control's pointer back to this caption.
void TVyxCaption::unbind()
{
    if (!FFollowControl)
        return;
    FFollowControl->removeEventFilter(this);
    disconnect(followDestroyed_);
    if (auto* d = dataControl(FFollowControl); d && d->FollowCaption() == this)
        d->LinkFollowCaption(nullptr);
    FFollowControl = nullptr;
}

void TVyxCaption::SetFollowControl(QWidget* control)
{
    if (control == FFollowControl)
        return;
    if (!control) {
        unbind();
        RefreshCaption();
        return;
    }
    VyxDataControl* d = dataControl(control);
    if (!d) {
        ShowMessageBox(QStringLiteral("FollowControl型別必須為TVyxLabel, TVyxEdit, TVyxMaskEdit,TVyxCheckBox, "
                                      "TVyxRadioButton, TVyxComboBox, TVyxCodeComboBox, TVyxMemo 或 TVyxDateEdit "
                                      "的其中之一."),
                       QApplication::applicationName(), MB_OK | MB_ICONERROR);
        return;
    }
    unbind();
    if (TVyxCaption* other = d->FollowCaption())
        other->SetFollowControl(nullptr);
    FFollowControl = control;
    // The position is taken from the control's geometry, which is relative to its parent, so both
    // need the same parent. setParent hides the caption; MirrorFollowControl below shows it again
    // if the control is not hidden.
    if (parentWidget() != control->parentWidget())
        setParent(control->parentWidget());
    d->LinkFollowCaption(this);
    control->installEventFilter(this);
    // By the time destroyed is emitted the derived part of the control is gone, so the pointer is
    // just dropped and unbind is not called.
    followDestroyed_ = connect(control, &QObject::destroyed, this, [this] { FFollowControl = nullptr; });
    // The text can set the size, and the position needs the size, so ResetCaptionPos comes last.
    RefreshCaption();
    MirrorFollowControl();
    ResetCaptionPos();
}

// With automatic captions the field's label is used, or the control's object name and a colon when
// there is no kernel; an empty label, or no control, gives Untitled and a colon. Otherwise
// FCaption is shown as it is.
void TVyxCaption::RefreshCaption()
{
    QString t;
    if (FAutoSetCaption) {
        if (FFollowControl) {
            VyxKernelLink* k = FindKernel(FFollowControl->parentWidget());
            VyxDataControl* d = dataControl(FFollowControl);
            t = k && d ? k->GetFieldLabel(d->VyxDataField()) : FFollowControl->objectName() + u':';
        }
        if (t.isEmpty())
            t = QStringLiteral("Untitled:");
    } else {
        t = FCaption;
    }
    setText(t);
    adjustBounds();
    update();
}

void TVyxCaption::SetCaption(const QString& v)
{
    if (v == FCaption)
        return;
    FCaption = v;
    RefreshCaption();
}

void TVyxCaption::SetAutoSetCaption(bool v)
{
    FAutoSetCaption = v;
    RefreshCaption();
}

void TVyxCaption::SetCaptionLayout(TCaptionLayout v)
{
    FCaptionLayout = v;
    ResetCaptionPos();
}

void TVyxCaption::SetSpaceWidth(int v)
{
    if (v == FSpaceWidth)
        return;
    FSpaceWidth = v;
    ResetCaptionPos();
}

void TVyxCaption::ResetCaptionPos()
{
    if (!FFollowControl)
        return;
    const QRect g = FFollowControl->geometry();
    QPoint at;
    // At the left, the caption is centred on the control's height: a control at y 40, 24 high, and
    // a caption 16 high give 40 + 12 - 8 = 44.
    if (FCaptionLayout == TCaptionLayout::clCaptionLeft)
        at = QPoint(g.x() - width() - FSpaceWidth, g.y() + g.height() / 2 - height() / 2);
    else
        at = QPoint(g.x(), g.y() - height() - FSpaceWidth);
    if (at != pos())
        move(at);
}

void TVyxCaption::MirrorFollowControl()
{
    if (!FFollowControl) {
        setVisible(false);
        setEnabled(false);
        return;
    }
    // isHidden tells whether the control itself is hidden. isVisible would also be false while its
    // window is not yet shown, and the caption would be hidden with it.
    setVisible(!FFollowControl->isHidden());
    setEnabled(FFollowControl->isEnabled());
}

bool TVyxCaption::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == FFollowControl) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
            ResetCaptionPos();
            break;
        case QEvent::ShowToParent:
        case QEvent::HideToParent:
        case QEvent::EnabledChange:
            MirrorFollowControl();
            break;
        default:
            break;
        }
    }
    return QLabel::eventFilter(watched, event);
}

void TVyxCaption::SetAlignment(Qt::Alignment v)
{
    FAlignment = v & Qt::AlignHorizontal_Mask;
    update();
}

void TVyxCaption::SetLayout(Qt::Alignment v)
{
    FLayout = v & Qt::AlignVertical_Mask;
    update();
}

void TVyxCaption::SetBevelInner(TBevelCut v)
{
    if (std::exchange(FBevelInner, v) != v)
        update();
}

void TVyxCaption::SetBevelOuter(TBevelCut v)
{
    if (std::exchange(FBevelOuter, v) != v)
        update();
}

void TVyxCaption::SetBevelWidth(int v)
{
    if (std::exchange(FBevelWidth, v) != v)
        update();
}

void TVyxCaption::SetBorderWidth(int v)
{
    if (std::exchange(FBorderWidth, v) != v)
        update();
}

void TVyxCaption::SetBorderColor(TColor v)
{
    if (std::exchange(FBorderColor, v) != v)
        update();
}

void TVyxCaption::SetAutoSize(bool v)
{
    FAutoSize = v;
    adjustBounds();
}

void TVyxCaption::SetTransparent(bool v)
{
    FTransparent = v;
    update();
}

void TVyxCaption::SetColor(TColor v)
{
    FColor = v;
    update();
}

void TVyxCaption::SetWordWrap(bool v)
{
    setWordWrap(v);
    adjustBounds();
}

// The room the rings take on each side: a bevel width of 2 with both bevels and a border of 1
// gives 2 + 1 + 2 = 5. paintEvent shrinks its frame by the same amounts.
int TVyxCaption::inset() const
{
    return (FBevelInner != TBevelCut::bvNone ? FBevelWidth : 0) + FBorderWidth +
           (FBevelOuter != TBevelCut::bvNone ? FBevelWidth : 0);
}

void TVyxCaption::adjustBounds()
{
    if (!FAutoSize)
        return;
    const QFontMetrics fm(font());
    QString t = text();
    if (t.isEmpty() || t == QStringLiteral("&"))
        t += u' ';
    int flags = Qt::TextExpandTabs | Qt::TextShowMnemonic;
    QRect bound = wordWrap() ? fm.boundingRect(QRect(0, 0, width(), 0), flags | Qt::TextWordWrap, t)
                             : fm.boundingRect(QRect(), flags, t);
    int w = bound.width();
    if (font().italic())
        w += std::abs(font().pixelSize() > 0 ? font().pixelSize() : fm.height()) / 2;
    const int oldWidth = width();
    // Right-aligned text keeps its right edge: going from 80 to 100 wide moves x 20 to the left.
    if (FAlignment & Qt::AlignRight)
        move(x() + oldWidth - w, y());
    resize(w, bound.height());
}

void TVyxCaption::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QPalette& pal = palette();
    if (!FTransparent)
        p.fillRect(rect(), ToQColor(FColor, pal));
    const int in = inset();
    const QRect r = rect().adjusted(in, in, -in, -in);
    int flags = int(FAlignment | FLayout) | Qt::TextShowMnemonic | Qt::TextExpandTabs;
    if (wordWrap())
        flags |= Qt::TextWordWrap;
    if (isEnabled()) {
        p.setPen(pal.color(QPalette::Active, QPalette::WindowText));
        p.drawText(r, flags, text());
    } else {
        // Disabled text is drawn twice, the highlight one pixel down and right and the shadow over
        // it; in the other order the highlight would cover the text.
        p.setPen(ToQColor(clBtnHighlight, pal));
        p.drawText(r.translated(1, 1), flags, text());
        p.setPen(ToQColor(clBtnShadow, pal));
        p.drawText(r, flags, text());
    }
    QRect frame = rect();
    // Each ring is drawn on the edge of what is left and then takes its width off frame, so the
    // calls go from the outside in.
    auto bevel = [&](TBevelCut cut) {
        if (cut == TBevelCut::bvNone)
            return;
        const QColor shadow = ToQColor(clBtnShadow, pal), hilite = ToQColor(clBtnHighlight, pal);
        if (cut == TBevelCut::bvLowered)
            DrawFrame3D(p, frame, shadow, hilite, FBevelWidth);
        else
            DrawFrame3D(p, frame, hilite, shadow, FBevelWidth);
        frame.adjust(FBevelWidth, FBevelWidth, -FBevelWidth, -FBevelWidth);
    };
    bevel(FBevelInner);
    const QColor border = ToQColor(FBorderColor, pal);
    DrawFrame3D(p, frame, border, border, FBorderWidth);
    frame.adjust(FBorderWidth, FBorderWidth, -FBorderWidth, -FBorderWidth);
    bevel(FBevelOuter);
}

// ---------------------------------------------------------------------------------------------
// TVyxEdit

TVyxEdit::TVyxEdit(QWidget* parent) : QLineEdit(parent), FValidSymbols(kVyxDefaultSymbols)
{
    // Typing, pasting and setText all end in textChanged when the text changes, so this one
    // connection filters them all.
    connect(this, &QLineEdit::textChanged, this, [this] { FilterText(); });
    // The parent given at construction brings no ParentChange event to this class, so the kernel
    // is looked up here.
    parentChanged();
}

TVyxEdit::~TVyxEdit()
{
    destroying_ = true;
    unlinkCaption();
}

void TVyxEdit::FilterText()
{
    if (destroying_ || !parentWidget())
        return;
    int caret = cursorPosition();
    const QString current = text();
    const QString out = FilterEditText(current, caret, FUseBig5Type, FValidSymbols, FValidTextType);
    // setText emits textChanged and comes back in here once; filtered text then stays equal and
    // the call ends. It also puts the caret at the end, so the new place is set afterwards.
    if (out != current) {
        setText(out);
        setCursorPosition(caret);
    }
}

void TVyxEdit::SetValidSymbols(const QString& v)
{
    if (v == FValidSymbols)
        return;
    FValidSymbols = v;
    FilterText();
}

void TVyxEdit::SetValidTextType(TVyxValidTextType v)
{
    if (v == FValidTextType)
        return;
    FValidTextType = v;
    FilterText();
}

void TVyxEdit::SetUseBig5Type(TVyxUseBig5Type v)
{
    if (v == FUseBig5Type)
        return;
    FUseBig5Type = v;
    FilterText();
}

void TVyxEdit::SetCheckMask(const QString& v)
{
    FCheckMask = NormaliseCheckMask(v);
}

void TVyxEdit::SetAlignment(Qt::Alignment v)
{
    FAlignment = v & Qt::AlignHorizontal_Mask;
    update();
}

void TVyxEdit::SetIsMoney(bool v)
{
    FIsMoney = v;
    update();
}

// QLineEdit's own default of 32767 stands for no limit, which is 0 to callers here and in
// SetMaxLength.
int TVyxEdit::MaxLength() const
{
    const int m = maxLength();
    return m >= 32767 ? 0 : m;
}

void TVyxEdit::SetMaxLength(int v)
{
    setMaxLength(v <= 0 ? 32767 : v);
}

void TVyxEdit::SetPasswordChar(QChar c)
{
    FPasswordChar = c;
    if (c.isNull()) {
        setEchoMode(QLineEdit::Normal);
        setStyle(nullptr);
    } else {
        auto* style = new PasswordCharStyle(c);
        // setStyle does not take ownership, so the edit becomes the parent and frees the style
        // with itself.
        style->setParent(this);
        setStyle(style);
        setEchoMode(QLineEdit::Password);
    }
    applyIme();
}

void TVyxEdit::SetImeMode(TImeMode mode)
{
    FImeMode = mode;
    applyIme();
}

void TVyxEdit::applyIme()
{
    // The edit resets this when its echo mode or read-only state changes, so it is applied again then.
    if (FImeMode == TImeMode::imDisable)
        setAttribute(Qt::WA_InputMethodEnabled, false);
}

bool TVyxEdit::event(QEvent* e)
{
    const bool handled = QLineEdit::event(e);
    if (e->type() == QEvent::ReadOnlyChange)
        applyIme();
    else if (e->type() == QEvent::ParentChange)
        parentChanged();
    return handled;
}

void TVyxEdit::showEvent(QShowEvent* e)
{
    if (!loaded_)
        Loaded();
    QLineEdit::showEvent(e);
}

void TVyxEdit::Loaded()
{
    loaded_ = true;
    autoSetFormat();
}

void TVyxEdit::SetAutoSetFormat(bool v)
{
    const bool turnedOn = v && !FAutoSetFormat;
    FAutoSetFormat = v;
    if (turnedOn) {
        FCheckMask.clear();
        autoSetFormat();
    }
}

void TVyxEdit::SetVyxDataField(const QString& v)
{
    if (v == FDataField)
        return;
    FDataField = v;
    // autoSetFormat stores the alignment only when another setting differs, so it is set here for
    // two fields that are otherwise alike.
    if (FAutoSetFormat && FVyxKernel) {
        const Qt::Alignment a = FVyxKernel->GetFieldAlignment(FDataField) & Qt::AlignHorizontal_Mask;
        if (a != FAlignment) {
            FAlignment = a;
            if (!hasFocus())
                update();
        }
    }
    // The rules of the new field have to be in place before its value comes, as that value is
    // filtered by them.
    autoSetFormat();
    ResetData();
}

void TVyxEdit::autoSetFormat()
{
    if (!HasTextType(FValidTextType, ceftSymbol))
        FValidSymbols.clear();
    if (!FAutoSetFormat)
        return;
    struct Format {
        int maxLength;
        bool isMoney;
        int percision;
        QString symbols;
        TVyxValidTextType types;
        TVyxUseBig5Type big5;
    } f{0, false, 0, kVyxTableSymbols, kAllVyxTextTypes, TVyxUseBig5Type::cubAllow};
    Qt::Alignment alignment = Qt::AlignLeft;
    // Without a kernel, or while it reads, the open format above applies: no length limit, no
    // money, every class of character.
    if (FVyxKernel && !FVyxKernel->IsReading()) {
        const int type = FVyxKernel->GetFieldType(FDataField);
        const int maxLength = FVyxKernel->GetFieldMaxLength(FDataField);
        const TVyxValidTextType numeric = VyxTextTypes({ceftNumber, ceftSymbol});
        // Numeric fields take half-width text only, so a full-width ５ typed in becomes 5. A minus
        // is all an integer field takes besides digits.
        if (isIntegerType(type))
            f = {maxLength, false, 0, QStringLiteral("-"), numeric, TVyxUseBig5Type::cubNo};
        else if (type == ftFloat || type == ftCurrency)
            f = {maxLength,
                 true,
                 FVyxKernel->GetFieldPercision(FDataField),
                 QStringLiteral("-."),
                 numeric,
                 TVyxUseBig5Type::cubNo};
        else
            f = {maxLength, false, 0, kVyxDefaultSymbols, kAllVyxTextTypes, TVyxUseBig5Type::cubAllow};
        alignment = FVyxKernel->GetFieldAlignment(FDataField) & Qt::AlignHorizontal_Mask;
    }
    // The rules are written directly and the text is filtered once at the end. Going through their
    // setters would filter it by a mix of old and new rules.
    if (f.maxLength != MaxLength() || f.isMoney != FIsMoney || f.percision != FPercision ||
        f.symbols != FValidSymbols || f.types != FValidTextType || f.big5 != FUseBig5Type) {
        SetMaxLength(f.maxLength);
        FIsMoney = f.isMoney;
        FPercision = f.percision;
        FValidSymbols = f.symbols;
        FValidTextType = f.types;
        FUseBig5Type = f.big5;
        FAlignment = alignment;
        FilterText();
    }
    if (!hasFocus())
        update();
}

// Checks in the order empty, type and pattern, mask, OnCheckData; the first failure gives the
// message and skips the rest, and the kernel's validator runs only if none failed. The message is
// handed to the kernel even when empty, so doExit does not show an earlier one. Without a kernel
// just OnCheckData decides.
bool TVyxEdit::HasError()
{
    QString errorMsg;
    bool err = false;
    const QString v = text();
    if (FVyxKernel) {
        const QString label = FVyxKernel->GetFieldLabel(FDataField);
        const int type = FVyxKernel->GetFieldType(FDataField);
        bool converts = true;
        if (!v.isEmpty()) {
            if (type == ftSmallint || type == ftInteger)
                converts = DelphiStrToInt(v).has_value();
            else if (type == ftLargeint)
                converts = DelphiStrToInt64(v).has_value();
            else if (type == ftFloat)
                converts = parseFloat(v).has_value();
            else if (type == ftCurrency)
                converts = ParseCurrencyAmount(v).has_value();
        }
        if (FCheckEmpty && IsBlankText(v)) {
            err = true;
            errorMsg = BuildFieldErrorText(label, true, false, false);
        } else if (!v.isEmpty() && (!converts || !FVyxKernel->IsRegExMatch(FDataField, v))) {
            err = true;
            errorMsg = BuildFieldErrorText(label, false, true, false);
        } else if (!FCheckMask.isEmpty() && !MatchesCheckMask(v, FCheckMask, FValidSymbols)) {
            err = true;
            errorMsg = BuildFieldErrorText(label, false, true, false);
        } else if (OnCheckData) {
            OnCheckData(this, FDataField, FVyxKernel->GetFieldText(FDataField), v, errorMsg, err);
        }
        if (!err && FVyxKernel->HasValidator())
            err = !FVyxKernel->ValidateField(FDataField, v, errorMsg);
        FVyxKernel->SetLastErrorMessage(errorMsg);
    } else if (OnCheckData) {
        OnCheckData(this, FDataField, QString(), v, errorMsg, err);
    }
    return err;
}

// Needs a kernel; KernelNotifyMessage tests for it. An OnQueryData handler replaces the zero rule
// altogether. Without one, 0.00 in a currency field becomes empty, and so does text that is no
// number, while 0 in a text field stays.
void TVyxEdit::collectQuery()
{
    QString value = text();
    bool isKey = true;
    if (OnQueryData) {
        OnQueryData(this, value, isKey);
    } else {
        // A numeric condition of zero is no condition; the value is read by its field's type.
        const int type = FVyxKernel->GetFieldType(FDataField);
        if (isIntegerType(type) || type == ftWord) {
            if (DelphiStrToInt64(value).value_or(0) == 0)
                value.clear();
        } else if (type == ftFloat) {
            if (parseFloat(value).value_or(0) == 0)
                value.clear();
        } else if (type == ftCurrency) {
            if (ParseCurrencyAmount(value).value_or(0) == 0)
                value.clear();
        }
    }
    if (isKey)
        FVyxKernel->AddQueryFilter(FDataField, value);
}

void TVyxEdit::KernelNotifyMessage(TKernelNotifyMessage& m)
{
    if (!FormIsShowing(this))
        return;
    switch (m.code) {
    case KernelResetData:
        ResetData();
        break;
    case KernelRewriteData:
        RewriteData();
        break;
    case KernelClearData:
        setText(QString());
        break;
    case KernelCollectQuery:
        if (FVyxKernel)
            collectQuery();
        break;
    case KernelCheckData:
        // The message is changed only on an error, so a valid edit does not wipe out a failure
        // another control has reported.
        if (HasError()) {
            m.param = 0;
            m.result = 1;
        }
        break;
    default:
        break;
    }
}

QString TVyxEdit::ShownText() const
{
    QString t = FIsMoney ? FormatMoneyText(text(), FPercision) : text();
    if (!FPasswordChar.isNull())
        t = QString(t.size(), FPasswordChar);
    return t;
}

void TVyxEdit::focusInEvent(QFocusEvent* e)
{
    FFocused = true;
    QLineEdit::focusInEvent(e);
    // Text not aligned left is drawn by paintEvent without focus and by QLineEdit with it, so the
    // change of focus needs a new drawing.
    if (!(FAlignment & Qt::AlignLeft))
        update();
}

void TVyxEdit::focusOutEvent(QFocusEvent* e)
{
    FFocused = false;
    QLineEdit::focusOutEvent(e);
    // repaint draws at once, before doExit, which may raise a warning.
    if (!(FAlignment & Qt::AlignLeft))
        repaint();
    doExit();
}

void TVyxEdit::doExit()
{
    // Text that is no amount, empty text included, becomes zero here. The symbols autoSetFormat
    // allows for such fields leave out the comma, so the filter takes it away again: 1,234.50
    // stays as 1234.50, and ShownText puts the commas back for drawing.
    if (FIsMoney)
        setText(FormatMoneyText(text(), FPercision));
    if (!FVyxKernel)
        return;
    QWidget* next = QApplication::focusWidget();
    if (!next || FindKernel(next) != FVyxKernel)
        return;
    // Moving to an action button other than append or update is no reason to complain.
    if (auto* b = qobject_cast<TVyxBitBtn*>(next);
        b && b->Kind() != TVyxBitBtnKind::cbkAppend && b->Kind() != TVyxBitBtnKind::cbkUpdate)
        return;
    if (FCheckAlways && HasError())
        FVyxKernel->Warning(this, FVyxKernel->LastErrorMessage());
}

void TVyxEdit::paintEvent(QPaintEvent* e)
{
    if ((FAlignment & Qt::AlignLeft) || hasFocus()) {
        QLineEdit::paintEvent(e);
        return;
    }
    QPainter p(this);
    QStyleOptionFrame option;
    initStyleOption(&option);
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &option, &p, this);
    const QRect r = style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
    const QString shown = ShownText();
    const QFontMetrics fm(font());
    const int tw = fm.horizontalAdvance(shown);
    const int margin = 2;
    int x = r.left() + margin;
    // Text wider than the box starts left of it, and the clip cuts off its beginning, so the last
    // digits stay in sight.
    if (FAlignment & Qt::AlignRight)
        x = r.right() - tw - margin;
    else if (FAlignment & Qt::AlignHCenter)
        x = r.left() + (r.width() - tw) / 2;
    p.setClipRect(r);
    p.setPen(isEnabled() ? palette().color(QPalette::Active, QPalette::Text) : ToQColor(clGrayText, palette()));
    p.drawText(QRect(x, r.top(), tw + 1, r.height()), Qt::AlignLeft | Qt::AlignVCenter, shown);
}

// ---------------------------------------------------------------------------------------------
// TVyxLabel

TVyxLabel::TVyxLabel(QWidget* parent) : QLabel(parent)
{
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    parentChanged();
}

TVyxLabel::~TVyxLabel()
{
    unlinkCaption();
}

void TVyxLabel::SetVyxDataField(const QString& v)
{
    if (v == FDataField)
        return;
    FDataField = v;
    ResetData();
}

// KernelClearData empties the text directly, without ResetData, so OnResetData is not called. A
// label takes no part in checks or queries.
void TVyxLabel::KernelNotifyMessage(TKernelNotifyMessage& m)
{
    if (!FormIsShowing(this))
        return;
    if (m.code == KernelResetData)
        ResetData();
    else if (m.code == KernelRewriteData)
        RewriteData();
    else if (m.code == KernelClearData)
        setText(QString());
}

bool TVyxLabel::event(QEvent* e)
{
    const bool handled = QLabel::event(e);
    if (e->type() == QEvent::ParentChange)
        parentChanged();
    return handled;
}

} // namespace kalbrin
