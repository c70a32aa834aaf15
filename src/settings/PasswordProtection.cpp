#include "settings/PasswordProtection.h"

#include "common/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <cerrno>
#include <memory>
#include <optional>

namespace quendra {

namespace {

constexpr int kKeySize = 32;
constexpr int kNonceSize = 12;
constexpr int kTagSize = 16;

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

[[noreturn]] void Fail(const QString& what)
{
    throw EPasswordProtectionError(
        QStringLiteral("Das Passwort kann nicht geschützt werden: %1").arg(what).toStdString());
}
[[noreturn]] void Fail(const char* what) { Fail(QString::fromUtf8(what)); }

// The key, or nothing when there is no key file yet.
std::optional<QByteArray> ReadKey(const QString& path)
{
    QFile existing(path);
    if (!existing.open(QIODevice::ReadOnly)) {
        if (existing.exists())
            Fail("die Schlüsseldatei kann nicht gelesen werden");
        return std::nullopt;
    }
    QByteArray key = existing.readAll();
    if (key.size() != kKeySize)
        Fail("die Schlüsseldatei ist beschädigt");
    return key;
}

QByteArray LoadOrCreateKey()
{
    const QString path = PasswordKeyFile();
    if (std::optional<QByteArray> key = ReadKey(path))
        return *key;

    QByteArray key(kKeySize, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), kKeySize) != 1)
        Fail("kein Zufall verfügbar");
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        Fail(QStringLiteral("der Ordner der Schlüsseldatei \"%1\" kann nicht angelegt werden")
                 .arg(QFileInfo(path).absolutePath()));
    // Owner-only from the first byte on, whole or not at all, and never over a key that another
    // run of the program made in the meantime: that key may have sealed a password already.
    try {
        WriteFileAtomically(path, key, {.Mode = 0600, .NoReplace = true});
    } catch (const EAtomicWriteError& e) {
        if (e.ErrorNumber() == EEXIST)
            if (std::optional<QByteArray> theirs = ReadKey(path))
                return *theirs;
        Fail(QStringLiteral("die Schlüsseldatei \"%1\" kann nicht angelegt werden: %2")
                 .arg(path, e.Reason()));
    }
    return key;
}

const unsigned char* Bytes(const QByteArray& a) { return reinterpret_cast<const unsigned char*>(a.constData()); }
unsigned char* Bytes(QByteArray& a) { return reinterpret_cast<unsigned char*>(a.data()); }

} // namespace

QString PasswordKeyFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) +
           QStringLiteral("/password.key");
}

bool IsProtectedPassword(const QString& stored)
{
    return stored.startsWith(QLatin1String(kProtectedPrefix));
}

QString ProtectPassword(const QString& password)
{
    if (password.isEmpty())
        return QString();
    const QByteArray key = LoadOrCreateKey();
    const QByteArray plain = password.toUtf8();
    QByteArray nonce(kNonceSize, Qt::Uninitialized);
    if (RAND_bytes(Bytes(nonce), kNonceSize) != 1)
        Fail("kein Zufall verfügbar");

    CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    QByteArray cipher(plain.size(), Qt::Uninitialized);
    QByteArray tag(kTagSize, Qt::Uninitialized);
    int len = 0;
    int total = 0;
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, Bytes(key), Bytes(nonce)) != 1 ||
        EVP_EncryptUpdate(ctx.get(), Bytes(cipher), &len, Bytes(plain), static_cast<int>(plain.size())) != 1)
        Fail("Verschlüsselung fehlgeschlagen");
    total = len;
    if (EVP_EncryptFinal_ex(ctx.get(), Bytes(cipher) + total, &len) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, tag.data()) != 1)
        Fail("Verschlüsselung fehlgeschlagen");
    cipher.resize(total + len);
    return QLatin1String(kProtectedPrefix) + QString::fromLatin1((nonce + cipher + tag).toBase64());
}

QString UnprotectPassword(const QString& stored)
{
    if (!IsProtectedPassword(stored))
        return stored;
    const QByteArray blob =
        QByteArray::fromBase64(stored.mid(QLatin1String(kProtectedPrefix).size()).toLatin1());
    if (blob.size() < kNonceSize + kTagSize)
        Fail("der gespeicherte Wert ist beschädigt");
    const QByteArray key = LoadOrCreateKey();
    const QByteArray nonce = blob.left(kNonceSize);
    const QByteArray tag = blob.right(kTagSize);
    const QByteArray cipher = blob.mid(kNonceSize, blob.size() - kNonceSize - kTagSize);

    CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    QByteArray plain(cipher.size(), Qt::Uninitialized);
    int len = 0;
    int total = 0;
    QByteArray tagCopy = tag;
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, Bytes(key), Bytes(nonce)) != 1 ||
        EVP_DecryptUpdate(ctx.get(), Bytes(plain), &len, Bytes(cipher), static_cast<int>(cipher.size())) != 1)
        Fail("Entschlüsselung fehlgeschlagen");
    total = len;
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tagCopy.data()) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), Bytes(plain) + total, &len) != 1)
        Fail("der gespeicherte Wert passt nicht zum Schlüssel dieses Benutzers");
    plain.resize(total + len);
    return QString::fromUtf8(plain);
}

} // namespace quendra
