/*
 * Draws a push button entirely by itself, with gradient, frame, caption and picture, and adds its
 * own press, hover and click handling to QPushButton. Mouse events still go on to the base class,
 * while mUp holds the look being shown, and leftCaptured_ and pointerInside_ tell whether a drag
 * has left or re-entered the button. A left press sinks the look, the click or the release lifts
 * it again, and paintEvent builds the image from the fields as they are at that moment. The free
 * functions at the end fill those fields from colour schemes and presets and draw the standard
 * glyphs.
 */
#include "controls/grad_btn.h"

#include "platform/form_faces.h"

#include <QApplication>
#include <QBitmap>
#include <QDialog>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>

#include <cmath>
#include <utility>

namespace kalbrin {

namespace {

// The picture as the button draws it: transparent where it has the colour of its bottom-left pixel.
QPixmap transparentByCorner(const QPixmap& source)
{
    // A null picture has no bottom-left pixel to read.
    if (source.isNull())
        return source;
    QPixmap out = source;
    const QImage image = source.toImage();
    const QColor corner = image.pixelColor(0, image.height() - 1);
    out.setMask(QBitmap::fromImage(image.createMaskFromColor(corner.rgb(), Qt::MaskInColor)));
    return out;
}

// The focus frame: a ring two pixels wide in the caption's colour with a white one inside it, so
// that one of the two stands out on any gradient, wide enough to be seen without a closer look.
void focusRect(QPainter& painter, const QRect& r, const QColor& ink)
{
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(ink, 1));
    // With a one pixel pen drawRect reaches one pixel past the rectangle's width and height, so
    // each ring takes one more off the right and bottom than its inset alone would need.
    painter.drawRect(r.adjusted(0, 0, -1, -1));
    painter.drawRect(r.adjusted(1, 1, -2, -2));
    painter.setPen(QPen(Qt::white, 1));
    painter.drawRect(r.adjusted(2, 2, -3, -3));
}

} // namespace

TGradBtn::TGradBtn(QWidget* parent) : QPushButton(parent)
{
    init();
}

TGradBtn::TGradBtn(const QString& caption, QWidget* parent) : QPushButton(caption, parent)
{
    init();
}

void TGradBtn::init()
{
    resize(75, 25);
    QFont f;
    f.setFamilies(FormFontFamilies(QStringLiteral("新細明體")));
    f.setPointSize(12);
    setFont(f);
    QPalette pal = palette();
    // ButtonText is the role that paintCaption and the focus frame read, so changing the palette
    // is how the caption gets another colour.
    pal.setColor(QPalette::ButtonText, Qt::black);
    setPalette(pal);
    // Tells Qt not to clear the background first. This holds only as long as paintEvent covers the
    // whole widget.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    // Our handling runs before any handler the dialog connects later.
    connect(this, &QAbstractButton::clicked, this, &TGradBtn::onClicked);
}

// Works on the field it is handed by reference; an equal value asks for no repaint.
void TGradBtn::setColor(TColor& field, TColor value)
{
    if (field == value)
        return;
    field = value;
    update();
}

// Accepts a frame only while it is at most half the width and half the height, less five each. At
// 75 by 25 the limits are 32 and 7, so 7 is taken and 8 is ignored without notice. The test uses
// the current size, so size the button before setting its frame.
void TGradBtn::SetBtnFrameSize(int v)
{
    if (v != FBtnFrameSize && v <= width() / 2 - 5 && v <= height() / 2 - 5) {
        FBtnFrameSize = v;
        update();
    }
}

void TGradBtn::SetGradientStyle(TGradientStyle v)
{
    // exchange stores v and hands back the previous value, so the comparison is old against new
    // and a repaint follows only a real change. The next three setters work the same way.
    if (std::exchange(FGradientStyle, v) != v)
        update();
}

void TGradBtn::SetTextStyle(TTextStyle v)
{
    if (std::exchange(FTextStyle, v) != v)
        update();
}

void TGradBtn::SetTextShadeType(TShadeType v)
{
    if (std::exchange(FShadeType, v) != v)
        update();
}

void TGradBtn::SetJustification(TJustification v)
{
    if (std::exchange(FJustify, v) != v)
        update();
}

void TGradBtn::SetKind(TBitBtnKind kind)
{
    FKind = kind;
    if (kind == TBitBtnKind::bkCustom) {
        FPicture = QPixmap();
    } else {
        // A 36 by 18 glyph strip yields a 17 by 18 picture; bkAll, 19 high, yields 18 by 19. The
        // grey right half is never part of it.
        const QPixmap glyph = GradBtnKindGlyph(kind);
        // The width becomes the height minus one: the last column of the normal image is left out.
        FPicture = transparentByCorner(glyph.copy(0, 0, glyph.height() - 1, glyph.height()));
    }
    update();
}

// Keeps the left square of the picture, its side being the height: a 36 by 18 strip with two
// states gives its first 18 columns. FKind is not touched.
void TGradBtn::SetPicture(const QPixmap& picture)
{
    if (picture.isNull())
        FPicture = picture;
    else
        FPicture = transparentByCorner(picture.copy(0, 0, picture.height(), picture.height()));
    update();
}

QString TGradBtn::Caption2() const
{
    // Qt's mnemonic rule, which is what the caption is drawn with: "&x" shows x, "&&" shows "&".
    const QString caption = text();
    // "Save && &Exit" becomes "Save & Exit". A single "&" at the very end has nothing to mark and
    // is dropped.
    QString out;
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (caption[i] == u'&' && i + 1 < caption.size())
            ++i;
        else if (caption[i] == u'&')
            continue;
        out.append(caption[i]);
    }
    return out;
}

// There is no separate pair of pressed colours: the two fields themselves trade places, and a
// second call puts them back.
void TGradBtn::swapColours()
{
    if (FSwapClr)
        std::swap(FBeginClr, FEndClr);
}

void TGradBtn::pressLook(Qt::MouseButton button)
{
    // A button already shown as pressed must not swap its colours a second time, as that would
    // undo the pressed gradient.
    if (!mUp)
        return;
    if (button == Qt::LeftButton) {
        mUp = false;
        swapColours();
    }
    // Any mouse button moves the focus here; only the left one changes the look.
    setFocus(Qt::MouseFocusReason);
    repaint();
}

void TGradBtn::releaseLook()
{
    // onClicked has already lifted the look for this click and left the flag as a note; it is used
    // up here.
    if (Clicking) {
        Clicking = false;
        return;
    }
    if (!mUp) {
        swapColours();
        mUp = true;
        repaint();
    }
}

void TGradBtn::mousePressEvent(QMouseEvent* event)
{
    // The hook sees the press before the look changes and before QPushButton handles it.
    if (OnMouseDown)
        OnMouseDown(event);
    pointerInside_ = true;
    if (event->button() == Qt::LeftButton)
        leftCaptured_ = true;
    pressLook(event->button());
    QPushButton::mousePressEvent(event);
}

void TGradBtn::mouseReleaseEvent(QMouseEvent* event)
{
    // The base class emits clicked from inside its release handling, and a handler may delete this
    // button. The guarded pointer tells so before a member is touched again.
    QPointer<TGradBtn> self(this);
    // The click (if any) comes first, then the release, as the press handling expects.
    QPushButton::mouseReleaseEvent(event);
    if (!self)
        return;
    if (OnMouseUp)
        OnMouseUp(event);
    if (event->button() == Qt::LeftButton) {
        leftCaptured_ = false;
        releaseLook();
    }
}

void TGradBtn::mouseMoveEvent(QMouseEvent* event)
{
    // While the left button holds the button down, leaving releases its look and coming back
    // presses it again; the pointer is grabbed, so no enter or leave event tells us.
    if (leftCaptured_) {
        const bool inside = rect().contains(event->position().toPoint());
        // pointerInside_ remembers the last state, so a crossing is reported once however many
        // moves follow it.
        if (inside && !pointerInside_)
            pointerEntered();
        else if (!inside && pointerInside_)
            pointerLeft();
    }
    QPushButton::mouseMoveEvent(event);
}

void TGradBtn::pointerEntered()
{
    pointerInside_ = true;
    if (leftCaptured_) {
        // Crossing the edge with the button held is not a press of its own, so the hook gets a
        // null event and must allow for it.
        if (OnMouseDown)
            OnMouseDown(nullptr);
        pressLook(Qt::LeftButton);
    }
    if (OnMouseEnter)
        OnMouseEnter();
}

void TGradBtn::pointerLeft()
{
    pointerInside_ = false;
    if (leftCaptured_) {
        // A null event here too, for the same reason. When the button is later let go outside,
        // OnMouseUp runs once more, that time with the real event.
        if (OnMouseUp)
            OnMouseUp(nullptr);
        releaseLook();
    }
    if (OnMouseLeave)
        OnMouseLeave();
}

void TGradBtn::enterEvent(QEnterEvent* event)
{
    QPushButton::enterEvent(event);
    // A press or a tracked move may already have marked the pointer as inside; the test keeps
    // OnMouseEnter from running twice for one entry.
    if (!pointerInside_)
        pointerEntered();
}

void TGradBtn::leaveEvent(QEvent* event)
{
    QPushButton::leaveEvent(event);
    // After a drag out of the button pointerLeft has already run, so a leave event arriving later
    // changes nothing.
    if (pointerInside_)
        pointerLeft();
}

void TGradBtn::keyPressEvent(QKeyEvent* event)
{
    if (OnKeyPress)
        OnKeyPress(event);
    // Both keys click whichever button has the focus, whether or not it is the dialog's default.
    // Accepting the event and returning keeps it from going on to the dialog's own Return
    // handling. Space is left to QPushButton.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        click();
        return;
    }
    QPushButton::keyPressEvent(event);
}

void TGradBtn::focusInEvent(QFocusEvent* event)
{
    QPushButton::focusInEvent(event);
    // paintEvent draws the focus frame from hasFocus, so gaining or losing the focus needs a new
    // paint.
    update();
}

void TGradBtn::focusOutEvent(QFocusEvent* event)
{
    QPushButton::focusOutEvent(event);
    update();
}

void TGradBtn::changeEvent(QEvent* event)
{
    QPushButton::changeEvent(event);
    // A disabled caption is drawn in another style, and the font decides where the caption and
    // picture go.
    if (event->type() == QEvent::EnabledChange || event->type() == QEvent::FontChange)
        update();
}

bool TGradBtn::event(QEvent* event)
{
    // The caption's accelerator clicks the button at once.
    if (event->type() == QEvent::Shortcut) {
        if (isEnabled())
            click();
        // Returning here keeps the base class from adding its own animated click.
        return true;
    }
    return QPushButton::event(event);
}

void TGradBtn::onClicked()
{
    // A mouse click arrives with the look still pressed. A click from the keyboard or from click()
    // usually finds it up, and then there is nothing to swap and no release to expect.
    if (!mUp) {
        swapColours();
        mUp = true;
        Clicking = true;
    }
    // Painted now, so the released look is on screen before the dialog's handler runs; no events
    // are handled here, so a queued second click cannot run before this one.
    repaint();
    if (FModalResult > 0) {
        // In a window that is not a QDialog the modal result has no effect.
        if (auto* dialog = qobject_cast<QDialog*>(window())) {
            // The result is copied and the button itself is not captured, so the timer can still
            // fire after a handler has deleted the button.
            const int result = FModalResult;
            QPointer<QDialog> guard(dialog);
            // After the handlers of this click, as a modal result ends the dialog once they ran.
            QTimer::singleShot(0, dialog, [guard, result] {
                // A handler of this click may have closed the dialog already; a hidden dialog
                // keeps the result it was given there.
                if (guard && guard->isVisible())
                    guard->done(result);
            });
        }
    }
}

// Builds the whole face in an image and puts it on screen in one step, so no half-drawn state
// shows. The order counts: the frame covers the gradient's edge, and the caption and focus ring
// lie on top.
void TGradBtn::paintEvent(QPaintEvent*)
{
    const int w = width(), h = height();
    QImage image(w, h, QImage::Format_RGB32);
    {
        // The inner block ends this painter before the image is drawn to the widget.
        QPainter p(&image);
        p.setFont(font());
        paintGradient(p, w, h);
        paintFrame(p, w, h);
        paintCaption(p, w, h, mUp ? 0 : 1);
        if (FShowFocus && hasFocus())
            focusRect(p, QRect(QPoint(2, 2), QPoint(w - 3, h - 3)),
                      palette().color(QPalette::Active, QPalette::ButtonText));
    }
    QPainter(this).drawImage(0, 0, image);
}

void TGradBtn::paintGradient(QPainter& p, int w, int h)
{
    // The gradient's ends are read as plain red, green and blue bytes, without ToQColor. They must
    // be ordinary colours: clBtnFace, 0xFF00000F, would be read as red 15 and not as the palette's
    // colour.
    const int r0 = int(FBeginClr & 0xFF), g0 = int((FBeginClr >> 8) & 0xFF), b0 = int((FBeginClr >> 16) & 0xFF);
    const int dr = int(FEndClr & 0xFF) - r0, dg = int((FEndClr >> 8) & 0xFF) - g0,
              db = int((FEndClr >> 16) & 0xFF) - b0;
    // Step i of n between the two colours, channel by channel: step 0 is the begin colour and step
    // n the end colour. The differences may be negative.
    auto colour = [&](int i, int n) {
        return QColor((r0 + GradientMulDiv(i, dr, n)) & 0xFF, (g0 + GradientMulDiv(i, dg, n)) & 0xFF,
                      (b0 + GradientMulDiv(i, db, n)) & 0xFF);
    };
    // A new QImage has undefined content and some of the styles below leave edges or corners
    // uncovered, so the begin colour goes everywhere first.
    p.fillRect(0, 0, w, h, colour(0, 1));
    switch (FGradientStyle) {
    case TGradientStyle::gsHorizontal:
        for (int i = 0; i <= 255; ++i) {
            // A strip ends exactly where the next one starts, so there are no gaps. On a button
            // narrower than 256 pixels some strips have no width and paint nothing.
            const int x0 = GradientMulDiv(i, w, 256), x1 = GradientMulDiv(i + 1, w, 256);
            p.fillRect(x0, 0, x1 - x0, h, colour(i, 255));
        }
        break;
    case TGradientStyle::gsVertical:
        for (int i = 0; i <= 255; ++i) {
            const int y0 = GradientMulDiv(i, h, 256), y1 = GradientMulDiv(i + 1, h, 256);
            p.fillRect(0, y0, w, y1 - y0, colour(i, 255));
        }
        break;
    case TGradientStyle::gsElliptic: {
        p.setPen(Qt::NoPen);
        // The first ellipse reaches a third beyond the button on each side, and each later one
        // lies a hundredth of the full extent further in. At width 75 it spans -25 to 100, and
        // step 40 leaves columns 25 to 49 in the end colour. Larger ones must come first, as the
        // smaller ones paint over them.
        const int x0 = -(w / 3), x1 = w + w / 3, y0 = -(h / 3), y1 = h + h / 3;
        const int dx = x1 - x0, dy = y1 - y0;
        for (int i = 0; i <= 40; ++i) {
            const int ox = dx * i / 100, oy = dy * i / 100;
            p.setBrush(colour(i, 40));
            p.drawEllipse(QRect(QPoint(x0 + ox, y0 + oy), QPoint(x1 - ox - 1, y1 - oy - 1)));
        }
        p.setBrush(Qt::NoBrush);
        break;
    }
    case TGradientStyle::gsRectangle: {
        // The 2 added here makes up for the pixels taken off below. At width 510 the step is 1,
        // and the first rectangle covers columns 1 to 509, the last column of the button.
        double l = 0, t = 0, rt = w + 2, b = h + 2;
        const double sx = double(w) / 2 / 255, sy = double(h) / 2 / 255;
        for (int i = 0; i <= 255; ++i) {
            l += sx, rt -= sx, t += sy, b -= sy;
            const int il = int(std::nearbyint(l)), it = int(std::nearbyint(t));
            const int ir = int(std::nearbyint(rt)), ib = int(std::nearbyint(b));
            // A rectangle without a pen covers one pixel less to the right and below.
            if (ir - 1 > il && ib - 1 > it)
                p.fillRect(QRect(QPoint(il, it), QPoint(ir - 2, ib - 2)), colour(i, 255));
        }
        break;
    }
    case TGradientStyle::gsVertCenter: {
        const int half = h / 2;
        // With a height below 2 there are no steps to divide by; the fill made at the start
        // stands.
        if (half == 0)
            break;
        // The end is inclusive so that the middle reaches the end colour. At height 24, half is 12
        // and the last step repaints rows 12 and 11; at height 25 both fills hit row 12.
        for (int i = 0; i <= half; ++i) {
            p.fillRect(0, i, w, 1, colour(i, half));
            p.fillRect(0, h - 1 - i, w, 1, colour(i, half));
        }
        break;
    }
    case TGradientStyle::gsHorizCenter: {
        const int half = w / 2;
        // The same guard, here for a width below 2.
        if (half == 0)
            break;
        for (int i = 0; i <= half; ++i) {
            p.fillRect(i, 0, 1, h, colour(i, half));
            p.fillRect(w - 1 - i, 0, 1, h, colour(i, half));
        }
        break;
    }
    }
}

void TGradBtn::paintFrame(QPainter& p, int w, int h)
{
    const QColor hilite = ToQColor(FBtnHiliteClr, palette()), shadow = ToQColor(FBtnShadowClr, palette());
    // Exchanging light and dark turns the raised frame into a sunken one.
    if (mUp)
        DrawFrame3D(p, QRect(0, 0, w, h), hilite, shadow, FBtnFrameSize);
    else
        DrawFrame3D(p, QRect(0, 0, w, h), shadow, hilite, FBtnFrameSize);
}

void TGradBtn::textPass(QPainter& p, int x, int y, const QColor& color)
{
    const QFontMetrics fm(font());
    const QSize size = fm.size(Qt::TextShowMnemonic, text());
    const int pw = FPicture.isNull() ? 0 : FPicture.width();
    // The rectangle is just as large as the measured caption, so the alignment shows only in
    // captions of several lines, where it places the shorter ones.
    int align = Qt::AlignHCenter;
    if (FJustify == TJustification::jLeft)
        align = Qt::AlignLeft;
    else if (FJustify == TJustification::jRight)
        align = Qt::AlignRight;
    p.setPen(color);
    p.drawText(QRect(x + pw, y, size.width(), size.height()), align | Qt::AlignTop | Qt::TextShowMnemonic, text());
}

void TGradBtn::paintCaption(QPainter& p, int w, int h, int press)
{
    const QFontMetrics fm(font());
    // What is measured is what is drawn: the caption with its accelerator processed.
    const QSize size = fm.size(Qt::TextShowMnemonic, text());
    const int pw = FPicture.isNull() ? 0 : FPicture.width();
    const int th = std::max(size.height(), FPicture.isNull() ? 0 : FPicture.height());
    const int tw = size.width();
    const int tf = (h - th) / 2 + press;
    // With width 75, caption 30 and picture 17 this gives 14. The picture then fills columns 12 to
    // 28 and the caption starts at 31, two pixels after it.
    int lf = (w - tw - pw) / 2 + press;
    if (FJustify == TJustification::jLeft)
        lf = pw + 2 + press;
    else if (FJustify == TJustification::jRight)
        lf = w - tw - pw - 2 + press;
    const QPalette& pal = palette();
    // The Active group is read even when the window is inactive, so the caption does not change
    // colour with the window's state.
    const QColor face = pal.color(QPalette::Active, QPalette::ButtonText);
    const QColor hilite = ToQColor(FTxtHiliteClr, pal), shadow = ToQColor(FTxtShadowClr, pal);
    const bool heavy = FShadeType == TShadeType::stHeavy;
    // A disabled button is drawn inset whatever style was set; its face colour then comes from
    // FDisabledColor.
    const TTextStyle style = isEnabled() ? FTextStyle : TTextStyle::tsInset;
    switch (style) {
    case TTextStyle::tsNormal:
        textPass(p, lf, tf, face);
        break;
    case TTextStyle::tsRaised:
        // The relief consists of copies shifted by one pixel, and the face goes last so that it
        // covers them. Light shading leaves out the shadow copy.
        textPass(p, lf - 1, tf - 1, hilite);
        if (heavy)
            textPass(p, lf + 1, tf + 1, shadow);
        textPass(p, lf, tf, face);
        break;
    case TTextStyle::tsInset:
        if (heavy)
            textPass(p, lf - 1, tf - 1, shadow);
        textPass(p, lf + 1, tf + 1, hilite);
        textPass(p, lf, tf, isEnabled() ? face : ToQColor(FDisabledColor, pal));
        break;
    }
    DrawPicture(p, lf + pw);
}

// x is the left edge of the caption, not of the picture: the picture is placed to end two pixels
// before it.
void TGradBtn::DrawPicture(QPainter& painter, int x)
{
    if (FPicture.isNull() || FPicture.width() <= 0 || FPicture.height() <= 0)
        return;
    const int pw = FPicture.width();
    painter.drawPixmap(x - pw - 2, (height() - FPicture.height()) / 2, FPicture);
}

void ApplyGradBtnColours(TGradBtn& button, const TGradBtnColours& colours)
{
    button.SetBtnHiliteClr(colours.hilite);
    button.SetBtnShadowClr(colours.shadow);
    button.SetBeginColor(colours.begin);
    button.SetEndColor(colours.end);
    // SetBtnFrameSize refuses 2 while the button is less than 14 pixels wide or high, and the old
    // frame then stays.
    button.SetBtnFrameSize(2);
}

void DressDialogButton(TGradBtn& button, const TGradBtnColours& colours)
{
    button.setCursor(Qt::PointingHandCursor);
    ApplyGradBtnColours(button, colours);
    TGradBtn* b = &button;
    // These hooks replace earlier ones. They are members of the button they point to, so they do
    // not outlive it. The leave hook keeps its own copy of the colours, since the caller's object
    // may be gone by then.
    button.OnMouseEnter = [b] { ApplyGradBtnColours(*b, kDialogHoverColours); };
    button.OnMouseLeave = [b, colours] { ApplyGradBtnColours(*b, colours); };
}

// Sets colours, font, gradient and text style from a table row. The frame size and the
// justification keep their values.
void ApplyGradBtnPreset(TGradBtn& b, TPreset preset)
{
    struct Row {
        TColor disabled, begin, end;
        int size;
        const char* face;
        TColor fontColor;
        bool bold;
        TGradientStyle gradient;
        TShadeType shade;
        TTextStyle text;
        TColor txtHilite, txtShadow, btnHilite, btnShadow;
    };
    using G = TGradientStyle;
    using S = TShadeType;
    using T = TTextStyle;
    // The preset's number is the index into this table, so the rows must stay in the order of
    // TPreset, and a new preset needs its row in the same place.
    static const Row rows[] = {
        {rgb(128, 128, 128), rgb(0, 0, 128), rgb(0, 255, 255), 8, "MS Sans Serif", clBlack, false, G::gsVertCenter,
         S::stLight, T::tsRaised, clBtnHighlight, clBtnShadow, clBtnHighlight, clBtnShadow},
        {rgb(187, 187, 0), rgb(255, 255, 0), rgb(128, 128, 0), 10, "Arial", rgb(187, 187, 0), true, G::gsVertical,
         S::stHeavy, T::tsRaised, rgb(255, 255, 191), rgb(113, 113, 0), rgb(255, 255, 179), rgb(97, 97, 97)},
        {rgb(128, 128, 0), rgb(0, 0, 0), rgb(0, 255, 0), 8, "Courier", rgb(0, 128, 0), false, G::gsRectangle,
         S::stLight, T::tsRaised, rgb(172, 255, 172), rgb(0, 64, 0), clBtnHighlight, clBtnShadow},
        {rgb(128, 128, 128), rgb(206, 206, 206), rgb(95, 95, 95), 10, "Times New Roman", clBlack, true, G::gsVertical,
         S::stHeavy, T::tsInset, clBtnHighlight, clBtnShadow, rgb(255, 255, 255), rgb(0, 0, 0)},
        {rgb(128, 128, 128), rgb(255, 255, 0), rgb(255, 0, 0), 8, "MS Sans Serif", rgb(64, 0, 0), true, G::gsHorizontal,
         S::stHeavy, T::tsRaised, rgb(230, 231, 207), rgb(176, 88, 0), clBtnHighlight, clBtnShadow},
        {rgb(128, 128, 0), rgb(255, 255, 206), rgb(194, 194, 146), 9, "Verdana", rgb(128, 0, 0), false, G::gsElliptic,
         S::stLight, T::tsNormal, rgb(255, 255, 239), rgb(194, 194, 146), rgb(255, 255, 239), rgb(194, 194, 146)},
    };
    const Row& r = rows[int(preset)];
    b.SetDisabledColor(r.disabled);
    b.SetBeginColor(r.begin);
    b.SetEndColor(r.end);
    QFont f(QString::fromLatin1(r.face));
    f.setPointSize(r.size);
    f.setBold(r.bold);
    b.setFont(f);
    QPalette pal = b.palette();
    pal.setColor(QPalette::ButtonText, ToQColor(r.fontColor, pal));
    b.setPalette(pal);
    b.SetGradientStyle(r.gradient);
    b.SetTextShadeType(r.shade);
    b.SetTextStyle(r.text);
    b.SetTxtHiliteClr(r.txtHilite);
    b.SetTxtShadowClr(r.txtShadow);
    b.SetBtnHiliteClr(r.btnHilite);
    b.SetBtnShadowClr(r.btnShadow);
    if (preset == TPreset::BrassedOff)
        b.SetSwapColors(false);
    b.update();
}

// Draws a strip of two 18 pixel halves, the glyph in colour on the left and in grey on the right.
// bkCustom has no glyph and gives a null pixmap.
QPixmap GradBtnKindGlyph(TBitBtnKind kind)
{
    if (kind == TBitBtnKind::bkCustom)
        return QPixmap();
    const int h = kind == TBitBtnKind::bkAll ? 19 : 18;
    QImage image(36, h, QImage::Format_RGB32);
    const QColor background(0, 128, 128); // the transparent colour, taken from the bottom-left pixel
    image.fill(background);
    // Antialiasing stays off, as is the painter's default: blended edge pixels would not match the
    // background exactly and would remain as a fringe once it is made transparent.
    QPainter p(&image);
    for (int half = 0; half < 2; ++half) {
        const int x = half * 18;
        QColor ink;
        switch (kind) {
        case TBitBtnKind::bkOK:
        case TBitBtnKind::bkYes:
        case TBitBtnKind::bkAll:
            ink = QColor(0, 128, 0);
            break;
        case TBitBtnKind::bkCancel:
        case TBitBtnKind::bkNo:
        case TBitBtnKind::bkAbort:
            ink = QColor(192, 0, 0);
            break;
        default:
            ink = QColor(0, 0, 160);
            break;
        }
        if (half == 1)
            ink = QColor(128, 128, 128);
        // Strokes must keep clear of the bottom-left pixel, from which the transparent colour is
        // read.
        p.setPen(QPen(ink, 2));
        switch (kind) {
        case TBitBtnKind::bkOK:
        case TBitBtnKind::bkYes:
            p.drawPolyline(QPolygon({QPoint(x + 3, 9), QPoint(x + 7, 13), QPoint(x + 14, 4)}));
            break;
        case TBitBtnKind::bkAll:
            p.drawPolyline(QPolygon({QPoint(x + 1, 9), QPoint(x + 4, 13), QPoint(x + 9, 4)}));
            p.drawPolyline(QPolygon({QPoint(x + 7, 9), QPoint(x + 10, 13), QPoint(x + 16, 4)}));
            break;
        case TBitBtnKind::bkCancel:
        case TBitBtnKind::bkAbort:
            p.drawLine(x + 4, 4, x + 13, 13);
            p.drawLine(x + 13, 4, x + 4, 13);
            break;
        case TBitBtnKind::bkNo:
            p.drawEllipse(x + 3, 3, 11, 11);
            p.drawLine(x + 5, 12, x + 12, 5);
            break;
        case TBitBtnKind::bkClose:
            p.drawRect(x + 4, 2, 9, 13);
            p.drawPoint(x + 10, 9);
            break;
        case TBitBtnKind::bkRetry:
            // Angles are in sixteenths of a degree, counterclockwise from three o'clock: from 30
            // degrees over 300, which leaves a 60 degree gap on the right, where the next line is
            // drawn.
            p.drawArc(x + 3, 3, 11, 11, 30 * 16, 300 * 16);
            p.drawLine(x + 13, 3, x + 13, 7);
            break;
        case TBitBtnKind::bkIgnore:
            p.drawLine(x + 3, 9, x + 14, 9);
            p.drawLine(x + 10, 5, x + 14, 9);
            p.drawLine(x + 10, 13, x + 14, 9);
            break;
        default: // bkHelp
            // From six o'clock over the right and the top to nine o'clock; the open lower left
            // quarter makes it the hook of a question mark.
            p.drawArc(x + 5, 2, 8, 7, -90 * 16, 270 * 16);
            p.drawLine(x + 9, 9, x + 9, 11);
            p.drawPoint(x + 9, 14);
            break;
        }
    }
    // The painter has to let go of the image before it is converted.
    p.end();
    return QPixmap::fromImage(image);
}

} // namespace kalbrin
