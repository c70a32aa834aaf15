#pragma once
// Work of the first picture done ahead, on another core where it can be: at a start much of the
// time between the window's appearance and its content went to faulting in the window's backing
// store (memory new to the process costs a page fault per page at its first touch: tens of ms
// for a large window).

#include <functional>

class QWidget;

namespace quendra {

// Makes Window's backing store at the window's size now and has its memory faulted in on the
// thread pool, while the window manager maps the window. Window has been shown.
void PrepareBackingStore(QWidget& Window);

// Runs Then once, on the window's thread, after the first picture of Window (shown, not yet
// exposed) has been drawn: for what the first picture does not need. Without an exposure within
// two seconds (a window that starts minimised), it runs then.
void AfterFirstPicture(QWidget& Window, std::function<void()> Then);

} // namespace quendra
