#pragma once

#include <QString>
#include <QUrl>

#include <vector>

namespace ledgora {

class AppNavigator;

// Sign-in to a usable dashboard, as a user at the counter sees it: from the sign-in button until
// SessionStore::signIn() has finished and the owner's dashboard is laid out and painted once.
//   without the copy   each run on a till folder of its own (a full load)
//   with the copy      each run on the same till folder, signed in and out once before (the
//                      workspace shown from the till's database, then brought up to date by
//                      changes)
struct SignInTimes
{
    std::vector<double> withoutCopyMs;
    std::vector<double> withCopyMs;
    int fullLoadsWithCopy = 0; // full loads the runs with the copy made (none expected)
};

SignInTimes measureSignIn(const QUrl &url, const QString &key, const QString &email,
                          const QString &password, int runs, AppNavigator &screens);

} // namespace ledgora
