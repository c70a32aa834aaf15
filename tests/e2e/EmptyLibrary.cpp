// A shared library with nothing in it, built under another library's name.
