/*
 * Wraps an event handler so that a standard exception becomes the default error box.
 */
#include "HandlerGuard.h"

#include "DefaultErrorBox.h"

#include <exception>

void runGuarded(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& failure) {
        showDefaultErrorBox(QString::fromUtf8(failure.what()));
    }
}
