#pragma once

#include <QWidget>

namespace kalbrin {

class TGradBtn;
class TVyxEdit;

// Every own control in each of its states; showStates presses one button, focuses another and
// shows a warning hint once the page is on screen.
class ControlsPage final : public QWidget {
public:
    explicit ControlsPage(QWidget* parent = nullptr);
    void showStates();

private:
    TGradBtn* pressed_;
    TGradBtn* focused_;
    TVyxEdit* focusedEdit_;
    TVyxEdit* warned_;
};

} // namespace kalbrin
