#pragma once

#include <QWidget>
#include <functional>

// Modal boxes and dialogs run their own event loop, so a test meets them from a timer:
// the action runs once on the next widget that becomes the active modal widget, while
// the code under test waits in its exec().
void onNextModal(std::function<void(QWidget*)> action);

// Whether onNextModal()'s last action has not run yet.
bool modalActionPending();
