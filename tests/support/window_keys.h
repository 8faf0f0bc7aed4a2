#pragma once

// Plays the keyboard as a window system does: every key event goes to the window that has the
// input focus when its turn comes, and there to the focused widget, so the press of a key can go
// to one widget and its release to another. A step waits until the focus has settled in the
// topmost modal window, as a window manager gives it. Steps run from the event loop, so a press
// that opens a modal dialog goes on with the next steps inside that dialog.

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <deque>
#include <functional>

namespace kalbrin::test {

class WindowKeys {
public:
    WindowKeys()
    {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { poll(); });
        timer_.start();
    }
    WindowKeys(const WindowKeys&) = delete;
    WindowKeys& operator=(const WindowKeys&) = delete;

    void press(Qt::Key key, const QString& text = {}) { key_(QTest::Press, key, text); }
    void release(Qt::Key key, const QString& text = {}) { key_(QTest::Release, key, text); }
    // A press and its release, each in its own turn.
    void hit(Qt::Key key, const QString& text = {})
    {
        press(key, text);
        release(key, text);
    }
    void enter() { hit(Qt::Key_Return, QStringLiteral("\r")); }
    // Return held down until it repeats: the window system sends a release and a press for each
    // repeat, then the release of letting go.
    void holdEnter(int repeats)
    {
        const QString text = QStringLiteral("\r");
        press(Qt::Key_Return, text);
        for (int i = 0; i < repeats; ++i) {
            key_(QEvent::KeyRelease, Qt::Key_Return, text, true);
            key_(QEvent::KeyPress, Qt::Key_Return, text, true);
        }
        release(Qt::Key_Return, text);
    }
    // Printable ASCII, one hit per character.
    void type(const QString& text)
    {
        for (const QChar c : text)
            hit(static_cast<Qt::Key>(c.toUpper().unicode()), QString(c));
    }
    // Runs once the focus has settled, like a key.
    void then(std::function<void()> action) { steps_.push_back(std::move(action)); }
    bool done() const { return steps_.empty() && !pending_; }

    // The focus has settled in the topmost modal window, if any. Where no window has the focus
    // (a box was closed) the topmost modal window is given it, as a window manager does.
    static bool settled()
    {
        QWindow* focus = QGuiApplication::focusWindow();
        QWidget* modal = QApplication::activeModalWidget();
        if (!focus) {
            if (modal)
                modal->activateWindow();
            return false;
        }
        return QApplication::focusWidget() && (!modal || modal->windowHandle() == focus);
    }

private:
    void key_(QTest::KeyAction action, Qt::Key key, const QString& text)
    {
        then([action, key, text] {
            QWindow* focus = QGuiApplication::focusWindow();
            if (!focus) {
                ADD_FAILURE() << "no window has the focus for key " << key;
                return;
            }
            QTest::sendKeyEvent(action, focus, key, text, {});
        });
    }
    void key_(QEvent::Type type, Qt::Key key, const QString& text, bool repeat)
    {
        then([type, key, text, repeat] {
            if (QWindow* focus = QGuiApplication::focusWindow())
                qt_handleKeyEvent(focus, type, key, {}, text, repeat);
            else
                ADD_FAILURE() << "no window has the focus for key " << key;
        });
    }
    void poll()
    {
        if (pending_)
            return;
        if (steps_.empty()) {
            closeLeftOpen();
            return;
        }
        if (!settled()) {
            if (!waiting_.isValid())
                waiting_.start();
            if (waiting_.elapsed() < 5000)
                return;
            ADD_FAILURE() << "the focus did not settle in the topmost window";
        }
        waiting_.invalidate();
        // The step runs from a call of its own: a step that opens a modal dialog must not block
        // this timer, which does not fire again while its handler runs.
        pending_ = true;
        QTimer::singleShot(0, &timer_, [this] {
            pending_ = false;
            auto step = std::move(steps_.front());
            steps_.pop_front();
            step();
        });
    }

    // Once every step ran, a modal dialog still up after a while is a journey gone wrong: it is
    // reported and closed, so that the test ends.
    void closeLeftOpen()
    {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog) {
            leftOpen_.invalidate();
            return;
        }
        if (!leftOpen_.isValid())
            leftOpen_.start();
        if (leftOpen_.elapsed() < 2000)
            return;
        ADD_FAILURE() << "left open after the last step: " << dialog->metaObject()->className();
        leftOpen_.invalidate();
        dialog->done(QDialog::Rejected);
    }

    QTimer timer_;
    std::deque<std::function<void()>> steps_;
    bool pending_ = false;
    QElapsedTimer waiting_;
    QElapsedTimer leftOpen_;
};

} // namespace kalbrin::test
