#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

struct pg_conn;

// Direct SQL on the local stack's database with the superuser URL: the tests set up accounts and
// rows that no application call can make (an unconfirmed address, 2,500 sales, a removed supplier).
class TestDatabase
{
public:
    explicit TestDatabase(const QString &url);
    ~TestDatabase();
    TestDatabase(const TestDatabase &) = delete;
    TestDatabase &operator=(const TestDatabase &) = delete;

    bool isOpen() const;
    QString lastError() const { return m_error; }

    // Runs one statement with $1, $2, ... parameters (a null QString is SQL null) and gives the
    // rows as text; a failure is raised as std::runtime_error with the server's message.
    QList<QStringList> query(const QString &sql, const QStringList &params = {});
    // The first column of the first row; a failure or no row raises.
    QString value(const QString &sql, const QStringList &params = {});
    void exec(const QString &sql, const QStringList &params = {}) { query(sql, params); }

private:
    pg_conn *m_conn = nullptr;
    QString m_error;
};
