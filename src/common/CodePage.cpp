#include "common/CodePage.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace quendra {

namespace {
constexpr const char* kCodePage = "windows-1252";
constexpr char kReplacement = '?';
constexpr char kSubstitution = '\x1A';
} // namespace

QByteArray ToAnsi(const QString& text)
{
    QStringEncoder encoder(kCodePage, QStringConverter::Flag::Stateless);
    QByteArray bytes = encoder(text);
    // A single-byte code page gives one byte per code point; the converter marks a character
    // it cannot map with its substitution byte, which Windows writes as "?".
    qsizetype b = 0;
    for (qsizetype i = 0; i < text.size() && b < bytes.size(); ++i, ++b) {
        const bool pair = text.at(i).isHighSurrogate() && i + 1 < text.size() &&
                          text.at(i + 1).isLowSurrogate();
        if (bytes.at(b) == kSubstitution && text.at(i) != QChar(kSubstitution))
            bytes[b] = kReplacement;
        if (pair)
            ++i;
    }
    return bytes;
}

QString FromAnsi(const char* bytes, qsizetype length)
{
    QStringDecoder decoder(kCodePage, QStringConverter::Flag::Stateless);
    return decoder(QByteArrayView(bytes, length));
}

} // namespace quendra
