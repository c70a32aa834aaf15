#pragma once
// Reading ADIF files as other loggers write them: the tagged text form (.adi, ADIF 1.0 to 3.1,
// with or without a header, tags in any case, a missing <EOR> at the end) and the XML form
// (.adx). The result is each record's fields by name, nothing interpreted yet.
//
// Text of the tagged form is UTF-8 where the whole file is valid UTF-8, else Windows-1252 (what
// German Windows loggers wrote before UTF-8). A field's length counts bytes, as the format
// defines it and as LoTW, WSJT-X and most loggers write and read it; a UTF-8 file that counts
// characters instead (older programs, and this program's own plain export) is recognised field
// by field: where only the character count ends the value just before the next tag, that count
// is taken, and the file's first such decision holds for fields that fit either way.
//
// A field whose length runs past the next tag (<CALL:99999999>, a length too long by a few
// bytes) is refused and reading goes on at that next tag, so the fields and QSOs after it are
// not swallowed. Control characters in values are removed; line breaks stay.

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

namespace quendra::logbook {

// A file that is no ADIF this reader can take; the message is meant for the user.
class EAdifReadError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

struct TAdifField
{
    QString Name; // upper case; application fields of the XML form as APP_<program>_<field>
    QString Value;
};

struct TAdifRecord
{
    std::vector<TAdifField> Fields; // in file order; empty values left out
};

enum class TAdifText { Ascii, Utf8Bytes, Utf8Characters, Windows1252, Xml };

// A field whose length runs past the next tag or the end of the file: its value is not taken and
// reading goes on at the next tag.
struct TAdifBrokenField
{
    int Record = 0; // 1-based, the record the field stood in
    QString Name;
};

struct TAdifData
{
    std::vector<TAdifRecord> Records;
    std::vector<TAdifBrokenField> Broken;
    // Values from which control characters (NUL, ESC, ...) were removed; a tab becomes a blank.
    int Cleaned = 0;
    // How the text was read: plain ASCII, UTF-8 with lengths in bytes or in characters,
    // Windows-1252, or XML (whose declaration names its encoding).
    TAdifText Text = TAdifText::Ascii;
};

// Told how far reading got (done of total, any unit); returns false to stop.
using TAdifProgress = std::function<bool(qint64 done, qint64 total)>;

// Reads either form, told apart by the content (an XML declaration or an <ADX> element).
// Returns nullopt when progress asked to stop. Throws EAdifReadError for a broken XML form.
std::optional<TAdifData> ReadAdif(const QByteArray& bytes, const TAdifProgress& progress = {});

// Whether bytes are valid UTF-8 (no overlong forms, no surrogates).
bool IsValidUtf8(const QByteArray& bytes);

} // namespace quendra::logbook
