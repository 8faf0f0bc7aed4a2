#pragma once

// The dress every dialog gives its gradient buttons.

#include "controls/grad_btn.h"

#include <QApplication>
#include <QEnterEvent>
#include <QEvent>

#include <gtest/gtest.h>

namespace kalbrin::test {

// The hand pointer, a frame of 2, the button's colours, and the hover colours while the pointer is
// over it (from the enter event to the leave event the window system sends).
inline void expectDialogDress(TGradBtn& button, const TGradBtnColours& colours)
{
    SCOPED_TRACE(button.objectName().toStdString());
    EXPECT_EQ(button.cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(button.BtnFrameSize(), 2);
    const auto expectColours = [&button](const TGradBtnColours& c) {
        EXPECT_EQ(button.BtnHiliteClr(), c.hilite);
        EXPECT_EQ(button.BtnShadowClr(), c.shadow);
        EXPECT_EQ(button.BeginColor(), c.begin);
        EXPECT_EQ(button.EndColor(), c.end);
    };
    expectColours(colours);
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(&button, &enter);
    expectColours(kDialogHoverColours);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&button, &leave);
    expectColours(colours);
}

} // namespace kalbrin::test
