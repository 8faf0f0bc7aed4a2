#pragma once

#include <QAbstractScrollArea>
#include <QString>

#include <vector>

namespace kalbrin {

// A read-only view of a long plain text (the message board, the error list): the text is kept as
// it is with the start of each line, and only the lines in sight are drawn, so a million lines
// show at once and cost little more than the text. Whole lines are selected with the mouse or
// Ctrl+A and copied with Ctrl+C.
class PlainTextView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit PlainTextView(QWidget* parent = nullptr);

    // CR LF, LF and a lone CR end a line; a break at the very end opens no further line.
    void setPlainText(QStringView text);
    // The lines joined by LF.
    QString toPlainText() const { return text_; }
    void clear();
    qsizetype lineCount() const { return qsizetype(starts_.size()); }
    // The selected lines joined by LF (empty when none is selected).
    QString selectedText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QStringView line(qsizetype index) const;
    qsizetype lineAt(int y) const;
    int visibleLines() const;
    void measure();
    void updateScrollBars();
    void copySelection() const;

    QString text_;
    std::vector<qsizetype> starts_; // where each line starts in text_
    int widest_ = 0;                // the widest line's width in pixels, estimated
    qsizetype anchor_ = -1, current_ = -1;
};

} // namespace kalbrin
