#include "TestDatabase.h"

#include <libpq-fe.h>

#include <stdexcept>
#include <vector>

TestDatabase::TestDatabase(const QString &url)
{
    m_conn = PQconnectdb(url.toUtf8().constData());
    if (PQstatus(m_conn) != CONNECTION_OK)
        m_error = QString::fromUtf8(PQerrorMessage(m_conn));
}

TestDatabase::~TestDatabase()
{
    if (m_conn)
        PQfinish(m_conn);
}

bool TestDatabase::isOpen() const
{
    return m_conn && PQstatus(m_conn) == CONNECTION_OK;
}

QList<QStringList> TestDatabase::query(const QString &sql, const QStringList &params)
{
    std::vector<QByteArray> storage;
    std::vector<const char *> values;
    storage.reserve(params.size());
    for (const QString &param : params) {
        storage.push_back(param.toUtf8());
        values.push_back(param.isNull() ? nullptr : storage.back().constData());
    }
    PGresult *result = PQexecParams(m_conn,
                                    sql.toUtf8().constData(),
                                    static_cast<int>(values.size()),
                                    nullptr,
                                    values.data(),
                                    nullptr,
                                    nullptr,
                                    0);
    const ExecStatusType status = PQresultStatus(result);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        const std::string message = PQresultErrorMessage(result);
        PQclear(result);
        throw std::runtime_error("SQL failed: " + message + " in: " + sql.toStdString());
    }
    QList<QStringList> rows;
    for (int r = 0; r < PQntuples(result); ++r) {
        QStringList row;
        for (int c = 0; c < PQnfields(result); ++c)
            row.append(PQgetisnull(result, r, c) ? QString()
                                                 : QString::fromUtf8(PQgetvalue(result, r, c)));
        rows.append(row);
    }
    PQclear(result);
    return rows;
}

QString TestDatabase::value(const QString &sql, const QStringList &params)
{
    const QList<QStringList> rows = query(sql, params);
    if (rows.isEmpty() || rows.first().isEmpty())
        throw std::runtime_error("SQL gave no row: " + sql.toStdString());
    return rows.first().first();
}
