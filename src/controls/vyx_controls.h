#pragma once

#include "controls/form_colors.h"
#include "controls/vyx_kernel_link.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

namespace kalbrin {

enum class TCaptionLayout { clCaptionLeft, clCaptionTop };
enum TVyxValidTextTypeMember : quint8 { ceftUpperCase, ceftLowerCase, ceftNumber, ceftSpace, ceftSymbol };
// A set of TVyxValidTextTypeMember: bit n stands for member n.
using TVyxValidTextType = quint8;
enum class TVyxUseBig5Type { cubAllow, cubOnly, cubNo };
enum class TBevelCut { bvNone, bvLowered, bvRaised, bvSpace };
enum class TImeMode { imDisable, imClose, imOpen, imDontCare };

constexpr TVyxValidTextType VyxTextTypes(std::initializer_list<TVyxValidTextTypeMember> members)
{
    TVyxValidTextType set = 0;
    for (auto m : members)
        set |= TVyxValidTextType(1u << m);
    return set;
}
inline constexpr TVyxValidTextType kAllVyxTextTypes = 0x1F;
constexpr bool HasTextType(TVyxValidTextType set, TVyxValidTextTypeMember m)
{
    return (set >> m) & 1u;
}

// The half-width symbols of the width table but the space, in table order (32), and the edit's
// default, which has a second "-" before the final "/" (33).
extern const QString kVyxTableSymbols;
extern const QString kVyxDefaultSymbols;

// The input filter: the characters of the text that the classes and the width mode admit, taken
// to half or full width and case-folded as they say. caret (characters before the caret) becomes
// the number of kept characters among those that stood before it.
QString FilterEditText(const QString& text, int& caret, TVyxUseBig5Type useBig5Type, const QString& validSymbols,
                       TVyxValidTextType validTextType);
// True when every character is U+0020 or U+3000 (an empty text too).
bool IsBlankText(const QString& text);
// "【label】" + the reasons joined by "且" + "，請重新輸入！".
QString BuildFieldErrorText(const QString& label, bool isEmpty, bool isFormatError, bool isDuplicate);
// The amount with thousands separators and `percision` decimals (none at 0 or less); 0 when the
// text is no amount.
QString FormatMoneyText(const QString& text, int percision);
// An amount in ten-thousandths: optional blanks and sign, digits that may carry "," group
// separators, an optional "." and decimals (rounded to four places).
std::optional<qint64> ParseCurrencyAmount(const QString& text);
// A check mask as the edit keeps it: upper-cased, only " ", "!", "9", "C", "E", and "C" in pairs.
QString NormaliseCheckMask(const QString& mask);
bool MatchesCheckMask(const QString& value, const QString& mask, const QString& validSymbols);

class TVyxCaption;

// What TVyxEdit and TVyxLabel share: the data field, the kernel they belong to and the caption
// that follows them.
class VyxDataControl : public VyxKernelClient {
public:
    // Set by a caller, or changed by OnResetData / OnRewriteData: (control, field, value).
    using TVyxSetData = std::function<void(QWidget* sender, const QString& fieldName, QString& newValue)>;
    TVyxSetData OnResetData;
    TVyxSetData OnRewriteData;

    bool AllowUpdate() const { return FAllowUpdate; }
    void SetAllowUpdate(bool v) { FAllowUpdate = v; }
    QString VyxDataField() const { return FDataField; }
    TVyxCaption* FollowCaption() const { return FFollowCaption; }
    VyxKernelLink* VyxKernel() const { return FVyxKernel; }

    virtual void SetKernel(VyxKernelLink* kernel);
    virtual void ResetData();
    virtual void RewriteData();

    // The caption's side of the link; only TVyxCaption calls it.
    void LinkFollowCaption(TVyxCaption* caption) { FFollowCaption = caption; }

protected:
    virtual QWidget* self() = 0;
    virtual QString currentText() const = 0;
    virtual void setCurrentText(const QString& text) = 0;
    void parentChanged();
    void unlinkCaption();

    QString FDataField;
    bool FAllowUpdate = true;
    VyxKernelLink* FVyxKernel = nullptr;
    QPointer<TVyxCaption> FFollowCaption;
};

// A bevelled static text, which can also follow a TVyxEdit or TVyxLabel as its label.
class TVyxCaption : public QLabel {
    Q_OBJECT
public:
    explicit TVyxCaption(QWidget* parent = nullptr);
    ~TVyxCaption() override;

    TCaptionLayout CaptionLayout() const { return FCaptionLayout; }
    void SetCaptionLayout(TCaptionLayout v);
    Qt::Alignment Alignment() const { return FAlignment; }
    void SetAlignment(Qt::Alignment v);
    Qt::Alignment Layout() const { return FLayout; }
    void SetLayout(Qt::Alignment v);
    TBevelCut BevelInner() const { return FBevelInner; }
    void SetBevelInner(TBevelCut v);
    TBevelCut BevelOuter() const { return FBevelOuter; }
    void SetBevelOuter(TBevelCut v);
    int BevelWidth() const { return FBevelWidth; }
    void SetBevelWidth(int v);
    int BorderWidth() const { return FBorderWidth; }
    void SetBorderWidth(int v);
    TColor BorderColor() const { return FBorderColor; }
    void SetBorderColor(TColor v);
    QString Caption() const { return FCaption; }
    void SetCaption(const QString& v);
    bool AutoSetCaption() const { return FAutoSetCaption; }
    void SetAutoSetCaption(bool v);
    QWidget* FollowControl() const { return FFollowControl; }
    // A TVyxEdit or TVyxLabel; any other kind is refused with an error box.
    void SetFollowControl(QWidget* control);
    int SpaceWidth() const { return FSpaceWidth; }
    void SetSpaceWidth(int v);
    bool AutoSize() const { return FAutoSize; }
    void SetAutoSize(bool v);
    bool Transparent() const { return FTransparent; }
    void SetTransparent(bool v);
    TColor Color() const { return FColor; }
    void SetColor(TColor v);
    void SetWordWrap(bool v);

    void ResetCaptionPos();
    // Shows the follow control's field label, its name, or Caption (see AutoSetCaption).
    void RefreshCaption();
    // Visible and Enabled of the follow control.
    void MirrorFollowControl();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void unbind();
    void adjustBounds();
    int inset() const;

    QPointer<QWidget> FFollowControl;
    QMetaObject::Connection followDestroyed_;
    int FSpaceWidth = 6;
    QString FCaption;
    TCaptionLayout FCaptionLayout = TCaptionLayout::clCaptionLeft;
    bool FAutoSetCaption = true;
    TBevelCut FBevelInner = TBevelCut::bvNone;
    TBevelCut FBevelOuter = TBevelCut::bvNone;
    int FBevelWidth = 1;
    int FBorderWidth = 0;
    TColor FBorderColor = clBlack;
    Qt::Alignment FAlignment = Qt::AlignRight;
    Qt::Alignment FLayout = Qt::AlignVCenter;
    bool FAutoSize = true;
    bool FTransparent = true;
    TColor FColor = clBtnFace;
};

// The single-line data-entry edit: an input filter by character class with width and case
// conversion, money formatting, and the field checks.
class TVyxEdit : public QLineEdit, public VyxDataControl {
    Q_OBJECT
public:
    explicit TVyxEdit(QWidget* parent = nullptr);
    ~TVyxEdit() override;

    using TCheckData = std::function<void(QWidget* sender, const QString& fieldName, const QString& oldValue,
                                          const QString& newValue, QString& errorMsg, bool& hasError)>;
    using TQueryDataEvent = std::function<void(QWidget* sender, QString& value, bool& isQueryKey)>;
    TCheckData OnCheckData;
    TQueryDataEvent OnQueryData;

    bool AutoSetFormat() const { return FAutoSetFormat; }
    void SetAutoSetFormat(bool v);
    Qt::Alignment Alignment() const { return FAlignment; }
    void SetAlignment(Qt::Alignment v);
    QString CheckMask() const { return FCheckMask; }
    void SetCheckMask(const QString& v);
    bool CheckAlways() const { return FCheckAlways; }
    void SetCheckAlways(bool v) { FCheckAlways = v; }
    void SetVyxDataField(const QString& v);
    bool CheckEmpty() const { return FCheckEmpty; }
    void SetCheckEmpty(bool v) { FCheckEmpty = v; }
    bool ImeChinese() const { return FImeChinese; }
    void SetImeChinese(bool v) { FImeChinese = v; }
    bool IsMoney() const { return FIsMoney; }
    void SetIsMoney(bool v);
    int Percision() const { return FPercision; }
    void SetPercision(int v) { FPercision = v; }
    TVyxUseBig5Type UseBig5Type() const { return FUseBig5Type; }
    void SetUseBig5Type(TVyxUseBig5Type v);
    TVyxValidTextType ValidTextType() const { return FValidTextType; }
    void SetValidTextType(TVyxValidTextType v);
    QString ValidSymbols() const { return FValidSymbols; }
    void SetValidSymbols(const QString& v);
    // 0: no limit.
    int MaxLength() const;
    void SetMaxLength(int v);
    // A null character: the text shows as it is.
    QChar PasswordChar() const { return FPasswordChar; }
    void SetPasswordChar(QChar c);
    TImeMode ImeMode() const { return FImeMode; }
    // imDisable: the edit takes no input method.
    void SetImeMode(TImeMode mode);

    // The field check of the current value; the error text goes to the kernel.
    bool HasError();
    // Once the form has set the edit up (runs on first show when not called before).
    void Loaded();
    void FilterText();
    // The text as painted without focus: the amount text with IsMoney, masked with PasswordChar.
    QString ShownText() const;

    void KernelNotifyMessage(TKernelNotifyMessage& message) override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;

    QWidget* self() override { return this; }
    QString currentText() const override { return text(); }
    void setCurrentText(const QString& t) override { setText(t); }

private:
    void autoSetFormat();
    void applyIme();
    void collectQuery();
    void doExit();

    Qt::Alignment FAlignment = Qt::AlignLeft;
    bool FAutoSetFormat = true;
    QString FCheckMask;
    TVyxValidTextType FValidTextType = kAllVyxTextTypes;
    QString FValidSymbols;
    TVyxUseBig5Type FUseBig5Type = TVyxUseBig5Type::cubAllow;
    bool FFocused = false;
    bool FCheckEmpty = false;
    bool FCheckAlways = false;
    bool FImeChinese = false;
    bool FIsMoney = false;
    int FPercision = -1;
    QChar FPasswordChar;
    TImeMode FImeMode = TImeMode::imDontCare;
    bool loaded_ = false;
    bool destroying_ = false;
};

// A label that can show a field of its kernel.
class TVyxLabel : public QLabel, public VyxDataControl {
    Q_OBJECT
public:
    explicit TVyxLabel(QWidget* parent = nullptr);
    ~TVyxLabel() override;

    void SetVyxDataField(const QString& v);
    void KernelNotifyMessage(TKernelNotifyMessage& message) override;

protected:
    bool event(QEvent* event) override;

    QWidget* self() override { return this; }
    QString currentText() const override { return text(); }
    void setCurrentText(const QString& t) override { setText(t); }
};

} // namespace kalbrin
