// The drawn controls against golden PNG files in tests/data/controls, with the report pages'
// tolerance. A missing or different golden fails; the drawing and an image of the differing
// pixels are then written to <build>/golden-candidates/controls/ to be looked at, and
// KALBRIN_UPDATE_GOLDEN=1 writes the drawing into tests/data.
#include "support/golden_image.h"
#include "support/gui_app.h"
#include "support/test_support.h"

#include "controls/grad_btn.h"
#include "controls/vyx_bit_btn.h"
#include "controls/vyx_controls.h"
#include "platform/form_faces.h"

#include <QGridLayout>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

KALBRIN_GUI_TEST_APP

namespace kalbrin {
namespace {

// The forms' face at a pixel height, as the dialogs set it.
QFont faceFont(const QString& face, int pixelHeight, bool bold = false)
{
    // The size is in pixels, not points, so the screen's DPI does not scale the text away from the
    // golden.
    QFont font;
    font.setFamilies(FormFontFamilies(face));
    font.setPixelSize(pixelHeight);
    font.setBold(bold);
    return font;
}

// Largest share of differing pixels that still counts as a match: 0.002 allows 200 in an image of
// 100,000.
constexpr double kTolerance = 0.002;

// The name is the golden's path below controls/ without its extension, so grad_btn_states stands
// for controls/grad_btn_states.png.
void expectGolden(const QString& name, const QImage& drawn)
{
    test::expectMatchesGolden(drawn, QStringLiteral("controls/") + name, kTolerance);
}

QPixmap samplePicture()
{
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(QColor(255, 0, 255)); // the transparent colour, at the bottom-left corner
    QPainter p(&image);
    // The frame stays clear of the image's edge, so the bottom-left pixel keeps the magenta fill.
    p.setPen(QPen(QColor(0, 0, 160), 2));
    p.drawRect(3, 3, 9, 9);
    // The painter has to let go of the image before it is converted.
    p.end();
    return QPixmap::fromImage(image);
}

TGradBtn* button(QWidget* parent, const QString& caption)
{
    auto* b = new TGradBtn(caption, parent);
    // A fixed size keeps the layout independent of caption and font metrics, which would otherwise
    // move every later cell of the golden.
    b->setFixedSize(130, 36);
    b->setFont(faceFont(QStringLiteral("標楷體"), 16, true));
    b->SetBtnFrameSize(2);
    return b;
}

TEST(OwnControlsGolden, GradientStyles)
{
    QWidget page;
    auto* grid = new QGridLayout(&page);
    const TGradientStyle styles[] = {TGradientStyle::gsHorizontal, TGradientStyle::gsVertical,
                                     TGradientStyle::gsElliptic,   TGradientStyle::gsRectangle,
                                     TGradientStyle::gsVertCenter, TGradientStyle::gsHorizCenter};
    // The index runs on through both loops: six styles fill rows 0 and 1, then the presets start
    // at 6 and fill rows 2 and 3. Index 7, for example, lands in row 2, column 1.
    int i = 0;
    for (TGradientStyle s : styles) {
        TGradBtn* b = button(&page, QStringLiteral("確定"));
        b->SetGradientStyle(s);
        grid->addWidget(b, i / 3, i % 3);
        ++i;
    }
    for (TPreset preset : {TPreset::None, TPreset::GoldCoast, TPreset::LimeBox, TPreset::Aluminum, TPreset::SunRise,
                           TPreset::BrassedOff}) {
        // The caption holds the enum's number, so renumbering TPreset changes the golden even if
        // the drawing code stays the same. The ampersand marks that digit as the mnemonic.
        TGradBtn* b = button(&page, QStringLiteral("Preset &%1").arg(int(preset)));
        ApplyGradBtnPreset(*b, preset);
        // Set after the preset, so this face is the one drawn whatever the preset does to the
        // font.
        b->setFont(faceFont(QStringLiteral("新細明體"), 14, preset == TPreset::GoldCoast));
        grid->addWidget(b, i / 3, i % 3);
        ++i;
    }
    page.show();
    expectGolden(QStringLiteral("grad_btn_styles"), page.grab().toImage());
}

TEST(OwnControlsGolden, GradientButtonStates)
{
    QWidget page;
    auto* grid = new QGridLayout(&page);
    TGradBtn* up = button(&page, QStringLiteral("申報上傳"));
    TGradBtn* pressed = button(&page, QStringLiteral("申報上傳"));
    TGradBtn* focused = button(&page, QStringLiteral("&Close"));
    TGradBtn* disabled = button(&page, QStringLiteral("取消"));
    disabled->SetTextStyle(TTextStyle::tsRaised);
    disabled->setEnabled(false);
    TGradBtn* left = button(&page, QStringLiteral("確定"));
    left->SetPicture(samplePicture());
    left->SetJustification(TJustification::jLeft);
    TGradBtn* centre = button(&page, QStringLiteral("確定"));
    centre->SetPicture(samplePicture());
    TGradBtn* raised = button(&page, QStringLiteral("結束"));
    raised->SetTextStyle(TTextStyle::tsRaised);
    raised->SetTextShadeType(TShadeType::stHeavy);
    TGradBtn* kind = button(&page, QStringLiteral("取消"));
    kind->SetKind(TBitBtnKind::bkCancel);
    TGradBtn* right = button(&page, QStringLiteral("說明"));
    right->SetKind(TBitBtnKind::bkHelp);
    right->SetJustification(TJustification::jRight);
    int i = 0;
    for (TGradBtn* b : {up, pressed, focused, disabled, left, centre, raised, kind, right}) {
        grid->addWidget(b, i / 3, i % 3);
        ++i;
    }
    page.show();
    QApplication::setActiveWindow(&page);
    // A widget has keyboard focus only while its window is active, so the focused look cannot be
    // drawn before this wait succeeds.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&page));
    focused->setFocus();
    // No release event follows, so the button is still held down when the page is grabbed.
    // sendEvent() delivers the press before it returns, without moving the real mouse pointer.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(pressed, &press);
    // Takes the focus back in case handling the press moved it to the other button.
    focused->setFocus();
    // Both states are checked before the comparison, so a button in the wrong state is reported as
    // such and not as a puzzling pixel difference.
    ASSERT_TRUE(pressed->IsPressedLook());
    ASSERT_TRUE(focused->hasFocus());
    expectGolden(QStringLiteral("grad_btn_states"), page.grab().toImage());
}

TEST(OwnControlsGolden, CaptionEditLabelAndActionButton)
{
    QWidget page;
    // Controls that set no font of their own inherit this one from the page, not the desktop's
    // default.
    page.setFont(faceFont(QStringLiteral("新細明體"), 16));
    auto* grid = new QGridLayout(&page);
    auto* lowered = new TVyxCaption(&page);
    lowered->SetAutoSetCaption(false);
    lowered->SetAutoSize(false);
    lowered->SetAlignment(Qt::AlignHCenter);
    lowered->SetBevelInner(TBevelCut::bvLowered);
    lowered->SetCaption(QStringLiteral("請輸入密碼"));
    lowered->setFixedSize(160, 28);
    auto* bordered = new TVyxCaption(&page);
    bordered->SetAutoSetCaption(false);
    bordered->SetAutoSize(false);
    bordered->SetAlignment(Qt::AlignHCenter);
    bordered->SetBevelInner(TBevelCut::bvRaised);
    bordered->SetBorderWidth(2);
    bordered->SetBorderColor(clRed);
    bordered->SetTransparent(false);
    bordered->SetColor(clSilver);
    bordered->SetCaption(QStringLiteral("版本 1.00"));
    bordered->setFixedSize(160, 28);
    auto* disabledCaption = new TVyxCaption(&page);
    disabledCaption->SetAutoSetCaption(false);
    disabledCaption->SetAutoSize(false);
    disabledCaption->SetCaption(QStringLiteral("停用的標題"));
    disabledCaption->setFixedSize(160, 28);
    disabledCaption->setEnabled(false);

    auto* money = new TVyxEdit(&page);
    money->SetAutoSetFormat(false);
    money->SetIsMoney(true);
    money->SetPercision(0);
    money->SetAlignment(Qt::AlignRight);
    // The text goes in after the money settings, so they are already in force when the control
    // receives it.
    money->setText(QStringLiteral("1234567"));
    auto* password = new TVyxEdit(&page);
    password->SetAutoSetFormat(false);
    password->SetPasswordChar(u'*');
    password->setText(QStringLiteral("secret12"));
    auto* disabledEdit = new TVyxEdit(&page);
    disabledEdit->SetAutoSetFormat(false);
    disabledEdit->setText(QStringLiteral("A12345678"));
    disabledEdit->setEnabled(false);
    disabledEdit->setReadOnly(true);

    auto* label = new TVyxLabel(&page);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    // At 16 pixels a character the 22 characters need about 352 pixels, more than two lines of
    // 160, so the golden covers wrapping onto a third line.
    label->setText(QStringLiteral("本申報檔案經檢查無誤，請選擇申報上傳或結束。"));
    label->setFixedWidth(160);
    auto* active = new TVyxBitBtn(QStringLiteral("查詢"), &page);
    active->SetActive(true);
    auto* disabledBtn = new TVyxBitBtn(QStringLiteral("取消"), &page);
    disabledBtn->SetEnabled(false);

    int i = 0;
    // The element type is spelled out because the pointers are of different classes, from which a
    // plain braced list could not deduce a common one.
    for (QWidget* w : std::initializer_list<QWidget*>{lowered, bordered, disabledCaption, money, password, disabledEdit,
                                                      label, active, disabledBtn}) {
        grid->addWidget(w, i / 3, i % 3);
        ++i;
    }
    page.show();
    expectGolden(QStringLiteral("vyx_controls"), page.grab().toImage());
}

// A few pixels off, as a font or toolkit update leaves them, still match; a caption gone does not,
// and the difference image shows where, in red on the faded golden.
TEST(OwnControlsGolden, AFewPixelsOffMatchAndAMissingCaptionIsShownInADiffImage)
{
    // Works on the golden saved for GradientButtonStates. The conversion gives it direct colour
    // pixels; in a palette image setPixel() would take a colour index instead.
    const QImage golden =
        QImage(test::dataPath(QStringLiteral("controls/grad_btn_states.png"))).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(golden.isNull());
    QImage nudged = golden;
    // Changes 40 separate pixels. 255 - r never equals r for a whole number, so red differs in
    // each. The nine 130 by 36 buttons alone cover 42,120 pixels, which puts the share below
    // 0.001, within the tolerance.
    for (int i = 0; i < 40; ++i) {
        const int x = 20 + i * 7, y = 18 + i % 5;
        nudged.setPixel(x, y, qRgb(255 - qRed(golden.pixel(x, y)), 255 - qGreen(golden.pixel(x, y)), 0));
    }
    // Proves that the changes are counted at all; otherwise the match below would say nothing
    // about the tolerance.
    ASSERT_GT(test::differingShare(nudged, golden), 0.0);
    test::expectMatchesImage(nudged, golden, QStringLiteral("controls/nudged"), kTolerance);

    QImage blanked = golden;
    const QRect caption(40, 10, 70, 22); // the first button's caption
    // The temporary painter ends with this statement, so the image is free for the comparison
    // below.
    QPainter(&blanked).fillRect(caption, blanked.pixel(caption.topLeft()));
    const QString diff = test::goldenCandidate(QStringLiteral("controls/blanked")) + QStringLiteral(".diff.png");
    // Removes the image left by an earlier run, so the one read below must have been written by
    // this comparison.
    QFile::remove(diff);
    // Passes only if the comparison reports exactly one non-fatal failure whose message names the
    // difference image. That failure is caught here and does not fail the test.
    EXPECT_NONFATAL_FAILURE(test::expectMatchesImage(blanked, golden, QStringLiteral("controls/blanked"), kTolerance),
                            "blanked.diff.png");
    const QImage shown(diff);
    // Also stops the test if the file was not written, as a null image has an empty size.
    ASSERT_EQ(shown.size(), golden.size());
    int red = 0, redOutside = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            if (shown.pixel(x, y) == qRgb(255, 0, 0)) {
                ++red;
                redOutside += caption.contains(x, y) ? 0 : 1;
            }
    // The rectangle holds 70 x 22 = 1540 pixels, but only those where the caption or shading
    // differed from the fill colour turn red, hence a low bound and not an exact count.
    EXPECT_GT(red, 100);
    // Nothing outside the rectangle was altered, so a single red pixel there would mean the image
    // points at the wrong place.
    EXPECT_EQ(redOutside, 0);
}

} // namespace
} // namespace kalbrin
