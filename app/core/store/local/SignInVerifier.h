#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <optional>

namespace ledgora {

class LocalDatabase;

// What lets a user who signed in on this till before sign in again while the backend cannot be
// reached: a verifier of the password (argon2id with a salt of its own, made by libsodium; never
// the password), kept in the user's database on the till with the address it was signed in with.
// Wrong offline passwords are counted there, so that a restart does not start the count again.
namespace sign_in_verifier {

// After this many wrong offline passwords in a row, each next try waits `wait` after the last.
constexpr int triesBeforeWait = 5;
constexpr std::chrono::seconds wait{30};

// Both take a noticeable while on purpose (tens of milliseconds and 64 MiB): run them off the
// user interface's thread.
QByteArray make(const QString &password);
bool matches(const QByteArray &verifier, const QString &password);

// Keeps the verifier (replacing any earlier one) and clears the count of wrong tries.
bool store(LocalDatabase &database, const QString &userId, const QString &email,
           const QByteArray &verifier);
bool erase(LocalDatabase &database);

// The user's database on this till that signed in with `email` most lately, with its verifier.
struct Held
{
    QString path;
    QString userId;
    QString businessId;
    QByteArray verifier;
    int wrongTries = 0;
    qint64 waitUntilMs = 0;
};
std::optional<Held> find(const QString &folder, const QString &email);
// Counts a wrong try (and sets the wait once there were triesBeforeWait in a row), or clears the
// count after a right one.
void recordTry(const QString &path, bool right, qint64 nowMs);

} // namespace sign_in_verifier

} // namespace ledgora
