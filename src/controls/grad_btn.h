#pragma once

#include "controls/form_colors.h"

#include <QPixmap>
#include <QPushButton>
#include <QString>

#include <functional>

class QPainter;

namespace kalbrin {

enum class TGradientStyle { gsHorizontal, gsVertical, gsElliptic, gsRectangle, gsVertCenter, gsHorizCenter };
enum class TTextStyle { tsNormal, tsRaised, tsInset };
enum class TShadeType { stLight, stHeavy };
enum class TPreset { None, GoldCoast, LimeBox, Aluminum, SunRise, BrassedOff };
enum class TJustification { jLeft, jCenter, jRight };
enum class TBitBtnKind { bkCustom, bkOK, bkCancel, bkHelp, bkYes, bkNo, bkClose, bkAbort, bkRetry, bkIgnore, bkAll };

// The dialogs' push button: paints its own face (a colour gradient, a 3-D frame that sinks while
// the button is held down, an optional picture and a shaded caption) into an off-screen image and
// copies it in one step. It stays a QPushButton, so clicks, Tab, Space and Enter, default buttons
// and accelerators work as for any button; `clicked` is its OnClick.
class TGradBtn : public QPushButton {
    Q_OBJECT
public:
    explicit TGradBtn(QWidget* parent = nullptr);
    explicit TGradBtn(const QString& caption, QWidget* parent = nullptr);

    TColor DisabledColor() const { return FDisabledColor; }
    void SetDisabledColor(TColor v) { setColor(FDisabledColor, v); }
    TColor BtnHiliteClr() const { return FBtnHiliteClr; }
    void SetBtnHiliteClr(TColor v) { setColor(FBtnHiliteClr, v); }
    TColor BtnShadowClr() const { return FBtnShadowClr; }
    void SetBtnShadowClr(TColor v) { setColor(FBtnShadowClr, v); }
    int BtnFrameSize() const { return FBtnFrameSize; }
    // Taken only when it differs and leaves at least 5 pixels of face on each side.
    void SetBtnFrameSize(int v);
    TColor TxtHiliteClr() const { return FTxtHiliteClr; }
    void SetTxtHiliteClr(TColor v) { setColor(FTxtHiliteClr, v); }
    TColor TxtShadowClr() const { return FTxtShadowClr; }
    void SetTxtShadowClr(TColor v) { setColor(FTxtShadowClr, v); }
    TColor BeginColor() const { return FBeginClr; }
    void SetBeginColor(TColor v) { setColor(FBeginClr, v); }
    TColor EndColor() const { return FEndClr; }
    void SetEndColor(TColor v) { setColor(FEndClr, v); }
    bool SwapColors() const { return FSwapClr; }
    void SetSwapColors(bool v) { FSwapClr = v; }
    bool ShowFocus() const { return FShowFocus; }
    void SetShowFocus(bool v) { FShowFocus = v; }
    TGradientStyle GradientStyle() const { return FGradientStyle; }
    void SetGradientStyle(TGradientStyle v);
    TTextStyle TextStyle() const { return FTextStyle; }
    void SetTextStyle(TTextStyle v);
    TShadeType TextShadeType() const { return FShadeType; }
    void SetTextShadeType(TShadeType v);
    TJustification Justification() const { return FJustify; }
    void SetJustification(TJustification v);
    // The presets are a designer aid: at run time setting one changes nothing (ApplyGradBtnPreset
    // writes a preset's values).
    TPreset Presets() const { return FPreset; }
    void SetPresets(TPreset) {}
    int ModalResult() const { return FModalResult; }
    void SetModalResult(int v) { FModalResult = v; }
    TBitBtnKind Kind() const { return FKind; }
    void SetKind(TBitBtnKind kind);
    const QPixmap& Picture() const { return FPicture; }
    // Copied; the picture becomes a square taken from the left, transparent by its bottom-left pixel.
    void SetPicture(const QPixmap& picture);

    // The caption as it is drawn: accelerator marks taken out ("&&" stands for one "&").
    QString Caption2() const;
    // True while the button shows its pressed look.
    bool IsPressedLook() const { return !mUp; }

    // Events the dialogs use to change the colours while the pointer is over the button.
    std::function<void()> OnMouseEnter;
    std::function<void()> OnMouseLeave;
    std::function<void(QMouseEvent*)> OnMouseDown;
    std::function<void(QMouseEvent*)> OnMouseUp;
    std::function<void(QKeyEvent*)> OnKeyPress;

    // Draws the picture left of a caption whose rectangle starts at x.
    void DrawPicture(QPainter& painter, int x);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    void init();
    void setColor(TColor& field, TColor value);
    void swapColours();
    void pressLook(Qt::MouseButton button);
    void releaseLook();
    void pointerEntered();
    void pointerLeft();
    void onClicked();
    void paintGradient(QPainter& p, int w, int h);
    void paintFrame(QPainter& p, int w, int h);
    void paintCaption(QPainter& p, int w, int h, int press);
    void textPass(QPainter& p, int x, int y, const QColor& color);

    TColor FDisabledColor = clGrayText;
    TColor FBtnHiliteClr = rgb(255, 255, 128);
    TColor FBtnShadowClr = rgb(255, 0, 0);
    int FBtnFrameSize = 1;
    TColor FTxtHiliteClr = clBtnHighlight;
    TColor FTxtShadowClr = clBtnShadow;
    TColor FBeginClr = rgb(255, 128, 64);
    TColor FEndClr = rgb(255, 255, 128);
    bool FSwapClr = true;
    bool FShowFocus = true;
    TGradientStyle FGradientStyle = TGradientStyle::gsElliptic;
    TTextStyle FTextStyle = TTextStyle::tsInset;
    TShadeType FShadeType = TShadeType::stLight;
    TJustification FJustify = TJustification::jCenter;
    bool mUp = true;
    bool Clicking = false;
    TPreset FPreset = TPreset::None;
    QPixmap FPicture;
    int FModalResult = 0;
    TBitBtnKind FKind = TBitBtnKind::bkCustom;
    bool pointerInside_ = false;
    bool leftCaptured_ = false; // the left button went down on this button and is still held
};

// The colours a dialog gives a gradient button: the frame's highlight and shadow, the gradient's
// begin and end.
struct TGradBtnColours {
    TColor hilite, shadow, begin, end;
};
// The dialogs' colours: a button that acts (blue), one that closes or cancels (green), and the
// look either takes while the pointer is over it.
inline constexpr TGradBtnColours kDialogActionColours{rgb(0, 255, 255), rgb(0, 0, 160), rgb(0, 128, 255),
                                                      rgb(202, 255, 255)};
inline constexpr TGradBtnColours kDialogCloseColours{rgb(128, 255, 128), rgb(0, 128, 0), rgb(0, 196, 0),
                                                     rgb(176, 249, 179)};
inline constexpr TGradBtnColours kDialogHoverColours{rgb(255, 255, 0), rgb(128, 0, 64), rgb(255, 128, 64),
                                                     rgb(255, 255, 128)};
// The colours and a frame of 2.
void ApplyGradBtnColours(TGradBtn& button, const TGradBtnColours& colours);
// A dialog's button as every dialog dresses it: the hand pointer, a frame of 2, its colours, and
// the hover colours while the pointer is over it.
void DressDialogButton(TGradBtn& button, const TGradBtnColours& colours);

// Writes a preset's colours, font and styles into the button, as the form designer does.
void ApplyGradBtnPreset(TGradBtn& button, TPreset preset);

// The glyph of a button kind: two 18-pixel images side by side, normal and disabled; empty for bkCustom.
QPixmap GradBtnKindGlyph(TBitBtnKind kind);

// M(a, b, c) of the gradients: a * b / c with a 64-bit product, truncating toward zero.
inline int GradientMulDiv(qint64 a, qint64 b, qint64 c)
{
    return int(a * b / c);
}

} // namespace kalbrin
