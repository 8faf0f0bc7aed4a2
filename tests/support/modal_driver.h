#pragma once

// Drives the real dialogs of a window test: an action runs once the next modal dialog is up.

#include "support/test_text.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <deque>
#include <functional>
#include <memory>
#include <ostream>

namespace kalbrin::test {

// Runs action(dialog) as soon as a modal dialog other than `except` is active. Polls from the
// event loop, so it works from inside exec().
inline void WhenModal(std::function<void(QWidget*)> action, QWidget* except = nullptr)
{
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, action = std::move(action), except] {
        QWidget* w = QApplication::activeModalWidget();
        if (!w || w == except)
            return;
        timer->stop();
        timer->deleteLater();
        action(w);
    });
    timer->start();
}

// A queue of actions, one for each modal dialog that comes up, in order. Each action sees the
// dialog while it is open; the dialog's class name is recorded in `seen`.
class ModalScript {
public:
    ModalScript()
    {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { poll(); });
        timer_.start();
    }
    void then(std::function<void(QWidget*)> action) { actions_.push_back(std::move(action)); }
    bool done() const { return actions_.empty(); }
    QStringList seen;

private:
    void poll()
    {
        QWidget* w = QApplication::activeModalWidget();
        if (!w) {
            last_ = nullptr;
            return;
        }
        if (w == last_ || actions_.empty())
            return;
        last_ = w;
        auto action = std::move(actions_.front());
        actions_.pop_front();
        seen << QString::fromLatin1(w->metaObject()->className());
        action(w);
    }
    QTimer timer_;
    std::deque<std::function<void(QWidget*)>> actions_;
    QWidget* last_ = nullptr;
};

// Calls the handler once for every modal dialog that comes up, while it is open.
class ModalWatcher {
public:
    explicit ModalWatcher(std::function<void(QWidget*)> handler) : handler_(std::move(handler))
    {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] {
            QWidget* w = QApplication::activeModalWidget();
            if (w == last_)
                return;
            last_ = w;
            if (w)
                handler_(w);
        });
        timer_.start();
    }

private:
    std::function<void(QWidget*)> handler_;
    QTimer timer_;
    QWidget* last_ = nullptr;
};

// A queue of actions, one for each window shown modally, in order, taken from the show itself:
// unlike ModalScript it also answers a dialog shown again at once (the same print dialog for
// every item of a run, or a new dialog where the last one stood).
class ShownScript : public QObject {
public:
    ShownScript() { qApp->installEventFilter(this); }
    ~ShownScript() override { qApp->removeEventFilter(this); }
    void then(std::function<void(QWidget*)> action) { actions_.push_back(std::move(action)); }
    bool done() const { return actions_.empty(); }
    QStringList seen;

protected:
    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (event->type() != QEvent::Show || !object->isWidgetType())
            return false;
        auto* w = static_cast<QWidget*>(object);
        if (!w->isWindow() || !w->isModal() || actions_.empty())
            return false;
        auto action = std::move(actions_.front());
        actions_.pop_front();
        seen << QString::fromLatin1(w->metaObject()->className());
        QTimer::singleShot(0, w, [p = QPointer<QWidget>(w), action = std::move(action)] {
            if (p)
                action(p);
        });
        return false;
    }

private:
    std::deque<std::function<void(QWidget*)>> actions_;
};

// The push button of a dialog by object name; null when there is none.
inline QPushButton* Button(QWidget* dialog, const char* name)
{
    return dialog->findChild<QPushButton*>(QString::fromLatin1(name));
}

// Clicks the button once the current handler has returned: a click that opens another modal
// dialog must not run inside a driver's handler, whose timer does not fire again until it returns.
inline void ClickSoon(QWidget* dialog, const char* name)
{
    QTimer::singleShot(0, dialog, [dialog, name] {
        if (QPushButton* b = Button(dialog, name))
            b->click();
    });
}

} // namespace kalbrin::test
