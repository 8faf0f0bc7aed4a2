// A page with every own control in each of its states, for the screenshots.
#include "controls_page.h"

#include "controls/grad_btn.h"
#include "controls/vyx_bit_btn.h"
#include "controls/vyx_controls.h"
#include "reports/form_fonts.h"

#include <QApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace kalbrin {

namespace {

// Draws a 16 by 16 test image for the one button that takes its picture from SetPicture. The
// format has no alpha channel, so the magenta around and inside the blue square is real pixel data
// and reaches the button as such.
QPixmap picture()
{
    QImage image(16, 16, QImage::Format_RGB32);
    // A QImage of a given size starts with undefined pixels, so the fill has to come before the
    // painter draws.
    image.fill(QColor(255, 0, 255));
    QPainter p(&image);
    p.setPen(QPen(QColor(0, 0, 160), 2));
    p.drawRect(3, 3, 9, 9);
    // The painter must let go of the image before it is converted to a pixmap.
    p.end();
    return QPixmap::fromImage(image);
}

// Gives the buttons one common size, font, frame and cursor, so that cells differ only in what the
// caller sets afterwards. The button is not in a layout yet; addCell places it.
TGradBtn* gradButton(const QString& caption, QWidget* parent)
{
    auto* b = new TGradBtn(caption, parent);
    b->setMinimumSize(150, 36);
    b->setFont(FormFont(QStringLiteral("標楷體"), 19, true));
    b->SetBtnFrameSize(2);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

// Stacks the control above its note and puts the pair into the next free cell, row by row. With 6
// columns, i = 7 gives row 1, column 1. The caller's counter is advanced here, so it must start at
// 0 for each new grid.
void addCell(QGridLayout* grid, int& i, int columns, QWidget* w, const QString& note)
{
    auto* cell = new QVBoxLayout;
    cell->addWidget(w);
    auto* label = new QLabel(note);
    label->setFont(FormFont(QStringLiteral("新細明體"), 13));
    cell->addWidget(label);
    // The note label was made without a parent; adding the cell to a grid that is installed on a
    // group box makes that box its owner.
    grid->addLayout(cell, i / columns, i % columns);
    ++i;
}

} // namespace

// Builds three group boxes from top to bottom. Each widget ends up owned by its group box, so the
// member pointers only mark controls for later use. Looks that need the page on screen (pressed,
// focused, warned) are left to showStates.
ControlsPage::ControlsPage(QWidget* parent) : QWidget(parent)
{
    setWindowTitle(QStringLiteral("Own controls"));
    auto* page = new QVBoxLayout(this);

    auto* styles = new QGroupBox(QStringLiteral("TGradBtn: gradient styles and presets"), this);
    auto* sg = new QGridLayout(styles);
    int i = 0;
    const char* styleNames[] = {"gsHorizontal", "gsVertical",   "gsElliptic",
                                "gsRectangle",  "gsVertCenter", "gsHorizCenter"};
    // The loop number is both the index of the note and the enum value, so the names must stand in
    // the order of the enum; otherwise a cell would carry the wrong note.
    for (int s = 0; s < 6; ++s) {
        TGradBtn* b = gradButton(QStringLiteral("申報上傳"), styles);
        b->SetGradientStyle(TGradientStyle(s));
        addCell(sg, i, 6, b, QString::fromLatin1(styleNames[s]));
    }
    const char* presetNames[] = {"None", "GoldCoast", "LimeBox", "Aluminum", "SunRise", "BrassedOff"};
    // The counter goes on from 6, so the presets fill the second row, below the six styles.
    for (int s = 0; s < 6; ++s) {
        TGradBtn* b = gradButton(QStringLiteral("&Preset"), styles);
        ApplyGradBtnPreset(*b, TPreset(s));
        addCell(sg, i, 6, b, QString::fromLatin1(presetNames[s]));
    }
    page->addWidget(styles);

    auto* states = new QGroupBox(QStringLiteral("TGradBtn: states"), this);
    auto* tg = new QGridLayout(states);
    i = 0;
    addCell(tg, i, 6, gradButton(QStringLiteral("確定"), states), QStringLiteral("up"));
    pressed_ = gradButton(QStringLiteral("確定"), states);
    addCell(tg, i, 6, pressed_, QStringLiteral("pressed"));
    focused_ = gradButton(QStringLiteral("結束 &Close"), states);
    addCell(tg, i, 6, focused_, QStringLiteral("focused"));
    TGradBtn* disabled = gradButton(QStringLiteral("取消"), states);
    disabled->setEnabled(false);
    addCell(tg, i, 6, disabled, QStringLiteral("disabled"));
    // The hover look comes from setting the four colours directly, so no mouse pointer has to rest
    // on the button during the capture.
    TGradBtn* hover = gradButton(QStringLiteral("申報上傳"), states);
    hover->SetBtnHiliteClr(0x00FFFF);
    hover->SetBtnShadowClr(0x400080);
    hover->SetBeginColor(0x4080FF);
    hover->SetEndColor(0x80FFFF);
    addCell(tg, i, 6, hover, QStringLiteral("hover palette"));
    TGradBtn* withPicture = gradButton(QStringLiteral("確定"), states);
    withPicture->SetPicture(picture());
    withPicture->SetJustification(TJustification::jLeft);
    addCell(tg, i, 6, withPicture, QStringLiteral("picture, jLeft"));
    TGradBtn* raised = gradButton(QStringLiteral("憑證登入"), states);
    raised->SetTextStyle(TTextStyle::tsRaised);
    raised->SetTextShadeType(TShadeType::stHeavy);
    addCell(tg, i, 6, raised, QStringLiteral("tsRaised, stHeavy"));
    TGradBtn* normal = gradButton(QStringLiteral("帳號登入"), states);
    normal->SetTextStyle(TTextStyle::tsNormal);
    addCell(tg, i, 6, normal, QStringLiteral("tsNormal"));
    TGradBtn* kind = gradButton(QStringLiteral("取消"), states);
    kind->SetKind(TBitBtnKind::bkCancel);
    addCell(tg, i, 6, kind, QStringLiteral("bkCancel glyph"));
    TGradBtn* right = gradButton(QStringLiteral("確定"), states);
    right->SetKind(TBitBtnKind::bkOK);
    right->SetJustification(TJustification::jRight);
    addCell(tg, i, 6, right, QStringLiteral("bkOK, jRight"));
    page->addWidget(states);

    auto* vyx = new QGroupBox(QStringLiteral("TVyxCaption, TVyxEdit, TVyxLabel, TVyxBitBtn"), this);
    // Child controls without a font of their own inherit this one; the notes keep the smaller font
    // addCell gives them.
    vyx->setFont(FormFont(QStringLiteral("新細明體"), 16));
    auto* vg = new QGridLayout(vyx);
    i = 0;
    // Adds one caption to the four-column grid. A border other than 0 also makes the caption
    // opaque and silver, so of the three calls below only the one with border 2 gets a background.
    auto caption = [&](const QString& text, TBevelCut inner, int border, bool enabled, const QString& note) {
        auto* c = new TVyxCaption(vyx);
        c->SetAutoSetCaption(false);
        c->SetAutoSize(false);
        c->SetAlignment(Qt::AlignHCenter);
        c->SetBevelInner(inner);
        c->SetBorderWidth(border);
        c->SetBorderColor(clRed);
        c->SetCaption(text);
        c->setMinimumSize(180, 28);
        c->setEnabled(enabled);
        if (border) {
            c->SetTransparent(false);
            c->SetColor(clSilver);
        }
        addCell(vg, i, 4, c, note);
    };
    caption(QStringLiteral("請輸入統一編號"), TBevelCut::bvLowered, 0, true, QStringLiteral("bvLowered"));
    caption(QStringLiteral("版本 1.00"), TBevelCut::bvRaised, 2, true, QStringLiteral("bvRaised, border 2"));
    caption(QStringLiteral("停用"), TBevelCut::bvNone, 0, false, QStringLiteral("disabled"));
    // Keeps the default settings and gets no text, unlike the captions above, which turn the
    // automatic caption off and set their own.
    auto* untitled = new TVyxCaption(vyx);
    addCell(vg, i, 4, untitled, QStringLiteral("AutoSetCaption, no follow control"));

    // Places the edit with its text already set and returns it, so the money, password and
    // disabled settings below are applied to a filled edit.
    auto edit = [&](const QString& text, const QString& note) {
        auto* e = new TVyxEdit(vyx);
        e->SetAutoSetFormat(false);
        e->setText(text);
        e->setMinimumWidth(180);
        addCell(vg, i, 4, e, note);
        return e;
    };
    focusedEdit_ = edit(QStringLiteral("A12345678"), QStringLiteral("left-aligned, native paint"));
    TVyxEdit* money = edit(QStringLiteral("1234567"), QStringLiteral("IsMoney, right, no focus"));
    money->SetIsMoney(true);
    money->SetPercision(0);
    money->SetAlignment(Qt::AlignRight);
    TVyxEdit* password = edit(QStringLiteral("secret12"), QStringLiteral("PasswordChar *"));
    password->SetPasswordChar(u'*');
    TVyxEdit* off = edit(QStringLiteral("12345678"), QStringLiteral("disabled, read-only"));
    off->setEnabled(false);
    off->setReadOnly(true);

    auto* label = new TVyxLabel(vyx);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    label->setText(QStringLiteral("本申報檔案經檢查無誤，請選擇申報上傳。"));
    label->setMinimumWidth(180);
    addCell(vg, i, 4, label, QStringLiteral("TVyxLabel, word-wrapped"));
    addCell(vg, i, 4, new TVyxBitBtn(QStringLiteral("取消"), vyx), QStringLiteral("TVyxBitBtn"));
    auto* active = new TVyxBitBtn(QStringLiteral("查詢"), vyx);
    active->SetActive(true);
    addCell(vg, i, 4, active, QStringLiteral("Active"));
    auto* disabledBtn = new TVyxBitBtn(QStringLiteral("刪除"), vyx);
    disabledBtn->SetEnabled(false);
    addCell(vg, i, 4, disabledBtn, QStringLiteral("disabled"));
    // Left empty to match the hint showStates attaches to it, which says that the field must not
    // be blank. As the thirteenth cell (i = 12) it starts the fourth row.
    warned_ = edit(QString(), QStringLiteral("with the warning hint"));
    page->addWidget(vyx);
}

// Call this once the page is shown and active, since keyboard focus only takes effect in an active
// window. Let events run afterwards so that the changes are painted before the capture.
void ControlsPage::showStates()
{
    // No release follows, so the button is still held down when the screen is taken. sendEvent
    // delivers at once and does not take ownership, which is why the event can live on the stack.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(pressed_, &press);
    // Set after the press, so that the press cannot leave the focus on the other button.
    focused_->setFocus();
    ShowControlWarning(warned_, QStringLiteral("【稅籍編號】不可為空白，請重新輸入！"), false);
}

} // namespace kalbrin
