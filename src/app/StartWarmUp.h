#pragma once
// Work of the first picture done ahead, on another core where it can be: at a start most of the
// time between the window's appearance and its content went to loading Qt's image plugins and to
// faulting in the window's backing store (memory new to the process costs a page fault per page
// at its first touch: tens of ms for a large window).

#include <functional>

class QWidget;

namespace quendra {

// Loads Qt's image plugins on the thread pool. The style's first paint reads images whose format
// Qt finds by asking every plugin, which would load them all on the window's thread.
void LoadImagePluginsAhead();

// Makes Window's backing store at the window's size now and has its memory faulted in on the
// thread pool, while the window manager maps the window. Window has been shown.
void PrepareBackingStore(QWidget& Window);

// Runs Then once, on the window's thread, after the first picture of Window (shown, not yet
// exposed) has been drawn: for what the first picture does not need. Without an exposure within
// two seconds (a window that starts minimised), it runs then.
void AfterFirstPicture(QWidget& Window, std::function<void()> Then);

} // namespace quendra
