#pragma once
// Keeps the callsign service password out of settings.xml in clear: it is sealed with
// AES-256-GCM under a random key that lives in the user's own config folder (mode 0600).

#include <QString>

#include <stdexcept>

namespace quendra {

class EPasswordProtectionError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The prefix that tells a sealed value from a password written in clear by older versions.
inline constexpr const char* kProtectedPrefix = "aesgcm1:";

bool IsProtectedPassword(const QString& stored);

// Seals a password for the current user; an empty password stays empty.
QString ProtectPassword(const QString& password);

// Opens a sealed value; a value without the prefix is a clear password and is returned as it
// is. Raises EPasswordProtectionError when the value cannot be opened (other key, damaged).
QString UnprotectPassword(const QString& stored);

// Path of the per-user key file (created on first use).
QString PasswordKeyFile();

} // namespace quendra
