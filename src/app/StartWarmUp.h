#pragma once
// Work of the first picture done ahead, on another core where it can be: at a start much of the
// time between the window's appearance and its content went to faulting in the window's backing
// store (memory new to the process costs a page fault per page at its first touch: tens of ms
// for a large window).

class QWidget;

namespace quendra {

// Makes Window's backing store at the window's size now and has its memory faulted in on the
// thread pool, while the window manager maps the window. Window has been shown.
void PrepareBackingStore(QWidget& Window);

} // namespace quendra
