#include "common/CodePage.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace quendra {

namespace {
constexpr const char* kCodePage = "windows-1252";
constexpr char kReplacement = '?';
// The converter's mark for a character the code page lacks.
constexpr char kSubstitution = '\x1A';
} // namespace

QByteArray ToAnsi(const QString& text)
{
    QStringEncoder encoder(kCodePage, QStringConverter::Flag::Stateless);
    QByteArray bytes = encoder(text);
    if (!bytes.contains(kSubstitution))
        return bytes;
    // A single-byte code page gives one byte per code point: walk both to tell a real control
    // character from the mark, which Windows writes as "?".
    qsizetype b = 0;
    for (qsizetype i = 0; i < text.size() && b < bytes.size(); ++i, ++b) {
        const bool pair =
            text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
        if (bytes.at(b) == kSubstitution && text.at(i) != QChar(kSubstitution))
            bytes[b] = kReplacement;
        if (pair)
            ++i;
    }
    return bytes;
}

QString FromAnsi(QByteArrayView bytes)
{
    QStringDecoder decoder(kCodePage, QStringConverter::Flag::Stateless);
    return decoder(bytes);
}

} // namespace quendra
