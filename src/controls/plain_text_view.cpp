/*
 * Shows read-only text in a scrolling viewport and lets the user select whole lines and copy them.
 * The text is held as one string with `\n` between lines, beside a table of each line's start
 * offset, so any line can be cut out without searching. Setting or clearing the text resets the
 * selection and measures again, which in turn sets the scroll bar ranges. The vertical bar counts
 * lines, not pixels, and painting, hit testing and dragging all start from its value. The
 * selection is a pair of line indices, anchor and current, in either order, with -1 for none.
 */
#include "controls/plain_text_view.h"

#include "platform/free_memory.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

namespace kalbrin {

PlainTextView::PlainTextView(QWidget* parent) : QAbstractScrollArea(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
}

// Ends a line at `\r\n`, a lone `\r` or a lone `\n`. A terminator at the very end opens no further
// line: "a\r\nb\n" is kept as "a\nb" with starts 0 and 2. Empty input gives no lines, while a
// single "\n" gives one empty line.
void PlainTextView::setPlainText(QStringView text)
{
    QString kept;
    std::vector<qsizetype> starts;
    kept.reserve(text.size());
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        starts.push_back(kept.size());
        qsizetype j = i;
        while (j < n && text[j] != u'\r' && text[j] != u'\n')
            ++j;
        kept += text.sliced(i, j - i);
        // Steps onto the `\n` of a pair, so that `\r\n` doesn't count as two line ends.
        if (j < n && text[j] == u'\r' && j + 1 < n && text[j + 1] == u'\n')
            ++j;
        i = j + 1;
        if (i < n)
            kept += u'\n';
    }
    // The members are replaced only after the loop, so `text` may be a view into the current text.
    text_ = std::move(kept);
    text_.squeeze();
    starts_ = std::move(starts);
    starts_.shrink_to_fit();
    // The old indices could lie beyond the end of the new line table.
    anchor_ = current_ = -1;
    measure();
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    viewport()->update();
}

void PlainTextView::clear()
{
    text_ = QString();
    starts_ = {};
    anchor_ = current_ = -1;
    measure();
    viewport()->update();
    ReturnFreeMemory();
}

// `index` must be a valid line. The result points into `text_`, so it must not be kept across a
// change of the text.
QStringView PlainTextView::line(qsizetype index) const
{
    const qsizetype start = starts_[size_t(index)];
    // The next line's start less one leaves out the separating `\n`; the last line has none and
    // runs to the end of the text.
    const qsizetype end = index + 1 < lineCount() ? starts_[size_t(index) + 1] - 1 : text_.size();
    return QStringView(text_).sliced(start, end - start);
}

// Joins the selected lines with `\n` but adds none after the last, whichever way the selection was
// dragged.
QString PlainTextView::selectedText() const
{
    if (anchor_ < 0 || current_ < 0 || starts_.empty())
        return {};
    const qsizetype first = std::min(anchor_, current_), last = std::max(anchor_, current_);
    const qsizetype start = starts_[size_t(first)];
    const qsizetype end = last + 1 < lineCount() ? starts_[size_t(last) + 1] - 1 : text_.size();
    return text_.mid(start, end - start);
}

// Counts only lines that fit completely, but at least one, so the page step is never zero: a
// height of 100 with a spacing of 16 gives 6.
int PlainTextView::visibleLines() const
{
    return std::max(1, viewport()->height() / std::max(1, fontMetrics().lineSpacing()));
}

qsizetype PlainTextView::lineAt(int y) const
{
    const qsizetype index = verticalScrollBar()->value() + y / std::max(1, fontMetrics().lineSpacing());
    // A point below the last line picks the last line. With no lines the result is 0, which is not
    // a valid index, so callers check for that first.
    return std::clamp<qsizetype>(index, 0, std::max<qsizetype>(0, lineCount() - 1));
}

// Measuring every line would take seconds for a million of them: a line's width is taken as its
// narrow and wide characters times their widths.
void PlainTextView::measure()
{
    const QFontMetrics fm = fontMetrics();
    const int narrow = fm.horizontalAdvance(u'0');
    const int wide = fm.horizontalAdvance(QChar(0x4E2D));
    qint64 widest = 0;
    for (qsizetype i = 0; i < lineCount(); ++i) {
        qint64 width = 0;
        for (const QChar c : line(i))
            width += c.unicode() < 0x80 ? narrow : wide;
        widest = std::max(widest, width);
    }
    // The two extra narrow widths leave room at the right end. With widths of 8 and 16, two ASCII
    // characters and one other give 32, then 48. The cap keeps the 64-bit sum within `int`.
    widest_ = int(std::min<qint64>(widest + 2 * narrow, 1 << 24));
    updateScrollBars();
}

void PlainTextView::updateScrollBars()
{
    const int visible = visibleLines();
    verticalScrollBar()->setRange(0, int(std::max<qsizetype>(0, lineCount() - visible)));
    verticalScrollBar()->setPageStep(visible);
    verticalScrollBar()->setSingleStep(1);
    horizontalScrollBar()->setRange(0, std::max(0, widest_ - viewport()->width()));
    horizontalScrollBar()->setPageStep(viewport()->width());
    horizontalScrollBar()->setSingleStep(std::max(1, fontMetrics().horizontalAdvance(u'0')));
}

void PlainTextView::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    const QFontMetrics fm = fontMetrics();
    const int spacing = std::max(1, fm.lineSpacing());
    const int x = 2 - horizontalScrollBar()->value();
    const qsizetype first = verticalScrollBar()->value();
    // Division drops a partly visible bottom line; the extra 2 makes sure it is drawn too.
    const qsizetype last = std::min<qsizetype>(lineCount(), first + viewport()->height() / spacing + 2);
    const qsizetype selFirst = std::min(anchor_, current_), selLast = std::max(anchor_, current_);
    for (qsizetype i = first; i < last; ++i) {
        const int top = int(i - first) * spacing;
        const bool selected = anchor_ >= 0 && i >= selFirst && i <= selLast;
        if (selected)
            painter.fillRect(0, top, viewport()->width(), spacing, palette().highlight());
        painter.setPen(selected ? palette().highlightedText().color() : palette().text().color());
        // `drawText` takes the baseline, hence the ascent added to the row's top.
        painter.drawText(x, top + fm.ascent(), line(i).toString());
    }
    // With the focus, a band in the highlight colour along the edge, as wide as the selection
    // colour is easy to see on the white page; the style's frame shows no focus of its own.
    if (hasFocus()) {
        constexpr int kBand = 2;
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette().highlight());
        const QRect r = viewport()->rect();
        painter.drawRect(QRect(r.left(), r.top(), r.width(), kBand));
        // `bottom()` is the last row inside the rectangle, so at a height of 100 the band starts
        // at 98 and covers rows 98 and 99.
        painter.drawRect(QRect(r.left(), r.bottom() - kBand + 1, r.width(), kBand));
        painter.drawRect(QRect(r.left(), r.top(), kBand, r.height()));
        painter.drawRect(QRect(r.right() - kBand + 1, r.top(), kBand, r.height()));
    }
}

void PlainTextView::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    viewport()->update();
}

void PlainTextView::focusOutEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

void PlainTextView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    // Only the ranges depend on the viewport's size; the measured width stays valid.
    updateScrollBars();
}

void PlainTextView::changeEvent(QEvent* event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        measure();
}

void PlainTextView::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Copy)) {
        copySelection();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        anchor_ = lineCount() > 0 ? 0 : -1;
        current_ = lineCount() - 1;
        viewport()->update();
        return;
    }
    // The remaining keys scroll the view and leave the selection alone.
    QScrollBar* v = verticalScrollBar();
    switch (event->key()) {
    case Qt::Key_Up:
        v->triggerAction(QAbstractSlider::SliderSingleStepSub);
        return;
    case Qt::Key_Down:
        v->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        return;
    case Qt::Key_PageUp:
        v->triggerAction(QAbstractSlider::SliderPageStepSub);
        return;
    case Qt::Key_PageDown:
        v->triggerAction(QAbstractSlider::SliderPageStepAdd);
        return;
    case Qt::Key_Home:
        v->triggerAction(QAbstractSlider::SliderToMinimum);
        return;
    case Qt::Key_End:
        v->triggerAction(QAbstractSlider::SliderToMaximum);
        return;
    case Qt::Key_Left:
        horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
        return;
    case Qt::Key_Right:
        horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        return;
    default:
        QAbstractScrollArea::keyPressEvent(event);
    }
}

void PlainTextView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || lineCount() == 0)
        return QAbstractScrollArea::mousePressEvent(event);
    current_ = lineAt(int(event->position().y()));
    if (!(event->modifiers() & Qt::ShiftModifier) || anchor_ < 0)
        anchor_ = current_;
    viewport()->update();
}

void PlainTextView::mouseMoveEvent(QMouseEvent* event)
{
    // Without an anchor no selection is under way, for instance when the text was replaced during
    // the drag.
    if (!(event->buttons() & Qt::LeftButton) || anchor_ < 0)
        return QAbstractScrollArea::mouseMoveEvent(event);
    const int y = int(event->position().y());
    // Outside the viewport each move event scrolls one line. This comes before the hit test, so
    // the line found is the one now at the edge.
    if (y < 0)
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    else if (y > viewport()->height())
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    current_ = lineAt(std::clamp(y, 0, viewport()->height() - 1));
    viewport()->update();
}

void PlainTextView::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu(this);
    QAction* copy =
        menu.addAction(QCoreApplication::translate("QWidgetTextControl", "&Copy"), this, &PlainTextView::copySelection);
    copy->setEnabled(anchor_ >= 0);
    menu.addAction(QCoreApplication::translate("QWidgetTextControl", "Select All"), this, [this] {
        anchor_ = lineCount() > 0 ? 0 : -1;
        current_ = lineCount() - 1;
        viewport()->update();
    });
    menu.exec(event->globalPos());
}

void PlainTextView::copySelection() const
{
    const QString text = selectedText();
    // A selected line that is empty yields no text, and the clipboard then keeps its contents.
    if (!text.isEmpty())
        QApplication::clipboard()->setText(text);
}

} // namespace kalbrin
