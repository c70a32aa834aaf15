#pragma once
// Finds a control of a window by its object name; a missing one fails the test.

#include <QWidget>
#include <gtest/gtest.h>

namespace quendra::test {

template <typename T> T* FindControl(const QWidget& window, const char* name)
{
    T* control = window.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(control, nullptr) << name;
    return control;
}

} // namespace quendra::test
