#pragma once

#include <QObject>
#include <functional>

// Runs one event handler to its end or to its first unguarded failure. Such a failure
// stops the handler where it was, undoes nothing and goes to the default error box;
// afterwards the window works on. Qt must never see the exception: it would unwind
// through the event loop and end the program.
void runGuarded(const std::function<void()>& handler);

// Connects a signal to a form's event handler through runGuarded(). Every handler of
// the tool's forms is connected this way; the signal's arguments, if any, are not
// passed on, since the handlers read what they need from the controls.
template <typename Sender, typename Signal, typename Form>
QMetaObject::Connection connectHandler(Sender* sender, Signal signal, Form* form,
                                       void (Form::*handler)()) {
    return QObject::connect(sender, signal, form, [form, handler] {
        runGuarded([form, handler] { (form->*handler)(); });
    });
}
